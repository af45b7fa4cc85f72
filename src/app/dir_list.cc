#include "app/dir_list.h"

#include <string.h>

#include <cerrno>
#include <utility>

#include "dirfile/drive_map.h"
#include "platform/platform.h"

namespace {

// How much of a line too long for a path a warning shows.
const size_t kShownLine = 80;
static_assert(DirList::kMaxLine == 4096, "the warning about a long line says 4,096 bytes");

// The first `count` bytes of `text` at most, not cutting a UTF-8 character
// in two.
std::string cutAt(const std::string& text, size_t count) {
  if (text.size() <= count) return text;
  size_t end = count;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

const char kBlanks[] = " \t";

// Cuts the blanks and tabs at both ends of `text`.
void trimBlanks(std::string* text) {
  const size_t last = text->find_last_not_of(kBlanks);
  text->erase(last == std::string::npos ? 0 : last + 1);
  text->erase(0, text->find_first_not_of(kBlanks));
}

// A line whose text starts with ";" is a comment. No path starts with one,
// so a comment may also be longer than a path.
bool isComment(const std::string& line) {
  const size_t first = line.find_first_not_of(kBlanks);
  return first != std::string::npos && line[first] == ';';
}

// A line cut short for a message, as printf's %s would show it: up to its
// first NUL byte.
std::string shownPart(const std::string& text) { return std::string(text.c_str()); }

}  // namespace

void DirList::fail(const std::string& text) { report_.report({ListMessage::Kind::kFailure, text}); }

void DirList::failCall(const std::string& what, int error) {
  report_.report({ListMessage::Kind::kSystemError, what, error});
}

DirList::DirList(Platform& platform, ListReport& report, const char* path)
    : platform_(platform), report_(report), listPath_(path), file_(platform) {
  line_.reserve(kMaxLine);
  over_ = true;
  // Its paths are read as the run goes, long after standard input would
  // have been read for the to-remove list.
  if (listPath_ == "-") {
    fail("-: the DIR list must be a file; only the to-remove list may be - (standard input)");
    usable_ = false;
    return;
  }
  // Looked at before it is opened: opening a FIFO would wait for a writer,
  // and a device (/dev/zero) would give bytes without end.
  FileInfo info;
  const Status found = platform_.pathInfo(path, true, &info);
  if (!found) {
    failCall(path, found.code());
    opened_ = false;
    return;
  }
  if (!refuseUnlessRegular(info)) return;
  const Status opened = file_.open(path);
  if (!opened) {
    failCall(path, opened.code());
    opened_ = false;
    return;
  }
  // The name may have been given to something else in between.
  const Status looked = file_.file().info(&info);
  if (!looked) {
    failCall(path, looked.code());
    opened_ = false;
    return;
  }
  if (!refuseUnlessRegular(info)) return;
  bool lineEnd = false;
  bool nul = false;
  const bool wholeRecords = couldBeDirLst(info.size);
  if (!lookThrough(wholeRecords, &lineEnd, &nul)) return;
  // PCBoard's own DIR.LST is binary: whole records, no line ends.
  if (wholeRecords && !lineEnd) {
    dirLst_ = true;
    report_.report({ListMessage::Kind::kNote, listPath_ + ": PCBoard directory list, " +
                                                  std::to_string(areas_) +
                                                  (areas_ == 1 ? " area" : " areas")});
    over_ = false;
    return;
  }
  // Read as bytes, a UTF-16 list gives no path of a DIR file: every other
  // byte is a NUL.
  if (file_.isUtf16()) {
    fail(std::string(path) + ": is in UTF-16; save it as plain text (ANSI or UTF-8) and run again");
    usable_ = false;
    return;
  }
  // No path holds a NUL byte: a binary file given by mistake, or a DIR.LST
  // cut short or with something appended.
  if (nul) {
    fail(listPath_ + ": holds NUL bytes, so it is no list of paths, and it is no PCBoard DIR.LST " +
         (lineEnd ? std::string("either (that holds no line end)")
                  : "either (its " + std::to_string(info.size) +
                        " bytes are no whole number of 96-byte records)") +
         "; no DIR file was touched");
    usable_ = false;
    return;
  }
  over_ = false;
}

// Reads the whole list once, as bytes, for what tells its kind: whether it
// holds a line end, and a NUL byte; and, for a list of `wholeRecords`, how
// many of its records name an area, for the note that says how it is read.
// Memory holds one block, of whole records.
bool DirList::lookThrough(bool wholeRecords, bool* lineEnd, bool* nul) {
  File& raw = file_.file();
  char block[42 * kDirLstRecord];
  Status failed;
  for (;;) {
    const Result<long> got = raw.readFully(block, sizeof block);
    if (!got) {
      failed = got.status();
      break;
    }
    const size_t n = static_cast<size_t>(got.value());
    if (!*lineEnd && memchr(block, '\n', n)) *lineEnd = true;
    if (!*nul && memchr(block, '\0', n)) *nul = true;
    for (size_t at = 0; wholeRecords && at + kDirLstRecord <= n; at += kDirLstRecord)
      if (!dirLstArea(block + at).dirPath.empty()) ++areas_;
    if (n < sizeof block) {
      failed = raw.seek(0);
      if (failed) return true;
      break;
    }
  }
  failCall(listPath_, failed.code());
  usable_ = false;
  return false;
}

// The list is over. One that named nothing is surely not what the sysop
// meant: the run would do nothing and look as if it had done its work.
const char* DirList::endOfList() {
  over_ = true;
  if (given_ == 0) {
    fail(listPath_ + ": names no DIR file");
    whole_ = false;
  }
  return nullptr;
}

// The next record of a DIR.LST that names an area.
const char* DirList::nextArea() {
  File& raw = file_.file();
  char record[kDirLstRecord];
  for (;;) {
    const Result<long> got = raw.readFully(record, sizeof record);
    if (!got) {
      failCall(listPath_, got.error().code());
      whole_ = false;
      over_ = true;
      return nullptr;
    }
    if (got.value() < static_cast<long>(sizeof record)) return endOfList();
    ++lineNumber_;
    DirLstArea area = dirLstArea(record);
    if (area.dirPath.empty()) continue;
    if (drivePathsOnly_ && !hasDosDrive(area.dirPath)) {
      whole_ = false;
      fail(listPath_ + ": record " + std::to_string(lineNumber_) + ": " + area.dirPath +
           " names no drive; with --drive, DIR.LST is read only below the mapped drives, so "
           "the area is skipped");
      continue;
    }
    ++given_;
    line_ = std::move(area.dirPath);
    downloadFolder_ = std::move(area.downloadPath);
    return line_.c_str();
  }
}

bool DirList::refuseUnlessRegular(const FileInfo& info) {
  if (info.kind == FileInfo::kRegular) return true;
  // A directory is told as the to-remove list's is.
  if (info.kind == FileInfo::kDirectory)
    failCall(listPath_, EISDIR);
  else
    fail(listPath_ + ": the list of DIR files is not a regular file");
  usable_ = false;
  return false;
}

const char* DirList::next() {
  if (!over_ && dirLst_) return nextArea();
  for (;;) {
    if (over_) return nullptr;
    bool newline = false;
    uint64_t length = 0;
    TextReader::Result result = file_.readLine(&line_, kMaxLine, &newline, &length);
    if (result == TextReader::kError) {
      failCall(listPath_, file_.error().code());
      whole_ = false;
      over_ = true;
      return nullptr;
    }
    // An empty line ends the list, and so does a last line of one character
    // without a newline (the length counts the newline).
    if (result != TextReader::kEnd) ++lineNumber_;
    const bool last = result == TextReader::kEnd || length + (newline ? 1 : 0) < 2;
    if (!last && isComment(line_)) continue;
    if (length <= kMaxLine) trimBlanks(&line_);
    // A line of blanks and tabs alone looks empty, and ends the list as an
    // empty line does.
    if (last || line_.empty()) {
      over_ = true;
      if (result != TextReader::kEnd && line_.empty()) warnAboutLinesLeft();
      return endOfList();
    }
    if (length <= kMaxLine) {
      ++given_;
      return line_.c_str();
    }
    // No path is that long; the line is not one, and the others still are.
    whole_ = false;
    fail(listPath_ + ":" + std::to_string(lineNumber_) + ": \"" +
         shownPart(cutAt(line_, kShownLine)) +
         "...\" is longer than 4,096 bytes; the line is not used");
  }
}

// An empty line in the middle of the list is easy to leave by mistake; say
// how much it cut off.
void DirList::warnAboutLinesLeft() {
  uint64_t left = 0;
  bool newline = false;
  std::string rest;
  for (;;) {
    TextReader::Result result = file_.readLine(&rest, 1, &newline);
    if (result != TextReader::kLine) break;
    if (!rest.empty()) ++left;
  }
  if (left > 0)
    report_.report({ListMessage::Kind::kWarning,
                    listPath_ + ":" + std::to_string(lineNumber_) +
                        ": an empty line ends the list; " + std::to_string(left) + " more line" +
                        (left == 1 ? " was" : "s were") + " not read"});
}
