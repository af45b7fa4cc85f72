// The real host on Windows: Win32 file calls behind the same promises as
// the POSIX host. Handles are kept in a table and given to the rest of the
// system as small numbers. Every file is opened in binary and shared for
// reading, writing and deleting, so that the board may go on reading and
// appending while a run reads, and so that a name may be renamed while a
// handle to it is open.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/console_break.h"
#include "platform/platform.h"
#include "platform/win32_host.h"

namespace {

const int kWaitSliceMs = 100;
// How long a replacement is tried again while another program has the
// target open, and how often.
const int kBusyRetryForMs = 2000;
const int kBusyRetryMs = 50;
const DWORD kAfterBreakWaitMs = 500;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes a DIR file passes on to its new contents.
const DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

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
    std::wstring full;
    DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
    if (n > 0) {
      full.assign(n, L'\0');
      n = GetFinalPathNameByHandleW(h, &full[0], n, FILE_NAME_NORMALIZED);
      if (n < full.size()) full.resize(n); else n = 0;
    }
    CloseHandle(h);
    if (n == 0) {
      // Some file systems (and wine, for long paths) give no final path:
      // the full path, without links resolved, is the best there is then.
      std::wstring given = hostPath(path);
      DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
      if (size == 0) {
        setErrnoFromLastError();
        return false;
      }
      full.assign(size, L'\0');
      size = GetFullPathNameW(given.c_str(), size, &full[0], nullptr);
      full.resize(size);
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

  LockResult lock(int fd, int* held) override {
    *held = -1;
    if (refusedForBreak()) return kLockFailed;
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return kLockFailed;
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(h, &data)) {
      setErrnoFromLastError();
      return kLockFailed;
    }
    // A named mutex per file (volume and file index), not a byte-range lock
    // on the file: that would need the file open while it is held, and an
    // open file cannot be replaced. The system releases a mutex whose
    // owner died, so a killed run holds nothing.
    wchar_t name[96];
    _snwprintf(name, 96, L"dirweed-lock-%08lx-%08lx%08lx", data.dwVolumeSerialNumber,
               data.nFileIndexHigh, data.nFileIndexLow);
    const std::wstring key = name;
    {
      // A mutex is its owner's again and again; a second holder in this
      // process must be kept out as one in another process is.
      std::lock_guard<std::mutex> hold(mutex_);
      for (const Slot& slot : slots_)
        if (slot.lockName == key) return kBusy;
    }
    HANDLE m = CreateMutexW(nullptr, FALSE, (L"Global\\" + key).c_str());
    if (!m) m = CreateMutexW(nullptr, FALSE, (L"Local\\" + key).c_str());
    if (!m) {
      setErrnoFromLastError();
      return kLockFailed;
    }
    DWORD got = WaitForSingleObject(m, 0);
    if (got == WAIT_TIMEOUT) {
      CloseHandle(m);
      return kBusy;
    }
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
      setErrnoFromLastError();
      CloseHandle(m);
      return kLockFailed;
    }
    *held = adopt(m, key);
    return kLocked;
  }

  bool pause(int milliseconds) override {
    for (int waited = 0; waited < milliseconds; waited += kWaitSliceMs) {
      if (refusedForBreak()) return false;
      Sleep(static_cast<DWORD>(milliseconds - waited < kWaitSliceMs ? milliseconds - waited
                                                                    : kWaitSliceMs));
    }
    return !refusedForBreak();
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
    const std::wstring source = hostPath(from);
    const std::wstring target = hostPath(to);
    // Windows replaces no read-only file, and no file that is open, not
    // even by this process: the attribute is cleared through a handle that
    // is closed again before the rename.
    ReadOnlyTarget readOnly = clearReadOnly(target);
    bool moved = false;
    DWORD error = 0;
    for (int waited = 0;; waited += kBusyRetryMs) {
      moved = MoveFileExW(source.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      error = moved ? 0 : GetLastError();
      // Another program (the board) may hold the target open for a
      // moment: try again for a while.
      if (moved || waited >= kBusyRetryForMs || breakPending() ||
          (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION))
        break;
      Sleep(kBusyRetryMs);
    }
    if (!moved) {
      if (readOnly.cleared) setAttributesOf(target, readOnly.attributes);
      errno = errnoFor(error);
      return false;
    }
    // The file that lost the attribute with the name keeps other names:
    // it gets it back when it next takes a name by this call.
    if (readOnly.cleared && readOnly.links > 1) {
      std::lock_guard<std::mutex> hold(mutex_);
      readOnlyToRestore_.push_back(readOnly.id);
    }
    restoreReadOnly(target);
    return true;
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
  // What a target lost for a replacement.
  struct ReadOnlyTarget {
    bool cleared = false;
    DWORD attributes = 0;
    DWORD links = 0;
    std::pair<DWORD, uint64_t> id;
  };

  static bool setAttributesOf(const std::wstring& path, DWORD attributes) {
    HANDLE h = openForAttributes(path, true, true);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = setAttributes(h, attributes);
    CloseHandle(h);
    return ok;
  }

  static ReadOnlyTarget clearReadOnly(const std::wstring& path) {
    ReadOnlyTarget target;
    HANDLE h = openForAttributes(path, true, true);
    if (h == INVALID_HANDLE_VALUE) return target;
    BY_HANDLE_FILE_INFORMATION data;
    if (GetFileInformationByHandle(h, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      target.attributes = data.dwFileAttributes;
      target.links = data.nNumberOfLinks;
      target.id = {data.dwVolumeSerialNumber,
                   (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow};
      target.cleared = setAttributes(h, data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
    CloseHandle(h);
    return target;
  }

  void restoreReadOnly(const std::wstring& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (readOnlyToRestore_.empty()) return;
    HANDLE h = openForAttributes(path, true, true);
    if (h == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION data;
    if (GetFileInformationByHandle(h, &data)) {
      std::pair<DWORD, uint64_t> id = {
          data.dwVolumeSerialNumber,
          (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow};
      for (size_t i = 0; i < readOnlyToRestore_.size(); ++i) {
        if (readOnlyToRestore_[i] != id) continue;
        setAttributes(h, data.dwFileAttributes | FILE_ATTRIBUTE_READONLY);
        readOnlyToRestore_.erase(readOnlyToRestore_.begin() + static_cast<long>(i));
        break;
      }
    }
    CloseHandle(h);
  }

  // A handle of the table: a file, or the mutex of a lock (named by
  // `lockName`), released when it is closed.
  struct Slot {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring lockName;
  };

  int adopt(HANDLE h, const std::wstring& lockName = std::wstring()) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t i = 0;
    while (i < slots_.size() && slots_[i].handle != INVALID_HANDLE_VALUE) ++i;
    if (i == slots_.size()) slots_.emplace_back();
    slots_[i].handle = h;
    slots_[i].lockName = lockName;
    return static_cast<int>(i) + kFirstFd;
  }

  HANDLE handleOf(int fd) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t i = static_cast<size_t>(fd - kFirstFd);
    if (fd < kFirstFd || i >= slots_.size() || slots_[i].handle == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return INVALID_HANDLE_VALUE;
    }
    return slots_[i].handle;
  }

  HANDLE release(int fd) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return h;
    std::lock_guard<std::mutex> hold(mutex_);
    Slot& slot = slots_[static_cast<size_t>(fd - kFirstFd)];
    if (!slot.lockName.empty()) ReleaseMutex(h);
    slot.handle = INVALID_HANDLE_VALUE;
    slot.lockName.clear();
    return h;
  }

  // Numbers below this are the standard streams' on POSIX; no file here
  // takes them, so that no number is read as a stream.
  static const int kFirstFd = 3;
  std::mutex mutex_;
  std::vector<Slot> slots_;
  // Files whose read-only attribute was cleared for the replacement of one
  // of their names, to be put back when another of their names is moved.
  std::vector<std::pair<DWORD, uint64_t>> readOnlyToRestore_;
};

}  // namespace

const char* errorText(int error) {
  switch (error) {
    case EBUSY:
      return "In use by another program";
    case EINTR:
      return "Interrupted";
    case ENOMEM:
      return "Not enough memory";
    case EXDEV:
      return "Not on the same drive";
    case ENOSYS:
      return "Not supported here";
    case EWOULDBLOCK:
      return "Held by another run";
    default:
      return strerror(error);
  }
}

Platform& realHost() {
  static Win32Platform win32;
  return win32;
}
