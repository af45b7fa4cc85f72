#include "dirfile/leftovers.h"

#include "console/error_report.h"
#include "platform/platform.h"

namespace {

// Whether `path` exists, with the query's failure reported.
bool look(const std::string& path, Presence* presence, FileInfo* info) {
  *presence = presenceOf(path.c_str(), info);
  if (*presence != Presence::kUnknown) return true;
  printError(path.c_str());
  return false;
}

}  // namespace

bool clearLeftovers(const RewriteNames& names, const char* shown, bool dryRun, bool* finished) {
  *finished = false;
  FileInfo fresh;
  FileInfo old;
  FileInfo current;
  Presence newFile, oldFile, dirFile;
  if (!look(names.newFile, &newFile, &fresh) || !look(names.oldFile, &oldFile, &old) ||
      !look(names.file, &dirFile, &current))
    return false;

  if (oldFile == Presence::kPresent) {
    if (old.kind != FileInfo::kRegular) {
      printNote(true, "%s: in the way of rewriting %s, and not a file this program leaves",
                names.oldFile.c_str(), shown);
      return false;
    }
    if (dirFile == Presence::kAbsent) {
      // Killed between the two renames of a file system without links.
      if (dryRun) {
        printNote(false, "%s: would be put back from %s, where an interrupted run left it", shown,
                  names.oldFile.c_str());
      } else {
        if (!host().renameNoReplace(names.oldFile.c_str(), names.file.c_str())) {
          printError(names.oldFile.c_str());
          return false;
        }
        printNote(false, "%s: put back from %s, where an interrupted run left it", shown,
                  names.oldFile.c_str());
      }
    } else if (current.sameFile(old)) {
      // Killed before the new file took the name: the second name goes.
      if (dryRun) {
        printNote(false, "%s: would remove %s, a second name an earlier run left it", shown,
                  names.oldFile.c_str());
      } else {
        if (!host().remove(names.oldFile.c_str())) {
          printError(names.oldFile.c_str());
          return false;
        }
        printNote(false, "%s: removed %s, a second name an earlier run left it", shown,
                  names.oldFile.c_str());
      }
    } else if (newFile == Presence::kPresent) {
      // The new file never took the name, yet another file has it now
      // (made after the run was killed): which one the sysop wants, only
      // the sysop can say.
      printNote(true, "%s: an interrupted run left its old contents in %s, and %s is another "
                "file now; compare the two and remove one by hand", shown,
                names.oldFile.c_str(), shown);
      return false;
    } else {
      // Killed after the new file took the name: the old contents become
      // the backup, as they were about to.
      FileInfo backup;
      const bool same = presenceOf(names.backup.c_str(), &backup) == Presence::kPresent &&
                        backup.sameFile(old);
      if (dryRun) {
        printNote(false, "%s: would make %s the backup %s, as an interrupted run left it; it "
                  "would not be rewritten again", shown, names.oldFile.c_str(),
                  names.backup.c_str());
      } else {
        if (!(same ? host().remove(names.oldFile.c_str())
                   : host().renameReplacing(names.oldFile.c_str(), names.backup.c_str()))) {
          printError(names.oldFile.c_str());
          return false;
        }
        printNote(false, "%s: made the backup %s from what an interrupted run left; not "
                  "rewritten again", shown, names.backup.c_str());
      }
      *finished = true;
    }
  }
  if (newFile == Presence::kPresent && dryRun) {
    printNote(false, "%s: would remove the unfinished new file an interrupted run left",
              names.newFile.c_str());
  } else if (newFile == Presence::kPresent) {
    if (!host().remove(names.newFile.c_str())) {
      printError(names.newFile.c_str());
      return false;
    }
    printNote(false, "%s: removed the unfinished new file an interrupted run left",
              names.newFile.c_str());
  }
  return true;
}
