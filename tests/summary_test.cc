// The summary line that ends a run, a dry run and an undo on standard
// output, and the failed DIR files named again after it on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_platform.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"
#include "support/texts.h"

namespace {

// DIR1 loses two entries, DIR2 one, DIR3 none; BIG loses one, then fails
// on a line too long to read.
const std::string kDir1 =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone",
          "                            | gone too", "GONE.ARJ    3  01-01-94  gone as well",
          "LAST.ZIP    4  01-01-94  kept"});
const std::string kDir2 = crlf({"OLD.ZIP     1  01-01-94  goes", "NEW.ZIP     2  01-01-94  stays"});
const std::string kDir3 = crlf({"OTHER.ZIP   1  01-01-94  stays"});
const std::string kBig =
    crlf({"DROP.ZIP    1  01-01-94  gone", "HUGE.ZIP    2  " + std::string(20000, 'h'),
          "LAST.ZIP    3  01-01-94  kept"});

const Board::Files kBoard = {
    {"DIR1", kDir1},
    {"DIR2", kDir2},
    {"DIR3", kDir3},
    {"BIG", kBig},
    {"REMOVE.LST", "DROP.ZIP\r\nGONE.ARJ\r\nOLD.ZIP\r\nNOWHERE.ZIP\r\n"},
};

// The DIR list of `dirFiles`.
void listDirFiles(const Board& board, const std::vector<std::string>& dirFiles) {
  std::string text;
  for (const std::string& file : dirFiles) text += file + "\r\n";
  writeFile(board.dir / "DIRS.LST", text);
}

// `options`, then the two lists, or nothing more with --undo.
RunResult runWith(const Board& board, const std::vector<std::string>& options) {
  for (const std::string& option : options)
    if (option == "--undo") return board.run(options);
  return board.weed(options);
}

