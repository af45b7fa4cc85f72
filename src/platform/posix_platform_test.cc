#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console_break.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

Platform& os() { return realHost(); }

int modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(PosixPlatform, RenameNeverReplacesAnExistingTarget) {
  ScratchDir dir;
  writeFile(dir / "DIR1", "new");
  writeFile(dir / "DIR1.BAK", "old");
  EXPECT_FALSE(os().renameNoReplace((dir / "DIR1").c_str(), (dir / "DIR1.BAK").c_str()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(dir / "DIR1"), "new");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "old");

  EXPECT_TRUE(os().renameNoReplace((dir / "DIR1").c_str(), (dir / "DIR2").c_str()));
  EXPECT_FALSE(fileExists(dir / "DIR1"));
  EXPECT_EQ(readFile(dir / "DIR2"), "new");
}

TEST(PosixPlatform, RenameReplacingReplacesALinkNotItsTarget) {
  ScratchDir dir;
  writeFile(dir / "NEW", "new");
  writeFile(dir / "TARGET", "target");
  ASSERT_EQ(symlink("TARGET", (dir / "LINK").c_str()), 0);
  EXPECT_TRUE(os().renameReplacing((dir / "NEW").c_str(), (dir / "LINK").c_str()));
  struct stat st;
  ASSERT_EQ(lstat((dir / "LINK").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(dir / "LINK"), "new");
  EXPECT_EQ(readFile(dir / "TARGET"), "target");
}

TEST(PosixPlatform, CreateNewIsExclusiveAndPrivate) {
  ScratchDir dir;
  mode_t old = umask(0);
  int fd = os().createNew((dir / "NEW").c_str());
  umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os().write(fd, "abc", 3), 3);
  EXPECT_TRUE(os().close(fd));
  EXPECT_EQ(modeOf(dir / "NEW"), 0600);

  EXPECT_LT(os().createNew((dir / "NEW").c_str()), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(dir / "NEW"), "abc");
  // Not through a dangling link either.
  ASSERT_EQ(symlink("NOWHERE", (dir / "LINK").c_str()), 0);
  EXPECT_LT(os().createNew((dir / "LINK").c_str()), 0);
  EXPECT_FALSE(fileExists(dir / "NOWHERE"));
}

TEST(PosixPlatform, OwnerAndModeAreCopied) {
  ScratchDir dir;
  writeFile(dir / "OLD", "x");
  ASSERT_EQ(chmod((dir / "OLD").c_str(), 0640), 0);
  FileInfo old;
  ASSERT_TRUE(os().pathInfo((dir / "OLD").c_str(), true, &old));
  int fd = os().createNew((dir / "NEW").c_str());
  ASSERT_GE(fd, 0);
  bool ownerKept = false;
  EXPECT_TRUE(os().copyOwnerAndMode(fd, old, &ownerKept));
  EXPECT_TRUE(ownerKept);
  EXPECT_TRUE(os().close(fd));
  FileInfo made;
  ASSERT_TRUE(os().pathInfo((dir / "NEW").c_str(), true, &made));
  EXPECT_EQ(made.permissions, 0640u);
  EXPECT_EQ(made.owner, old.owner);
  EXPECT_EQ(made.group, old.group);
}

TEST(PosixPlatform, HardLinkGivesASecondNameAndNeverReplaces) {
  ScratchDir dir;
  writeFile(dir / "DIR1", "dir");
  writeFile(dir / "TAKEN", "taken");
  EXPECT_EQ(os().hardLink((dir / "DIR1").c_str(), (dir / "SECOND").c_str()), Platform::kLinked);
  FileInfo a, b;
  ASSERT_TRUE(os().pathInfo((dir / "DIR1").c_str(), false, &a));
  ASSERT_TRUE(os().pathInfo((dir / "SECOND").c_str(), false, &b));
  EXPECT_TRUE(a.sameFile(b));
  EXPECT_EQ(os().hardLink((dir / "DIR1").c_str(), (dir / "TAKEN").c_str()),
            Platform::kLinkFailed);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(dir / "TAKEN"), "taken");
}

TEST(PosixPlatform, RemoveDeletesALinkAndAReadOnlyFile) {
  ScratchDir dir;
  writeFile(dir / "RO", "x");
  ASSERT_EQ(chmod((dir / "RO").c_str(), 0444), 0);
  ASSERT_EQ(symlink("RO", (dir / "LINK").c_str()), 0);
  EXPECT_TRUE(os().remove((dir / "LINK").c_str()));
  EXPECT_EQ(modeOf(dir / "RO"), 0444);
  EXPECT_TRUE(os().remove((dir / "RO").c_str()));
  EXPECT_TRUE(dir.list().empty());
}

TEST(PosixPlatform, TemporaryFileHasNoName) {
  ScratchDir dir;
  int fd = os().createTemp();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os().write(fd, "0123456789", 10), 10);
  EXPECT_TRUE(os().seek(fd, 4));
  char got[4] = {};
  EXPECT_EQ(os().read(fd, got, 3), 3);
  EXPECT_EQ(std::string(got), "456");
  // The handle's path shows no live name anywhere.
  char link[512] = {};
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(self.c_str(), link, sizeof link - 1);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(link).find("(deleted)"), std::string::npos) << link;
  EXPECT_TRUE(os().close(fd));
}

