#include <windows.h>

#include "platform/win32_host.h"

bool environmentVariable(const wchar_t* name, std::wstring* value) {
  // A variable set to nothing reads as 0 characters, as one that is not
  // set does; only the error tells them apart.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);  // with the terminator
  if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  // The value may grow between two calls: ask again with the new size.
  for (;;) {
    value->assign(size > 0 ? size : 1, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD room = static_cast<DWORD>(value->size());
    const DWORD got = GetEnvironmentVariableW(name, &(*value)[0], room);
    if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (got < room) {
      value->resize(got);
      return true;
    }
    size = got;
  }
}
