/*
 * Checks how an InterceptingPlatform wraps another host, here one in memory. A call goes first to
 * the before hook, whose verdict passes it on, refuses it with an error or answers it with the
 * hook's own result. Only a passed call reaches the inner host and then the after hook, which may
 * still change what the caller gets. Tests look at the memory host directly to see what really
 * arrived there.
 */
#include "platform/intercepting_platform.h"

#include <errno.h>

#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/memory_platform.h"

namespace {

using Intercepted = InterceptingPlatform::Intercepted;
using Verdict = InterceptingPlatform::Verdict;
using OpenReadCall = InterceptingPlatform::OpenReadCall;
using ReadCall = InterceptingPlatform::ReadCall;
using WriteCall = InterceptingPlatform::WriteCall;
using PathInfoCall = InterceptingPlatform::PathInfoCall;

// Hooks a test sets, over a host in memory.
class Hooked : public InterceptingPlatform {
 public:
  explicit Hooked(Platform& inner) : InterceptingPlatform(inner) {}

  std::function<Verdict(Intercepted&)> beforeHook = [](Intercepted&) { return Verdict::pass(); };
  std::function<void(Intercepted&)> afterHook = [](Intercepted&) {};
  // Counts passed calls, including those the inner host fails; refused and answered calls leave it
  // at 0.
  int afterCalls = 0;

