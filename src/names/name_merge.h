// Sorts the listed names into one ordered name file, with memory of a fixed
// bound however long the list is.
//
// The records are collected in one buffer of at most `runRecords` records
// (kRunRecords, 832 KiB, by default). It starts at one page and doubles as
// names come, so a short list never takes more than about twice its own
// size. A full buffer is sorted in memory and written to the name file in one
// write: a sorted run. A list that fits in the buffer is written once, sorted,
// and is done. Longer lists end as several runs on the name file, which are
// then merged (see text/run_merge.h), up to kMergeFanIn at a time, into a
// second temporary file that becomes the name file. The merge uses the same
// buffer, cut into one read slice per run and a write buffer a quarter of the
// whole, so it needs no memory of its own beyond a heap of kMergeFanIn
// entries and where each run ends (8 bytes a run). Past kMergeFanIn runs
// (about three million names) a pass merges each group of kMergeFanIn runs into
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
#include <vector>

#include "names/name_record.h"
#include "platform/file.h"
#include "platform/sys_error.h"

class NameSorter {
 public:
  // 65,536 records of 13 bytes: 832 KiB.
  static constexpr size_t kRunRecords = 65536;
  // A smaller buffer still sorts (it only merges more); below this one the
  // merge would have no room to read two runs and write.
  static constexpr size_t kMinRunRecords = 8;

  // Sorts onto `nameFile`, which is empty and positioned at its start; the
  // merge's second file is made on `platform`. `runRecords` below
  // kMinRunRecords counts as kMinRunRecords.
  NameSorter(Platform& platform, File& nameFile, size_t runRecords = kRunRecords);
  NameSorter(const NameSorter&) = delete;
  NameSorter& operator=(const NameSorter&) = delete;

  // Takes one record. Fails when a full run could not be written (ENOSPC
  // for a short write).
  Status add(const NameRecord& record);
  // Writes what `add` has not written yet. Fails as `add` does.
  Status flush();
  // After `flush`: puts every record in order. On success the name file
  // holds them all (the File given at construction may then hold another
  // file; the old one is closed). On failure the name file is still open.
  Status merge();

  // The records taken.
  uint64_t count() const { return count_; }

 private:
  Status writeRun();

  Platform& platform_;
  File& nameFile_;
  size_t runRecords_;
  std::unique_ptr<NameRecord[]> buffer_;
  size_t capacity_ = 0;
  size_t fill_ = 0;
  uint64_t count_ = 0;
  // Where each run written ends on the name file, in bytes.
  std::vector<uint64_t> runEnds_;
};

// Byte-wise comparison of two records, bounded to a record's 13 bytes.
int compareRecords(const void* a, const void* b);

#endif  // DIRWEED_NAMES_NAME_MERGE_H_
