// The host services the rest of the system calls: files, the names of
// files, locks and the standard streams. Nothing outside src/platform/
// talks to the operating system for these. A Platform is handed to what
// needs it (see report/context.h); tests hand in a double that can make any
// single call fail, or a host in memory. The handles here are the host's
// own; above this layer they are held as File (platform/file.h).
#ifndef DIRWEED_PLATFORM_PLATFORM_H_
#define DIRWEED_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys_error.h"

// What a status query tells about a file.
struct FileInfo {
  enum Kind { kRegular, kDirectory, kLink, kOther };
  Kind kind = kOther;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;   // last change of the contents, in nanoseconds
  uint32_t mode = 0;        // POSIX: the mode bits 07777; 0 on Windows
  uint32_t attributes = 0;  // Windows: the FILE_ATTRIBUTE_* bits kept; 0 on POSIX
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t links = 1;  // how many names the file has
  // Whether `inode` is a number the volume keeps for the file as long as it
  // lives. Where it has none (FAT, exFAT) the host makes one up, which
  // another file can come to share: Windows gives a file created or renamed
  // to a name just renamed away the old file's creation time, and Linux's
  // vfat numbers a file anew when it is read in again. There, sameFile()
  // tells what may be so, never what is.
  bool numbered = true;

  // The same file: one device and inode.
  bool sameFile(const FileInfo& other) const {
    return device == other.device && inode == other.inode;
  }
  // The same file with the same contents as far as size and modification
  // time tell.
  bool unchangedSince(const FileInfo& earlier) const {
    return sameFile(earlier) && size == earlier.size && modifiedNs == earlier.modifiedNs;
  }
};

// Who may change a file or folder beside the trusted, as writeAccess()
// finds it: what the journal's trust asks (see app/journal_trust.h).
struct WriteAccess {
  // kThisUser: the user this process acts as; on Windows also SYSTEM,
  // Administrators and TrustedInstaller, which own what an elevated run
  // makes. kSystem: root (POSIX). kOtherUser: anyone else.
  enum Owner { kThisUser, kSystem, kOtherUser };
  Owner owner = kOtherUser;
  // The owner as a message names it: "user 1001", "DOMAIN\\name".
  std::string ownerName;
  // Anyone else who may write it, in words ("its group", "others",
  // "user 1001 through its ACL", "Everyone"); empty when nobody may. On
  // POSIX a group or other write bit, or an ACL entry that lets another
  // user or a group write; on Windows an entry that allows an account
  // outside the trusted ones to write the file (or, for a folder, to
  // delete or rename what it holds, or to change its rules or owner).
  std::string otherWriter;
  // How to take that right away, as a command for the sysop ("chmod go-w
  // PATH", "setfacl -x u:1001 PATH"); empty when nobody may write it.
  std::string fix;
  // A sticky folder (POSIX): others may add names to it, but not take
  // away or rename another user's.
  bool sticky = false;
};

// What a listing of a folder hands over for each name in it: the name, what
// it is, and the short 8.3 name the host also keeps for it (Windows, for a
// name that is no 8.3 name, on a volume that keeps them), or null. The
// texts are valid only during the call.
using FolderTake = std::function<bool(const char* name, FileInfo::Kind kind, const char* alias)>;

// A pending console break (see console_break.h) fails every call that
// starts new work: the call returns its failure with EINTR, so each
// caller unwinds along its ordinary failure path. Calls that only release,
// undo or finish what was started (close, remove, renameReplacing,
// syncFolder) still run, so that unwinding can clean up, and so does
// appendRecord, which records what was done. BreakGuardPlatform applies
// that rule to a host that only makes the system's calls; a host ends a
// call under way when a break comes during it.
//
// A call that only succeeds or fails returns a Status, which carries the
// reason of a failure; one with more outcomes returns them Reasoned, the
// reason beside the outcome; one that hands back a handle or a count
// returns a Result, the reason of a failure with it. Above this layer
// nothing reads errno.
// None of them prints anything. Callers report where it happens.
class Platform {
 public:
  virtual ~Platform();

