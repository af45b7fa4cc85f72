// The real host on Windows: Win32 file calls behind the same promises as
// the POSIX host. Handles are kept in a table and given to the rest of the
// system as small numbers. Every file is opened in binary and shared for
// reading, writing and deleting, so that the board may go on reading and
// appending while a run reads, and so that a name may be renamed while a
// handle to it is open.
#include <errno.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/console_break.h"
#include "platform/platform.h"
#include "platform/win32_host.h"

namespace {

const int kWaitSliceMs = 100;
const DWORD kAfterBreakWaitMs = 500;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes a DIR file passes on to its new contents.
const DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// The lock is one byte far past the end of any DIR file: byte-range locks
// on Windows stop other processes' reads and writes of the bytes they
// cover, and the board must go on reading and appending.
const ULONGLONG kLockOffset = 0x7FFFFFFFFFFFFFF0ULL;

bool refusedForBreak() {
  if (!breakPending()) return false;
  errno = EINTR;
  return true;
}

// Win32 time stamps count 100-nanosecond steps.
int64_t nanoseconds(const FILETIME& time) {
  ULARGE_INTEGER t;
  t.LowPart = time.dwLowDateTime;
  t.HighPart = time.dwHighDateTime;
  return static_cast<int64_t>(t.QuadPart * 100ULL);
}

FileInfo toInfo(const BY_HANDLE_FILE_INFORMATION& data) {
  FileInfo info;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    info.kind = FileInfo::kLink;
  else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    info.kind = FileInfo::kDirectory;
  else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
    info.kind = FileInfo::kOther;
  else
    info.kind = FileInfo::kRegular;
  info.device = data.dwVolumeSerialNumber;
  info.inode = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
  info.modifiedNs = nanoseconds(data.ftLastWriteTime);
  info.permissions = data.dwFileAttributes & kKeptAttributes;
  return info;
}

// Opens `path` only to query or change its attributes: allowed whoever
// else has it open, and on the name itself when `ofLink` (a symbolic link
// is not followed).
HANDLE openForAttributes(const std::wstring& path, bool ofLink, bool change) {
  DWORD access = FILE_READ_ATTRIBUTES | (change ? FILE_WRITE_ATTRIBUTES : 0);
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (ofLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool setAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic = {};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  // 0 would mean "leave as is"; a file with none is "normal".
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// A name whose read-only attribute is cleared for a replacement or a
// deletion, through the name itself (a link's own attribute, never its
// target's). When the file keeps another name afterwards, the attribute
// is put back there: it belongs to the file, and the other name is still
// the file's (the old DIR file on its way to the backup name).
class WritableForAMoment {
 public:
  explicit WritableForAMoment(const std::wstring& path) {
    handle_ = openForAttributes(path, true, true);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle_, &data) ||
        !(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
      return;
    attributes_ = data.dwFileAttributes;
    links_ = data.nNumberOfLinks;
    cleared_ = setAttributes(handle_, attributes_ & ~FILE_ATTRIBUTE_READONLY);
  }
  // After the name was replaced or deleted.
  void done() {
    if (cleared_ && links_ > 1) setAttributes(handle_, attributes_);
    cleared_ = false;
  }
  ~WritableForAMoment() {
    // Failed: the name is still there, and as it was.
    if (cleared_) setAttributes(handle_, attributes_);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  WritableForAMoment(const WritableForAMoment&) = delete;
  WritableForAMoment& operator=(const WritableForAMoment&) = delete;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD attributes_ = 0;
  DWORD links_ = 0;
  bool cleared_ = false;
};

// The errors that mean this volume allows no hard link (FAT, some network
// shares), or the file has as many names as it may.
bool meansNoLinks(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_TOO_MANY_LINKS || error == ERROR_CALL_NOT_IMPLEMENTED;
}

std::wstring tempDirectory() {
  wchar_t buffer[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return L".\\";
  return std::wstring(buffer, n);
}

// A write that gives up after `ms` milliseconds: a watcher cancels it.
class Deadline {
 public:
  explicit Deadline(DWORD ms) : ms_(ms) {
    if (ms == 0) return;
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done_) return;
    thread_ = CreateThread(nullptr, 0, &Deadline::watch, this, 0, nullptr);
  }
  ~Deadline() {
    if (thread_) {
      SetEvent(done_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
    if (done_) CloseHandle(done_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  static DWORD WINAPI watch(void* self) {
    Deadline* d = static_cast<Deadline*>(self);
    if (WaitForSingleObject(d->done_, d->ms_) == WAIT_TIMEOUT) cancelMainThreadCall();
    return 0;
  }
  DWORD ms_;
  HANDLE done_ = nullptr;
  HANDLE thread_ = nullptr;
};

class Win32Platform : public Platform {
 public:
  int openRead(const char* path) override {
    if (refusedForBreak()) return -1;
    std::wstring wide = hostPath(path);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      DWORD attributes = GetFileAttributesW(wide.c_str());
      // A folder cannot be opened as a file; say what POSIX says.
      if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return -1;
      }
      errno = errnoFor(error);
      return -1;
    }
    return adopt(h);
  }

  int createNew(const char* path) override {
    if (refusedForBreak()) return -1;
    HANDLE h = CreateFileW(hostPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return -1;
    }
    return adopt(h);
  }

  int createTemp() override {
    if (refusedForBreak()) return -1;
    // Windows has no file without a name: this one is unique, opened by
    // this process alone, and deleted by the system when the handle closes,
    // also when the process is killed.
    std::wstring dir = tempDirectory();
    for (int attempt = 0; attempt < 100; ++attempt) {
      wchar_t name[64];
      _snwprintf(name, 64, L"dirweed-%lu-%lu-%d.tmp", GetCurrentProcessId(), GetTickCount(),
                 attempt);
      HANDLE h = CreateFileW((dir + name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                             nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (h != INVALID_HANDLE_VALUE) return adopt(h);
      if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    setErrnoFromLastError();
    return -1;
  }

  long read(int fd, void* buf, size_t n) override {
    if (refusedForBreak()) return -1;
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    DWORD got = 0;
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!ReadFile(h, buf, want, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
      setErrnoFromLastError();
      return -1;
    }
    return static_cast<long>(got);
  }

  long write(int fd, const void* buf, size_t n) override {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    size_t done = 0;
    while (done < n) {
      if (refusedForBreak()) return done > 0 ? static_cast<long>(done) : -1;
      size_t left = n - done;
      DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      DWORD put = 0;
      if (!WriteFile(h, static_cast<const char*>(buf) + done, chunk, &put, nullptr)) {
        setErrnoFromLastError();
        return done > 0 ? static_cast<long>(done) : -1;
      }
      if (put == 0) break;
      done += put;
    }
    return static_cast<long>(done);
  }

  bool seek(int fd, int64_t offset) override {
    if (refusedForBreak()) return false;
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) return true;
    setErrnoFromLastError();
    return false;
  }

  bool atEof(int fd) override {
    if (refusedForBreak()) return false;
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size, zero, here;
    zero.QuadPart = 0;
    if (!GetFileSizeEx(h, &size) || !SetFilePointerEx(h, zero, &here, FILE_CURRENT)) {
      setErrnoFromLastError();
      return false;
    }
    return here.QuadPart >= size.QuadPart;
  }

  bool sync(int fd) override {
    if (refusedForBreak()) return false;
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (FlushFileBuffers(h)) return true;
    setErrnoFromLastError();
    return false;
  }

  void startWriteback(int, int64_t, int64_t) override {}

  bool close(int fd) override {
    HANDLE h = release(fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (CloseHandle(h)) return true;
    setErrnoFromLastError();
    return false;
  }

  bool fileInfo(int fd, FileInfo* info) override {
    if (refusedForBreak()) return false;
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(h, &data)) {
      setErrnoFromLastError();
      return false;
    }
    *info = toInfo(data);
    return true;
  }

  bool pathInfo(const char* path, bool followLinks, FileInfo* info) override {
    if (refusedForBreak()) return false;
    HANDLE h = openForAttributes(hostPath(path), !followLinks, false);
    if (h == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return false;
    }
    BY_HANDLE_FILE_INFORMATION data;
    bool ok = GetFileInformationByHandle(h, &data) != 0;
    if (!ok) setErrnoFromLastError();
    CloseHandle(h);
    if (ok) *info = toInfo(data);
    return ok;
  }

  bool resolvePath(const char* path, std::string* resolved) override {
    if (refusedForBreak()) return false;
    HANDLE h = openForAttributes(hostPath(path), false, false);
    if (h == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return false;
    }
    wchar_t small[MAX_PATH];
    std::wstring full;
    DWORD n = GetFinalPathNameByHandleW(h, small, MAX_PATH, FILE_NAME_NORMALIZED);
    if (n >= MAX_PATH) {
      full.assign(n, L'\0');
      n = GetFinalPathNameByHandleW(h, &full[0], n, FILE_NAME_NORMALIZED);
      full.resize(n);
    } else if (n > 0) {
      full.assign(small, n);
    }
    DWORD error = GetLastError();
    CloseHandle(h);
    if (n == 0) {
      errno = errnoFor(error);
      return false;
    }
    *resolved = oemFromWide(withoutLongPrefix(full));
    return true;
  }

  bool listFolder(const char* path, std::vector<std::string>* names) override {
    if (refusedForBreak()) return false;
    std::wstring pattern = hostPath(path);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return false;
    }
    names->clear();
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names->push_back(oemFromWide(name));
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
      errno = errnoFor(error);
      return false;
    }
    return true;
  }

  bool copyOwnerAndMode(int fd, const FileInfo& from, bool* ownerKept) override {
    if (refusedForBreak()) return false;
    // The new file takes its access rules from its folder, as every file
    // made there does; there is no owner to carry over by hand. What the
    // board and the sysop see of a file are its attributes.
    *ownerKept = true;
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (setAttributes(h, from.permissions & kKeptAttributes)) return true;
    setErrnoFromLastError();
    return false;
  }

  LockResult lock(int fd, bool wait) override {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return kLockFailed;
    for (;;) {
      if (refusedForBreak()) return kLockFailed;
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
      if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return kLocked;
      DWORD error = GetLastError();
      if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return kNoLocks;
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
        errno = errnoFor(error);
        return kLockFailed;
      }
      if (!wait) return kBusy;
      Sleep(kWaitSliceMs);
    }
  }

  LinkResult hardLink(const char* from, const char* to) override {
    if (refusedForBreak()) return kLinkFailed;
    if (CreateHardLinkW(hostPath(to).c_str(), hostPath(from).c_str(), nullptr)) return kLinked;
    DWORD error = GetLastError();
    errno = errnoFor(error);
    return meansNoLinks(error) ? kNoLinks : kLinkFailed;
  }

  bool renameNoReplace(const char* from, const char* to) override {
    if (refusedForBreak()) return false;
    if (MoveFileExW(hostPath(from).c_str(), hostPath(to).c_str(), MOVEFILE_WRITE_THROUGH))
      return true;
    setErrnoFromLastError();
    return false;
  }

  bool renameReplacing(const char* from, const char* to) override {
    std::wstring target = hostPath(to);
    // Windows refuses to replace a read-only file.
    WritableForAMoment writable(target);
    if (MoveFileExW(hostPath(from).c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      writable.done();
      return true;
    }
    setErrnoFromLastError();
    return false;
  }

  bool remove(const char* path) override {
    std::wstring wide = hostPath(path);
    WritableForAMoment writable(wide);
    if (DeleteFileW(wide.c_str())) {
      writable.done();
      return true;
    }
    setErrnoFromLastError();
    return false;
  }

  bool syncFolder(const char*) override {
    // A folder cannot be flushed on Windows; the renames were made with
    // MOVEFILE_WRITE_THROUGH, which returns once they are on disk.
    return true;
  }

  long writeStandard(int stream, const void* buf, size_t n, bool evenAfterBreak) override {
    HANDLE h = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    // No stream at all (a program started without one): the text goes
    // nowhere, as it would to NUL.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return static_cast<long>(n);
    if (!evenAfterBreak && refusedForBreak()) return -1;
    // Text mode, as Windows programs write their output: LF becomes CR LF.
    const char* bytes = static_cast<const char*>(buf);
    std::string text;
    text.reserve(n + n / 16);
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') text += '\r';
      text += bytes[i];
    }
    Deadline deadline(evenAfterBreak ? kAfterBreakWaitMs : 0);
    size_t done = 0;
    while (done < text.size()) {
      DWORD put = 0;
      DWORD chunk = static_cast<DWORD>(text.size() - done > 4096 ? 4096 : text.size() - done);
      if (!WriteFile(h, text.data() + done, chunk, &put, nullptr)) {
        DWORD error = GetLastError();
        // A cancelled write that was not a break's doing is made again.
        if (error == ERROR_OPERATION_ABORTED && !evenAfterBreak && !breakPending()) continue;
        errno = errnoFor(error);
        return -1;
      }
      done += put;
    }
    return static_cast<long>(n);
  }

 private:
  int adopt(HANDLE h) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < handles_.size(); ++i) {
      if (handles_[i] == INVALID_HANDLE_VALUE) {
        handles_[i] = h;
        return static_cast<int>(i) + kFirstFd;
      }
    }
    handles_.push_back(h);
    return static_cast<int>(handles_.size()) - 1 + kFirstFd;
  }

  HANDLE handleOf(int fd) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t i = static_cast<size_t>(fd - kFirstFd);
    if (fd < kFirstFd || i >= handles_.size() || handles_[i] == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return INVALID_HANDLE_VALUE;
    }
    return handles_[i];
  }

  HANDLE release(int fd) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return h;
    std::lock_guard<std::mutex> hold(mutex_);
    handles_[static_cast<size_t>(fd - kFirstFd)] = INVALID_HANDLE_VALUE;
    return h;
  }

  // Numbers below this are the standard streams' on POSIX; no file here
  // takes them, so that no number is read as a stream.
  static const int kFirstFd = 3;
  std::mutex mutex_;
  std::vector<HANDLE> handles_;
};

}  // namespace

Platform& realHost() {
  static Win32Platform win32;
  return win32;
}
