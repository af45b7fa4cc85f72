/*
 * Carries every host call through one path: the arguments are packed into a struct on the stack,
 * intercept() shows it to before(), and the call is then forwarded to the inner host and shown to
 * after(), turned into a failure, or left with the answer the hook wrote. The lambdas read the
 * arguments back out of the struct, not from the parameters, so a hook's changes take effect. The
 * result, where a call has one, starts as a failure and is returned from the struct at the end.
 * The helpers at the top fit a refusal to the type of that result.
 */
#include "platform/intercepting_platform.h"

#include <errno.h>

namespace {

// What a refused call leaves beside its result: for most calls nothing.
template <class C>
void whenRefused(C&) {}
// The plain overloads win over the template for these two structs. `held` is written without a
// null check, so a caller of lock() or lockByte() has to pass a real pointer.
void whenRefused(InterceptingPlatform::LockCall& call) { *call.held = -1; }
void whenRefused(InterceptingPlatform::LockByteCall& call) { *call.held = -1; }

// A result that carries its reason carries the refusal's.
template <class T>
void refusedWith(T&, SysError) {}
// A Status has no value beside its reason, so it is replaced whole. Results that match none of
// these overloads (a bool, a LockHolder) fall to the empty template above and keep what they hold.
void refusedWith(Status& result, SysError error) { result = Status(error); }
// Only the reason is replaced and the value stays. A refused read normally gives -1 with the
// refusal's error, but if the hook had set the result to a count of 3 before refusing, the caller
// gets 3 with that error.
template <class T>
void refusedWith(Result<T>& result, SysError error) {
  result = Result<T>(error, result.value());
}
// The kind stays as the struct or the hook set it: a refused lock remains kLockFailed, and only
// the reason beside it changes from the default to the refusal's.
template <class Kind>
void refusedWith(Reasoned<Kind>& result, SysError error) {
  result = Reasoned<Kind>(result.kind(), error);
}
// Chosen when the struct has a `result`: the trailing decltype names call.result, so for a struct
// without one this overload drops out instead of failing to compile. The unnamed int ranks it
// first, since the caller passes a literal 0, which matches int exactly and long only by
// conversion.
template <class C>
auto refuseResult(C& call, SysError error, int) -> decltype(call.result, void()) {
  refusedWith(call.result, error);
}
// The fallback for StartWritebackCall and EndLeaseCall, which have no `result` to put a reason in.
template <class C>
void refuseResult(C&, SysError, long) {}  // a call without a result

}  // namespace

// (No default: the compiler names a call left out.)
const char* hostCallName(HostCall call) {
  switch (call) {
    case HostCall::kOpenRead:
      return "openRead";
    case HostCall::kCreateNew:
      return "createNew";
    case HostCall::kOpenAppend:
      return "openAppend";
    case HostCall::kCreateTemp:
      return "createTemp";
    case HostCall::kOpenStandardInput:
      return "openStandardInput";
    case HostCall::kRead:
      return "read";
    case HostCall::kWrite:
      return "write";
    case HostCall::kSeek:
      return "seek";
    case HostCall::kAtEof:
      return "atEof";
    case HostCall::kSync:
      return "sync";
    case HostCall::kSyncData:
      return "syncData";
    case HostCall::kStartWriteback:
      return "startWriteback";
    case HostCall::kCopyRange:
      return "copyRange";
    case HostCall::kAppendRecord:
      return "appendRecord";
    case HostCall::kClose:
      return "close";
    case HostCall::kFileInfo:
      return "fileInfo";
    case HostCall::kPathInfo:
      return "pathInfo";
    case HostCall::kResolvePath:
      return "resolvePath";
    case HostCall::kReadLink:
      return "readLink";
    case HostCall::kListFolderEach:
      return "listFolderEach";
    case HostCall::kCopyAttributes:
      return "copyAttributes";
    case HostCall::kWriteAccess:
      return "writeAccess";
    case HostCall::kMakeFolder:
      return "makeFolder";
    case HostCall::kLock:
      return "lock";
    case HostCall::kLockHolder:
      return "lockHolder";
    case HostCall::kLockByte:
      return "lockByte";
    case HostCall::kByteLocked:
      return "byteLocked";
    case HostCall::kPause:
      return "pause";
    case HostCall::kHardLink:
      return "hardLink";
    case HostCall::kRenameNoReplace:
      return "renameNoReplace";
    case HostCall::kRenameReplacing:
      return "renameReplacing";
    case HostCall::kExchange:
      return "exchange";
    case HostCall::kCreateUnnamed:
      return "createUnnamed";
    case HostCall::kNameUnnamed:
      return "nameUnnamed";
    case HostCall::kTakeLease:
      return "takeLease";
    case HostCall::kLeaseBroken:
      return "leaseBroken";
    case HostCall::kEndLease:
      return "endLease";
    case HostCall::kRemove:
      return "remove";
    case HostCall::kSyncFolder:
      return "syncFolder";
    case HostCall::kIsOwnFile:
      return "isOwnFile";
    case HostCall::kWriteStandard:
      return "writeStandard";
    case HostCall::kBreakPending:
      return "breakPending";
    case HostCall::kEnvironment:
      return "environment";
  }
  // Reached only by a value that is none of the enumerators, such as an integer cast to HostCall;
  // each case above returns.
  return "?";
}

