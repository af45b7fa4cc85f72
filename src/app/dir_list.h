// Reads the list of DIR files: one path per line, as text (CR bytes dropped,
// Ctrl-Z ends the list, a UTF-8 byte-order mark first is skipped). Blanks
// and tabs at both ends of a line are no part of its path; blanks inside
// are. A line whose text starts with ";" is a comment. An empty line (or
// one of blanks and tabs alone) ends the list, with a warning when lines
// with text follow it; a list that gives no path at all is a failure. A
// line longer than kMaxLine bytes is no path: it is reported and passed
// over, and memory never holds more of a line than that. The list must be
// a regular file (a FIFO, a device or standard input is refused: it may
// never end, and is read as the run goes), and a list in UTF-16 is refused
// whole, and so is one that holds a NUL byte. PCBoard's own DIR.LST (see
// dirfile/dir_lst.h: a whole number of 96-byte records and no LF byte) is
// read as such: its paths are the records' DIR files, in order, records
// that name none skipped. What it finds to tell goes to the ListReport it
// is given, as the remove list's does.
#ifndef DIRWEED_APP_DIR_LIST_H_
#define DIRWEED_APP_DIR_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "names/list_report.h"
#include "dirfile/dir_lst.h"
#include "text/text_reader.h"

class DirList {
 public:
  // The longest line that is a path, newline not counted.
  static constexpr size_t kMaxLine = 4096;

  // Opens `path`; a failure is reported here and the list is then empty.
  // So is a list that is not a regular file, or is in UTF-16, which also
  // makes the list unusable.
  DirList(Platform& platform, ListReport& report, const char* path);
  DirList(const DirList&) = delete;
  DirList& operator=(const DirList&) = delete;

  // False when the list is not a regular file or is in UTF-16: its paths
  // cannot be read, and the run should stop before it does anything else.
  // (A list that could not be opened is only empty.)
  bool usable() const { return usable_; }

  // The next path, valid until the next call; null when the list is over.
  // A line too long to be a path is reported as a failure and skipped.
  const char* next();
  // The download folder of the area next() gave last, as a DIR.LST
  // record names it (a DOS path, maybe empty); empty for a text list.
  const std::string& downloadFolder() const { return downloadFolder_; }
  // Whether the list is PCBoard's DIR.LST.
  bool isDirLst() const { return dirLst_; }
  // Under --drive the paths of a DIR.LST are the board's, and are read
  // only below the mapped drives: a record whose DIR file names no drive
  // (\PCB\DIR1, /srv/pcb/DIR1, DIR1) is reported with its number and
  // skipped. A text list's paths are used as given either way.
  void acceptDrivePathsOnly() { drivePathsOnly_ = true; }
  // The list's path as given, and the number of the DIR.LST record (from
  // 1) or text line next() read last.
  const std::string& path() const { return listPath_; }
  uint64_t lineNumber() const { return lineNumber_; }
  // False once a line could not be used, the list could not be read to
  // its end, or it named no DIR file.
  bool whole() const { return whole_; }
  // False when the list could not be opened: it gives no path.
  bool opened() const { return opened_ && usable_; }

 private:
  void fail(const std::string& text);
  void failCall(const std::string& what, int error);

  Platform& platform_;
  ListReport& report_;
  std::string listPath_;
  TextReader file_;
  std::string line_;
  std::string downloadFolder_;
  uint64_t lineNumber_ = 0;
  uint64_t given_ = 0;  // paths returned
  bool over_ = false;
  bool usable_ = true;
  bool whole_ = true;
  bool opened_ = true;
  bool dirLst_ = false;
  bool drivePathsOnly_ = false;
  uint64_t areas_ = 0;
  void warnAboutLinesLeft();
  bool lookThrough(bool wholeRecords, bool* lineEnd, bool* nul);
  const char* nextArea();
  const char* endOfList();
  // True for a regular file; else reported, and the list is unusable.
  bool refuseUnlessRegular(const FileInfo& info);
};

#endif  // DIRWEED_APP_DIR_LIST_H_
