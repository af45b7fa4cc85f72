// Follows the symbolic links on a path one component at a time, as opening
// the path would, and finds the file it leads to under a name with no link
// in it. A link in a shared folder (one anyone may write to, with the
// sticky bit: /tmp, an upload folder) is followed only where the user or
// the folder's owner owns it, as Linux's protection of such folders
// (fs.protected_symlinks) has it, whether that protection is on or not:
// anyone can put a link there, and a run as root must not rewrite what
// another user's link points to.
#ifndef DIRWEED_DIRFILE_LINK_WALK_H_
#define DIRWEED_DIRFILE_LINK_WALK_H_

#include <cstdint>
#include <string>

#include "dirfile/path_problem.h"

class Platform;

struct LinkWalk {
  enum Outcome {
    // No link on the path: it is used as it is. A component that could not
    // be looked up is left for opening the path to report.
    kNoLinks,
    // Every link on the path was followed: `resolved` names the file, with
    // no link in it, absolute.
    kFollowed,
    // The link `link` in the shared folder `folder` belongs to neither the
    // user nor the folder's owner; nothing it leads to was looked at.
    kRefused,
    // The path leads nowhere (a dangling link, ELOOP for a loop or a chain
    // of too many links) or a lookup failed after a link: `error` says why.
    kFailed,
    // The host cannot read links (Windows): the caller resolves the path
    // its own way.
    kUnreadable,
  };
  Outcome outcome = kNoLinks;
  std::string resolved;
  std::string folder;
  std::string link;
  int error = 0;
};

// The most links one path may go through, as the kernel counts them; one
// more is taken for a loop.
const int kMaxLinkHops = 40;

// Walks `path` for the user `user` (as FileInfo::owner numbers users).
LinkWalk walkLinks(Platform& platform, const std::string& path, uint32_t user);

// The DIR file that the path `*file` of the DIR list (`shown` as listed)
// leads to, for this
// process's user: where a link is on the way, `*file` becomes the name the
// walk found, which must name the very file that opening the listed path
// reaches. False, with `*problem` saying why, when the DIR file is to be
// left untouched: a link there may not be followed, leads nowhere, or
// changed while it was followed.
bool followDirFileLinks(Platform& platform, const char* shown, std::string* file,
                        PathProblem* problem);

#endif  // DIRWEED_DIRFILE_LINK_WALK_H_