TEST(Summary, EndsEachKindOfRunWithItsCounts) {
  const struct {
    const char* what;
    std::vector<std::string> dirFiles;  // the DIR list
    // What is done before the run: a run to undo, a file edited since.
    std::function<void(const Board&)> before;
    std::vector<std::string> options;
    const char* summary;              // the last line of standard output; "" for none
    std::vector<std::string> failed;  // the files named again on standard error
    int exitStatus;
    const char* premise;  // on standard output: a failed file's entries were announced
  } cases[] = {
      {"a run",
       {"DIR1", "DIR2", "DIR3"},
       nullptr,
       {},
       "dirweed: 3 DIR files, 2 rewritten, 3 entries removed",
       {},
       0,
       nullptr},
      {"one of each",
       {"DIR2"},
       nullptr,
       {},
       "dirweed: 1 DIR file, 1 rewritten, 1 entry removed",
       {},
       0,
       nullptr},
      {"nothing to remove, and a file listed twice",
       {"DIR3", "DIR2", "DIR2"},
       nullptr,
       {},
       "dirweed: 3 DIR files, 1 rewritten, 1 entry removed",
       {},
       0,
       nullptr},
      {"nothing to remove at all",
       {"DIR3"},
       nullptr,
       {},
       "dirweed: 1 DIR file, 0 rewritten, 0 entries removed",
       {},
       0,
       nullptr},
      {"a dry run",
       {"DIR1", "DIR2", "DIR3"},
       nullptr,
       {"-n"},
       "dirweed: 3 DIR files, 2 would be rewritten, 3 entries would be removed",
       {},
       0,
       nullptr},
      {"failures: a missing file, and one that fails after its entries were announced",
       {"DIR1", "MISSING", "BIG"},
       nullptr,
       {},
       "dirweed: 3 DIR files, 1 rewritten, 2 entries removed, 2 failed",
       {"dirweed: MISSING: not rewritten (see above)", "dirweed: BIG: not rewritten (see above)"},
       2,
       "Processing BIG\nRemoving DROP.ZIP\n"},
      {"a dry run with a failure",
       {"BIG", "DIR2"},
       nullptr,
       {"--dry-run"},
       "dirweed: 2 DIR files, 1 would be rewritten, 1 entry would be removed, 1 failed",
       {"dirweed: BIG: would not be rewritten (see above)"},
       2,
       "Processing BIG\nRemoving DROP.ZIP\n"},
      {"--unmatched, one name not found",
       {"DIR1", "DIR2"},
       nullptr,
       {"--unmatched"},
       "dirweed: 2 DIR files, 2 rewritten, 3 entries removed, 1 name not found",
       {},
       0,
       nullptr},
      {"--unmatched in a dry run, names not found",
       {"DIR1", "DIR3"},
       nullptr,
       {"--unmatched", "-n"},
       "dirweed: 2 DIR files, 1 would be rewritten, 2 entries would be removed, 2 names not found",
       {},
       0,
       nullptr},
      {"an undo",
       {"DIR1", "DIR2", "DIR3"},
       [](const Board& board) { ASSERT_EQ(board.weed().exitStatus, 0); },
       {"--undo"},
       "dirweed: 2 DIR files, 2 restored, 3 entries put back",
       {},
       0,
       nullptr},
      {"an undo of one file",
       {"DIR2"},
       [](const Board& board) { ASSERT_EQ(board.weed().exitStatus, 0); },
       {"--undo"},
       "dirweed: 1 DIR file, 1 restored, 1 entry put back",
       {},
       0,
       nullptr},
      {"a dry run of an undo",
       {"DIR1", "DIR2"},
       [](const Board& board) { ASSERT_EQ(board.weed().exitStatus, 0); },
       {"-n", "--undo"},
       "dirweed: 2 DIR files, 2 would be restored, 3 entries would be put back",
       {},
       0,
       nullptr},
      {"an undo that refuses a file edited since",
       {"DIR1", "DIR2"},
       [](const Board& board) {
         ASSERT_EQ(board.weed().exitStatus, 0);
         writeFile(board.dir / "DIR2", crlf({"EDITED.ZIP  1  01-01-94  by hand"}));
       },
       {"--undo"},
       "dirweed: 2 DIR files, 1 restored, 2 entries put back, 1 failed",
       {"dirweed: DIR2: not restored (see above)"},
       2,
       nullptr},
      {"an undo with no run to undo", {"DIR1"}, nullptr, {"--undo"}, "", {}, 0, nullptr},
      {"a to-remove list that cannot be read",
       {"DIR1"},
       [](const Board& board) { ASSERT_EQ(std::remove((board.dir / "REMOVE.LST").c_str()), 0); },
       {},
       "",
       {},
       2,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(kBoard);
    listDirFiles(board, c.dirFiles);
    if (c.before) {
      c.before(board);
      if (::testing::Test::HasFatalFailure()) return;
    }
    RunResult r = runWith(board, c.options);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    if (c.premise) {
      EXPECT_NE(r.out.find(c.premise), std::string::npos) << r.out;
    }
    const std::vector<std::string> out = lines(r.out);
    if (*c.summary) {
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.back(), c.summary) << r.out;
      EXPECT_EQ(countOf(r.out, "dirweed: "), 1u) << r.out;
    } else {
      EXPECT_EQ(countOf(r.out, "dirweed: "), 0u) << r.out;
    }
    // The failed files are named once more, in the order of the walk, as
    // the last lines of standard error.
    std::string notes;
    for (const std::string& note : c.failed) {
      notes += note + "\n";
      EXPECT_EQ(countOf(r.err, note), 1u) << r.err;
    }
    EXPECT_TRUE(endsWith(r.err, notes)) << r.err;
    EXPECT_EQ(countOf(r.err, "(see above)"), c.failed.size()) << r.err;
  }
}

// A break ends the run with the break message, and no summary: the counts
// of a walk cut short would tell of a run that was not made.
TEST(Summary, NoneAfterABreak) {
  Board board(kBoard);
  listDirFiles(board, {"DIR1", "DIR2"});
  Seam seam;
  seam.event = Seam::kBreak;
  // Every host is asked for a file without a name first.
  seam.kind = Call::kCreateUnnamed;
  seam.n = 2;  // DIR1 is done; DIR2's new file is next
  RunResult r =
      runThroughSeam(board.journalled({"REMOVE.LST", "DIRS.LST"}), board.dir.path(), seam);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  // The premise: the break came after DIR1 was rewritten and before DIR2 was.
  ASSERT_NE(readFile(board.dir / "DIR1"), kDir1);
  ASSERT_EQ(readFile(board.dir / "DIR2"), kDir2);
  EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\nRemoving GONE.ARJ\nProcessing DIR2\n");
  EXPECT_TRUE(endsWithBreak(r.err)) << r.err;
  EXPECT_EQ(countOf(r.err, "(see above)"), 0u) << r.err;
}

}  // namespace