// A template, so that `forward` is inlined: nothing is built per call.
template <class C, class Forward>
void InterceptingPlatform::intercept(C& call, Forward forward) {
  // The hook runs first and may rewrite the struct's arguments, so nothing may be copied out of
  // the struct before this line.
  const Verdict verdict = before(call);
  // A verdict that neither passes nor refuses is an answered call: both branches are skipped, and
  // the result and errno stay as the hook left them.
  if (verdict.passes()) {
    forward();
    after(call);
  } else if (verdict.refuses()) {
    whenRefused(call);
    // A refusal must not look like success, so one made with an empty SysError is given EIO.
    const SysError error = verdict.error().failed() ? verdict.error() : SysError(EIO);
    refuseResult(call, error, 0);
    // For a bool result, a LockHolder or a call without a result, errno is the only place where
    // the reason can be seen. It is set last, so that the steps above cannot overwrite it.
    errno = error.code();
  }
}

Result<int> InterceptingPlatform::openRead(const char* path) {
  // The inner braces stand for the CallOf base, which sets the id; the arguments follow in the
  // order the struct declares them. Swapping two fields of the same type there, such as `from` and
  // `to`, would still compile and would silently swap the arguments. `result` is left out so that
  // it keeps its default failure.
  OpenReadCall call{{}, path};
  intercept(call, [&] { call.result = inner_->openRead(call.path); });
  return call.result;
}

Result<int> InterceptingPlatform::createNew(const char* path) {
  CreateNewCall call{{}, path};
  intercept(call, [&] { call.result = inner_->createNew(call.path); });
  return call.result;
}

Result<int> InterceptingPlatform::openAppend(const char* path) {
  OpenAppendCall call{{}, path};
  intercept(call, [&] { call.result = inner_->openAppend(call.path); });
  return call.result;
}

Result<int> InterceptingPlatform::createTemp() {
  CreateTempCall call{{}};
  intercept(call, [&] { call.result = inner_->createTemp(); });
  return call.result;
}

Result<int> InterceptingPlatform::openStandardInput() {
  OpenStandardInputCall call{{}};
  intercept(call, [&] { call.result = inner_->openStandardInput(); });
  return call.result;
}

Result<long> InterceptingPlatform::read(int fd, void* buf, size_t n) {
  ReadCall call{{}, fd, buf, n};
  intercept(call, [&] { call.result = inner_->read(call.fd, call.buf, call.n); });
  return call.result;
}

// A hook that halves `n` turns a write of 100 bytes into one of 50. If the inner host takes all
// 50, the caller sees a count of 50 for its 100, a short write.
Result<long> InterceptingPlatform::write(int fd, const void* buf, size_t n) {
  WriteCall call{{}, fd, buf, n};
  intercept(call, [&] { call.result = inner_->write(call.fd, call.buf, call.n); });
  return call.result;
}

Status InterceptingPlatform::seek(int fd, int64_t offset) {
  SeekCall call{{}, fd, offset};
  intercept(call, [&] { call.result = inner_->seek(call.fd, call.offset); });
  return call.result;
}

// A refused call answers false, which reads as not yet at the end; a caller that needs the
// difference has only errno to tell it.
bool InterceptingPlatform::atEof(int fd) {
  AtEofCall call{{}, fd};
  intercept(call, [&] { call.result = inner_->atEof(call.fd); });
  return call.result;
}

Status InterceptingPlatform::sync(int fd) {
  SyncCall call{{}, fd};
  intercept(call, [&] { call.result = inner_->sync(call.fd); });
  return call.result;
}

Status InterceptingPlatform::syncData(int fd) {
  SyncDataCall call{{}, fd};
  intercept(call, [&] { call.result = inner_->syncData(call.fd); });
  return call.result;
}

// With no result to return, a refusal shows only in errno.
void InterceptingPlatform::startWriteback(int fd, int64_t offset, int64_t length) {
  StartWritebackCall call{{}, fd, offset, length};
  intercept(call, [&] { inner_->startWriteback(call.fd, call.offset, call.length); });
}

