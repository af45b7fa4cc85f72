// A DIR file another program holds open without letting it be deleted, as
// a DOS board under DOSBox may, cannot be replaced on Windows. The run
// tries again for a while; a file let go in that time is rewritten, one
// held longer is left as it was and reported, and the next run finishes
// the job.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

const std::string kDir = crlf({"KEEP.ZIP 1 keep", "DROP.ZIP 2 drop", "   | gone too"});
const std::string kCleaned = crlf({"KEEP.ZIP 1 keep"});

// Opens the file as a program that allows reading and writing beside it,
// but no deleting or renaming.
HANDLE holdOpen(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

void writeLists(const ScratchDir& dir) {
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIRS.LST", "DIR1\r\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
}

TEST(BusyDirFile, HeldThroughTheRunIsLeftAsItWasAndTheNextRunFinishes) {
  ScratchDir dir;
  writeLists(dir);
  HANDLE board = holdOpen(dir / "DIR1");
  ASSERT_NE(board, INVALID_HANDLE_VALUE);
  RunResult held = runIn(dir);
  CloseHandle(board);
  EXPECT_EQ(held.exitStatus, 2) << held.err;
  EXPECT_NE(held.err.find("DIR1: In use by another program\n"), std::string::npos) << held.err;
  EXPECT_NE(held.err.find("dirweed: DIR1: left unchanged\n"), std::string::npos) << held.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kDir);
  for (const std::string& name : dir.list())
    EXPECT_TRUE(name == "DIR1" || name == "DIRS.LST" || name == "REMOVE.LST" ||
                name == "DIR1.dirweed-old")
        << name;

  RunResult next = runIn(dir);
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
}

TEST(BusyDirFile, LetGoWhileTheRunTriesAgainIsRewritten) {
  ScratchDir dir;
  writeLists(dir);
  HANDLE board = holdOpen(dir / "DIR1");
  ASSERT_NE(board, INVALID_HANDLE_VALUE);
  // The board lets go soon after the run started; the run tries for
  // longer than that.
  std::thread letGo([board] {
    Sleep(700);
    CloseHandle(board);
  });
  RunResult run = runIn(dir);
  letGo.join();
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
}

}  // namespace
