#include "text/text_sorter.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <utility>

// Where a held text lies in the buffer and how long it is.
struct TextSorter::Slot {
  uint32_t offset;
  uint32_t length;
};

namespace {

// The collecting buffer's first size; it doubles from there.
const size_t kFirstBytes = 4096;
// Offsets into the buffer must fit a slot's 32 bits.
const size_t kMaxRunBytes = size_t(1) << 31;
// A longer text would not fit a slot, nor a buffer grown for it alone.
const uint64_t kMaxText = 0xFFFFFFF0u;

size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }

// The byte order of two texts: memcmp's, the shorter first when one begins
// the other.
inline int compareTexts(const char* a, size_t aLength, const char* b, size_t bLength) {
  const size_t common = std::min(aLength, bLength);
  const int order = common == 0 ? 0 : memcmp(a, b, common);
  if (order != 0) return order;
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

inline bool sameText(const std::string& a, const char* b, size_t bLength) {
  return a.size() == bLength && (bLength == 0 || memcmp(a.data(), b, bLength) == 0);
}

// The most one call reads or writes: a count the host's `long` holds
// wherever it is 32 bits.
const size_t kMaxCall = size_t(1) << 30;

// Writes `bytes`, in one call unless a text of over kMaxCall bytes asks for
// more; a short count means the disk is full.
bool writeAll(File& file, const void* buf, size_t bytes) {
  const char* from = static_cast<const char*>(buf);
  while (bytes > 0) {
    const size_t part = std::min(bytes, kMaxCall);
    const long put = file.write(from, part);
    if (put != static_cast<long>(part)) {
      if (put >= 0) errno = ENOSPC;
      return false;
    }
    from += part;
    bytes -= part;
  }
  return true;
}

// Reads exactly `bytes`; the file ending early is an error, as it holds
// less than its runs were written with.
bool readAll(File& file, void* buf, size_t bytes) {
  char* to = static_cast<char*>(buf);
  while (bytes > 0) {
    const size_t part = std::min(bytes, kMaxCall);
    const long got = file.readFully(to, part);
    if (got != static_cast<long>(part)) {
      if (got >= 0) errno = EIO;
      return false;
    }
    to += part;
    bytes -= part;
  }
  return true;
}

// Writes texts, each ended by a NUL, sequentially through a buffer: one
// write per full buffer, and a text longer than the buffer as it stands.
class RunWriter {
 public:
  RunWriter(File& file, char* buf, size_t size) : file_(file), buf_(buf), size_(size) {}

  bool put(const char* text, size_t length) {
    written_ += length + 1;
    if (length + 1 > size_ - fill_ && !flush()) return false;
    if (length + 1 > size_) {
      static const char kNul = '\0';
      return writeAll(file_, text, length) && writeAll(file_, &kNul, 1);
    }
    if (length > 0) memcpy(buf_ + fill_, text, length);
    buf_[fill_ + length] = '\0';
    fill_ += length + 1;
    return true;
  }
  bool flush() {
    const size_t bytes = fill_;
    fill_ = 0;
    return bytes == 0 || writeAll(file_, buf_, bytes);
  }
  // The bytes put so far, written or still in the buffer.
  uint64_t written() const { return written_; }

 private:
  File& file_;
  char* buf_;
  size_t size_;
  size_t fill_ = 0;
  uint64_t written_ = 0;
};

// Reads one sorted run, the bytes [next, end) of a file, through a slice
// of the merge's buffer. A text that does not fit the slice is read into a
// buffer of the reader's own, doubled until it does; the reader goes back
// to its slice once what is left of the text read in fits there.
class RunReader {
 public:
  void start(File& file, uint64_t first, uint64_t end, char* slice, size_t size) {
    file_ = &file;
    next_ = first;
    end_ = end;
    slice_ = buf_ = slice;
    sliceSize_ = size_ = size;
    own_.reset();
    pos_ = fill_ = searched_ = frontEnd_ = 0;
    hasFront_ = false;
  }

  // Makes sure a whole text is at the front unless the run is over; false
  // on error.
  bool fill() {
    if (hasFront_) return true;
    for (;;) {
      if (searched_ < fill_) {
        const void* nul = memchr(buf_ + searched_, 0, fill_ - searched_);
        if (nul) {
          frontEnd_ = static_cast<size_t>(static_cast<const char*>(nul) - buf_);
          hasFront_ = true;
          return true;
        }
        searched_ = fill_;
      }
      if (next_ == end_) {
        if (pos_ == fill_) return true;
        errno = EIO;  // the run ends inside a text: it is not as written
        return false;
      }
      // The start of the next text moves to the front, making room to read.
      const size_t partial = fill_ - pos_;
      if (own_ && partial < sliceSize_) {
        memcpy(slice_, buf_ + pos_, partial);
        own_.reset();
        buf_ = slice_;
        size_ = sliceSize_;
      } else if (pos_ > 0 && partial > 0) {
        memmove(buf_, buf_ + pos_, partial);
      }
      pos_ = 0;
      fill_ = searched_ = partial;
      if (fill_ == size_) {
        std::unique_ptr<char[]> bigger(new char[2 * size_]);
        memcpy(bigger.get(), buf_, fill_);
        own_ = std::move(bigger);
        buf_ = own_.get();
        size_ *= 2;
      }
      const size_t want = static_cast<size_t>(std::min<uint64_t>(size_ - fill_, end_ - next_));
      if (!file_->seek(static_cast<int64_t>(next_)) || !readAll(*file_, buf_ + fill_, want))
        return false;
      next_ += want;
      fill_ += want;
    }
  }
  // After fill(): whether the run is over.
  bool empty() const { return !hasFront_; }
  const char* front() const { return buf_ + pos_; }
  size_t frontLength() const { return frontEnd_ - pos_; }
  void pop() {
    pos_ = searched_ = frontEnd_ + 1;
    hasFront_ = false;
  }

 private:
  File* file_ = nullptr;
  uint64_t next_ = 0;
  uint64_t end_ = 0;
  char* slice_ = nullptr;
  size_t sliceSize_ = 0;
  std::unique_ptr<char[]> own_;
  char* buf_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  size_t fill_ = 0;
  size_t searched_ = 0;  // no NUL before here from pos_ on
  size_t frontEnd_ = 0;  // the front text's NUL, when hasFront_
  bool hasFront_ = false;
};

bool frontBefore(const RunReader& a, const RunReader& b) {
  return compareTexts(a.front(), a.frontLength(), b.front(), b.frontLength()) < 0;
}

// Calls `emit` with the texts of the runs of `readers`, smallest first,
// through a heap of the runs ordered by their front texts. False when a
// read failed or `emit` returned false.
template <class Emit>
bool mergeGroup(RunReader* readers, size_t runs, Emit&& emit) {
  size_t heap[TextSorter::kMaxFanIn];
  size_t size = 0;
  for (size_t i = 0; i < runs; ++i) {
    if (!readers[i].fill()) return false;
    if (!readers[i].empty()) heap[size++] = i;
  }
  const auto above = [readers](size_t a, size_t b) { return frontBefore(readers[b], readers[a]); };
  std::make_heap(heap, heap + size, above);
  while (size > 0) {
    RunReader& reader = readers[heap[0]];
    if (!emit(reader.front(), reader.frontLength())) return false;
    reader.pop();
    if (!reader.fill()) return false;
    if (reader.empty()) heap[0] = heap[--size];
    // The top may now be out of place: move it down to where it belongs.
    size_t at = 0;
    for (;;) {
      size_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && frontBefore(readers[heap[child + 1]], readers[heap[child]])) ++child;
      if (!frontBefore(readers[heap[child]], readers[heap[at]])) break;
      std::swap(heap[at], heap[child]);
      at = child;
    }
  }
  return true;
}

