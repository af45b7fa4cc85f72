// The names of a folder as Windows holds them, UTF-16, for tests that
// check what the OEM bytes of the lists became on disk. Windows only.
#ifndef DIRWEED_SUPPORT_WIDE_NAMES_H_
#define DIRWEED_SUPPORT_WIDE_NAMES_H_

#include <string>
#include <vector>

// An ASCII path (a scratch folder's) widened character by character.
std::wstring widened(const std::string& ascii);
// The names in `folder`, "." and ".." left out, sorted.
std::vector<std::wstring> wideNames(const std::string& folder);

#endif  // DIRWEED_SUPPORT_WIDE_NAMES_H_
