// An open file, owned: it is closed through its host when it goes, and it
// can be moved but not copied, so every handle has exactly one owner. The
// code above the platform layer holds files only as File; the host's own
// handle stays inside this layer. Each call forwards to the host's call of
// the same name (see platform.h for what each does and how it fails), and
// returns the reason of a failure with its result.
#ifndef DIRWEED_PLATFORM_FILE_H_
#define DIRWEED_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

class File {
 public:
  File() = default;
  ~File() { close(); }
  File(File&& other) noexcept : platform_(other.platform_), fd_(other.fd_), error_(other.error_) {
    other.fd_ = -1;
  }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The ways to open one; each gives a closed File on failure, whose
  // error() says why.
  static File openRead(Platform& platform, const char* path);
  static File createNew(Platform& platform, const char* path);
  static File openAppend(Platform& platform, const char* path);
  static File createTemp(Platform& platform);
  static File openStandardInput(Platform& platform);
  static File createUnnamed(Platform& platform, const char* folder);

  bool isOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return isOpen(); }
  // Why the open that gave this File failed; no error when it is open.
  SysError error() const { return error_; }
  // Closes it now; a failure when the host reported one (data not written,
  // say). A closed File closes nothing.
  Status close();

  // The count read, 0 at the end.
  Result<long> read(void* buf, size_t n);
  // Reads until `size` bytes or the end; the count.
  Result<long> readFully(void* buf, size_t size);
  // The count written. A count short of `n` that the host gave with an
  // error of its own (a write that took part and then failed) is a
  // failure that carries the count; a short count without one means the
  // file system refused the rest.
  Result<long> write(const void* buf, size_t n);
  Status seek(int64_t offset);
  bool atEof() { return platform_->atEof(fd_); }
  Status sync();
  Status syncData();
  void startWriteback(int64_t offset, int64_t length) {
    platform_->startWriteback(fd_, offset, length);
  }
  Result<int64_t> copyRangeTo(int64_t offset, File& out, int64_t length);
  Status appendRecord(const void* buf, size_t n, bool flush);
  Status info(FileInfo* info) const;
  Status copyAttributesFrom(File& from, const FileInfo& fromInfo, Platform::AttributeCopy* copy);
  // On kLocked, `*held` is the File that keeps the lock.
  Reasoned<Platform::LockResult> lock(File* held, bool shared = false);
  Platform::LockHolder lockHolder() { return platform_->lockHolder(fd_); }
  // On kLocked, `*held` is the File that keeps the byte's lock.
  Reasoned<Platform::LockResult> lockByte(uint64_t offset, File* held);
  Reasoned<Platform::ByteLock> byteLocked(uint64_t offset) {
    return platform_->byteLocked(fd_, offset);
  }
  // With the reason beside kOpenForWriting or kNoLeases, when the host gave one.
  Reasoned<Platform::LeaseResult> takeLease();
  bool leaseBroken() { return platform_->leaseBroken(fd_); }
  void endLease() { platform_->endLease(fd_); }
  Status nameUnnamed(const char* path);

 private:
  File(Platform& platform, const Result<int>& handle);

  Platform* platform_ = nullptr;
  int fd_ = -1;
  SysError error_;
};

#endif  // DIRWEED_PLATFORM_FILE_H_
