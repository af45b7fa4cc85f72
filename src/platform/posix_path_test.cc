#include "platform/host_path.h"

#include <gtest/gtest.h>

namespace {

TEST(PosixPath, FolderAndNameOfEachKindOfPath) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  // A bare name has the folder ".", while a name under the root keeps "/".
  const Case cases[] = {
      {"DIR1", ".", "DIR1"},
      {"/DIR1", "/", "DIR1"},
      {"/srv/pcb/main/DIR1", "/srv/pcb/main", "DIR1"},
      {"main/DIR1", "main", "DIR1"},
      // A backslash is part of a name here.
      {"C:\\PCB\\DIR1", ".", "C:\\PCB\\DIR1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostFolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(hostBaseNameOf(c.path), c.name) << c.path;
  }
}

// POSIX reads a doubled separator at the start as one: no share roots.
TEST(PosixPath, NoPathStartsWithAShareRoot) {
  for (const char* path : {"//srv/pcb", "/srv/pcb", "\\\\server\\share", ""})
    EXPECT_FALSE(startsWithShareRoot(path)) << path;
}

}  // namespace