  /// Opens `path` for reading, binary. Returns a handle; a failure holds -1.
  virtual Result<int> openRead(const char* path) = 0;
  /// Creates `path` for writing, binary, readable and writable by the owner
  /// only (the caller gives it its final permissions). Fails when anything
  /// of that name exists, a dangling link included. Returns a handle; a
  /// failure holds -1.
  virtual Result<int> createNew(const char* path) = 0;
  /// Opens `path` for appending and reading, binary: every write goes to
  /// the end of the file, whole, wherever the file position stands and
  /// whatever other handles append meanwhile. A missing file is made,
  /// readable and writable by the owner only. A symbolic link at the last
  /// component is not followed: the call fails (ELOOP on POSIX). Returns a
  /// handle; a failure holds -1.
  virtual Result<int> openAppend(const char* path) = 0;
  /// Creates the run's anonymous temporary file, open for reading and
  /// writing. It has no name anyone can see and is gone once it is closed
  /// or the process ends. Returns a handle; a failure holds -1.
  virtual Result<int> createTemp() = 0;
  /// A handle of its own on the process's standard input, for reading:
  /// closing it leaves the stream itself open. Returns a handle; a failure
  /// holds -1.
  virtual Result<int> openStandardInput() = 0;

  /// Reads up to `n` bytes. Returns the count read, 0 at the end; a failure
  /// holds -1.
  virtual Result<long> read(int fd, void* buf, size_t n) = 0;
  /// Writes `n` bytes. Returns the count written, short only when the file
  /// system refused the rest. A failure holds -1 when nothing was written,
  /// or the count when the write took part and then failed with a reason.
  virtual Result<long> write(int fd, const void* buf, size_t n) = 0;
  /// Moves the file position to `offset` bytes from the start.
  virtual Status seek(int fd, int64_t offset) = 0;
  /// True when the file position is at (or past) the end of the file. A
  /// failed query answers false, so a caller never takes an unreadable file
  /// for a finished one.
  virtual bool atEof(int fd) = 0;
  /// Flushes the file's data and metadata to stable storage.
  virtual Status sync(int fd) = 0;
  /// Flushes the bytes of a file open for reading (and its size) to stable
  /// storage, so that what was read from it is what a power cut leaves:
  /// another process may have written them without flushing. On Windows,
  /// which flushes only through a handle that may write, through a second
  /// handle of the same file opened so, sharing everything with every
  /// other holder; false with EACCES where this user may not write the
  /// file there.
  virtual Status syncData(int fd) = 0;
  /// Asks the system to start writing `length` bytes from `offset` of the
  /// file to disk now, without waiting: a hint, so that a later sync finds
  /// little left. Where the system has no such call it does nothing.
  virtual void startWriteback(int fd, int64_t offset, int64_t length) = 0;
  /// Copies `length` bytes of the file `in` from `offset` on to `out` at
  /// its file position, which moves on; the position of `in` stays. The
  /// system copies them itself, without a pass through this process.
  /// Returns the count copied (short only when `in` ends first); a failure
  /// holds -1, with ENOSYS when the host or the file systems cannot copy
  /// so (nothing was written then; the caller copies by reading and
  /// writing).
  virtual Result<int64_t> copyRange(int in, int64_t offset, int out, int64_t length) = 0;
  /// Appends the `n` bytes at the end of the file in one write, so that
  /// the records of processes appending at once never mix: `fd` comes from
  /// openAppend. With `flush`, the file's data is on stable storage when
  /// the call returns. A failure also for a short write (which may have
  /// left part of the bytes at the end). Runs even
  /// while a break is pending: it records what was done.
  virtual Status appendRecord(int fd, const void* buf, size_t n, bool flush) = 0;
  /// Releases the handle (and any lock held through it). Runs even while a
  /// break is pending.
  virtual Status close(int fd) = 0;

