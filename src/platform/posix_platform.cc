// The real host: POSIX calls, Linux first. A signal that interrupts a
// blocking call ends the call when it is a break, instead of restarting it;
// a break pending before a call starts is BreakGuardPlatform's to refuse.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/console_break.h"
#include "platform/host_status.h"
#include "platform/platform.h"
#include "platform/posix_attributes.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace {

// How often a wait (for another run's lock, for a stream nobody reads)
// looks at the break flag. A signal usually ends the wait at once; this
// bounds the wait when the signal came just before it began.
const int kWaitSliceMs = 100;
// How long a write to a standard stream may wait once a break is pending.
const int kAfterBreakWaitMs = 500;

// True when a break came while a call was under way (a signal that cut a
// write short, a wait in slices): the call ends there with errno EINTR.
bool breakCameMeanwhile() {
  if (!breakPending()) return false;
  errno = EINTR;
  return true;
}

// The errors of link() that mean this file system (or its policy) allows
// no hard link here, rather than a failure: FAT and its kin say EPERM, as
// does the kernel's protection of links to other users' files; EMLINK is a
// file with as many names as it may have.
bool meansNoLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK ||
         error == ENOSYS;
}

// True when an interrupted call should simply be made again: the signal
// was not a break.
bool retryAfter(int error) { return error == EINTR && !breakPending(); }

// The lease's break: the kernel signals it, and a writer's open waits
// until the lease is let go. The handler lets it go at once, so the writer
// goes on, and leaves the news for leaseBroken().
volatile sig_atomic_t gLeaseBroken = 0;
// The handle the lease was taken through (the signal's own may name one
// closed since, or reused).
volatile sig_atomic_t gLeaseFd = -1;

void onLeaseBreak(int, siginfo_t*, void*) {
  const int saved = errno;
  if (gLeaseFd >= 0) fcntl(gLeaseFd, F_SETLEASE, F_UNLCK);
  gLeaseBroken = 1;
  errno = saved;
}

// The realtime signal the kernel sends a lease break with (a realtime
// signal carries the file's handle; SIGIO's default would end the process).
int leaseSignal() {
  static const int kSignal = [] {
    const int signal = SIGRTMIN + 1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onLeaseBreak;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(signal, &sa, nullptr);
    return signal;
  }();
  return kSignal;
}

const char* tempDirectory() {
  const char* dir = getenv("TMPDIR");
  return (dir && *dir) ? dir : "/tmp";
}

FileInfo toInfo(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode))
    info.kind = FileInfo::kRegular;
  else if (S_ISDIR(st.st_mode))
    info.kind = FileInfo::kDirectory;
  else if (S_ISLNK(st.st_mode))
    info.kind = FileInfo::kLink;
  else
    info.kind = FileInfo::kOther;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  info.size = static_cast<int64_t>(st.st_size);
  // Unsigned, so a time stamp far in the future wraps instead of
  // overflowing; only equality matters.
  info.modifiedNs = static_cast<int64_t>(static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ULL +
                                         static_cast<uint64_t>(st.st_mtim.tv_nsec));
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.owner = static_cast<uint32_t>(st.st_uid);
  info.group = static_cast<uint32_t>(st.st_gid);
  info.links = static_cast<uint32_t>(st.st_nlink);
  return info;
}

// Whether the file system `device` keeps a number for each file as long as
// it lives. vfat and exFAT make theirs up when a file is read in, and may
// give it another after the file dropped out of the cache, let alone after
// a new mount. `query` asks the file system, the first time only.
bool keepsFileNumbers(dev_t device, const std::function<int(struct statfs*)>& query) {
  static std::mutex guard;
  static std::map<dev_t, bool> known;
  std::lock_guard<std::mutex> hold(guard);
  auto found = known.find(device);
  if (found != known.end()) return found->second;
  struct statfs fs;
  if (query(&fs) != 0) return true;  // asked again next time
  const long kMsdos = 0x4d44;        // MSDOS_SUPER_MAGIC: vfat, msdos
  const long kExfat = 0x2011BAB0;    // EXFAT_SUPER_MAGIC
  const long type = static_cast<long>(fs.f_type);
  const bool numbered = type != kMsdos && type != kExfat;
  known[device] = numbered;
  return numbered;
}

