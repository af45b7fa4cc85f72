#include "text/run_merge.h"

#include <cerrno>

namespace {

// The most one call reads or writes: a count the host's `long` holds
// wherever it is 32 bits.
const size_t kMaxCall = size_t(1) << 30;

}  // namespace

Status writeAll(File& file, const void* buf, size_t bytes) {
  const char* from = static_cast<const char*>(buf);
  while (bytes > 0) {
    const size_t part = std::min(bytes, kMaxCall);
    const Result<long> put = file.write(from, part);
    // A short count means the disk is full, even when the host gave the
    // reason it stopped.
    if (!put && put.value() == 0) return put.status();
    if (put.value() != static_cast<long>(part)) return Status::failure(ENOSPC);
    from += part;
    bytes -= part;
  }
  return Status::ok();
}

Status readAll(File& file, void* buf, size_t bytes) {
  char* to = static_cast<char*>(buf);
  while (bytes > 0) {
    const size_t part = std::min(bytes, kMaxCall);
    const Result<long> got = file.readFully(to, part);
    if (!got) return got.status();
    if (got.value() != static_cast<long>(part)) return Status::failure(EIO);
    to += part;
    bytes -= part;
  }
  return Status::ok();
}

Status RunWriter::putAlone(const char* item, size_t length) {
  const Status put = writeAll(file_, item, length);
  if (!put || end_ == 0) return put;
  static const char kNul = '\0';
  return writeAll(file_, &kNul, 1);
}

void RunReader::start(File& file, uint64_t first, uint64_t end, size_t recordSize, char* slice,
                      size_t size) {
  file_ = &file;
  next_ = first;
  end_ = end;
  recordSize_ = recordSize;
  slice_ = buf_ = slice;
  sliceSize_ = size_ = size;
  own_.reset();
  pos_ = fill_ = searched_ = frontEnd_ = 0;
  hasFront_ = false;
}

// Whether the bytes read hold the whole front item; sets frontEnd_ if so.
bool RunReader::findFront() {
  if (recordSize_ != 0) {
    if (fill_ - pos_ < recordSize_) return false;
    frontEnd_ = pos_ + recordSize_;
    return true;
  }
  if (searched_ < fill_) {
    const void* nul = memchr(buf_ + searched_, 0, fill_ - searched_);
    if (nul) {
      frontEnd_ = static_cast<size_t>(static_cast<const char*>(nul) - buf_);
      return true;
    }
    searched_ = fill_;
  }
  return false;
}

Status RunReader::fillFront() {
  for (;;) {
    if (findFront()) {
      hasFront_ = true;
      return Status::ok();
    }
    if (next_ == end_) {
      if (pos_ == fill_) return Status::ok();
      return Status::failure(EIO);  // the run ends inside an item: it is not as written
    }
    // The start of the next item moves to the front, making room to read.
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
    const Status placed = file_->seek(static_cast<int64_t>(next_));
    if (!placed) return placed;
    const Status read = readAll(*file_, buf_ + fill_, want);
    if (!read) return read;
    next_ += want;
    fill_ += want;
  }
}

void startReaders(RunReader* readers, File& file, const std::vector<uint64_t>& ends, size_t first,
                  size_t runs, size_t recordSize, char* area, size_t bytes) {
  size_t each = std::max<size_t>(bytes / runs, 1);
  // Records are read whole: none is left split at a slice's end.
  if (recordSize != 0 && each >= recordSize) each -= each % recordSize;
  for (size_t i = 0; i < runs; ++i) {
    const size_t run = first + i;
    readers[i].start(file, run == 0 ? 0 : ends[run - 1], ends[run], recordSize, area + i * each,
                     each);
  }
}
