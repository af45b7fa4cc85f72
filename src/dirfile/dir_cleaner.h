// Does the whole work for one path of the DIR list: announces it, derives
// the backup name, moves the DIR file aside to the backup, has the entry
// filter write the new DIR file from the backup, and puts the backup back
// when that fails. The backup stays after a successful run and is replaced
// by the next one.
#ifndef DIRWEED_DIRFILE_DIR_CLEANER_H_
#define DIRWEED_DIRFILE_DIR_CLEANER_H_

#include <string>

class RemoveSet;

class DirCleaner {
 public:
  // The cleaner uses `set` but does not own it.
  explicit DirCleaner(RemoveSet* set) : set(set) {}

  // `path` is a line of the DIR list as read, trailing blanks included:
  // messages show it so, while every file operation ignores the blanks.
  // True when the DIR file was rewritten.
  bool processDirFile(const char* path);

  // Writes the new DIR file `target` from `source` without the entries the
  // set holds. True only when the new file is complete and on disk; else
  // failureReason() tells why.
  bool filterDirFile(const char* source, const char* target);
  const std::string& failureReason() const { return failureReason_; }

  // The backup name of `path`, in a buffer the next call overwrites; null
  // (with a message) when `path` has no base name or is a backup itself.
  static const char* makeBackupName(const char* path);
  // Moves the DIR file `path` to `backup`, replacing an older backup.
  static bool backupDirFile(const char* path, const char* backup);
  // Deletes the new, incomplete `path` and renames `backup` back to it.
  static void restoreDirFile(const char* backup, const char* path);
  // Cuts the blanks (0x20 only) at the end of `text`.
  static void trimTrailingSpaces(std::string* text);
  // `path` as the file operations use it: without its trailing blanks.
  static std::string fileName(const char* path);

 private:
  bool fail(const std::string& reason);

  RemoveSet* set;
  std::string failureReason_;
};

#endif  // DIRWEED_DIRFILE_DIR_CLEANER_H_
