// dirweed --undo: reverses the last finished run the journal holds. Each
// DIR file that run rewrote gets back what the run took out, as long as it
// and its backup are still the files the run left; the journal then marks
// the run undone, so a second --undo finds nothing to do.
//
// A run that was killed leaves no end record; the run that comes after it
// finishes its work. An undo of that later run takes the killed runs
// since the run before as part of it, so every file the two rewrote is
// undone. A run still going has no end record either, but holds its lock
// (see RunJournal): the undo waits for it to end, up to the wait asked for.
#ifndef DIRWEED_APP_UNDO_RUN_H_
#define DIRWEED_APP_UNDO_RUN_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/journal.h"
#include "app/run_journal.h"
#include "dirfile/dir_cleaner.h"
#include "dirfile/run_registry.h"
#include "dirfile/undo_rewrite.h"
#include "report/context.h"

class UndoRun {
 public:
  // Works and reports through `ctx`. `journal` is open (or, for a dry run,
  // named for reading); `cleaning` says how to rewrite (dry run, wait).
  UndoRun(const Context& ctx, Journal& journal, CleanerOptions cleaning);
  // Finds the run to undo and what it did to each file. False, reported,
  // when the journal cannot be read.
  bool setup();
  // Undoes each file in turn; false when a file was refused or failed, or
  // the journal could not record the undo.
  bool run();
  std::vector<std::string> interrupted() const;
  // What the undo did to the DIR files; null when there was no run to undo.
  const CleanerCounts* counts() const { return restorer_ ? &registry_.counts() : nullptr; }

 private:
  // Sets targets_; or, when a run is still going, names it in `*going`.
  bool findRuns(std::string* going);
  bool collect();

  const Context ctx_;
  Journal& journal_;
  CleanerOptions cleaning_;
  // The run to undo and the killed runs it finished, oldest first.
  std::vector<std::string> targets_;
  std::vector<UndoFile> files_;
  bool distrusted_ = false;  // a file was left alone for a record not trusted
  std::unique_ptr<RunJournal> log_;
  RunRegistry registry_;
  std::unique_ptr<DirRestorer> restorer_;
};

#endif  // DIRWEED_APP_UNDO_RUN_H_
