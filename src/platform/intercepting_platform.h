// A host that forwards every call to an inner host, and lets a subclass
// step in around each one: before it, to refuse it (with an error), answer
// it itself, or change what is passed on; after it, to look at the result
// and change it. The break's rule, the fault host of the tests and their
// doubles are such subclasses: each says only which calls it treats how,
// and a new host call is forwarded here, once.
//
// A call reaches the hooks as one struct of its arguments and its result
// (ReadCall, RenameReplacingCall, ...), each named after the call and
// holding its arguments under their names in platform.h. A hook sees the
// call as Intercepted and asks for the struct by its type:
//
//   if (WriteCall* write = call.as<WriteCall>()) write->n /= 2;
//
// or takes any call by its struct with visit(). The structs live on the
// stack of the call and nothing is allocated: this base sits under every
// read and write of a real run.
#ifndef DIRWEED_PLATFORM_INTERCEPTING_PLATFORM_H_
#define DIRWEED_PLATFORM_INTERCEPTING_PLATFORM_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/sys_error.h"

// Every call of Platform, by its name there.
enum class HostCall {
  kOpenRead,
  kCreateNew,
  kOpenAppend,
  kCreateTemp,
  kOpenStandardInput,
  kRead,
  kWrite,
  kSeek,
  kAtEof,
  kSync,
  kSyncData,
  kStartWriteback,
  kCopyRange,
  kAppendRecord,
  kClose,
  kFileInfo,
  kPathInfo,
  kResolvePath,
  kReadLink,
  kListFolderEach,
  kCopyAttributes,
  kWriteAccess,
  kMakeFolder,
  kLock,
  kLockHolder,
  kLockByte,
  kByteLocked,
  kPause,
  kHardLink,
  kRenameNoReplace,
  kRenameReplacing,
  kExchange,
  kCreateUnnamed,
  kNameUnnamed,
  kTakeLease,
  kLeaseBroken,
  kEndLease,
  kRemove,
  kSyncFolder,
  kIsOwnFile,
  kWriteStandard,
  kBreakPending,
  kEnvironment,
};
constexpr int kHostCalls = static_cast<int>(HostCall::kEnvironment) + 1;

// The call's name as Platform names it ("openRead").
const char* hostCallName(HostCall call);

class InterceptingPlatform : public Platform {
 public:
  // One call as the hooks see it; as<>() gives its arguments and result.
  class Intercepted {
   public:
    HostCall id() const { return id_; }
    // The call as the struct of its kind, or null when it is another call.
    template <class C>
    C* as() {
      return id_ == C::kId ? static_cast<C*>(this) : nullptr;
    }
    template <class C>
    const C* as() const {
      return id_ == C::kId ? static_cast<const C*>(this) : nullptr;
    }
    // Calls `take` with the call as the struct of its kind.
    template <class Take>
    void visit(Take&& take);

   protected:
    explicit Intercepted(HostCall id) : id_(id) {}

   private:
    const HostCall id_;
  };

  // What a before-hook makes of a call.
  class Verdict {
   public:
    // The call goes on to the inner host.
    static Verdict pass() { return Verdict(kPass, SysError()); }
    // The call fails with `error` without reaching the inner host: it
    // returns its failure (-1, false, kLockFailed, ...), or what the hook
    // put in its result instead.
    static Verdict refuse(SysError error) { return Verdict(kRefuse, error); }
    // The hook put the call's result in place itself; the inner host is
    // not asked, and errno stays as the hook left it.
    static Verdict answered() { return Verdict(kAnswered, SysError()); }

    bool passes() const { return kind_ == kPass; }
    bool refuses() const { return kind_ == kRefuse; }
    SysError error() const { return error_; }

   private:
    enum Kind { kPass, kRefuse, kAnswered };
    Verdict(Kind kind, SysError error) : kind_(kind), error_(error) {}
    Kind kind_;
    SysError error_;
  };

