// Runs on a volume without file numbers whose names tunnel, as FAT and
// exFAT under Windows: a file is told apart there by its creation time, and
// a file created or renamed to a name that was just renamed away takes the
// creation time of the file that left it. Without hard links the rewrite
// makes exactly that pair (the DIR file to its working name, the new file
// to the DIR name), so after one run the DIR file and its backup look like
// one file. Real processes, through the seam that models it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"

namespace {

const std::string kFirst = "FIRST.ZIP   1  01-01-94  goes in the first run\r\n";
const std::string kKept = "KEPT.ZIP    2  01-01-94  stays\r\n"
                          "                         | and its description\r\n";
const std::string kUpload = "UPLOAD.ZIP  3  12-24-26  uploaded between the runs\r\n";

struct TunnelledBoard {
  ScratchDir dir;
  ScratchDir state;

  TunnelledBoard() {
    writeFile(dir / "DIR1", kFirst + kKept);
    writeFile(dir / "DIRS.LST", "DIR1\r\n");
    writeFile(dir / "FIRST.LST", "FIRST.ZIP\r\n");
    writeFile(dir / "UPLOAD.LST", "UPLOAD.ZIP\r\n");
  }
  Seam seam() const {
    Seam seam;
    seam.noLinks = true;
    seam.tunnelState = state / "tunnel";
    return seam;
  }
  RunResult run(const std::vector<std::string>& words, const Seam& how) const {
    std::vector<std::string> args = {"--journal", state / "journal"};
    args.insert(args.end(), words.begin(), words.end());
    return runThroughSeam(args, dir.path(), how);
  }
  RunResult weed(const std::string& list) const { return run({list, "DIRS.LST"}, seam()); }
  // What the seam says the DIR file's and the backup's identities are.
  bool shareAnIdentity() const {
    FaultPlatform host;
    host.withoutHardLinks();
    host.tunnelNames(state / "tunnel");
    FileInfo dirFile;
    FileInfo backup;
    return host.pathInfo((dir / "DIR1").c_str(), false, &dirFile) &&
           host.pathInfo((dir / "DIR1.BAK").c_str(), false, &backup) && !dirFile.numbered &&
           dirFile.sameFile(backup);
  }
};

// Run 1 weeds the file; the board appends an upload; run 2 removes the
// upload. Run 2's old file (the one holding the upload) must become the
// backup: it is the only place the upload is left.
TEST(TunnelledNames, ASecondRunKeepsWhatItRemovedInTheBackup) {
  TunnelledBoard board;
  RunResult first = board.weed("FIRST.LST");
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  ASSERT_EQ(readFile(board.dir / "DIR1"), kKept);
  ASSERT_TRUE(board.shareAnIdentity()) << "the premise: after one run the DIR file and its "
                                          "backup look like one file";
  writeFile(board.dir / "DIR1", kKept + kUpload);

  RunResult second = board.weed("UPLOAD.LST");
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kKept);
  EXPECT_EQ(readFile(board.dir / "DIR1.BAK"), kKept + kUpload);
  EXPECT_EQ(board.dir.list(),
            (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "FIRST.LST", "UPLOAD.LST"}));
}

// Run 2 is killed before each of its renames and removals in turn: the
// run after it must finish or undo it without losing the old file.
TEST(TunnelledNames, AKillDuringTheSecondRunsRenamesLosesNothing) {
  std::vector<int> counts;
  {
    TunnelledBoard board;
    ASSERT_EQ(board.weed("FIRST.LST").exitStatus, 0);
    writeFile(board.dir / "DIR1", kKept + kUpload);
    ScratchDir record;
    Seam counted = board.seam();
    counted.countsPath = record / "counts";
    ASSERT_EQ(board.run({"UPLOAD.LST", "DIRS.LST"}, counted).exitStatus, 0);
    counts = readCallCounts(counted.countsPath);
    ASSERT_EQ(counts.size(), static_cast<size_t>(Call::kCallKinds));
  }
  ASSERT_GE(counts[static_cast<size_t>(Call::kRename)], 2)
      << "the premise: the old file and the new one are renamed";
  for (Call kind : {Call::kRename, Call::kRemove}) {
    for (int n = 1; n <= counts[static_cast<size_t>(kind)]; ++n) {
      const std::string point = std::string("kill before ") + callName(kind) + " #" +
                                std::to_string(n);
      TunnelledBoard board;
      ASSERT_EQ(board.weed("FIRST.LST").exitStatus, 0);
      writeFile(board.dir / "DIR1", kKept + kUpload);
      Seam kill = board.seam();
      kill.event = Seam::kKill;
      kill.kind = kind;
      kill.n = n;
      RunResult killed = board.run({"UPLOAD.LST", "DIRS.LST"}, kill);
      ASSERT_NE(killed.exitStatus, 0) << point;
      ASSERT_NE(killed.exitStatus, 2) << point << ": " << killed.err;

      RunResult rerun = board.weed("UPLOAD.LST");
      EXPECT_EQ(rerun.exitStatus, 0) << point << ": " << rerun.err;
      EXPECT_EQ(readFile(board.dir / "DIR1"), kKept) << point;
      EXPECT_EQ(readFile(board.dir / "DIR1.BAK"), kKept + kUpload) << point;
    }
  }
}

}  // namespace
