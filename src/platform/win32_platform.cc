// The real host on Windows: Win32 file calls behind the same promises as
// the POSIX host. Handles are kept in a table and given to the rest of the
// system as small numbers. Every file is opened in binary and shared for
// reading, writing and deleting (see win32_files.h).
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console_break.h"
#include "platform/host_status.h"
#include "platform/platform.h"
#include "platform/win32_files.h"
#include "platform/win32_host.h"
#include "platform/win32_write_access.h"

namespace {

const int kWaitSliceMs = 100;
// How long a replacement is tried again while another program has the
// target open, and how often.
const int kBusyRetryForMs = 2000;
const int kBusyRetryMs = 50;
// How long a shared lock waits for the lock's mutex, which another taker
// of a shared lock holds only for the moment it takes its own.
const int kSharedTakeWaitMs = 50;
// The byte a shared lock locks, far past any data: byte-range locks on
// Windows keep others' reads and writes out of the range they cover.
const DWORD kSharedRangeHigh = 0x40000000;

// True when a break came while a call was under way (between the pieces
// of a long write, during a wait in slices): the call ends there with errno
// EINTR. A break pending before a call starts is BreakGuardPlatform's to
// refuse.
bool breakCameMeanwhile() {
  if (!breakPending()) return false;
  errno = EINTR;
  return true;
}

// What a found entry is, as the search tells it without following a link.
// Only symbolic links and junctions count as links: other reparse points
// (deduplicated, compressed or cloud files) are files like any other, as
// for pathInfo().
FileInfo::Kind kindOfFound(const WIN32_FIND_DATAW& found) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
       found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT))
    return FileInfo::kLink;
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileInfo::kDirectory;
  return FileInfo::kRegular;
}

