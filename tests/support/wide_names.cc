/*
 * Lists a folder through the wide-character search calls, so that no code page conversion touches
 * the names found.
 */
#include "support/wide_names.h"

#include <windows.h>

#include <algorithm>

std::wstring widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::vector<std::wstring> wideNames(const std::string& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((widened(folder) + L"\\*").c_str(), &found);
  // A folder that cannot be searched gives an empty list, not an error.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}
