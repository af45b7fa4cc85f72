/*
 * Refuses a journal that a user other than the one running the program could replace or rewrite.
 * The folder check climbs from the given folder to the root and stops at the first folder that
 * fails; the file check looks at one file alone, so full cover takes both. Each treats a failed
 * access query as a refusal, and writes `*problem` only when it returns false.
 */
#include "app/journal_trust.h"

#include <cerrno>

#include "platform/host_path.h"
#include "platform/platform.h"

namespace {

// Folders above a journal at most: a guard against a host path that never
// reaches its root.
const int kMostFolders = 1000;

std::string cannotCheck(const std::string& path, int error) {
  return path + ": cannot check who may write it: " + errorText(error) +
         "; the journal is not used";
}

}  // namespace

bool trustJournalFolders(Platform& platform, const std::string& folder, const std::string& journal,
                         std::string* problem) {
  std::string at = folder;
  for (int depth = 0; depth < kMostFolders; ++depth) {
    WriteAccess access;
    const Status told = platform.writeAccess(at.c_str(), &access);
    if (!told) {
      *problem = cannotCheck(at, told.code());
      return false;
    }
    // The sticky bit is no excuse here: the owner of a sticky folder may still rename or remove
    // what others keep in it.
    if (access.owner == WriteAccess::kOtherUser) {
      *problem = journal + ": not used as the journal: the folder " + at + " is owned by " +
                 access.ownerName +
                 ", who could put another journal in its place; run dirweed as that user, or "
                 "keep the journal in a folder only you or the system own (--journal FILE)";
      return false;
    }
    // Mode 01777 passes and 0777 does not: without the sticky bit, whoever may write the folder
    // may also swap its entries.
    if (!access.otherWriter.empty() && !access.sticky) {
      *problem = journal + ": not used as the journal: the folder " + at + " may be written by " +
                 access.otherWriter + ", who could put another journal in its place; " +
                 access.fix + ", or keep the journal elsewhere (--journal FILE)";
      return false;
    }
    // The root is its own parent, so the climb ends only after the root itself has passed.
    const std::string parent = hostFolderOf(at);
    if (parent == at) return true;
    at = parent;
  }
  *problem = cannotCheck(folder, ELOOP);
  // Running out of steps counts as a failed check.
  return false;
}

bool trustJournalFile(Platform& platform, const std::string& path, const char* what,
                      std::string* problem) {
  WriteAccess access;
  const Status told = platform.writeAccess(path.c_str(), &access);
  if (!told) {
    *problem = cannotCheck(path, told.code());
    return false;
  }
  // Stricter than for folders: an owner that is neither this user nor another, such as the system,
  // is refused too, and a sticky folder makes no difference.
  if (access.owner != WriteAccess::kThisUser) {
    *problem = path + ": not used as " + what + ": it is owned by " + access.ownerName +
               ", and only the user who runs dirweed may write it; run dirweed as its owner, or "
               "give another journal with --journal FILE";
    return false;
  }
  if (!access.otherWriter.empty()) {
    *problem = path + ": not used as " + what + ": it may be written by " + access.otherWriter +
               "; " + access.fix;
    return false;
  }
  return true;
}
