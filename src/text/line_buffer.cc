#include "text/line_buffer.h"

#include <cerrno>
#include <string.h>

#include "text/byte_stream.h"
#include "text/checksum.h"

namespace {
// How much new output is handed to the system for writing back at a time,
// so that the flush at the end of a rewrite finds little left to do.
const int64_t kWritebackWindow = 8 * 1024 * 1024;
}  // namespace

LineBuffer::LineBuffer(ByteSource& in, ByteSink* out, int readBlock)
    : limit_(kMaxLine + readBlock),
      data_(new char[static_cast<size_t>(limit_) + 1]),
      in_(in),
      out_(out) {
  data_[0] = '\0';
  fill();
}

// Looks for the newline that ends the current line among all the bytes held
// (a NUL is an ordinary byte here), and tells a line that is too long
// already.
LineBuffer::Search LineBuffer::findNewline() {
  const char* start = data_.get() + line_;
  const void* hit = memchr(start, '\n', static_cast<size_t>(end_ - line_));
  if (!hit) return end_ - line_ > kMaxLine ? Search::kTooLong : Search::kMissing;
  const int newline = static_cast<int>(static_cast<const char*>(hit) - data_.get());
  if (newline - line_ + 1 > kMaxLine) return Search::kTooLong;
  lineEnd_ = newline;
  return Search::kFound;
}

// The first failure counts, but a failed read or write outweighs a line
// that did not fit: the output is unfinished either way, and the system's
// error is what the sysop can act on.
void LineBuffer::failed(Failure failure, int error) {
  const bool io = failure == Failure::kReadFailed || failure == Failure::kWriteFailed;
  const bool tooLong = failure_ == Failure::kLineTooLong || failure_ == Failure::kUnendedLastLine;
  if (failure_ != Failure::kNone && !(io && tooLong)) return;
  failure_ = failure;
  error_ = error;
}

bool LineBuffer::tooLong() {
  // No newline held and the input over: the line runs to the end of it.
  const bool atEnd = eofSeen_ &&
                     !memchr(data_.get() + line_, '\n', static_cast<size_t>(end_ - line_));
  failed(atEnd ? Failure::kUnendedLastLine : Failure::kLineTooLong, 0);
  longLine_ = true;
  lineEnd_ = line_;
  return false;
}

bool LineBuffer::fill() {
  // The current line, not yet ended, moves to the front; it is never longer
  // than the longest line, so a whole block always fits after it.
  const int used = end_ - line_;
  hashInputUpTo(line_);
  memmove(data_.get(), data_.get() + line_, static_cast<size_t>(used));
  mark_ = line_ = hashed_ = 0;

  const int room = limit_ - used;
  const Result<long> first = in_.read(data_.get() + used, static_cast<size_t>(room));
  long n = first.ok() ? first.value() : 0;
  bool ok = true;
  if (!first) {
    failed(Failure::kReadFailed, first.error().code());
    ok = false;
  }
  if (n < room) eofSeen_ = in_.atEnd();
  // A short read before the end (a network file system may give one) ends
  // nothing: read on for the rest of the block.
  while (ok && n > 0 && n < room && !eofSeen_) {
    const Result<long> more = in_.read(data_.get() + used + n, static_cast<size_t>(room - n));
    if (!more) {
      failed(Failure::kReadFailed, more.error().code());
      ok = false;
      break;
    }
    if (more.value() == 0) break;
    n += more.value();
    if (n < room) eofSeen_ = in_.atEnd();
  }
  end_ = used + static_cast<int>(n);
  readTotal_ += n;
  data_[end_] = '\0';
  const bool found = findLineEnd();
  // Nothing read ends the walk, unless a last line without a newline was
  // carried over and the input has surely ended: that line is examined
  // like any other. (The search may have asked about the end once more.)
  if (n == 0 && (used == 0 || !eofSeen_)) ok = false;
  return found && ok;
}

bool LineBuffer::findLineEnd() {
  const Search search = findNewline();
  if (search == Search::kFound) return true;
  if (search == Search::kTooLong) return tooLong();
  // A full read that ended exactly at the end of the input has not seen the
  // end yet: ask before calling the line too long.
  if (!eofSeen_) eofSeen_ = in_.atEnd();
  if (eofSeen_) {
    lineEnd_ = end_ - 1;
    return true;
  }
  return tooLong();
}

bool LineBuffer::advanceKeep() { return advance(true); }

bool LineBuffer::advanceDrop() { return advance(false); }

bool LineBuffer::advance(bool keep) {
  line_ = lineEnd_ + 1;
  ++lineNumber_;
  const Search search = findNewline();
  if (search == Search::kFound) return true;
  if (search == Search::kTooLong) return tooLong();
  // The pending bytes go out before the refill moves them, or are dropped.
  return (!keep || flushPending()) && fill();
}

bool LineBuffer::flushPending() {
  const int count = line_ - mark_;
  bool ok = true;
  if (count > 0 && out_) {
    const Result<long> put = out_->write(data_.get() + mark_, static_cast<size_t>(count));
    if (!put || put.value() != count) {
      // A short count with no error of its own means the disk is full.
      failed(Failure::kWriteFailed, put ? ENOSPC : put.error().code());
      ok = false;
    } else {
      if (outputSum_) outputSum_->add(data_.get() + mark_, static_cast<size_t>(count));
      written_ += count;
      if (written_ - handedOver_ >= kWritebackWindow) startWriteback();
    }
  }
  mark_ = line_;
  return ok;
}

void LineBuffer::startWriteback() {
  out_->startWriteback(handedOver_, written_ - handedOver_);
  handedOver_ = written_;
}

bool LineBuffer::finish() {
  line_ = end_;
  hashInputUpTo(end_);
  return flushPending();
}

void LineBuffer::hashInputUpTo(int position) {
  if (inputSum_ && position > hashed_)
    inputSum_->add(data_.get() + hashed_, static_cast<size_t>(position - hashed_));
  hashed_ = position;
}

void LineBuffer::hashInput(Checksum* input) {
  inputSum_ = input;
  hashed_ = line_;
}

void LineBuffer::startOutput(ByteSink* out, int64_t written, Checksum* output) {
  out_ = out;
  mark_ = line_;
  written_ = handedOver_ = written;
  outputSum_ = output;
}
