/*
 * Ties an open handle to the platform that gave it, so that reading, writing, locking and closing
 * go to the same host. The factories hand the platform's result to the constructor, which keeps
 * either the handle or the error; opening thus returns a File even on failure. A negative `fd_`
 * means no handle is held, and both closing and moving away leave that state.
 */
#include "platform/file.h"

#include <cerrno>

File::File(Platform& platform, const Result<int>& handle)
    : platform_(&platform), fd_(handle ? handle.value() : -1) {
  // A result that claims success but carries a negative handle is recorded as EIO, so a File
  // without a handle from here has an error to show.
  if (fd_ < 0) error_ = handle ? SysError(EIO) : handle.error();
}

// The handle held so far is closed first, and the outcome of that close is dropped. Without the
// self check, assigning a File to itself would close its own handle.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    platform_ = other.platform_;
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

Status File::close() {
  if (fd_ < 0) return Status();
  const int fd = fd_;
  // Cleared before the call, so that even a failed close is not tried again on a number the system
  // may have given out anew.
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

Result<long> File::read(void* buf, size_t n) {
  const Result<long> got = platform_->read(fd_, buf, n);
  if (!got) return Result<long>(got.error());
  return got.value();
}

// Short reads are joined: with `size` 10, reads of 4, 4 and 0 bytes return 8. An error after some
// bytes returns only the error, without their count.
Result<long> File::readFully(void* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    const Result<long> n = read(static_cast<char*>(buf) + got, size - got);
    if (!n) return n;
    if (n.value() == 0) break;
    got += static_cast<size_t>(n.value());
  }
  return static_cast<long>(got);
}

Result<long> File::write(const void* buf, size_t n) {
  const Result<long> put = platform_->write(fd_, buf, n);
  // A failure still tells how much was written: a value of 3 stays 3, while -1 becomes 0.
  if (!put) return Result<long>(put.error(), put.value() < 0 ? 0 : put.value());
  return put.value();
}

Status File::seek(int64_t offset) { return platform_->seek(fd_, offset); }
Status File::sync() { return platform_->sync(fd_); }
Status File::syncData() { return platform_->syncData(fd_); }

Result<int64_t> File::copyRangeTo(int64_t offset, File& out, int64_t length) {
  const Result<int64_t> copied = platform_->copyRange(fd_, offset, out.fd_, length);
  if (!copied) return Result<int64_t>(copied.error());
  return copied.value();
}

Status File::appendRecord(const void* buf, size_t n, bool flush) {
  return platform_->appendRecord(fd_, buf, n, flush);
}

Status File::info(FileInfo* info) const { return platform_->fileInfo(fd_, info); }

Status File::copyAttributesFrom(File& from, const FileInfo& fromInfo,
                                Platform::AttributeCopy* copy) {
  return platform_->copyAttributes(fd_, from.fd_, fromInfo, copy);
}

Status File::nameUnnamed(const char* path) { return platform_->nameUnnamed(fd_, path); }

Reasoned<Platform::LockResult> File::lock(File* held, bool shared) {
  int handle = -1;
  const Reasoned<Platform::LockResult> result = platform_->lock(fd_, &handle, shared);
  // Only a lock that was taken replaces `*held`, closing what it held before; otherwise it stays
  // untouched.
  if (result == Platform::kLocked) *held = File(*platform_, Result<int>(handle));
  return result;
}

Reasoned<Platform::LockResult> File::lockByte(uint64_t offset, File* held) {
  int handle = -1;
  const Reasoned<Platform::LockResult> result = platform_->lockByte(fd_, offset, &handle);
  if (result == Platform::kLocked) *held = File(*platform_, Result<int>(handle));
  return result;
}

Reasoned<Platform::LeaseResult> File::takeLease() { return platform_->takeLease(fd_); }
