// Standard output and standard error, written through the platform so that
// a break is noticed even while a stream is blocked. Standard output is
// unbuffered on a terminal (the console probe and progress lines must show
// at once) and kept in 512-byte blocks otherwise; standard error is never
// buffered.
#ifndef DIRWEED_REPORT_OUTPUT_STREAM_H_
#define DIRWEED_REPORT_OUTPUT_STREAM_H_

#include <cstddef>
#include <string>

#include "platform/standard_streams.h"

// printf-style checking of the formats, by the C99 rules on every host.
#ifdef _WIN32
#define DIRWEED_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define DIRWEED_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

class OutputStream {
 public:
  explicit OutputStream(int stream) : stream_(stream) {}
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

  int stream_;
  size_t blockSize_ = 0;
  OutputStream* first_ = nullptr;
  std::string pending_;
  bool failed_ = false;
  int error_ = 0;
};

OutputStream& standardOutput();
OutputStream& standardError();

// Chooses the buffering of standard output by what it is connected to.
void setupStdStreams();

#endif  // DIRWEED_REPORT_OUTPUT_STREAM_H_
