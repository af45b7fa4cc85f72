#include "app/job.h"

#include "app/banner.h"
#include "app/dirlist.h"
#include "dirfile/dir_cleaner.h"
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
  dirList = new DirList(argv[2]);
  RemoveSet* set;
  FileStatus status;
  if (!host().stat(argv[1], &status)) {
    printError(argv[1]);
    set = new RemoveSet;
  } else {
    set = new RemoveList(argv[1]);
  }
  cleaner = new DirCleaner(set);
  return true;
}

void Job::run() {
  while (const char* path = dirList->next()) cleaner->processDirFile(path);
}
