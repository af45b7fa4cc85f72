// For the hosts themselves: the answer of a system call that tells its
// failure in errno, as a Status that carries it. Only the platform layer
// and the hosts of the tests include this.
#ifndef DIRWEED_PLATFORM_HOST_STATUS_H_
#define DIRWEED_PLATFORM_HOST_STATUS_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>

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

// A handle, or -1 with errno's reason: a failure keeps -1 as its handle.
inline Result<int> hostHandle(int fd) {
  return fd >= 0 ? Result<int>(fd) : Result<int>(SysError(errno), -1);
}
inline Result<int> hostHandle(const Result<int>& handle) { return handle; }

// The count a copy gave, or -1 with errno's reason.
inline Result<int64_t> hostCopied(int64_t count) {
  return count >= 0 ? Result<int64_t>(count) : Result<int64_t>(SysError(errno), -1);
}
inline Result<int64_t> hostCopied(const Result<int64_t>& count) { return count; }

// What a write of `n` bytes gave: -1 with errno's reason, or the count,
// which is a failure that keeps it when it falls short and errno holds a
// reason (the host clears errno before the write, so that a reason there
// is the write's own: a part taken and then a failure or a break).
inline Result<long> hostWritten(long count, size_t n) {
  if (count < 0) return Result<long>(SysError(errno), -1);
  if (static_cast<size_t>(count) < n && errno != 0) return Result<long>(SysError(errno), count);
  return count;
}

// An outcome with errno's reason beside it, unless it is the call's
// success.
template <class Kind>
Reasoned<Kind> hostReasoned(Kind kind, Kind success) {
  return {kind, kind == success ? SysError() : SysError(errno)};
}
inline Reasoned<Platform::LockResult> hostReasoned(Platform::LockResult kind) {
  return hostReasoned(kind, Platform::kLocked);
}
// Free and held are both answers; only kByteUnknown has a reason.
inline Reasoned<Platform::ByteLock> hostReasoned(Platform::ByteLock kind) {
  return {kind, kind != Platform::kByteUnknown ? SysError() : SysError(errno)};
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
