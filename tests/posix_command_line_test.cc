// The command driver through the built binary where only POSIX can set the
// run up: a FIFO for the to-remove list, and the console break sent as a
// signal, also while standard output is a full pipe.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/console_texts.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

// A FIFO would block a reader until a writer comes: the list is refused
// before any DIR file is touched.
TEST(CommandLine, RemoveListThatIsAFifoTouchesNoDirFile) {
  ScratchDir dir;
  const std::string dir1 = crlf({"FILE.ZIP   100  01-01-92  A file", "   | more"});
  writeFile(dir / "DIR1", dir1);
  writeFile(dir / "DIR1.BAK", "older backup");
  writeFile(dir / "DIRS.LST", "DIR1\n");
  ASSERT_EQ(mkfifo((dir / "REMOVE.LST").c_str(), 0644), 0);
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner + "REMOVE.LST: not a regular file\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(dir / "DIR1"), dir1);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup");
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
    EXPECT_TRUE(endsWithBreak(r.err)) << r.err;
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
