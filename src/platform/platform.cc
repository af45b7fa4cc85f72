#include "platform/platform.h"

#include <errno.h>

Platform::~Platform() = default;

namespace {
Platform* installed = nullptr;
}  // namespace

Platform& host() { return installed ? *installed : realHost(); }

void setHost(Platform* platform) { installed = platform; }

long readFully(int fd, void* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    long n = host().read(fd, static_cast<char*>(buf) + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

Presence presenceOf(const char* path, FileInfo* info) {
  if (host().pathInfo(path, false, info)) return Presence::kPresent;
  return errno == ENOENT ? Presence::kAbsent : Presence::kUnknown;
}
