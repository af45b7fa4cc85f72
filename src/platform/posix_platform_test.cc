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
