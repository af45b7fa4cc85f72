// A platform double for tests: forwards every call to another platform
// (the real host by default), counts the calls of each kind, and makes a
// chosen call fail or raise a console break on cue. Calls of no kind here
// (pause, startWriteback, writeAccess, isOwnFile, leaseBroken, endLease)
// are passed on as they are, never counted nor failed (only a break of its
// own refuses those that start work).
#ifndef DIRWEED_SUPPORT_FAULT_PLATFORM_H_
#define DIRWEED_SUPPORT_FAULT_PLATFORM_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/intercepting_platform.h"
#include "platform/platform.h"
#include "support/name_tunnel.h"

enum class Call {
  kOpenRead,
  kCreateNew,
  kCreateTemp,
  kRead,
  kWrite,
  kSeek,
  kTempRead,  // read, write and seek on the temporary file count apart
  kTempWrite,
  kTempSeek,
  kAtEof,
  kSync,
  kClose,
  kFileInfo,
  kPathInfo,
  kResolve,
  kListFolder,
  kCopyOwnerAndMode,
  kLock,
  kLink,
  kRename,  // both kinds of rename
  kRemove,
  kSyncFolder,
  kWriteStandard,
  kOpenAppend,
  kAppendRecord,
  kMakeFolder,
  kLockHolder,  // a failed query answers 0, as one that cannot tell
  kCopyRange,
  kExchange,
  kCreateUnnamed,
  kNameUnnamed,
  kLease,
  kReadLink,
  kOpenStandardInput,
  kSyncData,
  kLockByte,
  kByteLocked,  // a failed query answers kByteUnknown
  kCallKinds
};

// The entry of the `n`-th upload uploadBeforeExchange() appends.
std::string uploadEntry(int n);

const char* callName(Call kind);
// The kind whose name is `name`; false when no kind has it.
bool callNamed(const std::string& name, Call* kind);
// Whether a call of this kind may change what the disk holds: all do but
// the reads, seeks and looks, the locks, the closes and the console's
// input and output.
bool callChangesDisk(Call kind);

// How a console break comes: as Ctrl-C, or as a request to end the
// program (SIGTERM on POSIX). Windows has a single break, whatever raised it.
enum class BreakKind { kInterrupt, kTerminate };

class FaultPlatform : public InterceptingPlatform {
 public:
  explicit FaultPlatform(Platform& inner = realHost()) : InterceptingPlatform(inner) {}

  // The `n`-th call of `kind` (counted from 1 since the last reset) fails
  // with `error` instead of reaching the inner platform.
  void failAt(Call kind, int n, int error = 5 /* EIO */);
  // Every call of `kind` from the `n`-th on fails.
  void failFrom(Call kind, int n, int error = 5 /* EIO */);
  // A write from the `n`-th on stores only half of what it was given.
  void shortWriteFrom(int n);
  // A console break just before the `n`-th call of `kind`: on POSIX the
  // process sends itself the signal, on Windows the break is requested as
  // the console handler requests it.
  void breakAt(Call kind, int n, BreakKind how = BreakKind::kInterrupt);
  // A console break of this host's own, from now on: breakPending() tells
  // it, and the calls that start new work fail with EINTR as the real
  // hosts' break makes them fail (see break_guard_platform.h). The process
  // has no break for it, so that the next test starts without one. Any
  // thread may call it.
  void requestBreak() { break_ = true; }
  // Just before the `n`-th call of `kind`, writes the file `flag` and waits
  // until it is gone: a test holds the run there while it looks and acts.
  void holdAt(Call kind, int n, const std::string& flag);
  // Just before the `n`-th call of `kind`, the process is killed outright
  // (SIGKILL on POSIX, TerminateProcess on Windows): nothing of it runs
  // after that, as after a power cut or the out-of-memory killer.
  void killAt(Call kind, int n) { kills_[kind] = n; }
  // The run stops dead in the middle, in this process: `stop` is called
  // just before the `n`-th file call (every call but the writes to the
  // standard streams, counted as fileCalls() counts them), and that call
  // and every one after it fail with EIO without reaching the inner
  // platform. Over the host in memory, `stop` cuts its power, or ends the
  // process's hold on its files as a kill does; the run then unwinds
  // without touching anything.
  void stopAt(int n, std::function<void()> stop) {
    stopAt_ = n;
    stop_ = std::move(stop);
  }
  // Whether the run came to that call.
  bool stopped() const { return stopped_; }
  // `act` is called just before the `n`-th file call, which then goes on
  // as it would: another process's work (the board's upload) in the middle
  // of the run.
  void actAt(int n, std::function<void()> act) {
    actAt_ = n;
    act_ = std::move(act);
  }
  // Hard links fail as on a file system that has none.
  void withoutHardLinks() { noLinks_ = true; }
  // Names are not exchanged, as on a host that cannot.
  void withoutExchange() { noExchange_ = true; }
  // Files are created under their names, as on a host without unnamed
  // files.
  void withoutUnnamedFiles() { noUnnamed_ = true; }
  // Files are told apart as on FAT under Windows, and names tunnel (see
  // name_tunnel.h), with what is known kept in `stateFile`.
  void tunnelNames(const std::string& stateFile) {
    tunnel_ = std::make_unique<NameTunnel>(inner(), stateFile);
    forwardTo(*tunnel_);
  }
  // Just before the exchange that would give the new file the DIR name,
  // an upload's entry (uploadEntry) is appended to the DIR file, the
  // exchange's second name, through a handle of its own and unflushed, as
  // the board appends: before the first such exchange of each DIR file, or
  // before every one. The open breaks the run's lease on the file as the
  // board's would. (Each upload makes the run exchange the names back, so
  // the forward exchanges of a name are its odd ones.) The entries are
  // numbered from 1 in the order they are made.
  void uploadBeforeExchange(bool everyTime) {
    uploads_ = everyTime ? kEveryExchange : kFirstExchange;
  }
  // As uploadBeforeExchange(false), and a second upload right after that
  // exchange, to the file that then has the DIR name: the new one, which
  // the run is about to exchange back.
  void uploadAroundExchange() {
    uploads_ = kFirstExchange;
    uploadAfter_ = true;
  }

