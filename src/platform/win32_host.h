// What the Windows side of the platform layer shares among its files: the
// conversion of the system's byte paths to the wide paths of Win32, the
// translation of Win32 errors to the errno values the rest reports, and
// the main thread's blocked call, which a console break cancels.
#ifndef DIRWEED_PLATFORM_WIN32_HOST_H_
#define DIRWEED_PLATFORM_WIN32_HOST_H_

#include <windows.h>

#include <string>

// `bytes` in the console's OEM code page, as DOS programs wrote names, to
// UTF-16.
std::wstring wideFromOem(const std::string& bytes);
// The other way. A character the code page lacks becomes '?', never a
// look-alike letter (which could name another file); `*exact` tells
// whether any did.
std::string oemFromWide(const std::wstring& wide, bool* exact = nullptr);
// A path for the file calls: converted, and made absolute in the \\?\ form
// when it is too long for the old limit of 260 characters.
std::wstring hostPath(const char* path);
// A \\?\ path made ordinary again where it can be.
std::wstring withoutLongPrefix(const std::wstring& path);

// The process's own value of the environment variable `name`, wide; false
// when it is not set.
bool environmentVariable(const wchar_t* name, std::wstring* value);

// errno for a Win32 error code, and errno set from GetLastError().
int errnoFor(DWORD error);
void setErrnoFromLastError();

// Cancels the call the main thread is blocked in. Only the stream writer
// calls it, while the main thread is in a write to a pipe nobody reads.
void cancelMainThreadCall();
// Platform::writeStandard.
long writeStandardStream(int stream, const void* buf, size_t n, bool evenAfterBreak);
// Remembers the calling thread as the main one.
void rememberMainThread();

#endif  // DIRWEED_PLATFORM_WIN32_HOST_H_
