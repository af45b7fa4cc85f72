// The external merge that both sorters use once their items no longer fit
// in memory: sorted runs written one after another on a temporary file,
// read back each through a slice of the merge's memory, and merged a group
// at a time through a heap of the runs' front items.
//
// An item on file is either a record of a fixed size or a text ended by a
// NUL. A reader finds its front item whole in its slice; a text longer than
// the slice is read into a buffer of the reader's own, doubled until it
// fits, and the reader goes back to its slice after it.
//
// The order is the caller's: an Order type gives a Key for an item (where
// it lies and how long it is, or numbers that order as its bytes do), and
// tells whether one key comes before another:
//
//   struct Order {
//     using Key = ...;
//     static Key keyOf(const char* item, size_t length);
//     static bool before(const Key& a, const Key& b);
//   };
//
// A key may point into the reader's buffer: it is used only while its item
// is at the front.
#ifndef DIRWEED_TEXT_RUN_MERGE_H_
#define DIRWEED_TEXT_RUN_MERGE_H_

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/sys_error.h"

// At most this many runs are merged at once, by every sorter. More would
// cut the merge's memory into smaller slices, so more and shorter reads;
// fewer would mean another pass over everything sooner (the name sorter's
// 65,536-name runs take a second pass past about three million names).
// With the sorters' buffers of about 1 MiB each run is read through 13 KiB
// or more.
constexpr size_t kMergeFanIn = 48;

// Writes all of `bytes`, in as many calls as the host's count needs; a
// short count means the disk is full (ENOSPC).
Status writeAll(File& file, const void* buf, size_t bytes);

// Reads exactly `bytes` from where the file is. Its ending early is EIO:
// it holds less than was written to it.
Status readAll(File& file, void* buf, size_t bytes);

// Writes items sequentially through a buffer: one write per full buffer,
// and an item longer than the buffer as it stands.
class RunWriter {
 public:
  // `nulEnded`: each item is followed by a NUL on file.
  RunWriter(File& file, char* buf, size_t size, bool nulEnded)
      : file_(file), buf_(buf), size_(size), end_(nulEnded ? 1 : 0) {}

  Status put(const char* item, size_t length) {
    const size_t whole = length + end_;
    written_ += whole;
    if (whole > size_ - fill_) {
      const Status flushed = flush();
      if (!flushed) return flushed;
      if (whole > size_) return putAlone(item, length);
    }
    if (length > 0) memcpy(buf_ + fill_, item, length);
    if (end_ != 0) buf_[fill_ + length] = '\0';
    fill_ += whole;
    return Status::ok();
  }
  Status flush() {
    const size_t bytes = fill_;
    fill_ = 0;
    return bytes == 0 ? Status::ok() : writeAll(file_, buf_, bytes);
  }
  // The bytes put so far, written or still in the buffer.
  uint64_t written() const { return written_; }

 private:
  Status putAlone(const char* item, size_t length);

  File& file_;
  char* buf_;
  size_t size_;
  size_t end_;
  size_t fill_ = 0;
  uint64_t written_ = 0;
};

// Reads one sorted run, the bytes [first, end) of a file.
class RunReader {
 public:
  // `recordSize` 0: the items are NUL-ended texts.
  void start(File& file, uint64_t first, uint64_t end, size_t recordSize, char* slice, size_t size);

  // Makes sure a whole item is at the front unless the run is over.
  Status fill() { return hasFront_ ? Status::ok() : fillFront(); }
  // After fill(): whether the run is over.
  bool empty() const { return !hasFront_; }
  const char* front() const { return buf_ + pos_; }
  size_t frontLength() const { return frontEnd_ - pos_; }
  void pop() {
    pos_ = searched_ = frontEnd_ + (recordSize_ == 0 ? 1 : 0);
    hasFront_ = false;
  }

 private:
  Status fillFront();
  bool findFront();

  File* file_ = nullptr;
  uint64_t next_ = 0;
  uint64_t end_ = 0;
  size_t recordSize_ = 0;
  char* slice_ = nullptr;
  size_t sliceSize_ = 0;
  std::unique_ptr<char[]> own_;
  char* buf_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  size_t fill_ = 0;
  size_t searched_ = 0;  // no NUL before here from pos_ on
  size_t frontEnd_ = 0;  // the end of the front item, when hasFront_
  bool hasFront_ = false;
};

