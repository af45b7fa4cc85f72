#include "names/name_merge.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "platform/file.h"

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

inline SortKey keyOf(const NameRecord& record) {
  return SortKey{bigEndian64(record.bytes), bigEndian64(record.bytes + 5)};
}

inline bool operator<(const SortKey& a, const SortKey& b) {
  return a.high < b.high || (a.high == b.high && a.low < b.low);
}

// A type of its own rather than a function pointer, so std::sort inlines it.
struct RecordLess {
  bool operator()(const NameRecord& a, const NameRecord& b) const {
    return keyOf(a) < keyOf(b);
  }
};

// Writes `bytes` in one call; a short count means the disk is full.
bool writeAll(File& file, const void* buf, size_t bytes) {
  long put = file.write(buf, bytes);
  if (put == static_cast<long>(bytes)) return true;
  if (put >= 0) errno = ENOSPC;
  return false;
}

// Reads exactly `bytes`, going on after short counts. The file ending early
// is an error: it is shorter than its count of records.
bool readAll(File& file, void* buf, size_t bytes) {
  long got = file.readFully(buf, bytes);
  if (got == static_cast<long>(bytes)) return true;
  if (got >= 0) errno = EIO;
  return false;
}

// Reads one sorted run, records [next, end) of a file, through a buffer of
// its own.
class RunReader {
 public:
  void start(File& file, uint64_t first, uint64_t end, NameRecord* buf, size_t size) {
    file_ = &file;
    next_ = first;
    end_ = end;
    buf_ = buf;
    size_ = size;
    pos_ = fill_ = 0;
  }
  // Makes sure a record is at the front unless the run is over; false on
  // error.
  bool fill() {
    if (pos_ < fill_ || next_ == end_) return true;
    size_t want = static_cast<size_t>(std::min<uint64_t>(end_ - next_, size_));
    if (!file_->seek(static_cast<int64_t>(next_ * kRecord)) ||
        !readAll(*file_, buf_, want * kRecord))
      return false;
    next_ += want;
    pos_ = 0;
    fill_ = want;
    return true;
  }
  bool empty() const { return pos_ == fill_; }
  const NameRecord& front() const { return buf_[pos_]; }
  void pop() { ++pos_; }

 private:
  File* file_ = nullptr;
  uint64_t next_ = 0;
  uint64_t end_ = 0;
  NameRecord* buf_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  size_t fill_ = 0;
};

// Writes records sequentially through a buffer, one write per full buffer.
class RunWriter {
 public:
  RunWriter(File& file, NameRecord* buf, size_t size) : file_(file), buf_(buf), size_(size) {}
  bool put(const NameRecord& record) {
    buf_[fill_++] = record;
    return fill_ < size_ || flush();
  }
  bool flush() {
    size_t bytes = fill_ * kRecord;
    fill_ = 0;
    return bytes == 0 || writeAll(file_, buf_, bytes);
  }

 private:
  File& file_;
  NameRecord* buf_;
  size_t size_;
  size_t fill_ = 0;
};

// Merges the runs of `readers` onto `out`, smallest record first, through a
// heap of the runs keyed by their front records.
bool mergeRuns(RunReader* readers, size_t runs, RunWriter& out) {
  struct Entry {
    SortKey key;
    size_t run;
  };
  Entry heap[NameSorter::kMaxFanIn];
  size_t size = 0;
  for (size_t i = 0; i < runs; ++i) {
    if (!readers[i].fill()) return false;
    if (!readers[i].empty()) heap[size++] = Entry{keyOf(readers[i].front()), i};
  }
  auto above = [](const Entry& a, const Entry& b) { return b.key < a.key; };
  std::make_heap(heap, heap + size, above);
  while (size > 0) {
    RunReader& reader = readers[heap[0].run];
    if (!out.put(reader.front())) return false;
    reader.pop();
    if (!reader.fill()) return false;
    if (reader.empty())
      heap[0] = heap[--size];
    else
      heap[0].key = keyOf(reader.front());
    // The top may now be out of place: move it down to where it belongs.
    size_t at = 0;
    for (;;) {
      size_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && heap[child + 1].key < heap[child].key) ++child;
      if (!(heap[child].key < heap[at].key)) break;
      std::swap(heap[at], heap[child]);
      at = child;
    }
  }
  return true;
}

}  // namespace

