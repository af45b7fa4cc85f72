// Faults that come from the operating system itself, not from the test seam.
// (posix_real_faults_test.cc holds those that need POSIX: permissions, a
// FIFO.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

TEST(RealFaults, BackupThatCannotBeDeleted) {
  ScratchDir dir;
  const std::string original = "KEEP.ZIP 1 x\r\nDROP.ZIP 2 y\r\n";
  writeFile(dir / "DIR1", original);
  // A folder, with something in it, where the old backup would be.
  makeFolder(dir / "DIR1.BAK");
  writeFile(dir / "DIR1.BAK/KEEPSAKE", "not a backup");
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunResult r = runIn(dir.path(), {"REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(contains(r.err, "DIR1.BAK: Is a directory\n")) << r.err;
  EXPECT_FALSE(contains(r.err, "was overwritten")) << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), original);
  EXPECT_EQ(readFile(dir / "DIR1.BAK/KEEPSAKE"), "not a backup");
}

TEST(RealFaults, ListsThatAreFolders) {
  struct Case {
    const char* what;
    bool removeListIsFolder;
    const char* report;
  };
  const Case cases[] = {
      {"DIR list", false, "DIRS: Is a directory\n"},
      {"to-remove list", true, "REMOVE: Is a directory\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string original = "KEEP.ZIP 1 x\r\nDROP.ZIP 2 y\r\n";
    writeFile(dir / "DIR1", original);
    if (c.removeListIsFolder) {
      makeFolder(dir / "REMOVE");
      writeFile(dir / "DIRS", "DIR1\n");
    } else {
      makeFolder(dir / "DIRS");
      writeFile(dir / "REMOVE", "DROP.ZIP\n");
    }
    RunResult r = runIn(dir.path(), {"REMOVE", "DIRS"});
    EXPECT_EQ(r.exitStatus, 2) << c.what;
    EXPECT_TRUE(contains(r.err, c.report)) << c.what << ": " << r.err;
    // Nothing is touched: a folder of DIR files names none, and a folder
    // of names ends the run before the first DIR file.
    EXPECT_EQ(readFile(dir / "DIR1"), original) << c.what;
    EXPECT_FALSE(fileExists(dir / "DIR1.BAK")) << c.what;
  }
}

TEST(RealFaults, DirListNamingAFolder) {
  ScratchDir dir;
  makeFolder(dir / "AREA");
  writeFile(dir / "DIRS.LST", "AREA\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunResult r = runIn(dir.path(), {"REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(contains(r.err, "AREA: Is a directory\n")) << r.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"AREA", "DIRS.LST", "REMOVE.LST"}));
}

}  // namespace
