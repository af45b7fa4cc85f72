#include "app/job.h"

#include <cerrno>
#include <string.h>

#include "app/folder_list.h"
#include "app/option_table.h"
#include "app/orphan_search.h"
#include "app/run_summary.h"
#include "dirfile/backup_name.h"
#include "dirfile/link_walk.h"
#include "names/entry_name.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "report/reporter.h"
#include "report/shown_text.h"
#include "platform/platform.h"

namespace {

// The options that shape what a run removes, as the journal keeps them.
std::string describe(const Options& options) {
  std::string text = options.keepText ? "--keep-text" : "";
  if (options.removeMissing)
    text += std::string(text.empty() ? "" : " ") + "--remove-missing --max-missing " +
            std::to_string(options.maxMissing);
  for (const std::string& mapping : options.drives)
    text += (text.empty() ? "" : " ") + std::string("--drive ") + mapping;
  return text;
}

// The journal the run names: --journal's, else the host's default place;
// empty, with `*why`, when the host has no such place.
std::string journalPath(Platform& platform, const Options& options, std::string* why) {
  return options.journal.empty() ? Journal::defaultPath(platform, why) : options.journal;
}

// What a list read a second time, only for its paths, has to tell: it was
// told the first time.
class SilentListReport : public ListReport {
 public:
  void report(const ListMessage&) override {}
};

}  // namespace

// Whether `path` names a drive (and more than the drive itself, "C:") and
// is not there: on a host whose names have no drives it wants --drive.
bool Job::unmappedDosPath(const std::string& path) {
  if (hostNamesHaveDrives()) return false;  // drive letters are the host's own
  FileInfo info;
  return hasDosDrive(path) && path.size() > 2 &&
         presenceOf(ctx_.platform, path.c_str(), &info) == Presence::kAbsent;
}

// After a DIR-list path failed: one that names a drive the host has none
// of (C:\PCB\MAIN\DIR1 where no --drive was given) was most likely copied
// from the board's own list, and --drive is what makes it usable here.
void Job::hintAtDosPath(const char* path) {
  const std::string file = fileName(path);
  if (!unmappedDosPath(file)) return;
  ctx_.reporter.warning("%s looks like a DOS path; map its drive with --drive %c:=FOLDER",
                        file.c_str(), upperAscii(file[0]));
}

// What standard input is, when the host can tell (kOther when not).
FileInfo Job::standardInputInfo() {
  FileInfo info;
  File input = File::openStandardInput(ctx_.platform);
  if (input && !input.info(&info)) info = FileInfo();
  return info;
}

