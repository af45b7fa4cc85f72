/*
 * Turns SDDL text into a security descriptor and applies its DACL to a named file or folder,
 * replacing the old one.
 */
#include "support/win32_dacl.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "support/wide_names.h"

bool setDacl(const std::string& path, const wchar_t* sddl, bool isProtected) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // `dacl` points into `descriptor`, which must therefore stay allocated until the DACL has been
  // set.
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  // The call below takes a non-const name, hence a writable copy.
  std::wstring path16 = widened(path);
  const DWORD error = SetNamedSecurityInfoW(
      &path16[0], SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION),
      nullptr, nullptr, dacl, nullptr);
  // The conversion allocated the descriptor, and the caller has to release it with LocalFree.
  LocalFree(descriptor);
  return error == ERROR_SUCCESS;
}
