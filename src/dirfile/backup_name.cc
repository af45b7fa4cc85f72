// Backup names: the DIR file's drive, directory and base name with the
// extension ".BAK". A path that already has that extension is refused, or the
// DIR file would be its own backup.
#include <string>

#include "dirfile/dir_cleaner.h"
#include "dirfile/dos_path.h"
#include "report/reporter.h"
#include "names/entry_name.h"

namespace {
const char kBackupExtension[] = ".BAK";
}  // namespace

void DirCleaner::trimTrailingSpaces(std::string* text) {
  size_t keep = text->find_last_not_of(' ');
  text->erase(keep == std::string::npos ? 0 : keep + 1);
}

std::string DirCleaner::fileName(const char* path) {
  std::string name(path);
  trimTrailingSpaces(&name);
  // Leading blanks go too: the backup name is split without them, and the
  // two must name files in the same folder.
  size_t first = name.find_first_not_of(' ');
  name.erase(0, first == std::string::npos ? name.size() : first);
  return name;
}

std::string DirCleaner::makeBackupName(const char* path) {
  // Split the name the file operations use: trailing blanks are no part of
  // it, so "C:\PCB\   " ends in a separator just as "C:\PCB\" does.
  // Messages still show `path` as read.
  DosPath parts = splitDosPath(fileName(path).c_str());
  if (!parts.hasBase()) {
    printFailure("Unable to split '%s' into components\n", path);
    return std::string();
  }
  if (compareIgnoringCase(parts.extension.c_str(), kBackupExtension) == 0) {
    printFailure("File '%s' already has extension '%s'.  %s\n", path, kBackupExtension,
                 "Can't make backup.");
    return std::string();
  }
  trimTrailingSpaces(&parts.drive);
  trimTrailingSpaces(&parts.directory);
  trimTrailingSpaces(&parts.base);
  return joinDosPath(parts.drive, parts.directory, parts.base, kBackupExtension);
}
