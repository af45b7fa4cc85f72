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
#include <vector>

#include "dirfile/entry_filter.h"
#include "dirfile/path_problem.h"
#include "dirfile/run_registry.h"
#include "dirfile/safe_rewrite.h"
#include "dirfile/wait_budget.h"
#include "report/context.h"

class Checksum;
class File;
class LineBuffer;
class LockedDirFile;
class NameLookup;
class NewDirFile;
class RewriteLog;
struct FileInfo;
struct RewriteNames;

// A file the run reads as a list: it is never taken for a DIR file.
struct ListFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string role;  // "the to-remove list"
};

// How the cleaner works, as the command line chose.
struct CleanerOptions {
  // Read and report everything, but create, rename, delete or change no
  // file.
  bool dryRun = false;
  Removal removal = Removal::kUpToNextKeptEntry;
  // How long the run may wait, in all, for DIR files that other
  // processes hold, in seconds, and how much of it is left for them when
  // the run waited for something else first (-1: all of it).
  int waitSeconds = WaitBudget::kDefaultSeconds;
  int waitLeftSeconds = -1;
  // The backup name is looked up in any case in the DIR file's folder, as
  // DOS would find it (set for DOS paths mapped onto the host).
  bool caseBlindBackup = false;
  // A new DIR file that cannot have the old one's owner and group, or its
  // ACL, still replaces it (with a note); else the DIR file is left as it
  // is.
  bool allowOwnerChange = false;
  std::vector<ListFile> lists;
  // Where each rewrite is recorded, if anywhere; not owned.
  RewriteLog* log = nullptr;
  // Finds the host file for a path of the DIR list (blanks trimmed), with
  // the path as listed for messages; false, with `*problem` set, when it
  // cannot. Unset, paths are used as they are.
  std::function<bool(const std::string& path, const char* shown, std::string* file,
                     PathProblem* problem)>
      locate;
  // Called before each walk of a DIR file, with the file open (and, but in
  // a dry run, locked) at its start, where it must leave it. False, said,
  // when the file is to be left as it is.
  std::function<bool(const char* shown, File& dir)> beforeWalk;
};

// What the journal knows of one rewrite of a DIR file, for an undo.
struct UndoFile {
  std::string file;    // the DIR file, as the host names it
  std::string backup;  // its backup
  std::string shown;   // as the DIR list gave it
  // The file the rewrite made, and the old file it made the backup.
  uint64_t newDevice = 0, newInode = 0, newSize = 0, newSum = 0;
  uint64_t backupDevice = 0, backupInode = 0, backupSize = 0, backupSum = 0;
  // The entries it took out, in file order.
  std::vector<std::string> names;
  // Whether the run said it was done; else it was killed between putting
  // the file in place and saying so, or never got to put it in place.
  bool confirmed = true;
  // The file an earlier, interrupted undo of the same run made, if any:
  // its identity, and the size and checksum it had.
  uint64_t restoredDevice = 0, restoredInode = 0, restoredSize = 0, restoredSum = 0;
};

class DirCleaner {
 public:
  enum class UndoOutcome { kRestored, kAlreadyRestored, kRefused, kFailed };

  // The cleaner works through `ctx` and uses `set`; it owns neither.
  DirCleaner(const Context& ctx, NameLookup& set, CleanerOptions options = CleanerOptions())
      : ctx_(ctx),
        set_(set),
        options_(options),
        wait_(options_.waitSeconds, options_.waitLeftSeconds),
        filter_(set, options_.removal),
        registry_(ctx.platform) {}

  // `path` is a line of the DIR list as read, blanks included: messages
  // show it so, while every file operation ignores blanks around it. True
  // when the DIR file was rewritten, had been already in this run, or
  // holds nothing to remove (it is then left exactly as it is).
  bool processDirFile(const char* path);

  // Puts back what the rewrite `undo` tells of took out: the DIR file
  // becomes its backup's bytes, then whatever was appended to the DIR file
  // since, through the same safe replacement as a rewrite; the DIR file as
  // it was becomes the backup. A DIR file or backup that is no longer the
  // file the rewrite left is refused and left as it is.
  UndoOutcome undoRewrite(const UndoFile& undo);

  // The DIR files, as listed, whose rewrite a console break stopped; each
  // is as it was before.
  const std::vector<std::string>& interrupted() const { return registry_.interruptedFiles(); }
  // The DIR files processDirFile found, as the host names them (a link
  // followed), each once, in the order first found.
  const std::vector<std::string>& dirFiles() const { return registry_.dirFiles(); }
  // How many paths processDirFile could not find a DIR file for (a drive
  // not mapped, a link refused): their entries are unknown.
  uint64_t notFound() const { return registry_.notFoundCount(); }
  // What processDirFile or undoRewrite did so far.
  const CleanerCounts& counts() const { return registry_.counts(); }

 private:
  // How often a DIR file that changes while it is read (the board appending
  // uploads) is read again before it is left as it is.
  static const int kMaxAttempts = 5;
  // How one attempt at a rewrite ended.
  enum class Attempt { kReplaced, kNothingRemoved, kFailed, kStranded, kChanged };

  bool cleanDirFile(const char* path);
  bool findFile(const char* path, std::string* file, std::string* backup);
  void reportPathProblem(const PathProblem& problem);
  bool findBackupInAnyCase(const char* shown, std::string* backup);
  bool isAList(const FileInfo& dir, const char* shown) const;
  bool mayRewrite(const RewriteNames& names, const FileInfo& dir, const char* shown,
                  bool* again);
  bool takeInHand(const RewriteNames& names, const char* path, LockedDirFile& dir, bool* again,
                  bool* finished);
  bool rewrite(const RewriteNames& names, const char* path);
  bool readThrough(const RewriteNames& names, const char* path);
  Attempt rewriteOnce(const RewriteNames& names, LockedDirFile& dir, const char* shown);
  bool filterRest(LineBuffer& buffer, RemovalListener* listener, bool atListedEntry = false);
  void reportFilterFailure(const char* shown);
  bool startNewFile(const RewriteNames& names, const char* shown, const FileInfo& old,
                    NewDirFile& fresh);
  bool copyPrefix(File& in, File& out, int64_t count);
  Attempt putInPlace(const RewriteNames& names, LockedDirFile& dir, NewDirFile& fresh,
                     const char* shown, bool ok, uint64_t oldSum, uint64_t newSum);
  bool flushOldFile(LockedDirFile& dir, const char* shown);
  void reportJournalFailure(const char* shown);
  void endAttempt();
  void recordFinished(const RewriteNames& names, const char* shown);
  UndoOutcome undoFile(const UndoFile& undo);
  Attempt undoOnce(const RewriteNames& names, LockedDirFile& dir, const UndoFile& undo);
  UndoOutcome refuse(const char* shown, const char* why);
  bool fail(const std::string& reason);

  const Context ctx_;
  NameLookup& set_;
  const CleanerOptions options_;
  // What is left of the wait for held DIR files, shared by all of them.
  WaitBudget wait_;
  DirFilter filter_;
  std::string failureReason_;
  RunRegistry registry_;
  // The entries the last filter took out: after a rewrite that put a file
  // in place, its count.
  uint64_t filtered_ = 0;
  // The last walk met a line too long to be a DIR-file line.
  bool longLine_ = false;
  // The last rewrite left the old contents under a working name.
  bool stranded_ = false;
  // Why the last undo attempt found a file other than the run left.
  const char* refusal_ = nullptr;
};

#endif  // DIRWEED_DIRFILE_DIR_CLEANER_H_
