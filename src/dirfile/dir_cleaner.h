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
#include <string>
#include <vector>

#include "dirfile/entry_filter.h"
#include "dirfile/path_problem.h"
#include "dirfile/rewrite_event.h"
#include "dirfile/run_registry.h"
#include "dirfile/safe_rewrite.h"
#include "dirfile/wait_budget.h"
#include "report/context.h"

class File;
class LineBuffer;
class LockedDirFile;
class NameLookup;
class NewDirFile;
class RewriteLog;
struct FileInfo;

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

class DirCleaner {
 public:
  // The cleaner works through `ctx` and uses `set`; it owns neither.
  DirCleaner(const Context& ctx, NameLookup& set, CleanerOptions options = CleanerOptions())
      : ctx_(ctx),
        set_(set),
        options_(options),
        wait_(options_.waitSeconds, options_.waitLeftSeconds),
        registry_(ctx.platform),
        said_(ctx.reporter) {}

  // `path` is a line of the DIR list as read, blanks included: messages
  // show it so, while every file operation ignores blanks around it. True
  // when the DIR file was rewritten, had been already in this run, or
  // holds nothing to remove (it is then left exactly as it is).
  bool processDirFile(const char* path);

  // The DIR files, as listed, whose rewrite a console break stopped; each
  // is as it was before.
  const std::vector<std::string>& interrupted() const { return registry_.interruptedFiles(); }
  // The DIR files processDirFile found, as the host names them (a link
  // followed), each once, in the order first found.
  const std::vector<std::string>& dirFiles() const { return registry_.dirFiles(); }
  // How many paths processDirFile could not find a DIR file for (a drive
  // not mapped, a link refused): their entries are unknown.
  uint64_t notFound() const { return registry_.notFoundCount(); }
  // What processDirFile did so far.
  const CleanerCounts& counts() const { return registry_.counts(); }

 private:
  // How the work on one DIR file ended.
  struct Worked {
    bool done = false;      // rewritten, or needed no rewrite
    bool stranded = false;  // its old contents are left under a working name
    uint64_t taken = 0;     // the entries the last walk of it took out
  };

  bool cleanDirFile(const char* path);
  bool findFile(const char* path, std::string* file, std::string* backup);
  void reportPathProblem(const PathProblem& problem);
  bool findBackupInAnyCase(const char* shown, std::string* backup);
  bool isAList(const FileInfo& dir, const char* shown) const;
  bool mayRewrite(const RewriteNames& names, const FileInfo& dir, const char* shown, bool* again);
  bool takeInHand(const RewriteNames& names, const char* path, LockedDirFile& dir, bool* again,
                  bool* finished);
  Worked rewrite(const RewriteNames& names, const char* path);
  Worked readThrough(const RewriteNames& names, const char* path);
  Attempt rewriteOnce(const RewriteNames& names, LockedDirFile& dir, NewDirFile& fresh,
                      const char* shown);
  bool filterRest(DirFilter& filter, LineBuffer& buffer, RemovalListener* listener,
                  bool atListedEntry, Attempt* attempt);
  void recordFinished(const RewriteNames& names, const char* shown);

  const Context ctx_;
  NameLookup& set_;
  const CleanerOptions options_;
  // What is left of the wait for held DIR files, shared by all of them.
  WaitBudget wait_;
  RunRegistry registry_;
  // Says what the steps below tell of.
  EventReporter said_;
  RewriteContext steps() { return {ctx_.platform, said_}; }
};

#endif  // DIRWEED_DIRFILE_DIR_CLEANER_H_
