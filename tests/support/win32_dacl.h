// Gives a file or folder on Windows the access rules a test needs, written
// as SDDL ("D:(A;;FA;;;WD)"). Windows only.
#ifndef DIRWEED_SUPPORT_WIN32_DACL_H_
#define DIRWEED_SUPPORT_WIN32_DACL_H_

#include <string>

// Replaces the DACL of `path` with the one `sddl` describes, protected from
// inheritance or not. False when the host refuses it.
bool setDacl(const std::string& path, const wchar_t* sddl, bool isProtected);

#endif  // DIRWEED_SUPPORT_WIN32_DACL_H_
