#include "app/job.h"

#include <errno.h>
#include <string.h>

#include "console/messages.h"
#include "platform/console_break.h"
#include "platform/error_report.h"
#include "platform/platform.h"
#include "removeset/remove_list.h"

bool Job::setup(int argc, char** argv) {
  if (argc != 3) {
    printUsage(argv[0]);
    noteFailure();
    return false;
  }
  // The DIR list is opened first, so its failure is reported before anything
  // about the to-remove list.
  dirList = std::make_unique<DirList>(argv[2]);
  // A list that cannot be read would remove nothing, and every DIR file
  // would be rewritten (and every older backup replaced) for nothing.
  const char* listPath = argv[1];
  FileInfo info;
  if (!host().pathInfo(listPath, true, &info)) {
    printError(listPath);
    return false;
  }
  if (info.kind != FileInfo::kRegular) {
    printErrorReason(listPath, info.kind == FileInfo::kDirectory ? strerror(EISDIR)
                                                                 : "not a regular file");
    return false;
  }
  auto list = std::make_unique<RemoveList>(listPath);
  if (!list->complete()) return false;
  set = std::move(list);
  cleaner = std::make_unique<DirCleaner>(*set);
  return true;
}

void Job::run() {
  while (!breakPending()) {
    const char* path = dirList->next();
    if (!path) break;
    cleaner->processDirFile(path);
  }
}
