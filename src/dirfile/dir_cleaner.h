// Does the whole work for one path of the DIR list: announces it, derives
// the backup name, locks the DIR file against a second run, writes the new
// DIR file from it under a working name, and only when that is complete and
// on disk puts it in place, with the old file as the backup. A rewrite that
// fails or is interrupted leaves the DIR file and its older backup as they
// were. The backup stays after a successful run and is replaced by the next.
#ifndef DIRWEED_DIRFILE_DIR_CLEANER_H_
#define DIRWEED_DIRFILE_DIR_CLEANER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "dirfile/entry_filter.h"
#include "dirfile/replacement.h"

class LockedDirFile;
class RemoveSet;
struct FileInfo;
struct RewriteNames;

// How the cleaner works, as the command line chose.
struct CleanerOptions {
  // Read and report everything, but create, rename, delete or change no
  // file.
  bool dryRun = false;
  Removal removal = Removal::kUpToNextKeptEntry;
  // Finds the host file for a path of the DIR list (blanks trimmed), with
  // the path as listed for messages; false after reporting why it cannot.
  // Unset, paths are used as they are.
  std::function<bool(const std::string& path, const char* shown, std::string* file)> locate;
};

class DirCleaner {
 public:
  // The cleaner uses `set` but does not own it.
  explicit DirCleaner(RemoveSet& set, CleanerOptions options = CleanerOptions())
      : set(set), options_(options) {}

  // `path` is a line of the DIR list as read, blanks included: messages
  // show it so, while every file operation ignores blanks around it. True
  // when the DIR file was rewritten (or had been already in this run).
  bool processDirFile(const char* path);

  // Writes the new DIR file to `out` from `in`, read from where it stands,
  // without the entries the set holds. True only when the whole input went
  // through; else failureReason() tells why.
  bool filterDirFile(int in, int out);
  const std::string& failureReason() const { return failureReason_; }

  // The backup name of `path`; empty (with a message) when `path` has no
  // base name or is a backup itself.
  static std::string makeBackupName(const char* path);
  // Cuts the blanks (0x20 only) at the end of `text`.
  static void trimTrailingSpaces(std::string* text);
  // `path` as the file operations use it: without the blanks around it.
  static std::string fileName(const char* path);

 private:
  bool findFile(const char* path, std::string* file, std::string* backup);
  bool mayRewrite(const RewriteNames& names, const FileInfo& dir, const char* shown,
                  bool* again);
  bool rewrite(const RewriteNames& names, const char* path);
  bool readThrough(const RewriteNames& names, const char* path);
  // One attempt; it ends as a replacement does (see replacement.h).
  Replacement rewriteOnce(const RewriteNames& names, LockedDirFile& dir, const char* shown);
  bool fail(const std::string& reason);

  RemoveSet& set;
  const CleanerOptions options_;
  std::string failureReason_;
  // The files this run put under a DIR name, by device and inode: listed
  // again (twice, or by a link), a file is not rewritten a second time.
  std::set<std::pair<uint64_t, uint64_t>> rewritten_;
  // The backups this run made, by folder and name, with the path each was
  // made from: a second DIR file must not replace one.
  std::map<std::string, std::string> backupsMade_;
};

#endif  // DIRWEED_DIRFILE_DIR_CLEANER_H_
