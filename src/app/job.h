// The state of one run: the list of DIR files, the remove set and the
// cleaner that uses it. The job owns all three; they are closed (and the
// remove set's temporary file deleted) when the job goes.
#ifndef DIRWEED_APP_JOB_H_
#define DIRWEED_APP_JOB_H_

#include <memory>
#include <string>
#include <vector>

#include "app/dir_list.h"
#include "app/list_reporter.h"
#include "dirfile/drive_map.h"
#include "app/journal.h"
#include "app/options.h"
#include "report/context.h"
#include "app/run_journal.h"
#include "app/undo_run.h"
#include "dirfile/dir_cleaner.h"
#include "dirfile/missing_entries.h"
#include "names/remove_list.h"

class Job {
 public:
  explicit Job(const Context& ctx)
      : ctx_(ctx),
        journal_(ctx.platform),
        drives_(ctx.platform),
        listReport_(ctx.reporter),
        missingReport_(ctx.reporter) {}

  // Checks the command line and builds the run's objects. False after the
  // usage text, when the DIR list is in a form it cannot be read in, and
  // when the to-remove list cannot be read whole: no DIR file may then be
  // touched.
  bool setup(const Options& options, const char* program);
  // Hands every path of the DIR list to the cleaner, in order, until the
  // list ends or a break comes; then lists the unmatched names if asked,
  // and ends with the summary (not after a break). False when a step of
  // the run failed.
  bool run();
  // The DIR files, as listed, whose rewrite a break stopped.
  std::vector<std::string> interrupted() const;

 private:
  bool openJournal(const Options& options, bool readOnly);
  bool journalIsNoInput(const Options& options, const std::vector<ListFile>& lists);
  bool unmappedDosPath(const std::string& path);
  void hintAtDosPath(const char* path);
  FileInfo standardInputInfo();
  bool setUpFolders(const Options& options);
  bool hostFolder(const std::string& folder, std::string* host, std::string* problem);
  void startArea(const DirList& list, const char* path);
  bool searchOrphans();

  const Context ctx_;
  bool unmatched_ = false;
  bool dryRun_ = false;
  Journal journal_;
  std::unique_ptr<RunJournal> log_;
  std::unique_ptr<UndoRun> undo_;
  DriveMap drives_;
  // What the two lists tell, while they are read and while the remove set
  // answers: it outlives both.
  ListReporter listReport_;
  std::vector<std::unique_ptr<DirList>> dirLists_;
  std::unique_ptr<RemoveList> set_;
  // What the lookup of entries whose file is gone tells.
  EventReporter missingReport_;
  // In front of the remove set when entries whose file is gone are looked
  // for; null otherwise.
  std::unique_ptr<MissingEntries> missing_;
  std::unique_ptr<DirCleaner> cleaner_;
  // The download folders of every DIR file (--files, --files-list), as the
  // host names them; and every folder of the run, for --orphans.
  std::vector<MissingEntries::Folder> folders_;
  std::vector<std::string> runFolders_;
  bool lookForFiles_ = false;
  bool orphans_ = false;
  uint64_t orphanCount_ = 0;
  bool orphansSaid_ = false;
  // An area's download folder could not be found: it was not searched.
  bool orphanFolderMissed_ = false;
};

#endif  // DIRWEED_APP_JOB_H_
