#include "platform/file.h"

#include <errno.h>

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    platform_ = other.platform_;
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool File::close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return platform_->close(fd);
}

File File::openRead(Platform& platform, const char* path) {
  return File(platform, platform.openRead(path));
}
File File::createNew(Platform& platform, const char* path) {
  return File(platform, platform.createNew(path));
}
File File::openAppend(Platform& platform, const char* path) {
  return File(platform, platform.openAppend(path));
}
File File::createTemp(Platform& platform) { return File(platform, platform.createTemp()); }
File File::openStandardInput(Platform& platform) {
  return File(platform, platform.openStandardInput());
}
File File::createUnnamed(Platform& platform, const char* folder) {
  return File(platform, platform.createUnnamed(folder));
}

long File::readFully(void* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    long n = read(static_cast<char*>(buf) + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

Platform::LockResult File::lock(File* held, bool shared) {
  int handle = -1;
  const Platform::LockResult result = platform_->lock(fd_, &handle, shared);
  if (result == Platform::kLocked) *held = File(*platform_, handle);
  return result;
}

Platform::LockResult File::lockByte(uint64_t offset, File* held) {
  int handle = -1;
  const Platform::LockResult result = platform_->lockByte(fd_, offset, &handle);
  if (result == Platform::kLocked) *held = File(*platform_, handle);
  return result;
}
