// The listing of a download folder shared by several areas is used again
// from one DIR file to the next: here a file comes so fast after the first
// listing that the folder's time of change does not move (coarse time
// stamps), which is set up by putting the time back.
#include "dirfile/missing_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "names/name_lookup.h"
#include "support/dir_cleaner_fixture.h"
#include "support/host_files.h"
#include "support/scratch.h"

namespace {

using namespace cleaner_fixture;

TEST(PosixMissingEntries, AFileThatCameAfterASharedListingIsNeverMissing) {
  ScratchDir dir;
  const std::string folder = dir / "FILES";
  makeFolder(folder);
  writeFile(folder + "/a.zip", "data");
  writeFile(folder + "/b.zip", "data");
  writeFile(dir / "DIR1", crlf({"A.ZIP    1  01-01-94  one", "B.ZIP    1  01-01-94  two"}));
  writeFile(dir / "DIR2", crlf({"B.ZIP    1  01-01-94  two", "C.ZIP    1  01-01-94  three"}));
  struct stat before;
  ASSERT_EQ(stat(folder.c_str(), &before), 0);

  TestContext tc;
  NoNames none;
  MissingEntries missing(tc.ctx(), none, MissingEntries::Settings());
  CleanerOptions options;
  options.beforeWalk = [&](const char* shown, File& file) {
    return missing.beforeWalk(shown, file);
  };
  DirCleaner cleaner(tc.ctx(), missing, options);
  missing.startArea({{folder, folder}});
  ASSERT_TRUE(cleaner.processDirFile((dir / "DIR1").c_str())) << tc.err();
  EXPECT_EQ(tc.out(), processing(dir / "DIR1"));

  // B goes and C comes, and the folder looks as it did.
  ASSERT_EQ(unlink((folder + "/b.zip").c_str()), 0);
  writeFile(folder + "/c.zip", "data");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(stat(folder.c_str(), &after), 0);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  tc.clearOutput();
  missing.startArea({{folder, folder}});
  ASSERT_TRUE(cleaner.processDirFile((dir / "DIR2").c_str())) << tc.err();
  // The old listing finds C missing, so the folder is listed anew: C is
  // there, and B is the one gone.
  EXPECT_EQ(tc.out(), processing(dir / "DIR2") + "Missing B.ZIP\n");
}

}  // namespace
