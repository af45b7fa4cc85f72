/*
 * Walks a folder tree depth first and records each entry in a map keyed by its path below the
 * root, so that two walks can be compared with ==. The map keeps the paths sorted, which fixes the
 * order of names and descriptions.
 */
#include "support/folder_state.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/host_files.h"

namespace {

// An empty relative path stands for the root itself; below it, "a" holding "b" gives the key
// "a/b".
void addState(const std::string& root, const std::string& relative, FolderState* state) {
  for (const std::string& name : listFolder(relative.empty() ? root : root + "/" + relative)) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string path = root + "/" + rel;
    const PathState now = pathState(path);
    if (!now.exists) {
      ADD_FAILURE() << "cannot query " << path;
      continue;
    }
    FileState& f = (*state)[rel];
    f.folder = now.folder;
    f.size = now.size;
    f.modifiedNs = now.modifiedNs;
    // A folder keeps bytes at 0; only files are read and hashed.
    if (f.folder)
      addState(root, rel, state);
    else
      f.bytes = std::hash<std::string>()(readFile(path));
  }
}

}  // namespace

FolderState stateOf(const ScratchDir& dir) {
  FolderState state;
  addState(dir.path(), "", &state);
  return state;
}

std::vector<std::string> namesOf(const FolderState& state) {
  std::vector<std::string> names;
  for (const auto& entry : state) names.push_back(entry.first);
  return names;
}

// The content hash is left out, so differing states can give equal text.
std::string describe(const FolderState& state) {
  std::string text;
  for (const auto& entry : state)
    text += entry.first + " " + std::to_string(entry.second.size) + " " +
            std::to_string(entry.second.modifiedNs) + "\n";
  return text;
}
