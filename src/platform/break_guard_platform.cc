#include "platform/break_guard_platform.h"

#include <errno.h>

#include "platform/console_break.h"

namespace {

// True when the call must not start: a break is pending.
bool refused() {
  if (!breakPending()) return false;
  errno = EINTR;
  return true;
}

}  // namespace

int BreakGuardPlatform::openRead(const char* path) {
  return refused() ? -1 : inner_.openRead(path);
}

int BreakGuardPlatform::createNew(const char* path) {
  return refused() ? -1 : inner_.createNew(path);
}

int BreakGuardPlatform::openAppend(const char* path) {
  return refused() ? -1 : inner_.openAppend(path);
}

int BreakGuardPlatform::createTemp() { return refused() ? -1 : inner_.createTemp(); }

int BreakGuardPlatform::openStandardInput() {
  return refused() ? -1 : inner_.openStandardInput();
}

long BreakGuardPlatform::read(int fd, void* buf, size_t n) {
  return refused() ? -1 : inner_.read(fd, buf, n);
}

long BreakGuardPlatform::write(int fd, const void* buf, size_t n) {
  return (n > 0 && refused()) ? -1 : inner_.write(fd, buf, n);
}

bool BreakGuardPlatform::seek(int fd, int64_t offset) {
  return !refused() && inner_.seek(fd, offset);
}

bool BreakGuardPlatform::atEof(int fd) { return !refused() && inner_.atEof(fd); }

bool BreakGuardPlatform::sync(int fd) { return !refused() && inner_.sync(fd); }

bool BreakGuardPlatform::syncData(int fd) { return !refused() && inner_.syncData(fd); }

// A hint that starts nothing the caller waits for.
void BreakGuardPlatform::startWriteback(int fd, int64_t offset, int64_t length) {
  inner_.startWriteback(fd, offset, length);
}

int64_t BreakGuardPlatform::copyRange(int in, int64_t offset, int out, int64_t length) {
  return (length > 0 && refused()) ? -1 : inner_.copyRange(in, offset, out, length);
}

bool BreakGuardPlatform::appendRecord(int fd, const void* buf, size_t n, bool flush) {
  return inner_.appendRecord(fd, buf, n, flush);
}

bool BreakGuardPlatform::close(int fd) { return inner_.close(fd); }

bool BreakGuardPlatform::fileInfo(int fd, FileInfo* info) {
  return !refused() && inner_.fileInfo(fd, info);
}

bool BreakGuardPlatform::isOwnFile(const char* path, const FileInfo& info) {
  return !refused() && inner_.isOwnFile(path, info);
}

bool BreakGuardPlatform::pathInfo(const char* path, bool followLinks, FileInfo* info) {
  return !refused() && inner_.pathInfo(path, followLinks, info);
}

bool BreakGuardPlatform::writeAccess(const char* path, WriteAccess* access) {
  return !refused() && inner_.writeAccess(path, access);
}

bool BreakGuardPlatform::resolvePath(const char* path, std::string* resolved) {
  return !refused() && inner_.resolvePath(path, resolved);
}

bool BreakGuardPlatform::readLink(const char* path, std::string* target) {
  return !refused() && inner_.readLink(path, target);
}

bool BreakGuardPlatform::listFolderEach(
    const char* path, const FolderTake& take) {
  return !refused() && inner_.listFolderEach(path, take);
}

bool BreakGuardPlatform::copyAttributes(int fd, int fromFd, const FileInfo& from,
                                        AttributeCopy* copy) {
  return !refused() && inner_.copyAttributes(fd, fromFd, from, copy);
}

bool BreakGuardPlatform::makeFolder(const char* path) {
  return !refused() && inner_.makeFolder(path);
}

Platform::LockResult BreakGuardPlatform::lock(int fd, int* held, bool shared) {
  if (refused()) {
    *held = -1;
    return kLockFailed;
  }
  return inner_.lock(fd, held, shared);
}

// Only a question for a message, asked of what is already open.
Platform::LockHolder BreakGuardPlatform::lockHolder(int fd) { return inner_.lockHolder(fd); }

Platform::LockResult BreakGuardPlatform::lockByte(int fd, uint64_t offset, int* held) {
  if (refused()) {
    *held = -1;
    return kLockFailed;
  }
  return inner_.lockByte(fd, offset, held);
}

Platform::ByteLock BreakGuardPlatform::byteLocked(int fd, uint64_t offset) {
  return refused() ? kByteUnknown : inner_.byteLocked(fd, offset);
}

bool BreakGuardPlatform::pause(int milliseconds) {
  return !refused() && inner_.pause(milliseconds);
}

Platform::LinkResult BreakGuardPlatform::hardLink(const char* from, const char* to) {
  return refused() ? kLinkFailed : inner_.hardLink(from, to);
}

bool BreakGuardPlatform::renameNoReplace(const char* from, const char* to) {
  return !refused() && inner_.renameNoReplace(from, to);
}

bool BreakGuardPlatform::renameReplacing(const char* from, const char* to) {
  return inner_.renameReplacing(from, to);
}

Platform::ExchangeResult BreakGuardPlatform::exchange(const char* a, const char* b) {
  return inner_.exchange(a, b);
}

int BreakGuardPlatform::createUnnamed(const char* folder) {
  return refused() ? -1 : inner_.createUnnamed(folder);
}

bool BreakGuardPlatform::nameUnnamed(int fd, const char* path) {
  return !refused() && inner_.nameUnnamed(fd, path);
}

Platform::LeaseResult BreakGuardPlatform::takeLease(int fd) {
  return refused() ? kNoLeases : inner_.takeLease(fd);
}

bool BreakGuardPlatform::leaseBroken(int fd) { return inner_.leaseBroken(fd); }

void BreakGuardPlatform::endLease(int fd) { inner_.endLease(fd); }

bool BreakGuardPlatform::remove(const char* path) { return inner_.remove(path); }

bool BreakGuardPlatform::syncFolder(const char* path) { return inner_.syncFolder(path); }

long BreakGuardPlatform::writeStandard(int stream, const void* buf, size_t n,
                                       bool evenAfterBreak) {
  if (!evenAfterBreak && n > 0 && refused()) return -1;
  return inner_.writeStandard(stream, buf, n, evenAfterBreak);
}
