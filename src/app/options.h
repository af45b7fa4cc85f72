// The command line: options first, then the lists; "--" ends the
// options. Every option is optional; without any, the run is as it always
// was. What each option sets, and its line in the help, is in
// app/option_table.cc.
#ifndef DIRWEED_APP_OPTIONS_H_
#define DIRWEED_APP_OPTIONS_H_

#include <string>
#include <vector>

#include "dirfile/missing_entries.h"
#include "dirfile/wait_budget.h"

class Reporter;

struct Options {
  enum Action { kRun, kHelp, kVersion, kBadCommandLine };
  Action action = kRun;
  // Why the command line is bad, for one "dirweed: " line; empty when only
  // the number of lists is wrong (the usage text says it all then).
  std::string problem;

  bool dryRun = false;
  bool unmatched = false;
  bool keepText = false;
  bool noColor = false;
  // Only progress, summaries, warnings and failures: no banner and no
  // note that needs nothing done.
  bool quiet = false;
  // Each --drive, as "X:=FOLDER".
  std::vector<std::string> drives;
  // How long the run may wait, in all, for DIR files other processes
  // hold, in seconds.
  int waitSeconds = WaitBudget::kDefaultSeconds;
  // Reverse the journal's last finished run instead of weeding.
  bool undo = false;
  // Where the journal is; empty for its default place.
  std::string journal;
  bool noJournal = false;
  // Replace a DIR file even when the new file cannot have its owner, group
  // or ACL.
  bool allowOwnerChange = false;

  // Say each entry whose file is in none of its area's download folders;
  // with removeMissing, remove them too.
  bool missing = false;
  bool removeMissing = false;
  // The most of a DIR file's entries, in percent, removed as missing.
  int maxMissing = MissingEntries::kDefaultMaxPercent;
  // After the run, list the files in the download folders no DIR file
  // lists.
  bool orphans = false;
  // Each --files FOLDER, and the --files-list FILE of folders: download
  // folders of every DIR file.
  std::vector<std::string> files;
  std::string filesList;

  std::string removeList;
  // The lists of DIR files, one or more, in the order given.
  std::vector<std::string> dirLists;
};

Options parseOptions(int argc, char** argv);

// The usage line and every option, for --help, on standard output.
void printHelp(Reporter& reporter, const char* program);
// The usage line alone, on standard error, for a command line that is
// refused (after the reason).
void printUsageLine(Reporter& reporter, const char* program);

#endif  // DIRWEED_APP_OPTIONS_H_