// Where the kernel lists the locks it holds, one a line.
const char* const kLockTable = "/proc/locks";
const int kLockTablePasses = 3;

// The process named on a line of the lock table when it is a flock() lock
// that is held (not one waited for) on the file `device`:`inode`, else 0.
// Such a line reads "7: FLOCK  ADVISORY  WRITE 1234 08:02:131090 0 EOF",
// with the device's major and minor numbers in hex; a waiter's line has
// "->" after the number.
int flockHolderOn(const char* line, dev_t device, ino_t inode) {
  char kind[16];
  char mode[16];
  char access[16];
  int pid = 0;
  unsigned int major = 0;
  unsigned int minor = 0;
  unsigned long long number = 0;
  if (std::sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%llu", kind, mode, access, &pid, &major,
                  &minor, &number) != 7)
    return 0;
  if (std::string(kind) != "FLOCK") return 0;
  if (makedev(major, minor) != device || number != static_cast<unsigned long long>(inode)) return 0;
  return pid;
}

// The command name of the process `pid` and whether it runs this program:
// the same executable file as this process (which only its own user or
// root may look at), or a process named as the program is.
void describeProcess(int pid, Platform::LockHolder* holder) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (FILE* comm = std::fopen((proc + "/comm").c_str(), "re")) {
    char name[64];
    if (std::fgets(name, sizeof name, comm)) {
      holder->command = name;
      if (!holder->command.empty() && holder->command.back() == '\n') holder->command.pop_back();
    }
    std::fclose(comm);
  }
  struct stat mine;
  struct stat theirs;
  const bool sameFile = stat("/proc/self/exe", &mine) == 0 &&
                        stat((proc + "/exe").c_str(), &theirs) == 0 &&
                        mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
  holder->thisProgram = sameFile || holder->command == "dirweed";
}

// The one byte at `offset`, as fcntl() names a range.
struct flock byteRange(short type, uint64_t offset) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = 1;
  return range;
}

