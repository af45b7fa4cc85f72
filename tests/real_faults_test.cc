// Faults that come from the operating system itself, not from the test seam.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

const uid_t kNobody = 65534;

RunResult runIn(const std::string& cwd, const std::vector<std::string>& args,
                RunOptions options = RunOptions()) {
  options.cwd = cwd;
  return runBinary(dirweedBinary(), args, options);
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A folder the run may not write to. Permissions do not bind root, so a run
// as root drops to an unprivileged user for this test, with a copy of the
// binary where that user can reach it (the build folder may be private).
TEST(RealFaults, DirFileInAFolderThatIsNotWritable) {
  ScratchDir dir;
  ScratchDir bin;
  const std::string binary = bin / "dirweed";
  writeFile(binary, readFile(dirweedBinary()));
  ASSERT_EQ(chmod(binary.c_str(), 0755), 0);
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  const std::string area = dir / "area";
  ASSERT_EQ(mkdir(area.c_str(), 0755), 0);
  const std::string original = "KEEP.ZIP 1 x\r\nDROP.ZIP 2 y\r\n";
  writeFile(area + "/DIR1", original);
  writeFile(dir / "DIRS.LST", "area/DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunOptions options;
  if (geteuid() == 0) {
    for (const std::string& p : {dir.path(), area, area + "/DIR1", dir / "DIRS.LST",
                                 dir / "REMOVE.LST"})
      ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
    options.beforeExec = [] {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
    };
  }
  ASSERT_EQ(chmod(area.c_str(), 0555), 0);
  options.cwd = dir.path();
  RunResult r = runBinary(binary, {"REMOVE.LST", "DIRS.LST"}, options);
  chmod(area.c_str(), 0755);
  ASSERT_NE(r.exitStatus, 125) << "cannot drop privileges";
  ASSERT_NE(r.exitStatus, 127) << "the binary cannot be run: " << r.err;
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(has(r.err, "area/DIR1.dirweed-new: Permission denied\n")) << r.err;
  EXPECT_EQ(readFile(area + "/DIR1"), original);
  EXPECT_FALSE(fileExists(area + "/DIR1.BAK"));
}

TEST(RealFaults, BackupThatCannotBeDeleted) {
  ScratchDir dir;
  const std::string original = "KEEP.ZIP 1 x\r\nDROP.ZIP 2 y\r\n";
  writeFile(dir / "DIR1", original);
  // A folder, with something in it, where the old backup would be.
  ASSERT_EQ(mkdir((dir / "DIR1.BAK").c_str(), 0755), 0);
  writeFile(dir / "DIR1.BAK/KEEPSAKE", "not a backup");
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunResult r = runIn(dir.path(), {"REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(has(r.err, "DIR1.BAK: Is a directory\n")) << r.err;
  EXPECT_FALSE(has(r.err, "was overwritten")) << r.err;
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
      ASSERT_EQ(mkdir((dir / "REMOVE").c_str(), 0755), 0);
      writeFile(dir / "DIRS", "DIR1\n");
    } else {
      ASSERT_EQ(mkdir((dir / "DIRS").c_str(), 0755), 0);
      writeFile(dir / "REMOVE", "DROP.ZIP\n");
    }
    RunResult r = runIn(dir.path(), {"REMOVE", "DIRS"});
    EXPECT_EQ(r.exitStatus, 2) << c.what;
    EXPECT_TRUE(has(r.err, c.report)) << c.what << ": " << r.err;
    // Nothing is touched: a folder of DIR files names none, and a folder
    // of names ends the run before the first DIR file.
    EXPECT_EQ(readFile(dir / "DIR1"), original) << c.what;
    EXPECT_FALSE(fileExists(dir / "DIR1.BAK")) << c.what;
  }
}

TEST(RealFaults, DirListNamingAFolderOrADevice) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "AREA").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0644), 0);
  writeFile(dir / "DIRS.LST", "AREA\nPIPE\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunResult r = runIn(dir.path(), {"REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(has(r.err, "AREA: Is a directory\n")) << r.err;
  EXPECT_TRUE(has(r.err, "PIPE: not a regular file\n")) << r.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"AREA", "DIRS.LST", "PIPE", "REMOVE.LST"}));
}

}  // namespace
