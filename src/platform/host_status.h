// For the hosts themselves: the answer of a system call that tells its
// failure in errno, as a Status that carries it. Only the platform layer
// and the hosts of the tests include this.
#ifndef DIRWEED_PLATFORM_HOST_STATUS_H_
#define DIRWEED_PLATFORM_HOST_STATUS_H_

#include <cerrno>

#include "platform/platform.h"
#include "platform/sys_error.h"

// Success, or the failure errno tells of, taken at once.
inline Status hostStatus(bool ok) { return ok ? Status() : Status(SysError(errno)); }
// An answer that carries its reason already passes as it is.
inline Status hostStatus(const Status& status) { return status; }

// A count, or -1 with errno's reason: a failure keeps -1 as its count.
inline Result<long> hostCount(long count) {
  return count >= 0 ? Result<long>(count) : Result<long>(SysError(errno), -1);
}
inline Result<long> hostCount(const Result<long>& count) { return count; }

// An outcome with errno's reason beside it, unless it is the call's
// success.
template <class Kind>
Reasoned<Kind> hostReasoned(Kind kind, Kind success) {
  return {kind, kind == success ? SysError() : SysError(errno)};
}
inline Reasoned<Platform::LockResult> hostReasoned(Platform::LockResult kind) {
  return hostReasoned(kind, Platform::kLocked);
}
inline Reasoned<Platform::LinkResult> hostReasoned(Platform::LinkResult kind) {
  return hostReasoned(kind, Platform::kLinked);
}
inline Reasoned<Platform::ExchangeResult> hostReasoned(Platform::ExchangeResult kind) {
  return hostReasoned(kind, Platform::kExchanged);
}
inline Reasoned<Platform::LeaseResult> hostReasoned(Platform::LeaseResult kind) {
  return hostReasoned(kind, Platform::kLeased);
}
template <class Kind>
Reasoned<Kind> hostReasoned(const Reasoned<Kind>& outcome) {
  return outcome;
}

#endif  // DIRWEED_PLATFORM_HOST_STATUS_H_