  int calls(Call kind) const { return counts_[static_cast<int>(kind)]; }
  // Counts the reads that bring in bytes on every handle openRead() opens
  // on a file whose last name is `name` (a read at the end, which brings
  // none, does not count); mostReads() is the most one such handle had.
  void countReadsOf(const std::string& name) { readsOf_ = name; }
  int mostReads() const { return mostReads_; }
  // Every call but the writes to the standard streams.
  int fileCalls() const;
  void resetCounts();

 protected:
  Verdict before(Intercepted& call) override;
  void after(Intercepted& call) override;

 private:
  struct Fault {
    int at = 0;
    bool onward = false;
    int error = 0;
  };
  // The kind `call` counts as; false for a call passed on as it is, never
  // counted nor failed.
  bool countsAs(Intercepted& call, Call* kind) const;
  Call tempAware(Call kind, int fd) const;
  // Counts the call; the error it is to fail with, or 0.
  int hit(Call kind);
  // What the calls below do when no fault is due.
  Verdict beforeWrite(WriteCall& write);
  Verdict beforeExchange(ExchangeCall& exchange);
  void upload(const char* dirFile);

  int counts_[static_cast<int>(Call::kCallKinds)] = {};
  std::map<Call, Fault> faults_;
  struct Break {
    int at = 0;
    BreakKind how = BreakKind::kInterrupt;
  };
  std::map<Call, Break> breaks_;
  std::atomic<bool> break_{false};
  struct Hold {
    int at = 0;
    std::string flag;
  };
  std::map<Call, Hold> holds_;
  std::map<Call, int> kills_;
  int actAt_ = 0;
  std::function<void()> act_;
  int stopAt_ = 0;
  std::function<void()> stop_;
  bool stopped_ = false;
  std::set<int> tempFiles_;
  int shortWriteFrom_ = 0;
  int writes_ = 0;
  bool shortened_ = false;  // the write under way was cut to half
  bool noLinks_ = false;
  bool noExchange_ = false;
  bool noUnnamed_ = false;
  std::unique_ptr<NameTunnel> tunnel_;
  enum { kNoUploads, kFirstExchange, kEveryExchange } uploads_ = kNoUploads;
  std::map<std::string, int> exchangesOf_;
  int uploadsMade_ = 0;
  bool uploadAfter_ = false;
  bool uploadAgain_ = false;  // after the exchange under way
  std::string readsOf_;
  std::map<int, int> readsByHandle_;
  int mostReads_ = 0;
};

#endif  // DIRWEED_SUPPORT_FAULT_PLATFORM_H_
