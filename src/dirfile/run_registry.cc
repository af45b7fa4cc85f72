#include "dirfile/run_registry.h"

#include <algorithm>

#include "dirfile/safe_rewrite.h"
#include "names/entry_name.h"
#include "platform/host_path.h"

// Two spellings of one folder, or one folder seen through a bind mount,
// give one key.
std::string RunRegistry::folderKey(const RewriteNames& names) const {
  FileInfo folder;
  if (platform_.pathInfo(names.folder.c_str(), true, &folder))
    return std::to_string(folder.device) + ":" + std::to_string(folder.inode);
  return names.folder;
}

std::string RunRegistry::backupKey(const RewriteNames& names) const {
  return folderKey(names) + "/" + hostBaseNameOf(names.backup);
}

void RunRegistry::madeBackup(const RewriteNames& names, const char* shown) {
  backupsMade_[backupKey(names)] = shown;
  backupsIn_[folderKey(names)].push_back({names.backup, hostBaseNameOf(names.backup), shown});
}

const std::string* RunRegistry::backupMadeFrom(const RewriteNames& names) const {
  auto made = backupsMade_.find(backupKey(names));
  return made == backupsMade_.end() ? nullptr : &made->second;
}

// It is a made backup when both names give one file, or when the folder
// does not hold the name as it was spelt (FAT through FUSE gives each
// spelling a number of its own).
const RunRegistry::MadeBackup* RunRegistry::sameBackupAs(const RewriteNames& names,
                                                         const FileInfo& found) const {
  auto in = backupsIn_.find(folderKey(names));
  if (in == backupsIn_.end()) return nullptr;
  const std::string base = hostBaseNameOf(names.backup);
  std::vector<std::string> listing;
  bool listed = false;
  for (const MadeBackup& made : in->second) {
    if (compareIgnoringCase(made.name.c_str(), base.c_str()) != 0) continue;
    FileInfo now;
    if (platform_.pathInfo(made.path.c_str(), false, &now) && now.sameFile(found)) return &made;
    if (!listed && !platform_.listFolder(names.folder.c_str(), &listing)) return nullptr;
    listed = true;
    if (std::find(listing.begin(), listing.end(), base) == listing.end()) return &made;
  }
  return nullptr;
}

void RunRegistry::foundDirFile(const std::string& file) {
  if (dirFilesFound_.insert(file).second) dirFiles_.push_back(file);
}