  // The arguments and result of each call. `result` starts as the call's
  // failure, which is what a refused call returns (a Status then carries
  // the refusal's reason).
  template <HostCall Id>
  struct CallOf : Intercepted {
    static constexpr HostCall kId = Id;
    CallOf() : Intercepted(Id) {}
  };
  struct OpenReadCall : CallOf<HostCall::kOpenRead> {
    const char* path;
    Result<int> result = Result<int>(SysError(EIO), -1);
  };
  struct CreateNewCall : CallOf<HostCall::kCreateNew> {
    const char* path;
    Result<int> result = Result<int>(SysError(EIO), -1);
  };
  struct OpenAppendCall : CallOf<HostCall::kOpenAppend> {
    const char* path;
    Result<int> result = Result<int>(SysError(EIO), -1);
  };
  struct CreateTempCall : CallOf<HostCall::kCreateTemp> {
    Result<int> result = Result<int>(SysError(EIO), -1);
  };
  struct OpenStandardInputCall : CallOf<HostCall::kOpenStandardInput> {
    Result<int> result = Result<int>(SysError(EIO), -1);
  };
  struct ReadCall : CallOf<HostCall::kRead> {
    int fd;
    void* buf;
    size_t n;
    Result<long> result = Result<long>(SysError(EIO), -1);
  };
  struct WriteCall : CallOf<HostCall::kWrite> {
    int fd;
    const void* buf;
    size_t n;
    Result<long> result = Result<long>(SysError(EIO), -1);
  };
  struct SeekCall : CallOf<HostCall::kSeek> {
    int fd;
    int64_t offset;
    Status result = Status::failure(EIO);
  };
  struct AtEofCall : CallOf<HostCall::kAtEof> {
    int fd;
    bool result = false;
  };
  struct SyncCall : CallOf<HostCall::kSync> {
    int fd;
    Status result = Status::failure(EIO);
  };
  struct SyncDataCall : CallOf<HostCall::kSyncData> {
    int fd;
    Status result = Status::failure(EIO);
  };
  // No result: a refused one does nothing.
  struct StartWritebackCall : CallOf<HostCall::kStartWriteback> {
    int fd;
    int64_t offset;
    int64_t length;
  };
  struct CopyRangeCall : CallOf<HostCall::kCopyRange> {
    int in;
    int64_t offset;
    int out;
    int64_t length;
    Result<int64_t> result = Result<int64_t>(SysError(EIO), -1);
  };
  struct AppendRecordCall : CallOf<HostCall::kAppendRecord> {
    int fd;
    const void* buf;
    size_t n;
    bool flush;
    Status result = Status::failure(EIO);
  };
  struct CloseCall : CallOf<HostCall::kClose> {
    int fd;
    Status result = Status::failure(EIO);
  };
  struct FileInfoCall : CallOf<HostCall::kFileInfo> {
    int fd;
    FileInfo* info;
    Status result = Status::failure(EIO);
  };
  struct PathInfoCall : CallOf<HostCall::kPathInfo> {
    const char* path;
    bool followLinks;
    FileInfo* info;
    Status result = Status::failure(EIO);
  };
  struct ResolvePathCall : CallOf<HostCall::kResolvePath> {
    const char* path;
    std::string* resolved;
    Status result = Status::failure(EIO);
  };
  struct ReadLinkCall : CallOf<HostCall::kReadLink> {
    const char* path;
    std::string* target;
    Status result = Status::failure(EIO);
  };
  struct ListFolderEachCall : CallOf<HostCall::kListFolderEach> {
    const char* path;
    const FolderTake* take;
    Status result = Status::failure(EIO);
  };
  struct CopyAttributesCall : CallOf<HostCall::kCopyAttributes> {
    int fd;
    int fromFd;
    const FileInfo* from;
    AttributeCopy* copy;
    Status result = Status::failure(EIO);
  };
  struct WriteAccessCall : CallOf<HostCall::kWriteAccess> {
    const char* path;
    WriteAccess* access;
    Status result = Status::failure(EIO);
  };
  struct MakeFolderCall : CallOf<HostCall::kMakeFolder> {
    const char* path;
    Status result = Status::failure(EIO);
  };
  // A refused one also sets `*held` to -1: there is no lock to close.
  struct LockCall : CallOf<HostCall::kLock> {
    int fd;
    int* held;
    bool shared;
    Reasoned<LockResult> result = kLockFailed;
  };
  struct LockHolderCall : CallOf<HostCall::kLockHolder> {
    int fd;
    LockHolder result = LockHolder();
  };
  // A refused one also sets `*held` to -1.
  struct LockByteCall : CallOf<HostCall::kLockByte> {
    int fd;
    uint64_t offset;
    int* held;
    Reasoned<LockResult> result = kLockFailed;
  };
  struct ByteLockedCall : CallOf<HostCall::kByteLocked> {
    int fd;
    uint64_t offset;
    Reasoned<ByteLock> result = kByteUnknown;
  };
  struct PauseCall : CallOf<HostCall::kPause> {
    int milliseconds;
    Status result = Status::failure(EIO);
  };
  struct HardLinkCall : CallOf<HostCall::kHardLink> {
    const char* from;
    const char* to;
    Reasoned<LinkResult> result = kLinkFailed;
  };
  struct RenameNoReplaceCall : CallOf<HostCall::kRenameNoReplace> {
    const char* from;
    const char* to;
    Status result = Status::failure(EIO);
  };
  struct RenameReplacingCall : CallOf<HostCall::kRenameReplacing> {
    const char* from;
    const char* to;
    Status result = Status::failure(EIO);
  };
  struct ExchangeCall : CallOf<HostCall::kExchange> {
    const char* a;
    const char* b;
    Reasoned<ExchangeResult> result = kExchangeFailed;
  };
  struct CreateUnnamedCall : CallOf<HostCall::kCreateUnnamed> {
    const char* folder;
    Result<int> result = Result<int>(SysError(EIO), -1);
  };
  struct NameUnnamedCall : CallOf<HostCall::kNameUnnamed> {
    int fd;
    const char* path;
    Status result = Status::failure(EIO);
  };
  struct TakeLeaseCall : CallOf<HostCall::kTakeLease> {
    int fd;
    Reasoned<LeaseResult> result = kNoLeases;
  };
  struct LeaseBrokenCall : CallOf<HostCall::kLeaseBroken> {
    int fd;
    bool result = false;
  };
  // No result: a refused one does nothing.
  struct EndLeaseCall : CallOf<HostCall::kEndLease> {
    int fd;
  };
  struct RemoveCall : CallOf<HostCall::kRemove> {
    const char* path;
    Status result = Status::failure(EIO);
  };
  struct SyncFolderCall : CallOf<HostCall::kSyncFolder> {
    const char* path;
    Status result = Status::failure(EIO);
  };
  struct IsOwnFileCall : CallOf<HostCall::kIsOwnFile> {
    const char* path;
    const FileInfo* info;
    bool result = false;
  };
  struct WriteStandardCall : CallOf<HostCall::kWriteStandard> {
    int stream;
    const void* buf;
    size_t n;
    bool evenAfterBreak;
    Result<long> result = Result<long>(SysError(EIO), -1);
  };
  struct BreakPendingCall : CallOf<HostCall::kBreakPending> {
    bool result = false;
  };
  struct EnvironmentCall : CallOf<HostCall::kEnvironment> {
    const char* name;
    std::string* value;
    bool result = false;
  };

