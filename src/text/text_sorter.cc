#include "text/text_sorter.h"

#include <cerrno>
#include <string.h>

#include <algorithm>
#include <utility>

#include "text/run_merge.h"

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

// The order of the merge: texts as memcmp orders them.
struct TextOrder {
  struct Key {
    const char* text;
    size_t length;
  };
  static Key keyOf(const char* item, size_t length) { return Key{item, length}; }
  static bool before(const Key& a, const Key& b) {
    return compareTexts(a.text, a.length, b.text, b.length) < 0;
  }
};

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
  const size_t grown =
      std::max(std::min(std::max(2 * capacity_, kFirstBytes), holdBytes_), roundUp8(used + need));
  std::unique_ptr<Slot[]> bigger(new Slot[grown / sizeof(Slot)]);
  if (buffer_) {
    memcpy(bigger.get(), buffer_.get(), textEnd_);
    memcpy(bigger.get() + grown / sizeof(Slot) - held_,
           buffer_.get() + capacity_ / sizeof(Slot) - held_, held_ * sizeof(Slot));
  }
  buffer_ = std::move(bigger);
  capacity_ = grown;
}

Status TextSorter::add(const std::string& text) {
  if (!failed_) return failed_;
  if (memchr(text.data(), 0, text.size()) != nullptr) return Status::failure(EINVAL);
  if (text.size() > kMaxText) return Status::failure(EOVERFLOW);
  const size_t need = text.size() + sizeof(Slot);
  if (room() < need) {
    // At its bound the buffer is a full run; a text longer than the bound
    // waits for an empty buffer, then has one grown for it.
    const size_t used = textEnd_ + held_ * sizeof(Slot);
    if (held_ > 0 && used + need > holdBytes_) {
      const Status written = writeRun();
      if (!written) return written;
    }
    if (room() < need) grow(need);
  }
  char* const texts = reinterpret_cast<char*>(buffer_.get());
  if (!text.empty()) memcpy(texts + textEnd_, text.data(), text.size());
  ++held_;
  buffer_[capacity_ / sizeof(Slot) - held_] =
      Slot{static_cast<uint32_t>(textEnd_), static_cast<uint32_t>(text.size())};
  textEnd_ += text.size();
  ++count_;
  return Status::ok();
}

// Sorts the held texts and calls `emit` with each distinct one, in order.
template <class Emit>
Status TextSorter::forEachHeld(Emit&& emit) {
  if (held_ == 0) return Status::ok();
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
    const Status emitted = emit(texts + slot->offset, static_cast<size_t>(slot->length));
    if (!emitted) return emitted;
  }
  return Status::ok();
}

// Writes the held texts to the run file as one sorted run, and empties the
// buffer (letting go of one grown past its bound for a long text).
Status TextSorter::writeRun() {
  if (held_ == 0) return Status::ok();
  if (!runFile_) {
    runFile_ = File::createTemp(platform_);
    if (!runFile_) return failed_ = Status(runFile_.error());
  }
  const size_t writeBytes = runBytes_ / 8;
  if (!writeBuffer_) writeBuffer_.reset(new char[writeBytes]);
  RunWriter out(runFile_, writeBuffer_.get(), writeBytes, true);
  Status written =
      forEachHeld([&out](const char* text, size_t length) { return out.put(text, length); });
  if (written) written = out.flush();
  if (!written) return failed_ = written;
  runEnds_.push_back((runEnds_.empty() ? 0 : runEnds_.back()) + out.written());
  textEnd_ = held_ = 0;
  if (capacity_ > holdBytes_) {
    buffer_.reset();
    capacity_ = 0;
  }
  return Status::ok();
}

Status TextSorter::forEachSorted(const std::function<Status(const std::string&)>& take) {
  Status sorted = failed_;
  if (sorted && runEnds_.empty()) {
    sorted = walkMemory(take);
  } else if (sorted) {
    sorted = writeRun();
    if (sorted) sorted = mergeRuns(take);
  }
  release();
  return sorted;
}

Status TextSorter::walkMemory(const std::function<Status(const std::string&)>& take) {
  std::string text;
  return forEachHeld([&](const char* bytes, size_t length) {
    text.assign(bytes, length);
    return take(text);
  });
}

Status TextSorter::mergeRuns(const std::function<Status(const std::string&)>& take) {
  // Every text is on file now: the collecting buffers give way to the
  // merge's.
  buffer_.reset();
  capacity_ = 0;
  writeBuffer_.reset();
  std::unique_ptr<char[]> memory(new char[runBytes_]);
  std::vector<uint64_t> ends = std::move(runEnds_);
  runEnds_.clear();
  // Passes, each group of kMergeFanIn runs becoming one run on the other
  // file, duplicates left out, until one merge can take them all.
  File* from = &runFile_;
  File* to = &mergeFile_;
  const MergeSpace space{memory.get(), runBytes_, kMergeFanIn, 0, true};
  const Status passed = mergePasses<TextOrder>(platform_, &from, &to, &ends, kMergeFanIn, space);
  if (!passed) return passed;
  // The last merge hands each distinct text on as it comes.
  RunReader readers[kMergeFanIn];
  startReaders(readers, *from, ends, 0, ends.size(), 0, memory.get(), runBytes_);
  std::string text;
  bool any = false;
  return mergeGroup<TextOrder>(readers, ends.size(), [&](const char* bytes, size_t length) {
    if (any && sameText(text, bytes, length)) return Status::ok();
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
