#include "dirfile/dir_lst.h"

#include <cstring>

namespace {

const size_t kDownloadPathAt = kDirLstPathField;

// A text field: up to its first NUL, without the blanks around it.
std::string field(const char* start, size_t size) {
  const void* nul = memchr(start, '\0', size);
  std::string text(start, nul ? static_cast<const char*>(nul) - start : size);
  const size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace

DirLstArea dirLstArea(const char* record) {
  DirLstArea area;
  area.dirPath = field(record, kDirLstPathField);
  area.downloadPath = field(record + kDownloadPathAt, kDirLstPathField);
  return area;
}
