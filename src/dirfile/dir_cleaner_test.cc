#include "dirfile/dir_cleaner.h"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/ansi.h"
#include "dirfile/rewrite_guard.h"
#include "platform/error_report.h"
#include "platform/fault_platform.h"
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
  fflush(stdout);
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  return run;
}

std::string processing(const std::string& path) { return "Processing " + path + "\n"; }

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(DirCleaner, RewritesTheDirFileAndKeepsTheBackup) {
  ScratchDir dir;
  writeFile(dir / "REMOVE.LST", "gone.zip\r\nNOSUCH.ZIP\r\nLast.Arj\r\n");
  writeFile(dir / "DIR1", kDir);
  testing::internal::CaptureStderr();
  RemoveList names((dir / "REMOVE.LST").c_str());
  testing::internal::GetCapturedStderr();
  DirCleaner cleaner(&names);

  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.out, processing(dir / "DIR1") + "Removing GONE.ZIP\nRemoving LAST.ARJ\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir / "DIR1"), kKept + "\x1a");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "REMOVE.LST"}));
  EXPECT_FALSE(failureReported());
}

TEST(DirCleaner, ReadOnlyOldBackupIsReplaced) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIR1.BAK", "last run's backup");
  chmod((dir / "DIR1.BAK").c_str(), 0444);
  OneName set;
  DirCleaner cleaner(&set);
  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.err, dir / "DIR1.BAK" + " was overwritten.\n");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
}

TEST(DirCleaner, ReadOnlyDirFileIsRewrittenAsAnOrdinaryFile) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  chmod((dir / "DIR1").c_str(), 0444);
  OneName set;
  DirCleaner cleaner(&set);
  Outcome run = process(cleaner, dir / "DIR1");
  EXPECT_TRUE(run.done);
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_NE(modeOf(dir / "DIR1") & 0200, 0u);
  EXPECT_EQ(modeOf(dir / "DIR1.BAK"), 0444u);
}

TEST(DirCleaner, TwoPathsShareOneBackup) {
  ScratchDir dir;
  const std::string other = kKept + kGone;
  writeFile(dir / "DIR1.LST", kDir);
  writeFile(dir / "DIR1.TXT", other);
  OneName set;
  DirCleaner cleaner(&set);
  Outcome first = process(cleaner, dir / "DIR1.LST");
  Outcome second = process(cleaner, dir / "DIR1.TXT");
  EXPECT_TRUE(first.done);
  EXPECT_TRUE(second.done);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(second.err, dir / "DIR1.BAK" + " was overwritten.\n");
  EXPECT_EQ(readFile(dir / "DIR1.LST"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.TXT"), kKept);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), other) << "only the second backup survives";
}

TEST(DirCleaner, PathListedTwiceBacksUpTheFilteredFile) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  OneName set;
  DirCleaner cleaner(&set);
  EXPECT_TRUE(process(cleaner, dir / "DIR1").done);
  Outcome again = process(cleaner, dir / "DIR1");
  EXPECT_TRUE(again.done);
  EXPECT_EQ(again.err, dir / "DIR1.BAK" + " was overwritten.\n");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
}

TEST(DirCleaner, TrailingBlanksAreShownButNotUsed) {
  ScratchDir dir;
  writeFile(dir / "DIR1.LST", kDir);
  OneName set;
  DirCleaner cleaner(&set);
  Outcome run = process(cleaner, dir / "DIR1.LST   ");
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.out, processing(dir / "DIR1.LST   "));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1.BAK", "DIR1.LST"}));
  EXPECT_EQ(readFile(dir / "DIR1.LST"), kCleaned);

  // A failed rewrite puts the file back under the name without the blanks.
  const std::string tooLong = kKept + " | " + std::string(20000, 'x') + "\r\n";
  writeFile(dir / "DIR2", tooLong);
  Outcome failed = process(cleaner, dir / "DIR2  ");
  EXPECT_FALSE(failed.done);
  EXPECT_EQ(failed.err, std::string(kUnexpected) + dir / "DIR2  " +
                            ": a line is longer than the buffer holds\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1.BAK", "DIR1.LST", "DIR2"}));
  EXPECT_EQ(readFile(dir / "DIR2"), tooLong);
}

TEST(DirCleaner, LongDirectoryKeepsTheBackupBesideTheDirFile) {
  ScratchDir dir;
  const std::string folder = dir / std::string(70, 'd');
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  writeFile(folder + "/DIR1.LST", kDir);
  OneName set;
  DirCleaner cleaner(&set);
  EXPECT_TRUE(process(cleaner, folder + "/DIR1.LST").done);
  EXPECT_EQ(readFile(folder + "/DIR1.BAK"), kDir);
  EXPECT_EQ(readFile(folder + "/DIR1.LST"), kCleaned);
}

TEST(DirCleaner, AnsiForms) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIR1.BAK", "old");
  OneName set;
  DirCleaner cleaner(&set);
  gAnsi = 1;
  Outcome run = process(cleaner, dir / "DIR1");
  gAnsi = 0;
  EXPECT_EQ(run.out, "\x1b[1m\x1b[32mProcessing " + dir / "DIR1" + "\x1b[0m\n");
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
    DirCleaner cleaner(&set);
    // Opening a FIFO would wait for a writer: any open fails here instead.
    FaultPlatform faults;
    faults.failFrom(Call::kOpenRead, 1);
    faults.failFrom(Call::kCreateNew, 1);
    setHost(&faults);
    Outcome run = process(cleaner, path);
    setHost(nullptr);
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

struct FilterFailure {
  const char* what;
  std::string input;
  std::function<void(FaultPlatform&)> arm;
  std::string err;  // what follows the unexpected-condition text, if any
  std::string cause;
};

