// Lists of DIR files that are not regular files: a FIFO would wait for a
// writer, a device may give bytes without end.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "app/dir_list.h"
#include "report/reporter.h"
#include "support/scratch.h"

namespace {

TEST(DirList, AFifoOrADeviceIsRefusedUnread) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "LINK").c_str()), 0);
  for (const std::string& path :
       {dir / "FIFO", std::string("/dev/zero"), std::string("/dev/null"), dir / "LINK"}) {
    SCOPED_TRACE(path);
    resetFailures();
    testing::internal::CaptureStderr();
    DirList list(path.c_str());
    const char* first = list.next();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(list.usable());
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(err, "dirweed: " + path + ": the list of DIR files is not a regular file\n");
    EXPECT_TRUE(failureReported());
  }
}

}  // namespace
