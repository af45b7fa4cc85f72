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

#include "console/ansi.h"
#include "platform/console_break.h"
#include "console/error_report.h"
#include "support/fault_platform.h"
#include "platform/platform.h"
#include "removeset/remove_list.h"
#include "removeset/remove_set.h"
#include "support/scratch.h"

namespace {

const char kUnexpected[] = "Unexpected condition: no EOL and not at EOF.\n";

const std::string kKept = "KEEP.ZIP     1234  01-01-92  A file that stays\r\n"
                          "                             | its description\r\n";
const std::string kGone = "GONE.ZIP    52341  02-03-93  A file to remove\r\n"
                          "                             | its description\r\n";
const std::string kLast = "LAST.ARJ      999  03-04-94  Another that stays\r\n";
const std::string kDir = kKept + kGone + kLast + "\x1a";
const std::string kCleaned = kKept + kLast + "\x1a";
const std::string kUpload = "UPLOAD.ZIP   4242  12-22-26  A fresh upload\r\n";

// Holds one name and answers for it; the cleaner only needs the interface.
class OneName : public RemoveSet {
 public:
  bool contains(const EntryName& name) override { return std::string(name.text) == "GONE.ZIP"; }
};

struct Outcome {
  bool done = false;
  std::string out;
  std::string err;
};

Outcome process(DirCleaner& cleaner, const std::string& path) {
  Outcome run;
  resetFailures();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.done = cleaner.processDirFile(path.c_str());
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  return run;
}

Outcome processWith(FaultPlatform& platform, DirCleaner& cleaner, const std::string& path) {
  setHost(&platform);
  Outcome run = process(cleaner, path);
  setHost(nullptr);
  return run;
}

std::string processing(const std::string& path) { return "Processing " + path + "\n"; }

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

void append(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

TEST(DirCleaner, RewritesTheDirFileAndKeepsTheBackup) {
  ScratchDir dir;
  writeFile(dir / "REMOVE.LST", "gone.zip\r\nNOSUCH.ZIP\r\nLast.Arj\r\n");
  writeFile(dir / "DIR1", kDir);
  testing::internal::CaptureStderr();
  RemoveList names((dir / "REMOVE.LST").c_str());
  testing::internal::GetCapturedStderr();
  DirCleaner cleaner(names);

  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.out, processing(dir / "DIR1") + "Removing GONE.ZIP\nRemoving LAST.ARJ\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir / "DIR1"), kKept + "\x1a");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "REMOVE.LST"}));
  EXPECT_FALSE(failureReported());
}

// The backup is the old file itself, given a second name before the new
// file takes the first: its owner, mode and every byte are the old ones.
TEST(DirCleaner, TheBackupIsTheOldFileItself) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  struct stat before;
  ASSERT_EQ(stat((dir / "DIR1").c_str(), &before), 0);
  OneName set;
  DirCleaner cleaner(set);
  ASSERT_TRUE(process(cleaner, dir / "DIR1").done);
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
    DirCleaner cleaner(set);
    Outcome run = process(cleaner, dir / "DIR1");
    EXPECT_TRUE(run.done) << std::oct << mode << run.err;
    EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
    EXPECT_EQ(modeOf(dir / "DIR1"), mode) << std::oct << mode;
    EXPECT_EQ(modeOf(dir / "DIR1.BAK"), mode) << std::oct << mode;
  }
}

TEST(DirCleaner, OlderBackupIsReplacedWhateverItsMode) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIR1.BAK", "last run's backup");
  chmod((dir / "DIR1.BAK").c_str(), 0444);
  OneName set;
  DirCleaner cleaner(set);
  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.err, dir / "DIR1.BAK" + " was overwritten.\n");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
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
  DirCleaner cleaner(set);
  EXPECT_TRUE(process(cleaner, dir / "DIR1").done);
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
  DirCleaner cleaner(set);
  Outcome run = process(cleaner, dir / "DIR1");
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
  DirCleaner cleaner(set);
  ASSERT_TRUE(process(cleaner, dir / "DIR1").done);
  for (const std::string& again : {dir / "DIR1", dir / "ALIAS", "  " + dir / "DIR1"}) {
    Outcome run = process(cleaner, again);
    EXPECT_TRUE(run.done) << again;
    EXPECT_EQ(run.out, processing(again));
    EXPECT_EQ(run.err, "dirweed: " + again + ": already rewritten in this run; not rewritten again\n");
    EXPECT_FALSE(failureReported()) << again;
  }
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir) << "the first backup survives";
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
}

