// The whole job through the built binary, on DIR files in a scratch folder.
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/run_binary.h"
#include "support/run_in_child.h"
#include "support/scratch.h"

namespace {

RunResult runIn(const ScratchDir& dir, RunOptions options = RunOptions()) {
  options.cwd = dir.path();
  return runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
}

// A DIR file as a sysop keeps it: header, include line, separators, entries
// with "|" continuation lines, CR LF line ends and a final Ctrl-Z.
const std::vector<std::string> kListing = {
    "=====[  Communications  ]=====",
    "",
    "%C:\\PCB\\DIR\\UPLOADS",
    "------------------------------------------------------------------------------",
    "BINK298.ZIP     402113  03-14-94  BinkleyTerm 2.98 mailer",
    "                               | Uploaded by: Lee Park",
    "QMODEM.ZIP      311004  10-02-92  Qmodem 4.5 test drive",
    "                               | superseded",
    "                               | do not use",
    "TELIX.ZIP       290101  01-01-93  Telix 3.21",
    "",
    "TELIX320.ZIP    287900  06-06-92  Telix 3.20",
    "-----",
    "ZMODEM.ZIP       12000  02-02-91  Zmodem driver",
    "                               | Uploaded by: Sysop",
};

std::string listingWithout(const std::vector<int>& dropped) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < kListing.size(); ++i) {
    bool drop = false;
    for (int d : dropped) drop = drop || d == static_cast<int>(i);
    if (!drop) kept.push_back(kListing[i]);
  }
  return crlf(kept) + "\x1a";
}

TEST(DirFiles, RealisticListingLosesExactlyTheListedEntries) {
  ScratchDir dir;
  const std::string original = listingWithout({});
  writeFile(dir / "COMMS.DIR", original);
  writeFile(dir / "DIRS.LST", "COMMS.DIR\r\n");
  writeFile(dir / "REMOVE.LST", "qmodem.zip   old\r\nTELIX320.ZIP\r\nZMODEM.ZIP\r\n");
  RunResult r = runIn(dir);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "Processing COMMS.DIR\nRemoving QMODEM.ZIP\nRemoving TELIX320.ZIP\n"
            "Removing ZMODEM.ZIP\n");
  // QMODEM with its two description lines; TELIX320 up to the five-hyphen
  // separator, which is kept; ZMODEM with its description, the Ctrl-Z kept.
  EXPECT_EQ(readFile(dir / "COMMS.DIR"), listingWithout({6, 7, 8, 11, 13, 14}));
  EXPECT_EQ(readFile(dir / "COMMS.BAK"), original);
}

TEST(DirFiles, FiftyDirFilesInOneRun) {
  ScratchDir dir;
  std::string list;
  for (int i = 0; i < 50; ++i) {
    std::string name = "AREA" + std::to_string(i) + ".DIR";
    writeFile(dir / name, crlf({"KEEP" + std::to_string(i) + ".ZIP 1 kept", "COMMON.ZIP 2 gone",
                                "   | gone too", "LAST.ZIP 3 kept"}));
    list += name + "\n";
  }
  writeFile(dir / "DIRS.LST", list);
  writeFile(dir / "REMOVE.LST", "COMMON.ZIP\n");
  RunResult r = runIn(dir);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  for (int i = 0; i < 50; ++i) {
    std::string name = "AREA" + std::to_string(i);
    EXPECT_EQ(readFile(dir / (name + ".DIR")),
              crlf({"KEEP" + std::to_string(i) + ".ZIP 1 kept", "LAST.ZIP 3 kept"}));
    EXPECT_TRUE(fileExists(dir / (name + ".BAK")));
  }
}

TEST(DirFiles, OverlongLineFailsAndTheFileComesBackWhole) {
  ScratchDir dir;
  const std::string original =
      crlf({"FIRST.ZIP 1 x", "HUGE.ZIP 2 " + std::string(20000, 'h'), "LAST.ZIP 3 y"});
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "FIRST.ZIP\n");
  RunResult r = runIn(dir);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("Unexpected condition: no EOL and not at EOF.\n"), std::string::npos);
  EXPECT_NE(r.err.find("DIR1: a line is longer than 16,383 bytes\n"), std::string::npos);
  EXPECT_EQ(readFile(dir / "DIR1"), original);
  EXPECT_FALSE(fileExists(dir / "DIR1.BAK"));
}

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
  RunResult r = runIn(dir, options);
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
  RunResult r = runIn(dir, options);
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
  if (getenv("DIRWEED_TEST_WRAPPER")) GTEST_SKIP() << "the streams must be closed for the binary itself";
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
  RunResult r = runIn(dir, options);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP 1 x", "LAST.ZIP 3 z"}));
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), original);
}

// A break at a chosen write of the rewrite, through the platform seam: the
// DIR file is back exactly as it was and nothing partial is left.
TEST(DirFiles, BreakInTheMiddleOfARewriteRestoresTheFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    ScratchDir dir;
    const std::string original = numberedEntries(5000);
    writeFile(dir / "DIR1", original);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", "FILE10.ZIP\nFILE2000.ZIP\n");
    RunResult r = runProgramInChild({"REMOVE.LST", "DIRS.LST"}, dir.path(), [sig] {
      static FaultPlatform fault;
      fault.breakAt(Call::kWrite, 3, sig);
      setHost(&fault);
    });
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.out, "Processing DIR1\nRemoving FILE10.ZIP\nRemoving FILE2000.ZIP\n");
    EXPECT_NE(r.err.find("Ctrl Break Caught, Cleaning up. \n"), std::string::npos);
    EXPECT_EQ(readFile(dir / "DIR1"), original);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST"}));
  }
}

// The same with a real signal to the binary while it rewrites a large file:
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
    const std::string working = dir / "DIR1.dirweed-new";
    options.whileRunning = [&](int pid, const std::string&) {
      // The new file appears under its working name when the rewrite starts.
      EXPECT_TRUE(waitForFile(working));
      kill(pid, sig);
    };
    RunResult r = runIn(dir, options);
    EXPECT_EQ(r.exitStatus, 1) << "signal " << sig << ": " << r.err;
    EXPECT_EQ(readFile(dir / "DIR1"), original);
    EXPECT_EQ(readFile(dir / "DIR3"), original);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR2", "DIR3", "DIRS.LST",
                                                    "REMOVE.LST"}));
  }
}

}  // namespace
