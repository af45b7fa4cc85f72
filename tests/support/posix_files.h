// What the POSIX tests ask of a name on disk, not following a symbolic
// link: its status, its permission bits as text, where a link points.
#ifndef DIRWEED_SUPPORT_POSIX_FILES_H_
#define DIRWEED_SUPPORT_POSIX_FILES_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// lstat() of `path`; a failure fails the test and gives all zeroes.
struct stat statOf(const std::string& path);

// The permission bits of `mode` as four octal digits ("0644").
std::string octal(mode_t mode);

// Where the symbolic link `path` points, or "(not a link)".
std::string linkTarget(const std::string& path);

#endif  // DIRWEED_SUPPORT_POSIX_FILES_H_
