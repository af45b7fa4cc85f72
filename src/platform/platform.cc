#include "platform/platform.h"

#include <errno.h>

Platform::~Platform() = default;

namespace {
Platform* installed = nullptr;
}  // namespace

Platform& host() { return installed ? *installed : realHost(); }

void setHost(Platform* platform) { installed = platform; }

Presence presenceOf(const char* path, FileInfo* info) {
  if (host().pathInfo(path, false, info)) return Presence::kPresent;
  return errno == ENOENT ? Presence::kAbsent : Presence::kUnknown;
}
