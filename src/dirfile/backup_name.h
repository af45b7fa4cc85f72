// Backup names: the DIR file's drive, directory and base name with the
// extension ".BAK". A path that already has that extension is refused, or the
// DIR file would be its own backup.
#ifndef DIRWEED_DIRFILE_BACKUP_NAME_H_
#define DIRWEED_DIRFILE_BACKUP_NAME_H_

#include <string>

// The backup name of `path` (a line of the DIR list as read) in `*backup`;
// false when `path` has no base name or is a backup itself, with
// `*problem` saying so in the program's traditional words.
bool makeBackupName(const char* path, std::string* backup, std::string* problem);
// Cuts the blanks (0x20 only) at the end of `text`.
void trimTrailingSpaces(std::string* text);
// `path` as the file operations use it: without the blanks around it.
std::string fileName(const char* path);

#endif  // DIRWEED_DIRFILE_BACKUP_NAME_H_
