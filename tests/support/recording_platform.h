// A host for tests of what stands in front of a host: it notes the name of
// each call that reaches it and answers every one as a success, with made-up
// handles (3 for one opened, 4 for one that holds a lock) and counts of all
// that was asked for. Nothing reaches a disk.
#ifndef DIRWEED_SUPPORT_RECORDING_PLATFORM_H_
#define DIRWEED_SUPPORT_RECORDING_PLATFORM_H_

#include <string>
#include <vector>

#include "platform/intercepting_platform.h"
#include "support/memory_platform.h"

class RecordingPlatform : public InterceptingPlatform {
 public:
  // (The base only keeps the reference; the hook answers every call, so
  // the host in memory behind it is never asked.)
  RecordingPlatform() : InterceptingPlatform(unreached_) {}

  // The calls that reached it, by their names in Platform.
  std::vector<std::string> calls;
  // A break of its own, which breakPending() tells without noting the
  // question: a guard in front asks it before each call.
  bool pending = false;
  bool breakPending() override { return pending; }

 protected:
  Verdict before(Intercepted& call) override {
    call.visit([this](auto& each) {
      calls.push_back(hostCallName(each.kId));
      succeed(each, 0);
    });
    return Verdict::answered();
  }

 private:
  static Result<int> success(const Result<int>&) { return 3; }
  static bool success(bool) { return true; }
  static Status success(const Status&) { return Status::ok(); }
  static LockHolder success(const LockHolder&) { return LockHolder(); }
  static ByteLock success(ByteLock) { return kByteFree; }
  static LinkResult success(LinkResult) { return kLinked; }
  static ExchangeResult success(ExchangeResult) { return kExchanged; }
  static LeaseResult success(LeaseResult) { return kLeased; }

  template <class C>
  static auto succeed(C& call, int) -> decltype(call.result, void()) {
    call.result = success(call.result);
  }
  template <class C>
  static void succeed(C&, long) {}  // a call without a result
  static void succeed(ReadCall& call, int) { call.result = static_cast<long>(call.n); }
  static void succeed(WriteCall& call, int) { call.result = static_cast<long>(call.n); }
  static void succeed(WriteStandardCall& call, int) { call.result = static_cast<long>(call.n); }
  static void succeed(CopyRangeCall& call, int) { call.result = call.length; }
  static void succeed(LeaseBrokenCall& call, int) { call.result = false; }
  static void succeed(EnvironmentCall& call, int) { call.result = false; }  // none is set
  static void succeed(LockCall& call, int) {
    *call.held = 4;
    call.result = kLocked;
  }
  static void succeed(LockByteCall& call, int) {
    *call.held = 4;
    call.result = kLocked;
  }
  static void succeed(ListFolderEachCall& call, int) {
    call.result = Status::from((*call.take)("F", FileInfo::kRegular, nullptr), SysError());
  }

  MemoryPlatform unreached_;
};

#endif  // DIRWEED_SUPPORT_RECORDING_PLATFORM_H_
