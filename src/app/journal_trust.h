// Whom the journal is trusted from. --undo puts back what the journal says
// a run took out, over whatever file it names, as the user who runs it: a
// journal someone else could write would let them choose what root writes
// where. So, as OpenSSH does with its own files, the journal and its lock
// file are used only when no one but their user may change them, nor the
// folders they are reached through:
// - each file is owned by the user this run acts as, and no one else may
//   write it;
// - its folder and every folder above it are owned by that user or by the
//   system (root; on Windows SYSTEM, Administrators and TrustedInstaller,
//   which also count as the user), and no one else may write them, unless
//   a folder is sticky (others may add names there, but not take away or
//   rename another's).
// "May write" is what Platform::writeAccess() tells: the mode bits and
// ACL entries on POSIX, the DACL on Windows.
#ifndef DIRWEED_APP_JOURNAL_TRUST_H_
#define DIRWEED_APP_JOURNAL_TRUST_H_

#include <string>

class Platform;

// Checks the folder `folder` (absolute, its links resolved) and each one
// above it, for the journal `journal` (named in the text). False, with
// `*problem` saying in one line what is wrong and how to mend it, when one
// fails or cannot be checked.
bool trustJournalFolders(Platform& platform, const std::string& folder, const std::string& journal,
                         std::string* problem);

// Checks the file `path`, `what` naming it in the text ("the journal").
bool trustJournalFile(Platform& platform, const std::string& path, const char* what,
                      std::string* problem);

#endif  // DIRWEED_APP_JOURNAL_TRUST_H_