Result<int64_t> InterceptingPlatform::copyRange(int in, int64_t offset, int out, int64_t length) {
  CopyRangeCall call{{}, in, offset, out, length};
  intercept(call,
            [&] { call.result = inner_->copyRange(call.in, call.offset, call.out, call.length); });
  return call.result;
}

Status InterceptingPlatform::appendRecord(int fd, const void* buf, size_t n, bool flush) {
  AppendRecordCall call{{}, fd, buf, n, flush};
  intercept(call,
            [&] { call.result = inner_->appendRecord(call.fd, call.buf, call.n, call.flush); });
  return call.result;
}

// A refused close does not reach the inner host, so a hook that wants the handle released all the
// same has to close it through inner() itself.
Status InterceptingPlatform::close(int fd) {
  CloseCall call{{}, fd};
  intercept(call, [&] { call.result = inner_->close(call.fd); });
  return call.result;
}

// On a refusal nothing here writes to `*info`, so it holds whatever the caller or the hook put
// there. The same goes for the out-parameters of pathInfo, resolvePath and readLink.
Status InterceptingPlatform::fileInfo(int fd, FileInfo* info) {
  FileInfoCall call{{}, fd, info};
  intercept(call, [&] { call.result = inner_->fileInfo(call.fd, call.info); });
  return call.result;
}

Status InterceptingPlatform::pathInfo(const char* path, bool followLinks, FileInfo* info) {
  PathInfoCall call{{}, path, followLinks, info};
  intercept(call, [&] { call.result = inner_->pathInfo(call.path, call.followLinks, call.info); });
  return call.result;
}

Status InterceptingPlatform::resolvePath(const char* path, std::string* resolved) {
  ResolvePathCall call{{}, path, resolved};
  intercept(call, [&] { call.result = inner_->resolvePath(call.path, call.resolved); });
  return call.result;
}

Status InterceptingPlatform::readLink(const char* path, std::string* target) {
  ReadLinkCall call{{}, path, target};
  intercept(call, [&] { call.result = inner_->readLink(call.path, call.target); });
  return call.result;
}

Status InterceptingPlatform::listFolderEach(const char* path, const FolderTake& take) {
  // The struct holds the address of the caller's callback, which lives as long as this call. A
  // hook can point `take` at a callback of its own to filter the entries, but that one must still
  // exist when the inner host runs, after before() has returned.
  ListFolderEachCall call{{}, path, &take};
  intercept(call, [&] { call.result = inner_->listFolderEach(call.path, *call.take); });
  return call.result;
}

Status InterceptingPlatform::copyAttributes(int fd, int fromFd, const FileInfo& from,
                                            AttributeCopy* copy) {
  // `from` is kept as a pointer so that a hook can substitute another FileInfo; it is dereferenced
  // when forwarding and must not be null.
  CopyAttributesCall call{{}, fd, fromFd, &from, copy};
  intercept(call, [&] {
    call.result = inner_->copyAttributes(call.fd, call.fromFd, *call.from, call.copy);
  });
  return call.result;
}

Status InterceptingPlatform::writeAccess(const char* path, WriteAccess* access) {
  WriteAccessCall call{{}, path, access};
  intercept(call, [&] { call.result = inner_->writeAccess(call.path, call.access); });
  return call.result;
}

Status InterceptingPlatform::makeFolder(const char* path) {
  MakeFolderCall call{{}, path};
  intercept(call, [&] { call.result = inner_->makeFolder(call.path); });
  return call.result;
}

Reasoned<Platform::LockResult> InterceptingPlatform::lock(int fd, int* held, bool shared) {
  LockCall call{{}, fd, held, shared};
  intercept(call, [&] { call.result = inner_->lock(call.fd, call.held, call.shared); });
  return call.result;
}

// A refusal gives a default LockHolder, which has no room for a reason beside it.
Platform::LockHolder InterceptingPlatform::lockHolder(int fd) {
  LockHolderCall call{{}, fd};
  intercept(call, [&] { call.result = inner_->lockHolder(call.fd); });
  return call.result;
}

Reasoned<Platform::LockResult> InterceptingPlatform::lockByte(int fd, uint64_t offset, int* held) {
  LockByteCall call{{}, fd, offset, held};
  intercept(call, [&] { call.result = inner_->lockByte(call.fd, call.offset, call.held); });
  return call.result;
}

// A refusal gives kByteUnknown with the reason, so it is not mistaken for either a free or a held
// byte.
Reasoned<Platform::ByteLock> InterceptingPlatform::byteLocked(int fd, uint64_t offset) {
  ByteLockedCall call{{}, fd, offset};
  intercept(call, [&] { call.result = inner_->byteLocked(call.fd, call.offset); });
  return call.result;
}

