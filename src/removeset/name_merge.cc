#include "removeset/name_merge.h"

#include <errno.h>
#include <string.h>

#include <utility>

#include "platform/platform.h"

namespace {

const int64_t kRecord = sizeof(NameRecord);

// Reads one run of records sequentially through a buffer of one page.
class RunReader {
 public:
  RunReader(int fd, int64_t first, int64_t end) : fd_(fd), next_(first), end_(end) {}

  // The record at the front, or null at the end of the run; false on error.
  bool front(const NameRecord** record) {
    if (pos_ == fill_ && next_ < end_) {
      int64_t want = end_ - next_;
      if (want > static_cast<int64_t>(kPageRecords)) want = kPageRecords;
      if (!host().seek(fd_, next_ * kRecord)) return false;
      size_t bytes = static_cast<size_t>(want * kRecord);
      size_t got = 0;
      while (got < bytes) {
        long n = host().read(fd_, reinterpret_cast<char*>(buf_) + got, bytes - got);
        if (n < 0) return false;
        if (n == 0) {
          errno = EIO;  // the file is shorter than its count of records
          return false;
        }
        got += static_cast<size_t>(n);
      }
      next_ += want;
      pos_ = 0;
      fill_ = static_cast<size_t>(want);
    }
    *record = pos_ < fill_ ? &buf_[pos_] : nullptr;
    return true;
  }
  void pop() { ++pos_; }

 private:
  int fd_;
  int64_t next_;
  int64_t end_;
  NameRecord buf_[kPageRecords];
  size_t pos_ = 0;
  size_t fill_ = 0;
};

// Writes records sequentially through a buffer of one page.
class RunWriter {
 public:
  explicit RunWriter(int fd) : fd_(fd) {}
  bool put(const NameRecord& record) {
    buf_[fill_++] = record;
    return fill_ < kPageRecords || flush();
  }
  bool flush() {
    size_t bytes = fill_ * sizeof(NameRecord);
    fill_ = 0;
    return bytes == 0 || host().write(fd_, buf_, bytes) == static_cast<long>(bytes);
  }

 private:
  int fd_;
  NameRecord buf_[kPageRecords];
  size_t fill_ = 0;
};

// Merges the runs [first, middle) and [middle, end) of `from` onto `to`.
bool mergeRuns(int from, int64_t first, int64_t middle, int64_t end, RunWriter& out) {
  RunReader left(from, first, middle);
  RunReader right(from, middle, end);
  for (;;) {
    const NameRecord* a;
    const NameRecord* b;
    if (!left.front(&a) || !right.front(&b)) return false;
    if (!a && !b) return true;
    bool takeLeft = a && (!b || compareRecords(a, b) <= 0);
    if (!out.put(takeLeft ? *a : *b)) return false;
    if (takeLeft)
      left.pop();
    else
      right.pop();
  }
}

}  // namespace

int compareRecords(const void* a, const void* b) {
  return strncmp(static_cast<const char*>(a), static_cast<const char*>(b),
                 sizeof(NameRecord));
}

bool mergeSortedPages(int* nameFile, uint64_t count) {
  const int64_t total = static_cast<int64_t>(count);
  if (total <= static_cast<int64_t>(kPageRecords)) return true;
  int other = host().createTemp();
  if (other < 0) return false;
  int from = *nameFile;
  int to = other;
  bool ok = true;
  for (int64_t run = kPageRecords; ok && run < total; run *= 2) {
    ok = host().seek(to, 0);
    RunWriter out(to);
    for (int64_t first = 0; ok && first < total; first += 2 * run) {
      int64_t middle = first + run < total ? first + run : total;
      int64_t end = middle + run < total ? middle + run : total;
      ok = mergeRuns(from, first, middle, end, out);
    }
    ok = ok && out.flush();
    std::swap(from, to);
  }
  int saved = errno;
  if (!ok) {
    host().close(other);
    errno = saved;
    return false;
  }
  // `from` holds the last pass's output; the other file is let go.
  host().close(from == other ? *nameFile : other);
  *nameFile = from;
  errno = saved;
  return true;
}
