// An open file, owned: it is closed through its host when it goes, and it
// can be moved but not copied, so every handle has exactly one owner. The
// code above the platform layer holds files only as File; the host's own
// handle stays inside this layer. Each call forwards to the host's call of
// the same name (see platform.h for what each does and how it fails).
#ifndef DIRWEED_PLATFORM_FILE_H_
#define DIRWEED_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

class File {
 public:
  File() = default;
  ~File() { close(); }
  File(File&& other) noexcept : platform_(other.platform_), fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The ways to open one; each gives a closed File (errno set) on failure.
  static File openRead(Platform& platform, const char* path);
  static File createNew(Platform& platform, const char* path);
  static File openAppend(Platform& platform, const char* path);
  static File createTemp(Platform& platform);
  static File openStandardInput(Platform& platform);
  static File createUnnamed(Platform& platform, const char* folder);

  bool isOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return isOpen(); }
  // Closes it now; false when the host reported a failure (data not
  // written, say). A closed File closes nothing.
  bool close();

  long read(void* buf, size_t n) { return platform_->read(fd_, buf, n); }
  // Reads until `size` bytes or the end; the count, or -1.
  long readFully(void* buf, size_t size);
  long write(const void* buf, size_t n) { return platform_->write(fd_, buf, n); }
  bool seek(int64_t offset) { return platform_->seek(fd_, offset); }
  bool atEof() { return platform_->atEof(fd_); }
  bool sync() { return platform_->sync(fd_); }
  bool syncData() { return platform_->syncData(fd_); }
  void startWriteback(int64_t offset, int64_t length) {
    platform_->startWriteback(fd_, offset, length);
  }
  int64_t copyRangeTo(int64_t offset, File& out, int64_t length) {
    return platform_->copyRange(fd_, offset, out.fd_, length);
  }
  bool appendRecord(const void* buf, size_t n, bool flush) {
    return platform_->appendRecord(fd_, buf, n, flush);
  }
  bool info(FileInfo* info) const { return platform_->fileInfo(fd_, info); }
  bool copyAttributesFrom(File& from, const FileInfo& fromInfo, Platform::AttributeCopy* copy) {
    return platform_->copyAttributes(fd_, from.fd_, fromInfo, copy);
  }
  // On kLocked, `*held` is the File that keeps the lock.
  Platform::LockResult lock(File* held, bool shared = false);
  Platform::LockHolder lockHolder() { return platform_->lockHolder(fd_); }
  // On kLocked, `*held` is the File that keeps the byte's lock.
  Platform::LockResult lockByte(uint64_t offset, File* held);
  Platform::ByteLock byteLocked(uint64_t offset) { return platform_->byteLocked(fd_, offset); }
  Platform::LeaseResult takeLease() { return platform_->takeLease(fd_); }
  bool leaseBroken() { return platform_->leaseBroken(fd_); }
  void endLease() { platform_->endLease(fd_); }
  bool nameUnnamed(const char* path) { return platform_->nameUnnamed(fd_, path); }

 private:
  File(Platform& platform, int fd) : platform_(&platform), fd_(fd) {}

  Platform* platform_ = nullptr;
  int fd_ = -1;
};

#endif  // DIRWEED_PLATFORM_FILE_H_
