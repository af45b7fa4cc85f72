// A text stream for reading, as on DOS: every CR byte is dropped and a
// Ctrl-Z byte (0x1A) ends the file. Reads through a fixed block buffer.
#ifndef DIRWEED_PLATFORM_TEXT_READER_H_
#define DIRWEED_PLATFORM_TEXT_READER_H_

#include <cstddef>
#include <string>

class TextReader {
 public:
  enum Result { kLine, kEnd, kError };

  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens `path`; false (errno set) on failure.
  bool open(const char* path);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Reads one line up to and including its newline. `line` receives at most
  // `keep` bytes of it, newline not included; the rest of the line is read
  // and thrown away. `*newline` tells whether the line ended in a newline.
  // kEnd when the file was over before any byte; kError (errno set) when a
  // read failed, also after part of a line.
  Result readLine(std::string* line, size_t keep, bool* newline);

 private:
  static const size_t kBlock = 512;
  // The next byte, -1 at the end, -2 after a read error.
  int nextByte();

  int fd_ = -1;
  char block_[kBlock];
  size_t pos_ = 0;
  size_t fill_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  int error_ = 0;
};

#endif  // DIRWEED_PLATFORM_TEXT_READER_H_
