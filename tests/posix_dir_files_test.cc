// The whole job through the built binary where POSIX alone can set the run
// up: a file size limit, closed or unread standard streams, and signals
// sent while it runs.
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rewrite_checks.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

TEST(DirFiles, FullDiskFailsAndTheFileComesBackWhole) {
  ScratchDir dir;
  const std::string original = numberedEntries(3000);
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "FILE7.ZIP\n");
  RunOptions options;
  // The signal that a file over the limit raises keeps its default (fatal)
  // action here: the program must not be killed in the middle of a rewrite.
  options.beforeExec = [] {
    struct rlimit limit = {20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_DFL);
  };
  RunResult r = runIn(dir, kRunLists, options);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("DIR1: File too large\n"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), original);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST"}));
}

// Progress lines into a pipe nobody reads: the rewrite goes on undisturbed
// and the lost output is reported.
TEST(DirFiles, ClosedPipeOnStandardOutputDoesNotStopARewrite) {
  ScratchDir dir;
  std::string original;
  std::string filtered;
  std::string list;
  for (int i = 0; i < 4000; ++i) {
    std::string line = "FILE" + std::to_string(i) + ".ZIP 1 x\r\n";
    original += line;
    if (i % 2)
      list += "FILE" + std::to_string(i) + ".ZIP\n";
    else
      filtered += line;
  }
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", list);
  RunOptions options;
  options.beforeExec = [] {
    int ends[2];
    if (pipe(ends) != 0) _exit(124);
    close(ends[0]);
    dup2(ends[1], 1);
    close(ends[1]);
    signal(SIGPIPE, SIG_DFL);
  };
  RunResult r = runIn(dir, kRunLists, options);
  EXPECT_EQ(r.exitStatus, 2) << "signal " << r.signal;
  EXPECT_NE(r.err.find("standard output: Broken pipe\n"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), filtered);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), original);
}

// Run with standard output and error closed (as some service managers
// start programs): messages must not end up in a file the run opened in
// their place, such as the temporary list of names.
TEST(DirFiles, ClosedStandardStreamsChangeNothing) {
  // A wrapper such as valgrind would open files of its own in their place
  // before the binary starts.
  if (getenv("DIRWEED_TEST_WRAPPER"))
    GTEST_SKIP() << "the streams must be closed for the binary itself";
  ScratchDir dir;
  const std::string original = crlf({"KEEP.ZIP 1 x", "GONE.ZIP 2 y", "LAST.ZIP 3 z"});
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  // The first line gives a warning, written while the name file is open.
  writeFile(dir / "REMOVE.LST", "  INDENTED.ZIP\nGONE.ZIP\n");
  RunOptions options;
  options.beforeExec = [] {
    close(1);
    close(2);
  };
  RunResult r = runIn(dir, kRunLists, options);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP 1 x", "LAST.ZIP 3 z"}));
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), original);
}

// A real signal to the binary while it rewrites a large file:
// the run ends with status 1, the DIR file holds its original bytes, no
// partial file is left, and the DIR files after it are not touched.
TEST(DirFiles, SignalDuringARewriteLeavesNoPartialFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    ScratchDir dir;
    const std::string original = numberedEntries(400000);
    for (const char* name : {"DIR1", "DIR2", "DIR3"}) writeFile(dir / name, original);
    writeFile(dir / "DIRS.LST", "DIR1\nDIR2\nDIR3\n");
    writeFile(dir / "REMOVE.LST", "FILE7.ZIP\n");
    RunOptions options;
    options.whileRunning = [&](int pid, const std::string&) {
      // The new file is there (with or without its name) once the rewrite
      // has started.
      EXPECT_TRUE(waitForNewFile(pid, dir / "DIR1"));
      kill(pid, sig);
    };
    RunResult r = runIn(dir, kRunLists, options);
    EXPECT_EQ(r.exitStatus, 1) << "signal " << sig << ": " << r.err;
    EXPECT_EQ(readFile(dir / "DIR1"), original);
    EXPECT_EQ(readFile(dir / "DIR3"), original);
    EXPECT_EQ(dir.list(),
              (std::vector<std::string>{"DIR1", "DIR2", "DIR3", "DIRS.LST", "REMOVE.LST"}));
  }
}

}  // namespace