bool Job::setup(const Options& options, const char* program) {
  if (options.action == Options::kBadCommandLine) {
    // The reason first: it is what the sysop has to change.
    if (!options.problem.empty()) ctx_.reporter.warning("%s", options.problem.c_str());
    printUsageLine(ctx_.reporter, program);
    ctx_.reporter.countFailure();
    return false;
  }
  dryRun_ = options.dryRun;
  if (options.undo) {
    if (!openJournal(options, options.dryRun)) return false;
    undo_ = std::make_unique<UndoRun>(ctx_, journal_, cleanerOptions(options));
    return undo_->setup();
  }
  for (const std::string& mapping : options.drives) {
    std::string problem;
    if (!drives_.add(mapping, &problem)) {
      ctx_.reporter.failure("--drive %s: %s", mapping.c_str(), problem.c_str());
      return false;
    }
  }
  // The DIR lists are opened first, every one before any DIR file is
  // touched, so that their failures are reported before anything about the
  // to-remove list.
  bool usable = true;
  for (const std::string& list : options.dirLists) {
    dirLists_.push_back(std::make_unique<DirList>(ctx_.platform, listReport_, list.c_str()));
    if (!drives_.empty()) dirLists_.back()->acceptDrivePathsOnly();
    usable = usable && dirLists_.back()->usable();
  }
  if (!usable) return false;
  if (!setUpFolders(options)) return false;
  // A list that cannot be read would remove nothing, and every DIR file
  // would be rewritten (and every older backup replaced) for nothing.
  const char* listPath = options.removeList.c_str();
  // Standard input is read whatever it is (a pipe, mostly); it is kept
  // apart from the DIR files only when it is a file.
  const bool fromInput = options.removeList == kStandardInputList;
  FileInfo info = fromInput ? standardInputInfo() : FileInfo();
  const Status found = fromInput ? Status::ok() : ctx_.platform.pathInfo(listPath, true, &info);
  if (!found) {
    ctx_.reporter.systemError(listPath, found.code());
    return false;
  }
  if (!fromInput && info.kind != FileInfo::kRegular) {
    ctx_.reporter.failureReason(
        listPath, info.kind == FileInfo::kDirectory ? errorText(EISDIR) : "not a regular file");
    return false;
  }
  // An empty list is the plain way to look for missing entries or orphans
  // alone.
  set_ = std::make_unique<RemoveList>(ctx_.platform, listReport_, listPath, options.unmatched,
                                      NameSorter::kRunRecords, !lookForFiles_);
  if (!set_->complete()) return false;
  unmatched_ = options.unmatched;
  CleanerOptions cleaning = cleanerOptions(options);
  if (info.kind == FileInfo::kRegular)
    cleaning.lists.push_back({info.device, info.inode, "the to-remove list"});
  for (const std::string& list : options.dirLists) {
    FileInfo dirListInfo;
    if (ctx_.platform.pathInfo(list.c_str(), true, &dirListInfo))
      cleaning.lists.push_back({dirListInfo.device, dirListInfo.inode, "the list of DIR files"});
  }
  if (!drives_.empty()) {
    cleaning.caseBlindBackup = true;
    cleaning.locate = [this](const std::string& path, const char* shown, std::string* file,
                             PathProblem* problem) {
      return drives_.resolve(path, shown, file, problem) &&
             drives_.reachable(path, shown, *file, problem);
    };
  }
  if (!journalIsNoInput(options, cleaning.lists)) return false;
  // A run that writes nothing keeps no journal; any other must be able to
  // before it touches a DIR file, or it could not be undone.
  // A dry run reads it, where there is one, for what interrupted runs left
  // under the working names.
  std::string why;
  const bool readable = options.dryRun && !options.noJournal &&
                        !journalPath(ctx_.platform, options, &why).empty();
  if (readable || (!options.dryRun && !options.noJournal)) {
    if (!openJournal(options, options.dryRun)) return false;
    // The first DIR list where a run of one list has it, the others after.
    std::vector<std::string> what = {"weed", "-", options.removeList, options.dirLists.front(),
                                     describe(options)};
    what.insert(what.end(), options.dirLists.begin() + 1, options.dirLists.end());
    log_ = std::make_unique<RunJournal>(ctx_.platform, journal_, std::move(what));
    cleaning.log = log_.get();
  }
  NameLookup* lookup = set_.get();
  if (options.missing || options.removeMissing) {
    missing_ = std::make_unique<MissingEntries>(RewriteContext{ctx_.platform, missingReport_},
                                                *set_, missingSettings(options));
    lookup = missing_.get();
    cleaning.beforeWalk = [this](const char* shown, File& dir) {
      return missing_->beforeWalk(shown, dir);
    };
  }
  orphans_ = options.orphans;
  cleaner_ = std::make_unique<DirCleaner>(ctx_, *lookup, cleaning);
  return true;
}

// The folders every DIR file's files may be in, found on the host before
// any DIR file is touched: a folder that cannot be found would find every
// entry missing.
bool Job::setUpFolders(const Options& options) {
  lookForFiles_ = options.missing || options.removeMissing || options.orphans;
  if (!lookForFiles_) return true;
  std::vector<std::string> given = options.files;
  if (!options.filesList.empty() &&
      !readFolderList(ctx_.platform, listReport_, options.filesList.c_str(), &given))
    return false;
  for (const std::string& folder : given) {
    std::string host;
    std::string problem;
    if (!hostFolder(folder, &host, &problem)) {
      ctx_.reporter.failure("%s", problem.c_str());
      return false;
    }
    folders_.push_back({host, folder});
    runFolders_.push_back(host);
  }
  // --orphans with no folder at all would say nothing, as if it had looked.
  bool areaFolders = false;
  for (const auto& list : dirLists_) areaFolders = areaFolders || list->isDirLst();
  if (options.orphans && !options.missing && !options.removeMissing && folders_.empty() &&
      !areaFolders) {
    ctx_.reporter.failure("--orphans: no download folder is known; name one with --files FOLDER or "
                          "--files-list FILE, or give the board's DIR.LST");
    return false;
  }
  return true;
}

