// Download folders where other users get in the way of --remove-missing:
// another user's link in a shared folder (sticky, writable by all) that
// would choose which files are there, and files a plain user's run cannot
// look at (a link into a folder closed to it, a folder it may read but not
// search). A file that cannot be seen is no missing file, and a link that
// may not be followed chooses nothing. Runs the real binary as root, with
// user 4242 as the other user (setpriv), when asked: these tests hand files
// to another user.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dir_lst.h"
#include "support/host_files.h"
#include "support/other_user.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const uid_t kOtherUser = 4242;

const std::string kArea =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "GONE.ZIP    2  01-01-94  its file is there",
          "LAST.ZIP    3  01-01-94  listed for removal"});
const std::string kListedGone =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "GONE.ZIP    2  01-01-94  its file is there"});
const std::string kBothGone = crlf({"KEEP.ZIP    1  01-01-94  kept"});

void own(const std::string& path, uid_t user) {
  ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path << ": " << strerror(errno);
}

// The upload folder pub is shared; pub/real holds the area's files, and
// pub/decoy, the other user's, lacks GONE.ZIP only. Root runs --remove-missing
// with pub/files as the download folder, named each way a folder can be.
// Another user's link pub/files -> decoy is not followed: nothing is
// removed. Root's own link there is followed.
TEST(SharedDownloads, AnotherUsersLinkInASharedFolderChoosesNothing) {
  SKIP_UNLESS_OTHER_USER_ASKED_AND_ABLE(kOtherUser);
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* shownFolder;
  } ways[] = {
      {"--files", {"--files", "pub/files", "REMOVE.LST", "DIRS.LST"}, "pub/files"},
      {"--files-list", {"--files-list", "DLPATH.LST", "REMOVE.LST", "DIRS.LST"}, "pub/files"},
      {"a DIR.LST download path", {"--drive", "C:=.", "REMOVE.LST", "DIR.LST"}, "C:\\pub\\files"},
  };
  for (const auto& way : ways) {
    for (bool others : {true, false}) {
      SCOPED_TRACE(std::string(way.what) + (others ? ", another user's link" : ", root's link"));
      ScratchDir dir;
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
      writeFile(dir / "DIR1", kArea);
      writeFile(dir / "DIRS.LST", "DIR1\r\n");
      writeFile(dir / "REMOVE.LST", "LAST.ZIP\r\n");
      writeFile(dir / "DLPATH.LST", "pub/files\r\n");
      writeFile(dir / "DIR.LST", dirLstRecord("C:\\DIR1", "C:\\pub\\files", "Utilities"));
      const std::string pub = dir / "pub";
      makeFolder(pub);
      ASSERT_EQ(chmod(pub.c_str(), 01777), 0);
      makeFolder(pub + "/real");
      for (const char* file : {"keep.zip", "gone.zip", "last.zip"})
        writeFile(pub + "/real/" + file, "data");
      // One entry of three missing is within --max-missing 50.
      makeFolder(pub + "/decoy");
      own(pub + "/decoy", kOtherUser);
      for (const char* file : {"keep.zip", "last.zip"}) {
        writeFile(pub + "/decoy/" + file, "data");
        own(pub + "/decoy/" + file, kOtherUser);
      }
      ASSERT_EQ(symlink(others ? "decoy" : "real", (pub + "/files").c_str()), 0);
      if (others) own(pub + "/files", kOtherUser);
      // The premises: pub is shared, and the link is the other user's.
      struct stat st;
      ASSERT_EQ(lstat(pub.c_str(), &st), 0);
      ASSERT_EQ(st.st_mode & 01002, 01002u);
      ASSERT_EQ(lstat((pub + "/files").c_str(), &st), 0);
      ASSERT_EQ(st.st_uid, others ? kOtherUser : 0u);

      std::vector<std::string> args = {"-q", "--remove-missing", "--max-missing", "50"};
      args.insert(args.end(), way.args.begin(), way.args.end());
      RunResult r = runIn(dir, args);
      if (!others) {
        // Through root's link, GONE.ZIP is there.
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(readFile(dir / "DIR1"), kListedGone);
        continue;
      }
      EXPECT_EQ(r.exitStatus, 2) << r.err;
      EXPECT_EQ(countOf(r.err, std::string("download folder ") + way.shownFolder +
                                   ": a symbolic link in a shared folder (" + pub +
                                   ") that neither you nor the folder's owner owns; not "
                                   "followed"),
                1u)
          << r.err;
      EXPECT_EQ(countOf(r.out, "Removing GONE.ZIP"), 0u) << r.out;
      EXPECT_EQ(readFile(dir / "DIR1"), kArea);
      EXPECT_FALSE(fileExists(dir / "DIR1.BAK"));
    }
  }
}

