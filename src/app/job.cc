#include "app/job.h"

#include <errno.h>
#include <string.h>

#include "console/messages.h"
#include "platform/console_break.h"
#include "console/error_report.h"
#include "platform/platform.h"

namespace {

// The options that shape what a run removes, as the journal keeps them.
std::string describe(const Options& options) {
  std::string text = options.keepText ? "--keep-text" : "";
  for (const std::string& mapping : options.drives)
    text += (text.empty() ? "" : " ") + std::string("--drive ") + mapping;
  return text;
}

}  // namespace

bool Job::setup(const Options& options, const char* program) {
  if (options.action == Options::kBadCommandLine) {
    printUsage(program);
    if (!options.problem.empty()) printNote(false, "%s", options.problem.c_str());
    noteFailure();
    return false;
  }
  if (options.undo) {
    if (!openJournal(options, options.dryRun)) return false;
    CleanerOptions cleaning;
    cleaning.dryRun = options.dryRun;
    cleaning.waitSeconds = options.waitSeconds;
    cleaning.allowOwnerChange = options.allowOwnerChange;
    undo = std::make_unique<UndoRun>(journal, cleaning);
    return undo->setup();
  }
  for (const std::string& mapping : options.drives) {
    std::string problem;
    if (!drives.add(mapping, &problem)) {
      printNote(true, "--drive %s: %s", mapping.c_str(), problem.c_str());
      return false;
    }
  }
  // The DIR list is opened first, so its failure is reported before anything
  // about the to-remove list.
  dirList = std::make_unique<DirList>(options.dirList.c_str());
  if (!dirList->usable()) return false;
  // A list that cannot be read would remove nothing, and every DIR file
  // would be rewritten (and every older backup replaced) for nothing.
  const char* listPath = options.removeList.c_str();
  FileInfo info;
  if (!host().pathInfo(listPath, true, &info)) {
    printError(listPath);
    return false;
  }
  if (info.kind != FileInfo::kRegular) {
    printErrorReason(listPath, info.kind == FileInfo::kDirectory ? errorText(EISDIR)
                                                                 : "not a regular file");
    return false;
  }
  set = std::make_unique<RemoveList>(listPath, options.unmatched);
  if (!set->complete()) return false;
  unmatched = options.unmatched;
  CleanerOptions cleaning;
  cleaning.lists.push_back({info.device, info.inode, "the to-remove list"});
  FileInfo dirListInfo;
  if (host().pathInfo(options.dirList.c_str(), true, &dirListInfo))
    cleaning.lists.push_back({dirListInfo.device, dirListInfo.inode, "the list of DIR files"});
  cleaning.waitSeconds = options.waitSeconds;
  cleaning.allowOwnerChange = options.allowOwnerChange;
  cleaning.dryRun = options.dryRun;
  cleaning.removal = options.keepText ? Removal::kOwnDescription : Removal::kUpToNextKeptEntry;
  if (!drives.empty()) {
    cleaning.caseBlindBackup = true;
    cleaning.locate = [this](const std::string& path, const char* shown, std::string* file) {
      return drives.resolve(path, shown, file);
    };
  }
  // A run that writes nothing keeps no journal; any other must be able to
  // before it touches a DIR file, or it could not be undone.
  // A dry run reads it, where there is one, for what interrupted runs left
  // under the working names.
  std::string why;
  const bool readable =
      options.dryRun && !options.noJournal &&
      (!options.journal.empty() || !Journal::defaultPath(&why).empty());
  if (readable || (!options.dryRun && !options.noJournal)) {
    if (!openJournal(options, options.dryRun)) return false;
    log = std::make_unique<RunJournal>(
        journal, std::vector<std::string>{"weed", "-", options.removeList, options.dirList,
                                          describe(options)});
    cleaning.log = log.get();
  }
  cleaner = std::make_unique<DirCleaner>(*set, cleaning);
  return true;
}

bool Job::openJournal(const Options& options, bool readOnly) {
  std::string path = options.journal;
  if (path.empty()) {
    std::string why;
    path = Journal::defaultPath(&why);
    if (path.empty()) {
      printNote(true, "no place for the journal (%s); give one with --journal FILE, or run "
                "with --no-journal", why.c_str());
      return false;
    }
  }
  // A dry run reads the journal and makes nothing, not even the journal.
  if (readOnly) {
    journal.useForReading(path);
    return true;
  }
  if (journal.open(path)) return true;
  printNote(true, "%s: the journal cannot be opened: %s; give another with --journal FILE, or "
            "run with --no-journal", path.c_str(), errorText(errno));
  return false;
}


void Job::run() {
  if (undo) {
    undo->run();
    return;
  }
  while (!breakPending()) {
    const char* path = dirList->next();
    if (!path) break;
    cleaner->processDirFile(path);
  }
  // A run a break stopped is over too: every rewrite it made is recorded
  // whole, and can be undone.
  if (log && !log->finish({}, breakPending()))
    printNote(true, "%s: some of the run's records could not be written; --undo may leave "
              "some of its DIR files as they are", journal.path().c_str());
  if (unmatched && !breakPending()) {
    if (!set->forEachUnmatched([](const char* name) { printNotFound(name); }))
      printError("reading temp file list");
  }
}

std::vector<std::string> Job::interrupted() const {
  if (undo) return undo->interrupted();
  return cleaner ? cleaner->interrupted() : std::vector<std::string>();
}
