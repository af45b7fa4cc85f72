#include "app/job.h"

#include <errno.h>
#include <string.h>

#include "app/run_summary.h"
#include "report/messages.h"
#include "platform/console_break.h"
#include "report/reporter.h"
#include "platform/platform.h"

namespace {

// The options that shape what a run removes, as the journal keeps them.
std::string describe(const Options& options) {
  std::string text = options.keepText ? "--keep-text" : "";
  for (const std::string& mapping : options.drives)
    text += (text.empty() ? "" : " ") + std::string("--drive ") + mapping;
  return text;
}

// After a DIR-list path failed: one that names a drive the host has none
// of (C:\PCB\MAIN\DIR1 where no --drive was given) was most likely copied
// from the board's own list, and --drive is what makes it usable here.
void hintAtDosPath(const char* path) {
#ifdef _WIN32
  (void)path;  // drive letters are the host's own
#else
  const std::string file = DirCleaner::fileName(path);
  const char letter = file.empty() ? '\0' : file[0];
  const bool drive = ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
                     file.size() > 2 && file[1] == ':';
  FileInfo info;
  if (!drive || presenceOf(file.c_str(), &info) != Presence::kAbsent) return;
  const char upper = letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
  printNote(false, "%s looks like a DOS path; map its drive with --drive %c:=FOLDER",
            file.c_str(), upper);
#endif
}

// What standard input is, when the host can tell (kOther when not).
FileInfo standardInputInfo() {
  FileInfo info;
  const int fd = host().openStandardInput();
  if (fd >= 0 && !host().fileInfo(fd, &info)) info = FileInfo();
  if (fd >= 0) host().close(fd);
  return info;
}

}  // namespace

bool Job::setup(const Options& options, const char* program) {
  if (options.action == Options::kBadCommandLine) {
    // The reason first: it is what the sysop has to change.
    if (!options.problem.empty()) printNote(false, "%s", options.problem.c_str());
    printUsageLine(program);
    noteFailure();
    return false;
  }
  dryRun = options.dryRun;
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
  // Standard input is read whatever it is (a pipe, mostly); it is kept
  // apart from the DIR files only when it is a file.
  const bool fromInput = options.removeList == kStandardInputList;
  FileInfo info = fromInput ? standardInputInfo() : FileInfo();
  if (!fromInput && !host().pathInfo(listPath, true, &info)) {
    printError(listPath);
    return false;
  }
  if (!fromInput && info.kind != FileInfo::kRegular) {
    printErrorReason(listPath, info.kind == FileInfo::kDirectory ? errorText(EISDIR)
                                                                 : "not a regular file");
    return false;
  }
  set = std::make_unique<RemoveList>(listPath, options.unmatched);
  if (!set->complete()) return false;
  unmatched = options.unmatched;
  CleanerOptions cleaning;
  if (info.kind == FileInfo::kRegular)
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
      return drives.resolve(path, shown, file) && drives.reachable(path, shown, *file);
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
    // None after a break: the break message is the last word.
    if (undo->counts() && !breakPending())
      printSummary(*undo->counts(), dryRun ? SummaryKind::kUndoDryRun : SummaryKind::kUndo,
                   nullptr);
    return;
  }
  while (!breakPending()) {
    const char* path = dirList->next();
    if (!path) break;
    if (!cleaner->processDirFile(path) && drives.empty()) hintAtDosPath(path);
  }
  // A run a break stopped is over too: every rewrite it made is recorded
  // whole, and can be undone.
  if (log && !log->finish({}, breakPending()))
    printNote(true, "%s: some of the run's records could not be written; --undo may leave "
              "some of its DIR files as they are", journal.path().c_str());
  if (breakPending()) return;  // no summary: the break message is the last word
  uint64_t notFound = 0;
  if (unmatched) {
    if (!set->forEachUnmatched([&notFound](const char* name) {
          printNotFound(name);
          ++notFound;
        }))
      printError("reading temp file list");
  }
  printSummary(cleaner->counts(), dryRun ? SummaryKind::kDryRun : SummaryKind::kRun,
               unmatched ? &notFound : nullptr);
}

std::vector<std::string> Job::interrupted() const {
  if (undo) return undo->interrupted();
  return cleaner ? cleaner->interrupted() : std::vector<std::string>();
}
