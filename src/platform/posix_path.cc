/*
 * Splits and joins host paths as plain text, without asking the file system, and picks the folder
 * for lasting state from the environment.
 */
#include "platform/host_path.h"

#include "platform/platform.h"

bool isHostSeparator(char c) { return c == '/'; }

std::string hostFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/DIR1" the cut below would give an empty string instead of the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string hostBaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string hostPathIn(const std::string& folder, const std::string& name) {
  // An empty folder adds no separator, or a relative name would turn into one under the root.
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool startsWithShareRoot(const std::string&) { return false; }

bool hostNamesHaveDrives() { return false; }

bool hostChecksTraversal() { return true; }

namespace {

// The value of the variable `name` when it is an absolute path, else empty.
std::string absoluteVariable(Platform& platform, const char* name) {
  std::string value;
  if (!platform.environment(name, &value) || value.empty() || value[0] != '/') return std::string();
  return value;
}

}  // namespace

// A relative value counts as unset. With only HOME=/home/u the result is /home/u/.local/state;
// `why` is written only on failure.
std::string hostStateFolder(Platform& platform, std::string* why) {
  std::string folder = absoluteVariable(platform, "XDG_STATE_HOME");
  if (!folder.empty()) return folder;
  folder = absoluteVariable(platform, "HOME");
  if (!folder.empty()) return hostPathIn(hostPathIn(folder, ".local"), "state");
  if (why) *why = "neither XDG_STATE_HOME nor HOME is set to an absolute path";
  return std::string();
}
