// File facts on Windows that more than one call needs: a file's identity
// and kind, its attributes, and the names that are devices, not files.
#ifndef DIRWEED_PLATFORM_WIN32_FILES_H_
#define DIRWEED_PLATFORM_WIN32_FILES_H_

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Every open shares reading, writing and deleting, so that the board may
// go on reading and appending while a run reads, and a name may be renamed
// while a handle to it is open.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes a DIR file passes on to its new contents.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// What a status query tells, for the open `handle`. `ofLinkItself` when it
// was opened without following a symbolic link: only then can it be one.
// `volume` overrides the handle's own volume serial when not 0 (a handle's
// file never moves to another volume, though wine forgets the serial of a
// handle whose file was renamed).
bool describeHandle(HANDLE handle, bool ofLinkItself, DWORD volume, FileInfo* info);

// Opens `path` only to query or change its attributes: allowed whoever
// else has it open, and on the name itself when `ofLink` (a symbolic link
// is not followed).
HANDLE openForAttributes(const std::wstring& path, bool ofLink, bool change);

// Sets the attributes through an open handle, leaving its time stamps to
// the system.
bool setAttributes(HANDLE handle, DWORD attributes);

// True when the last component of `path` is a device's name (CON, NUL,
// AUX, PRN, COM1, LPT1 and their kin, with or without an extension):
// opening such a name opens the device, a modem's port perhaps.
bool namesADevice(const std::wstring& path);

#endif  // DIRWEED_PLATFORM_WIN32_FILES_H_