TEST(DirCleaner, SecondDirFileWithTheSameBackupNameIsLeftAlone) {
  ScratchDir dir;
  const std::string other = kKept + kGone;
  writeFile(dir / "DIR1.LST", kDir);
  writeFile(dir / "DIR1.TXT", other);
  OneName set;
  DirCleaner cleaner(set);
  Outcome first = process(cleaner, dir / "DIR1.LST");
  Outcome second = process(cleaner, dir / "DIR1.TXT");
  EXPECT_TRUE(first.done);
  EXPECT_FALSE(second.done);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(second.err, "dirweed: " + dir / "DIR1.TXT" + ": its backup " + dir / "DIR1.BAK" +
                            " was made from " + dir / "DIR1.LST" + " in this run; left as it is\n" +
                            "dirweed: " + dir / "DIR1.TXT" + ": left unchanged\n");
  EXPECT_TRUE(failureReported());
  EXPECT_EQ(readFile(dir / "DIR1.LST"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.TXT"), other);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
}

TEST(DirCleaner, BlanksAroundThePathAreShownButNotUsed) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  writeFile(dir / "sub/DIR1.LST", kDir);
  // Files that the blanks would name must not be touched.
  writeFile(dir / "sub/DIR1.LST   ", "a file of that very name");
  OneName set;
  DirCleaner cleaner(set);
  const std::string listed = "  " + dir / "sub/DIR1.LST   ";
  Outcome run = process(cleaner, listed);
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(run.out, processing(listed) + "Removing GONE.ZIP\n");
  EXPECT_EQ(readFile(dir / "sub/DIR1.LST"), kCleaned);
  EXPECT_EQ(readFile(dir / "sub/DIR1.BAK"), kDir);
  EXPECT_EQ(readFile(dir / "sub/DIR1.LST   "), "a file of that very name");

  // A failed rewrite leaves the file under the name without the blanks.
  const std::string tooLong = kKept + " | " + std::string(20000, 'x') + "\r\n";
  writeFile(dir / "DIR2", tooLong);
  Outcome failed = process(cleaner, dir / "DIR2  ");
  EXPECT_FALSE(failed.done);
  EXPECT_EQ(failed.err, std::string(kUnexpected) + dir / "DIR2  " +
                            ": a line is longer than 16,383 bytes\n" + "dirweed: " +
                            dir / "DIR2  " + ": left unchanged\n");
  EXPECT_EQ(readFile(dir / "DIR2"), tooLong);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR2", "sub"}));
}

TEST(DirCleaner, LongDirectoryKeepsTheBackupBesideTheDirFile) {
  ScratchDir dir;
  const std::string folder = dir / std::string(70, 'd');
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  writeFile(folder + "/DIR1.LST", kDir);
  OneName set;
  DirCleaner cleaner(set);
  EXPECT_TRUE(process(cleaner, folder + "/DIR1.LST").done);
  EXPECT_EQ(readFile(folder + "/DIR1.BAK"), kDir);
  EXPECT_EQ(readFile(folder + "/DIR1.LST"), kCleaned);
}

TEST(DirCleaner, AnsiForms) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIR1.BAK", "old");
  OneName set;
  DirCleaner cleaner(set);
  gAnsi = 1;
  Outcome run = process(cleaner, dir / "DIR1");
  gAnsi = 0;
  EXPECT_EQ(run.out, "\x1b[1m\x1b[32mProcessing " + dir / "DIR1" +
                         "\x1b[0m\n\x1b[1m\x1b[36mRemoving GONE.ZIP\x1b[0m\n");
  EXPECT_EQ(run.err, "\x1b[31m" + dir / "DIR1.BAK" + " was overwritten.\x1b[0m\n");
}