 protected:
  Verdict before(Intercepted& call) override { return beforeHook(call); }
  void after(Intercepted& call) override {
    ++afterCalls;
    afterHook(call);
  }
};

class Intercepting : public ::testing::Test {
 protected:
  MemoryPlatform memory;
  // Must stay declared after memory: it is built with a reference to it, and members are
  // constructed in order and destroyed in reverse.
  Hooked host{memory};
};

TEST_F(Intercepting, WithoutHooksACallIsTheInnerHostsCall) {
  memory.writeFile("/work/A", "abcdef");
  const int fd = host.openRead("/work/A").value();
  ASSERT_GE(fd, 0);
  char buf[8];
  EXPECT_EQ(host.read(fd, buf, sizeof buf).value(), 6);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  EXPECT_TRUE(host.close(fd));
  const Result<int> missing = host.openRead("/work/missing");
  EXPECT_LT(missing.value(), 0);
  EXPECT_EQ(missing.error().code(), ENOENT);
  // Two opens, one read and one close: the failed open of the missing file counts too.
  EXPECT_EQ(host.afterCalls, 4);
}

TEST_F(Intercepting, ARefusedCallFailsWithTheRefusalsErrorAndNeverReachesTheHost) {
  host.beforeHook = [](Intercepted&) { return Verdict::refuse(SysError(EROFS)); };
  const Result<int> created = host.createNew("/work/NEW");
  EXPECT_LT(created.value(), 0);
  EXPECT_EQ(created.error().code(), EROFS);
  EXPECT_FALSE(memory.exists("/work/NEW"));
  // Each call returns the refusal's reason with its result.
  EXPECT_EQ(host.makeFolder("/work/D").code(), EROFS);
  EXPECT_FALSE(memory.exists("/work/D"));
  EXPECT_EQ(host.exchange("/work/A", "/work/B").error().code(), EROFS);
  EXPECT_EQ(host.writeStandard(1, "x", 1, false).error().code(), EROFS);
  EXPECT_EQ(host.afterCalls, 0);
}

// Each kind of result fails as the call fails (see platform.h), and a
// refused lock leaves no handle to close.
TEST_F(Intercepting, ARefusedCallReturnsItsOwnFailure) {
  memory.writeFile("/work/A", "a");
  // Opened and closed on memory itself, so neither step depends on the refusing hook.
  const int fd = memory.openRead("/work/A").value();
  ASSERT_GE(fd, 0);
  host.beforeHook = [](Intercepted&) { return Verdict::refuse(SysError(EIO)); };
  // Any value but -1 would do: it shows that a refused lock overwrites the handle, so a caller
  // cannot close a stale number. It is set again below because the first call has already made it
  // -1.
  int held = 7;
  EXPECT_EQ(host.lock(fd, &held, false), Platform::kLockFailed);
  EXPECT_EQ(held, -1);
  held = 7;
  EXPECT_EQ(host.lockByte(fd, 1u << 20, &held), Platform::kLockFailed);
  EXPECT_EQ(held, -1);
  EXPECT_EQ(host.byteLocked(fd, 1u << 20), Platform::kByteUnknown);
  EXPECT_EQ(host.hardLink("/work/A", "/work/B"), Platform::kLinkFailed);
  EXPECT_EQ(host.exchange("/work/A", "/work/B"), Platform::kExchangeFailed);
  // LeaseResult has no separate failure value, so a refusal comes back as kNoLeases.
  EXPECT_EQ(host.takeLease(fd), Platform::kNoLeases);
  EXPECT_EQ(host.lockHolder(fd).pid, 0);
  const Result<long> written = host.write(fd, "x", 1);
  EXPECT_EQ(written.value(), -1);
  EXPECT_EQ(written.error().code(), EIO);
  const Result<int64_t> copied = host.copyRange(fd, 0, fd, 1);
  EXPECT_EQ(copied.value(), -1);
  EXPECT_EQ(copied.error().code(), EIO);
  EXPECT_TRUE(memory.close(fd));
}

TEST_F(Intercepting, TheHostGetsTheArgumentsAsTheBeforeHookLeavesThem) {
  memory.writeFile("/work/A", "");
  const int fd = memory.openAppend("/work/A").value();
  ASSERT_GE(fd, 0);
  host.beforeHook = [](Intercepted& call) {
    // as() gives null for a call of another kind. Halving n in the call record turns the request
    // for 6 bytes into 3, so the host stores "abc" and the caller sees the count 3.
    if (WriteCall* write = call.as<WriteCall>()) write->n /= 2;
    return Verdict::pass();
  };
  EXPECT_EQ(host.write(fd, "abcdef", 6).value(), 3);
  EXPECT_TRUE(memory.close(fd));
  EXPECT_EQ(memory.readFile("/work/A"), "abc");
}

TEST_F(Intercepting, TheAfterHookSeesTheResultAndMayChangeIt) {
  memory.writeFile("/work/A", "abcdef");
  host.afterHook = [](Intercepted& call) {
    if (PathInfoCall* info = call.as<PathInfoCall>()) {
      EXPECT_TRUE(info->result);
      EXPECT_EQ(info->info->size, 6);
      // The inner host has already filled in the status, so this overwrites its inode. The caller
      // gets 99 even though the next line turns the result into a failure.
      info->info->inode = 99;
      info->result = Status::failure(EACCES);
    }
  };
  FileInfo info;
  EXPECT_FALSE(host.pathInfo("/work/A", false, &info));
  EXPECT_EQ(info.inode, 99u);
}

// The hook's own answer is the call's, and errno is left as the hook left it.
TEST_F(Intercepting, AnAnsweredCallReturnsTheHooksResult) {
  host.beforeHook = [](Intercepted& call) {
    if (OpenReadCall* open = call.as<OpenReadCall>()) open->result = 42;
    errno = 0;
    return Verdict::answered();
  };
  // A nonzero start value, so that the 0 checked below can only come from the hook.
  errno = EBADF;
  EXPECT_EQ(host.openRead("/work/missing").value(), 42);
  EXPECT_EQ(errno, 0);
  // The file does not exist and no handle was opened, so 42 is purely the hook's number and must
  // not be closed.
  EXPECT_EQ(memory.openHandles(), 0);
  EXPECT_EQ(host.afterCalls, 0);
}

TEST_F(Intercepting, AHookMayAskForTheCallOfAnotherKindAndGetsNone) {
  // Starts true so that the final check fails if the hook never runs.
  bool sawWrite = true;
  host.beforeHook = [&](Intercepted& call) {
    sawWrite = call.as<WriteCall>() != nullptr;
    EXPECT_EQ(call.as<ReadCall>() != nullptr, call.id() == HostCall::kRead);
    return Verdict::pass();
  };
  FileInfo info;
  host.pathInfo("/work", false, &info);
  EXPECT_FALSE(sawWrite);
}

}  // namespace