  /// Status of an open file.
  virtual Status fileInfo(int fd, FileInfo* info) = 0;
  /// Status of `path`: of the file a symbolic link points to when
  /// `followLinks`, else of the link itself.
  virtual Status pathInfo(const char* path, bool followLinks, FileInfo* info) = 0;
  /// The path with every symbolic link resolved, absolute.
  virtual Status resolvePath(const char* path, std::string* resolved) = 0;
  /// What the symbolic link `path` holds, as it holds it: a relative
  /// target is relative to the link's folder. Fails with EINVAL when `path`
  /// is no link, and with ENOSYS where the host cannot read links.
  virtual Status readLink(const char* path, std::string* target) = 0;
  /// Calls `take` with each name in the folder `path` ("." and ".." left out), in no order, and
  /// what the name is, as the listing tells it without following a symbolic link (kRegular,
  /// kDirectory, kLink or kOther; where the listing itself does not tell, the host asks for the
  /// name's status, not following links), and its 8.3 alias where the host keeps one (see
  /// FolderTake). The name is valid only during the call. When `take`
  /// returns false the listing stops there and the call fails: why is the
  /// caller's to know. It fails with the host's reason when the folder cannot
  /// be opened or read.
  virtual Status listFolderEach(const char* path, const FolderTake& take) = 0;
  /// The names in the folder `path`, "." and ".." left out, in no order:
  /// listFolderEach() gathered.
  Status listFolder(const char* path, std::vector<std::string>* names);
  /// What copyAttributes() carried over to the new file, and what not.
  struct AttributeCopy {
    // The owner and group are the old file's (always on Windows, where the
    // new file keeps the owner the system gave it); else the errno of the
    // refusal.
    bool ownerKept = true;
    int ownerError = 0;
    // The old file's access list is the new one's, or it had none of its
    // own: the POSIX ACL, or on Windows a DACL not merely inherited from
    // the folder. Else the errno of the failure.
    bool aclKept = true;
    int aclError = 0;
    // The other extended attributes that could not be copied, each with
    // the errno of its failure; listError when they could not be listed.
    struct Lost {
      std::string name;
      int error = 0;
    };
    std::vector<Lost> lost;
    int listError = 0;
  };
  /// Gives the open file `fd` what describes the file `from` (open as
  /// `fromFd`, with the status `from`) beside its bytes, as far as this
  /// process may: on POSIX its owner and group, its extended attributes,
  /// its permission bits and last its ACL; on Windows its explicit DACL and
  /// its attributes. `*copy` tells what could not be kept. The permission
  /// bits are the old file's, whatever its ACL's mask; without the ACL the
  /// owning group gets the ACL's group entry (within the mask) in their
  /// place. Fails only when the permissions cannot be set and differ (a
  /// file system without them has the same for every file).
  virtual Status copyAttributes(int fd, int fromFd, const FileInfo& from, AttributeCopy* copy) = 0;

  /// Who owns `path` and who else may write it (a symbolic link at the end
  /// is looked at itself, never followed). A failure when it cannot tell. The base class answers from pathInfo()'s owner and mode
  /// bits alone, as a POSIX host without ACLs would.
  virtual Status writeAccess(const char* path, WriteAccess* access);

  /// Creates the folder `path`, readable, writable and searchable by the
  /// owner only (on Windows it takes its parent's access rules, as every
  /// new folder does). Fails with EEXIST when anything of that name exists,
  /// and with ENOENT when its parent is missing: it makes one folder.
  virtual Status makeFolder(const char* path) = 0;

