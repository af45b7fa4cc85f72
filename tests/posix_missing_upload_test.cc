// The board takes uploads while a run removes the entries whose file is
// gone: for each, the file lands in the download folder, then its entry is
// appended to the DIR file. No upload's entry may ever go, however the
// uploads fall among the run's reads of the DIR file and its listing of
// the folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/rewrite_checks.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const int kEntries = 20000;
const int kGoneEvery = 4000;  // entries 0, 4000, ... have no file

std::string entryName(int n) {
  char name[16];
  snprintf(name, sizeof name, "F%07d.ZIP", n);
  return name;
}

std::string entry(int n) {
  return entryName(n) + "  " + std::to_string(100000 + n) + "  12-22-26  Upload " +
         std::to_string(n) + "\r\n                               | " + std::string(900, 'd') +
         "\r\n";
}

TEST(MissingUpload, AnUploadDuringTheRunIsNeverRemovedAsMissing) {
  std::string original;
  std::string weeded;
  for (int n = 0; n < kEntries; ++n) {
    original += entry(n);
    if (n % kGoneEvery != 0) weeded += entry(n);
  }
  const std::vector<std::string> uploads = {"UPLOAD1.ZIP   4242  12-24-26  A fresh upload\r\n",
                                            "UPLOAD2.ZIP   4343  12-24-26  And another\r\n"};
  const std::vector<std::string> args = {"--remove-missing", "--files", "FILES", "EMPTY.LST",
                                         "DIRS.LST"};
  // The uploads come once the run writes its new DIR file, that is while
  // it reads the old one; a fast machine may finish that first, so the run
  // is made again, a few times at most.
  const int kTries = 3;
  for (int tries = 1; tries <= kTries; ++tries) {
    ScratchDir dir;
    writeFile(dir / "DIR1", original);
    writeFile(dir / "DIRS.LST", "DIR1\r\n");
    writeFile(dir / "EMPTY.LST", "");
    makeFolder(dir / "FILES");
    for (int n = 0; n < kEntries; ++n)
      if (n % kGoneEvery != 0) writeFile(dir / ("FILES/" + entryName(n)), "");
    RunOptions options;
    options.cwd = dir.path();
    StartedBinary child(dirweedBinary(), args, withStateFolder(options, dir / "state"));
    const bool writing = waitForNewFile(child.pid(), dir / "DIR1", kHangSeconds);
    for (size_t i = 0; writing && i < uploads.size(); ++i) {
      const std::string name = uploads[i].substr(0, uploads[i].find(' '));
      writeFile(dir / ("FILES/" + name), "the upload's bytes");
      appendLine(dir / "DIR1", uploads[i]);
      sleepFor(0.005);
    }
    RunResult r = child.finish(kHangSeconds);
    ASSERT_FALSE(r.hung);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The premise: an upload came while the DIR file was read.
    if (countOf(r.err, "changed while it was read; reading it again") == 0) {
      if (tries < kTries) continue;
      FAIL() << "no upload came while the DIR file was read in " << kTries << " runs\n" << r.err;
    }
    EXPECT_EQ(countOf(r.out, "Removing "), static_cast<size_t>(kEntries / kGoneEvery) * 2)
        << "each removed entry is announced once per walk, and there were two walks or more:\n"
        << r.out;
    EXPECT_EQ(countOf(r.out, "Removing UPLOAD"), 0u) << r.out;
    EXPECT_TRUE(
        holds(dir / "DIR1", "the weeded file with both uploads", weeded + uploads[0] + uploads[1]));
    break;
  }
}

}  // namespace
