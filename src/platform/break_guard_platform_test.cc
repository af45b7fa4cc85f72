#include "platform/break_guard_platform.h"

#include <errno.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console_break.h"
#include "support/fault_platform.h"
#include "support/recording_platform.h"

namespace {

// One call through the guard: whether it succeeded as the recording host
// makes every call succeed.
struct GuardedCall {
  const char* name;
  // Judges the result in the call's own terms, since a failure is -1 for a handle, false for a
  // bool and some other enum value for a lock or a link.
  std::function<bool(Platform&)> succeeds;
};

const std::vector<GuardedCall>& newWork() {
  static const std::vector<GuardedCall> calls = {
      {"openRead", [](Platform& p) { return p.openRead("A").value() >= 0; }},
      {"createNew", [](Platform& p) { return p.createNew("A").value() >= 0; }},
      {"openAppend", [](Platform& p) { return p.openAppend("A").value() >= 0; }},
      {"createTemp", [](Platform& p) { return p.createTemp().value() >= 0; }},
      {"openStandardInput", [](Platform& p) { return p.openStandardInput().value() >= 0; }},
      {"read",
       [](Platform& p) {
         char b[4];
         return p.read(3, b, 4).value() == 4;
       }},
      {"write", [](Platform& p) { return p.write(3, "abcd", 4).value() == 4; }},
      {"seek", [](Platform& p) { return p.seek(3, 0); }},
      {"atEof", [](Platform& p) { return p.atEof(3); }},
      {"sync", [](Platform& p) { return p.sync(3); }},
      {"syncData", [](Platform& p) { return p.syncData(3); }},
      {"copyRange", [](Platform& p) { return p.copyRange(3, 0, 4, 8).value() == 8; }},
      {"fileInfo",
       [](Platform& p) {
         FileInfo i;
         return p.fileInfo(3, &i);
       }},
      {"pathInfo",
       [](Platform& p) {
         FileInfo i;
         return p.pathInfo("A", false, &i);
       }},
      {"isOwnFile", [](Platform& p) { return p.isOwnFile("A", FileInfo()); }},
      {"writeAccess",
       [](Platform& p) {
         WriteAccess a;
         return p.writeAccess("A", &a);
       }},
      {"resolvePath",
       [](Platform& p) {
         std::string r;
         return p.resolvePath("A", &r);
       }},
      {"readLink",
       [](Platform& p) {
         std::string t;
         return p.readLink("A", &t);
       }},
      {"listFolderEach",
       [](Platform& p) {
         std::vector<std::string> names;
         const bool listed =
             p.listFolderEach("D", [&](const char* name, FileInfo::Kind, const char*) {
               names.push_back(name);
               return true;
             });
         // A refused listing hands out no name.
         EXPECT_EQ(names, listed ? std::vector<std::string>{"F"} : std::vector<std::string>{});
         return listed;
       }},
      {"copyAttributes",
       [](Platform& p) {
         Platform::AttributeCopy copy;
         return p.copyAttributes(3, 4, FileInfo(), &copy);
       }},
      {"makeFolder", [](Platform& p) { return p.makeFolder("D"); }},
      {"lock",
       [](Platform& p) {
         int held = 7;
         const bool locked = p.lock(3, &held, false) == Platform::kLocked;
         // A refused lock leaves no handle to close.
         EXPECT_EQ(held, locked ? 4 : -1);
         return locked;
       }},
      {"lockByte",
       [](Platform& p) {
         int held = 7;
         const bool locked = p.lockByte(3, 1u << 20, &held) == Platform::kLocked;
         EXPECT_EQ(held, locked ? 4 : -1);
         return locked;
       }},
      {"byteLocked", [](Platform& p) { return p.byteLocked(3, 1u << 20) == Platform::kByteFree; }},
      {"pause", [](Platform& p) { return p.pause(10); }},
      {"hardLink", [](Platform& p) { return p.hardLink("A", "B") == Platform::kLinked; }},
      {"renameNoReplace", [](Platform& p) { return p.renameNoReplace("A", "B"); }},
      {"createUnnamed", [](Platform& p) { return p.createUnnamed("D").value() >= 0; }},
      {"nameUnnamed", [](Platform& p) { return p.nameUnnamed(3, "A"); }},
      {"takeLease", [](Platform& p) { return p.takeLease(3) == Platform::kLeased; }},
      {"writeStandard",
       [](Platform& p) { return p.writeStandard(1, "ab", 2, false).value() == 2; }},
  };
  return calls;
}

// What releases, undoes or finishes work, or records it.
const std::vector<GuardedCall>& finishing() {
  static const std::vector<GuardedCall> calls = {
      {"close", [](Platform& p) { return p.close(3); }},
      {"remove", [](Platform& p) { return p.remove("A"); }},
      {"renameReplacing", [](Platform& p) { return p.renameReplacing("A", "B"); }},
      {"exchange", [](Platform& p) { return p.exchange("A", "B") == Platform::kExchanged; }},
      {"syncFolder", [](Platform& p) { return p.syncFolder("D"); }},
      {"appendRecord", [](Platform& p) { return p.appendRecord(3, "r\n", 2, true); }},
      {"endLease",
       [](Platform& p) {
         p.endLease(3);
         return true;
       }},
      {"leaseBroken", [](Platform& p) { return !p.leaseBroken(3); }},
      {"lockHolder", [](Platform& p) { return p.lockHolder(3).pid == 0; }},
      {"startWriteback",
       [](Platform& p) {
         p.startWriteback(3, 0, 8);
         return true;
       }},
      {"writeStandard", [](Platform& p) { return p.writeStandard(2, "ab", 2, true).value() == 2; }},
      // A question about the run, not work.
      {"environment",
       [](Platform& p) {
         std::string value;
         return !p.environment("HOME", &value);
       }},
  };
  return calls;
}

class BreakGuard : public ::testing::Test {
 protected:
  // Declared before `guard`, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  RecordingPlatform inner;
  BreakGuardPlatform guard{inner};
};

TEST_F(BreakGuard, WithoutABreakEveryCallReachesTheHost) {
  ASSERT_FALSE(guard.breakPending());
  for (const auto& calls : {newWork(), finishing()}) {
    for (const GuardedCall& call : calls) {
      inner.calls.clear();
      EXPECT_TRUE(call.succeeds(guard)) << call.name;
      EXPECT_EQ(inner.calls, std::vector<std::string>{call.name});
    }
  }
}

// Each host call stands on one side of the rule or the other: a call added
// to the host is added to one of the tables.
TEST_F(BreakGuard, TheTablesHoldEveryHostCall) {
  std::set<std::string> tried;
  for (const auto& calls : {newWork(), finishing()}) {
    for (const GuardedCall& call : calls) {
      inner.calls.clear();
      call.succeeds(guard);
      tried.insert(inner.calls.begin(), inner.calls.end());
    }
  }
  // The question the guard itself asks before each call, which the
  // recording host answers without noting it (see the tests below).
  tried.insert("breakPending");
  std::vector<std::string> untried;
  for (int k = 0; k < kHostCalls; ++k) {
    const std::string name = hostCallName(static_cast<HostCall>(k));
    if (!tried.erase(name)) untried.push_back(name);
  }
  EXPECT_EQ(untried, std::vector<std::string>{});
  EXPECT_EQ(tried, std::set<std::string>{}) << "calls of no HostCall";
}

// With a break pending in `guarded`, each call that starts new work fails
// with EINTR without reaching `inner`.
void expectNewWorkRefused(Platform& guarded, RecordingPlatform& inner) {
  for (const GuardedCall& call : newWork()) {
    inner.calls.clear();
    errno = 0;
    EXPECT_FALSE(call.succeeds(guarded)) << call.name;
    EXPECT_EQ(errno, EINTR) << call.name;
    EXPECT_TRUE(inner.calls.empty()) << call.name << " reached the host";
  }
}

// With a break pending in `guarded`, each call that finishes work reaches
// `inner` as it was made.
void expectFinishingLetThrough(Platform& guarded, RecordingPlatform& inner) {
  for (const GuardedCall& call : finishing()) {
    inner.calls.clear();
    EXPECT_TRUE(call.succeeds(guarded)) << call.name;
    EXPECT_EQ(inner.calls, std::vector<std::string>{call.name});
  }
}

TEST_F(BreakGuard, APendingBreakFailsNewWorkBeforeTheHost) {
  inner.pending = true;
  // The guard tells the host's break: the run asks it, not the process.
  ASSERT_TRUE(guard.breakPending());
  expectNewWorkRefused(guard, inner);
}

TEST_F(BreakGuard, APendingBreakLetsWhatFinishesWorkThrough) {
  inner.pending = true;
  expectFinishingLetThrough(guard, inner);
}

// Nothing to write starts no work: the host answers as it would.
TEST_F(BreakGuard, AWriteOfNothingIsTheHostsToAnswer) {
  inner.pending = true;
  EXPECT_EQ(guard.write(3, "", 0).value(), 0);
  EXPECT_EQ(guard.writeStandard(1, "", 0, false).value(), 0);
  EXPECT_EQ(guard.copyRange(3, 0, 4, 0).value(), 0);
  EXPECT_EQ(inner.calls, (std::vector<std::string>{"write", "writeStandard", "copyRange"}));
}

// The fault host's own break refuses by the same rule, and is its own: the
// host behind it and the process have none.
TEST(FaultPlatformBreak, RefusesNewWorkAsTheGuardDoes) {
  RecordingPlatform inner;
  FaultPlatform fault(inner);
  fault.requestBreak();
  ASSERT_TRUE(fault.breakPending());
  EXPECT_FALSE(inner.breakPending());
  EXPECT_FALSE(realHost().breakPending());
  expectNewWorkRefused(fault, inner);
  expectFinishingLetThrough(fault, inner);
}

TEST(RealHost, IsGuardedAgainstAPendingBreak) {
  requestBreak();
  errno = 0;
  const int fd = realHost().openRead(".").value();
  const int error = errno;
  clearBreak();
  if (fd >= 0) realHost().close(fd);
  EXPECT_LT(fd, 0);
  EXPECT_EQ(error, EINTR);
}

}  // namespace