void sleepMs(int ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// What a folder entry's type says it is; false when the file system
// leaves the type out (DT_UNKNOWN) and the name's status must tell.
bool kindOfEntry(unsigned char type, FileInfo::Kind* kind) {
  switch (type) {
    case DT_REG:
      *kind = FileInfo::kRegular;
      return true;
    case DT_DIR:
      *kind = FileInfo::kDirectory;
      return true;
    case DT_LNK:
      *kind = FileInfo::kLink;
      return true;
    case DT_UNKNOWN:
      return false;
    default:
      *kind = FileInfo::kOther;
      return true;
  }
}

// Hands each entry of the open `folder` but "." and ".." to `take`, one at
// a time. False, with errno set, when reading the folder fails, a break
// comes meanwhile, or `take` says stop (errno is then as it left it). An
// entry whose name is gone by the time its status is asked is left out.
bool eachEntry(DIR* folder, const FolderTake& take) {
  const int fd = dirfd(folder);
  for (;;) {
    if (breakCameMeanwhile()) return false;
    errno = 0;
    const dirent* entry = readdir(folder);
    if (!entry) {
      if (errno == 0) return true;
      if (retryAfter(errno)) continue;
      return false;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    FileInfo::Kind kind = FileInfo::kOther;
    if (!kindOfEntry(entry->d_type, &kind)) {
      struct stat st;
      int got;
      do {
        got = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW);
      } while (got != 0 && retryAfter(errno));
      if (got != 0) {
        if (errno == ENOENT) continue;
        return false;
      }
      kind = toInfo(st).kind;
    }
    if (!take(name, kind, nullptr)) return false;
  }
}

class PosixPlatform : public Platform {
 public:
  Result<int> openRead(const char* path) override {
    for (;;) {
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd >= 0 || !retryAfter(errno)) return hostHandle(fd);
    }
  }

  Result<int> createNew(const char* path) override {
    return hostHandle(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  }

  Result<int> openAppend(const char* path) override {
    for (;;) {
      int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0 || !retryAfter(errno)) return hostHandle(fd);
    }
  }

  Result<int> createTemp() override {
    const char* dir = tempDirectory();
#ifdef O_TMPFILE
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
      return hostHandle(-1);
#endif
    // A file system without anonymous files: the name lives only for the
    // moment between mkstemp and unlink.
    std::string pattern = std::string(dir) + "/dirweed.XXXXXX";
    int fd2 = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd2 < 0) return hostHandle(-1);
    unlink(pattern.c_str());
    return fd2;
  }

  Result<int> openStandardInput() override {
    // A number of its own, so that closing it never closes the stream.
    return hostHandle(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
  }

  Result<long> read(int fd, void* buf, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd, buf, n);
      if (got >= 0 || !retryAfter(errno)) return hostCount(static_cast<long>(got));
    }
  }

  Result<long> write(int fd, const void* buf, size_t n) override {
    // A regular file takes a whole write unless it is full; keep going so a
    // short count means the disk refused.
    errno = 0;
    size_t done = 0;
    while (done < n) {
      // A signal may cut a write short: a break then ends it there.
      if (done > 0 && breakCameMeanwhile()) return hostWritten(static_cast<long>(done), n);
      ssize_t put = ::write(fd, static_cast<const char*>(buf) + done, n - done);
      if (put < 0) {
        if (retryAfter(errno)) continue;
        return hostWritten(done > 0 ? static_cast<long>(done) : -1, n);
      }
      if (put == 0) break;
      done += static_cast<size_t>(put);
    }
    return hostWritten(static_cast<long>(done), n);
  }

  Status seek(int fd, int64_t offset) override {
    return hostStatus(lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0);
  }

  bool atEof(int fd) override {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here < 0) return false;
    return here >= st.st_size;
  }

  Status sync(int fd) override { return hostStatus(fsync(fd) == 0); }

  Status syncData(int fd) override { return hostStatus(fdatasync(fd) == 0); }

  void startWriteback(int fd, int64_t offset, int64_t length) override {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
  }

  Result<int64_t> copyRange(int in, int64_t offset, int out, int64_t length) override {
    int64_t done = 0;
    loff_t from = static_cast<loff_t>(offset);
    while (done < length) {
      if (done > 0 && breakCameMeanwhile()) return done;
      const ssize_t got =
          copy_file_range(in, &from, out, nullptr, static_cast<size_t>(length - done), 0);
      if (got < 0) {
        if (retryAfter(errno)) continue;
        // Across file systems, or where the kernel or file system has no
        // such copy: nothing was copied, and the caller copies by hand.
        if (done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF))
          errno = ENOSYS;
        return hostCopied(done > 0 ? done : -1);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  Status appendRecord(int fd, const void* buf, size_t n, bool flush) override {
    // One write: O_APPEND places it at the end as one piece. It is not
    // refused for a break, and made again when a signal came before it
    // wrote anything.
    ssize_t put;
    do {
      put = ::write(fd, buf, n);
    } while (put < 0 && errno == EINTR);
    if (put < 0) return hostStatus(false);
    if (static_cast<size_t>(put) != n) {
      // A regular file takes a whole write unless it is full.
      errno = ENOSPC;
      return hostStatus(false);
    }
    if (!flush) return hostStatus(true);
    for (;;) {
      if (fdatasync(fd) == 0) return hostStatus(true);
      if (errno != EINTR) return hostStatus(false);
    }
  }

  Status close(int fd) override {
    // On Linux the handle is gone even when close reports EINTR.
    return hostStatus(::close(fd) == 0 || errno == EINTR);
  }

  Status fileInfo(int fd, FileInfo* info) override {
    struct stat st;
    if (fstat(fd, &st) != 0) return hostStatus(false);
    *info = toInfo(st);
    info->numbered =
        keepsFileNumbers(st.st_dev, [fd](struct statfs* fs) { return fstatfs(fd, fs); });
    return hostStatus(true);
  }

  Status pathInfo(const char* path, bool followLinks, FileInfo* info) override {
    struct stat st;
    if ((followLinks ? ::stat(path, &st) : lstat(path, &st)) != 0) return hostStatus(false);
    *info = toInfo(st);
    // (A link's file system is its folder's; asking through the link would
    // ask its target's.)
    if (!S_ISLNK(st.st_mode))
      info->numbered =
          keepsFileNumbers(st.st_dev, [path](struct statfs* fs) { return statfs(path, fs); });
    return hostStatus(true);
  }

  Status resolvePath(const char* path, std::string* resolved) override {
    char* full = realpath(path, nullptr);
    if (!full) return hostStatus(false);
    *resolved = full;
    free(full);
    return hostStatus(true);
  }

  Status readLink(const char* path, std::string* target) override {
    // A link's size is the length of what it holds, but may change
    // between the two calls: a buffer that comes back full is grown.
    std::string buf(256, '\0');
    for (;;) {
      const ssize_t n = readlink(path, &buf[0], buf.size());
      if (n < 0) return hostStatus(false);
      if (static_cast<size_t>(n) < buf.size()) {
        buf.resize(static_cast<size_t>(n));
        *target = buf;
        return hostStatus(true);
      }
      if (buf.size() >= (1u << 20)) {
        errno = ENAMETOOLONG;
        return hostStatus(false);
      }
      buf.resize(buf.size() * 2);
    }
  }

  Status listFolderEach(const char* path, const FolderTake& take) override {
    // Closed also when `take` throws.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(nullptr, closedir);
    for (;;) {
      folder.reset(opendir(path));
      if (folder || !retryAfter(errno)) break;
    }
    if (!folder) return hostStatus(false);
    const bool whole = eachEntry(folder.get(), take);
    const int error = errno;
    folder.reset();
    errno = error;
    return hostStatus(whole);
  }

  Status copyAttributes(int fd, int fromFd, const FileInfo& from, AttributeCopy* copy) override {
    return hostStatus(copyPosixAttributes(fd, fromFd, from, copy));
  }

  Status writeAccess(const char* path, WriteAccess* access) override {
    FileInfo info;
    return hostStatus(pathInfo(path, false, &info) && posixPathWriteAccess(path, info, access));
  }

  Status makeFolder(const char* path) override { return hostStatus(mkdir(path, 0700) == 0); }

  Reasoned<LockResult> lock(int fd, int* held, bool shared) override {
    *held = -1;
    for (;;) {
      if (flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) break;
      if (retryAfter(errno)) continue;
      // NFS takes a lock of a file opened for reading only as a write lock
      // it refuses (EBADF); others have none at all.
      if (errno == EBADF || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS ||
          errno == EINVAL)
        return hostReasoned(kNoLocks);
      return hostReasoned(errno == EWOULDBLOCK ? kBusy : kLockFailed);
    }
    // The lock belongs to the open file, which a duplicate shares: it lasts
    // until the duplicate is closed too.
    *held = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (*held >= 0) return hostReasoned(kLocked);
    int error = errno;
    flock(fd, LOCK_UN);
    errno = error;
    return hostReasoned(kLockFailed);
  }

  LockHolder lockHolder(int fd) override {
    LockHolder holder;
    struct stat st;
    if (fstat(fd, &st) != 0) return holder;
    const int self = static_cast<int>(getpid());
    // The table is made afresh for each read of it, so a line can slip
    // between two reads while other locks come and go: it is read again
    // before the holder is called unknown.
    for (int pass = 0; pass < kLockTablePasses && holder.pid == 0; ++pass) {
      FILE* table = std::fopen(kLockTable, "re");
      if (!table) return holder;
      char line[256];
      while (holder.pid == 0 && std::fgets(line, sizeof line, table)) {
        int pid = flockHolderOn(line, st.st_dev, st.st_ino);
        if (pid > 0 && pid != self) holder.pid = pid;
      }
      std::fclose(table);
    }
    if (holder.pid > 0) describeProcess(holder.pid, &holder);
    return holder;
  }

  // Locks of the open file (OFD locks), not of the process: a lock of the
  // process would go as soon as it closed any handle of the file, and the
  // journal opens its lock file more than once. flock()'s locks, which
  // lock() takes, are kept apart from these (but by NFS).
  Reasoned<LockResult> lockByte(int fd, uint64_t offset, int* held) override {
    *held = -1;
    struct flock range = byteRange(F_WRLCK, offset);
    for (;;) {
      if (fcntl(fd, F_OFD_SETLK, &range) == 0) break;
      if (retryAfter(errno)) continue;
      if (errno == EACCES || errno == EAGAIN) return hostReasoned(kBusy);
      // A kernel older than 3.15 knows no OFD locks (EINVAL).
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
        return hostReasoned(kNoLocks);
      return hostReasoned(kLockFailed);
    }
    *held = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (*held >= 0) return hostReasoned(kLocked);
    const int error = errno;
    range.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &range);
    errno = error;
    return hostReasoned(kLockFailed);
  }

  Reasoned<ByteLock> byteLocked(int fd, uint64_t offset) override {
    struct flock range = byteRange(F_WRLCK, offset);
    int done;
    do {
      done = fcntl(fd, F_OFD_GETLK, &range);
    } while (done != 0 && retryAfter(errno));
    if (done != 0) return hostReasoned(kByteUnknown);
    if (range.l_type == F_UNLCK) return kByteFree;
    if (range.l_type == F_WRLCK && range.l_start == static_cast<off_t>(offset) && range.l_len == 1)
      return kByteHeld;
    return {kByteUnknown, SysError(EAGAIN)};
  }

  Status pause(int milliseconds) override {
    // In slices, so that a break that comes during the wait ends it soon
    // even when its signal came just before the sleep began.
    for (int waited = 0; waited < milliseconds; waited += kWaitSliceMs) {
      if (breakCameMeanwhile()) return hostStatus(false);
      sleepMs(milliseconds - waited < kWaitSliceMs ? milliseconds - waited : kWaitSliceMs);
    }
    return hostStatus(!breakCameMeanwhile());
  }

  Reasoned<LinkResult> hardLink(const char* from, const char* to) override {
    if (link(from, to) == 0) return hostReasoned(kLinked);
    return hostReasoned(meansNoLinks(errno) ? kNoLinks : kLinkFailed);
  }

  Status renameNoReplace(const char* from, const char* to) override {
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
      return hostStatus(true);
    if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP) return hostStatus(false);
#endif
    // Without renameat2 (an old kernel, or a file system that lacks it) a
    // hard link gives the same guarantee: link() fails when the target
    // exists. Where there are no links either (FAT through FUSE), the
    // target is looked for first; this program renames only its own
    // working names so, under the DIR file's lock.
    if (link(from, to) != 0) {
      if (!meansNoLinks(errno)) return hostStatus(false);
      struct stat st;
      if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return hostStatus(false);
      }
      if (errno != ENOENT) return hostStatus(false);
      return hostStatus(rename(from, to) == 0);
    }
    if (unlink(from) != 0) {
      int saved = errno;
      unlink(to);
      errno = saved;
      return hostStatus(false);
    }
    return hostStatus(true);
  }

  Status renameReplacing(const char* from, const char* to) override {
    return hostStatus(rename(from, to) == 0);
  }

  Reasoned<ExchangeResult> exchange(const char* a, const char* b) override {
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0)
      return hostReasoned(kExchanged);
    if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP)
      return hostReasoned(kExchangeFailed);
