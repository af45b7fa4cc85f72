#include "text/text_reader.h"

#include <string.h>

#include <utility>

#include "platform/file.h"

namespace {
const int kCtrlZ = 0x1A;
const int kEndByte = -1;
const int kErrorByte = -2;
const char kUtf8Mark[] = "\xEF\xBB\xBF";

// See TextReader::isUtf16(). A file of NUL bytes alone is not taken for
// UTF-16: one half of the pairs must hold text.
bool looksLikeUtf16(const unsigned char* start, size_t length) {
  if (length >= 2 &&
      ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF)))
    return true;
  const size_t pairs = length / 2;
  if (pairs < 2) return false;
  bool evenAllNul = true;
  bool oddAllNul = true;
  for (size_t i = 0; i < pairs; ++i) {
    if (start[2 * i] != 0) evenAllNul = false;
    if (start[2 * i + 1] != 0) oddAllNul = false;
  }
  return evenAllNul != oddAllNul;
}
}  // namespace

Status TextReader::open(const char* path) {
  close();
  return start(File::openRead(platform_, path));
}

Status TextReader::openStandardInput() {
  close();
  return start(File::openStandardInput(platform_));
}

Status TextReader::start(File file) {
  file_ = std::move(file);
  pos_ = fill_ = 0;
  started_ = utf16_ = ended_ = failed_ = false;
  error_ = SysError();
  return Status::from(file_.isOpen(), file_.error());
}

void TextReader::close() { file_.close(); }

bool TextReader::isUtf16() {
  if (!started_) readStart();
  return utf16_;
}

void TextReader::readBlock(size_t from) {
  const ::Result<long> got = file_.read(block_ + from, kBlock - from);
  if (!got) {
    failed_ = true;
    error_ = got.error();
  } else if (got.value() == 0) {
    ended_ = true;
  } else {
    fill_ = from + static_cast<size_t>(got.value());
  }
}

// The whole start is read before it is looked at, however the reads come
// (a pipe may give a few bytes at a time). A regular file gives it in one
// read, and a shorter file its end in a second, as with any other block.
void TextReader::readStart() {
  started_ = true;
  pos_ = fill_ = 0;
  while (fill_ < kBlock && !ended_ && !failed_) readBlock(fill_);
  // After a failed read the failure is what counts; it is reported once
  // the bytes before it were taken.
  utf16_ = !failed_ && looksLikeUtf16(reinterpret_cast<const unsigned char*>(block_), fill_);
  if (fill_ >= 3 && memcmp(block_, kUtf8Mark, 3) == 0) pos_ = 3;
}

int TextReader::nextByte() {
  if (!started_) readStart();
  for (;;) {
    if (pos_ == fill_) {
      if (failed_) return kErrorByte;
      if (ended_) return kEndByte;
      pos_ = fill_ = 0;
      readBlock(0);
      continue;
    }
    unsigned char c = static_cast<unsigned char>(block_[pos_++]);
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      // The text ends here, whatever the file holds (or fails to give)
      // after it.
      pos_ = fill_ = 0;
      ended_ = true;
      failed_ = false;
      continue;
    }
    return c;
  }
}

TextReader::Result TextReader::readLine(std::string* line, size_t keep, bool* newline,
                                        uint64_t* length) {
  line->clear();
  *newline = false;
  uint64_t bytes = 0;
  if (length) *length = 0;
  bool any = false;
  for (;;) {
    int c = nextByte();
    if (c == kErrorByte) return kError;
    if (c == kEndByte) return any ? kLine : kEnd;
    any = true;
    if (c == '\n') {
      *newline = true;
      return kLine;
    }
    ++bytes;
    if (length) *length = bytes;
    if (line->size() < keep) line->push_back(static_cast<char>(c));
  }
}
