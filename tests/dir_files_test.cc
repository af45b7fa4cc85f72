// The whole job through the built binary, on DIR files in a scratch folder.
// (posix_dir_files_test.cc holds what needs POSIX: resource limits, closed
// streams and pipes, signals.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"

namespace {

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
  EXPECT_EQ(r.out, "Processing COMMS.DIR\nRemoving QMODEM.ZIP\nRemoving TELIX320.ZIP\n"
                   "Removing ZMODEM.ZIP\n"
                   "dirweed: 1 DIR file, 1 rewritten, 3 entries removed\n");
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
  EXPECT_NE(r.err.find("DIR1: line 2 is longer than 16,383 bytes\n"), std::string::npos);
  EXPECT_EQ(readFile(dir / "DIR1"), original);
  EXPECT_FALSE(fileExists(dir / "DIR1.BAK"));
}

// The failure names the long line by its number, with a thousands
// separator, so the sysop can go to it; when the file ends inside that line
// (no line end after it), the end of the file is named instead.
TEST(DirFiles, OverlongLineIsNamedByItsNumber) {
  std::string before;
  for (int i = 1; i < 1234; ++i) before += "FILE" + std::to_string(i) + ".ZIP 1 x\r\n";
  const std::string huge = "HUGE.ZIP 2 " + std::string(20000, 'h');
  const struct {
    const char* what;
    std::string original;
    const char* reason;
  } cases[] = {
      {"line 1,234", before + huge + "\r\nLAST.ZIP 3 y\r\n",
       "DIR1: line 1,234 is longer than 16,383 bytes\n"},
      {"an unended last line", before + huge,
       "DIR1: the line at the end of the file has no line end and is longer than 16,383 "
       "bytes\n"},
  };
  for (const auto& c : cases) {
    // The premise: 1,233 whole lines come before the long one.
    ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 1233) << c.what;
    ScratchDir dir;
    writeFile(dir / "DIR1", c.original);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", "FILE7.ZIP\n");
    RunResult r = runIn(dir);
    EXPECT_EQ(r.exitStatus, 2) << c.what;
    EXPECT_NE(r.err.find(std::string("Unexpected condition: no EOL and not at EOF.\n") + c.reason),
              std::string::npos)
        << c.what << ":\n"
        << r.err;
    EXPECT_EQ(readFile(dir / "DIR1"), c.original) << c.what;
  }
}

// A break at a chosen write of the rewrite, through the platform seam: the
// DIR file is back exactly as it was and nothing partial is left.
TEST(DirFiles, BreakInTheMiddleOfARewriteRestoresTheFile) {
  for (BreakKind how : {BreakKind::kInterrupt, BreakKind::kTerminate}) {
    ScratchDir dir;
    const std::string original = numberedEntries(5000);
    writeFile(dir / "DIR1", original);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", "FILE0.ZIP\nFILE2000.ZIP\n");
    Seam seam;
    seam.event = Seam::kBreak;
    // The first entry goes, so nothing before it is copied whole: the first
    // write is the kept stretch up to FILE2000.ZIP.
    seam.kind = Call::kWrite;
    seam.n = 1;
    seam.how = how;
    RunResult r = runThroughSeam({"REMOVE.LST", "DIRS.LST"}, dir.path(), seam);
    const char* what = how == BreakKind::kTerminate ? "terminate" : "interrupt";
    EXPECT_EQ(r.exitStatus, 1) << what << ": " << r.err;
    EXPECT_EQ(r.out, "Processing DIR1\nRemoving FILE0.ZIP\nRemoving FILE2000.ZIP\n") << what;
    EXPECT_NE(r.err.find("Ctrl Break Caught, Cleaning up. \n"), std::string::npos) << what;
    EXPECT_EQ(readFile(dir / "DIR1"), original) << what;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST"})) << what;
  }
}

}  // namespace
