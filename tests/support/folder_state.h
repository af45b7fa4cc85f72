// Everything that tells one state of a folder tree from another: every name
// below it, and each file's size, modification time and bytes. A test takes
// it before and after a run that must change nothing.
#ifndef DIRWEED_SUPPORT_FOLDER_STATE_H_
#define DIRWEED_SUPPORT_FOLDER_STATE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/scratch.h"

struct FileState {
  bool folder = false;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  size_t bytes = 0;  // a hash of the contents
  bool operator==(const FileState& o) const {
    return folder == o.folder && size == o.size && modifiedNs == o.modifiedNs && bytes == o.bytes;
  }
};
// By path below the folder, with "/" between the names.
using FolderState = std::map<std::string, FileState>;

FolderState stateOf(const ScratchDir& dir);
// Every name below the folder, subfolders included.
std::vector<std::string> namesOf(const FolderState& state);
// One line for each name: path, size and modification time.
std::string describe(const FolderState& state);

#endif  // DIRWEED_SUPPORT_FOLDER_STATE_H_
