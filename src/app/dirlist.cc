#include "app/dirlist.h"

#include "platform/error_report.h"

DirList::DirList(const char* path) : listPath_(path) {
  if (!file.open(path)) {
    printError(path);
    over_ = true;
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
  size_t length = line_.size() + (newline ? 1 : 0);
  if (result == TextReader::kEnd || length < 2) {
    over_ = true;
    return nullptr;
  }
  return line_.c_str();
}
