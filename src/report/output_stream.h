// A standard stream, written through the platform so that a break is
// noticed even while the stream is blocked, in blocks of a chosen size.
#ifndef DIRWEED_REPORT_OUTPUT_STREAM_H_
#define DIRWEED_REPORT_OUTPUT_STREAM_H_

#include <cstddef>
#include <string>

#include "platform/printf_format.h"
#include "platform/standard_streams.h"

class Platform;

class OutputStream {
 public:
  // `stream` is kStandardOutput or kStandardError, written through
  // `platform`.
  OutputStream(Platform& platform, int stream) : platform_(platform), stream_(stream) {}
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // printf style.
  void print(const char* format, ...) DIRWEED_PRINTF(2, 3);
  void write(const char* bytes, size_t count);
  // Writes what is buffered; false when any write of the stream failed.
  bool flush();
  // Writes what is buffered even though a break is pending, giving up
  // after a short wait on a stream nobody reads.
  void flushAfterBreak();
  // Blocks of `size` bytes; 0 writes every piece at once.
  void setBlockSize(size_t size) { blockSize_ = size; }
  // Flushes `other` before anything is written here, so that a log of both
  // streams keeps the order of events.
  void flushFirst(OutputStream* other) { first_ = other; }
  bool failed() const { return failed_; }
  // The error of the first failed write.
  int error() const { return error_; }

 private:
  bool writeOut(const char* bytes, size_t count, bool evenAfterBreak);

  Platform& platform_;
  int stream_;
  size_t blockSize_ = 0;
  OutputStream* first_ = nullptr;
  std::string pending_;
  bool failed_ = false;
  int error_ = 0;
};

#endif  // DIRWEED_REPORT_OUTPUT_STREAM_H_
