// Who may write a file or folder on Windows, for WriteAccess: its owner
// and the allow entries of its DACL. The running user, SYSTEM,
// Administrators and TrustedInstaller are trusted; an entry that lets
// anyone else write is named.
#include "platform/win32_write_access.h"

#include <errno.h>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32_files.h"
#include "platform/win32_host.h"

namespace {

const wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// OWNER RIGHTS: whatever the owner is.
const wchar_t kOwnerRights[] = L"S-1-3-4";

// What lets an account change a file's bytes or take it from its user.
const DWORD kFileWrites = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE |
                          GENERIC_WRITE | GENERIC_ALL;
// What lets an account take away or rename what a folder holds, or the
// folder itself. Adding a file or a folder is not among them: every
// drive's root lets any user do that, and it takes nothing from another,
// as a sticky folder on POSIX.
const DWORD kFolderWrites = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_ALL;

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalSid = std::unique_ptr<void, LocalFreeDeleter>;

// The running process's user, as a SID held in `*storage`.
PSID processUser(std::vector<BYTE>* storage) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  storage->assign(size ? size : 1, 0);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, storage->data(), size, &size);
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(storage->data())->User.Sid : nullptr;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != 0; }

bool isSid(PSID sid, const wchar_t* text) {
  PSID other = nullptr;
  if (!ConvertStringSidToSidW(text, &other)) return false;
  LocalSid hold(other);
  return EqualSid(sid, other) != 0;
}

// The account's name as a message shows it: DOMAIN\name, or its SID.
std::string nameOf(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    std::wstring full = domainSize > 0 ? std::wstring(domain) + L"\\" + name : name;
    return oemFromWide(full);
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  LocalSid hold(text);
  return oemFromWide(text);
}

}  // namespace

bool win32WriteAccess(const char* path, WriteAccess* access) {
  *access = WriteAccess();
  const std::wstring wide = hostPath(path);
  HANDLE h = CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    setErrnoFromLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION about = {};
  const bool isFolder = GetFileInformationByHandle(h, &about) &&
                        (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(h, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
  CloseHandle(h);
  const std::string shown = oemFromWide(withoutLongPrefix(wide));
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
    // FAT and exFAT keep no owner and no rules: anyone may write anything.
    access->owner = WriteAccess::kOtherUser;
    access->ownerName = "nobody (the volume keeps no owners)";
    access->otherWriter = "everyone (the volume keeps no access rules)";
    access->fix = "keep the journal on an NTFS volume";
    return true;
  }
  if (error != ERROR_SUCCESS) {
    errno = errnoFor(error);
    return false;
  }
  LocalSid holdDescriptor(descriptor);
  std::vector<BYTE> userStorage;
  PSID user = processUser(&userStorage);
  auto trusted = [&](PSID sid) {
    return (user && EqualSid(sid, user)) || isWellKnown(sid, WinLocalSystemSid) ||
           isWellKnown(sid, WinBuiltinAdministratorsSid) || isSid(sid, kTrustedInstaller);
  };
  const bool ownerTrusted = owner && trusted(owner);
  access->owner = ownerTrusted ? WriteAccess::kThisUser : WriteAccess::kOtherUser;
  access->ownerName = owner ? nameOf(owner) : "nobody";
  if (!dacl) {
    access->otherWriter = "everyone (it has no access list)";
    access->fix = "icacls \"" + shown + "\" /reset";
    return true;
  }
  const DWORD writes = isFolder ? kFolderWrites : kFileWrites;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const ACE_HEADER* header = static_cast<ACE_HEADER*>(entry);
    // An entry only for what the folder's new files inherit is not this one's.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    const ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (!(allowed->Mask & writes)) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (trusted(sid) || (ownerTrusted && isSid(sid, kOwnerRights))) continue;
    const std::string name = nameOf(sid);
    access->otherWriter = name + " through its access list";
    access->fix = "icacls \"" + shown + "\" /remove:g \"" + name + "\"";
    return true;
  }
  return true;
}