struct Refusal {
  const char* what;
  std::function<void(const ScratchDir&)> make;  // what the path names
  std::string name;  // the path inside the scratch folder
  std::string err;   // after the path: empty for the naming texts
};

TEST(DirCleaner, RefusedPathsTouchNothing) {
  const Refusal cases[] = {
      {"a missing DIR file", [](const ScratchDir&) {}, "DIR1", ": No such file or directory\n"},
      {"a dangling link", [](const ScratchDir& d) { symlink("NOWHERE", (d / "DIR1").c_str()); },
       "DIR1", ": No such file or directory\n"},
      {"a directory", [](const ScratchDir& d) { mkdir((d / "DIR1.LST").c_str(), 0755); },
       "DIR1.LST", ": Is a directory\n"},
      {"a FIFO", [](const ScratchDir& d) { mkfifo((d / "DIR1.LST").c_str(), 0644); },
       "DIR1.LST", ": not a regular file\n"},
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
    DirCleaner cleaner(set);
    // Opening a FIFO would wait for a writer: any open fails here instead.
    FaultPlatform faults;
    faults.failFrom(Call::kOpenRead, 1);
    faults.failFrom(Call::kCreateNew, 1);
    Outcome run = processWith(faults, cleaner, path);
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
    EXPECT_TRUE(failureReported()) << c.what;
  }
}

struct Failure {
  const char* what;
  std::string input;
  std::function<void(FaultPlatform&)> arm;
  std::string err;  // what is reported, after the scratch folder's path
};

// Whatever fails, before or while the new file is put in place, the DIR
// file and its older backup are exactly as they were and nothing else is
// left in the folder.
TEST(DirCleaner, FailedRewriteLeavesTheDirFileAndItsOlderBackupAsTheyWere) {
  const std::string tooLong = kKept + " | " + std::string(20000, 'x') + "\r\n" + kGone;
  std::string twoBuffers;
  while (twoBuffers.size() < 600000) twoBuffers += kKept + kLast;
  const Failure cases[] = {
      {"a line longer than the buffer", tooLong, [](FaultPlatform&) {},
       std::string(kUnexpected) + "@/DIR1: a line is longer than 16,383 bytes\n"},
      {"a disk that fills up", kDir + kDir, [](FaultPlatform& p) { p.shortWriteFrom(1); },
       "@/DIR1: No space left on device\n"},
      {"a failed read", twoBuffers, [](FaultPlatform& p) { p.failAt(Call::kRead, 2); },
       std::string(kUnexpected) + "@/DIR1: Input/output error\n"},
      {"a failed flush to disk", kDir, [](FaultPlatform& p) { p.failAt(Call::kSync, 1); },
       "@/DIR1: Input/output error\n"},
      {"permissions that cannot be set", kDir,
       [](FaultPlatform& p) { p.failAt(Call::kCopyOwnerAndMode, 1); },
       "@/DIR1: Input/output error\n"},
      {"a new file that cannot be created", kDir,
       [](FaultPlatform& p) { p.failAt(Call::kCreateNew, 1, 13 /* EACCES */); },
       "@/DIR1.dirweed-new: Permission denied\n"},
      {"a hard link that fails", kDir, [](FaultPlatform& p) { p.failAt(Call::kLink, 1); },
       "@/DIR1.dirweed-old: Input/output error\n"},
      {"the rename over the DIR name", kDir, [](FaultPlatform& p) { p.failAt(Call::kRename, 1); },
       "@/DIR1: Input/output error\n"},
      {"the rename over the older backup", kDir,
       [](FaultPlatform& p) { p.failAt(Call::kRename, 2); },
       "@/DIR1.BAK: Input/output error\n"},
      {"without hard links, the rename aside", kDir,
       [](FaultPlatform& p) {
         p.withoutHardLinks();
         p.failAt(Call::kRename, 1);
       },
       "rename (backup): Input/output error\n"},
      {"without hard links, the rename over the DIR name", kDir,
       [](FaultPlatform& p) {
         p.withoutHardLinks();
         p.failAt(Call::kRename, 2);
       },
       "@/DIR1: Input/output error\n"},
  };
  for (const Failure& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DIR1", c.input);
    writeFile(dir / "DIR1.BAK", "older backup");
    FaultPlatform faults;
    c.arm(faults);
    OneName set;
    DirCleaner cleaner(set);
    Outcome run = processWith(faults, cleaner, dir / "DIR1");
    EXPECT_FALSE(run.done) << c.what;
    std::string err = c.err;
    for (size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, dir.path());
    EXPECT_EQ(run.err, err + "dirweed: " + dir / "DIR1" + ": left unchanged\n") << c.what;
    EXPECT_EQ(readFile(dir / "DIR1"), c.input) << c.what;
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup") << c.what;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"})) << c.what;
  }
}

