// Where the text code reads bytes from and writes them to: an open file
// (FileSource, FileSink) or, in a test, memory. Each call says what the
// host's read and write say: a count (0 at the end), or the reason it
// failed.
#ifndef DIRWEED_TEXT_BYTE_STREAM_H_
#define DIRWEED_TEXT_BYTE_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "platform/sys_error.h"

class File;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<long> read(void* buf, size_t n) = 0;
  // True when nothing is left to read; a failed query answers false.
  virtual bool atEnd() = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // The count written, short only when the rest was refused. A failure
  // may carry the count of what went before it.
  virtual Result<long> write(const void* buf, size_t n) = 0;
  // A hint that the `length` bytes from `offset` may go to disk now.
  virtual void startWriteback(int64_t /*offset*/, int64_t /*length*/) {}
};

// An open file read from where it stands; not owned.
class FileSource : public ByteSource {
 public:
  explicit FileSource(File& file) : file_(file) {}
  Result<long> read(void* buf, size_t n) override;
  bool atEnd() override;

 private:
  File& file_;
};

// An open file written at its position; not owned.
class FileSink : public ByteSink {
 public:
  explicit FileSink(File& file) : file_(file) {}
  Result<long> write(const void* buf, size_t n) override;
  void startWriteback(int64_t offset, int64_t length) override;

 private:
  File& file_;
};

#endif  // DIRWEED_TEXT_BYTE_STREAM_H_
