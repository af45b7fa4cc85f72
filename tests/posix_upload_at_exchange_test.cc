// The board appends to a DIR file just as the run exchanges its name with
// the new file's: the run finds the old file changed and exchanges the
// names back, to read it again. An upload the board appended in between
// went to the new file, which then held the DIR name: that file is kept,
// and said to be, for the upload is in no other.
#include <gtest/gtest.h>

#include <string>

#include "support/fault_platform.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"

namespace {

const std::string kDir = "GONE.ZIP    1  01-01-94  goes\r\n"
                         "KEPT.ZIP    2  01-01-94  stays\r\n";

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(UploadAtExchange, AnUploadToTheNewFileBeforeTheNamesGoBackIsKept) {
  ScratchDir dir;
  ScratchDir state;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIRS.LST", "DIR1\r\n");
  writeFile(dir / "REMOVE.LST", "GONE.ZIP\r\n");
  Seam seam;
  seam.uploads = Seam::kAroundFirstExchange;
  const RunResult r =
      runThroughSeam({"--journal", state / "journal", "REMOVE.LST", "DIRS.LST"}, dir.path(), seam);

  const std::string dir1 = readFile(dir / "DIR1");
  const std::string kept = fileExists(dir / "DIR1.dirweed-new") ? readFile(dir / "DIR1.dirweed-new")
                                                                : "";
  // The premise: the names were exchanged, and back, so both uploads were
  // made, the first to the old file, the second to the new one.
  ASSERT_TRUE(holds(dir1, uploadEntry(1))) << r.err;
  ASSERT_TRUE(holds(dir1 + kept + (fileExists(dir / "DIR1.BAK") ? readFile(dir / "DIR1.BAK") : ""),
                    "KEPT.ZIP"));
  // The second upload is in a file the sysop can see.
  EXPECT_TRUE(holds(kept, uploadEntry(2))) << "the upload to the new file is gone\n" << r.err;
  EXPECT_TRUE(holds(r.err, "DIR1.dirweed-new: the new file was written to while it held")) << r.err;
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  // The DIR file itself is the old one with the board's first upload.
  EXPECT_EQ(dir1, kDir + uploadEntry(1));
}

}  // namespace