// Without hard links the old file is renamed aside for a moment. When the
// new file cannot take the DIR name and the old one cannot go back, it is
// left under its working name, and the next run puts it back first.
TEST(DirCleaner, WithoutHardLinksAFailedRestoreIsPutRightByTheNextRun) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  OneName set;
  FaultPlatform faults;
  faults.withoutHardLinks();
  faults.failFrom(Call::kRename, 2);
  DirCleaner cleaner(set);
  Outcome run = processWith(faults, cleaner, dir / "DIR1");
  EXPECT_FALSE(run.done);
  EXPECT_EQ(run.err, dir / "DIR1" + ": Input/output error\nrename (restore): Input/output error\n" +
                         "dirweed: " + dir / "DIR1" + ": its contents are in " + dir /
                         "DIR1.dirweed-old; the next run puts them back\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"DIR1.dirweed-old"});
  EXPECT_EQ(readFile(dir / "DIR1.dirweed-old"), kDir);

  FaultPlatform noLinks;
  noLinks.withoutHardLinks();
  DirCleaner next(set);
  Outcome rerun = processWith(noLinks, next, dir / "DIR1");
  EXPECT_TRUE(rerun.done) << rerun.err;
  EXPECT_EQ(rerun.err, "dirweed: " + dir / "DIR1" + ": put back from " + dir /
                           "DIR1.dirweed-old" + ", where an interrupted run left it\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

TEST(DirCleaner, WithoutHardLinksTheRewriteEndsTheSame) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIR1.BAK", "older backup");
  FaultPlatform faults;
  faults.withoutHardLinks();
  OneName set;
  DirCleaner cleaner(set);
  Outcome run = processWith(faults, cleaner, dir / "DIR1");
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

struct Leftover {
  const char* what;
  std::function<void(const ScratchDir&)> make;
  std::string note;  // after "dirweed: " and the scratch folder's path
  std::string backup;
};

// What a run that was killed can leave, and how the next run deals with
// it before it rewrites the file.
TEST(DirCleaner, LeftoversOfAnInterruptedRunAreClearedOrFinished) {
  const Leftover cases[] = {
      {"an unfinished new file",
       [](const ScratchDir& d) {
         writeFile(d / "DIR1", kDir);
         writeFile(d / "DIR1.dirweed-new", "KEEP.ZIP  half written");
       },
       "/DIR1.dirweed-new: removed the unfinished new file an interrupted run left\n", kDir},
      {"the old file's second name, before the new file took the DIR name",
       [](const ScratchDir& d) {
         writeFile(d / "DIR1", kDir);
         link((d / "DIR1").c_str(), (d / "DIR1.dirweed-old").c_str());
       },
       "/DIR1: removed @/DIR1.dirweed-old, a second name an interrupted run gave it\n", kDir},
      {"the old file, after the new file took the DIR name",
       [](const ScratchDir& d) {
         writeFile(d / "DIR1", kCleaned);
         writeFile(d / "DIR1.BAK", "older backup");
         writeFile(d / "DIR1.dirweed-old", kDir);
       },
       "/DIR1: made the backup @/DIR1.BAK from what an interrupted run left\n", kCleaned},
      {"the old file with no DIR file, as without hard links",
       [](const ScratchDir& d) { writeFile(d / "DIR1.dirweed-old", kDir); },
       "/DIR1: put back from @/DIR1.dirweed-old, where an interrupted run left it\n", kDir},
      {"the same, with the complete new file beside it",
       [](const ScratchDir& d) {
         writeFile(d / "DIR1.dirweed-old", kDir);
         writeFile(d / "DIR1.dirweed-new", kCleaned);
       },
       "/DIR1: put back from @/DIR1.dirweed-old, where an interrupted run left it\n"
       "dirweed: @/DIR1.dirweed-new: removed the unfinished new file an interrupted run left\n",
       kDir},
  };
  for (const Leftover& c : cases) {
    ScratchDir dir;
    c.make(dir);
    OneName set;
    DirCleaner cleaner(set);
    Outcome run = process(cleaner, dir / "DIR1");
    EXPECT_TRUE(run.done) << c.what << ": " << run.err;
    std::string note = c.note;
    for (size_t at; (at = note.find('@')) != std::string::npos;) note.replace(at, 1, dir.path());
    std::string expected = note.empty() ? "" : "dirweed: " + dir.path() + note;
    if (c.backup == kCleaned) expected += dir / "DIR1.BAK" + " was overwritten.\n";
    EXPECT_EQ(run.err, expected) << c.what;
    EXPECT_EQ(readFile(dir / "DIR1"), kCleaned) << c.what;
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), c.backup) << c.what;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"})) << c.what;
  }
}

