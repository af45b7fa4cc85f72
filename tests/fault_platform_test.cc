// The fault host the sweeps run on, over the host in memory: what a fault
// does to the call it hits, and which calls it counts how.
#include <errno.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/fault_platform.h"
#include "support/memory_platform.h"

namespace {

class FaultHost : public ::testing::Test {
 protected:
  MemoryPlatform memory;
  FaultPlatform host{memory};
};

TEST_F(FaultHost, AFailedCallFailsWithItsErrorWithoutReachingTheHost) {
  host.failAt(Call::kCreateNew, 2, EACCES);
  const int first = host.createNew("/work/A").value();
  ASSERT_GE(first, 0);
  EXPECT_TRUE(host.close(first));
  const Result<int> refused = host.createNew("/work/B");
  EXPECT_LT(refused.value(), 0);
  EXPECT_EQ(refused.error().code(), EACCES);
  EXPECT_FALSE(memory.exists("/work/B"));
  const int third = host.createNew("/work/C").value();
  EXPECT_GE(third, 0);
  EXPECT_TRUE(host.close(third));
  EXPECT_EQ(host.calls(Call::kCreateNew), 3);
}

TEST_F(FaultHost, CallsOnTheTemporaryFileCountApart) {
  memory.writeFile("/work/A", "");
  const int file = host.openAppend("/work/A").value();
  const int temp = host.createTemp().value();
  ASSERT_GE(file, 0);
  ASSERT_GE(temp, 0);
  host.failAt(Call::kTempWrite, 1);
  const Result<long> failed = host.write(temp, "t", 1);
  EXPECT_EQ(failed.value(), -1);
  EXPECT_EQ(failed.error().code(), EIO);
  EXPECT_EQ(host.write(file, "f", 1).value(), 1);
  EXPECT_EQ(host.calls(Call::kTempWrite), 1);
  EXPECT_EQ(host.calls(Call::kWrite), 1);
  EXPECT_TRUE(host.close(temp));
  EXPECT_TRUE(host.close(file));
  EXPECT_EQ(memory.readFile("/work/A"), "f");
}

TEST_F(FaultHost, AShortWriteStoresHalfAndSaysTheDiskIsFull) {
  memory.writeFile("/work/A", "");
  const int fd = host.openAppend("/work/A").value();
  ASSERT_GE(fd, 0);
  host.shortWriteFrom(2);
  const Result<long> whole = host.write(fd, "ab", 2);
  EXPECT_TRUE(whole);
  EXPECT_EQ(whole.value(), 2);
  const Result<long> cut = host.write(fd, "cdefgh", 6);
  EXPECT_FALSE(cut);
  EXPECT_EQ(cut.value(), 3);
  EXPECT_EQ(cut.error().code(), ENOSPC);
  const Result<long> none = host.write(fd, "i", 1);
  EXPECT_FALSE(none);
  EXPECT_EQ(none.value(), 0);
  EXPECT_EQ(none.error().code(), ENOSPC);
  EXPECT_TRUE(host.close(fd));
  EXPECT_EQ(memory.readFile("/work/A"), "abcde");
}

// Through File, a write the host cut short with a reason of its own is a
// failure with that reason, which still tells how much was written.
TEST_F(FaultHost, AFileWriteCutShortFailsWithTheHostsReasonAndItsCount) {
  memory.writeFile("/work/A", "");
  File file = File::openAppend(host, "/work/A");
  ASSERT_TRUE(file);
  host.shortWriteFrom(1);
  const Result<long> put = file.write("abcdef", 6);
  EXPECT_FALSE(put);
  EXPECT_EQ(put.error().code(), ENOSPC);
  EXPECT_EQ(put.value(), 3);
  EXPECT_TRUE(file.close());
  EXPECT_EQ(memory.readFile("/work/A"), "abc");
}

TEST_F(FaultHost, AFailedCloseStillReleasesTheHandle) {
  memory.writeFile("/work/A", "a");
  const int fd = host.openRead("/work/A").value();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(memory.openHandles(), 1);
  host.failAt(Call::kClose, 1);
  errno = 0;
  EXPECT_FALSE(host.close(fd));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(memory.openHandles(), 0);
}

// A host without hard links, exchanges or unnamed files, as the fault host
// plays it: the call says so, and nothing changes.
TEST_F(FaultHost, AMissingFeatureFailsAsTheHostWithoutItWould) {
  struct Case {
    const char* what;
    std::function<void(FaultPlatform&)> without;
    std::function<bool(FaultPlatform&)> saysSo;
    int error;
  };
  const std::vector<Case> cases = {
      {"hard links", [](FaultPlatform& h) { h.withoutHardLinks(); },
       [](FaultPlatform& h) { return h.hardLink("/work/A", "/work/C") == Platform::kNoLinks; },
       EPERM},
      {"exchanges", [](FaultPlatform& h) { h.withoutExchange(); },
       [](FaultPlatform& h) { return h.exchange("/work/A", "/work/B") == Platform::kNoExchange; },
       EINVAL},
      {"unnamed files", [](FaultPlatform& h) { h.withoutUnnamedFiles(); },
       [](FaultPlatform& h) { return h.createUnnamed("/work").value() < 0; }, ENOSYS},
  };
  for (const Case& c : cases) {
    MemoryPlatform memory;
    memory.writeFile("/work/A", "a");
    memory.writeFile("/work/B", "b");
    FaultPlatform host(memory);
    c.without(host);
    errno = 0;
    EXPECT_TRUE(c.saysSo(host)) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
    EXPECT_EQ(memory.names("/work"), (std::vector<std::string>{"A", "B"})) << c.what;
    EXPECT_EQ(memory.readFile("/work/A"), "a") << c.what;
    EXPECT_EQ(memory.openHandles(), 0) << c.what;
  }
}

// From the stop on, every file call fails without reaching the host; what
// goes to the console still goes, and so do the calls of no kind.
TEST_F(FaultHost, AStopFailsEveryFileCallFromItsPointOn) {
  memory.writeFile("/work/A", "a");
  int stops = 0;
  host.stopAt(2, [&] { ++stops; });
  FileInfo info;
  EXPECT_TRUE(host.pathInfo("/work/A", false, &info));
  EXPECT_FALSE(host.stopped());
  EXPECT_TRUE(host.pause(0));
  WriteAccess access;
  EXPECT_TRUE(host.writeAccess("/work/A", &access));
  EXPECT_FALSE(host.stopped());
  errno = 0;
  EXPECT_LT(host.openRead("/work/A").value(), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(host.stopped());
  EXPECT_FALSE(host.pathInfo("/work/A", false, &info));
  EXPECT_EQ(host.writeStandard(1, "ok", 2, false).value(), 2);
  EXPECT_EQ(memory.standardOutputText(), "ok");
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(memory.openHandles(), 0);
}

}  // namespace
