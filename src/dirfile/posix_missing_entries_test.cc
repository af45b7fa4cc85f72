// The listing of a download folder shared by several areas is used again
// from one DIR file to the next: here a file comes so fast after the first
// listing that the folder's time of change does not move (coarse time
// stamps), which is set up by putting the time back.
#include "dirfile/missing_entries.h"
#include "dirfile/rewrite_event.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "names/name_lookup.h"
#include "support/dir_cleaner_fixture.h"
#include "support/host_files.h"
#include "support/scratch.h"
#include "support/texts.h"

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
  EventReporter said(tc.reporter());
  MissingEntries missing({tc.ctx().platform, said}, none, MissingEntries::Settings());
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

// Lists LAST.ARJ for removal, and nothing else.
class ListsLast : public NameLookup {
 public:
  Lookup find(const EntryName& name) override {
    return std::string(name.text) == "LAST.ARJ" ? Lookup::kListed : Lookup::kNotListed;
  }
  bool takeLookupFailure() override { return false; }
};

// The host, but one path's status cannot be had: it fails with `error`.
class OneLookupFails : public FaultPlatform {
 public:
  OneLookupFails(std::string path, int error) : path_(std::move(path)), error_(error) {}
  Status pathInfo(const char* path, bool followLinks, FileInfo* info) override {
    if (path == path_) {
      ++failed;
      return Status::failure(error_);
    }
    return FaultPlatform::pathInfo(path, followLinks, info);
  }
  int failed = 0;

 private:
  const std::string path_;
  const int error_;
};

// A file the folder may well hold is no missing file: where a link's
// target cannot be looked up for any reason but its absence, or the folder
// can be listed but not searched, no entry of the DIR file is judged
// missing, and that is a failure of the run; its listed names still go.
// Only a link that truly leads nowhere has its entry missing.
TEST(MissingEntries, AFileThatCannotBeCheckedIsNeverTakenForAMissingOne) {
  const struct {
    const char* what;
    const char* failing;  // in the folder
    int error;
    bool remove;
    bool judged;
    const char* why;
  } cases[] = {
      {"a link to a file that may not be looked up", "GONE.ZIP", EACCES, true, false,
       "GONE.ZIP cannot be checked (Permission denied)"},
      {"a link whose target cannot be read", "GONE.ZIP", EIO, true, false,
       "GONE.ZIP cannot be checked (Input/output error)"},
      {"a link to a stale network file", "GONE.ZIP", ESTALE, false, false,
       "GONE.ZIP cannot be checked (Stale file handle)"},
      {"a folder that can be read but not searched", ".", EACCES, true, false,
       " can be listed but not searched (Permission denied)"},
      {"a dangling link", "GONE.ZIP", ENOENT, true, true, ""},
      {"a dangling link, only said", "GONE.ZIP", ENOENT, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AreaOnDisk scene;
    // The file is there, behind a link; only the failing lookup hides it.
    writeFile(scene.dir / "elsewhere.zip", "data");
    ASSERT_EQ(symlink((scene.dir / "elsewhere.zip").c_str(), (scene.folder + "/GONE.ZIP").c_str()),
              0);
    OneLookupFails host(scene.folder + "/" + c.failing, c.error);
    TestContext tc(host);
    ListsLast listed;
    MissingEntries::Settings settings;
    settings.remove = c.remove;
    settings.maxPercent = 50;
    EventReporter said(tc.reporter());
    MissingEntries missing({tc.ctx().platform, said}, listed, settings);
    CleanerOptions options;
    options.beforeWalk = [&](const char* shown, File& dir) {
      return missing.beforeWalk(shown, dir);
    };
    DirCleaner cleaner(tc.ctx(), missing, options);
    missing.startArea({{scene.folder, "FILES"}});
    EXPECT_TRUE(cleaner.processDirFile(scene.dirFile.c_str())) << tc.err();
    ASSERT_GT(host.failed, 0) << "the lookup that fails was never made";
    const bool gone = c.judged && c.remove;
    EXPECT_EQ(tc.out(), processing(scene.dirFile) +
                            (c.judged && !c.remove ? "Missing GONE.ZIP\n" : "") +
                            (gone ? "Removing GONE.ZIP\n" : "") + "Removing LAST.ARJ\n");
    EXPECT_EQ(readFile(scene.dirFile), gone ? kKept : kKept + kGone);
    EXPECT_EQ(missing.missing(), c.judged ? 1u : 0u);
    if (c.judged) {
      EXPECT_EQ(tc.err(), "");
      EXPECT_EQ(tc.reporter().failures(), 0u);
    } else {
      EXPECT_EQ(tc.err(), "dirweed: " + scene.dirFile + ": download folder FILES (" + scene.folder +
                              ")" + (c.failing[0] == '.' ? "" : ": ") + c.why +
                              "; its entries are not looked up\n");
      EXPECT_EQ(tc.reporter().failures(), 1u);
    }
  }
}

}  // namespace