// A download folder as the host names it: a DOS path mapped by --drive
// (which finds its components in any case). False, with `*problem` said
// in words, when it cannot be mapped.
bool Job::hostFolder(const std::string& folder, std::string* host, std::string* problem) {
  *host = folder;
  if (drives_.empty()) {
    if (unmappedDosPath(folder)) {
      *problem = "download folder " + folder + " looks like a DOS path; map its drive with " +
                 "--drive " + upperAscii(folder[0]) + ":=FOLDER";
      return false;
    }
  } else {
    PathProblem found;
    if (!drives_.resolve(folder, folder.c_str(), host, &found)) {
      *problem = !found.text.empty() ? found.text : found.what + ": " + errorText(found.error);
      return false;
    }
  }
  // The links on the way are followed as on a DIR file's path: another
  // user's link in a shared folder would choose which files are there,
  // and so which entries go as missing. Any other failure is the
  // listing's to say.
  const LinkWalk walk = walkLinks(ctx_.platform, *host, hostUserId());
  if (walk.outcome == LinkWalk::kRefused) {
    *problem = "download folder " + folder + ": a symbolic link in a shared folder (" +
               shownName(walk.folder) +
               ") that neither you nor the folder's owner owns; not followed";
    return false;
  }
  return true;
}

// Tells the lookup of missing entries where the files of the DIR file the
// list gave last are: the folders of every DIR file, and a DIR.LST
// record's own.
void Job::startArea(const DirList& list, const char* path) {
  std::vector<MissingEntries::Folder> folders = folders_;
  std::string problem;
  if (list.isDirLst() && !list.downloadFolder().empty()) {
    std::string host;
    // As its DIR file, a record's download folder is read only below the
    // mapped drives.
    if (!drives_.empty() && !hasDosDrive(list.downloadFolder())) {
      problem = "download folder " + list.downloadFolder() + " (" + list.path() + " record " +
                std::to_string(list.lineNumber()) +
                ") names no drive; with --drive, DIR.LST is read only below the mapped drives";
    } else if (hostFolder(list.downloadFolder(), &host, &problem)) {
      folders.push_back({host, list.downloadFolder()});
      if (orphans_) runFolders_.push_back(host);
    }
  }
  if (missing_) {
    missing_->startArea(std::move(folders), problem);
  } else if (!problem.empty()) {
    // Else the lookup of missing entries says it, for the DIR file.
    ctx_.reporter.failure("%s: %s; its folder is not searched for orphans", path, problem.c_str());
  }
  if (!problem.empty()) orphanFolderMissed_ = true;
}

bool Job::searchOrphans() {
  // A DIR file that could not be found may list any of the folders' files.
  if (cleaner_->notFound() > 0) {
    ctx_.reporter.failure(
        "--orphans: not every DIR file of the run could be found (see above); no orphan is "
        "listed");
    return false;
  }
  OrphanSearch search(ctx_);
  const bool ok = search.run(cleaner_->dirFiles(), runFolders_);
  orphanCount_ = search.count();
  orphansSaid_ = search.said();
  return ok;
}

// The journal is appended to and rewritten: a list of the run or one of its
// DIR files given as --journal would be lost to it. Told apart by identity,
// before the journal or any DIR file is touched; the DIR lists are read
// through once more for their DIR files.
bool Job::journalIsNoInput(const Options& options, const std::vector<ListFile>& lists) {
  if (options.noJournal) return true;
  std::string why;
  const std::string path = journalPath(ctx_.platform, options, &why);
  if (path.empty()) return true;  // opening it says so
  FileInfo files[2];
  const std::string names[2] = {path, path + ".lock"};
  bool any = false;
  for (int i = 0; i < 2; ++i) {
    if (!ctx_.platform.pathInfo(names[i].c_str(), true, &files[i]))
      files[i] = FileInfo();
    else
      any = true;
  }
  if (!any) return true;
  auto clash = [&](const FileInfo& info, const std::string& role) {
    for (int i = 0; i < 2; ++i) {
      if (files[i].inode == 0 || !files[i].sameFile(info)) continue;
      const std::string what = i == 0 ? "is" : "its lock file " + names[i] + " is";
      ctx_.reporter.failure(
          "--journal %s: %s %s of this run; give the journal a file of its own, or run with "
          "--no-journal; nothing was changed",
          path.c_str(), what.c_str(), role.c_str());
      return true;
    }
    return false;
  };
  for (const ListFile& list : lists) {
    FileInfo info;
    info.device = list.device;
    info.inode = list.inode;
    if (clash(info, list.role)) return false;
  }
  SilentListReport silent;
  for (const std::string& listPath : options.dirLists) {
    DirList list(ctx_.platform, silent, listPath.c_str());
    while (const char* listed = list.next()) {
      std::string file = fileName(listed);
      if (!drives_.empty()) {
        std::string found;
        PathProblem problem;
        if (!drives_.resolve(file, listed, &found, &problem)) continue;
        file = found;
      }
      FileInfo info;
      if (ctx_.platform.pathInfo(file.c_str(), true, &info) &&
          clash(info, std::string("the DIR file ") + listed))
        return false;
    }
  }
  return true;
}

