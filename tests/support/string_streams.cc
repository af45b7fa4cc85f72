/*
 * Serves reads from one string and gathers writes in another, counting the calls so that the one
 * chosen beforehand fails before any byte moves.
 */
#include "support/string_streams.h"

#include <string.h>

#include <algorithm>

Result<long> StringSource::read(void* buf, size_t n) {
  if (++reads_ == failAt_) return Result<long>(SysError(error_));
  size_t count = std::min(n, bytes_.size() - pos_);
  if (most_ > 0) count = std::min(count, most_);
  memcpy(buf, bytes_.data() + pos_, count);
  pos_ += count;
  if (count > 0) readEnds_.push_back(pos_);
  return static_cast<long>(count);
}

Result<long> StringSink::write(const void* buf, size_t n) {
  ++writes_;
  if (writes_ == failAt_) return Result<long>(SysError(error_));
  // The half is rounded down, so a short write of one byte keeps nothing and returns 0.
  const size_t kept = shortFrom_ > 0 && writes_ >= shortFrom_ ? n / 2 : n;
  bytes_.append(static_cast<const char*>(buf), kept);
  return static_cast<long>(kept);
}
