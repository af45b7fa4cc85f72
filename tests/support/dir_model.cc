/*
 * The filter and the list reader both cut their input into lines and ask modelEntryName which ones
 * begin with a name, so the two sides compare in upper case.
 */
#include "support/dir_model.h"

std::string modelEntryName(const std::string& line) {
  size_t n = 0;
  while (n < line.size() && static_cast<unsigned char>(line[n]) >= 0x21 &&
         static_cast<unsigned char>(line[n]) <= 0x7E)
    ++n;
  // The whole run is counted first, so 14 printable characters give no name, not a shortened one.
  if (n < 3 || n > 13) return "";
  std::string name = line.substr(0, n);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

std::string modelFilter(const std::string& dir, const std::set<std::string>& names) {
  std::string out;
  bool dropping = false;
  size_t start = 0;
  while (start < dir.size()) {
    size_t nl = dir.find('\n', start);
    size_t end = nl == std::string::npos ? dir.size() : nl + 1;
    std::string line = dir.substr(start, end - start);
    std::string name = modelEntryName(line);
    // A nameless line shares the fate of the entry above it, unless Ctrl-Z starts it: that end
    // mark survives a dropped last entry.
    if (!name.empty())
      dropping = names.count(name) > 0;
    else if (line[0] == 0x1A)
      dropping = false;
    if (!dropping) out += line;
    start = end;
  }
  return out;
}

std::set<std::string> modelListNames(const std::string& list) {
  std::set<std::string> names;
  std::string text;
  for (char c : list) {
    // Text before Ctrl-Z on the same line still counts.
    if (c == 0x1A) break;
    if (c != '\r') text += c;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string name = modelEntryName(text.substr(start, end - start));
    if (!name.empty()) names.insert(name);
    start = end + 1;
  }
  return names;
}