// Starts `readers` on the runs [first, first + runs) of a file whose runs
// end at `ends`, each through an equal part of `area`.
void startReaders(RunReader* readers, File& file, const std::vector<uint64_t>& ends,
                  size_t first, size_t runs, char* area, size_t bytes) {
  const size_t each = std::max<size_t>(bytes / runs, 1);
  for (size_t i = 0; i < runs; ++i) {
    const size_t run = first + i;
    readers[i].start(file, run == 0 ? 0 : ends[run - 1], ends[run], area + i * each, each);
  }
}

}  // namespace

TextSorter::TextSorter(Platform& platform, size_t runBytes)
    : platform_(platform),
      runBytes_(std::min(std::max(runBytes, kMinRunBytes), kMaxRunBytes)),
      holdBytes_((runBytes_ - runBytes_ / 8) & ~size_t(7)) {
  static_assert(sizeof(Slot) == kTextOverhead, "a held text's overhead is its slot");
}

TextSorter::~TextSorter() = default;

size_t TextSorter::room() const { return capacity_ - textEnd_ - held_ * sizeof(Slot); }

// Makes room for `need` more bytes: doubles the buffer up to its bound, or
// past it as far as one text longer than the bound needs.
void TextSorter::grow(size_t need) {
  const size_t used = textEnd_ + held_ * sizeof(Slot);
  const size_t grown = std::max(std::min(std::max(2 * capacity_, kFirstBytes), holdBytes_),
                                roundUp8(used + need));
  std::unique_ptr<Slot[]> bigger(new Slot[grown / sizeof(Slot)]);
  if (buffer_) {
    memcpy(bigger.get(), buffer_.get(), textEnd_);
    memcpy(bigger.get() + grown / sizeof(Slot) - held_,
           buffer_.get() + capacity_ / sizeof(Slot) - held_, held_ * sizeof(Slot));
  }
  buffer_ = std::move(bigger);
  capacity_ = grown;
}

