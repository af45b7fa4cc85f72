// The host services the rest of the system calls: raw file handles, path
// operations and the anonymous temporary file. Nothing outside src/platform/
// talks to the operating system for files; tests swap in a double that can
// make any single call fail.
#ifndef DIRWEED_PLATFORM_PLATFORM_H_
#define DIRWEED_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>

// What a status query tells about a path.
struct FileStatus {
  enum Kind { kRegular, kDirectory, kOther };
  Kind kind = kOther;
  int64_t size = 0;
};

// Every call reports failure through its result and leaves the reason in
// errno, as the system calls do; none of them prints anything. Callers
// report where the failure happens.
class Platform {
 public:
  virtual ~Platform();

  /// Opens `path` for reading, binary. Returns a handle, or -1.
  virtual int openRead(const char* path) = 0;
  /// Creates `path` for writing, binary, with mode 0666 (less the umask).
  /// Fails when anything of that name exists. Returns a handle, or -1.
  virtual int createNew(const char* path) = 0;
  /// Creates the run's anonymous temporary file, open for reading and
  /// writing. It has no name anyone can see and is gone once it is closed
  /// or the process ends. Returns a handle, or -1.
  virtual int createTemp() = 0;

  /// Reads up to `n` bytes. Returns the count read, 0 at the end, -1 on error.
  virtual long read(int fd, void* buf, size_t n) = 0;
  /// Writes up to `n` bytes. Returns the count written, or -1.
  virtual long write(int fd, const void* buf, size_t n) = 0;
  /// Moves the file position to `offset` bytes from the start.
  virtual bool seek(int fd, int64_t offset) = 0;
  /// True when the file position is at (or past) the end of the file. A
  /// failed query answers false, so a caller never takes an unreadable file
  /// for a finished one.
  virtual bool atEof(int fd) = 0;
  /// Flushes the file's data to stable storage.
  virtual bool sync(int fd) = 0;
  virtual bool close(int fd) = 0;

  /// Status of `path`, following symbolic links.
  virtual bool stat(const char* path, FileStatus* status) = 0;
  /// True when `path` exists and this process may read it.
  virtual bool canRead(const char* path) = 0;
  /// True when anything exists under `path` (a dangling link included).
  virtual bool exists(const char* path) = 0;
  /// Renames `from` to `to`; fails with EEXIST when `to` exists. Never
  /// replaces a file, not even for a moment.
  virtual bool renameNoReplace(const char* from, const char* to) = 0;
  /// Renames `from` to `to`, replacing whatever `to` is, in one step.
  /// Only for putting a backup back over the partial file of a failed
  /// rewrite, when that file could not be deleted.
  virtual bool renameReplacing(const char* from, const char* to) = 0;
  virtual bool remove(const char* path) = 0;
  /// Adds write permission for the owner, keeping every other mode bit.
  virtual bool makeWritable(const char* path) = 0;
};

// The platform in use: the real host unless a test installed another.
Platform& host();
// Installs `platform` for every later call; null puts the real host back.
void setHost(Platform* platform);
// The real host, for doubles that forward to it.
Platform& realHost();

#endif  // DIRWEED_PLATFORM_PLATFORM_H_