// Killed between its two renames on a file system without links, a run
// leaves the old contents aside and the new file unplaced; if a DIR file
// of that name was made afterwards (an upload), which listing is right is
// the sysop's to say: nothing is touched.
TEST(DirCleaner, OldContentsAsideAndAnotherDirFileStopTheRewrite) {
  ScratchDir dir;
  writeFile(dir / "DIR1.dirweed-old", kDir);
  writeFile(dir / "DIR1.dirweed-new", kCleaned);
  writeFile(dir / "DIR1", kUpload);
  writeFile(dir / "DIR1.BAK", "older backup");
  OneName set;
  DirCleaner cleaner(set);
  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_FALSE(run.done);
  EXPECT_EQ(run.err, "dirweed: " + dir / "DIR1" + ": an interrupted run left its old contents in " +
                         dir / "DIR1.dirweed-old" + ", and " + dir / "DIR1" +
                         " is another file now; compare the two and remove one by hand\n" +
                         "dirweed: " + dir / "DIR1" + ": left unchanged\n");
  EXPECT_TRUE(failureReported());
  EXPECT_EQ(readFile(dir / "DIR1.dirweed-old"), kDir);
  EXPECT_EQ(readFile(dir / "DIR1"), kUpload);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup");
}

// A backup made by hand as a second name of the DIR file: the rewrite
// leaves it holding the old contents and no working name behind.
TEST(DirCleaner, BackupThatIsAHardLinkOfTheDirFile) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  ASSERT_EQ(link((dir / "DIR1").c_str(), (dir / "DIR1.BAK").c_str()), 0);
  OneName set;
  DirCleaner cleaner(set);
  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

TEST(DirCleaner, SomethingElseUnderAWorkingNameStopsTheRewrite) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  ASSERT_EQ(mkdir((dir / "DIR1.dirweed-old").c_str(), 0755), 0);
  OneName set;
  DirCleaner cleaner(set);
  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_FALSE(run.done);
  EXPECT_EQ(run.err, "dirweed: " + dir / "DIR1.dirweed-old" + ": in the way of rewriting " +
                         dir / "DIR1" + ", and not a file this program leaves\n" + "dirweed: " +
                         dir / "DIR1" + ": left unchanged\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kDir);
  EXPECT_FALSE(fileExists(dir / "DIR1.BAK"));
}