TEST(PosixPlatform, EndOfFileQueryAndStatus) {
  ScratchDir dir;
  writeFile(dir / "F", "abcd");
  ASSERT_EQ(symlink("F", (dir / "LINK").c_str()), 0);
  int fd = os().openRead((dir / "F").c_str());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(os().atEof(fd));
  char buf[8];
  EXPECT_EQ(os().read(fd, buf, 4), 4);
  EXPECT_TRUE(os().atEof(fd));
  EXPECT_EQ(os().read(fd, buf, 4), 0);
  FileInfo open;
  ASSERT_TRUE(os().fileInfo(fd, &open));
  EXPECT_TRUE(os().close(fd));

  FileInfo info;
  ASSERT_TRUE(os().pathInfo((dir / "F").c_str(), true, &info));
  EXPECT_EQ(info.kind, FileInfo::kRegular);
  EXPECT_EQ(info.size, 4);
  EXPECT_TRUE(info.unchangedSince(open));
  ASSERT_TRUE(os().pathInfo((dir / "LINK").c_str(), false, &info));
  EXPECT_EQ(info.kind, FileInfo::kLink);
  ASSERT_TRUE(os().pathInfo((dir / "LINK").c_str(), true, &info));
  EXPECT_TRUE(info.sameFile(open));
  ASSERT_TRUE(os().pathInfo(dir.path().c_str(), true, &info));
  EXPECT_EQ(info.kind, FileInfo::kDirectory);
  ASSERT_TRUE(os().pathInfo("/dev/null", true, &info));
  EXPECT_EQ(info.kind, FileInfo::kOther);
  EXPECT_FALSE(os().pathInfo((dir / "NONE").c_str(), true, &info));
  EXPECT_EQ(errno, ENOENT);

  std::string resolved;
  ASSERT_TRUE(os().resolvePath((dir / "LINK").c_str(), &resolved));
  std::string real;
  ASSERT_TRUE(os().resolvePath((dir / "F").c_str(), &real));
  EXPECT_EQ(resolved, real);
}

TEST(PosixPlatform, ListFolderGivesEveryNameButDotAndDotDot) {
  ScratchDir dir;
  writeFile(dir / "DIR1", "x");
  writeFile(dir / "dir1", "y");
  ASSERT_EQ(mkdir((dir / "Sub").c_str(), 0755), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(os().listFolder(dir.path().c_str(), &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DIR1", "Sub", "dir1"}));
  EXPECT_FALSE(os().listFolder((dir / "NONE").c_str(), &names));
  EXPECT_EQ(errno, ENOENT);
}

TEST(PosixPlatform, LockKeepsASecondHolderOut) {
  ScratchDir dir;
  writeFile(dir / "F", "x");
  int first = os().openRead((dir / "F").c_str());
  int second = os().openRead((dir / "F").c_str());
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(os().lock(first, false), Platform::kLocked);
  EXPECT_EQ(os().lock(second, false), Platform::kBusy);
  // A break ends a wait for the lock.
  requestBreak();
  EXPECT_EQ(os().lock(second, true), Platform::kLockFailed);
  EXPECT_EQ(errno, EINTR);
  clearBreak();
  EXPECT_TRUE(os().close(first));
  EXPECT_EQ(os().lock(second, true), Platform::kLocked);
  EXPECT_TRUE(os().close(second));
}

// A pending break fails what starts new work and lets through what cleans
// up after it.
TEST(PosixPlatform, PendingBreakFailsNewWorkButNotTheCleanUp) {
  ScratchDir dir;
  writeFile(dir / "F", "abcd");
  int fd = os().openRead((dir / "F").c_str());
  ASSERT_GE(fd, 0);
  writeFile(dir / "GONE", "x");
  writeFile(dir / "FROM", "y");
  requestBreak();
  char buf[4];
  EXPECT_EQ(os().read(fd, buf, sizeof buf), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_LT(os().openRead((dir / "F").c_str()), 0);
  EXPECT_LT(os().createNew((dir / "NEW").c_str()), 0);
  EXPECT_EQ(os().hardLink((dir / "F").c_str(), (dir / "F2").c_str()), Platform::kLinkFailed);
  EXPECT_EQ(os().writeStandard(2, "x", 1, false), -1);
  EXPECT_TRUE(os().remove((dir / "GONE").c_str()));
  EXPECT_TRUE(os().renameReplacing((dir / "FROM").c_str(), (dir / "TO").c_str()));
  EXPECT_TRUE(os().syncFolder(dir.path().c_str()));
  EXPECT_TRUE(os().close(fd));
  clearBreak();
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"F", "TO"}));
}

// A stream nobody reads: the write waits for room, and a break ends the
// wait; after a break, a write gives up after a short wait instead.
TEST(PosixPlatform, WriteToAStreamNobodyReadsEndsOnABreak) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
  EXPECT_EQ(os().writeStandard(ends[1], "late", 4, true), -1);
  struct sigaction old;
  struct sigaction quiet = {};
  quiet.sa_handler = [](int) { requestBreak(); };
  sigaction(SIGALRM, &quiet, &old);
  alarm(1);
  EXPECT_EQ(os().writeStandard(ends[1], "blocked", 7, false), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_TRUE(breakPending());
  sigaction(SIGALRM, &old, nullptr);
  clearBreak();
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
