/*
 * Wraps a host and makes chosen calls fail, write short or coincide with a signal, so that failure
 * paths can be run on demand. Each call first passes through hit(), which counts it by kind,
 * starting at 1, and compares the count with what failAt(), failFrom() and breakAt() have set. A
 * call chosen to fail does not reach the inner host, except close(), which still releases the
 * handle.
 */
#include "platform/fault_platform.h"

#include <errno.h>
#include <signal.h>

#include "platform/console_break.h"

namespace {
const char* const kNames[] = {
    "open",       "create",     "temp-create", "read",   "write",
    "seek",       "temp-read",  "temp-write",  "temp-seek", "eof-query",
    "sync",       "close",      "stat",        "can-read",  "exists",
    "rename",     "remove",     "make-writable"};
// Checks the number of names only. callName() indexes by the enum's value, so the order must
// follow Call as well.
static_assert(sizeof kNames / sizeof kNames[0] ==
                  static_cast<size_t>(Call::kCallKinds),
              "one name per call kind");
}  // namespace

const char* callName(Call kind) { return kNames[static_cast<int>(kind)]; }

void FaultPlatform::failAt(Call kind, int n, int error) {
  faults_[kind] = Fault{n, false, error};
}

// With n = 3, calls 1 and 2 pass and every later one fails, while failAt() fails call 3 alone. A
// kind holds one fault, so a second setting replaces the first.
void FaultPlatform::failFrom(Call kind, int n, int error) {
  faults_[kind] = Fault{n, true, error};
}

void FaultPlatform::shortWriteFrom(int n) { shortWriteFrom_ = n; }

void FaultPlatform::breakAt(Call kind, int n, int signal) {
  breaks_[kind] = Break{n, signal};
}

int FaultPlatform::totalCalls() const {
  int total = 0;
  for (int count : counts_) total += count;
  return total;
}

// Faults, breaks and the short-write limit stay set; their numbers count from here again.
void FaultPlatform::resetCounts() {
  for (int& count : counts_) count = 0;
  writes_ = 0;
}

// The signal is raised before the fault is looked up, so one call can meet both. errno is set
// last, as the break's action may change it.
bool FaultPlatform::hit(Call kind) {
  int n = ++counts_[static_cast<int>(kind)];
  auto b = breaks_.find(kind);
  if (b != breaks_.end() && b->second.at == n) raise(b->second.signal);
  auto f = faults_.find(kind);
  if (f == faults_.end()) return false;
  const Fault& fault = f->second;
  if (n == fault.at || (fault.onward && n > fault.at)) {
    // A real call would have let a waiting break act first.
    pollBreak();
    errno = fault.error;
    return true;
  }
  return false;
}

// Lets a test fail the temporary file's reads, writes and seeks without counting those of other
// files. close() forgets the handle, since the host may reuse its number for an ordinary file.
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
  return hit(Call::kOpenRead) ? -1 : inner_.openRead(path);
}

int FaultPlatform::createNew(const char* path) {
  return hit(Call::kCreateNew) ? -1 : inner_.createNew(path);
}

int FaultPlatform::createTemp() {
  if (hit(Call::kCreateTemp)) return -1;
  int fd = inner_.createTemp();
  if (fd >= 0) tempFiles_.insert(fd);
  return fd;
}

long FaultPlatform::read(int fd, void* buf, size_t n) {
  return hit(tempAware(Call::kRead, fd)) ? -1 : inner_.read(fd, buf, n);
}

long FaultPlatform::write(int fd, const void* buf, size_t n) {
  if (hit(tempAware(Call::kWrite, fd))) return -1;
  ++writes_;
  // Half is written, rounded down: 5 bytes become 2, and 1 byte becomes 0 without reaching the
  // host. `writes_` counts temporary and ordinary files together, leaving out writes that hit()
  // failed.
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

bool FaultPlatform::close(int fd) {
  if (hit(Call::kClose)) {
    // A failed close still releases the handle, as on Linux.
    int error = errno;
    inner_.close(fd);
    tempFiles_.erase(fd);
    errno = error;
    return false;
  }
  tempFiles_.erase(fd);
  return inner_.close(fd);
}

bool FaultPlatform::stat(const char* path, FileStatus* status) {
  return !hit(Call::kStat) && inner_.stat(path, status);
}

bool FaultPlatform::canRead(const char* path) {
  return !hit(Call::kCanRead) && inner_.canRead(path);
}

bool FaultPlatform::exists(const char* path) {
  return !hit(Call::kExists) && inner_.exists(path);
}

bool FaultPlatform::renameNoReplace(const char* from, const char* to) {
  return !hit(Call::kRename) && inner_.renameNoReplace(from, to);
}

bool FaultPlatform::renameReplacing(const char* from, const char* to) {
  return !hit(Call::kRename) && inner_.renameReplacing(from, to);
}

bool FaultPlatform::remove(const char* path) {
  return !hit(Call::kRemove) && inner_.remove(path);
}

bool FaultPlatform::makeWritable(const char* path) {
  return !hit(Call::kMakeWritable) && inner_.makeWritable(path);
}