// Appends an upload to the DIR file while the filter reads it, the first
// `times` times it is asked about a name.
class UploadWhileReading : public OneName {
 public:
  UploadWhileReading(std::string path, int times) : path_(std::move(path)), left_(times) {}
  bool contains(const EntryName& name) override {
    if (left_ > 0 && std::string(name.text) == "KEEP.ZIP") {
      --left_;
      append(path_, kUpload);
    }
    return OneName::contains(name);
  }

 private:
  std::string path_;
  int left_;
};

TEST(DirCleaner, DirFileThatChangesWhileItIsReadIsReadAgain) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  UploadWhileReading set(dir / "DIR1", 1);
  DirCleaner cleaner(set);
  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(run.err, "dirweed: " + dir / "DIR1" + ": changed while it was read; reading it again\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned + kUpload);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir + kUpload);
}

TEST(DirCleaner, DirFileThatNeverStopsChangingIsLeftAsItIs) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  UploadWhileReading set(dir / "DIR1", 1000);
  DirCleaner cleaner(set);
  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_FALSE(run.done);
  EXPECT_NE(run.err.find("dirweed: " + dir / "DIR1" + ": changed each time it was read; left as "
                                                      "it is\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(failureReported());
  const std::string now = readFile(dir / "DIR1");
  EXPECT_EQ(now.substr(0, kDir.size()), kDir);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"DIR1"});
}

// Does something to the DIR file just as its old file is to get its second
// name, after the last check: the moment no check before it can see.
class AtTheLink : public FaultPlatform {
 public:
  explicit AtTheLink(std::function<void()> action) : action_(std::move(action)) {}
  LinkResult hardLink(const char* from, const char* to) override {
    if (action_) {
      auto action = std::move(action_);
      action_ = nullptr;
      action();
    }
    return FaultPlatform::hardLink(from, to);
  }

 private:
  std::function<void()> action_;
};

// A write that comes at the last moment is not lost: an upload the board
// appends (caught after the new file took the name, which is then undone)
// or a save by an editor that renames its file over the DIR file (caught
// before). Either way the DIR file is read again.
TEST(DirCleaner, WriteAtTheLastMomentIsReadAgain) {
  const struct {
    const char* what;
    std::function<void(const std::string& path)> write;
  } cases[] = {
      {"an upload appended", [](const std::string& path) { append(path, kUpload); }},
      {"a save by rename",
       [](const std::string& path) {
         writeFile(path + ".edit", kDir + kUpload);
         rename((path + ".edit").c_str(), path.c_str());
       }},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DIR1", kDir);
    writeFile(dir / "DIR1.BAK", "older backup");
    const std::string path = dir / "DIR1";
    AtTheLink platform([&] { c.write(path); });
    OneName set;
    DirCleaner cleaner(set);
    Outcome run = processWith(platform, cleaner, path);
    EXPECT_TRUE(run.done) << c.what << ": " << run.err;
    EXPECT_EQ(readFile(dir / "DIR1"), kCleaned + kUpload) << c.what;
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir + kUpload) << c.what;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"})) << c.what;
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
  DirCleaner cleaner(set);
  Outcome run = process(cleaner, dir / "DIR1");
  int status = 0;
  waitpid(holder, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(run.err, "dirweed: " + dir / "DIR1" + ": another run is rewriting it; waiting\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
}

// A break while the file is filtered: the rewrite unwinds on its failure
// path; the DIR file and its older backup stay, the new file goes, and
// nothing but the break itself is reported.
class BreakAtTheFirstQuestion : public OneName {
 public:
  bool contains(const EntryName& name) override {
    requestBreak();
    return OneName::contains(name);
  }
};

TEST(DirCleaner, BreakDuringTheRewriteLeavesEverythingAsItWas) {
  ScratchDir dir;
  std::string big;
  while (big.size() < 100000) big += kKept + kGone;
  writeFile(dir / "DIR1", big);
  writeFile(dir / "DIR1.BAK", "older backup");
  BreakAtTheFirstQuestion set;
  DirCleaner cleaner(set);
  Outcome run = process(cleaner, dir / "DIR1");
  clearBreak();
  EXPECT_FALSE(run.done);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir / "DIR1"), big);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

}  // namespace
