// A sysop's everyday runs: the same list twice, lists that name nothing, a
// DIR list that names the run's own lists, and what a dry run says before
// the real one. (posix_ordinary_use_test.cc holds what needs POSIX.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/rewrite_checks.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"
#include "support/texts.h"

namespace {

const std::string kDir1 =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone",
          "                               | gone too", "LAST.ZIP    3  01-01-94  kept"}) +
    "\x1a";
const std::string kDir1Filtered =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "LAST.ZIP    3  01-01-94  kept"}) + "\x1a";
// Holds no listed name.
const std::string kDir2 =
    crlf({"OTHER.ZIP   1  01-01-94  stays", "MORE.ZIP    2  01-01-94  stays"});

// DIR1 loses an entry, DIR2 none; each has an older backup.
void writeBoard(const ScratchDir& dir) {
  writeFile(dir / "DIR1", kDir1);
  writeFile(dir / "DIR1.BAK", "DIR1 as it was last month\r\n");
  writeFile(dir / "DIR2", kDir2);
  writeFile(dir / "DIR2.BAK", "DIR2 as it was last month\r\n");
  writeFile(dir / "DIRS.LST", "DIR1\r\nDIR2\r\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
}

TEST(OrdinaryUse, ASecondRunWithTheSameListKeepsTheFirstRunsBackup) {
  ScratchDir dir;
  writeBoard(dir);
  RunResult first = runIn(dir);
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(first.out, "Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR2\n"
                       "dirweed: 2 DIR files, 1 rewritten, 1 entry removed\n");
  EXPECT_EQ(countOf(first.err, "DIR1.BAK was overwritten.\n"), 1u) << first.err;
  EXPECT_EQ(countOf(first.err, "DIR2.BAK"), 0u) << first.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kDir1Filtered);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir1);
  // Nothing to remove from DIR2: it and its older backup stay as they were.
  EXPECT_EQ(readFile(dir / "DIR2"), kDir2);
  EXPECT_EQ(readFile(dir / "DIR2.BAK"), "DIR2 as it was last month\r\n");
  const std::vector<std::string> afterFirst = dir.list();

  RunResult second = runIn(dir);
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(second.out, "Processing DIR1\nProcessing DIR2\n"
                        "dirweed: 2 DIR files, 0 rewritten, 0 entries removed\n");
  EXPECT_EQ(countOf(second.err, "overwritten"), 0u) << second.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kDir1Filtered);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir1) << "the first run's backup was replaced";
  EXPECT_EQ(readFile(dir / "DIR2.BAK"), "DIR2 as it was last month\r\n");
  EXPECT_EQ(dir.list(), afterFirst);
}

// Lists from which no name comes: every DIR file is read, none is touched.
TEST(OrdinaryUse, ListsThatGiveNoNameTouchNoDirFile) {
  const struct {
    const char* what;
    const char* list;
  } cases[] = {
      {"an empty list", ""},
      {"comments only", "; names for next month\r\n; DROP.ZIP\r\n"},
      {"empty lines only", "\r\n\r\n\r\n"},
      {"names no DIR file holds", "NOWHERE.ZIP\r\nNEVER.ARJ\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeBoard(dir);
    writeFile(dir / "REMOVE.LST", c.list);
    const std::vector<std::string> before = dir.list();
    RunResult r = runIn(dir);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "Processing DIR1\nProcessing DIR2\n"
                     "dirweed: 2 DIR files, 0 rewritten, 0 entries removed\n");
    EXPECT_EQ(countOf(r.err, "overwritten"), 0u) << r.err;
    EXPECT_EQ(readFile(dir / "DIR1"), kDir1);
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), "DIR1 as it was last month\r\n");
    EXPECT_EQ(readFile(dir / "DIR2.BAK"), "DIR2 as it was last month\r\n");
    EXPECT_EQ(dir.list(), before);
  }
}

