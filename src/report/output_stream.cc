#include "report/output_stream.h"

#include <cerrno>
#include <stdarg.h>
#include <stdio.h>

#include "platform/platform.h"

namespace {
// What is kept for the break report at most.
const size_t kKeptAfterBreak = 64 * 1024;
}  // namespace

void OutputStream::print(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof small) {
    write(small, static_cast<size_t>(length));
    return;
  }
  std::string text(static_cast<size_t>(length) + 1, '\0');
  va_start(args, format);
  vsnprintf(&text[0], text.size(), format, args);
  va_end(args);
  write(text.data(), static_cast<size_t>(length));
}

void OutputStream::write(const char* bytes, size_t count) {
  // After a break nothing is written until the break is reported; what
  // came before it is kept for then.
  if (platform_.breakPending()) {
    if (pending_.size() < kKeptAfterBreak) pending_.append(bytes, count);
    return;
  }
  if (first_) first_->flush();
  if (blockSize_ == 0) {
    writeOut(bytes, count, false);
    return;
  }
  pending_.append(bytes, count);
  if (pending_.size() < blockSize_) return;
  // Whole blocks go out; the rest waits for the next piece.
  size_t whole = pending_.size() - pending_.size() % blockSize_;
  writeOut(pending_.data(), whole, false);
  pending_.erase(0, whole);
}

bool OutputStream::flush() {
  if (platform_.breakPending()) return false;
  if (!pending_.empty()) writeOut(pending_.data(), pending_.size(), false);
  pending_.clear();
  return !failed_;
}

void OutputStream::flushAfterBreak() {
  if (!pending_.empty()) writeOut(pending_.data(), pending_.size(), true);
  pending_.clear();
}

bool OutputStream::writeOut(const char* bytes, size_t count, bool evenAfterBreak) {
  if (count == 0) return true;
  const Result<long> put = platform_.writeStandard(stream_, bytes, count, evenAfterBreak);
  if (put && put.value() == static_cast<long>(count)) return true;
  const SysError error = put ? SysError(EIO) : put.error();
  if (!failed_) error_ = error.code();
  failed_ = true;
  return false;
}
