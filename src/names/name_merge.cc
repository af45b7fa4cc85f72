#include "names/name_merge.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "platform/file.h"
#include "text/run_merge.h"

static_assert(sizeof(NameRecord) == 13, "the sort keys cover a record of 13 bytes");

namespace {

const size_t kRecord = sizeof(NameRecord);

// Eight bytes from `p` as a number that orders as the bytes do.
inline uint64_t bigEndian64(const char* p) {
  uint64_t value;
  memcpy(&value, p, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  return value;
}

// A record as two numbers that order as its 13 bytes do: bytes 0 to 7 and
// bytes 5 to 12. When the first numbers are equal, bytes 5 to 7 are too, so
// the second orders by bytes 8 to 12. Records are NUL-padded, so this is the
// order of compareRecords.
struct SortKey {
  uint64_t high;
  uint64_t low;
};

inline SortKey sortKeyOf(const char* bytes) {
  return SortKey{bigEndian64(bytes), bigEndian64(bytes + 5)};
}

inline bool operator<(const SortKey& a, const SortKey& b) {
  return a.high < b.high || (a.high == b.high && a.low < b.low);
}

// A type of its own rather than a function pointer, so std::sort inlines it.
struct RecordLess {
  bool operator()(const NameRecord& a, const NameRecord& b) const {
    return sortKeyOf(a.bytes) < sortKeyOf(b.bytes);
  }
};

// The order of the merge: records as their sort keys.
struct RecordOrder {
  using Key = SortKey;
  static Key keyOf(const char* item, size_t) { return sortKeyOf(item); }
  static bool before(const Key& a, const Key& b) { return a < b; }
};

}  // namespace

int compareRecords(const void* a, const void* b) {
  return strncmp(static_cast<const char*>(a), static_cast<const char*>(b), sizeof(NameRecord));
}

NameSorter::NameSorter(Platform& platform, File& nameFile, size_t runRecords)
    : platform_(platform), nameFile_(nameFile), runRecords_(std::max(runRecords, kMinRunRecords)) {}

Status NameSorter::add(const NameRecord& record) {
  if (fill_ == capacity_) {
    if (capacity_ < runRecords_) {
      // The list's length is not known before it is read, so the buffer
      // grows with it: a short list keeps a small one.
      size_t grown = std::min(std::max(2 * capacity_, kPageRecords), runRecords_);
      std::unique_ptr<NameRecord[]> bigger(new NameRecord[grown]);
      if (fill_ > 0) memcpy(bigger.get(), buffer_.get(), fill_ * kRecord);
      buffer_ = std::move(bigger);
      capacity_ = grown;
    } else {
      const Status written = writeRun();
      if (!written) return written;
    }
  }
  buffer_[fill_++] = record;
  ++count_;
  return Status::ok();
}

Status NameSorter::flush() { return writeRun(); }

// Sorts the buffer and appends it to the name file as one run.
Status NameSorter::writeRun() {
  if (fill_ == 0) return Status::ok();
  std::sort(buffer_.get(), buffer_.get() + fill_, RecordLess());
  const Status written = writeAll(nameFile_, buffer_.get(), fill_ * kRecord);
  if (!written) return written;
  runEnds_.push_back((runEnds_.empty() ? 0 : runEnds_.back()) + fill_ * kRecord);
  fill_ = 0;
  return Status::ok();
}

Status NameSorter::merge() {
  // One run (or none) is sorted as written.
  if (runEnds_.size() <= 1) return Status::ok();
  // Every run but the last is a full buffer, so the buffer is at its full
  // size here, and the merge uses all of it. Each run it reads needs room
  // for a record.
  const size_t bytes = capacity_ * kRecord;
  const MergeSpace space{reinterpret_cast<char*>(buffer_.get()), bytes,
                         std::min(kMergeFanIn, (bytes - bytes / 4) / kRecord), kRecord, false};
  File other;
  File* from = &nameFile_;
  File* to = &other;
  const Status merged = mergePasses<RecordOrder>(platform_, &from, &to, &runEnds_, 1, space);
  // `from` holds the last pass's output, which becomes the name file; the
  // other file is let go.
  if (merged && from == &other) nameFile_ = std::move(other);
  return merged;
}