// A DIR list that names the run's own lists, in any spelling: they are
// reported and left as they are, and the real DIR files are still done.
TEST(OrdinaryUse, ADirListThatNamesTheListsLeavesThemUntouched) {
  const struct {
    const char* listed;
    const char* role;
  } cases[] = {
      {"REMOVE.LST", "the to-remove list"},
      {"./REMOVE.LST", "the to-remove list"},
      {"DIRS.LST", "the list of DIR files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    ScratchDir dir;
    writeBoard(dir);
    const std::string dirList = std::string("DIR1\r\n") + c.listed + "\r\nDIR2\r\n";
    writeFile(dir / "DIRS.LST", dirList);
    RunResult r = runIn(dir);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find(std::string("dirweed: ") + c.listed + ": is " + c.role +
                         ", not a DIR file; left untouched\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(dir / "REMOVE.LST"), "DROP.ZIP\r\n");
    EXPECT_EQ(readFile(dir / "DIRS.LST"), dirList);
    EXPECT_FALSE(fileExists(dir / "REMOVE.BAK"));
    EXPECT_FALSE(fileExists(dir / "DIRS.BAK"));
    EXPECT_EQ(readFile(dir / "DIR1"), kDir1Filtered);
  }
}

TEST(OrdinaryUse, ADryRunSaysInTheConditionalWhatTheRealRunThenDoes) {
  ScratchDir dir;
  writeBoard(dir);
  const std::vector<std::string> before = dir.list();
  RunResult dry = runIn(dir, {"-n", "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(dry.exitStatus, 0) << dry.err;
  EXPECT_EQ(dry.out, "Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR2\n"
                     "dirweed: 2 DIR files, 1 would be rewritten, 1 entry would be removed\n");
  EXPECT_NE(dry.err.find("dirweed: DIR1.BAK would be replaced\n"), std::string::npos) << dry.err;
  EXPECT_NE(dry.err.find("dirweed: DIR2: nothing would be removed; it would be left as it is\n"),
            std::string::npos)
      << dry.err;
  for (const char* past : {"overwritten", "was made", "removed ", "made the"})
    EXPECT_EQ(countOf(dry.err, past), 0u) << past << "\n" << dry.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kDir1);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "DIR1 as it was last month\r\n");
  EXPECT_EQ(dir.list(), before);

  RunResult real = runIn(dir);
  EXPECT_EQ(real.exitStatus, 0) << real.err;
  EXPECT_EQ(real.out, "Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR2\n"
                      "dirweed: 2 DIR files, 1 rewritten, 1 entry removed\n");
  EXPECT_NE(real.err.find("DIR1.BAK was overwritten.\n"), std::string::npos) << real.err;
  EXPECT_EQ(readFile(dir / "DIR2"), kDir2);
  EXPECT_EQ(readFile(dir / "DIR2.BAK"), "DIR2 as it was last month\r\n");
}

// A run killed at either rename leaves working files; a dry run says what
// the next real run clears, and touches none of them.
TEST(OrdinaryUse, ADryRunAfterAKilledRunSaysWhatTheRealRunWouldClear) {
  struct Case {
    Call kind;
    int n;
    const char* left;  // the working name the kill leaves
    const char* dryNote;
    const char* realNote;
  };
  // Where names are exchanged, the new file has its working name just
  // before the exchange, and the old file has it after.
  const Case exchanged[] = {
      {Call::kExchange, 1, "DIR1.dirweed-new",
       "dirweed: DIR1.dirweed-new: would remove the unfinished new file an interrupted run left\n",
       "dirweed: DIR1.dirweed-new: removed the unfinished new file an interrupted run left\n"},
      {Call::kRename, 1, "DIR1.dirweed-new",
       "dirweed: DIR1: would make DIR1.dirweed-new the backup DIR1.BAK, as an interrupted run "
       "left it; it would not be rewritten again\n",
       "dirweed: DIR1: made the backup DIR1.BAK from what an interrupted run left; not rewritten "
       "again\n"},
  };
  // Elsewhere the old file gets a second name, and the renames follow.
  const Case renamed[] = {
      // Killed before the new file took the DIR name.
      {Call::kRename, 1, "DIR1.dirweed-old",
       "dirweed: DIR1: would remove DIR1.dirweed-old, a second name an earlier run left it\n",
       "dirweed: DIR1: removed DIR1.dirweed-old, a second name an earlier run left it\n"},
      // Killed after it, before the old file became the backup.
      {Call::kRename, 2, "DIR1.dirweed-old",
       "dirweed: DIR1: would make DIR1.dirweed-old the backup DIR1.BAK, as an interrupted run "
       "left it; it would not be rewritten again\n",
       "dirweed: DIR1: made the backup DIR1.BAK from what an interrupted run left; not rewritten "
       "again\n"},
  };
  for (const Case& c : hostExchangesNames() ? exchanged : renamed) {
    SCOPED_TRACE(std::string("killed at ") + callName(c.kind) + " " + std::to_string(c.n));
    ScratchDir dir;
    writeBoard(dir);
    writeFile(dir / "DIRS.LST", "DIR1\r\n");
    Seam kill;
    kill.event = Seam::kKill;
    kill.kind = c.kind;
    kill.n = c.n;
    runThroughSeam(kRunLists, dir.path(), kill);
    // The premise: the kill left a file under a working name.
    ASSERT_TRUE(fileExists(dir / c.left)) << "the kill left nothing to clear";
    std::vector<std::string> afterKill = dir.list();
    std::vector<std::string> bytes;
    for (const std::string& name : afterKill) bytes.push_back(readFile(dir / name));

    RunResult dry = runIn(dir, {"-n", "REMOVE.LST", "DIRS.LST"});
    EXPECT_EQ(dry.exitStatus, 0) << dry.err;
    EXPECT_NE(dry.err.find(c.dryNote), std::string::npos) << dry.err;
    ASSERT_EQ(dir.list(), afterKill);
    for (size_t i = 0; i < afterKill.size(); ++i)
      EXPECT_EQ(readFile(dir / afterKill[i]), bytes[i]) << afterKill[i];

    RunResult real = runIn(dir);
    EXPECT_EQ(real.exitStatus, 0) << real.err;
    EXPECT_NE(real.err.find(c.realNote), std::string::npos) << real.err;
    EXPECT_EQ(readFile(dir / "DIR1"), kDir1Filtered);
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir1);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIR2", "DIR2.BAK",
                                                    "DIRS.LST", "REMOVE.LST"}));
  }
}

}  // namespace
