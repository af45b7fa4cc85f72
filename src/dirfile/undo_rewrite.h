// Undoing a rewrite: the DIR file gets its backup's bytes back, followed by
// whatever the board appended since the rewrite, through the same safe
// replacement a rewrite uses; the DIR file as it was becomes the backup.
// Only a DIR file and a backup that are still the very files the rewrite
// left (same identity, same bytes where the rewrite wrote them) are
// trusted; anything else is refused and left as it is.
#ifndef DIRWEED_DIRFILE_UNDO_REWRITE_H_
#define DIRWEED_DIRFILE_UNDO_REWRITE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dirfile/dir_cleaner.h"
#include "dirfile/rewrite_event.h"
#include "dirfile/run_registry.h"
#include "dirfile/safe_rewrite.h"
#include "dirfile/wait_budget.h"
#include "report/context.h"

class LockedDirFile;
class NewDirFile;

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

class DirRestorer {
 public:
  enum class Outcome { kRestored, kAlreadyRestored, kRefused, kFailed };

  // Works through `ctx` and keeps what it did in `registry`; owns neither.
  // Of `options`, it heeds the dry run, the wait, the owner change and the
  // journal.
  DirRestorer(const Context& ctx, RunRegistry& registry, const CleanerOptions& options)
      : ctx_(ctx),
        registry_(registry),
        options_(options),
        wait_(options_.waitSeconds, options_.waitLeftSeconds),
        said_(ctx.reporter) {}

  // Puts back what the rewrite `undo` tells of took out.
  Outcome undoRewrite(const UndoFile& undo);

 private:
  // How the undo of one file ended.
  struct Undone {
    Outcome outcome = Outcome::kFailed;
    bool stranded = false;  // its contents are left under a working name
  };

  Undone undoFile(const UndoFile& undo);
  Attempt undoOnce(const RewriteNames& names, LockedDirFile& dir, NewDirFile* fresh,
                   const UndoFile& undo);
  Undone refuse(const char* shown, const char* why);

  const Context ctx_;
  RunRegistry& registry_;
  const CleanerOptions options_;
  // What is left of the wait for held DIR files, shared by all of them.
  WaitBudget wait_;
  // Says what the steps below tell of.
  EventReporter said_;
  RewriteContext steps() { return {ctx_.platform, said_}; }
};

#endif  // DIRWEED_DIRFILE_UNDO_REWRITE_H_
