#include "platform/platform.h"

#include <errno.h>

#include "platform/break_guard_platform.h"

Platform::~Platform() = default;

Platform& realHost() {
  // Never destroyed: the process's last steps, after the run's last look
  // at the break, make no calls of their own (a sanitizer's checks of the
  // destructor's calls would).
  static BreakGuardPlatform* const guarded = new BreakGuardPlatform(systemHost());
  return *guarded;
}

Status Platform::listFolder(const char* path, std::vector<std::string>* names) {
  names->clear();
  return listFolderEach(path, [names](const char* name, FileInfo::Kind, const char*) {
    names->push_back(name);
    return true;
  });
}

bool Platform::isOwnFile(const char*, const FileInfo& info) { return info.owner == hostUserId(); }

void modeWriteAccess(const FileInfo& info, const std::string& path, WriteAccess* access) {
  const uint32_t self = hostUserId();
  *access = WriteAccess();
  access->owner = info.owner == self ? WriteAccess::kThisUser
                  : info.owner == 0  ? WriteAccess::kSystem
                                     : WriteAccess::kOtherUser;
  access->ownerName = "user " + std::to_string(info.owner);
  access->sticky = info.kind == FileInfo::kDirectory && (info.mode & 01000) != 0;
  // A symbolic link's own bits mean nothing: who may change it is who may
  // write its folder.
  if (info.kind == FileInfo::kLink) return;
  const uint32_t group = info.mode & 020;
  const uint32_t others = info.mode & 002;
  if (!group && !others) return;
  access->otherWriter = group && others ? "its group and others" : group ? "its group" : "others";
  access->fix = "chmod go-w " + path;
}

Status Platform::writeAccess(const char* path, WriteAccess* access) {
  FileInfo info;
  const Status looked = pathInfo(path, false, &info);
  if (!looked) return looked;
  modeWriteAccess(info, path, access);
  return Status::ok();
}

Reasoned<Presence> presenceOf(Platform& platform, const char* path, FileInfo* info) {
  const Status looked = platform.pathInfo(path, false, info);
  if (looked) return Presence::kPresent;
  const SysError error = looked.error();
  if (error.is(ENOENT)) return {Presence::kAbsent, error};
  return {Presence::kUnknown, error};
}
