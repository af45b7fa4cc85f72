/*
 * Counts the calls bound for an inner platform by kind and, at planned counts, makes one fail,
 * kills the process, raises a break or waits on a flag file. before() maps a call to its kind, has
 * hit() count it and act on it, then applies what depends on the call itself: shortened writes,
 * refused links, uploads around an exchange. after() looks at results and keeps state for later
 * calls, such as which handles belong to temporary files. Plans are keyed by kind, so a kind holds
 * one fault, one break and one hold at a time.
 */
#include "support/fault_platform.h"

#include <errno.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/break_guard_platform.h"
#include "platform/console_break.h"

namespace {

[[noreturn]] void killOutright() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  raise(SIGKILL);
#endif
  // Keeps the function from returning, which [[noreturn]] forbids, if the kill is late or does not
  // take.
  for (;;) {
  }
}
// Indexed by the value of Call, so the order must follow the enum's. The assertion below checks
// the count only: two names swapped would still compile.
const char* const kNames[] = {
    "open",          "create",      "temp-create", "read",        "write",      "seek",
    "temp-read",     "temp-write",  "temp-seek",   "eof-query",   "sync",       "close",
    "file-info",     "path-info",   "resolve",     "list-folder", "owner-mode", "lock",
    "link",          "rename",      "remove",      "sync-folder", "std-write",  "open-append",
    "append-record", "make-folder", "lock-holder", "copy-range",  "exchange",   "create-unnamed",
    "name-unnamed",  "lease",       "read-link",   "open-stdin",  "sync-data",  "lock-byte",
    "byte-locked"};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(Call::kCallKinds),
              "one name per call kind");

void deliverBreak(BreakKind how) {
#ifdef _WIN32
  // The console handler runs on a thread of its own, raises the flag and
  // cancels the call the main thread is blocked in; here the main thread is
  // about to make the call, so raising the flag is all there is to do.
  (void)how;
  requestBreak();
#else
  // raise() returns only once an installed handler has run, so what the handler sets is in place
  // before the call goes on.
  raise(how == BreakKind::kTerminate ? SIGTERM : SIGINT);
#endif
}

}  // namespace

const char* callName(Call kind) { return kNames[static_cast<int>(kind)]; }

std::string uploadEntry(int n) {
  char entry[80];
  // Number 7 gives UPL0007.ZIP. Even the longest int keeps the line well inside the 80 bytes.
  std::snprintf(entry, sizeof entry, "UPL%04d.ZIP    1000  01-03-27  uploaded during a run\r\n", n);
  return entry;
}

// Leaves *kind untouched when no name matches, so the caller must look at the result first.
bool callNamed(const std::string& name, Call* kind) {
  for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k) {
    if (name == kNames[k]) {
      *kind = static_cast<Call>(k);
      return true;
    }
  }
  return false;
}

// Names the kinds that leave the disk alone; a kind added to the enum counts as changing it until
// it is listed here.
bool callChangesDisk(Call kind) {
  switch (kind) {
    case Call::kOpenRead:
    case Call::kRead:
    case Call::kSeek:
    case Call::kTempRead:
    case Call::kTempSeek:
    case Call::kAtEof:
    case Call::kClose:
    case Call::kFileInfo:
    case Call::kPathInfo:
    case Call::kResolve:
    case Call::kListFolder:
    case Call::kLock:
    case Call::kLockHolder:
    case Call::kLockByte:
    case Call::kByteLocked:
    case Call::kLease:
    case Call::kReadLink:
    case Call::kWriteStandard:
    case Call::kOpenStandardInput:
      return false;
    default:
      return true;
  }
}

// Replaces any fault already planned for this kind, one set by failFrom() included.
void FaultPlatform::failAt(Call kind, int n, int error) { faults_[kind] = Fault{n, false, error}; }

void FaultPlatform::failFrom(Call kind, int n, int error) { faults_[kind] = Fault{n, true, error}; }

// Here n runs over writes to temporary and other files together, unlike the counts by kind; 0
// leaves writes whole.
void FaultPlatform::shortWriteFrom(int n) { shortWriteFrom_ = n; }

void FaultPlatform::holdAt(Call kind, int n, const std::string& flag) {
  holds_[kind] = Hold{n, flag};
}

