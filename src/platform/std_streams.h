// Standard output and standard error, written through the platform so that
// a break is noticed even while a stream is blocked. Standard output is
// unbuffered on a terminal (the console probe and progress lines must show
// at once) and kept in 512-byte blocks otherwise; standard error is never
// buffered.
#ifndef DIRWEED_PLATFORM_STD_STREAMS_H_
#define DIRWEED_PLATFORM_STD_STREAMS_H_

#include <cstddef>
#include <string>

class OutputStream {
 public:
  explicit OutputStream(int stream) : stream_(stream) {}
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // printf style.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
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

#endif  // DIRWEED_PLATFORM_STD_STREAMS_H_
