// A host held wholly in memory, for tests: a tree of folders, files and
// symbolic links that behaves as a POSIX file system does, the same on
// every host, with no scratch files and no host's own error texts.
//
// Paths use '/' only. An absolute path starts at the root "/"; any other
// path is taken relative to the current folder kCurrentFolder ("/work"),
// which exists from the start. "." and ".." mean what they mean on POSIX.
// Every file is an inode of device 1 (numbers count up from 2, the root's
// being 1), unless it lies under a folder mountDevice() made the root of a
// device of its own; its owner is the running user (hostUserId()), its
// group 0. Modes are recorded and copied, never enforced (as for root).
// Modification times are a counter, not a clock.
//
// What a power cut keeps: a file's bytes and mode as its last sync() or
// appendRecord(flush) left them (its bytes alone after syncData()), and a
// folder's names as its last syncFolder() left them; nothing reaches the
// disk by itself, and a flush carries nothing but what it flushes, as
// when every file and folder lay on a device of its own (a journal on
// another file system than the DIR files, as the default one often is).
// powerCut() drops everything else (a new name, a rename, a remove,
// unsynced bytes, unnamed and temporary files) and closes every handle,
// the worst a crash under ext4's data=ordered can leave.
//
// Not thread-safe. Unlike the real hosts it never refuses work for a
// pending console break, so that a wrapper can add that rule to any host.
#ifndef DIRWEED_SUPPORT_MEMORY_PLATFORM_H_
#define DIRWEED_SUPPORT_MEMORY_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

class MemoryPlatform : public Platform {
 public:
  static constexpr const char* kCurrentFolder = "/work";

  MemoryPlatform();
  ~MemoryPlatform() override;
  MemoryPlatform(const MemoryPlatform&) = delete;
  MemoryPlatform& operator=(const MemoryPlatform&) = delete;

  // Set-ups and queries for tests. What the set-ups make is durable at
  // once, as if it had been there before the run.

  // Makes the file `path` (and any folder missing on the way) hold
  // `bytes`; an existing file keeps its inode. The test fails when it
  // cannot.
  void writeFile(const std::string& path, const std::string& bytes);
  // Makes the folder `path` and any missing on the way.
  void makeFolders(const std::string& path);
  // Makes the folder `path` (and any missing on the way), which must be
  // new or empty, the root of a device of its own: what is made in it lies
  // on that device, and nothing is renamed or linked between devices
  // (EXDEV).
  void mountDevice(const std::string& path);
  // Makes the symbolic link `path` that holds `target`.
  void makeLink(const std::string& target, const std::string& path);
  // Gives the file or folder `path` the mode bits `mode` (07777).
  void setMode(const std::string& path, uint32_t mode);
  // Gives `path` (a link itself) the owner `owner` (by default the running
  // user's, hostUserId()).
  void setOwner(const std::string& path, uint32_t owner);
  // The bytes of the file `path` (links followed); nothing when there is
  // no such file.
  std::optional<std::string> readFile(const std::string& path);
  // Whether anything is named `path` (a link itself, not what it points to).
  bool exists(const std::string& path);
  // The names in the folder `path`, sorted; empty when there is none.
  std::vector<std::string> names(const std::string& folder);

  // What openStandardInput() handles read, from the start.
  void setStandardInput(const std::string& bytes);
  // All writeStandard() wrote to each stream.
  const std::string& standardOutputText() const { return stdout_; }
  const std::string& standardErrorText() const { return stderr_; }

  // A console break: breakPending() tells it from now on. This host
  // refuses no work for it (see above); a BreakGuardPlatform around it does.
  void requestBreak() { breakPending_ = true; }
  // Sets the environment variable `name` to `value`, or takes it away
  // (std::nullopt). None is set at first.
  void setVariable(const std::string& name, const std::optional<std::string>& value);

  // How many handles are open (lock holders included).
  int openHandles() const { return static_cast<int>(handles_.size()); }

  // Loses everything not made durable, and closes every handle.
  void powerCut();
  // Closes every handle, as the system does for a process that ends, be it
  // killed: its locks go, and so do its unnamed and temporary files; every
  // change stays.
  void endProcess();
  // Makes everything durable, as the system does by itself in the end.
  void writeBack();
  // The bytes of the file `path` that a power cut now would leave in it
  // (links followed; the name as it is now); nothing when there is no
  // such file.
  std::optional<std::string> flushedBytes(const std::string& path);