void FaultPlatform::breakAt(Call kind, int n, BreakKind how) { breaks_[kind] = Break{n, how}; }

int FaultPlatform::fileCalls() const {
  int total = 0;
  for (int count : counts_) total += count;
  return total - calls(Call::kWriteStandard);
}

// Plans stay set and match again at their numbers once the counts restart. The counts of exchanges
// and uploads run on, and so does a stop that has already happened.
void FaultPlatform::resetCounts() {
  for (int& count : counts_) count = 0;
  writes_ = 0;
}

// Counts the call, the first being 1, and returns the error it must fail with, or 0. The order
// matters: a stop returns before any plan for the kind is looked at, and a fault is decided last,
// after a break or a hold has had its effect.
int FaultPlatform::hit(Call kind) {
  int n = ++counts_[static_cast<int>(kind)];
  if (actAt_ > 0 && kind != Call::kWriteStandard && fileCalls() == actAt_ && act_) act_();
  // Once stopped, every later file call fails with EIO, while stop_ itself runs a single time.
  // Standard output and error stay usable, since their writes are left out of both the test and
  // the total.
  if (stopAt_ > 0 && kind != Call::kWriteStandard && (stopped_ || fileCalls() >= stopAt_)) {
    if (!stopped_ && stop_) stop_();
    stopped_ = true;
    return EIO;
  }
  auto k = kills_.find(kind);
  if (k != kills_.end() && k->second == n) killOutright();
  auto b = breaks_.find(kind);
  // A break does not refuse the call here: with no fault planned as well, hit() goes on to return
  // 0.
  if (b != breaks_.end() && b->second.at == n) deliverBreak(b->second.how);
  auto h = holds_.find(kind);
  if (h != holds_.end() && h->second.at == n) {
    // Written whole under another name first: once the test sees the flag,
    // nothing here holds it open, and the test may delete it at once.
    const std::string& flag = h->second.flag;
    std::ofstream(flag + ".new") << "held\n";
    std::rename((flag + ".new").c_str(), flag.c_str());
    std::error_code ignored;
    // Waits without a limit until the flag is deleted. An error from exists() reads as "not there"
    // and ends the wait too.
    while (std::filesystem::exists(flag, ignored))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto f = faults_.find(kind);
  if (f == faults_.end()) return 0;
  const Fault& fault = f->second;
  // With fault.at 3, failAt() fails call 3 alone and failFrom() fails 3, 4, 5 and so on.
  if (n == fault.at || (fault.onward && n > fault.at)) return fault.error;
  return 0;
}

// Reads, writes and seeks on a handle from kCreateTemp are counted apart, so a plan for the n-th
// read of other files does not shift with the temporary file's traffic.
Call FaultPlatform::tempAware(Call kind, int fd) const {
  if (!tempFiles_.count(fd)) return kind;
  switch (kind) {
    case Call::kRead:
      return Call::kTempRead;
    case Call::kWrite:
      return Call::kTempWrite;
    case Call::kSeek:
      return Call::kTempSeek;
    default:
      return kind;
  }
}

bool FaultPlatform::countsAs(Intercepted& call, Call* kind) const {
  switch (call.id()) {
    case HostCall::kOpenRead:
      *kind = Call::kOpenRead;
      return true;
    case HostCall::kCreateNew:
      *kind = Call::kCreateNew;
      return true;
    case HostCall::kOpenAppend:
      *kind = Call::kOpenAppend;
      return true;
    case HostCall::kCreateTemp:
      *kind = Call::kCreateTemp;
      return true;
    case HostCall::kOpenStandardInput:
      *kind = Call::kOpenStandardInput;
      return true;
    case HostCall::kRead:
      *kind = tempAware(Call::kRead, call.as<ReadCall>()->fd);
      return true;
    case HostCall::kWrite:
      *kind = tempAware(Call::kWrite, call.as<WriteCall>()->fd);
      return true;
    case HostCall::kSeek:
      *kind = tempAware(Call::kSeek, call.as<SeekCall>()->fd);
      return true;
    case HostCall::kAtEof:
      *kind = Call::kAtEof;
      return true;
    case HostCall::kSync:
      *kind = Call::kSync;
      return true;
    case HostCall::kSyncData:
      *kind = Call::kSyncData;
      return true;
    case HostCall::kCopyRange:
      *kind = Call::kCopyRange;
      return true;
    case HostCall::kAppendRecord:
      *kind = Call::kAppendRecord;
      return true;
    case HostCall::kClose:
      *kind = Call::kClose;
      return true;
    case HostCall::kFileInfo:
      *kind = Call::kFileInfo;
      return true;
    case HostCall::kPathInfo:
      *kind = Call::kPathInfo;
      return true;
    case HostCall::kResolvePath:
      *kind = Call::kResolve;
      return true;
    case HostCall::kReadLink:
      *kind = Call::kReadLink;
      return true;
    case HostCall::kListFolderEach:
      *kind = Call::kListFolder;
      return true;
    case HostCall::kCopyAttributes:
      *kind = Call::kCopyOwnerAndMode;
      return true;
    case HostCall::kMakeFolder:
      *kind = Call::kMakeFolder;
      return true;
    case HostCall::kLock:
      *kind = Call::kLock;
      return true;
    case HostCall::kLockHolder:
      *kind = Call::kLockHolder;
      return true;
    case HostCall::kLockByte:
      *kind = Call::kLockByte;
      return true;
    case HostCall::kByteLocked:
      *kind = Call::kByteLocked;
      return true;
    case HostCall::kHardLink:
      *kind = Call::kLink;
      return true;
    case HostCall::kRenameNoReplace:
      *kind = Call::kRename;
      return true;
    // Shares its count with the rename above, so the n-th rename is numbered across both.
    case HostCall::kRenameReplacing:
      *kind = Call::kRename;
      return true;
    case HostCall::kExchange:
      *kind = Call::kExchange;
      return true;
    case HostCall::kCreateUnnamed:
      *kind = Call::kCreateUnnamed;
      return true;
    case HostCall::kNameUnnamed:
      *kind = Call::kNameUnnamed;
      return true;
    case HostCall::kTakeLease:
      *kind = Call::kLease;
      return true;
    case HostCall::kRemove:
      *kind = Call::kRemove;
      return true;
    case HostCall::kSyncFolder:
      *kind = Call::kSyncFolder;
      return true;
    case HostCall::kWriteStandard:
      *kind = Call::kWriteStandard;
      return true;
    // Calls without a kind, kBreakPending among them, are neither counted nor made to fail.
    default:
      return false;
  }
}

InterceptingPlatform::Verdict FaultPlatform::before(Intercepted& call) {
  // A lock that is not taken leaves no handle, whatever stops it.
  if (LockCall* lock = call.as<LockCall>()) *lock->held = -1;
  if (LockByteCall* lock = call.as<LockByteCall>()) *lock->held = -1;
  // Refused after it is counted, as the real hosts' guard below refuses it.
  const bool breakRefuses = break_ && BreakGuardPlatform::startsWork(call);
  Call kind;
  if (!countsAs(call, &kind))
    return breakRefuses ? Verdict::refuse(SysError(EINTR)) : Verdict::pass();
  const int error = hit(kind);
  if (CloseCall* close = call.as<CloseCall>()) {
    // The system may give the same number to the next file opened; an entry left here would make
    // that file count as a temporary one.
    tempFiles_.erase(close->fd);
    readsByHandle_.erase(close->fd);
    // A failed close still releases the handle, as on Linux.
    if (error) inner().close(close->fd);
  }
  // A planned fault goes before a pending break, so the caller sees the fault's error and not
  // EINTR.
  if (error) return Verdict::refuse(SysError(error));
  if (breakRefuses) return Verdict::refuse(SysError(EINTR));
  switch (call.id()) {
    case HostCall::kWrite:
      return beforeWrite(*call.as<WriteCall>());
    case HostCall::kExchange:
      return beforeExchange(*call.as<ExchangeCall>());
    case HostCall::kHardLink:
      if (noLinks_) {
        call.as<HardLinkCall>()->result = kNoLinks;
        return Verdict::refuse(SysError(EPERM));
      }
      return Verdict::pass();
    case HostCall::kCreateUnnamed:
      return noUnnamed_ ? Verdict::refuse(SysError(ENOSYS)) : Verdict::pass();
    default:
      return Verdict::pass();
  }
}

// Halves each write from the chosen one on. With shortWriteFrom_ 3, writes 1 and 2 go whole, and a
// third of 100 bytes passes on 50, to which after() adds ENOSPC. A single byte halves to 0, so
// that write is refused outright.
InterceptingPlatform::Verdict FaultPlatform::beforeWrite(WriteCall& write) {
  ++writes_;
  // Set anew on each write because after() reads it for the same call.
  shortened_ = shortWriteFrom_ > 0 && writes_ >= shortWriteFrom_ && write.n > 0;
  if (!shortened_) return Verdict::pass();
  write.n /= 2;
  if (write.n > 0) return Verdict::pass();
  write.result = 0;
  return Verdict::refuse(SysError(ENOSPC));
}

InterceptingPlatform::Verdict FaultPlatform::beforeExchange(ExchangeCall& exchange) {
  const int count = ++exchangesOf_[exchange.b];
  // Exchanges are counted per exchange.b: kEveryExchange uploads at 1, 3, 5 and so on,
  // kFirstExchange at 1 only. The upload comes before the swap, so it lands in the file that is
  // about to be moved away, and it is made even if the exchange is then refused.
  const bool uploadHere = (uploads_ == kEveryExchange && count % 2 == 1) ||
                          (uploads_ == kFirstExchange && count == 1);
  if (uploadHere) upload(exchange.b);
  uploadAgain_ = uploadHere && uploadAfter_;
  if (noExchange_) {
    exchange.result = kNoExchange;
    return Verdict::refuse(SysError(EINVAL));
  }
  return Verdict::pass();
}

// Goes through inner(), so the upload is not counted and meets no planned fault. The number is
// used up even when the file cannot be opened.
void FaultPlatform::upload(const char* dirFile) {
  const std::string entry = uploadEntry(++uploadsMade_);
  const Result<int> fd = inner().openAppend(dirFile);
  if (fd) {
    inner().write(fd.value(), entry.data(), entry.size());
    inner().close(fd.value());
  }
}

void FaultPlatform::after(Intercepted& call) {
  switch (call.id()) {
    case HostCall::kBreakPending: {
      BreakPendingCall& pending = *call.as<BreakPendingCall>();
      // Keeps a break the inner platform reports itself, and adds the simulated one.
      pending.result = pending.result || break_;
      return;
    }
    case HostCall::kOpenRead: {
      const OpenReadCall& open = *call.as<OpenReadCall>();
      if (!open.result || readsOf_.empty()) return;
      const std::string name(open.path);
      // Either separator ends the folder part, and a path without one is compared whole.
      const size_t slash = name.find_last_of("/\\");
      if (name.substr(slash == std::string::npos ? 0 : slash + 1) == readsOf_)
        readsByHandle_[open.result.value()] = 0;
      return;
    }
    case HostCall::kCreateTemp: {
      const Result<int>& fd = call.as<CreateTempCall>()->result;
      // The handle is known only once the call has succeeded, so it is registered here for
      // tempAware() to find.
      if (fd) tempFiles_.insert(fd.value());
      return;
    }
    case HostCall::kRead: {
      const ReadCall& read = *call.as<ReadCall>();
      auto watched = readsByHandle_.find(read.fd);
      // Only reads that brought bytes count, so the one that meets the end of the file does not.
      // mostReads_ is the highest count of a single handle, not a sum: handles with 3 and 5 reads
      // give 5.
      if (read.result && read.result.value() > 0 && watched != readsByHandle_.end() &&
          ++watched->second > mostReads_)
        mostReads_ = watched->second;
      return;
    }
    case HostCall::kWrite: {
      // What the file system refused of the rest.
      Result<long>& put = call.as<WriteCall>()->result;
      // Keeps the number of bytes written beside the error; a negative value, from a write that
      // failed by itself, keeps its own error.
      if (shortened_ && put.value() >= 0) put = Result<long>(SysError(ENOSPC), put.value());
      return;
    }
    case HostCall::kExchange:
      // After a swap that took place, the same name leads to the other file, so this second upload
      // lands there.
      if (uploadAgain_ && call.as<ExchangeCall>()->result == kExchanged)
        upload(call.as<ExchangeCall>()->b);
      return;
    default:
      return;
  }
}
