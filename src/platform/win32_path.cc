#include "platform/host_path.h"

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