  enum LockResult { kLocked, kBusy, kNoLocks, kLockFailed };
  /// Takes the lock on the file `fd` is open on, without waiting: the
  /// exclusive one, or with `shared` one of any number of shared ones,
  /// which keep an exclusive holder out and are kept out by one. On
  /// kLocked, `*held` is a handle of its own that keeps the lock until it
  /// is closed, whether `fd` stays open or not: Windows replaces no file
  /// that is open, so the DIR file is closed before it is replaced, and its
  /// exclusive lock must outlive that. (A shared lock on Windows holds the
  /// file open until `*held` is closed: take it on a file that is never
  /// replaced.) kBusy when another holder keeps it out, be it in another
  /// process or behind another handle of this one; kNoLocks when the file
  /// system has no locks for such a file (some network ones). Locks are
  /// advisory: they keep runs of this program apart, nothing else. A lock
  /// is taken anew, never changed: ask for another kind only through a
  /// handle that holds none.
  virtual Reasoned<LockResult> lock(int fd, int* held, bool shared = false) = 0;
  /// Who holds a lock on a file, as far as the host tells.
  struct LockHolder {
    /// Its process id; 0 when the host cannot tell.
    int pid = 0;
    /// Its command name (Linux: /proc/PID/comm); empty when not told.
    std::string command;
    /// A run of this program holds it: on Linux, a process of this very
    /// executable file or one named dirweed; on Windows, whatever keeps an
    /// exclusive lock out, which is this program's own named mutex there.
    bool thisProgram = false;
  };
  /// A process that holds a lock on the file `fd` is open on which would
  /// keep an exclusive lock of this process out: pid 0 when none does, or
  /// when the host cannot tell (Windows never tells the pid). This
  /// process's own locks are left out. Only for what a message says: the
  /// holder may be gone by the time it is printed.
  virtual LockHolder lockHolder(int fd) = 0;
  /// Takes the exclusive lock on the one byte at `offset` of the file `fd`
  /// is open on (it may lie past the file's end), without waiting. Such
  /// locks keep out only a lock of the same byte: neither lock()'s locks
  /// nor those of other bytes. On kLocked, `*held` is a handle of its own
  /// that keeps the lock until it is closed, whether `fd` stays open or
  /// not, and the system lets it go when the process ends, however it ends.
  /// kBusy when another holder has the byte, be it in another process or
  /// behind another handle of this one; kNoLocks when the file system has
  /// no such locks.
  virtual Reasoned<LockResult> lockByte(int fd, uint64_t offset, int* held) = 0;
  enum ByteLock { kByteFree, kByteHeld, kByteUnknown };
  /// Whether another holder has the byte at `offset` of the file `fd` is
  /// open on locked, as lockByte() locks it, taking nothing. kByteUnknown,
  /// with its reason, when the host cannot tell: no such locks there, or a
  /// lock it cannot tell from a lockByte() one (NFS, which covers the whole
  /// file with lock()'s locks, and others' locks over more than the byte).
  virtual Reasoned<ByteLock> byteLocked(int fd, uint64_t offset) = 0;
  /// Waits `milliseconds`. Fails with EINTR when a break is pending
  /// or comes meanwhile.
  virtual Status pause(int milliseconds) = 0;

  enum LinkResult { kLinked, kNoLinks, kLinkFailed };
  /// Gives the file `from` the second name `to`; fails when `to` exists.
  /// kNoLinks when the file system (or its policy) allows no hard link here.
  virtual Reasoned<LinkResult> hardLink(const char* from, const char* to) = 0;
  /// Renames `from` to `to`; fails with EEXIST when `to` exists. Never
  /// replaces a file, not even for a moment.
  virtual Status renameNoReplace(const char* from, const char* to) = 0;
  /// Renames `from` to `to`, replacing whatever file `to` names (a symbolic
  /// link is replaced itself, never followed), in one step: `to` always
  /// names either the old or the new file. Runs even while a break is
  /// pending, since it finishes or undoes a replacement.
  virtual Status renameReplacing(const char* from, const char* to) = 0;
  enum ExchangeResult { kExchanged, kNoExchange, kExchangeFailed };
  /// Swaps the names `a` and `b`, both of which must exist, in one step:
  /// each name always names one of the two files. kNoExchange, with
  /// nothing changed, where the host or the file system cannot (Windows,
  /// an old kernel, FAT). Runs even while a break is pending, since it also
  /// undoes an exchange.
  virtual Reasoned<ExchangeResult> exchange(const char* a, const char* b) = 0;
  /// Creates a file in the folder `folder` that has no name yet, open for
  /// reading and writing, readable and writable by the owner only: it is
  /// gone when closed unless nameUnnamed() gave it one. A failure (holding
  /// -1) with ENOSYS where the host or the file system cannot (the caller
  /// then creates it under its name with createNew()).
  virtual Result<int> createUnnamed(const char* folder) = 0;
  /// Gives the file createUnnamed() made the name `path`; fails (EEXIST)
  /// when anything of that name exists, never replacing it.
  virtual Status nameUnnamed(int fd, const char* path) = 0;

