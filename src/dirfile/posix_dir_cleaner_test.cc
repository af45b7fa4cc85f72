// The cleaner where only POSIX hosts can set the scene: file modes,
// symbolic links, FIFOs, inode numbers, and a second process that holds
// the lock through fork().
#include "dirfile/dir_cleaner.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "report/reporter.h"
#include "support/dir_cleaner_fixture.h"
#include "platform/platform.h"
#include "support/fault_platform.h"
#include "support/host_files.h"
#include "support/scratch.h"

namespace {

using namespace cleaner_fixture;

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}


// The backup is the old file itself, given a second name before the new
// file takes the first: its owner, mode and every byte are the old ones.
TEST(DirCleaner, TheBackupIsTheOldFileItself) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  struct stat before;
  ASSERT_EQ(stat((dir / "DIR1").c_str(), &before), 0);
  OneName set;
  ASSERT_TRUE(process(set, dir / "DIR1").done);
  struct stat backup;
  ASSERT_EQ(stat((dir / "DIR1.BAK").c_str(), &backup), 0);
  EXPECT_EQ(backup.st_ino, before.st_ino);
  EXPECT_EQ(backup.st_nlink, 1u);
}

TEST(DirCleaner, PermissionsOfTheDirFileCarryOver) {
  for (mode_t mode : {0640, 0444, 0600, 0664}) {
    ScratchDir dir;
    writeFile(dir / "DIR1", kDir);
    ASSERT_EQ(chmod((dir / "DIR1").c_str(), mode), 0);
    OneName set;
    Outcome run = process(set, dir / "DIR1");
    EXPECT_TRUE(run.done) << std::oct << mode << run.err;
    EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
    EXPECT_EQ(modeOf(dir / "DIR1"), mode) << std::oct << mode;
    EXPECT_EQ(modeOf(dir / "DIR1.BAK"), mode) << std::oct << mode;
  }
}

// An older backup that is a symbolic link is replaced as the link; what
// it points to keeps its bytes and its mode.
TEST(DirCleaner, OlderBackupThatIsALinkIsReplacedAsTheLink) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "ELSEWHERE", "not a backup");
  chmod((dir / "ELSEWHERE").c_str(), 0444);
  ASSERT_EQ(symlink("ELSEWHERE", (dir / "DIR1.BAK").c_str()), 0);
  OneName set;
  EXPECT_TRUE(process(set, dir / "DIR1").done);
  struct stat st;
  ASSERT_EQ(lstat((dir / "DIR1.BAK").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(readFile(dir / "ELSEWHERE"), "not a backup");
  EXPECT_EQ(modeOf(dir / "ELSEWHERE"), 0444u);
}

TEST(DirCleaner, DirFileThatIsALinkIsRewrittenWhereItPoints) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "area").c_str(), 0755), 0);
  writeFile(dir / "area/FILES.LST", kDir);
  ASSERT_EQ(symlink("area/FILES.LST", (dir / "DIR1").c_str()), 0);
  OneName set;
  Outcome run = process(set, dir / "DIR1");
  EXPECT_TRUE(run.done) << run.err;
  char target[256] = {};
  ASSERT_GT(readlink((dir / "DIR1").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), "area/FILES.LST");
  EXPECT_EQ(readFile(dir / "area/FILES.LST"), kCleaned);
  EXPECT_EQ(readFile(dir / "area/FILES.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "area"}));
}

TEST(DirCleaner, DirFileRewrittenOnceWhateverHowOftenItIsListed) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  ASSERT_EQ(symlink("DIR1", (dir / "ALIAS").c_str()), 0);
  OneName set;
  CleanerRun cleaner(set);
  ASSERT_TRUE(cleaner.process(dir / "DIR1").done);
  for (const std::string& again : {dir / "DIR1", dir / "ALIAS", "  " + dir / "DIR1"}) {
    Outcome run = cleaner.process(again);
    EXPECT_TRUE(run.done) << again;
    EXPECT_EQ(run.out, processing(again));
    EXPECT_EQ(run.err,
              "dirweed: " + again + ": already rewritten in this run; not rewritten again\n");
    EXPECT_FALSE(run.failed) << again;
  }
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir) << "the first backup survives";
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
}

struct Refusal {
  const char* what;
  std::function<void(const ScratchDir&)> make;  // what the path names
  std::string name;                             // the path inside the scratch folder
  std::string err;                              // after the path: empty for the naming texts
};

