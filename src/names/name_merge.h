// Sorts the listed names into one ordered name file, with memory of a fixed
// bound however long the list is.
//
// The records are collected in one buffer of at most `runRecords` records
// (kRunRecords, 832 KiB, by default). It starts at one page and doubles as
// names come, so a short list never takes more than about twice its own
// size. A full buffer is sorted in memory and written to the name file in one
// write: a sorted run. A list that fits in the buffer is written once, sorted,
// and is done. Longer lists end as several runs on the name file, which are
// then merged, up to kMaxFanIn at a time, into a second temporary file that
// becomes the name file. The merge uses the same buffer, cut into one read
// buffer per run and a write buffer a quarter of the whole, so it needs no
// memory of its own beyond a heap of kMaxFanIn entries. Past kMaxFanIn runs
// (about three million names) a pass merges each group of kMaxFanIn runs into
// one longer run, and passes repeat until one run is left.
//
// So building the name file holds the buffer, that heap and the run readers,
// under 840 KiB, and 1.25 MiB for the moment the buffer doubles to its full
// size (the old half is copied, then freed); the buffer is freed when the
// sorter goes, before the filter and the page index are built.
#ifndef DIRWEED_NAMES_NAME_MERGE_H_
#define DIRWEED_NAMES_NAME_MERGE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "names/name_record.h"
#include "platform/file.h"

class NameSorter {
 public:
  // 65,536 records of 13 bytes: 832 KiB.
  static constexpr size_t kRunRecords = 65536;
  // A smaller buffer still sorts (it only merges more); below this one the
  // merge would have no room to read two runs and write.
  static constexpr size_t kMinRunRecords = 8;
  // At most this many runs are merged at once: each then reads through at
  // least 1,024 records (13 KiB) of the default buffer.
  static constexpr size_t kMaxFanIn = 48;

  // Sorts onto `nameFile`, which is empty and positioned at its start; the
  // merge's second file is made on `platform`. `runRecords` below
  // kMinRunRecords counts as kMinRunRecords.
  NameSorter(Platform& platform, File& nameFile, size_t runRecords = kRunRecords);
  NameSorter(const NameSorter&) = delete;
  NameSorter& operator=(const NameSorter&) = delete;

  // Takes one record. False when a full run could not be written; errno
  // tells why (ENOSPC for a short write).
  bool add(const NameRecord& record);
  // Writes what `add` has not written yet. False as for `add`.
  bool flush();
  // After `flush`: puts every record in order. On success the name file
  // holds them all (the File given at construction may then hold another
  // file; the old one is closed). False when a call failed; errno tells
  // why, and the name file is still open.
  bool merge();

  // The records taken.
  uint64_t count() const { return count_; }

 private:
  bool writeRun();

  Platform& platform_;
  File& nameFile_;
  size_t runRecords_;
  std::unique_ptr<NameRecord[]> buffer_;
  size_t capacity_ = 0;
  size_t fill_ = 0;
  uint64_t count_ = 0;
  uint64_t runs_ = 0;
};

// Byte-wise comparison of two records, bounded to a record's 13 bytes.
int compareRecords(const void* a, const void* b);

#endif  // DIRWEED_NAMES_NAME_MERGE_H_
