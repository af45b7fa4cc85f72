// Byte sources and sinks held in memory, for tests of the text code: the
// input is a string, the output goes into one, and a read or a write can be
// made to fail or come up short on cue.
#ifndef DIRWEED_SUPPORT_STRING_STREAMS_H_
#define DIRWEED_SUPPORT_STRING_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/byte_stream.h"

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}

  // The `n`-th read (counted from 1) fails with `error` and takes nothing.
  void failRead(int n, int error) {
    failAt_ = n;
    error_ = error;
  }
  // No read gives more than `most` bytes, as a pipe may.
  void trickle(size_t most) { most_ = most; }

  Result<long> read(void* buf, size_t n) override;
  bool atEnd() override { return pos_ == bytes_.size(); }

  // Where each read that brought bytes ended, as an offset in the input:
  // what lies across a read's end, for a test to check its premise.
  const std::vector<size_t>& readEnds() const { return readEnds_; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  size_t most_ = 0;
  int reads_ = 0;
  int failAt_ = 0;
  int error_ = 0;
  std::vector<size_t> readEnds_;
};

class StringSink : public ByteSink {
 public:
  // From the `n`-th write on (counted from 1), only half of what a write is
  // given is kept, and the count says so, with no error of its own, as
  // when the disk is full.
  void shortWriteFrom(int n) { shortFrom_ = n; }
  // The `n`-th write fails with `error` and keeps nothing.
  void failWrite(int n, int error) {
    failAt_ = n;
    error_ = error;
  }

  Result<long> write(const void* buf, size_t n) override;

  // Every byte written so far.
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int writes_ = 0;
  int shortFrom_ = 0;
  int failAt_ = 0;
  int error_ = 0;
};

#endif  // DIRWEED_SUPPORT_STRING_STREAMS_H_
