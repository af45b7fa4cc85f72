#include "dirfile/replacement.h"

#include <errno.h>
#include <string.h>

#include <functional>
#include <string>

#include "report/messages.h"
#include "report/reporter.h"

namespace {

// Something this program did not make has a working name: another program's
// or another user's. It is left as it is.
void reportInTheWay(const char* shown, const std::string& name) {
  printNote(true, "%s: %s is in the way, and no run of this program left it there; remove it if "
            "it is not yours", shown, name.c_str());
}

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

// Exchanges the two names back after the new file took the DIR name by
// an exchange: the DIR file is as it was, the new file under its working
// name again. When that fails, says where the old contents are.
// `oldCameOut` tells whether what came out under the working name is the
// old file as it was read.
bool exchangeBack(const RewriteNames& names, NewDirFile& fresh, bool oldCameOut) {
  if (host().exchange(names.newFile.c_str(), names.file.c_str()) == Platform::kExchanged) {
    fresh.givenBack();
    return true;
  }
  printError("rename (restore)");
  if (oldCameOut)
    printUrgentNote("%s: rewritten, but its old contents are in %s, not yet in %s; the next "
                    "run puts them there",
                    names.file.c_str(), names.newFile.c_str(), names.backup.c_str());
  else
    printUrgentNote("%s: rewritten, but the file it held is now %s, and may be another "
                    "program's save; compare the two and keep what you want",
                    names.file.c_str(), names.newFile.c_str());
  return false;
}

// Steps 4 and 5, from either way of putting the new file in place:
// `oldName` holds the old file.
Replacement keepOldAsBackup(const RewriteNames& names, const std::string& oldName,
                            const FileInfo& before, Presence backupPresence,
                            const FileInfo& olderBackup,
                            const std::function<Replacement()>& undo) {
  // A backup that is already another name of the old file (a hard link
  // made by hand) holds its contents as it is.
  const bool backupIsOld = backupPresence == Presence::kPresent && olderBackup.sameFile(before);
  if (backupIsOld ? !host().remove(oldName.c_str())
                  : !host().renameReplacing(oldName.c_str(), names.backup.c_str())) {
    printErrorCode(names.backup.c_str(), errno);
    return undo();
  }
  if (backupPresence == Presence::kPresent && !backupIsOld)
    printOverwritten(names.backup.c_str());

  // The replacement stands either way; a folder this user may not read
  // (and so cannot flush) is only noted, any other failure reported.
  if (!host().syncFolder(names.folder.c_str())) {
    if (errno == EACCES)
      printNote(false, "%s: may not be read, so not flushed to disk; its renames may not "
                "survive a power cut", names.folder.c_str());
    else
      printError(names.folder.c_str());
  }
  return Replacement::kDone;
}

// Steps 2 and 3 where names cannot be exchanged: by a second name of the
// old file, or by moving it aside.
Replacement replaceByRename(const RewriteNames& names, LockedDirFile& old, const FileInfo& before,
                            NewDirFile& fresh, Presence backupPresence,
                            const FileInfo& olderBackup, const char* shown) {
  bool linked = false;
  switch (host().hardLink(names.file.c_str(), names.oldFile.c_str())) {
    case Platform::kLinked:
      linked = true;
      break;
    case Platform::kNoLinks:
      if (!host().renameNoReplace(names.file.c_str(), names.oldFile.c_str())) {
        if (errno == EEXIST)
          reportInTheWay(shown, names.oldFile);
        else
          printError("rename (backup)");
        return Replacement::kFailed;
      }
      break;
    case Platform::kLinkFailed:
      if (errno == EEXIST)
        reportInTheWay(shown, names.oldFile);
      else
        printError(names.oldFile.c_str());
      return Replacement::kFailed;
  }

  // The DIR name may have been given to another file since the last check
  // (an editor that saves by renaming): then that file is not what was
  // read. With a second name, the DIR name itself is looked at, right
  // before it is replaced; moved aside, the file moved is.
  // A look that fails proves nothing: the step is undone the same way, and
  // the file left as it was.
  FileInfo named;
  const std::string& looked = linked ? names.file : names.oldFile;
  const Presence seen = presenceOf(looked.c_str(), &named);
  if (seen == Presence::kUnknown || (seen == Presence::kPresent && !named.sameFile(before))) {
    const Replacement result = seen == Presence::kUnknown ? Replacement::kFailed
                                                          : Replacement::kChanged;
    if (seen == Presence::kUnknown) printErrorCode(looked.c_str(), errno);
    if (linked) {
      if (!host().remove(names.oldFile.c_str()))
        printNote(true, "%s: %s is left as a second name of what it held before; remove it by "
                  "hand", shown, names.oldFile.c_str());
    } else if (!host().renameNoReplace(names.oldFile.c_str(), names.file.c_str())) {
      return putOldBack(names, false) ? result : Replacement::kStranded;
    }
    return result;
  }

  if (!host().renameReplacing(names.newFile.c_str(), names.file.c_str())) {
    int error = errno;
    printErrorCode(names.file.c_str(), error);
    if (linked) {
      // The second name harms nothing: the next run removes it.
      if (!host().remove(names.oldFile.c_str()))
        printNote(NoteKind::kInfo, "%s: %s is left as a second name of it; the next run removes it",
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
  const bool changed = (host().pathInfo(names.oldFile.c_str(), false, &now) &&
                        !now.unchangedSince(before)) ||
                       old.leaseBroken();
  old.endLease();
  if (changed) {
    if (!putOldBack(names, true)) return Replacement::kStranded;
    return Replacement::kChanged;
  }
  return keepOldAsBackup(names, names.oldFile, before, backupPresence, olderBackup, [&] {
    return putOldBack(names, true) ? Replacement::kFailed : Replacement::kStranded;
  });
}

}  // namespace

Replacement replaceDirFile(const RewriteNames& names, LockedDirFile& old,
                           const FileInfo& before, NewDirFile& fresh, const char* shown) {
  // Step 1. Whatever has the working name now was put there by another
  // program, or another user: it is not replaced.
  if (!fresh.giveName()) {
    if (errno == EEXIST)
      reportInTheWay(shown, names.newFile);
    else
      printError(names.newFile.c_str());
    return Replacement::kFailed;
  }
  old.closeFile();
  fresh.closeFile();
  FileInfo olderBackup;
  const Presence backupPresence = presenceOf(names.backup.c_str(), &olderBackup);
  if (backupPresence == Presence::kUnknown) {
    printError(names.backup.c_str());
    return Replacement::kFailed;
  }

  // Step 2.
  switch (host().exchange(names.newFile.c_str(), names.file.c_str())) {
    case Platform::kExchanged:
      // From here the working name holds the old file: never delete it.
      fresh.taken();
      break;
    case Platform::kNoExchange:
      return replaceByRename(names, old, before, fresh, backupPresence, olderBackup, shown);
    case Platform::kExchangeFailed:
      printErrorCode(names.file.c_str(), errno);
      return Replacement::kFailed;
  }

  // Step 3. A query that fails proves nothing: the names go back, and the
  // file is left as it was.
  FileInfo out;
  if (!host().pathInfo(names.newFile.c_str(), false, &out)) {
    printErrorCode(names.newFile.c_str(), errno);
    old.endLease();
    return exchangeBack(names, fresh, false) ? Replacement::kFailed : Replacement::kStranded;
  }
  const bool oldCameOut = out.sameFile(before);
  const bool same = out.unchangedSince(before) && !old.leaseBroken();
  old.endLease();
  if (!same)
    return exchangeBack(names, fresh, oldCameOut) ? Replacement::kChanged : Replacement::kStranded;

  // Steps 4 and 5.
  return keepOldAsBackup(names, names.newFile, before, backupPresence, olderBackup, [&] {
    return exchangeBack(names, fresh, true) ? Replacement::kFailed : Replacement::kStranded;
  });
}
