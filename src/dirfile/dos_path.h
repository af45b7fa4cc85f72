// Splitting a DOS-style path into drive, directory, base name and extension,
// and joining the pieces again. Both "\" and "/" separate directories. No
// piece is cut to a length: host paths are longer than DOS paths, and a cut
// directory would point into another folder.
#ifndef DIRWEED_DIRFILE_DOS_PATH_H_
#define DIRWEED_DIRFILE_DOS_PATH_H_

#include <string>

struct DosPath {
  std::string drive;      // "C:" or empty
  std::string directory;  // up to and including the last separator
  std::string base;       // the final component without its extension
  std::string extension;  // from the last "." of the final component on

  bool hasBase() const { return !base.empty(); }
  bool hasExtension() const { return !extension.empty(); }
};

// Splits `path`, leading blanks skipped. A colon is the drive's only as the
// second character; a final component of "." or ".." is a directory.
DosPath splitDosPath(const char* path);

// Joins the pieces: the drive's letter and a colon, the directory (with a
// backslash added when it does not end in a separator), base and extension.
std::string joinDosPath(const std::string& drive, const std::string& directory,
                        const std::string& base, const std::string& extension);

#endif  // DIRWEED_DIRFILE_DOS_PATH_H_