int compareRecords(const void* a, const void* b) {
  return strncmp(static_cast<const char*>(a), static_cast<const char*>(b),
                 sizeof(NameRecord));
}

NameSorter::NameSorter(Platform& platform, File& nameFile, size_t runRecords)
    : platform_(platform),
      nameFile_(nameFile),
      runRecords_(std::max(runRecords, kMinRunRecords)) {}

bool NameSorter::add(const NameRecord& record) {
  if (fill_ == capacity_) {
    if (capacity_ < runRecords_) {
      // The list's length is not known before it is read, so the buffer
      // grows with it: a short list keeps a small one.
      size_t grown = std::min(std::max(2 * capacity_, kPageRecords), runRecords_);
      std::unique_ptr<NameRecord[]> bigger(new NameRecord[grown]);
      if (fill_ > 0) memcpy(bigger.get(), buffer_.get(), fill_ * kRecord);
      buffer_ = std::move(bigger);
      capacity_ = grown;
    } else if (!writeRun()) {
      return false;
    }
  }
  buffer_[fill_++] = record;
  ++count_;
  return true;
}

bool NameSorter::flush() { return writeRun(); }

// Sorts the buffer and appends it to the name file as one run.
bool NameSorter::writeRun() {
  if (fill_ == 0) return true;
  std::sort(buffer_.get(), buffer_.get() + fill_, RecordLess());
  if (!writeAll(nameFile_, buffer_.get(), fill_ * kRecord)) return false;
  fill_ = 0;
  ++runs_;
  return true;
}

bool NameSorter::merge() {
  // One run (or none) is sorted as written.
  if (runs_ <= 1) return true;
  File other = File::createTemp(platform_);
  if (!other) return false;
  // Every run but the last is a full buffer, so the buffer is at its full
  // size here. A quarter of it collects the merged records; the rest is
  // shared among the runs being read, at least one record each.
  NameRecord* const writeBuffer = buffer_.get();
  const size_t writeRecords = capacity_ / 4;
  NameRecord* const readBuffers = writeBuffer + writeRecords;
  const size_t readRecords = capacity_ - writeRecords;
  const uint64_t fanIn = std::min<uint64_t>(kMaxFanIn, readRecords);
  RunReader readers[kMaxFanIn];

  File* from = &nameFile_;
  File* to = &other;
  bool ok = true;
  for (uint64_t length = runRecords_; ok && length < count_; length *= fanIn) {
    // Each pass merges groups of `fanIn` runs of `length` records into runs
    // `fanIn` times as long, from one file onto the other.
    ok = to->seek(0);
    RunWriter out(*to, writeBuffer, writeRecords);
    for (uint64_t first = 0; ok && first < count_; first += length * fanIn) {
      const uint64_t left = (count_ - first + length - 1) / length;
      const size_t runs = static_cast<size_t>(std::min<uint64_t>(fanIn, left));
      const size_t each = readRecords / runs;
      for (size_t i = 0; i < runs; ++i) {
        const uint64_t start = first + i * length;
        readers[i].start(*from, start, std::min(start + length, count_),
                         readBuffers + i * each, each);
      }
      ok = mergeRuns(readers, runs, out);
    }
    ok = ok && out.flush();
    std::swap(from, to);
  }
  // `from` holds the last pass's output, which becomes the name file; the
  // other file is let go, keeping the errno of what failed.
  const int saved = errno;
  if (ok && from == &other) nameFile_ = std::move(other);
  other.close();
  errno = saved;
  return ok;
}
