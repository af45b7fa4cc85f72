#include "platform/break_guard_platform.h"

#include <errno.h>

bool BreakGuardPlatform::startsWork(Intercepted& call) {
  using P = InterceptingPlatform;
  switch (call.id()) {
    // What releases, undoes or finishes work, or records it.
    case HostCall::kClose:
    case HostCall::kRemove:
    case HostCall::kRenameReplacing:
    case HostCall::kExchange:
    case HostCall::kSyncFolder:
    case HostCall::kAppendRecord:
    case HostCall::kEndLease:
    case HostCall::kLeaseBroken:
    // Only a question for a message, asked of what is already open.
    case HostCall::kLockHolder:
    // A hint that starts nothing the caller waits for.
    case HostCall::kStartWriteback:
    // Questions about the run itself.
    case HostCall::kBreakPending:
    case HostCall::kEnvironment:
      return false;
    // Nothing to write starts nothing.
    case HostCall::kWrite:
      return call.as<P::WriteCall>()->n > 0;
    case HostCall::kCopyRange:
      return call.as<P::CopyRangeCall>()->length > 0;
    case HostCall::kWriteStandard: {
      const P::WriteStandardCall& write = *call.as<P::WriteStandardCall>();
      return !write.evenAfterBreak && write.n > 0;
    }
    default:
      return true;
  }
}

InterceptingPlatform::Verdict BreakGuardPlatform::before(Intercepted& call) {
  // The break first: asking it is all a call without one pays.
  if (inner().breakPending() && startsWork(call)) return Verdict::refuse(SysError(EINTR));
  return Verdict::pass();
}
