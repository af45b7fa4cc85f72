/*
 * Lists download folders into a sorted name store and answers whether a file name is in it.
 * build() walks each folder, reduces every entry to the name DOS would use, drops what is no file
 * and passes the rest through a sorter into the store, which is then indexed. holds() looks names
 * up in that index, so it depends on a completed build(). unchanged() compares the folders with
 * the states build() noted, which tells a caller whether the stored names still stand.
 */
#include "names/folder_names.h"

#include <string.h>

#include <cerrno>

#include <set>

#include "platform/host_path.h"

// Pads with NULs as parseEntryName does, so a stored name and one looked up have the same form;
// bytes beyond the record's size are dropped.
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

// The result points into one of the arguments and lives no longer than they do; build() copies it
// into a record at once. "Long file name.txt" with a null alias gives null.
const char* dosNameOf(const char* name, const char* alias) {
  if (isDosFileName(name, strlen(name))) return name;
  return alias && isDosFileName(alias, strlen(alias)) ? alias : nullptr;
}

Reasoned<FolderFile> folderFileKind(Platform& platform, const std::string& folder, const char* name,
                                    FileInfo::Kind kind) {
  // Only links cost a second lookup; for other entries the listing's kind decides.
  if (kind == FileInfo::kRegular) return FolderFile::kFile;
  if (kind != FileInfo::kLink) return FolderFile::kNoFile;
  FileInfo info;
  const Status looked = platform.pathInfo(hostPathIn(folder, name).c_str(), true, &info);
  if (looked) return info.kind == FileInfo::kRegular ? FolderFile::kFile : FolderFile::kNoFile;
  // A dangling link, or one through something that is no folder, leads
  // to no file; any other failure tells nothing.
  const SysError error = looked.error();
  if (error.is(ENOENT) || error.is(ENOTDIR)) return FolderFile::kNoFile;
  return {FolderFile::kUnknown, error};
}

Status isSearchable(Platform& platform, const std::string& folder) {
  if (!hostChecksTraversal()) return Status::ok();
  // Looking up "." in it needs the right to search it, as any name does;
  // a folder that can only be read still lists its names.
  FileInfo info;
  return platform.pathInfo(hostPathIn(folder, ".").c_str(), false, &info);
}

Status FolderNames::build(const std::vector<std::string>& folders, Failure* failure) {
  *failure = Failure();
  count_ = 0;
  store_.holdNothing();
  listed_.clear();
  states_.clear();
  // Every failure goes through here, so a build that fails halfway leaves no names and no folder
  // list. It leaves `unchecked` and `name` alone: they are set before the call.
  auto fail = [&](const std::string& folder, SysError error) {
    failure->folder = folder;
    count_ = 0;
    store_.holdNothing();
    listed_.clear();
    states_.clear();
    return Status(error);
  };
  const Status created = store_.create();
  if (!created) return fail("", created.error());
  uint64_t count = 0;
  {
    // The sorter's buffer lives only while the store is filled.
    NameSorter sorter(platform_, store_.file(), runRecords_);
    std::set<std::string> listed;
    for (const std::string& folder : folders) {
      FileInfo info;
      const Status looked = platform_.pathInfo(folder.c_str(), true, &info);
      if (!looked) return fail(folder, looked.error());
      if (info.kind != FileInfo::kDirectory) return fail(folder, SysError(ENOTDIR));
      // Noted before the duplicate check, so that states_ keeps one entry per given folder, in
      // step with listed_: /dl1, /dl2, /dl1 gives three states but two listings.
      states_.push_back(info);
      if (!listed.insert(folderKey(platform_, folder)).second) continue;
      const Status searchable = isSearchable(platform_, folder);
      if (!searchable) {
        failure->unchecked = true;
        return fail(folder, searchable.error());
      }
      Status stored;
      // Why the walk stopped at a name whose file cannot be told.
      SysError unknown;
      const Status whole = platform_.listFolderEach(
          folder.c_str(), [&](const char* name, FileInfo::Kind kind, const char* alias) {
            const char* dosName = dosNameOf(name, alias);
            if (!dosName) return true;
            const Reasoned<FolderFile> file = folderFileKind(platform_, folder, name, kind);
            switch (file) {
              case FolderFile::kNoFile:
                return true;
              case FolderFile::kUnknown:
                // Taking the name for absent could hide a file that is there, so the whole build
                // is given up.
                failure->unchecked = true;
                failure->name = name;
                unknown = file.error();
                return false;
              case FolderFile::kFile:
                break;
            }
            stored = sorter.add(upperRecord(dosName, strlen(dosName)));
            return static_cast<bool>(stored);
          });
      // Checked before the walk's own result: a sorter failure also stops the walk, and the folder
      // must not be blamed for it.
      if (!stored) return fail("", stored.error());
      if (!whole) return fail(folder, failure->unchecked ? unknown : whole.error());
    }
    Status sorted = sorter.flush();
    if (sorted) sorted = sorter.merge();
    if (!sorted) return fail("", sorted.error());
    count = sorter.count();
  }
  const Status indexed = store_.index(count);
  if (!indexed) return fail("", indexed.error());
  count_ = count;
  // Set only once the index stands, so unchanged() cannot vouch for an unfinished build.
  listed_ = folders;
  return Status::ok();
}

bool FolderNames::unchanged(const std::vector<std::string>& folders) {
  // Order and repeats count too. After a build of no folders the answer is false as well.
  if (listed_.empty() || folders != listed_) return false;
  for (size_t i = 0; i < listed_.size(); ++i) {
    FileInfo now;
    // A folder that can no longer be looked up counts as changed.
    if (!platform_.pathInfo(listed_[i].c_str(), true, &now) || !now.sameFile(states_[i]) ||
        now.modifiedNs != states_[i].modifiedNs)
      return false;
  }
  return true;
}

Reasoned<FolderNames::Held> FolderNames::holds(const EntryName& name) {
  const int64_t found = store_.find(name.text);
  if (found == NameStore::kLost) return {Held::kLost, store_.error()};
  return found == NameStore::kAbsent ? Held::kAbsent : Held::kHeld;
}
