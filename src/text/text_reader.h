// A text stream for reading, as on DOS: every CR byte is dropped and a
// Ctrl-Z byte (0x1A) ends the file. A UTF-8 byte-order mark (EF BB BF) at
// the very start of the file is skipped. Reads through a fixed block buffer.
#ifndef DIRWEED_TEXT_TEXT_READER_H_
#define DIRWEED_TEXT_TEXT_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

class TextReader {
 public:
  enum Result { kLine, kEnd, kError };

  // How much of the start of the file isUtf16() looks at.
  static constexpr size_t kStartBytes = 512;

  explicit TextReader(Platform& platform) : platform_(platform) {}
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens `path`; a failure says why.
  Status open(const char* path);
  // Reads standard input instead, through a handle of its own (closing
  // the reader leaves the stream open).
  Status openStandardInput();
  bool isOpen() const { return file_.isOpen(); }
  // The open file, for a status query.
  const File& file() const { return file_; }
  // The same for reading it raw, before any line is read: whoever does
  // puts the position back at the start.
  File& file() { return file_; }
  void close();

  // Whether the file is UTF-16 text, which this reader cannot read: it
  // starts with the byte-order mark FF FE or FE FF, or, in its first
  // kStartBytes bytes (all of it when shorter, at least four), every byte
  // at an odd offset is NUL and some at an even one is not (UTF-16LE), or
  // the other way round (UTF-16BE). Reads the start of the file if no line
  // was read yet. False when that read failed; readLine() then reports it.
  bool isUtf16();

  // Reads one line up to and including its newline. `line` receives at most
  // `keep` bytes of it, newline not included; the rest of the line is read
  // and thrown away, so a line of any length takes no more memory than
  // that. `*newline` tells whether the line ended in a newline, and
  // `*length`, when asked, how many bytes the whole line had (CR bytes,
  // which are dropped, and the newline not counted). kEnd when the file was
  // over before any byte; kError when a read failed, also after part of a
  // line (error() tells why).
  Result readLine(std::string* line, size_t keep, bool* newline, uint64_t* length = nullptr);
  // Why the read that readLine() answered kError for failed.
  SysError error() const { return error_; }

 private:
  static constexpr size_t kBlock = kStartBytes;
  // The next byte, -1 at the end, -2 after a read error.
  int nextByte();
  // Takes `file` (closed after a failed open) and starts from its first
  // byte.
  Status start(File file);
  // Fills the first block as far as the file goes, and looks at it.
  void readStart();
  // One read into the block, or the end or the failure noted.
  void readBlock(size_t from);

  Platform& platform_;
  File file_;
  char block_[kBlock];
  size_t pos_ = 0;
  size_t fill_ = 0;
  bool started_ = false;
  bool utf16_ = false;
  bool ended_ = false;
  bool failed_ = false;
  SysError error_;
};

#endif  // DIRWEED_TEXT_TEXT_READER_H_
