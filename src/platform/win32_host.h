// What the Windows side of the platform layer shares among its files: the
// conversion of the system's byte paths to the wide paths of Win32, the
// translation of Win32 errors to the errno values the rest reports, and
// the main thread's blocked call, which a console break cancels.
#ifndef DIRWEED_PLATFORM_WIN32_HOST_H_
#define DIRWEED_PLATFORM_WIN32_HOST_H_

#include <windows.h>

#include <string>

// `bytes` in the console's OEM code page, as DOS programs wrote names, to
// UTF-16. Every byte has a character there, so the conversion never fails.
std::wstring wideFromOem(const std::string& bytes);
// The other way; a character the code page lacks becomes '?'.
std::string oemFromWide(const std::wstring& wide);
// A path for the file calls: converted, and made absolute in the \\?\ form
// when it is too long for the old limit of 260 characters.
std::wstring hostPath(const char* path);
// A \\?\ path made ordinary again where it can be.
std::wstring withoutLongPrefix(const std::wstring& path);

// errno for a Win32 error code, and errno set from GetLastError().
int errnoFor(DWORD error);
void setErrnoFromLastError();

// Cancels the call the main thread is blocked in (a write to a pipe nobody
// reads), so that a break is acted on. Nothing when it is not blocked.
void cancelMainThreadCall();
// Remembers the calling thread as the main one.
void rememberMainThread();

#endif  // DIRWEED_PLATFORM_WIN32_HOST_H_