  // `inner` must outlive this host.
  explicit InterceptingPlatform(Platform& inner) : inner_(&inner) {}

  Result<int> openRead(const char* path) override;
  Result<int> createNew(const char* path) override;
  Result<int> openAppend(const char* path) override;
  Result<int> createTemp() override;
  Result<int> openStandardInput() override;
  Result<long> read(int fd, void* buf, size_t n) override;
  Result<long> write(int fd, const void* buf, size_t n) override;
  Status seek(int fd, int64_t offset) override;
  bool atEof(int fd) override;
  Status sync(int fd) override;
  Status syncData(int fd) override;
  void startWriteback(int fd, int64_t offset, int64_t length) override;
  Result<int64_t> copyRange(int in, int64_t offset, int out, int64_t length) override;
  Status appendRecord(int fd, const void* buf, size_t n, bool flush) override;
  Status close(int fd) override;
  Status fileInfo(int fd, FileInfo* info) override;
  Status pathInfo(const char* path, bool followLinks, FileInfo* info) override;
  Status resolvePath(const char* path, std::string* resolved) override;
  Status readLink(const char* path, std::string* target) override;
  Status listFolderEach(const char* path, const FolderTake& take) override;
  Status copyAttributes(int fd, int fromFd, const FileInfo& from, AttributeCopy* copy) override;
  Status writeAccess(const char* path, WriteAccess* access) override;
  Status makeFolder(const char* path) override;
  Reasoned<LockResult> lock(int fd, int* held, bool shared = false) override;
  LockHolder lockHolder(int fd) override;
  Reasoned<LockResult> lockByte(int fd, uint64_t offset, int* held) override;
  Reasoned<ByteLock> byteLocked(int fd, uint64_t offset) override;
  Status pause(int milliseconds) override;
  Reasoned<LinkResult> hardLink(const char* from, const char* to) override;
  Status renameNoReplace(const char* from, const char* to) override;
  Status renameReplacing(const char* from, const char* to) override;
  Reasoned<ExchangeResult> exchange(const char* a, const char* b) override;
  Result<int> createUnnamed(const char* folder) override;
  Status nameUnnamed(int fd, const char* path) override;
  Reasoned<LeaseResult> takeLease(int fd) override;
  bool leaseBroken(int fd) override;
  void endLease(int fd) override;
  Status remove(const char* path) override;
  Status syncFolder(const char* path) override;
  bool isOwnFile(const char* path, const FileInfo& info) override;
  Result<long> writeStandard(int stream, const void* buf, size_t n, bool evenAfterBreak) override;
  bool breakPending() override;
  bool environment(const char* name, std::string* value) override;

