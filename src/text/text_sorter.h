// Sorts texts of any length (host paths, say) into byte order, each
// distinct text once, with memory of a fixed bound however many there are.
//
// The texts are collected in one buffer of at most `runBytes` bytes. It
// starts small and doubles as texts come, so a short list never takes much
// more than twice its own size. Each text takes its own bytes and a slot of
// kTextOverhead bytes (where it lies and how long it is): the texts fill the
// buffer from the front, the slots from the back. When the next text does not
// fit, the slots are sorted, and the texts written in that order, each ended
// by a NUL and duplicates left out, to a temporary file: a sorted run. The
// run is written through a buffer of its own, an eighth of `runBytes`, which
// the collecting buffer leaves room for. A list that fits in the buffer is
// never written: it is sorted and walked in memory.
//
// Longer lists end as several runs on the temporary file. Their merge (see
// run_merge.h) takes a fresh buffer of `runBytes` (the collecting one is
// freed first) and cuts it into one read slice per run; a heap of the runs'
// front texts picks the smallest. With more than kMergeFanIn runs, passes
// merge each group of kMergeFanIn runs into one longer run on a second
// temporary file, a quarter of the buffer collecting what is written, and
// the files swap roles until at most kMergeFanIn runs are left; the last
// merge hands its texts to the caller. A text longer than the room it should go in (the collecting buffer
// or a read slice) is still taken whole: the room grows for that one text,
// and shrinks back after it.
#ifndef DIRWEED_TEXT_TEXT_SORTER_H_
#define DIRWEED_TEXT_TEXT_SORTER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/platform.h"
#include "platform/sys_error.h"

class TextSorter {
 public:
  // Memory for the texts held at once, their slots counted.
  static constexpr size_t kRunBytes = 1 << 20;
  // A smaller `runBytes` counts as this: the buffer still holds a few short
  // texts, and the merge a few bytes of each run.
  static constexpr size_t kMinRunBytes = 64;
  // What a text held in memory takes beyond its own bytes.
  static constexpr size_t kTextOverhead = 8;

  // Temporary files are made on `platform` when the first run is written.
  explicit TextSorter(Platform& platform, size_t runBytes = kRunBytes);
  TextSorter(const TextSorter&) = delete;
  TextSorter& operator=(const TextSorter&) = delete;
  ~TextSorter();

  // Takes one text: any bytes but NUL, possibly none. Fails when a full
  // run could not be written (ENOSPC for a short write). A text holding a
  // NUL is refused with EINVAL, one of (nearly) 4 GiB or more with
  // EOVERFLOW; neither is counted. After a failed write every call fails
  // with that write's error.
  Status add(const std::string& text);

  // Calls `take` with every text taken, in byte order (as memcmp orders
  // them, the shorter first when one begins the other), each distinct text
  // once. Stops at the first failure `take` returns, and returns it. Fails
  // when a temporary file could not be made, written or read back. Called
  // once: the texts are gone after.
  Status forEachSorted(const std::function<Status(const std::string&)>& take);

  // The texts taken, duplicates counted.
  uint64_t count() const { return count_; }

 private:
  struct Slot;

  size_t room() const;
  void grow(size_t need);
  Status writeRun();
  Status walkMemory(const std::function<Status(const std::string&)>& take);
  Status mergeRuns(const std::function<Status(const std::string&)>& take);
  template <class Emit>
  Status forEachHeld(Emit&& emit);
  void release();

  Platform& platform_;
  const size_t runBytes_;
  // The most the collecting buffer grows to, leaving room for the buffer a
  // run is written through.
  const size_t holdBytes_;

  // Texts from the front, up to textEnd_; `held_` slots at the back. Held
  // as slots so that the back is theirs to use; the texts are bytes of it.
  std::unique_ptr<Slot[]> buffer_;
  size_t capacity_ = 0;
  size_t textEnd_ = 0;
  size_t held_ = 0;

  // The runs written, as the offset each ends at on runFile_; the merge's
  // passes write onto mergeFile_, and the two swap roles.
  File runFile_;
  File mergeFile_;
  std::unique_ptr<char[]> writeBuffer_;
  std::vector<uint64_t> runEnds_;
  uint64_t count_ = 0;
  // A run that could not be written: the runs on file are then
  // incomplete, so every later call fails as that one did.
  Status failed_;
};

#endif  // DIRWEED_TEXT_TEXT_SORTER_H_