bool Job::openJournal(const Options& options, bool readOnly) {
  std::string why;
  const std::string path = journalPath(ctx_.platform, options, &why);
  if (path.empty()) {
    ctx_.reporter.failure("no place for the journal (%s); give one with --journal FILE, or run "
                          "with --no-journal",
                          why.c_str());
    return false;
  }
  // A dry run reads the journal and makes nothing, not even the journal.
  const Status opened = readOnly ? journal_.useForReading(path) : journal_.open(path);
  if (opened) return true;
  if (!journal_.problem().empty()) {
    ctx_.reporter.failure("%s", journal_.problem().c_str());
    return false;
  }
  ctx_.reporter.failure(
      "%s: the journal cannot be opened: %s; give another with --journal FILE, or "
      "run with --no-journal",
      shownName(path).c_str(), opened.error().text());
  return false;
}


bool Job::run() {
  if (undo_) {
    const bool ok = undo_->run();
    // None after a break: the break message is the last word.
    if (undo_->counts() && !ctx_.platform.breakPending())
      printSummary(ctx_.reporter, *undo_->counts(),
                   dryRun_ ? SummaryKind::kUndoDryRun : SummaryKind::kUndo, SummaryCounts());
    return ok;
  }
  bool ok = true;
  // A list that could not be opened keeps every DIR file as it is.
  bool opened = true;
  for (const auto& list : dirLists_) opened = opened && list->opened();
  if (!opened) ok = false;
  for (const auto& list : dirLists_) {
    if (!opened) break;
    while (!ctx_.platform.breakPending()) {
      const char* path = list->next();
      if (!path) break;
      if (lookForFiles_) startArea(*list, path);
      const bool done = cleaner_->processDirFile(path);
      if (missing_) missing_->endArea(path);
      if (done) continue;
      ok = false;
      if (drives_.empty()) hintAtDosPath(path);
    }
    if (!list->whole()) ok = false;
  }
  // A run a break stopped is over too: every rewrite it made is recorded
  // whole, and can be undone.
  // No file is put in place before its new record is on disk, and --undo
  // takes a run without an end record for a killed one: what is lost here
  // is at most the names of the entries an undo puts back.
  if (log_ && !log_->finish({}, ctx_.platform.breakPending())) {
    ok = false;
    ctx_.reporter.failure(
        "%s: some of the run's records could not be written; --undo still restores "
        "every DIR file the run rewrote, but may not name each entry it puts back",
        shownName(journal_.path()).c_str());
  }
  if (ctx_.platform.breakPending()) return ok;  // no summary: the break message is the last word
  uint64_t notFound = 0;
  if (unmatched_) {
    const Status walked = set_->forEachUnmatched([this, &notFound](const char* name) {
      ctx_.reporter.progress(Progress::kNotFound, name);
      ++notFound;
    });
    if (!walked) {
      ok = false;
      ctx_.reporter.systemError("reading temp file list", walked.code());
    }
  }
  if (orphans_ && !ctx_.platform.breakPending() && !searchOrphans()) ok = false;
  if (ctx_.platform.breakPending()) return ok;
  SummaryCounts extra;
  if (unmatched_) extra.notFound = &notFound;
  uint64_t missing = missing_ ? missing_->missing() : 0;
  if (missing_) extra.missing = &missing;
  // No count of orphans where none were looked for, or not in every folder:
  // "0 orphans" would say there are none.
  if (orphansSaid_ && !orphanFolderMissed_) extra.orphans = &orphanCount_;
  printSummary(ctx_.reporter, cleaner_->counts(),
               dryRun_ ? SummaryKind::kDryRun : SummaryKind::kRun, extra);
  return ok;
}

std::vector<std::string> Job::interrupted() const {
  if (undo_) return undo_->interrupted();
  return cleaner_ ? cleaner_->interrupted() : std::vector<std::string>();
}
