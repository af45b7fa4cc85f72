#include "platform/host_path.h"

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32_host.h"

namespace {

// The length of the root at the start of `path`: "C:\" or "C:" (a drive's
// current folder), "\" (the current drive's root), "\\server\share\", or
// the long forms "\\?\C:\" and "\\?\UNC\server\share\". 0 for a relative
// path.
size_t rootLength(const std::string& path) {
  size_t start = 0;
  if (path.compare(0, 4, "\\\\?\\") == 0) {
    start = 4;
    if (path.compare(4, 4, "UNC\\") == 0) start = 6;  // then as "\\server\share"
  }
  if (start == 0 || start == 4) {
    if (path.size() >= start + 2 && path[start + 1] == ':') {
      size_t end = start + 2;
      if (end < path.size() && isHostSeparator(path[end])) ++end;
      return end;
    }
  }
  if (start == 6 || (path.size() >= 2 && isHostSeparator(path[0]) && isHostSeparator(path[1]))) {
    // \\server\share\ : two components after the leading pair.
    size_t pos = start == 6 ? 8 : 2;
    for (int component = 0; component < 2; ++component) {
      while (pos < path.size() && !isHostSeparator(path[pos])) ++pos;
      if (pos < path.size()) ++pos;
    }
    return pos;
  }
  if (!path.empty() && isHostSeparator(path[0])) return 1;
  return 0;
}

size_t lastSeparator(const std::string& path, size_t root) {
  for (size_t i = path.size(); i > root; --i)
    if (isHostSeparator(path[i - 1])) return i - 1;
  return std::string::npos;
}

}  // namespace

bool isHostSeparator(char c) { return c == '\\' || c == '/'; }

std::string hostFolderOf(const std::string& path) {
  size_t root = rootLength(path);
  size_t cut = lastSeparator(path, root);
  if (cut == std::string::npos) {
    if (root == 0) return ".";
    // A drive's current folder ("C:NAME") is "C:."; a root is itself.
    if (root == 2 && path[1] == ':') return path.substr(0, 2) + ".";
    return path.substr(0, root);
  }
  return path.substr(0, cut);
}

std::string hostBaseNameOf(const std::string& path) {
  size_t root = rootLength(path);
  size_t cut = lastSeparator(path, root);
  return path.substr(cut == std::string::npos ? root : cut + 1);
}

std::string hostPathIn(const std::string& folder, const std::string& name) {
  // "C:" is the drive's current folder, not its root: a name goes right
  // after it.
  if (folder.empty() || isHostSeparator(folder.back()) || folder.back() == ':')
    return folder + name;
  return folder + "\\" + name;
}

bool startsWithShareRoot(const std::string& path) {
  return path.size() > 1 && isHostSeparator(path[0]) && isHostSeparator(path[1]);
}

bool hostNamesHaveDrives() { return true; }

bool hostChecksTraversal() { return false; }

namespace {

// A drive's root and what lies below it ("C:\..."), or a path on a share
// ("\\server\share\...").
bool isAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
  return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
         (path[1] == L'\\' || path[1] == L'/');
}

}  // namespace

std::string hostStateFolder(Platform& platform, std::string* why) {
  std::string spelt;
  if (!platform.environment("LOCALAPPDATA", &spelt)) spelt.clear();
  // A value that is the process's own (as the real hosts hand it) is
  // judged as the system holds it, so that one the code page cannot spell
  // is named by its short form; one a test's host hands is taken as spelt.
  std::wstring folder;
  bool exact = true;
  if (!environmentVariable(L"LOCALAPPDATA", &folder) || oemFromWide(folder, &exact) != spelt) {
    folder = wideFromOem(spelt);
    exact = true;
  }
  if (folder.empty() || !isAbsolute(folder)) {
    if (why) *why = "LOCALAPPDATA is not set to an absolute path";
    return std::string();
  }
  // Paths are spelt in the console's OEM code page; a folder it cannot
  // spell (a user name in another script) is named by its short form.
  if (exact) return spelt;
  DWORD size = GetShortPathNameW(folder.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring shortForm(size, L'\0');
    size = GetShortPathNameW(folder.c_str(), &shortForm[0], size);
    if (size > 0 && size < shortForm.size()) {
      shortForm.resize(size);
      spelt = oemFromWide(shortForm, &exact);
      if (exact) return spelt;
    }
  }
  if (why) *why = "LOCALAPPDATA names a folder the console's code page cannot spell";
  return std::string();
}