TEST(DirCleaner, FilterFailurePutsTheDirFileBackByteForByte) {
  const std::string tooLong = kKept + " | " + std::string(20000, 'x') + "\r\n" + kGone;
  std::string twoBuffers;
  while (twoBuffers.size() < 30000) twoBuffers += kKept + kLast;
  const FilterFailure cases[] = {
      {"a line longer than the buffer", tooLong, [](FaultPlatform&) {}, kUnexpected,
       "a line is longer than the buffer holds"},
      {"a disk that fills up", kDir + kDir, [](FaultPlatform& p) { p.shortWriteFrom(1); }, "",
       "No space left on device"},
      {"a failed flush to disk", kDir, [](FaultPlatform& p) { p.failAt(Call::kSync, 1); }, "",
       "Input/output error"},
      {"a failed read", twoBuffers, [](FaultPlatform& p) { p.failAt(Call::kRead, 2); },
       kUnexpected, "Input/output error"},
  };
  for (const FilterFailure& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DIR1", c.input);
    writeFile(dir / "DIR1.BAK", "old backup");
    FaultPlatform faults;
    c.arm(faults);
    OneName set;
    DirCleaner cleaner(&set);
    setHost(&faults);
    Outcome run = process(cleaner, dir / "DIR1");
    setHost(nullptr);
    EXPECT_FALSE(run.done) << c.what;
    EXPECT_EQ(run.err, dir / "DIR1.BAK" + " was overwritten.\n" + c.err + dir / "DIR1" + ": " +
                           c.cause + "\n")
        << c.what;
    EXPECT_EQ(readFile(dir / "DIR1"), c.input) << c.what;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"DIR1"}) << "the old backup stays gone";
  }
}

TEST(DirCleaner, RenameFaults) {
  OneName set;
  DirCleaner cleaner(&set);
  {
    ScratchDir dir;
    writeFile(dir / "DIR1", kDir);
    FaultPlatform faults;
    faults.failAt(Call::kRename, 1);
    setHost(&faults);
    Outcome run = process(cleaner, dir / "DIR1");
    setHost(nullptr);
    EXPECT_FALSE(run.done);
    EXPECT_EQ(run.err, "rename (backup): Input/output error\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"DIR1"});
    EXPECT_EQ(readFile(dir / "DIR1"), kDir);
  }
  {
    ScratchDir dir;
    writeFile(dir / "DIR1", kDir);
    FaultPlatform faults;
    faults.shortWriteFrom(1);
    faults.failAt(Call::kRename, 2);
    setHost(&faults);
    Outcome run = process(cleaner, dir / "DIR1");
    setHost(nullptr);
    EXPECT_FALSE(run.done);
    EXPECT_EQ(run.err, dir / "DIR1" + ": No space left on device\n" +
                           "rename (restore): Input/output error\n");
    // The partial file is gone; the backup holds the only copy.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"DIR1.BAK"});
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  }
}

TEST(DirCleaner, OldBackupThatCannotGoLeavesTheDirFileAlone) {
  for (Call kind : {Call::kMakeWritable, Call::kRemove}) {
    ScratchDir dir;
    writeFile(dir / "DIR1", kDir);
    writeFile(dir / "DIR1.BAK", "old");
    FaultPlatform faults;
    faults.failAt(kind, 1);
    OneName set;
    DirCleaner cleaner(&set);
    setHost(&faults);
    Outcome run = process(cleaner, dir / "DIR1");
    setHost(nullptr);
    EXPECT_FALSE(run.done) << callName(kind);
    EXPECT_EQ(run.err, dir / "DIR1.BAK" + ": Input/output error\n") << callName(kind);
    EXPECT_EQ(readFile(dir / "DIR1"), kDir) << callName(kind);
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), "old") << callName(kind);
  }
}

// Plays the break action at the first question of the filter, and records
// what it left on disk.
class BreakInTheMiddle : public OneName {
 public:
  explicit BreakInTheMiddle(const ScratchDir& dir) : dir_(dir) {}
  bool contains(const EntryName& name) override {
    if (!broken) {
      broken = true;
      restoreInterruptedRewrite();
      onDisk = dir_.list();
      dirFile = readFile(dir_ / "DIR1");
    }
    return OneName::contains(name);
  }
  bool broken = false;
  std::vector<std::string> onDisk;
  std::string dirFile;

 private:
  const ScratchDir& dir_;
};

TEST(DirCleaner, BreakDuringTheRewritePutsTheDirFileBack) {
  ScratchDir dir;
  // The path is given with trailing blanks; the restore uses the name
  // without them, as every other file operation does.
  writeFile(dir / "DIR1   ", "a file of that very name must not be touched");
  writeFile(dir / "DIR1", kDir);
  BreakInTheMiddle set(dir);
  DirCleaner cleaner(&set);
  process(cleaner, dir / "DIR1   ");
  ASSERT_TRUE(set.broken);
  EXPECT_EQ(set.onDisk, (std::vector<std::string>{"DIR1", "DIR1   "}));
  EXPECT_EQ(set.dirFile, kDir);
  EXPECT_EQ(readFile(dir / "DIR1   "), "a file of that very name must not be touched");
}

TEST(DirCleaner, NoRewriteIsInFlightAfterTheFile) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  OneName set;
  DirCleaner cleaner(&set);
  ASSERT_TRUE(process(cleaner, dir / "DIR1").done);
  restoreInterruptedRewrite();
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);

  writeFile(dir / "DIR2", kKept + " | " + std::string(20000, 'x') + "\r\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cleaner.processDirFile((dir / "DIR2").c_str()));
  testing::internal::GetCapturedStderr();
  fflush(stdout);
  testing::internal::GetCapturedStdout();
  restoreInterruptedRewrite();
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIR2"}));
}

}  // namespace
