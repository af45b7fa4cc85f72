#include "names/folder_names.h"

#include <errno.h>
#include <string.h>

#include <set>

#include "platform/host_path.h"

NameRecord upperRecord(const char* name, size_t length) {
  NameRecord record;
  memset(record.bytes, 0, sizeof record.bytes);
  for (size_t i = 0; i < length && i < sizeof record.bytes; ++i)
    record.bytes[i] = upperAscii(name[i]);
  return record;
}

std::string folderKey(Platform& platform, const std::string& folder) {
  std::string resolved;
  // Resolved, a path is spelt as the folder's own names are, in their case.
  return platform.resolvePath(folder.c_str(), &resolved) ? resolved : folder;
}

const char* dosNameOf(const char* name, const char* alias) {
  if (isDosFileName(name, strlen(name))) return name;
  return alias && isDosFileName(alias, strlen(alias)) ? alias : nullptr;
}

FolderFile folderFileKind(Platform& platform, const std::string& folder, const char* name,
                          FileInfo::Kind kind) {
  if (kind == FileInfo::kRegular) return FolderFile::kFile;
  if (kind != FileInfo::kLink) return FolderFile::kNoFile;
  FileInfo info;
  if (platform.pathInfo(hostPathIn(folder, name).c_str(), true, &info))
    return info.kind == FileInfo::kRegular ? FolderFile::kFile : FolderFile::kNoFile;
  // A dangling link, or one through something that is no folder, leads
  // to no file; any other failure tells nothing.
  return errno == ENOENT || errno == ENOTDIR ? FolderFile::kNoFile : FolderFile::kUnknown;
}

bool isSearchable(Platform& platform, const std::string& folder) {
  if (!hostChecksTraversal()) return true;
  // Looking up "." in it needs the right to search it, as any name does;
  // a folder that can only be read still lists its names.
  FileInfo info;
  return platform.pathInfo(hostPathIn(folder, ".").c_str(), false, &info);
}

bool FolderNames::build(const std::vector<std::string>& folders, Failure* failure) {
  *failure = Failure();
  count_ = 0;
  store_.holdNothing();
  listed_.clear();
  states_.clear();
  auto fail = [&](const std::string& folder, SysError error = takeHostError()) {
    failure->folder = folder;
    count_ = 0;
    store_.holdNothing();
    listed_.clear();
    states_.clear();
    errno = error.code();
    return false;
  };
  if (!store_.create()) return fail("");
  uint64_t count = 0;
  {
    // The sorter's buffer lives only while the store is filled.
    NameSorter sorter(platform_, store_.file(), runRecords_);
    std::set<std::string> listed;
    for (const std::string& folder : folders) {
      FileInfo info;
      if (!platform_.pathInfo(folder.c_str(), true, &info)) return fail(folder);
      if (info.kind != FileInfo::kDirectory) {
        errno = ENOTDIR;
        return fail(folder);
      }
      states_.push_back(info);
      if (!listed.insert(folderKey(platform_, folder)).second) continue;
      if (!isSearchable(platform_, folder)) {
        failure->unchecked = true;
        return fail(folder);
      }
      Status stored;
      const bool whole = platform_.listFolderEach(
          folder.c_str(), [&](const char* name, FileInfo::Kind kind, const char* alias) {
            const char* dosName = dosNameOf(name, alias);
            if (!dosName) return true;
            switch (folderFileKind(platform_, folder, name, kind)) {
              case FolderFile::kNoFile:
                return true;
              case FolderFile::kUnknown:
                failure->unchecked = true;
                failure->name = name;
                return false;
              case FolderFile::kFile:
                break;
            }
            stored = sorter.add(upperRecord(dosName, strlen(dosName)));
            return static_cast<bool>(stored);
          });
      if (!stored) return fail("", stored.error());
      if (!whole) return fail(folder);
    }
    Status sorted = sorter.flush();
    if (sorted) sorted = sorter.merge();
    if (!sorted) return fail("", sorted.error());
    count = sorter.count();
  }
  if (!store_.index(count)) return fail("");
  count_ = count;
  listed_ = folders;
  return true;
}

bool FolderNames::unchanged(const std::vector<std::string>& folders) {
  if (listed_.empty() || folders != listed_) return false;
  for (size_t i = 0; i < listed_.size(); ++i) {
    FileInfo now;
    if (!platform_.pathInfo(listed_[i].c_str(), true, &now) || !now.sameFile(states_[i]) ||
        now.modifiedNs != states_[i].modifiedNs)
      return false;
  }
  return true;
}

FolderNames::Held FolderNames::holds(const EntryName& name) {
  const int64_t found = store_.find(name.text);
  if (found == NameStore::kLost) return Held::kLost;
  return found == NameStore::kAbsent ? Held::kAbsent : Held::kHeld;
}
