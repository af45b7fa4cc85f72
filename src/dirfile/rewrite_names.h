// The names one rewrite of a DIR file uses. All of them lie in the DIR
// file's own folder, so that every rename among them is a rename within one
// file system, done in one step. The two working names are fixed, derived
// from the DIR file's name, so that a later run recognises what a run that
// was killed left behind, and cleans it up or finishes it.
#ifndef DIRWEED_DIRFILE_REWRITE_NAMES_H_
#define DIRWEED_DIRFILE_REWRITE_NAMES_H_

#include <string>

struct RewriteNames {
  // The DIR file as the file operations name it.
  std::string file;
  // Its backup: the old contents after a successful rewrite.
  std::string backup;
  // The new contents, until they are complete, on disk, and take the name.
  std::string newFile;
  // A second name of the old contents, on their way to the backup name.
  std::string oldFile;
  // The folder that holds them all.
  std::string folder;

  RewriteNames(const std::string& file, const std::string& backup);
};

#endif  // DIRWEED_DIRFILE_REWRITE_NAMES_H_
