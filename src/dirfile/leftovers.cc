#include "dirfile/leftovers.h"

#include "platform/error_report.h"
#include "platform/platform.h"

bool clearLeftovers(const RewriteNames& names, const char* shown) {
  FileInfo found;
  Presence newFile = presenceOf(names.newFile.c_str(), &found);
  if (newFile == Presence::kUnknown) {
    printError(names.newFile.c_str());
    return false;
  }
  if (newFile == Presence::kPresent) {
    if (!host().remove(names.newFile.c_str())) {
      printError(names.newFile.c_str());
      return false;
    }
    printNote(false, "%s: removed the unfinished new file an interrupted run left",
              names.newFile.c_str());
  }
  Presence oldFile = presenceOf(names.oldFile.c_str(), &found);
  if (oldFile == Presence::kUnknown) {
    printError(names.oldFile.c_str());
    return false;
  }
  if (oldFile == Presence::kAbsent) return true;
  if (found.kind != FileInfo::kRegular) {
    printNote(true, "%s: in the way of rewriting %s, and not a file this program leaves",
              names.oldFile.c_str(), shown);
    return false;
  }
  FileInfo current;
  Presence dirFile = presenceOf(names.file.c_str(), &current);
  if (dirFile == Presence::kUnknown) {
    printError(shown);
    return false;
  }
  if (dirFile == Presence::kAbsent) {
    if (!host().renameNoReplace(names.oldFile.c_str(), names.file.c_str())) {
      printError(names.oldFile.c_str());
      return false;
    }
    printNote(false, "%s: put back from %s, where an interrupted run left it", shown,
              names.oldFile.c_str());
    return true;
  }
  if (current.sameFile(found)) {
    if (!host().remove(names.oldFile.c_str())) {
      printError(names.oldFile.c_str());
      return false;
    }
    return true;
  }
  if (!host().renameReplacing(names.oldFile.c_str(), names.backup.c_str())) {
    printError(names.oldFile.c_str());
    return false;
  }
  printNote(false, "%s: made the backup %s from what an interrupted run left", shown,
            names.backup.c_str());
  return true;
}
