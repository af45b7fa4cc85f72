// An attempt at a DIR file that fails says so in the journal, so that no
// later run takes it for one that was killed. A run killed after it
// recorded that it makes its new file under the working name, and before it
// recorded which file that is, may leave a file nothing else names; the
// next run removes such a file when it is the running user's with no
// other name. An attempt that failed instead left nothing there: a file
// found there later is someone else's, reported and left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"

namespace {

const std::string kDir = "GONE.ZIP    1  01-01-94  goes\r\n"
                         "KEPT.ZIP    2  01-01-94  stays\r\n";
const std::string kPlanted = "notes of the sysop's own, saved under an odd name\r\n";

// Whether the journal's text holds an attempt that said it makes its new
// file under its name and never said which file that is.
bool holdsAnAttemptWithoutItsFile(const std::string& journal) {
  return journal.find("\nintent ") != std::string::npos &&
         journal.find(" named ") != std::string::npos &&
         journal.find("\nmade ") == std::string::npos;
}

// The first run fails at each call of the kind in turn (the file cannot be
// made; the journal cannot take a record, as when its disk is full); the
// sysop then keeps a file of their own under the working name; the next
// run must report it and leave it.
TEST(AttemptEnd, AFailedAttemptLeavesNoRightToAFileUnderItsWorkingName) {
  const struct {
    const char* what;
    Call kind;
  } cases[] = {
      {"the new file cannot be made", Call::kCreateNew},
      {"the journal cannot take a record", Call::kAppendRecord},
  };
  for (const auto& c : cases) {
    int calls = 0;
    {
      ScratchDir dir;
      ScratchDir state;
      ScratchDir record;
      writeFile(dir / "DIR1", kDir);
      writeFile(dir / "DIRS.LST", "DIR1\r\n");
      writeFile(dir / "REMOVE.LST", "GONE.ZIP\r\n");
      Seam clean;
      clean.noLinks = true;  // the new file is made under its name
      clean.countsPath = record / "counts";
      ASSERT_EQ(runThroughSeam({"--journal", state / "journal", "REMOVE.LST", "DIRS.LST"},
                               dir.path(), clean)
                    .exitStatus,
                0)
          << c.what;
      const std::vector<int> counts = readCallCounts(clean.countsPath);
      ASSERT_EQ(counts.size(), static_cast<size_t>(Call::kCallKinds));
      calls = counts[static_cast<size_t>(c.kind)];
    }
    int withoutItsFile = 0;
    for (int n = 1; n <= calls; ++n) {
      const std::string point = std::string(c.what) + ", at call #" + std::to_string(n);
      ScratchDir dir;
      ScratchDir state;
      writeFile(dir / "DIR1", kDir);
      writeFile(dir / "DIRS.LST", "DIR1\r\n");
      writeFile(dir / "REMOVE.LST", "GONE.ZIP\r\n");
      Seam fail;
      fail.noLinks = true;
      fail.event = Seam::kFail;
      fail.kind = c.kind;
      fail.n = n;
      RunResult failed = runThroughSeam({"--journal", state / "journal", "REMOVE.LST", "DIRS.LST"},
                                        dir.path(), fail);
      if (readFile(dir / "DIR1") != kDir) continue;  // the failure came after the rewrite
      ASSERT_EQ(failed.exitStatus, 2) << point << "\n" << failed.err;
      ASSERT_FALSE(fileExists(dir / "DIR1.dirweed-new")) << point;
      if (holdsAnAttemptWithoutItsFile(readFile(state / "journal"))) ++withoutItsFile;

      writeFile(dir / "DIR1.dirweed-new", kPlanted);
      RunOptions options;
      options.cwd = dir.path();
      RunResult next = runBinary(
          dirweedBinary(), {"--journal", state / "journal", "REMOVE.LST", "DIRS.LST"}, options);
      EXPECT_EQ(next.exitStatus, 2) << point << "\n" << next.err;
      EXPECT_NE(next.err.find("DIR1.dirweed-new is in the way"), std::string::npos) << point << "\n"
                                                                                    << next.err;
      EXPECT_EQ(readFile(dir / "DIR1.dirweed-new"), kPlanted) << point;
      EXPECT_EQ(readFile(dir / "DIR1"), kDir) << point;
    }
    EXPECT_GT(withoutItsFile, 0) << c.what
                                 << ": the premise, an attempt whose journal says it makes its "
                                    "file under its name and never which";
  }
}

}  // namespace
