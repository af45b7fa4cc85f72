// dirweed --undo: reverses the last finished run the journal holds. Each
// DIR file that run rewrote gets back what the run took out, as long as it
// and its backup are still the files the run left; the journal then marks
// the run undone, so a second --undo finds nothing to do.
#ifndef DIRWEED_APP_UNDO_RUN_H_
#define DIRWEED_APP_UNDO_RUN_H_

#include <memory>
#include <string>
#include <vector>

#include "app/journal.h"
#include "app/run_journal.h"
#include "dirfile/dir_cleaner.h"
#include "removeset/remove_set.h"

class UndoRun {
 public:
  // `journal` is open; `cleaning` says how to rewrite (dry run, wait).
  UndoRun(Journal& journal, CleanerOptions cleaning);
  // Finds the run to undo and what it did to each file. False, reported,
  // when the journal cannot be read.
  bool setup();
  void run();
  std::vector<std::string> interrupted() const;

 private:
  bool collect(const std::string& target);

  Journal& journal_;
  CleanerOptions cleaning_;
  std::string target_;
  std::vector<UndoFile> files_;
  RemoveSet none_;
  std::unique_ptr<RunJournal> log_;
  std::unique_ptr<DirCleaner> cleaner_;
};

#endif  // DIRWEED_APP_UNDO_RUN_H_