TEST(DirCleaner, RefusedPathsTouchNothing) {
  const Refusal cases[] = {
      {"a missing DIR file", [](const ScratchDir&) {}, "DIR1", ": No such file or directory\n"},
      {"a dangling link", [](const ScratchDir& d) { symlink("NOWHERE", (d / "DIR1").c_str()); },
       "DIR1", ": No such file or directory\n"},
      {"a directory", [](const ScratchDir& d) { mkdir((d / "DIR1.LST").c_str(), 0755); },
       "DIR1.LST", ": Is a directory\n"},
      {"a FIFO", [](const ScratchDir& d) { mkfifo((d / "DIR1.LST").c_str(), 0644); }, "DIR1.LST",
       ": not a regular file\n"},
      {"a path ending in a separator", [](const ScratchDir&) {}, "", ""},
      {"a backup as the DIR file", [](const ScratchDir& d) { writeFile(d / "DIR1.BAK", kDir); },
       "DIR1.BAK", ""},
  };
  for (const Refusal& c : cases) {
    ScratchDir dir;
    c.make(dir);
    const std::vector<std::string> before = dir.list();
    const std::string path = dir / c.name;
    OneName set;
    // Opening a FIFO would wait for a writer: any open fails here instead.
    FaultPlatform faults;
    faults.failFrom(Call::kOpenRead, 1);
    faults.failFrom(Call::kCreateNew, 1);
    Outcome run = processWith(faults, set, path);
    EXPECT_FALSE(run.done) << c.what;
    EXPECT_EQ(faults.calls(Call::kRename), 0) << c.what;
    EXPECT_EQ(faults.calls(Call::kOpenRead), 0) << c.what;
    EXPECT_EQ(run.out, processing(path)) << c.what;
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, path + c.err) << c.what;
    } else {
      EXPECT_NE(run.err.find("'" + path + "'"), std::string::npos) << c.what << run.err;
    }
    EXPECT_EQ(dir.list(), before) << c.what;
    EXPECT_TRUE(run.failed) << c.what;
  }
}

// A second run holds the DIR file's lock for a moment: this one waits for
// it, says so once, and then rewrites what the other left.
TEST(DirCleaner, WaitsForAnotherRunThatHoldsTheDirFile) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  fflush(nullptr);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open((dir / "DIR1").c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    usleep(300 * 1000);
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  OneName set;
  Outcome run = process(set, dir / "DIR1");
  int status = 0;
  waitpid(holder, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(run.err,
            "dirweed: " + dir / "DIR1" + ": another run is rewriting it; waiting up to 60 s\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
}

// Trailing blanks can be part of a name here (Windows drops them).
TEST(DirCleaner, BlanksAroundThePathAreShownButNotUsed) {
  ScratchDir dir;
  makeFolder(dir / "sub");
  writeFile(dir / "sub/DIR1.LST", kDir);
  // Files that the blanks would name must not be touched.
  writeFile(dir / "sub/DIR1.LST   ", "a file of that very name");
  OneName set;
  CleanerRun cleaner(set);
  const std::string listed = "  " + dir / "sub/DIR1.LST   ";
  Outcome run = cleaner.process(listed);
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(run.out, processing(listed) + "Removing GONE.ZIP\n");
  EXPECT_EQ(readFile(dir / "sub/DIR1.LST"), kCleaned);
  EXPECT_EQ(readFile(dir / "sub/DIR1.BAK"), kDir);
  EXPECT_EQ(readFile(dir / "sub/DIR1.LST   "), "a file of that very name");

  // A failed rewrite leaves the file under the name without the blanks.
  const std::string tooLong = kKept + " | " + std::string(20000, 'x') + "\r\n";
  writeFile(dir / "DIR2", tooLong);
  Outcome failed = cleaner.process(dir / "DIR2  ");
  EXPECT_FALSE(failed.done);
  EXPECT_EQ(failed.err, std::string(kUnexpected) + dir / "DIR2  " +
                            ": line 3 is longer than 16,383 bytes\n" +
                            "dirweed: " + dir / "DIR2  " + ": left unchanged\n");
  EXPECT_EQ(readFile(dir / "DIR2"), tooLong);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR2", "sub"}));
}

}  // namespace
