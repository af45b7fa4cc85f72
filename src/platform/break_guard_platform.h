// The console break's rule for host calls (see console_break.h), kept apart
// from the calls themselves: while a break is pending, each call that starts
// new work fails at once with errno EINTR, without reaching the host, so
// every caller unwinds along its ordinary failure path. Calls that only
// release, undo or finish what was started (close, remove, renameReplacing,
// exchange, syncFolder, endLease, ...), appendRecord, which records what was
// done, and writeStandard with `evenAfterBreak` go through. A call with
// nothing to do (a write of no bytes) does what the host would.
#ifndef DIRWEED_PLATFORM_BREAK_GUARD_PLATFORM_H_
#define DIRWEED_PLATFORM_BREAK_GUARD_PLATFORM_H_

#include "platform/platform.h"

class BreakGuardPlatform : public Platform {
 public:
  // `inner` must outlive the guard.
  explicit BreakGuardPlatform(Platform& inner) : inner_(inner) {}

  int openRead(const char* path) override;
  int createNew(const char* path) override;
  int openAppend(const char* path) override;
  int createTemp() override;
  int openStandardInput() override;
  long read(int fd, void* buf, size_t n) override;
  long write(int fd, const void* buf, size_t n) override;
  bool seek(int fd, int64_t offset) override;
  bool atEof(int fd) override;
  bool sync(int fd) override;
  bool syncData(int fd) override;
  void startWriteback(int fd, int64_t offset, int64_t length) override;
  int64_t copyRange(int in, int64_t offset, int out, int64_t length) override;
  bool appendRecord(int fd, const void* buf, size_t n, bool flush) override;
  bool close(int fd) override;
  bool fileInfo(int fd, FileInfo* info) override;
  bool pathInfo(const char* path, bool followLinks, FileInfo* info) override;
  bool resolvePath(const char* path, std::string* resolved) override;
  bool readLink(const char* path, std::string* target) override;
  bool listFolderEach(
      const char* path,
      const FolderTake& take) override;
  bool copyAttributes(int fd, int fromFd, const FileInfo& from, AttributeCopy* copy) override;
  bool makeFolder(const char* path) override;
  bool writeAccess(const char* path, WriteAccess* access) override;
  LockResult lock(int fd, int* held, bool shared) override;
  LockHolder lockHolder(int fd) override;
  LockResult lockByte(int fd, uint64_t offset, int* held) override;
  ByteLock byteLocked(int fd, uint64_t offset) override;
  bool pause(int milliseconds) override;
  LinkResult hardLink(const char* from, const char* to) override;
  bool renameNoReplace(const char* from, const char* to) override;
  bool renameReplacing(const char* from, const char* to) override;
  ExchangeResult exchange(const char* a, const char* b) override;
  int createUnnamed(const char* folder) override;
  bool nameUnnamed(int fd, const char* path) override;
  LeaseResult takeLease(int fd) override;
  bool leaseBroken(int fd) override;
  void endLease(int fd) override;
  bool remove(const char* path) override;
  bool syncFolder(const char* path) override;
  bool isOwnFile(const char* path, const FileInfo& info) override;
  long writeStandard(int stream, const void* buf, size_t n, bool evenAfterBreak) override;

 private:
  Platform& inner_;
};

#endif  // DIRWEED_PLATFORM_BREAK_GUARD_PLATFORM_H_