// A refused or answered pause does not wait in the inner host, so a hook can make waiting loops
// run without delay.
Status InterceptingPlatform::pause(int milliseconds) {
  PauseCall call{{}, milliseconds};
  intercept(call, [&] { call.result = inner_->pause(call.milliseconds); });
  return call.result;
}

Reasoned<Platform::LinkResult> InterceptingPlatform::hardLink(const char* from, const char* to) {
  HardLinkCall call{{}, from, to};
  intercept(call, [&] { call.result = inner_->hardLink(call.from, call.to); });
  return call.result;
}

Status InterceptingPlatform::renameNoReplace(const char* from, const char* to) {
  RenameNoReplaceCall call{{}, from, to};
  intercept(call, [&] { call.result = inner_->renameNoReplace(call.from, call.to); });
  return call.result;
}

Status InterceptingPlatform::renameReplacing(const char* from, const char* to) {
  RenameReplacingCall call{{}, from, to};
  intercept(call, [&] { call.result = inner_->renameReplacing(call.from, call.to); });
  return call.result;
}

Reasoned<Platform::ExchangeResult> InterceptingPlatform::exchange(const char* a, const char* b) {
  ExchangeCall call{{}, a, b};
  intercept(call, [&] { call.result = inner_->exchange(call.a, call.b); });
  return call.result;
}

Result<int> InterceptingPlatform::createUnnamed(const char* folder) {
  CreateUnnamedCall call{{}, folder};
  intercept(call, [&] { call.result = inner_->createUnnamed(call.folder); });
  return call.result;
}

Status InterceptingPlatform::nameUnnamed(int fd, const char* path) {
  NameUnnamedCall call{{}, fd, path};
  intercept(call, [&] { call.result = inner_->nameUnnamed(call.fd, call.path); });
  return call.result;
}

// A refusal reads as kNoLeases, the same kind a caller gets from a host without leases, with the
// refusal's reason beside it.
Reasoned<Platform::LeaseResult> InterceptingPlatform::takeLease(int fd) {
  TakeLeaseCall call{{}, fd};
  intercept(call, [&] { call.result = inner_->takeLease(call.fd); });
  return call.result;
}

// A refusal answers false, the same as a lease that still stands.
bool InterceptingPlatform::leaseBroken(int fd) {
  LeaseBrokenCall call{{}, fd};
  intercept(call, [&] { call.result = inner_->leaseBroken(call.fd); });
  return call.result;
}

void InterceptingPlatform::endLease(int fd) {
  EndLeaseCall call{{}, fd};
  intercept(call, [&] { inner_->endLease(call.fd); });
}

Status InterceptingPlatform::remove(const char* path) {
  RemoveCall call{{}, path};
  intercept(call, [&] { call.result = inner_->remove(call.path); });
  return call.result;
}

Status InterceptingPlatform::syncFolder(const char* path) {
  SyncFolderCall call{{}, path};
  intercept(call, [&] { call.result = inner_->syncFolder(call.path); });
  return call.result;
}

// `info` is passed to the hooks by address and must stay valid only for this call. A refusal
// answers false: not the program's own file.
bool InterceptingPlatform::isOwnFile(const char* path, const FileInfo& info) {
  IsOwnFileCall call{{}, path, &info};
  intercept(call, [&] { call.result = inner_->isOwnFile(call.path, *call.info); });
  return call.result;
}

// `evenAfterBreak` travels in the struct, so a hook that refuses writes after a break can see
// which ones are meant to go through.
Result<long> InterceptingPlatform::writeStandard(int stream, const void* buf, size_t n,
                                                 bool evenAfterBreak) {
  WriteStandardCall call{{}, stream, buf, n, evenAfterBreak};
  intercept(call, [&] {
    call.result = inner_->writeStandard(call.stream, call.buf, call.n, call.evenAfterBreak);
  });
  return call.result;
}

bool InterceptingPlatform::breakPending() {
  // There are no arguments to fill in, so plain default construction is enough; the result starts
  // as false, and a refused call reports no break.
  BreakPendingCall call;
  intercept(call, [&] { call.result = inner_->breakPending(); });
  return call.result;
}

// A refusal answers false and leaves `*value` untouched here, so the caller should look at the
// answer before it reads the string.
bool InterceptingPlatform::environment(const char* name, std::string* value) {
  EnvironmentCall call{{}, name, value};
  intercept(call, [&] { call.result = inner_->environment(call.name, call.value); });
  return call.result;
}
