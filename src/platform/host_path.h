// The host's rules for the names of files: which characters separate
// folders, and where a path's folder ends. Linux has only "/"; Windows has
// both separators, drive letters and \\server\share roots.
#ifndef DIRWEED_PLATFORM_HOST_PATH_H_
#define DIRWEED_PLATFORM_HOST_PATH_H_

#include <string>

class Platform;

bool isHostSeparator(char c);
// The folder `path` names a file in: "." for a bare name, the root itself
// for a file in the root.
std::string hostFolderOf(const std::string& path);
// The last component of `path`.
std::string hostBaseNameOf(const std::string& path);
// `name` in the folder `folder`, joined by the host's separator (none is
// added when `folder` ends in one).
std::string hostPathIn(const std::string& folder, const std::string& name);
// Whether `path` starts with the two separators of a \\server\share root,
// which are not one doubled separator: on Windows. POSIX reads "//" as "/".
bool startsWithShareRoot(const std::string& path);
// Whether the host's paths start with a drive letter ("C:\PCB") of their
// own: on Windows. Elsewhere a DOS path's drive means nothing to the host.
bool hostNamesHaveDrives();
// Whether a path through a folder needs the right to search that folder:
// on POSIX. Windows lets every account pass through a folder it may not
// list (the traverse check is bypassed for everyone by default).
bool hostChecksTraversal();

// The folder where programs keep the state they carry from run to run for
// this user, in the environment `platform` gives: on POSIX $XDG_STATE_HOME
// when it is set to an absolute path, else $HOME/.local/state ($HOME
// absolute too); on Windows %LOCALAPPDATA%. The folder itself may not
// exist yet. Empty when the environment names none; `*why` (when given)
// then says what was looked for.
std::string hostStateFolder(Platform& platform, std::string* why = nullptr);

#endif  // DIRWEED_PLATFORM_HOST_PATH_H_
