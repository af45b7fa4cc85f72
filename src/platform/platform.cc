#include "platform/platform.h"

#include <errno.h>

#include "platform/break_guard_platform.h"

Platform::~Platform() = default;

Platform& realHost() {
  static BreakGuardPlatform guarded(systemHost());
  return guarded;
}

bool Platform::listFolder(const char* path, std::vector<std::string>* names) {
  names->clear();
  return listFolderEach(path, [names](const char* name, FileInfo::Kind, const char*) {
    names->push_back(name);
    return true;
  });
}

bool Platform::isOwnFile(const char*, const FileInfo& info) {
  return info.owner == hostUserId();
}

Presence presenceOf(Platform& platform, const char* path, FileInfo* info) {
  if (platform.pathInfo(path, false, info)) return Presence::kPresent;
  return errno == ENOENT ? Presence::kAbsent : Presence::kUnknown;
}
