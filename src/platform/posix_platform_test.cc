#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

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

TEST(PosixPlatform, CreateNewIsExclusiveWithMode0666) {
  ScratchDir dir;
  mode_t old = umask(0);
  int fd = os().createNew((dir / "NEW").c_str());
  umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os().write(fd, "abc", 3), 3);
  EXPECT_TRUE(os().close(fd));
  EXPECT_EQ(modeOf(dir / "NEW"), 0666);

  EXPECT_LT(os().createNew((dir / "NEW").c_str()), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(dir / "NEW"), "abc");
}

TEST(PosixPlatform, MakeWritableAddsWriteAndKeepsTheRest) {
  ScratchDir dir;
  writeFile(dir / "RO", "x");
  ASSERT_EQ(chmod((dir / "RO").c_str(), 0444), 0);
  EXPECT_TRUE(os().makeWritable((dir / "RO").c_str()));
  EXPECT_EQ(modeOf(dir / "RO"), 0644);
  ASSERT_EQ(chmod((dir / "RO").c_str(), 0750), 0);
  EXPECT_TRUE(os().makeWritable((dir / "RO").c_str()));
  EXPECT_EQ(modeOf(dir / "RO"), 0750);
  EXPECT_FALSE(os().makeWritable((dir / "MISSING").c_str()));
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
  int fd = os().openRead((dir / "F").c_str());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(os().atEof(fd));
  char buf[8];
  EXPECT_EQ(os().read(fd, buf, 4), 4);
  EXPECT_TRUE(os().atEof(fd));
  EXPECT_EQ(os().read(fd, buf, 4), 0);
  EXPECT_TRUE(os().close(fd));

  FileStatus status;
  ASSERT_TRUE(os().stat((dir / "F").c_str(), &status));
  EXPECT_EQ(status.kind, FileStatus::kRegular);
  EXPECT_EQ(status.size, 4);
  ASSERT_TRUE(os().stat(dir.path().c_str(), &status));
  EXPECT_EQ(status.kind, FileStatus::kDirectory);
  ASSERT_TRUE(os().stat("/dev/null", &status));
  EXPECT_EQ(status.kind, FileStatus::kOther);
  EXPECT_FALSE(os().stat((dir / "NONE").c_str(), &status));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(os().exists((dir / "F").c_str()));
  EXPECT_FALSE(os().exists((dir / "NONE").c_str()));
}

}  // namespace