// Starts `readers` on the runs [first, first + runs) of a file whose runs
// end at `ends`, each through an equal part of `area` (at least one record).
void startReaders(RunReader* readers, File& file, const std::vector<uint64_t>& ends, size_t first,
                  size_t runs, size_t recordSize, char* area, size_t bytes);

// Calls `emit(item, length)` with the items of the runs of `readers`,
// smallest first; each returns a Status. Stops at the first failure of a
// read or of `emit`, and returns it.
template <class Order, class Emit>
Status mergeGroup(RunReader* readers, size_t runs, Emit&& emit) {
  struct Entry {
    typename Order::Key key;
    size_t run;
  };
  Entry heap[kMergeFanIn];
  size_t size = 0;
  for (size_t i = 0; i < runs; ++i) {
    const Status filled = readers[i].fill();
    if (!filled) return filled;
    if (!readers[i].empty())
      heap[size++] = Entry{Order::keyOf(readers[i].front(), readers[i].frontLength()), i};
  }
  const auto above = [](const Entry& a, const Entry& b) { return Order::before(b.key, a.key); };
  std::make_heap(heap, heap + size, above);
  while (size > 0) {
    RunReader& reader = readers[heap[0].run];
    const Status emitted = emit(reader.front(), reader.frontLength());
    if (!emitted) return emitted;
    reader.pop();
    const Status filled = reader.fill();
    if (!filled) return filled;
    if (reader.empty())
      heap[0] = heap[--size];
    else
      heap[0].key = Order::keyOf(reader.front(), reader.frontLength());
    // The top may now be out of place: move it down to where it belongs.
    size_t at = 0;
    for (;;) {
      size_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && Order::before(heap[child + 1].key, heap[child].key)) ++child;
      if (!Order::before(heap[child].key, heap[at].key)) break;
      std::swap(heap[at], heap[child]);
      at = child;
    }
  }
  return Status::ok();
}

// Where a pass of the merge reads and writes, and what it leaves out.
struct MergeSpace {
  // The merge's memory: a quarter collects what a pass writes, the rest is
  // cut into one slice per run read.
  char* memory;
  size_t bytes;
  // The runs merged at once: kMergeFanIn, or fewer where the memory cannot
  // give each run a record.
  size_t fanIn;
  // 0: the items are NUL-ended texts; else their fixed size.
  size_t recordSize;
  // Each item once: an item equal to the one before it is left out.
  bool distinct;
};

// Merges the runs on `*from`, which end at the offsets `*ends`, a group of
// `space.fanIn` at a time into one run each on `*to`; the files swap roles
// after each pass, until at most `most` runs are left on `*from`. `*to` is
// opened as a temporary file on `platform` when a pass needs it.
template <class Order>
Status mergePasses(Platform& platform, File** from, File** to, std::vector<uint64_t>* ends,
                   size_t most, const MergeSpace& space) {
  const size_t writeBytes = space.bytes / 4;
  RunReader readers[kMergeFanIn];
  std::string last;
  while (ends->size() > most) {
    if (!**to) {
      **to = File::createTemp(platform);
      if (!**to) return Status((*to)->error());
    }
    const Status rewound = (*to)->seek(0);
    if (!rewound) return rewound;
    RunWriter out(**to, space.memory, writeBytes, space.recordSize == 0);
    std::vector<uint64_t> merged;
    for (size_t first = 0; first < ends->size(); first += space.fanIn) {
      const size_t runs = std::min(space.fanIn, ends->size() - first);
      startReaders(readers, **from, *ends, first, runs, space.recordSize, space.memory + writeBytes,
                   space.bytes - writeBytes);
      bool any = false;
      const Status group = mergeGroup<Order>(readers, runs, [&](const char* item, size_t length) {
        if (space.distinct) {
          if (any && last.size() == length && memcmp(last.data(), item, length) == 0)
            return Status::ok();
          any = true;
          last.assign(item, length);
        }
        return out.put(item, length);
      });
      if (!group) return group;
      merged.push_back(out.written());
    }
    const Status flushed = out.flush();
    if (!flushed) return flushed;
    *ends = std::move(merged);
    std::swap(*from, *to);
  }
  return Status::ok();
}

#endif  // DIRWEED_TEXT_RUN_MERGE_H_
