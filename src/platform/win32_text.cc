// Paths, errors and the main thread for the Windows side.
#include <errno.h>

#include "platform/win32_host.h"

namespace {

// Paths from this length on take the \\?\ form: the old limit is 260
// characters with the terminating zero, and a folder may be 12 shorter.
const size_t kLongPathFrom = 248;

// Null until rememberMainThread() stores a handle here, and cancelMainThreadCall() does nothing
// while it is null.
HANDLE mainThread = nullptr;

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring wideFromOem(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  // The first call only measures. The byte count is passed explicitly, so `n` includes no
  // terminating zero and the string gets exactly `n` characters.
  int n =
      MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
  return wide;
}

std::string oemFromWide(const std::wstring& wide, bool* exact) {
  if (exact) *exact = true;
  if (wide.empty()) return std::string();
  // Without WC_NO_BEST_FIT_CHARS a character the OEM code page lacks could silently turn into a
  // look-alike. With it the default character is put in and `substituted` is set, which is how
  // `*exact` becomes false.
  int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  BOOL substituted = FALSE;
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      &bytes[0], n, nullptr, &substituted);
  if (exact) *exact = !substituted;
  return bytes;
}

std::wstring hostPath(const char* path) {
  std::wstring wide = wideFromOem(path);
  if (startsWith(wide, L"\\\\?\\")) return wide;
  // A short path is used as it is unless it is relative to a long current
  // folder: what counts is the length of the full path.
  bool absolute = (wide.size() >= 3 && wide[1] == L':' && (wide[2] == L'\\' || wide[2] == L'/')) ||
                  startsWith(wide, L"\\\\") || startsWith(wide, L"//");
  if (wide.size() < kLongPathFrom && absolute) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  // The measuring call counts the terminating zero but this one does not, hence the resize to the
  // second result.
  n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  full.resize(n);
  if (full.size() < kLongPathFrom) return wide;
  if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) return full;
  // The two leading backslashes give way to the prefix: \\server\share becomes
  // \\?\UNC\server\share.
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring withoutLongPrefix(const std::wstring& path) {
  // This test comes first because a UNC path also matches the shorter prefix below, which would
  // leave "UNC\server" behind.
  if (startsWith(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  // A path of 247 characters after the prefix loses it; one of 248 keeps it, as it needs the long
  // form to be opened.
  if (startsWith(path, L"\\\\?\\") && path.size() - 4 < kLongPathFrom) return path.substr(4);
  return path;
}

// Several Windows errors share one errno value, so the mapping can't be reversed; a code not
// listed becomes EIO.
int errnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_FILE_READ_ONLY:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DELETE_PENDING:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_ENOUGH_QUOTA:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, which the headers lack
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

// Call this straight after the failed call, since another API call in between may overwrite the
// last error.
void setErrnoFromLastError() { errno = errnoFor(GetLastError()); }

void rememberMainThread() {
  if (mainThread) return;
  // GetCurrentThread() gives a pseudo handle that means whichever thread uses it. Duplicating it
  // yields a real handle that other threads can use, so the first call must come from the main
  // thread.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
}

void cancelMainThreadCall() {
  // A blocking call cancelled this way fails with ERROR_OPERATION_ABORTED, which errnoFor() turns
  // into EINTR.
  if (mainThread) CancelSynchronousIo(mainThread);
}
