#include "platform/win32_files.h"

#include <map>
#include <mutex>

namespace {

// Win32 time stamps count 100-nanosecond steps.
int64_t nanoseconds(const FILETIME& time) {
  ULARGE_INTEGER t;
  t.LowPart = time.dwLowDateTime;
  t.HighPart = time.dwHighDateTime;
  return static_cast<int64_t>(t.QuadPart * 100ULL);
}

// FAT and exFAT have no file numbers: what Windows reports as one is where
// the file's folder entry lies, and a rename to a longer name moves it.
// Their files are told apart by their creation time instead, which a
// rename keeps.
bool volumeWithoutFileNumbers(HANDLE handle, DWORD volume) {
  static std::mutex guard;
  static std::map<DWORD, bool> known;
  std::lock_guard<std::mutex> hold(guard);
  auto found = known.find(volume);
  if (found != known.end()) return found->second;
  wchar_t system[MAX_PATH + 1] = {};
  bool fat = false;
  if (GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, system,
                                    MAX_PATH + 1)) {
    std::wstring name = system;
    fat = name == L"FAT" || name == L"FAT32" || name == L"exFAT";
  }
  known[volume] = fat;
  return fat;
}

bool isLinkTag(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

bool sameIgnoringCase(const std::wstring& a, const wchar_t* b) {
  size_t n = wcslen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (towupper(a[i]) != towupper(b[i])) return false;
  return true;
}

}  // namespace

bool describeHandle(HANDLE handle, bool ofLinkItself, DWORD volume, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) return false;
  FileInfo made;
  // Other reparse points (deduplicated, compressed or cloud files) are
  // files like any other.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && ofLinkItself && isLinkTag(handle))
    made.kind = FileInfo::kLink;
  else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    made.kind = FileInfo::kDirectory;
  else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE || GetFileType(handle) != FILE_TYPE_DISK)
    made.kind = FileInfo::kOther;
  else
    made.kind = FileInfo::kRegular;
  made.device = volume ? volume : data.dwVolumeSerialNumber;
  made.inode = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  if (volumeWithoutFileNumbers(handle, static_cast<DWORD>(made.device))) {
    ULARGE_INTEGER created;
    created.LowPart = data.ftCreationTime.dwLowDateTime;
    created.HighPart = data.ftCreationTime.dwHighDateTime;
    made.inode = created.QuadPart;
    made.numbered = false;
  }
  made.size =
      static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  made.modifiedNs = nanoseconds(data.ftLastWriteTime);
  made.attributes = data.dwFileAttributes & kKeptAttributes;
  made.links = data.nNumberOfLinks;
  *info = made;
  return true;
}

HANDLE openForAttributes(const std::wstring& path, bool ofLink, bool change) {
  DWORD access = FILE_READ_ATTRIBUTES | (change ? FILE_WRITE_ATTRIBUTES : 0);
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (ofLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool setAttributes(HANDLE handle, DWORD attributes) {
  // Time stamps of 0 are left as they are: writing back ones read a moment
  // ago could undo the change time of a write that came in between.
  FILE_BASIC_INFO basic = {};
  // 0 would mean "leave as is"; a file with none is "normal".
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool namesADevice(const std::wstring& path) {
  size_t start = path.find_last_of(L"\\/:");
  std::wstring name = path.substr(start == std::wstring::npos ? 0 : start + 1);
  name = name.substr(0, name.find(L'.'));
  while (!name.empty() && name.back() == L' ') name.pop_back();
  static const wchar_t* const kDevices[] = {L"CON",    L"PRN",     L"AUX",   L"NUL",
                                            L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (const wchar_t* device : kDevices)
    if (sameIgnoringCase(name, device)) return true;
  // COM0 to COM9 and LPT0 to LPT9, the superscript digits included.
  if (name.size() == 4 && (sameIgnoringCase(name.substr(0, 3), L"COM") ||
                           sameIgnoringCase(name.substr(0, 3), L"LPT"))) {
    wchar_t digit = name[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
           digit == L'\u00b3';
  }
  return false;
}
