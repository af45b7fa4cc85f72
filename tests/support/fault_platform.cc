#include "support/fault_platform.h"

#include <errno.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/console_break.h"

namespace {

[[noreturn]] void killOutright() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  raise(SIGKILL);
#endif
  for (;;) {
  }
}
const char* const kNames[] = {
    "open",      "create",     "temp-create", "read",      "write",     "seek",
    "temp-read", "temp-write", "temp-seek",   "eof-query", "sync",      "close",
    "file-info", "path-info",  "resolve",    "list-folder",     "owner-mode", "lock",     "link",
    "rename",    "remove",     "sync-folder", "std-write", "open-append", "append-record",
    "make-folder", "lock-holder", "copy-range", "exchange", "create-unnamed", "name-unnamed",
    "lease", "read-link", "open-stdin", "sync-data", "lock-byte",
    "byte-locked"};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(Call::kCallKinds),
              "one name per call kind");

void deliverBreak(BreakKind how) {
#ifdef _WIN32
  // The console handler runs on a thread of its own, raises the flag and
  // cancels the call the main thread is blocked in; here the main thread is
  // about to make the call, so raising the flag is all there is to do.
  (void)how;
  requestBreak();
#else
  raise(how == BreakKind::kTerminate ? SIGTERM : SIGINT);
#endif
}

}  // namespace

const char* callName(Call kind) { return kNames[static_cast<int>(kind)]; }

std::string uploadEntry(int n) {
  char entry[80];
  std::snprintf(entry, sizeof entry, "UPL%04d.ZIP    1000  01-03-27  uploaded during a run\r\n", n);
  return entry;
}

bool callNamed(const std::string& name, Call* kind) {
  for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k) {
    if (name == kNames[k]) {
      *kind = static_cast<Call>(k);
      return true;
    }
  }
  return false;
}

bool callChangesDisk(Call kind) {
  switch (kind) {
    case Call::kOpenRead:
    case Call::kRead:
    case Call::kSeek:
    case Call::kTempRead:
    case Call::kTempSeek:
    case Call::kAtEof:
    case Call::kClose:
    case Call::kFileInfo:
    case Call::kPathInfo:
    case Call::kResolve:
    case Call::kListFolder:
    case Call::kLock:
    case Call::kLockHolder:
    case Call::kLockByte:
    case Call::kByteLocked:
    case Call::kLease:
    case Call::kReadLink:
    case Call::kWriteStandard:
    case Call::kOpenStandardInput:
      return false;
    default:
      return true;
  }
}

void FaultPlatform::failAt(Call kind, int n, int error) { faults_[kind] = Fault{n, false, error}; }

void FaultPlatform::failFrom(Call kind, int n, int error) { faults_[kind] = Fault{n, true, error}; }

void FaultPlatform::shortWriteFrom(int n) { shortWriteFrom_ = n; }

void FaultPlatform::holdAt(Call kind, int n, const std::string& flag) {
  holds_[kind] = Hold{n, flag};
}

void FaultPlatform::breakAt(Call kind, int n, BreakKind how) { breaks_[kind] = Break{n, how}; }

int FaultPlatform::fileCalls() const {
  int total = 0;
  for (int count : counts_) total += count;
  return total - calls(Call::kWriteStandard);
}

void FaultPlatform::resetCounts() {
  for (int& count : counts_) count = 0;
  writes_ = 0;
}