bool TextSorter::add(const std::string& text) {
  if (failed_ != 0) {
    errno = failed_;
    return false;
  }
  if (memchr(text.data(), 0, text.size()) != nullptr) {
    errno = EINVAL;
    return false;
  }
  if (text.size() > kMaxText) {
    errno = EOVERFLOW;
    return false;
  }
  const size_t need = text.size() + sizeof(Slot);
  if (room() < need) {
    // At its bound the buffer is a full run; a text longer than the bound
    // waits for an empty buffer, then has one grown for it.
    const size_t used = textEnd_ + held_ * sizeof(Slot);
    if (held_ > 0 && used + need > holdBytes_ && !writeRun()) return false;
    if (room() < need) grow(need);
  }
  char* const texts = reinterpret_cast<char*>(buffer_.get());
  if (!text.empty()) memcpy(texts + textEnd_, text.data(), text.size());
  ++held_;
  buffer_[capacity_ / sizeof(Slot) - held_] =
      Slot{static_cast<uint32_t>(textEnd_), static_cast<uint32_t>(text.size())};
  textEnd_ += text.size();
  ++count_;
  return true;
}

// Sorts the held texts and calls `emit` with each distinct one, in order.
template <class Emit>
bool TextSorter::forEachHeld(Emit&& emit) {
  if (held_ == 0) return true;
  const char* const texts = reinterpret_cast<const char*>(buffer_.get());
  Slot* const first = buffer_.get() + capacity_ / sizeof(Slot) - held_;
  Slot* const last = first + held_;
  std::sort(first, last, [texts](const Slot& a, const Slot& b) {
    return compareTexts(texts + a.offset, a.length, texts + b.offset, b.length) < 0;
  });
  for (const Slot* slot = first; slot != last; ++slot) {
    if (slot != first && compareTexts(texts + slot[-1].offset, slot[-1].length,
                                      texts + slot->offset, slot->length) == 0)
      continue;
    if (!emit(texts + slot->offset, static_cast<size_t>(slot->length))) return false;
  }
  return true;
}

