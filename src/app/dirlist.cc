#include "app/dirlist.h"

#include "console/error_report.h"

DirList::DirList(const char* path) : listPath_(path) {
  if (!file.open(path)) {
    printError(path);
    over_ = true;
    return;
  }
  // Read as bytes, a UTF-16 list gives no path of a DIR file: every other
  // byte is a NUL.
  if (file.isUtf16()) {
    printNote(true, "%s: is in UTF-16; save it as plain text (ANSI or UTF-8) and run again", path);
    over_ = true;
    usable_ = false;
  }
}

const char* DirList::next() {
  if (over_) return nullptr;
  bool newline = false;
  TextReader::Result result = file.readLine(&line_, std::string::npos, &newline);
  if (result == TextReader::kError) {
    printError(listPath_.c_str());
    over_ = true;
    return nullptr;
  }
  // An empty line ends the list, and so does a last line of one character
  // without a newline (the length counts the newline).
  if (result != TextReader::kEnd) ++lineNumber_;
  size_t length = line_.size() + (newline ? 1 : 0);
  if (result == TextReader::kEnd || length < 2) {
    over_ = true;
    if (result != TextReader::kEnd && line_.empty()) warnAboutLinesLeft();
    return nullptr;
  }
  return line_.c_str();
}

// An empty line in the middle of the list is easy to leave by mistake; say
// how much it cut off.
void DirList::warnAboutLinesLeft() {
  uint64_t left = 0;
  bool newline = false;
  std::string rest;
  for (;;) {
    TextReader::Result result = file.readLine(&rest, 1, &newline);
    if (result != TextReader::kLine) break;
    if (!rest.empty()) ++left;
  }
  if (left > 0)
    printNote(false, "%s:%llu: an empty line ends the list; %llu more line%s not read",
              listPath_.c_str(), static_cast<unsigned long long>(lineNumber_),
              static_cast<unsigned long long>(left), left == 1 ? " was" : "s were");
}
