// Lists of DIR files that are not regular files: a FIFO would wait for a
// writer, a device may give bytes without end.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "app/dir_list.h"
#include "app/list_reporter.h"
#include "support/scratch.h"
#include "support/test_context.h"

namespace {

TEST(DirList, AFifoOrADeviceIsRefusedUnread) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "LINK").c_str()), 0);
  for (const std::string& path :
       {dir / "FIFO", std::string("/dev/zero"), std::string("/dev/null"), dir / "LINK"}) {
    SCOPED_TRACE(path);
    TestContext tc;
    ListReporter report(tc.reporter());
    DirList list(tc.ctx().platform, report, path.c_str());
    const char* first = list.next();
    EXPECT_FALSE(list.usable());
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(tc.err(), "dirweed: " + path + ": the list of DIR files is not a regular file\n");
    EXPECT_GT(tc.reporter().failures(), 0u);
  }
}

}  // namespace
