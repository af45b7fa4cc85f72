// The console break's rule for host calls (see console_break.h), kept apart
// from the calls themselves: while a break is pending, each call that starts
// new work fails at once with EINTR, without reaching the host, so
// every caller unwinds along its ordinary failure path. Calls that only
// release, undo or finish what was started (close, remove, renameReplacing,
// exchange, syncFolder, endLease, ...), appendRecord, which records what was
// done, and writeStandard with `evenAfterBreak` go through. A call with
// nothing to do (a write of no bytes) does what the host would.
#ifndef DIRWEED_PLATFORM_BREAK_GUARD_PLATFORM_H_
#define DIRWEED_PLATFORM_BREAK_GUARD_PLATFORM_H_

#include "platform/intercepting_platform.h"

class BreakGuardPlatform : public InterceptingPlatform {
 public:
  // `inner` must outlive the guard.
  explicit BreakGuardPlatform(Platform& inner) : InterceptingPlatform(inner) {}

  // Whether a pending break refuses `call`: whether it starts new work. A
  // double with a break of its own refuses by the same rule.
  static bool startsWork(Intercepted& call);

 protected:
  Verdict before(Intercepted& call) override;
};

#endif  // DIRWEED_PLATFORM_BREAK_GUARD_PLATFORM_H_
