#include "dirfile/backup_name.h"

#include <string>

#include "dirfile/dos_path.h"
#include "names/entry_name.h"

namespace {
const char kBackupExtension[] = ".BAK";
}  // namespace

void trimTrailingSpaces(std::string* text) {
  size_t keep = text->find_last_not_of(' ');
  text->erase(keep == std::string::npos ? 0 : keep + 1);
}

std::string fileName(const char* path) {
  std::string name(path);
  trimTrailingSpaces(&name);
  // Leading blanks go too: the backup name is split without them, and the
  // two must name files in the same folder.
  size_t first = name.find_first_not_of(' ');
  name.erase(0, first == std::string::npos ? name.size() : first);
  return name;
}

bool makeBackupName(const char* path, std::string* backup, std::string* problem) {
  // Split the name the file operations use: trailing blanks are no part of
  // it, so "C:\PCB\   " ends in a separator just as "C:\PCB\" does.
  // Messages still show `path` as read.
  DosPath parts = splitDosPath(fileName(path).c_str());
  if (!parts.hasBase()) {
    *problem = std::string("Unable to split '") + path + "' into components";
    return false;
  }
  if (compareIgnoringCase(parts.extension.c_str(), kBackupExtension) == 0) {
    *problem = std::string("File '") + path + "' already has extension '" + kBackupExtension +
               "'.  Can't make backup.";
    return false;
  }
  trimTrailingSpaces(&parts.drive);
  trimTrailingSpaces(&parts.directory);
  trimTrailingSpaces(&parts.base);
  *backup = joinDosPath(parts.drive, parts.directory, parts.base, kBackupExtension);
  return true;
}
