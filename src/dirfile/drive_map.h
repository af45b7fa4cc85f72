// Maps the DOS drive letters of DIR-list paths to host folders, as the
// sysop gave them with --drive X:=FOLDER. The board runs under DOS, so its
// DIR list names files as C:\PCB\MAIN\DIR1; on the host that path is looked
// up below C:'s folder one component at a time. DOS names have no case and
// the host's do, so a component missing in the exact case is found in any
// other case, as long as only one name in the folder fits.
#ifndef DIRWEED_DIRFILE_DRIVE_MAP_H_
#define DIRWEED_DIRFILE_DRIVE_MAP_H_

#include <map>
#include <string>

#include "dirfile/path_problem.h"

class Platform;

// Whether `path` starts with a DOS drive: an ASCII letter and a colon.
bool hasDosDrive(const std::string& path);

class DriveMap {
 public:
  // Looks the folders up through `platform`.
  explicit DriveMap(Platform& platform) : platform_(platform) {}

  // Adds "X:=FOLDER" as given on the command line (the letter in either
  // case), the folder tidied as messages show it ("./c//" is "c"). False,
  // with `*problem` set to a one-line reason (without the mapping itself,
  // which the caller shows), when the text is not a drive
  // letter, a colon, '=' and a non-empty folder, or the letter is mapped
  // already; the map is then unchanged.
  bool add(const std::string& mapping, std::string* problem);
  bool empty() const { return folders_.empty(); }

  // The host path of a DIR-list path (blanks around it already cut).
  // `shown` is the line as the DIR list gave it; messages show it. True
  // with `*hostPath` set when the path can be used: unchanged when nothing
  // is mapped or it has no drive, else below the drive's folder. A
  // component that is not there is kept as written, and so is everything
  // after it, so that opening the path reports the missing file. False
  // with `*problem` set: the drive is not mapped, a component fits two
  // names in its folder, or a folder cannot be listed.
  bool resolve(const std::string& path, const char* shown, std::string* hostPath,
               PathProblem* problem) const;
  // Whether `hostPath`, which resolve() gave for the mapped `path`, can be
  // looked at; else false with `*problem` naming it as the host has it (or
  // the mapped folder, when that does not exist). True for a path on no
  // mapped drive: opening it reports it as listed.
  bool reachable(const std::string& path, const char* shown, const std::string& hostPath,
                 PathProblem* problem) const;

 private:
  Platform& platform_;
  std::map<char, std::string> folders_;  // by upper-case drive letter
};

#endif  // DIRWEED_DIRFILE_DRIVE_MAP_H_