bool FaultPlatform::hit(Call kind) {
  int n = ++counts_[static_cast<int>(kind)];
  if (actAt_ > 0 && kind != Call::kWriteStandard && fileCalls() == actAt_ && act_) act_();
  if (stopAt_ > 0 && kind != Call::kWriteStandard && (stopped_ || fileCalls() >= stopAt_)) {
    if (!stopped_ && stop_) stop_();
    stopped_ = true;
    errno = EIO;
    return true;
  }
  auto k = kills_.find(kind);
  if (k != kills_.end() && k->second == n) killOutright();
  auto b = breaks_.find(kind);
  if (b != breaks_.end() && b->second.at == n) deliverBreak(b->second.how);
  auto h = holds_.find(kind);
  if (h != holds_.end() && h->second.at == n) {
    // Written whole under another name first: once the test sees the flag,
    // nothing here holds it open, and the test may delete it at once.
    const std::string& flag = h->second.flag;
    std::ofstream(flag + ".new") << "held\n";
    std::rename((flag + ".new").c_str(), flag.c_str());
    std::error_code ignored;
    while (std::filesystem::exists(flag, ignored))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto f = faults_.find(kind);
  if (f == faults_.end()) return false;
  const Fault& fault = f->second;
  if (n == fault.at || (fault.onward && n > fault.at)) {
    errno = fault.error;
    return true;
  }
  return false;
}

Call FaultPlatform::tempAware(Call kind, int fd) const {
  if (!tempFiles_.count(fd)) return kind;
  switch (kind) {
    case Call::kRead: return Call::kTempRead;
    case Call::kWrite: return Call::kTempWrite;
    case Call::kSeek: return Call::kTempSeek;
    default: return kind;
  }
}

int FaultPlatform::openRead(const char* path) {
  if (hit(Call::kOpenRead)) return -1;
  const int fd = inner_.openRead(path);
  if (fd >= 0 && !readsOf_.empty()) {
    const std::string name(path);
    const size_t slash = name.find_last_of("/\\");
    if (name.substr(slash == std::string::npos ? 0 : slash + 1) == readsOf_)
      readsByHandle_[fd] = 0;
  }
  return fd;
}

int FaultPlatform::createNew(const char* path) {
  if (hit(Call::kCreateNew)) return -1;
  const int fd = inner_.createNew(path);
  if (fd >= 0 && tunnel_) tunnel_->made(path, fd);
  return fd;
}

int FaultPlatform::openAppend(const char* path) {
  if (hit(Call::kOpenAppend)) return -1;
  FileInfo before;
  const bool existed = tunnel_ && inner_.pathInfo(path, false, &before);
  const int fd = inner_.openAppend(path);
  if (fd >= 0 && tunnel_ && !existed) tunnel_->made(path, fd);
  return fd;
}

int FaultPlatform::createTemp() {
  if (hit(Call::kCreateTemp)) return -1;
  int fd = inner_.createTemp();
  if (fd >= 0) tempFiles_.insert(fd);
  return fd;
}

int FaultPlatform::openStandardInput() {
  return hit(Call::kOpenStandardInput) ? -1 : inner_.openStandardInput();
}

long FaultPlatform::read(int fd, void* buf, size_t n) {
  if (hit(tempAware(Call::kRead, fd))) return -1;
  const long got = inner_.read(fd, buf, n);
  auto watched = readsByHandle_.find(fd);
  if (got > 0 && watched != readsByHandle_.end() && ++watched->second > mostReads_)
    mostReads_ = watched->second;
  return got;
}

long FaultPlatform::write(int fd, const void* buf, size_t n) {
  if (hit(tempAware(Call::kWrite, fd))) return -1;
  ++writes_;
  if (shortWriteFrom_ > 0 && writes_ >= shortWriteFrom_ && n > 0) {
    errno = ENOSPC;
    return n / 2 > 0 ? inner_.write(fd, buf, n / 2) : 0;
  }
  return inner_.write(fd, buf, n);
}

bool FaultPlatform::seek(int fd, int64_t offset) {
  return !hit(tempAware(Call::kSeek, fd)) && inner_.seek(fd, offset);
}

bool FaultPlatform::atEof(int fd) { return !hit(Call::kAtEof) && inner_.atEof(fd); }

bool FaultPlatform::sync(int fd) { return !hit(Call::kSync) && inner_.sync(fd); }

bool FaultPlatform::syncData(int fd) { return !hit(Call::kSyncData) && inner_.syncData(fd); }

void FaultPlatform::startWriteback(int fd, int64_t offset, int64_t length) {
  inner_.startWriteback(fd, offset, length);
}

int64_t FaultPlatform::copyRange(int in, int64_t offset, int out, int64_t length) {
  if (hit(Call::kCopyRange)) return -1;
  return inner_.copyRange(in, offset, out, length);
}

bool FaultPlatform::appendRecord(int fd, const void* buf, size_t n, bool flush) {
  return !hit(Call::kAppendRecord) && inner_.appendRecord(fd, buf, n, flush);
}

bool FaultPlatform::close(int fd) {
  if (hit(Call::kClose)) {
    // A failed close still releases the handle, as on Linux.
    int error = errno;
    inner_.close(fd);
    tempFiles_.erase(fd);
    readsByHandle_.erase(fd);
    errno = error;
    return false;
  }
  tempFiles_.erase(fd);
  readsByHandle_.erase(fd);
  return inner_.close(fd);
}

bool FaultPlatform::fileInfo(int fd, FileInfo* info) {
  if (hit(Call::kFileInfo) || !inner_.fileInfo(fd, info)) return false;
  if (tunnel_) tunnel_->describe(info);
  return true;
}

bool FaultPlatform::pathInfo(const char* path, bool followLinks, FileInfo* info) {
  if (hit(Call::kPathInfo) || !inner_.pathInfo(path, followLinks, info)) return false;
  if (tunnel_) tunnel_->describe(info);
  return true;
}

bool FaultPlatform::resolvePath(const char* path, std::string* resolved) {
  return !hit(Call::kResolve) && inner_.resolvePath(path, resolved);
}

bool FaultPlatform::readLink(const char* path, std::string* target) {
  return !hit(Call::kReadLink) && inner_.readLink(path, target);
}

bool FaultPlatform::listFolderEach(
    const char* path, const FolderTake& take) {
  return !hit(Call::kListFolder) && inner_.listFolderEach(path, take);
}

bool FaultPlatform::copyAttributes(int fd, int fromFd, const FileInfo& from,
                                   AttributeCopy* copy) {
  return !hit(Call::kCopyOwnerAndMode) && inner_.copyAttributes(fd, fromFd, from, copy);
}

bool FaultPlatform::makeFolder(const char* path) {
  return !hit(Call::kMakeFolder) && inner_.makeFolder(path);
}

Platform::LockResult FaultPlatform::lock(int fd, int* held, bool shared) {
  *held = -1;
  return hit(Call::kLock) ? kLockFailed : inner_.lock(fd, held, shared);
}

Platform::LockHolder FaultPlatform::lockHolder(int fd) {
  return hit(Call::kLockHolder) ? LockHolder() : inner_.lockHolder(fd);
}

Platform::LockResult FaultPlatform::lockByte(int fd, uint64_t offset, int* held) {
  *held = -1;
  return hit(Call::kLockByte) ? kLockFailed : inner_.lockByte(fd, offset, held);
}

Platform::ByteLock FaultPlatform::byteLocked(int fd, uint64_t offset) {
  return hit(Call::kByteLocked) ? kByteUnknown : inner_.byteLocked(fd, offset);
}

bool FaultPlatform::pause(int milliseconds) {
  return inner_.pause(milliseconds);
}

Platform::LinkResult FaultPlatform::hardLink(const char* from, const char* to) {
  if (hit(Call::kLink)) return kLinkFailed;
  if (noLinks_) {
    errno = EPERM;
    return kNoLinks;
  }
  return inner_.hardLink(from, to);
}

bool FaultPlatform::renameNoReplace(const char* from, const char* to) {
  return !hit(Call::kRename) && rename(from, to, false);
}

bool FaultPlatform::renameReplacing(const char* from, const char* to) {
  return !hit(Call::kRename) && rename(from, to, true);
}

bool FaultPlatform::rename(const char* from, const char* to, bool replace) {
  FileInfo moved;
  FileInfo replaced;
  const bool known = tunnel_ && inner_.pathInfo(from, false, &moved);
  const bool replacedAny = known && inner_.pathInfo(to, false, &replaced);
  if (!(replace ? inner_.renameReplacing(from, to) : inner_.renameNoReplace(from, to)))
    return false;
  if (known) tunnel_->renamed(from, to, moved, replacedAny, replaced);
  return true;
}

Platform::ExchangeResult FaultPlatform::exchange(const char* a, const char* b) {
  if (hit(Call::kExchange)) return kExchangeFailed;
  const int exchange = ++exchangesOf_[b];
  auto upload = [&] {
    const std::string entry = uploadEntry(++uploadsMade_);
    const int fd = inner_.openAppend(b);
    if (fd >= 0) {
      inner_.write(fd, entry.data(), entry.size());
      inner_.close(fd);
    }
  };
  const bool uploadHere = (uploads_ == kEveryExchange && exchange % 2 == 1) ||
                          (uploads_ == kFirstExchange && exchange == 1);
  if (uploadHere) upload();
  if (noExchange_) {
    errno = EINVAL;
    return kNoExchange;
  }
  const ExchangeResult result = inner_.exchange(a, b);
  if (uploadHere && uploadAfter_ && result == kExchanged) upload();
  return result;
}

int FaultPlatform::createUnnamed(const char* folder) {
  if (hit(Call::kCreateUnnamed)) return -1;
  if (noUnnamed_) {
    errno = ENOSYS;
    return -1;
  }
  return inner_.createUnnamed(folder);
}

bool FaultPlatform::nameUnnamed(int fd, const char* path) {
  if (hit(Call::kNameUnnamed) || !inner_.nameUnnamed(fd, path)) return false;
  if (tunnel_) tunnel_->made(path, fd);
  return true;
}

// A failed lease query is one that cannot tell.
Platform::LeaseResult FaultPlatform::takeLease(int fd) {
  if (hit(Call::kLease)) return kNoLeases;
  return inner_.takeLease(fd);
}

bool FaultPlatform::remove(const char* path) {
  if (hit(Call::kRemove)) return false;
  FileInfo gone;
  const bool known = tunnel_ && inner_.pathInfo(path, false, &gone);
  if (!inner_.remove(path)) return false;
  if (known) tunnel_->removed(path, gone);
  return true;
}

bool FaultPlatform::syncFolder(const char* path) {
  return !hit(Call::kSyncFolder) && inner_.syncFolder(path);
}

long FaultPlatform::writeStandard(int stream, const void* buf, size_t n, bool evenAfterBreak) {
  return hit(Call::kWriteStandard) ? -1 : inner_.writeStandard(stream, buf, n, evenAfterBreak);
}