  // From now on files are told apart as on FAT under Windows, which keeps
  // no file numbers: by a number made up for each file (its creation time
  // there), FileInfo::numbered false. And names tunnel: a file created or
  // renamed to a name that was renamed away, removed or replaced before
  // takes the number of the file that left it, as Windows gives it that
  // file's creation time (for 15 seconds; here until the name is used, or
  // a power cut). A hard link or an exchange of names tunnels nothing.
  void tunnelNames() { tunnelling_ = true; }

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
  // Always -1 with ENOSYS: callers copy by reading and writing.
  Result<int64_t> copyRange(int in, int64_t offset, int out, int64_t length) override;
  Status appendRecord(int fd, const void* buf, size_t n, bool flush) override;
  Status close(int fd) override;
  Status fileInfo(int fd, FileInfo* info) override;
  Status pathInfo(const char* path, bool followLinks, FileInfo* info) override;
  Status resolvePath(const char* path, std::string* resolved) override;
  Status readLink(const char* path, std::string* target) override;
  // `take` may change the folder meanwhile: each name that is there when
  // the listing comes to it is given once.
  Status listFolderEach(const char* path, const FolderTake& take) override;
  // Copies the mode bits (and the Windows attributes) of `from`; everything
  // else counts as kept.
  Status copyAttributes(int fd, int fromFd, const FileInfo& from, AttributeCopy* copy) override;
  Status makeFolder(const char* path) override;
  Status writeAccess(const char* path, WriteAccess* access) override;
  Reasoned<LockResult> lock(int fd, int* held, bool shared = false) override;
  // Always 0: every lock is this process's own.
  LockHolder lockHolder(int fd) override;
  Reasoned<LockResult> lockByte(int fd, uint64_t offset, int* held) override;
  Reasoned<ByteLock> byteLocked(int fd, uint64_t offset) override;
  // Returns true at once.
  Status pause(int milliseconds) override;
  Reasoned<LinkResult> hardLink(const char* from, const char* to) override;
  Status renameNoReplace(const char* from, const char* to) override;
  Status renameReplacing(const char* from, const char* to) override;
  Reasoned<ExchangeResult> exchange(const char* a, const char* b) override;
  Result<int> createUnnamed(const char* folder) override;
  Status nameUnnamed(int fd, const char* path) override;
  // kNoLeases with ENOSYS: no leases here.
  Reasoned<LeaseResult> takeLease(int fd) override;
  bool leaseBroken(int fd) override;
  void endLease(int fd) override;
  Status remove(const char* path) override;
  Status syncFolder(const char* path) override;
  // Appends to standardOutputText() (1) or standardErrorText() (2).
  Result<long> writeStandard(int stream, const void* buf, size_t n, bool evenAfterBreak) override;
  // From requestBreak().
  bool breakPending() override { return breakPending_; }
  // As setVariable() set it.
  bool environment(const char* name, std::string* value) override;

 private:
  struct Node;
  using NodePtr = std::shared_ptr<Node>;
  struct OpenFile;
  struct Lookup;

  // Walks `path`; see memory_platform.cc.
  bool lookUp(const std::string& path, bool followLast, Lookup* found);
  bool lookUpExisting(const std::string& path, bool followLast, Lookup* found);
  // Looks up the folder a new name goes in: false (errno set) unless that
  // folder exists.
  bool lookUpForNew(const std::string& path, Lookup* found);
  int open(const NodePtr& node, bool readable, bool writable, bool append);
  OpenFile* handle(int fd);
  NodePtr newNode(int kind);
  // `arriving`: a file that newly takes the name (made, or renamed there),
  // which takes a tunnelled number.
  void addName(Node& folder, const std::string& name, const NodePtr& node, bool arriving = false);
  void dropName(Node& folder, const std::string& name);
  bool rename(const char* from, const char* to, bool replace);
  void touch(Node& node);
  void describe(const Node& node, FileInfo* info) const;
  void fail(const std::string& what, const std::string& path);

  NodePtr root_;
  std::map<int, std::shared_ptr<OpenFile>> handles_;
  std::shared_ptr<OpenFile> stdin_;
  std::string stdout_;
  std::string stderr_;
  bool breakPending_ = false;
  std::map<std::string, std::string> environment_;
  int nextFd_ = 3;
  uint64_t nextInode_ = 1;
  uint64_t nextDevice_ = 2;
  int64_t clock_ = 0;
  bool tunnelling_ = false;
  // The number each name left, by its folder, while tunnelling.
  std::map<std::pair<const Node*, std::string>, uint64_t> tunnelled_;
};

#endif  // DIRWEED_SUPPORT_MEMORY_PLATFORM_H_