 protected:
  // Before the call: it goes on with its arguments as the hook leaves
  // them, unless the hook refuses or answers it. Every call passes here.
  virtual Verdict before(Intercepted& call) {
    (void)call;
    return Verdict::pass();
  }
  // After a call that reached the inner host, with its result, which the
  // hook may change (errno too). Not called for a call the before-hook
  // refused or answered.
  virtual void after(Intercepted& call) { (void)call; }

  // The host the calls go on to. A hook may call it directly: such a call
  // meets no hook of this host.
  Platform& inner() { return *inner_; }
  // From now on the calls go on to `inner`, which must outlive this host.
  void forwardTo(Platform& inner) { inner_ = &inner; }

 private:
  template <class C, class Forward>
  void intercept(C& call, Forward forward);

  Platform* inner_;
};

template <class Take>
void InterceptingPlatform::Intercepted::visit(Take&& take) {
  switch (id_) {
    case HostCall::kOpenRead:
      take(static_cast<OpenReadCall&>(*this));
      return;
    case HostCall::kCreateNew:
      take(static_cast<CreateNewCall&>(*this));
      return;
    case HostCall::kOpenAppend:
      take(static_cast<OpenAppendCall&>(*this));
      return;
    case HostCall::kCreateTemp:
      take(static_cast<CreateTempCall&>(*this));
      return;
    case HostCall::kOpenStandardInput:
      take(static_cast<OpenStandardInputCall&>(*this));
      return;
    case HostCall::kRead:
      take(static_cast<ReadCall&>(*this));
      return;
    case HostCall::kWrite:
      take(static_cast<WriteCall&>(*this));
      return;
    case HostCall::kSeek:
      take(static_cast<SeekCall&>(*this));
      return;
    case HostCall::kAtEof:
      take(static_cast<AtEofCall&>(*this));
      return;
    case HostCall::kSync:
      take(static_cast<SyncCall&>(*this));
      return;
    case HostCall::kSyncData:
      take(static_cast<SyncDataCall&>(*this));
      return;
    case HostCall::kStartWriteback:
      take(static_cast<StartWritebackCall&>(*this));
      return;
    case HostCall::kCopyRange:
      take(static_cast<CopyRangeCall&>(*this));
      return;
    case HostCall::kAppendRecord:
      take(static_cast<AppendRecordCall&>(*this));
      return;
    case HostCall::kClose:
      take(static_cast<CloseCall&>(*this));
      return;
    case HostCall::kFileInfo:
      take(static_cast<FileInfoCall&>(*this));
      return;
    case HostCall::kPathInfo:
      take(static_cast<PathInfoCall&>(*this));
      return;
    case HostCall::kResolvePath:
      take(static_cast<ResolvePathCall&>(*this));
      return;
    case HostCall::kReadLink:
      take(static_cast<ReadLinkCall&>(*this));
      return;
    case HostCall::kListFolderEach:
      take(static_cast<ListFolderEachCall&>(*this));
      return;
    case HostCall::kCopyAttributes:
      take(static_cast<CopyAttributesCall&>(*this));
      return;
    case HostCall::kWriteAccess:
      take(static_cast<WriteAccessCall&>(*this));
      return;
    case HostCall::kMakeFolder:
      take(static_cast<MakeFolderCall&>(*this));
      return;
    case HostCall::kLock:
      take(static_cast<LockCall&>(*this));
      return;
    case HostCall::kLockHolder:
      take(static_cast<LockHolderCall&>(*this));
      return;
    case HostCall::kLockByte:
      take(static_cast<LockByteCall&>(*this));
      return;
    case HostCall::kByteLocked:
      take(static_cast<ByteLockedCall&>(*this));
      return;
    case HostCall::kPause:
      take(static_cast<PauseCall&>(*this));
      return;
    case HostCall::kHardLink:
      take(static_cast<HardLinkCall&>(*this));
      return;
    case HostCall::kRenameNoReplace:
      take(static_cast<RenameNoReplaceCall&>(*this));
      return;
    case HostCall::kRenameReplacing:
      take(static_cast<RenameReplacingCall&>(*this));
      return;
    case HostCall::kExchange:
      take(static_cast<ExchangeCall&>(*this));
      return;
    case HostCall::kCreateUnnamed:
      take(static_cast<CreateUnnamedCall&>(*this));
      return;
    case HostCall::kNameUnnamed:
      take(static_cast<NameUnnamedCall&>(*this));
      return;
    case HostCall::kTakeLease:
      take(static_cast<TakeLeaseCall&>(*this));
      return;
    case HostCall::kLeaseBroken:
      take(static_cast<LeaseBrokenCall&>(*this));
      return;
    case HostCall::kEndLease:
      take(static_cast<EndLeaseCall&>(*this));
      return;
    case HostCall::kRemove:
      take(static_cast<RemoveCall&>(*this));
      return;
    case HostCall::kSyncFolder:
      take(static_cast<SyncFolderCall&>(*this));
      return;
    case HostCall::kIsOwnFile:
      take(static_cast<IsOwnFileCall&>(*this));
      return;
    case HostCall::kWriteStandard:
      take(static_cast<WriteStandardCall&>(*this));
      return;
    case HostCall::kBreakPending:
      take(static_cast<BreakPendingCall&>(*this));
      return;
    case HostCall::kEnvironment:
      take(static_cast<EnvironmentCall&>(*this));
      return;
  }
}

#endif  // DIRWEED_PLATFORM_INTERCEPTING_PLATFORM_H_
