/*
 * Cuts a path from the left, first leading blanks, then drive, then directory, and splits what
 * remains at its last dot. Joining appends the pieces in that same order.
 */
#include "dirfile/dos_path.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DosPath splitDosPath(const char* path) {
  DosPath parts;
  std::string rest(path);
  size_t first = rest.find_first_not_of(' ');
  rest.erase(0, first == std::string::npos ? rest.size() : first);

  if (rest.size() >= 2 && rest[1] == ':') {
    parts.drive = rest.substr(0, 2);
    rest.erase(0, 2);
  }

  // One past the last separator, or 0 without one: "pcb/dirs/dir1.lst" gives 9.
  size_t cut = 0;
  for (size_t i = 0; i < rest.size(); ++i)
    if (isSeparator(rest[i])) cut = i + 1;
  parts.directory = rest.substr(0, cut);
  std::string name = rest.substr(cut);

  // Left to the dot search below, ".." would become base "." and extension ".".
  if (name == "." || name == "..") {
    parts.directory += name;
    return parts;
  }
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    parts.extension = name.substr(dot);
    name.erase(dot);
  }
  parts.base = name;
  return parts;
}

std::string joinDosPath(const std::string& drive, const std::string& directory,
                        const std::string& base, const std::string& extension) {
  std::string joined;
  if (!drive.empty()) {
    joined += drive[0];
    joined += ':';
  }
  joined += directory;
  if (!directory.empty() && !isSeparator(directory.back())) joined += '\\';
  joined += base;
  joined += extension;
  return joined;
}