#else
    errno = ENOSYS;
#endif
    return hostReasoned(kNoExchange);
  }

  Result<int> createUnnamed(const char* folder) override {
#ifdef O_TMPFILE
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system (or kernel) without unnamed files.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
      return Result<int>(SysError(ENOSYS), -1);
    return hostHandle(-1);
#else
    (void)folder;
    return Result<int>(SysError(ENOSYS), -1);
#endif
  }

  Status nameUnnamed(int fd, const char* path) override {
    // By the handle where this process may (it needs the right to look up
    // any file), else through its entry under /proc.
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return hostStatus(true);
    if (errno != ENOENT && errno != EPERM) return hostStatus(false);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return hostStatus(linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0);
  }

  Reasoned<LeaseResult> takeLease(int fd) override {
    gLeaseBroken = 0;
    if (fcntl(fd, F_SETSIG, leaseSignal()) != 0) return hostReasoned(kNoLeases);
    // A signal mask inherited across exec (from a service manager, say)
    // must not hold the news back: the writer would wait for it.
    sigset_t lease;
    sigemptyset(&lease);
    sigaddset(&lease, leaseSignal());
    sigprocmask(SIG_UNBLOCK, &lease, nullptr);
    gLeaseFd = fd;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return hostReasoned(kLeased);
    gLeaseFd = -1;
    // EAGAIN (or EBUSY): some process has the file open for writing.
    if (errno == EAGAIN || errno == EBUSY) return hostReasoned(kOpenForWriting);
    return hostReasoned(kNoLeases);
  }

  // Asked of the kernel, not only of the handler: its signal may not have
  // been delivered yet, while a lease that is being broken already reads
  // as gone.
  bool leaseBroken(int fd) override {
    const int saved = errno;
    const bool broken = gLeaseBroken != 0 || fcntl(fd, F_GETLEASE) != F_RDLCK;
    errno = saved;
    return broken;
  }

  // Letting go also ends a break in progress, so the writer goes on.
  void endLease(int fd) override {
    const int saved = errno;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    gLeaseFd = -1;
    errno = saved;
  }

  Status remove(const char* path) override { return hostStatus(unlink(path) == 0); }

  Status syncFolder(const char* path) override {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return hostStatus(false);
    bool ok = fsync(fd) == 0;
    // Some file systems cannot flush a folder; their renames are as lasting
    // as they can make them.
    if (!ok && (errno == EINVAL || errno == EROFS)) ok = true;
    int saved = errno;
    ::close(fd);
    errno = saved;
    return hostStatus(ok);
  }

  Result<long> writeStandard(int stream, const void* buf, size_t n, bool evenAfterBreak) override {
    // Waits for room with poll() and writes at most a pipe's atomic size at
    // a time, so that a write never blocks for long on a stream nobody
    // reads and a break is always noticed.
    const char* bytes = static_cast<const char*>(buf);
    size_t done = 0;
    int waitedMs = 0;
    while (done < n) {
      if (!evenAfterBreak && breakCameMeanwhile())
        return hostCount(done > 0 ? static_cast<long>(done) : -1);
      pollfd ready = {stream, POLLOUT, 0};
      int polled = poll(&ready, 1, kWaitSliceMs);
      if (polled < 0 && errno != EINTR) return hostCount(done > 0 ? static_cast<long>(done) : -1);
      if (polled <= 0) {
        waitedMs += kWaitSliceMs;
        if (evenAfterBreak && waitedMs >= kAfterBreakWaitMs) {
          errno = EAGAIN;
          return hostCount(done > 0 ? static_cast<long>(done) : -1);
        }
        continue;
      }
      size_t chunk = n - done < PIPE_BUF ? n - done : PIPE_BUF;
      ssize_t put = ::write(stream, bytes + done, chunk);
      if (put < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return hostCount(done > 0 ? static_cast<long>(done) : -1);
      }
      done += static_cast<size_t>(put);
    }
    return hostCount(static_cast<long>(done));
  }

  bool breakPending() override { return ::breakPending(); }

  bool environment(const char* name, std::string* value) override {
    const char* set = getenv(name);
    if (!set) return false;
    *value = set;
    return true;
  }
};

}  // namespace

const char* errorText(int error) { return strerror(error); }

int hostProcessId() { return static_cast<int>(getpid()); }

uint32_t hostUserId() { return static_cast<uint32_t>(geteuid()); }

Platform& systemHost() {
  static PosixPlatform posix;
  return posix;
}