  enum LeaseResult { kLeased, kOpenForWriting, kNoLeases };
  /// Asks to be told when another process opens the file `fd` (opened for
  /// reading) for writing or truncates it, and refuses while one has it
  /// open so: kOpenForWriting then. Another process's open that comes
  /// while the lease is held is let through at once, and leaseBroken()
  /// then says so. kNoLeases (with the reason) where the host cannot tell: no
  /// leases there, or this process may not take one on the file. One
  /// lease at a time per process; `fd` must stay open while it is held
  /// (the lease ends with the last handle of the open file).
  virtual Reasoned<LeaseResult> takeLease(int fd) = 0;
  /// True when a process opened the leased file (`fd`, as for endLease)
  /// for writing since takeLease(); the lease is gone then, or going.
  virtual bool leaseBroken(int fd) = 0;
  /// Lets the lease go (the handle may be any handle of the same open
  /// file), if it is still held. Runs even while a break is pending.
  virtual void endLease(int fd) = 0;

  /// Deletes the name `path` (a symbolic link itself, never its target),
  /// read-only or not. Runs even while a break is pending.
  virtual Status remove(const char* path) = 0;
  /// Flushes the folder `path` to stable storage, so renames in it last.
  /// Runs even while a break is pending.
  virtual Status syncFolder(const char* path) = 0;
  /// Whether the file `path`, which `info` describes (not following a
  /// link), belongs to the user this process acts as: on POSIX its owner is
  /// the effective user; on Windows its owner is the one the files this
  /// process makes get (the token's owner). False where the host cannot
  /// tell, as on a volume that keeps no owners.
  virtual bool isOwnFile(const char* path, const FileInfo& info);

  /// Writes to standard output (1) or standard error (2). Returns the count
  /// written, or -1. Unless `evenAfterBreak`, a break fails it, also while
  /// it waits on a stream nobody reads; with `evenAfterBreak` it gives up
  /// after a short wait instead.
  virtual Result<long> writeStandard(int stream, const void* buf, size_t n,
                                     bool evenAfterBreak) = 0;

  /// Whether a console break is pending: on the real hosts once a break
  /// came to the process (see console_break.h), until it ends. A host in
  /// memory and the tests' doubles keep a break of their own.
  virtual bool breakPending() = 0;
  /// The value of the environment variable `name`, as this run was given
  /// it; false when it is not set. On Windows it is spelt in the console's
  /// OEM code page, as hostArguments() spells the command line.
  virtual bool environment(const char* name, std::string* value) = 0;
};

// Whether anything is named `path` (a symbolic link itself, not what it
// points to). kUnknown, with the query's reason beside it, when the query
// failed for another reason than the name's absence.
enum class Presence { kAbsent, kPresent, kUnknown };
Reasoned<Presence> presenceOf(Platform& platform, const char* path, FileInfo* info);

// WriteAccess from a file's owner and mode bits alone, `path` naming it in
// the fix: what a POSIX host without ACLs tells.
void modeWriteAccess(const FileInfo& info, const std::string& path, WriteAccess* access);


// This process's id, as the host numbers processes.
int hostProcessId();
// The user this process acts as on files (its effective user id), as
// FileInfo::owner numbers users. 0 on Windows, where every FileInfo's owner
// is 0 too (Platform::isOwnFile() asks there).
uint32_t hostUserId();

// The real host: the system's calls under the break's rule. The program's
// entry point hands it to the run; tests hand it, or a double around it,
// to what they test. Nothing looks it up on its own.
Platform& realHost();
// The system's calls alone, without the break's rule: what realHost() wraps.
Platform& systemHost();

#endif  // DIRWEED_PLATFORM_PLATFORM_H_
