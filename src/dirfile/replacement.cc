#include "dirfile/replacement.h"

#include <errno.h>
#include <string.h>

#include "console/messages.h"
#include "console/error_report.h"

namespace {

// Puts the old file back under the DIR name, over the new one if it is
// there, after a failed or abandoned step. When that fails too, says where
// the old contents are.
bool putOldBack(const RewriteNames& names, bool newInPlace) {
  if (host().renameReplacing(names.oldFile.c_str(), names.file.c_str())) return true;
  printError("rename (restore)");
  // Said even while a break is pending: the sysop must know where they are.
  if (newInPlace)
    printUrgentNote("%s: rewritten, but its old contents are in %s, not yet in %s; the next "
                    "run puts them there",
                    names.file.c_str(), names.oldFile.c_str(), names.backup.c_str());
  else
    printUrgentNote("%s: its contents are in %s; the next run puts them back",
                    names.file.c_str(), names.oldFile.c_str());
  return false;
}

}  // namespace

Replacement replaceDirFile(const RewriteNames& names, LockedDirFile& old,
                           const FileInfo& before, NewDirFile& fresh) {
  old.closeFile();
  fresh.closeFile();
  FileInfo olderBackup;
  const Presence backupPresence = presenceOf(names.backup.c_str(), &olderBackup);
  if (backupPresence == Presence::kUnknown) {
    printError(names.backup.c_str());
    return Replacement::kFailed;
  }

  // Step 1.
  bool linked = false;
  switch (host().hardLink(names.file.c_str(), names.oldFile.c_str())) {
    case Platform::kLinked:
      linked = true;
      break;
    case Platform::kNoLinks:
      if (!host().renameNoReplace(names.file.c_str(), names.oldFile.c_str())) {
        printError("rename (backup)");
        return Replacement::kFailed;
      }
      break;
    case Platform::kLinkFailed:
      printError(names.oldFile.c_str());
      return Replacement::kFailed;
  }

  // The name may have been given to another file since the last check (an
  // editor that saves by renaming): then that file is not what was read.
  FileInfo moved;
  if (presenceOf(names.oldFile.c_str(), &moved) == Presence::kPresent &&
      !moved.sameFile(before)) {
    if (linked)
      host().remove(names.oldFile.c_str());
    else if (!host().renameNoReplace(names.oldFile.c_str(), names.file.c_str()))
      return putOldBack(names, false) ? Replacement::kChanged : Replacement::kStranded;
    return Replacement::kChanged;
  }

  // Step 2.
  if (!host().renameReplacing(names.newFile.c_str(), names.file.c_str())) {
    int error = errno;
    printErrorCode(names.file.c_str(), error);
    if (linked) {
      // The second name harms nothing: the next run removes it.
      if (!host().remove(names.oldFile.c_str()))
        printNote(false, "%s: %s is left as a second name of it; the next run removes it",
                  names.file.c_str(), names.oldFile.c_str());
    } else if (!putOldBack(names, false))
      return Replacement::kStranded;
    return Replacement::kFailed;
  }
  fresh.taken();

  // An upload written to the old file after it was last checked is not in
  // the new one. (A query that fails, as under a break, tells nothing: the
  // replacement goes on.)
  FileInfo now;
  if (host().pathInfo(names.oldFile.c_str(), false, &now) && !now.unchangedSince(before)) {
    if (!putOldBack(names, true)) return Replacement::kStranded;
    return Replacement::kChanged;
  }

  // Step 3. A backup that is already another name of the old file (a hard
  // link made by hand) holds its contents as it is.
  const bool backupIsOld = backupPresence == Presence::kPresent && olderBackup.sameFile(before);
  if (backupIsOld ? !host().remove(names.oldFile.c_str())
                  : !host().renameReplacing(names.oldFile.c_str(), names.backup.c_str())) {
    printErrorCode(names.backup.c_str(), errno);
    if (!putOldBack(names, true)) return Replacement::kStranded;
    return Replacement::kFailed;
  }
  if (backupPresence == Presence::kPresent && !backupIsOld)
    printOverwritten(names.backup.c_str());

  // Step 4. The replacement stands either way; a folder this user may not
  // read (and so cannot flush) is only noted, any other failure reported.
  if (!host().syncFolder(names.folder.c_str())) {
    if (errno == EACCES)
      printNote(false, "%s: may not be read, so not flushed to disk; its renames may not "
                "survive a power cut", names.folder.c_str());
    else
      printError(names.folder.c_str());
  }
  return Replacement::kDone;
}
