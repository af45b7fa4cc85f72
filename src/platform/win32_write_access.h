// Platform::writeAccess on Windows (see platform.h).
#ifndef DIRWEED_PLATFORM_WIN32_WRITE_ACCESS_H_
#define DIRWEED_PLATFORM_WIN32_WRITE_ACCESS_H_

#include "platform/platform.h"

bool win32WriteAccess(const char* path, WriteAccess* access);

#endif  // DIRWEED_PLATFORM_WIN32_WRITE_ACCESS_H_
