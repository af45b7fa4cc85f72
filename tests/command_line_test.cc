// The command driver through the built binary: usage, banner, the order of
// messages and exit statuses. (posix_command_line_test.cc holds the console
// break by signals, and a FIFO for a list.)
#include <gtest/gtest.h>

#include "support/console_texts.h"
#include "support/host_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

TEST(CommandLine, WrongArgumentCountPrintsUsageAndTouchesNothing) {
  // The reason comes first; with no list at all the usage alone says it.
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{}, ""},
      {{"REMOVE.LST"}, "dirweed: the list of DIR files is missing after REMOVE.LST\n"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string>& args = c.args;
    ScratchDir dir;
    writeFile(dir / "REMOVE.LST", "FILE.ZIP\n");
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "DIR1", "FILE.ZIP 1 x\n");
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = runBinary(dirweedBinary(), args, options);
    EXPECT_EQ(r.exitStatus, 2) << args.size() << " arguments";
    // The usage line names the program as invoked, without its folders.
    const std::string program = dirweedBinary().substr(dirweedBinary().find_last_of("/\\") + 1);
    EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner + c.reason + "Usage: " + program +
                         " [options] REMOVE.LST DIRLIST [DIRLIST...]\n");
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
    bool folder;  // REMOVE.LST is a folder; else there is none
    const char* report;
  } cases[] = {
      {"a list that does not exist", false, "REMOVE.LST: No such file or directory\n"},
      {"a folder", true, "REMOVE.LST: Is a directory\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string dir1 = crlf({"FILE.ZIP   100  01-01-92  A file", "   | more"});
    writeFile(dir / "DIR1", dir1);
    writeFile(dir / "DIR1.BAK", "older backup");
    writeFile(dir / "DIRS.LST", "DIR1\n");
    if (c.folder) makeFolder(dir / "REMOVE.LST");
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

// Lists whose names hold blanks, in a folder whose name holds one: each
// name reaches the run as one argument.
TEST(CommandLine, ListNamesWithBlanksAreTakenWhole) {
  ScratchDir dir;
  const std::string area = dir / "board area";
  makeFolder(area);
  writeFile(area + "/DIR1", crlf({"KEEP.ZIP 1 keep", "DROP.ZIP 2 drop"}));
  writeFile(area + "/ALL DIRS.LST", "DIR1\n");
  writeFile(area + "/REMOVE  THESE.LST", "DROP.ZIP\n");
  RunOptions options;
  options.cwd = area;
  RunResult r = runBinary(dirweedBinary(), {"REMOVE  THESE.LST", "ALL DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\n"
                   "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\n");
  EXPECT_EQ(readFile(area + "/DIR1"), crlf({"KEEP.ZIP 1 keep"}));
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
  EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\n"
                   "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\n");
  EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP 1 keep"}));
}

}  // namespace
