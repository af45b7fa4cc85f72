#include "app/job.h"

#include <errno.h>
#include <string.h>

#include "console/messages.h"
#include "platform/console_break.h"
#include "console/error_report.h"
#include "platform/platform.h"

bool Job::setup(const Options& options, const char* program) {
  if (options.action == Options::kBadCommandLine) {
    printUsage(program);
    if (!options.problem.empty()) printNote(false, "%s", options.problem.c_str());
    noteFailure();
    return false;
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
  cleaning.dryRun = options.dryRun;
  cleaning.removal = options.keepText ? Removal::kOwnDescription : Removal::kUpToNextKeptEntry;
  if (!drives.empty()) {
    cleaning.caseBlindBackup = true;
    cleaning.locate = [this](const std::string& path, const char* shown, std::string* file) {
      return drives.resolve(path, shown, file);
    };
  }
  cleaner = std::make_unique<DirCleaner>(*set, cleaning);
  return true;
}

void Job::run() {
  while (!breakPending()) {
    const char* path = dirList->next();
    if (!path) break;
    cleaner->processDirFile(path);
  }
  if (unmatched && !breakPending()) {
    if (!set->forEachUnmatched([](const char* name) { printNotFound(name); }))
      printError("reading temp file list");
  }
}

std::vector<std::string> Job::interrupted() const {
  return cleaner ? cleaner->interrupted() : std::vector<std::string>();
}
