// The host's rules for the names of files: which characters separate
// folders, and where a path's folder ends. Linux has only "/"; Windows has
// both separators, drive letters and \\server\share roots.
#ifndef DIRWEED_PLATFORM_HOST_PATH_H_
#define DIRWEED_PLATFORM_HOST_PATH_H_

#include <string>

bool isHostSeparator(char c);
// The folder `path` names a file in: "." for a bare name, the root itself
// for a file in the root.
std::string hostFolderOf(const std::string& path);
// The last component of `path`.
std::string hostBaseNameOf(const std::string& path);

#endif  // DIRWEED_PLATFORM_HOST_PATH_H_