// A plain user's run, where the user can list a download folder but not
// look at a file in it: the entry of a file that may be there is not
// judged missing, the failure is said (status 2), and the listed entry
// still goes; such a file is no orphan either.
TEST(SharedDownloads, AFileThePlainUserCannotLookAtIsNotMissing) {
  SKIP_UNLESS_OTHER_USER_ASKED_AND_ABLE(kOtherUser);
  const struct {
    const char* what;
    const char* said;
  } cases[] = {
      {"a link into a folder closed to the user",
       "dirweed: DIR1: download folder FILES: GONE.ZIP cannot be checked (Permission denied); "
       "its entries are not looked up\n"},
      {"a folder the user may read but not search",
       "dirweed: DIR1: download folder FILES can be listed but not searched (Permission "
       "denied); its entries are not looked up\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool closedTarget = std::string(c.what).find("link") != std::string::npos;
    ScratchDir scratch;
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const std::string area = scratch / "area";
    const std::string state = scratch / "state";
    for (const std::string& folder : {area, state}) {
      makeFolder(folder);
      own(folder, kOtherUser);
    }
    // Root's: the files the links lead to, in a folder the user may not
    // search in the first case.
    const std::string store = scratch / "store";
    makeFolder(store);
    writeFile(store + "/gone.zip", "data");
    ASSERT_EQ(chmod(store.c_str(), closedTarget ? 0700 : 0755), 0);
    const std::string files = area + "/FILES";
    makeFolder(files);
    writeFile(files + "/keep.zip", "data");
    writeFile(files + "/last.zip", "data");
    ASSERT_EQ(symlink((store + "/gone.zip").c_str(), (files + "/GONE.ZIP").c_str()), 0);
    // Root's, mode 0744, in the second case: the user reads its names only.
    if (closedTarget) {
      for (const char* name : {"", "/keep.zip", "/last.zip", "/GONE.ZIP"})
        own(files + name, kOtherUser);
    } else {
      ASSERT_EQ(chmod(files.c_str(), 0744), 0);
    }
    writeFile(area + "/DIR1", kArea);
    writeFile(area + "/DIRS.LST", "DIR1\r\n");
    writeFile(area + "/REMOVE.LST", "LAST.ZIP\r\n");
    for (const char* name : {"/DIR1", "/DIRS.LST", "/REMOVE.LST"}) own(area + name, kOtherUser);
    // The premises: the user lists the folder, cannot see GONE.ZIP's file,
    // which is there.
    ASSERT_EQ(runAsUser(kOtherUser, area, {"ls", "FILES"}).exitStatus, 0);
    ASSERT_NE(runAsUser(kOtherUser, area, {"test", "-e", "FILES/GONE.ZIP"}).exitStatus, 0);
    ASSERT_TRUE(fileExists(files + "/GONE.ZIP"));

    RunResult r = runAsUser(kOtherUser, area,
                            {dirweedBinary(), "-q", "--remove-missing", "--max-missing", "50",
                             "--files", "FILES", "REMOVE.LST", "DIRS.LST"},
                            state);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_EQ(countOf(r.err, c.said), 1u) << r.err;
    EXPECT_EQ(r.out, "Processing DIR1\nRemoving LAST.ZIP\ndirweed: 1 DIR file, 1 rewritten, 1 "
                     "entry removed, 0 entries missing\n");
    EXPECT_EQ(readFile(area + "/DIR1"), kListedGone);
    if (!closedTarget) continue;
    // Nor is it an orphan: it may be the file of the entry that lists it.
    RunResult orphans = runAsUser(
        kOtherUser, area,
        {dirweedBinary(), "-q", "--orphans", "--files", "FILES", "REMOVE.LST", "DIRS.LST"}, state);
    EXPECT_EQ(orphans.exitStatus, 2) << orphans.err;
    EXPECT_EQ(countOf(orphans.err, "dirweed: FILES/GONE.ZIP: cannot be checked (Permission "
                                   "denied); not looked up as an orphan\n"),
              1u)
        << orphans.err;
    EXPECT_EQ(countOf(orphans.out, "Orphan FILES/last.zip\n"), 1u) << orphans.out;
    EXPECT_EQ(countOf(orphans.out, "Orphan FILES/GONE.ZIP"), 0u) << orphans.out;
  }
}

}  // namespace
