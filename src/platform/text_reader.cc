/*
 * Reads a file through the host in blocks and hands it out as lines: readLine draws on nextByte,
 * which refills the block, drops carriage returns and ends the text at a Ctrl-Z. An end or error
 * persists until the next open.
 */
#include "platform/text_reader.h"

#include <errno.h>

#include "platform/platform.h"

namespace {
const int kCtrlZ = 0x1A;
const int kEndByte = -1;
const int kErrorByte = -2;
}  // namespace

TextReader::~TextReader() { close(); }

bool TextReader::open(const char* path) {
  close();
  fd_ = host().openRead(path);
  pos_ = fill_ = 0;
  ended_ = failed_ = false;
  return fd_ >= 0;
}

void TextReader::close() {
  if (fd_ >= 0) host().close(fd_);
  fd_ = -1;
}

int TextReader::nextByte() {
  for (;;) {
    if (failed_) {
      // Set again each time, since calls in between may have changed errno.
      errno = error_;
      return kErrorByte;
    }
    if (ended_) return kEndByte;
    if (pos_ == fill_) {
      long got = host().read(fd_, block_, kBlock);
      if (got < 0) {
        failed_ = true;
        error_ = errno;
        continue;
      }
      if (got == 0) {
        ended_ = true;
        continue;
      }
      pos_ = 0;
      fill_ = static_cast<size_t>(got);
    }
    unsigned char c = static_cast<unsigned char>(block_[pos_++]);
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      ended_ = true;
      continue;
    }
    return c;
  }
}

TextReader::Result TextReader::readLine(std::string* line, size_t keep,
                                        bool* newline) {
  line->clear();
  *newline = false;
  bool any = false;
  for (;;) {
    int c = nextByte();
    if (c == kErrorByte) return kError;
    // A last line without a newline still counts; the next call returns kEnd.
    if (c == kEndByte) return any ? kLine : kEnd;
    any = true;
    if (c == '\n') {
      *newline = true;
      return kLine;
    }
    // Bytes beyond keep are read but dropped: with keep 3, "abcdef" gives "abc" and the next call
    // starts on the following line.
    if (line->size() < keep) line->push_back(static_cast<char>(c));
  }
}
