// Faults from the operating system that only POSIX can set up: a folder
// the run may not write to, and a FIFO named as a DIR file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const uid_t kNobody = 65534;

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
    for (const std::string& p :
         {dir.path(), area, area + "/DIR1", dir / "DIRS.LST", dir / "REMOVE.LST"})
      ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
    options.beforeExec = [] {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
    };
  }
  ASSERT_EQ(chmod(area.c_str(), 0555), 0);
  options.cwd = dir.path();
  // The journal would be in the tester's home, which that user may not
  // write; the folder is what this is about.
  RunResult r = runBinary(binary, {"--no-journal", "REMOVE.LST", "DIRS.LST"}, options);
  chmod(area.c_str(), 0755);
  ASSERT_NE(r.exitStatus, 125) << "cannot drop privileges";
  ASSERT_NE(r.exitStatus, 127) << "the binary cannot be run: " << r.err;
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(contains(r.err, "area/DIR1.dirweed-new: Permission denied\n")) << r.err;
  EXPECT_EQ(readFile(area + "/DIR1"), original);
  EXPECT_FALSE(fileExists(area + "/DIR1.BAK"));
}

// A FIFO would block the run until a writer came: it is refused as no
// regular file, and nothing is made beside it.
TEST(RealFaults, DirListNamingAFifo) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0644), 0);
  writeFile(dir / "DIRS.LST", "PIPE\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(contains(r.err, "PIPE: not a regular file\n")) << r.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIRS.LST", "PIPE", "REMOVE.LST"}));
}

}  // namespace
