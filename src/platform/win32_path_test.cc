/*
 * Tables of paths and expected answers pin down how a path splits into folder and base name, and
 * which paths begin a share; only the text is examined, so none of them need exist.
 */
#include "platform/host_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Win32Path, FolderAndNameOfEachKindOfPath) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  // In "\\server\share\DIR1" the root is the first 15 characters, and no separator follows it, so
  // the folder keeps its trailing one; with "PCB\" added, the cut falls after "PCB" and drops it.
  const Case cases[] = {
      {"DIR1", ".", "DIR1"},
      {"C:\\PCB\\MAIN\\DIR1", "C:\\PCB\\MAIN", "DIR1"},
      {"C:/PCB/MAIN/DIR1", "C:/PCB/MAIN", "DIR1"},
      {"C:\\DIR1", "C:\\", "DIR1"},
      {"C:DIR1", "C:.", "DIR1"},
      {"\\DIR1", "\\", "DIR1"},
      {"MAIN\\DIR1", "MAIN", "DIR1"},
      {"\\\\server\\share\\DIR1", "\\\\server\\share\\", "DIR1"},
      {"\\\\server\\share\\PCB\\DIR1", "\\\\server\\share\\PCB", "DIR1"},
      {"\\\\?\\C:\\PCB\\DIR1", "\\\\?\\C:\\PCB", "DIR1"},
      {"\\\\?\\C:\\DIR1", "\\\\?\\C:\\", "DIR1"},
      {"\\\\?\\UNC\\server\\share\\DIR1", "\\\\?\\UNC\\server\\share\\", "DIR1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostFolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(hostBaseNameOf(c.path), c.name) << c.path;
  }
}

// "\" and "" fail on length alone, while "\/server" passes because each of the two characters is
// tested by itself.
TEST(Win32Path, ShareRootsStartWithTwoSeparatorsOfEitherKind) {
  const struct {
    const char* path;
    bool share;
  } cases[] = {
      {"\\\\server\\share\\DIR1", true},
      {"//server/share", true},
      {"\\/server", true},
      {"\\PCB\\DIR1", false},
      {"C:\\PCB", false},
      {"\\", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(startsWithShareRoot(c.path), c.share) << c.path;
}

}  // namespace
