// The real host: POSIX calls, Linux first. Each call first lets a waiting
// console break act, so a break is handled between two calls, never inside
// one.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "platform/console_break.h"
#include "platform/platform.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

const char* tempDirectory() {
  const char* dir = getenv("TMPDIR");
  return (dir && *dir) ? dir : "/tmp";
}

// Without renameat2 (an old kernel, or a file system that lacks it) a hard
// link gives the same guarantee: link() fails when the target exists.
bool linkThenUnlink(const char* from, const char* to) {
  if (link(from, to) != 0) return false;
  if (unlink(from) != 0) {
    int saved = errno;
    unlink(to);
    errno = saved;
    return false;
  }
  return true;
}

class PosixPlatform : public Platform {
 public:
  int openRead(const char* path) override {
    pollBreak();
    int fd;
    do fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
  }

  int createNew(const char* path) override {
    pollBreak();
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }

  int createTemp() override {
    pollBreak();
    const char* dir = tempDirectory();
#ifdef O_TMPFILE
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL &&
        errno != ENOENT)
      return -1;
#endif
    // A file system without anonymous files: the name lives only for the
    // moment between mkstemp and unlink.
    std::string pattern = std::string(dir) + "/dirweed.XXXXXX";
    int fd2 = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd2 < 0) return -1;
    unlink(pattern.c_str());
    return fd2;
  }

  long read(int fd, void* buf, size_t n) override {
    pollBreak();
    ssize_t got;
    do got = ::read(fd, buf, n);
    while (got < 0 && errno == EINTR);
    return got;
  }

  long write(int fd, const void* buf, size_t n) override {
    pollBreak();
    // A regular file takes a whole write unless it is full; keep going so a
    // short count means the disk refused.
    size_t done = 0;
    while (done < n) {
      ssize_t put = ::write(fd, static_cast<const char*>(buf) + done, n - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? static_cast<long>(done) : -1;
      }
      if (put == 0) break;
      done += static_cast<size_t>(put);
    }
    return static_cast<long>(done);
  }

  bool seek(int fd, int64_t offset) override {
    pollBreak();
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  bool atEof(int fd) override {
    pollBreak();
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here < 0) return false;
    return here >= st.st_size;
  }

  bool sync(int fd) override {
    pollBreak();
    return fsync(fd) == 0;
  }

  bool close(int fd) override {
    pollBreak();
    // On Linux the handle is gone even when close reports EINTR.
    return ::close(fd) == 0 || errno == EINTR;
  }

  bool stat(const char* path, FileStatus* status) override {
    pollBreak();
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    if (S_ISREG(st.st_mode))
      status->kind = FileStatus::kRegular;
    else if (S_ISDIR(st.st_mode))
      status->kind = FileStatus::kDirectory;
    else
      status->kind = FileStatus::kOther;
    status->size = st.st_size;
    return true;
  }

  bool canRead(const char* path) override {
    pollBreak();
    return access(path, R_OK) == 0;
  }

  bool exists(const char* path) override {
    pollBreak();
    struct stat st;
    return lstat(path, &st) == 0;
  }

  bool renameNoReplace(const char* from, const char* to) override {
    pollBreak();
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to,
                RENAME_NOREPLACE) == 0)
      return true;
    if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP) return false;
#endif
    return linkThenUnlink(from, to);
  }

  bool renameReplacing(const char* from, const char* to) override {
    pollBreak();
    return rename(from, to) == 0;
  }

  bool remove(const char* path) override {
    pollBreak();
    return unlink(path) == 0;
  }

  bool makeWritable(const char* path) override {
    pollBreak();
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    return chmod(path, (st.st_mode & 07777) | S_IWUSR) == 0;
  }
};

}  // namespace

Platform& realHost() {
  static PosixPlatform posix;
  return posix;
}