// The errors that mean this volume allows no hard link (FAT, some network
// shares), or the file has as many names as it may.
bool meansNoLinks(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_TOO_MANY_LINKS || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The errors a replacing rename gives while another program holds the
// target open.
bool meansBusy(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

std::wstring tempDirectory() {
  wchar_t buffer[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return L".\\";
  return std::wstring(buffer, n);
}

// What a replacement's target lost for it.
struct ReadOnlyTarget {
  bool cleared = false;
  DWORD attributes = 0;
  DWORD links = 0;
  uint64_t fileId = 0;  // its number on its volume
};

// Windows replaces and deletes no read-only file. The attribute is cleared
// through the name itself (a link's own, never its target's), by a handle
// closed again at once: an open file cannot be replaced either.
ReadOnlyTarget clearReadOnly(const std::wstring& path) {
  ReadOnlyTarget target;
  HANDLE h = openForAttributes(path, true, true);
  if (h == INVALID_HANDLE_VALUE) return target;
  BY_HANDLE_FILE_INFORMATION data;
  if (GetFileInformationByHandle(h, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    target.attributes = data.dwFileAttributes;
    target.links = data.nNumberOfLinks;
    target.fileId = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    target.cleared = setAttributes(h, data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
  }
  CloseHandle(h);
  return target;
}

void setAttributesOf(const std::wstring& path, DWORD attributes) {
  HANDLE h = openForAttributes(path, true, true);
  if (h == INVALID_HANDLE_VALUE) return;
  setAttributes(h, attributes);
  CloseHandle(h);
}

// The folder `path` names a file in, as a path of its own.
std::wstring folderOf(const std::wstring& path) {
  const size_t end = path.find_last_of(L"\\/");
  if (end == std::wstring::npos)
    return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) + L"." : L".";
  // A root keeps its separator: C:\ stays C:\, not C: (the drive's
  // current folder).
  if (end == 0 || path[end - 1] == L':') return path.substr(0, end + 1);
  return path.substr(0, end);
}

// Gives the read-only attribute back to a replacement's old target that
// keeps other names (the second name a rewrite gave the DIR file for its
// backup): it lost the attribute only so that its name could be replaced.
// None of those names is known here, and none is needed: the file is
// opened by its number, on the volume of the folder it was replaced in.
void restoreReadOnlyById(const std::wstring& folder, uint64_t fileId) {
  HANDLE volume = openForAttributes(folder, false, false);
  if (volume == INVALID_HANDLE_VALUE) return;
  FILE_ID_DESCRIPTOR id = {};
  id.dwSize = sizeof id;
  id.Type = FileIdType;
  id.FileId.QuadPart = static_cast<LONGLONG>(fileId);
  HANDLE h = OpenFileById(volume, &id, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                          nullptr, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  CloseHandle(volume);
  if (h == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION data;
  if (GetFileInformationByHandle(h, &data))
    setAttributes(h, data.dwFileAttributes | FILE_ATTRIBUTE_READONLY);
  CloseHandle(h);
}

// A mutex every account may wait for: a run started by a service and one
// started by the sysop must find the same one.
HANDLE openLockMutex(const std::wstring& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x1F0001;;;WD)", SDDL_REVISION_1,
                                                           &descriptor, nullptr))
    attributes.lpSecurityDescriptor = descriptor;
  const DWORD access = SYNCHRONIZE | MUTEX_MODIFY_STATE;
  HANDLE m = CreateMutexExW(&attributes, name.c_str(), 0, access);
  if (!m && GetLastError() == ERROR_ACCESS_DENIED) m = OpenMutexW(access, FALSE, name.c_str());
  DWORD error = GetLastError();
  if (descriptor) LocalFree(descriptor);
  SetLastError(error);
  return m;
}

// The one byte of a shared lock, for LockFileEx and UnlockFileEx.
OVERLAPPED sharedRange() {
  OVERLAPPED at = {};
  at.Offset = 0;
  at.OffsetHigh = kSharedRangeHigh;
  return at;
}

// The byte appenders lock in turn, the one after it.
OVERLAPPED appendRange() {
  OVERLAPPED at = sharedRange();
  at.Offset = 1;
  return at;
}

// The byte `offset`, for LockFileEx and UnlockFileEx.
OVERLAPPED byteAt(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// The errors of LockFileEx that mean the volume has no byte-range locks.
bool meansNoRangeLocks(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Sets errno for a failed open of `wide`: a folder cannot be opened as a
// file, and says so as POSIX does.
void setErrnoForFailedOpen(const std::wstring& wide) {
  DWORD error = GetLastError();
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return;
  }
  errno = errnoFor(error);
}

// Whether `sid` is this process's user, or the owner the files it makes
// get (an elevated administrator's are the Administrators group's).
bool isThisProcessOwner(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool mine = false;
  for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) continue;
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
    PSID own = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                 : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    if (own && EqualSid(sid, own)) mine = true;
  }
  CloseHandle(token);
  return mine;
}

// Gives the file `to` the DACL of `from` when that has one of its own: an
// entry not inherited from the folder, or no inheritance at all. Entries
// inherited come from the new file's folder, which is the old file's; one
// that only inherits has the same rules already. ERROR_SUCCESS, or why not.
DWORD copyOwnDacl(HANDLE from, HANDLE to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &dacl, nullptr, &descriptor);
  // A file system without access rules (FAT) has none to copy.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) control = 0;
  const bool isProtected = (control & SE_DACL_PROTECTED) != 0;
  bool ownEntry = false;
  for (DWORD i = 0; dacl && i < dacl->AceCount && !ownEntry; ++i) {
    void* entry = nullptr;
    if (GetAce(dacl, i, &entry) && !(static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE))
      ownEntry = true;
  }
  if (dacl && (isProtected || ownEntry)) {
    // The new file's handle may write its data, not its rules: a second
    // handle asks for that.
    HANDLE rules = ReOpenFile(to, WRITE_DAC | READ_CONTROL, kShareAll, 0);
    if (rules == INVALID_HANDLE_VALUE) {
      error = GetLastError();
    } else {
      // Set unprotected, the DACL takes the folder's inheritable entries in
      // the place of the inherited ones it holds.
      const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION |
                                        (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
      error = SetSecurityInfo(rules, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
      CloseHandle(rules);
    }
  }
  LocalFree(descriptor);
  return error;
}

class Win32Platform : public Platform {
 public:
  Result<int> openRead(const char* path) override {
    std::wstring wide = hostPath(path);
    if (refuseDevice(wide)) return hostHandle(-1);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      setErrnoForFailedOpen(wide);
      return hostHandle(-1);
    }
    return adoptFile(h);
  }

  Result<int> openAppend(const char* path) override {
    std::wstring wide = hostPath(path);
    if (refuseDevice(wide)) return hostHandle(-1);
    // The right to append without the right to write: the system puts
    // every write at the end of the file. The name itself is opened, so
    // that a symbolic link is seen, and refused, rather than followed.
    HANDLE h = CreateFileW(wide.c_str(), FILE_GENERIC_READ | FILE_APPEND_DATA, kShareAll, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      setErrnoForFailedOpen(wide);
      return hostHandle(-1);
    }
    FileInfo info;
    if (!describeHandle(h, true, 0, &info) || info.kind == FileInfo::kLink) {
      if (info.kind == FileInfo::kLink)
        errno = ELOOP;
      else
        setErrnoFromLastError();
      CloseHandle(h);
      return hostHandle(-1);
    }
    return adoptFile(h);
  }

  Result<int> createNew(const char* path) override {
    std::wstring wide = hostPath(path);
    if (refuseDevice(wide)) return hostHandle(-1);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return hostHandle(-1);
    }
    return adoptFile(h);
  }

  Result<int> createTemp() override {
    // Windows has no file without a name: this one is unique, opened by
    // this process alone, and deleted by the system when the handle closes,
    // also when the process is killed.
    // The name tells the run and its file apart: the process, a count of
    // this run's temporary files, and the clock for a process number used
    // again. An existing file (of a run long gone, or held by one) means
    // only that the next name is tried.
    static LONG made = 0;
    std::wstring dir = tempDirectory();
    for (int attempt = 0; attempt < 100; ++attempt) {
      wchar_t name[80];
      _snwprintf(name, 80, L"dirweed-%lu-%ld-%llu.tmp", GetCurrentProcessId(),
                 InterlockedIncrement(&made), static_cast<unsigned long long>(GetTickCount64()));
      HANDLE h = CreateFileW((dir + name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                             nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (h != INVALID_HANDLE_VALUE) return adoptFile(h);
      DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
          error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
        break;
    }
    setErrnoFromLastError();
    return hostHandle(-1);
  }

  Result<int> openStandardInput() override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!in || in == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return hostHandle(-1);
    }
    // A handle of its own, so that closing it never closes the stream.
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &h, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      setErrnoFromLastError();
      return hostHandle(-1);
    }
    return adoptFile(h);
  }

  Result<long> read(int fd, void* buf, size_t n) override {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return hostCount(-1);
    DWORD got = 0;
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!ReadFile(h, buf, want, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
      setErrnoFromLastError();
      return hostCount(-1);
    }
    return static_cast<long>(got);
  }

  Result<long> write(int fd, const void* buf, size_t n) override {
    // Cleared, so that a reason left at the end is the write's own.
    errno = 0;
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return hostWritten(-1, n);
    size_t done = 0;
    while (done < n) {
      if (done > 0 && breakCameMeanwhile()) return hostWritten(static_cast<long>(done), n);
      size_t left = n - done;
      DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      DWORD put = 0;
      if (!WriteFile(h, static_cast<const char*>(buf) + done, chunk, &put, nullptr)) {
        setErrnoFromLastError();
        return hostWritten(done > 0 ? static_cast<long>(done) : -1, n);
      }
      if (put == 0) break;
      done += put;
    }
    return hostWritten(static_cast<long>(done), n);
  }

  Status seek(int fd, int64_t offset) override {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return hostStatus(false);
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) return hostStatus(true);
    setErrnoFromLastError();
    return hostStatus(false);
  }

  bool atEof(int fd) override {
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

  Status sync(int fd) override {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return hostStatus(false);
    if (FlushFileBuffers(h)) return hostStatus(true);
    setErrnoFromLastError();
    return hostStatus(false);
  }

  // Bytes another process wrote through the cache reach the disk only by
  // a flush through a handle that may write: a second one, of the same
  // file whatever its name is now, that keeps no other holder out. A
  // volume that cannot be written holds nothing unflushed; one that cannot
  // flush a file (as some network shares) keeps it as well as it can, as
  // for a folder.
  Status syncData(int fd) override {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return hostStatus(false);
    HANDLE writable = ReOpenFile(h, GENERIC_WRITE, kShareAll, 0);
    if (writable == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_WRITE_PROTECT) return hostStatus(true);
      setErrnoFromLastError();
      return hostStatus(false);
    }
    const bool ok = FlushFileBuffers(writable) != 0;
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(writable);
    if (ok || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED)
      return hostStatus(true);
    errno = errnoFor(error);
    return hostStatus(false);
  }

  void startWriteback(int, int64_t, int64_t) override {}

  // Windows has no copy between two open handles; the caller reads and
  // writes.
  Result<int64_t> copyRange(int, int64_t, int, int64_t) override {
    return Result<int64_t>(SysError(ENOSYS), -1);
  }

  Status appendRecord(int fd, const void* buf, size_t n, bool flush) override {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return hostStatus(false);
    if (n > 0x40000000) {
      errno = EFBIG;
      return hostStatus(false);
    }
    // A handle that may only append writes at the end of the file. Wine,
    // though, lets appends from two processes at once overwrite each
    // other; appenders take turns under a byte-range lock of their own,
    // held for the one write. Where there are no such locks, they do not.
    OVERLAPPED turn = appendRange();
    const bool inTurn = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
    DWORD put = 0;
    const bool wrote = WriteFile(h, buf, static_cast<DWORD>(n), &put, nullptr) != 0;
    const DWORD error = wrote ? 0 : GetLastError();
    if (inTurn) {
      turn = appendRange();
      UnlockFileEx(h, 0, 1, 0, &turn);
    }
    if (!wrote) {
      errno = errnoFor(error);
      return hostStatus(false);
    }
    if (put != n) {
      errno = ENOSPC;
      return hostStatus(false);
    }
    if (flush && !FlushFileBuffers(h)) {
      setErrnoFromLastError();
      return hostStatus(false);
    }
    return hostStatus(true);
  }

  Status close(int fd) override {
    HANDLE h = release(fd);
    if (h == INVALID_HANDLE_VALUE) return hostStatus(false);
    if (CloseHandle(h)) return hostStatus(true);
    setErrnoFromLastError();
    return hostStatus(false);
  }

  Status fileInfo(int fd, FileInfo* info) override {
    DWORD volume = 0;
    HANDLE h = handleOf(fd, &volume);
    if (h == INVALID_HANDLE_VALUE) return hostStatus(false);
    if (describeHandle(h, false, volume, info)) return hostStatus(true);
    setErrnoFromLastError();
    return hostStatus(false);
  }

  Status pathInfo(const char* path, bool followLinks, FileInfo* info) override {
    std::wstring wide = hostPath(path);
    if (namesADevice(wide)) {
      // Told apart without opening it: opening a port acts on the device.
      *info = FileInfo();
      info->kind = FileInfo::kOther;
      return hostStatus(true);
    }
    HANDLE h = openForAttributes(wide, !followLinks, false);
    if (h == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return hostStatus(false);
    }
    bool ok = describeHandle(h, !followLinks, 0, info);
    if (!ok) setErrnoFromLastError();
    CloseHandle(h);
    return hostStatus(ok);
  }

  Status resolvePath(const char* path, std::string* resolved) override {
    std::wstring given = hostPath(path);
    HANDLE h = openForAttributes(given, false, false);
    if (h == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return hostStatus(false);
    }
    std::wstring full;
    DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
    if (n > 0) {
      full.assign(n, L'\0');
      n = GetFinalPathNameByHandleW(h, &full[0], n, FILE_NAME_NORMALIZED);
      if (n < full.size())
        full.resize(n);
      else
        n = 0;
    }
    CloseHandle(h);
    if (n == 0) {
      // Some file systems (and wine, for long paths) give no final path.
      // The full path then serves, unless the name is a link: it would be
      // the link's own path, not where it points.
      FileInfo self;
      if (pathInfo(path, false, &self) && self.kind == FileInfo::kLink) {
        errno = EIO;
        return hostStatus(false);
      }
      DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
      if (size == 0) {
        setErrnoFromLastError();
        return hostStatus(false);
      }
      full.assign(size, L'\0');
      size = GetFullPathNameW(given.c_str(), size, &full[0], nullptr);
      full.resize(size);
    }
    bool exact = true;
    *resolved = oemFromWide(withoutLongPrefix(full), &exact);
    // A name the OEM code page cannot spell would come back as another.
    if (!exact) {
      errno = EILSEQ;
      return hostStatus(false);
    }
    return hostStatus(true);
  }

  // A reparse point's target is not read here: resolvePath() follows
  // links where they point, and Windows has no folders whose links a
  // caller must vet one by one.
  Status readLink(const char*, std::string*) override {
    errno = ENOSYS;
    return hostStatus(false);
  }

  Status listFolderEach(const char* path, const FolderTake& take) override {
    std::wstring folder = hostPath(path);
    std::wstring pattern = folder;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    // The standard level, not the basic one: it gives the 8.3 alias too.
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      // The root of an empty drive has not even "." and "..".
      DWORD attributes = GetFileAttributesW(folder.c_str());
      if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return hostStatus(true);
      errno = errnoFor(error);
      return hostStatus(false);
    }
    // Closed also when `take` throws.
    std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> closer(search, FindClose);
    bool whole = true;
    do {
      if (breakCameMeanwhile()) {
        whole = false;
        break;
      }
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      // A name the OEM code page cannot spell comes with '?' in it, which
      // no listed name can match.
      const std::wstring alias = found.cAlternateFileName;
      const std::string shortName = alias.empty() ? std::string() : oemFromWide(alias);
      if (!take(oemFromWide(name).c_str(), kindOfFound(found),
                shortName.empty() ? nullptr : shortName.c_str())) {
        whole = false;
        break;
      }
    } while (FindNextFileW(search, &found));
    if (whole) {
      const DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_FILES) {
        errno = errnoFor(error);
        whole = false;
      }
    }
    const int error = errno;
    closer.reset();
    errno = error;
    return hostStatus(whole);
  }

  Status copyAttributes(int fd, int fromFd, const FileInfo& from, AttributeCopy* copy) override {
    // The new file takes its access rules from its folder, as every file
    // made there does, and the owner the system gives it; rules the old
    // file had of its own are copied. What the board and the sysop see of
    // a file beside them are its attributes. The archive attribute is set
    // whatever the old file had: these are new contents, and a backup that
    // goes by the attribute must take them.
    *copy = AttributeCopy();
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return hostStatus(false);
    HANDLE old = handleOf(fromFd);
    if (old == INVALID_HANDLE_VALUE) return hostStatus(false);
    const DWORD daclError = copyOwnDacl(old, h);
    if (daclError != ERROR_SUCCESS) {
      copy->aclKept = false;
      copy->aclError = errnoFor(daclError);
    }
    if (setAttributes(h, (from.attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE))
      return hostStatus(true);
    setErrnoFromLastError();
    return hostStatus(false);
  }

  Status writeAccess(const char* path, WriteAccess* access) override {
    return hostStatus(win32WriteAccess(path, access));
  }

  Status makeFolder(const char* path) override {
    if (CreateDirectoryW(hostPath(path).c_str(), nullptr)) return hostStatus(true);
    setErrnoFromLastError();
    return hostStatus(false);
  }

  Reasoned<LockResult> lock(int fd, int* held, bool shared) override {
    *held = -1;
    FileInfo info;
    if (!fileInfo(fd, &info)) return hostReasoned(kLockFailed);
    // The exclusive lock is a named mutex per file, not a byte-range lock
    // on the file: that would need the file open while it is held, and an
    // open file cannot be replaced. The system releases a mutex whose owner
    // died, so a killed run holds nothing. A mutex is machine-wide: runs on
    // two machines sharing a folder are not kept apart.
    //
    // A shared lock is a shared byte-range lock on a handle of its own,
    // which the system releases with the handle, also when its process
    // dies. It is taken while holding the mutex, which an exclusive holder
    // keeps; an exclusive taker, once it has the mutex, looks for shared
    // holders with a byte-range lock of its own, let go at once.
    wchar_t name[96];
    _snwprintf(name, 96, L"Global\\dirweed-lock-%08lx-%016llx",
               static_cast<unsigned long>(info.device),
               static_cast<unsigned long long>(info.inode));
    const std::wstring key = name;
    {
      // A mutex is its owner's again and again; a second holder in this
      // process must be kept out as one in another process is.
      std::lock_guard<std::mutex> hold(mutex_);
      for (const Slot& slot : slots_)
        if (slot.lockName == key && (!shared || !slot.sharedLock)) return hostReasoned(kBusy);
    }
    HANDLE m = openLockMutex(key);
    if (!m) {
      setErrnoFromLastError();
      return hostReasoned(kLockFailed);
    }
    DWORD got = WaitForSingleObject(m, shared ? kSharedTakeWaitMs : 0);
    if (got == WAIT_TIMEOUT) {
      CloseHandle(m);
      return hostReasoned(kBusy);
    }
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
      setErrnoFromLastError();
      CloseHandle(m);
      return hostReasoned(kLockFailed);
    }
    HANDLE h = handleOf(fd);
    if (!shared) {
      if (h != INVALID_HANDLE_VALUE && sharedHolderOf(h)) {
        ReleaseMutex(m);
        CloseHandle(m);
        return hostReasoned(kBusy);
      }
      *held = adopt(m, key, 0, false);
      return hostReasoned(kLocked);
    }
    LockResult result = takeShared(h, key, static_cast<DWORD>(info.device), held);
    ReleaseMutex(m);
    CloseHandle(m);
    return hostReasoned(result);
  }

  LockHolder lockHolder(int) override {
    // Only a run of this program takes the mutex that keeps an exclusive
    // lock out; which process holds it the system does not tell.
    LockHolder holder;
    holder.thisProgram = true;
    return holder;
  }

  // A byte-range lock through a handle of its own, which the system
  // releases with the handle, also when its process dies.
  Reasoned<LockResult> lockByte(int fd, uint64_t offset, int* held) override {
    *held = -1;
    DWORD volume = 0;
    HANDLE h = handleOf(fd, &volume);
    if (h == INVALID_HANDLE_VALUE) return hostReasoned(kLockFailed);
    HANDLE own = ReOpenFile(h, GENERIC_READ, kShareAll, 0);
    if (own == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return hostReasoned(kLockFailed);
    }
    OVERLAPPED at = byteAt(offset);
    if (!LockFileEx(own, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD error = GetLastError();
      CloseHandle(own);
      errno = errnoFor(error);
      if (error == ERROR_LOCK_VIOLATION) return hostReasoned(kBusy);
      return hostReasoned(meansNoRangeLocks(error) ? kNoLocks : kLockFailed);
    }
    *held = adopt(own, std::wstring(), volume, false);
    return hostReasoned(kLocked);
  }

  // Windows cannot ask about a lock without taking it: the byte is taken
  // through a handle of its own and let go at once.
  Reasoned<ByteLock> byteLocked(int fd, uint64_t offset) override {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return hostReasoned(kByteUnknown);
    HANDLE probe = ReOpenFile(h, GENERIC_READ, kShareAll, 0);
    if (probe == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return hostReasoned(kByteUnknown);
    }
    OVERLAPPED at = byteAt(offset);
    const bool locked =
        LockFileEx(probe, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
    const DWORD error = locked ? 0 : GetLastError();
    if (locked) {
      at = byteAt(offset);
      UnlockFileEx(probe, 0, 1, 0, &at);
    }
    CloseHandle(probe);
    if (locked) return kByteFree;
    if (error == ERROR_LOCK_VIOLATION) return kByteHeld;
    return {kByteUnknown, SysError(errnoFor(error))};
  }

  Status pause(int milliseconds) override {
    for (int waited = 0; waited < milliseconds; waited += kWaitSliceMs) {
      if (breakCameMeanwhile()) return hostStatus(false);
      Sleep(static_cast<DWORD>(milliseconds - waited < kWaitSliceMs ? milliseconds - waited
                                                                    : kWaitSliceMs));
    }
    return hostStatus(!breakCameMeanwhile());
  }

  Reasoned<LinkResult> hardLink(const char* from, const char* to) override {
    if (CreateHardLinkW(hostPath(to).c_str(), hostPath(from).c_str(), nullptr))
      return hostReasoned(kLinked);
    DWORD error = GetLastError();
    errno = errnoFor(error);
    return hostReasoned(meansNoLinks(error) ? kNoLinks : kLinkFailed);
  }

  Status renameNoReplace(const char* from, const char* to) override {
    const std::wstring target = hostPath(to);
    if (MoveFileExW(hostPath(from).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
      return hostStatus(true);
    setErrnoFromLastError();
    return hostStatus(false);
  }

  Status renameReplacing(const char* from, const char* to) override {
    const std::wstring source = hostPath(from);
    const std::wstring target = hostPath(to);
    ReadOnlyTarget readOnly = clearReadOnly(target);
    bool moved = false;
    DWORD error = 0;
    for (int waited = 0;; waited += kBusyRetryMs) {
      moved = MoveFileExW(source.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      error = moved ? 0 : GetLastError();
      // Another program (the board) may hold the target open for a
      // moment: try again for a while.
      if (moved || waited >= kBusyRetryForMs || breakPending() || !meansBusy(error)) break;
      Sleep(kBusyRetryMs);
    }
    if (!moved) {
      if (readOnly.cleared) setAttributesOf(target, readOnly.attributes);
      errno = heldOpenElsewhere(target) ? EBUSY : errnoFor(error);
      return hostStatus(false);
    }
    // The file that lost the attribute with the name keeps other names:
    // it gets it back at once.
    if (readOnly.cleared && readOnly.links > 1)
      restoreReadOnlyById(folderOf(target), readOnly.fileId);
    return hostStatus(true);
  }

  // Windows has no exchange of two names, no file without a name, and no
  // leases: its share modes already keep a writer and a replacement apart.
  Reasoned<ExchangeResult> exchange(const char*, const char*) override {
    errno = ENOSYS;
    return hostReasoned(kNoExchange);
  }

  Result<int> createUnnamed(const char*) override { return Result<int>(SysError(ENOSYS), -1); }

  Status nameUnnamed(int, const char*) override {
    errno = ENOSYS;
    return hostStatus(false);
  }

  Reasoned<LeaseResult> takeLease(int) override {
    errno = ENOSYS;
    return hostReasoned(kNoLeases);
  }

  bool leaseBroken(int) override { return false; }

  void endLease(int) override {}

  Status remove(const char* path) override {
    const std::wstring wide = hostPath(path);
    // Windows deletes no read-only file. The attribute is cleared through a
    // handle of the name itself, kept open over the deletion: when the file
    // keeps another name (the DIR file, of which this was the second), the
    // attribute goes back on it through that handle.
    HANDLE h = openForAttributes(wide, true, true);
    BY_HANDLE_FILE_INFORMATION data = {};
    bool cleared = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &data) &&
                   (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) &&
                   setAttributes(h, data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    const bool deleted = DeleteFileW(wide.c_str()) != 0;
    const DWORD error = deleted ? 0 : GetLastError();
    if (cleared && (!deleted || data.nNumberOfLinks > 1)) setAttributes(h, data.dwFileAttributes);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (deleted) return hostStatus(true);
    errno = error == ERROR_ACCESS_DENIED && heldOpenElsewhere(wide) ? EBUSY : errnoFor(error);
    return hostStatus(false);
  }

  Status syncFolder(const char* path) override {
    // Renames are flushed with the folder's own handle where the file
    // system allows it; where it does not (FAT, many network shares, a
    // folder this user may not write), they are as lasting as the file
    // system makes them, as on POSIX.
    HANDLE h = CreateFileW(hostPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return hostStatus(true);
    bool ok = FlushFileBuffers(h) != 0;
    DWORD error = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (ok || error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER)
      return hostStatus(true);
    errno = errnoFor(error);
    return hostStatus(false);
  }

  Result<long> writeStandard(int stream, const void* buf, size_t n, bool evenAfterBreak) override {
    return hostCount(writeStandardStream(stream, buf, n, evenAfterBreak));
  }

  bool breakPending() override { return ::breakPending(); }

  bool environment(const char* name, std::string* value) override {
    std::wstring wide;
    if (!environmentVariable(wideFromOem(name).c_str(), &wide)) return false;
    *value = oemFromWide(wide);
    return true;
  }

  // By the owner's SID: FileInfo's owner is 0 for every file here. A
  // volume without access rules (FAT) has no owners: no file is anyone's.
  bool isOwnFile(const char* path, const FileInfo&) override {
    std::wstring wide = hostPath(path);
    if (refuseDevice(wide)) return false;
    HANDLE h = CreateFileW(wide.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &descriptor);
    CloseHandle(h);
    const bool mine = error == ERROR_SUCCESS && owner && isThisProcessOwner(owner);
    if (descriptor) LocalFree(descriptor);
    return mine;
  }

 private:
  // A handle of the table: a file, with the volume it lies on, or a lock
  // (named by `lockName`), released when it is closed: the mutex of an
  // exclusive one, or the handle that holds the byte-range lock of a
  // shared one.
  struct Slot {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring lockName;
    bool sharedLock = false;
    DWORD volume = 0;
  };

  // True when a shared holder (of this process or another) holds the file
  // `h` is open on: its range cannot be locked exclusively. The range is
  // tried through a handle of its own, closed again at once, so that the
  // caller's handle never held a byte-range lock. A volume without
  // byte-range locks has no shared holders either.
  static bool sharedHolderOf(HANDLE h) {
    HANDLE probe = ReOpenFile(h, GENERIC_READ, kShareAll, 0);
    if (probe == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at = sharedRange();
    const bool locked =
        LockFileEx(probe, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
    const DWORD error = locked ? 0 : GetLastError();
    if (locked) {
      at = sharedRange();
      UnlockFileEx(probe, 0, 1, 0, &at);
    }
    CloseHandle(probe);
    return error == ERROR_LOCK_VIOLATION;
  }

  // A shared lock on the file `h` is open on, through a handle of its own
  // (a new open of the same file, so that it outlives `h`).
  LockResult takeShared(HANDLE h, const std::wstring& key, DWORD volume, int* held) {
    if (h == INVALID_HANDLE_VALUE) return kLockFailed;
    HANDLE own = ReOpenFile(h, GENERIC_READ, kShareAll, 0);
    if (own == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      return kLockFailed;
    }
    OVERLAPPED at = sharedRange();
    if (!LockFileEx(own, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      DWORD error = GetLastError();
      CloseHandle(own);
      errno = errnoFor(error);
      if (error == ERROR_LOCK_VIOLATION) return kBusy;
      return meansNoRangeLocks(error) ? kNoLocks : kLockFailed;
    }
    *held = adopt(own, key, volume, true);
    return kLocked;
  }

  static bool refuseDevice(const std::wstring& path) {
    if (!namesADevice(path)) return false;
    errno = EINVAL;
    return true;
  }

  // True when another program holds `path` open without letting it be
  // deleted, which is why it can be neither replaced nor removed.
  static bool heldOpenElsewhere(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
  }

  int adoptFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION data;
    DWORD volume = GetFileInformationByHandle(h, &data) ? data.dwVolumeSerialNumber : 0;
    return adopt(h, std::wstring(), volume, false);
  }

  int adopt(HANDLE h, const std::wstring& lockName, DWORD volume, bool sharedLock) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t i = 0;
    while (i < slots_.size() && slots_[i].handle != INVALID_HANDLE_VALUE) ++i;
    if (i == slots_.size()) slots_.emplace_back();
    slots_[i].handle = h;
    slots_[i].lockName = lockName;
    slots_[i].sharedLock = sharedLock;
    slots_[i].volume = volume;
    return static_cast<int>(i) + kFirstFd;
  }

  HANDLE handleOf(int fd, DWORD* volume = nullptr) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t i = static_cast<size_t>(fd - kFirstFd);
    if (fd < kFirstFd || i >= slots_.size() || slots_[i].handle == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return INVALID_HANDLE_VALUE;
    }
    if (volume) *volume = slots_[i].volume;
    return slots_[i].handle;
  }

  HANDLE release(int fd) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return h;
    std::lock_guard<std::mutex> hold(mutex_);
    Slot& slot = slots_[static_cast<size_t>(fd - kFirstFd)];
    if (!slot.lockName.empty() && !slot.sharedLock) ReleaseMutex(h);
    slot = Slot();
    return h;
  }

  // Numbers below this are the standard streams' on POSIX; no file here
  // takes them, so that no number is read as a stream.
  static const int kFirstFd = 3;
  std::mutex mutex_;
  std::vector<Slot> slots_;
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
    case EILSEQ:
      return "A name the console's code page cannot spell";
    default:
      return strerror(error);
  }
}

int hostProcessId() { return static_cast<int>(GetCurrentProcessId()); }

uint32_t hostUserId() { return 0; }

Platform& systemHost() {
  static Win32Platform win32;
  return win32;
}
