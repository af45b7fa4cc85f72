// The command driver through the built binary: usage, banner, the order of
// messages, exit statuses and the console break.
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/console_texts.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {


TEST(CommandLine, WrongArgumentCountPrintsUsageAndTouchesNothing) {
  const std::vector<std::vector<std::string>> argLists = {
      {}, {"REMOVE.LST"}, {"REMOVE.LST", "DIRS.LST", "EXTRA"}};
  for (const auto& args : argLists) {
    ScratchDir dir;
    writeFile(dir / "REMOVE.LST", "FILE.ZIP\n");
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "DIR1", "FILE.ZIP 1 x\n");
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = runBinary(dirweedBinary(), args, options);
    EXPECT_EQ(r.exitStatus, 2) << args.size() << " arguments";
    EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner + "Usage: " + dirweedBinary() +
                         " <to remove list> <List of PCBoard dir files>\n");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST"}));
    EXPECT_EQ(readFile(dir / "DIR1"), "FILE.ZIP 1 x\n");
  }
}

TEST(CommandLine, UnopenableDirListIsReportedBeforeTheRemoveList) {
  ScratchDir dir;
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = runBinary(dirweedBinary(), {"NOREMOVE.LST", "NODIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner +
                       "NODIRS.LST: No such file or directory\n"
                       "NOREMOVE.LST: No such file or directory\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

// A to-remove list that cannot be read whole would remove nothing, or only
// part of what was asked: the run ends before any DIR file is touched, and
// every older backup stays.
TEST(CommandLine, UnreadableRemoveListTouchesNoDirFile) {
  const struct {
    const char* what;
    const char* list;  // what REMOVE.LST is: absent, "dir" or "fifo"
    const char* report;
  } cases[] = {
      {"a list that does not exist", nullptr, "REMOVE.LST: No such file or directory\n"},
      {"a folder", "dir", "REMOVE.LST: Is a directory\n"},
      {"a FIFO", "fifo", "REMOVE.LST: not a regular file\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string dir1 = crlf({"FILE.ZIP   100  01-01-92  A file", "   | more"});
    writeFile(dir / "DIR1", dir1);
    writeFile(dir / "DIR1.BAK", "older backup");
    writeFile(dir / "DIRS.LST", "DIR1\n");
    if (c.list && std::string(c.list) == "dir") mkdir((dir / "REMOVE.LST").c_str(), 0755);
    if (c.list && std::string(c.list) == "fifo") mkfifo((dir / "REMOVE.LST").c_str(), 0644);
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
    EXPECT_EQ(r.exitStatus, 2) << c.what;
    EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner + c.report) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(readFile(dir / "DIR1"), dir1) << c.what;
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup") << c.what;
  }
}

TEST(CommandLine, CleanRunExitsZero) {
  ScratchDir dir;
  writeFile(dir / "DIR1", crlf({"KEEP.ZIP 1 keep", "DROP.ZIP 2 drop", "  | gone"}));
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "drop.zip\n");
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner);
  EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\n");
  EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP 1 keep"}));
}

// A break while the run is busy: the break message and exit status 1. The
// DIR list names many DIR files, so the run is still going when the signal
// arrives.
TEST(CommandLine, BreakEndsTheRunWithStatusOne) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchDir dir;
    const std::string dirFile = numberedEntries(2000);
    std::string list;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "AREA" + std::to_string(i) + ".DIR";
      writeFile(dir / name, dirFile);
      list += name + "\n";
    }
    writeFile(dir / "DIRS.LST", list);
    writeFile(dir / "REMOVE.LST", "NONE.ZIP\n");
    RunOptions options;
    options.cwd = dir.path();
    options.whileRunning = [&](int pid, const std::string& out) {
      // Standard output goes out in 512-byte blocks: once some arrived, the
      // run is well under way.
      EXPECT_TRUE(waitForFile(out, "Processing AREA1.DIR"));
      kill(pid, sig);
    };
    RunResult r = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
    EXPECT_EQ(r.exitStatus, 1) << "signal " << sig;
    ASSERT_GE(r.err.size(), 33u);
    EXPECT_EQ(r.err.substr(r.err.size() - 33), "Ctrl Break Caught, Cleaning up. \n");
    // Whatever moment the break hit, every DIR file is whole, and nothing
    // but DIR files and their backups is left.
    for (const std::string& name : dir.list()) {
      if (name == "DIRS.LST" || name == "REMOVE.LST") continue;
      const size_t dot = name.rfind('.');
      EXPECT_TRUE(dot != std::string::npos &&
                  (name.substr(dot) == ".DIR" || name.substr(dot) == ".BAK"))
          << name;
      EXPECT_EQ(readFile(dir / name), dirFile) << name;
    }
  }
}

// Standard output is a full pipe that nobody reads (with no terminal the
// console probe writes nothing): the progress lines wait in their buffer
// until the final flush, which blocks. A break there still ends the run
// with status 1.
TEST(CommandLine, BreakDuringTheFinalFlushEndsWithStatusOne) {
  ScratchDir dir;
  const std::string original = numberedEntries(400000);
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "FILE7.ZIP\n");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  RunOptions options;
  options.beforeExec = [&] {
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
  };
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  options.whileRunning = [&](int pid, const std::string&) {
    // The rewrite is done once the backup is there; then the run can only
    // be waiting to flush its progress lines.
    EXPECT_TRUE(waitForFile(dir / "DIR1.BAK"));
    usleep(200 * 1000);
    kill(pid, SIGINT);
  };
  options.cwd = dir.path();
  RunResult r = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  ASSERT_GE(r.err.size(), 33u);
  EXPECT_EQ(r.err.substr(r.err.size() - 33), "Ctrl Break Caught, Cleaning up. \n");
  const std::string listed = "FILE7.ZIP 1 x\r\n";
  std::string filtered = original;
  filtered.erase(filtered.find(listed), listed.size());
  EXPECT_EQ(readFile(dir / "DIR1"), filtered);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), original);
}

}  // namespace
