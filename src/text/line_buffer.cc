#include "text/line_buffer.h"

#include <errno.h>
#include <string.h>

#include "report/reporter.h"
#include "text/checksum.h"
#include "platform/platform.h"

namespace {
// How much new output is handed to the system for writing back at a time,
// so that the flush at the end of a rewrite finds little left to do.
const int64_t kWritebackWindow = 8 * 1024 * 1024;
}  // namespace

LineBuffer::LineBuffer(int inFile, int outFile)
    : data_(new char[kSize]), inFile_(inFile), outFile_(outFile) {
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

bool LineBuffer::tooLong() {
  printFailure("Unexpected condition: no EOL and not at EOF.\n");
  unexpected_ = true;
  // No newline held and the input over: the line runs to the end of it.
  tooLongAtEnd_ =
      eofSeen_ && !memchr(data_.get() + line_, '\n', static_cast<size_t>(end_ - line_));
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

  const int room = kLimit - used;
  long n = host().read(inFile_, data_.get() + used, static_cast<size_t>(room));
  bool ok = true;
  if (n < 0) {
    if (!ioError_) ioError_ = errno;
    n = 0;
    ok = false;
  }
  if (n < room) eofSeen_ = host().atEof(inFile_);
  // A short read before the end (a network file system may give one) ends
  // nothing: read on for the rest of the block.
  while (ok && n > 0 && n < room && !eofSeen_) {
    long more = host().read(inFile_, data_.get() + used + n, static_cast<size_t>(room - n));
    if (more < 0) {
      if (!ioError_) ioError_ = errno;
      ok = false;
      break;
    }
    if (more == 0) break;
    n += more;
    if (n < room) eofSeen_ = host().atEof(inFile_);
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
  if (!eofSeen_) eofSeen_ = host().atEof(inFile_);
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
  if (count > 0 && outFile_ != kNoOutput) {
    errno = 0;
    long put = host().write(outFile_, data_.get() + mark_, static_cast<size_t>(count));
    if (put != count) {
      // A short count with no error of its own means the disk is full.
      if (!ioError_) ioError_ = errno ? errno : ENOSPC;
      writeFailed_ = true;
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
  host().startWriteback(outFile_, handedOver_, written_ - handedOver_);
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

void LineBuffer::startOutput(int outFile, int64_t written, Checksum* output) {
  outFile_ = outFile;
  mark_ = line_;
  written_ = handedOver_ = written;
  outputSum_ = output;
}