// Writes the held texts to the run file as one sorted run, and empties the
// buffer (letting go of one grown past its bound for a long text).
bool TextSorter::writeRun() {
  if (held_ == 0) return true;
  if (!runFile_) {
    runFile_ = File::createTemp(platform_);
    if (!runFile_) {
      failed_ = errno;
      return false;
    }
  }
  const size_t writeBytes = runBytes_ / 8;
  if (!writeBuffer_) writeBuffer_.reset(new char[writeBytes]);
  RunWriter out(runFile_, writeBuffer_.get(), writeBytes);
  if (!forEachHeld([&out](const char* text, size_t length) { return out.put(text, length); }) ||
      !out.flush()) {
    failed_ = errno;
    return false;
  }
  runEnds_.push_back((runEnds_.empty() ? 0 : runEnds_.back()) + out.written());
  textEnd_ = held_ = 0;
  if (capacity_ > holdBytes_) {
    buffer_.reset();
    capacity_ = 0;
  }
  return true;
}

bool TextSorter::forEachSorted(const std::function<bool(const std::string&)>& take) {
  bool ok;
  if (failed_ != 0) {
    errno = failed_;
    ok = false;
  } else if (runEnds_.empty()) {
    ok = walkMemory(take);
  } else {
    ok = writeRun() && mergeRuns(take);
  }
  const int saved = errno;
  release();
  errno = saved;
  return ok;
}

bool TextSorter::walkMemory(const std::function<bool(const std::string&)>& take) {
  std::string text;
  return forEachHeld([&](const char* bytes, size_t length) {
    text.assign(bytes, length);
    return take(text);
  });
}

bool TextSorter::mergeRuns(const std::function<bool(const std::string&)>& take) {
  // Every text is on file now: the collecting buffers give way to the
  // merge's.
  buffer_.reset();
  capacity_ = 0;
  writeBuffer_.reset();
  std::unique_ptr<char[]> memory(new char[runBytes_]);
  std::vector<uint64_t> ends = std::move(runEnds_);
  runEnds_.clear();
  RunReader readers[kMaxFanIn];
  File* from = &runFile_;
  File* to = &mergeFile_;
  while (ends.size() > kMaxFanIn) {
    // A pass: each group of kMaxFanIn runs becomes one run on the other
    // file, duplicates left out.
    if (!*to) {
      *to = File::createTemp(platform_);
      if (!*to) return false;
    }
    if (!to->seek(0)) return false;
    const size_t writeBytes = runBytes_ / 4;
    RunWriter out(*to, memory.get(), writeBytes);
    std::vector<uint64_t> merged;
    for (size_t first = 0; first < ends.size(); first += kMaxFanIn) {
      const size_t runs = std::min(kMaxFanIn, ends.size() - first);
      startReaders(readers, *from, ends, first, runs, memory.get() + writeBytes,
                   runBytes_ - writeBytes);
      std::string last;
      bool any = false;
      const bool mergedOk = mergeGroup(readers, runs, [&](const char* text, size_t length) {
        if (any && sameText(last, text, length)) return true;
        any = true;
        last.assign(text, length);
        return out.put(text, length);
      });
      if (!mergedOk) return false;
      merged.push_back(out.written());
    }
    if (!out.flush()) return false;
    ends = std::move(merged);
    std::swap(from, to);
  }
  // The last merge hands each distinct text on as it comes.
  startReaders(readers, *from, ends, 0, ends.size(), memory.get(), runBytes_);
  std::string text;
  bool any = false;
  return mergeGroup(readers, ends.size(), [&](const char* bytes, size_t length) {
    if (any && sameText(text, bytes, length)) return true;
    any = true;
    text.assign(bytes, length);
    return take(text);
  });
}

// Lets go of every buffer and temporary file.
void TextSorter::release() {
  buffer_.reset();
  capacity_ = textEnd_ = held_ = 0;
  writeBuffer_.reset();
  runEnds_.clear();
  runFile_.close();
  mergeFile_.close();
}
