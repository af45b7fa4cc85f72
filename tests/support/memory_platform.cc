/*
 * Holds a whole file system in memory in two states: the live one that calls see and the durable
 * one that a power cut leaves. A path goes through lookUp() to a node, and an open call puts a
 * number for that node into handles_, through which reads, writes and locks then go. Platform
 * calls change the live state, and sync(), syncData(), syncFolder() or a flushed record copy parts
 * of it over; the set-up methods that make files, folders and links write both. powerCut() throws
 * the live state away and endProcess() just the handles.
 */
#include "support/memory_platform.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>

#include <gtest/gtest.h>

#include "platform/host_status.h"

namespace {

// How many symbolic links one lookup follows before it gives up, as Linux.
const int kMostLinks = 40;

// The components of `path` between its '/'s, empty ones left out.
std::deque<std::string> componentsOf(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  // A start equal to the size still runs once and finds nothing, so "/a//b/" gives "a" and "b",
  // and an empty path gives no parts.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The folder part of `path` as given: "." when it has none.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// A file, folder or link apart from its names. It lives as long as a live or durable entry, a
// handle or a lookup holds it, so a removed file can still be read through an open handle, and
// comes back after a power cut if its folder was not synced.
struct MemoryPlatform::Node {
  enum Kind { kFile, kFolder, kLink };
  explicit Node(Kind k, uint64_t number) : kind(k), inode(number) {}

  // What a power cut may lose: the contents, the mode (and the Windows
  // attributes copyAttributes() carries over) and the time.
  struct Content {
    std::string bytes;
    uint32_t mode = 0600;
    uint32_t attributes = 0;
    int64_t modifiedNs = 0;
  };

  Kind kind;
  uint64_t inode;
  uint64_t device = 0;      // that of the folder it was made in; 1 where there is none
  uint64_t madeUp = inode;  // the number a volume without numbers shows
  Content live;
  Content durable;
  std::string target;  // a link's
  uint32_t owner = hostUserId();
  // A folder's names, as they are and as a power cut leaves them.
  std::map<std::string, NodePtr> entries;
  std::map<std::string, NodePtr> durableEntries;
  // Kept by addName() and dropName() and counted afresh by powerCut(); for a folder describe()
  // works out its own number.
  uint32_t links = 0;    // names in the tree as it is
  bool namable = false;  // made by createUnnamed() and not named yet
  // Either some shared locks or one exclusive lock, not both: lock() sees to it.
  int sharedLocks = 0;
  bool exclusiveLock = false;
  std::set<uint64_t> lockedBytes;  // by lockByte(), of any open file
};

// An open file: what handles share (a lock holder shares its handle's).
struct MemoryPlatform::OpenFile {
  enum Lock { kNone, kShared, kExclusive };
  OpenFile(NodePtr n, bool r, bool w, bool a)
      : node(std::move(n)), readable(r), writable(w), append(a) {}
  // Runs when the last handle that shares this open file goes, which is what frees its lock and
  // bytes.
  ~OpenFile() {
    unlock();
    for (uint64_t byte : bytes) node->lockedBytes.erase(byte);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  void unlock() {
    if (lock == kShared) --node->sharedLocks;
    if (lock == kExclusive) node->exclusiveLock = false;
    lock = kNone;
  }

  NodePtr node;
  int64_t position = 0;
  bool readable;
  bool writable;
  bool append;
  Lock lock = kNone;
  std::set<uint64_t> bytes;  // the bytes it holds locked
};

// Where a path leads. `chain` runs from the root to the folder that holds
// the last component, `names` spells that folder's absolute path; `node`
// is what the last component names, null when nothing does. For the root
// itself `chain` is empty.
struct MemoryPlatform::Lookup {
  // Grows together with `names`, one longer because the root has no name: /a/b/c gives the chain
  // root, a, b, the names a, b and the name c.
  std::vector<NodePtr> chain;
  std::vector<std::string> names;
  std::string name;
  NodePtr node;

  // Not for the root itself, whose chain is empty. When lookUp() succeeds with a null `node`, the
  // chain holds at least the root, so creators may call this.
  Node& folder() const { return *chain.back(); }
  std::string absolute() const {
    std::string path;
    for (const std::string& part : names) path += "/" + part;
    if (!name.empty()) path += "/" + name;
    return path.empty() ? "/" : path;
  }
};

MemoryPlatform::MemoryPlatform() {
  root_ = newNode(Node::kFolder);
  root_->device = 1;
  root_->live.mode = root_->durable.mode = 0755;
  root_->links = 1;
  makeFolders(kCurrentFolder);
}

MemoryPlatform::~MemoryPlatform() = default;

MemoryPlatform::NodePtr MemoryPlatform::newNode(int kind) {
  // Without a name, a device or a link until addName() places it. Only `live` is set: a file whose
  // name is synced but whose contents are not comes back from a power cut empty, with mode 0600.
  NodePtr node = std::make_shared<Node>(static_cast<Node::Kind>(kind), nextInode_++);
  node->live.mode = kind == Node::kFolder ? 0700 : kind == Node::kLink ? 0777 : 0600;
  touch(*node);
  return node;
}

// A counter, not the host's clock: each change gets a time of its own, 1000 ns after the one
// before, so no two changes look simultaneous.
void MemoryPlatform::touch(Node& node) { node.live.modifiedNs = ++clock_ * 1000; }

void MemoryPlatform::addName(Node& folder, const std::string& name, const NodePtr& node,
                             bool arriving) {
  // Only a node not placed yet takes the folder's device; a renamed or linked one keeps its own.
  if (node->device == 0) node->device = folder.device;
  auto tunnel = tunnelled_.find({&folder, name});
  // A file that arrives at a name dropped earlier shows the number of the file that had it: with 5
  // removed from DIR1, file 7 renamed to DIR1 shows 5. The record is used up by this.
  if (tunnel != tunnelled_.end() && arriving) {
    node->madeUp = tunnel->second;
    tunnelled_.erase(tunnel);
  }
  folder.entries[name] = node;
  ++node->links;
  touch(folder);
}

// Takes the name out of the live tree; durableEntries still has it until the folder is synced.
void MemoryPlatform::dropName(Node& folder, const std::string& name) {
  auto it = folder.entries.find(name);
  if (it == folder.entries.end()) return;
  if (tunnelling_ && it->second->kind == Node::kFile)
    tunnelled_[{&folder, name}] = it->second->madeUp;
  // Before the erase, which may free the node.
  --it->second->links;
  folder.entries.erase(it);
  touch(folder);
}

void MemoryPlatform::fail(const std::string& what, const std::string& path) {
  ADD_FAILURE() << "memory host: cannot " << what << " " << path << " (errno " << errno << ")";
}

// Follows the components one by one from the root, or from the current
// folder; "." stays, ".." goes up (never above the root). A link in the
// middle is always followed, the last one only with `followLast` or a
// trailing '/'. False, with errno set, when the way is barred: a missing
// or non-folder component before the last, or too many links.
// The same, for a name that must be there: ENOENT when it is not.
bool MemoryPlatform::lookUpExisting(const std::string& path, bool followLast, Lookup* found) {
  if (!lookUp(path, followLast, found)) return false;
  if (found->node) return true;
  errno = ENOENT;
  return false;
}

// `found` is written only on success. A missing last component counts as success with a null
// `node`, which lets the callers that create something use folder() and `name`.
bool MemoryPlatform::lookUp(const std::string& path, bool followLast, Lookup* found) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string full = path[0] == '/' ? path : std::string(kCurrentFolder) + "/" + path;
  const bool trailingSlash = full.back() == '/';
  std::deque<std::string> todo = componentsOf(full);
  Lookup at;
  at.chain.push_back(root_);
  int linksFollowed = 0;
  while (!todo.empty()) {
    const std::string part = todo.front();
    todo.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (at.chain.size() > 1) {
        at.chain.pop_back();
        at.names.pop_back();
      }
      continue;
    }
    const bool last = todo.empty();
    Node& folder = at.folder();
    auto it = folder.entries.find(part);
    if (it == folder.entries.end()) {
      if (!last) {
        errno = ENOENT;
        return false;
      }
      at.name = part;
      *found = at;
      return true;
    }
    const NodePtr& child = it->second;
    if (child->kind == Node::kLink && (!last || followLast || trailingSlash)) {
      // The 41st link fails, which is what ends a link that leads to itself.
      if (++linksFollowed > kMostLinks) {
        errno = ELOOP;
        return false;
      }
      std::deque<std::string> target = componentsOf(child->target);
      if (!child->target.empty() && child->target[0] == '/') {
        // An absolute target starts over at the root; a relative one goes on from the folder that
        // holds the link.
        at.chain.resize(1);
        at.names.clear();
      }
      // The target goes in front of what is left: with /a leading to "b/c", the path /a/d has d
      // left and goes on with b, c, d.
      todo.insert(todo.begin(), target.begin(), target.end());
      continue;
    }
    if (last) {
      if (trailingSlash && child->kind != Node::kFolder) {
        errno = ENOTDIR;
        return false;
      }
      at.name = part;
      at.node = child;
      *found = at;
      return true;
    }
    if (child->kind != Node::kFolder) {
      errno = ENOTDIR;
      return false;
    }
    at.chain.push_back(child);
    at.names.push_back(part);
  }
  // The path ends in a folder reached by "." or "..", or is the root.
  at.node = at.chain.back();
  at.chain.pop_back();
  // "/a/b/.." ends with the chain root, a: a becomes the node, the root its folder and "a" its
  // name. For "/" both lists end up empty.
  if (!at.names.empty()) {
    at.name = at.names.back();
    at.names.pop_back();
  }
  *found = at;
  return true;
}

bool MemoryPlatform::lookUpForNew(const std::string& path, Lookup* found) {
  // The last link is not followed, so a link that leads nowhere still counts as a name in use.
  if (!lookUp(path, false, found)) return false;
  if (found->node) {
    errno = EEXIST;
    return false;
  }
  return true;
}

int MemoryPlatform::open(const NodePtr& node, bool readable, bool writable, bool append) {
  // Numbers go up and are not given out again, so a closed one answers EBADF and cannot reach a
  // later file.
  const int fd = nextFd_++;
  handles_[fd] = std::make_shared<OpenFile>(node, readable, writable, append);
  return fd;
}

// The pointer is borrowed from handles_ and holds until the last handle of that open file is
// closed.
MemoryPlatform::OpenFile* MemoryPlatform::handle(int fd) {
  auto it = handles_.find(fd);
  if (it == handles_.end()) {
    errno = EBADF;
    return nullptr;
  }
  return it->second.get();
}

void MemoryPlatform::makeFolders(const std::string& path) {
  if (path.empty()) return fail("make the folder", path);
  const std::string full = path[0] == '/' ? path : std::string(kCurrentFolder) + "/" + path;
  std::string prefix;
  for (const std::string& part : componentsOf(full)) {
    prefix += "/" + part;
    Lookup at;
    if (!lookUp(prefix, true, &at)) return fail("make the folder", prefix);
    if (at.node) {
      if (at.node->kind != Node::kFolder) {
        errno = ENOTDIR;
        return fail("make the folder", prefix);
      }
      continue;
    }
    NodePtr folder = newNode(Node::kFolder);
    folder->durable = folder->live;
    addName(at.folder(), at.name, folder);
    at.folder().durableEntries[at.name] = folder;
  }
}

void MemoryPlatform::mountDevice(const std::string& path) {
  makeFolders(path);
  Lookup at;
  // The folder has to be empty because files take their device when they are named: those already
  // there would keep the old one. Every refusal here is reported as ENOTEMPTY.
  if (!lookUpExisting(path, true, &at) || at.node->kind != Node::kFolder ||
      !at.node->entries.empty()) {
    errno = ENOTEMPTY;
    return fail("mount a device on", path);
  }
  at.node->device = nextDevice_++;
}

void MemoryPlatform::writeFile(const std::string& path, const std::string& bytes) {
  makeFolders(folderOf(path));
  Lookup at;
  if (!lookUp(path, true, &at)) return fail("write", path);
  if (at.node && at.node->kind != Node::kFile) {
    errno = EISDIR;
    return fail("write", path);
  }
  // A file that exists keeps its node, so its other names and open handles see the new bytes.
  NodePtr file = at.node;
  if (!file) {
    file = newNode(Node::kFile);
    addName(at.folder(), at.name, file);
    at.folder().durableEntries[at.name] = file;
  }
  file->live.bytes = bytes;
  touch(*file);
  // After touch(), so that the durable copy carries the new time as well.
  file->durable = file->live;
}

void MemoryPlatform::makeLink(const std::string& target, const std::string& path) {
  Lookup at;
  if (!lookUpForNew(path, &at)) return fail("make the link", path);
  NodePtr link = newNode(Node::kLink);
  link->target = target;
  link->durable = link->live;
  addName(at.folder(), at.name, link);
  at.folder().durableEntries[at.name] = link;
}

void MemoryPlatform::setMode(const std::string& path, uint32_t mode) {
  Lookup at;
  if (!lookUp(path, true, &at) || !at.node) return fail("set the mode of", path);
  // Both states get the mode alone; unsynced bytes stay unsynced. The mask drops file type bits:
  // 0100644 becomes 0644.
  at.node->live.mode = at.node->durable.mode = mode & 07777;
}

void MemoryPlatform::setOwner(const std::string& path, uint32_t owner) {
  Lookup at;
  if (!lookUp(path, false, &at) || !at.node) return fail("set the owner of", path);
  at.node->owner = owner;
}

// Judged from the mode and owner of the name itself. The open calls here do not test the mode, so
// a read-only file opens all the same.
Status MemoryPlatform::writeAccess(const char* path, WriteAccess* access) {
  FileInfo info;
  if (!pathInfo(path, false, &info)) return hostStatus(false);
  modeWriteAccess(info, path, access);
  return hostStatus(true);
}

std::optional<std::string> MemoryPlatform::readFile(const std::string& path) {
  Lookup at;
  if (!lookUp(path, true, &at) || !at.node || at.node->kind != Node::kFile) return std::nullopt;
  return at.node->live.bytes;
}

bool MemoryPlatform::exists(const std::string& path) {
  Lookup at;
  return lookUp(path, false, &at) && at.node;
}

std::vector<std::string> MemoryPlatform::names(const std::string& folder) {
  std::vector<std::string> list;
  listFolder(folder.c_str(), &list);
  std::sort(list.begin(), list.end());
  return list;
}

void MemoryPlatform::setStandardInput(const std::string& bytes) {
  NodePtr input = newNode(Node::kFile);
  input->live.bytes = bytes;
  stdin_ = std::make_shared<OpenFile>(input, true, false, false);
}

void MemoryPlatform::powerCut() {
  // First, while the lock counts are still right: each open file takes its lock off its node as it
  // goes, and after the reset below a shared one would bring sharedLocks to -1.
  handles_.clear();
  tunnelled_.clear();
  // What the disk holds: the durable names from the root down. A folder
  // whose name was moved and synced in two places turns up twice; it is
  // restored once.
  std::vector<Node*> kept;
  std::set<Node*> seen;
  std::vector<Node*> todo{root_.get()};
  seen.insert(root_.get());
  while (!todo.empty()) {
    Node* node = todo.back();
    todo.pop_back();
    kept.push_back(node);
    node->live = node->durable;
    node->namable = false;
    node->sharedLocks = 0;
    node->exclusiveLock = false;
    node->lockedBytes.clear();
    node->links = 0;
    if (node->kind != Node::kFolder) continue;
    // Names made or moved since the folder's last sync go and the old ones return: after a rename
    // without syncFolder() the file is back under its old name.
    node->entries = node->durableEntries;
    for (auto& entry : node->entries) {
      if (seen.insert(entry.second.get()).second) todo.push_back(entry.second.get());
    }
  }
  root_->links = 1;
  // A second pass, since a count made during the walk would be wiped when the node itself is
  // reached later. A file with two durable names ends with 2 links.
  for (Node* node : kept) {
    for (auto& entry : node->entries) ++entry.second->links;
  }
}

// A killed process loses its handles and with them its locks, but what it wrote stays live, synced
// or not.
void MemoryPlatform::endProcess() { handles_.clear(); }

// Makes the whole live tree durable. The walk follows the live names, where powerCut() follows the
// durable ones.
void MemoryPlatform::writeBack() {
  std::set<Node*> seen;
  std::vector<Node*> todo{root_.get()};
  while (!todo.empty()) {
    Node* node = todo.back();
    todo.pop_back();
    if (!seen.insert(node).second) continue;
    node->durable = node->live;
    node->durableEntries = node->entries;
    for (auto& entry : node->entries) todo.push_back(entry.second.get());
  }
}

std::optional<std::string> MemoryPlatform::flushedBytes(const std::string& path) {
  Lookup at;
  if (!lookUp(path, true, &at) || !at.node || at.node->kind != Node::kFile) return std::nullopt;
  return at.node->durable.bytes;
}

Result<int> MemoryPlatform::openRead(const char* path) {
  Lookup at;
  if (!lookUpExisting(path, true, &at)) return hostHandle(-1);
  // A folder opens too, so that sync() can be called on it; read() then answers EISDIR.
  return open(at.node, true, false, false);
}

Result<int> MemoryPlatform::createNew(const char* path) {
  Lookup at;
  if (!lookUpForNew(path, &at)) return hostHandle(-1);
  NodePtr file = newNode(Node::kFile);
  // A live name only: without a syncFolder() on its folder the file is gone after a power cut,
  // even when its contents were synced.
  addName(at.folder(), at.name, file, true);
  return open(file, false, true, false);
}

Result<int> MemoryPlatform::openAppend(const char* path) {
  Lookup at;
  if (!lookUp(path, false, &at)) return hostHandle(-1);
  if (at.node) {
    // lookUp() left the last link unfollowed, and it is refused here, so nothing is appended
    // through a link.
    if (at.node->kind == Node::kLink) {
      errno = ELOOP;
      return hostHandle(-1);
    }
    if (at.node->kind == Node::kFolder) {
      errno = EISDIR;
      return hostHandle(-1);
    }
    return open(at.node, true, true, true);
  }
  NodePtr file = newNode(Node::kFile);
  addName(at.folder(), at.name, file, true);
  return open(file, true, true, true);
}

Result<int> MemoryPlatform::createTemp() { return open(newNode(Node::kFile), true, true, false); }

Result<int> MemoryPlatform::openStandardInput() {
  if (!stdin_) setStandardInput("");
  const int fd = nextFd_++;
  // Each handle shares one open file, so a second one reads on where the first stopped.
  handles_[fd] = stdin_;
  return fd;
}

Result<long> MemoryPlatform::read(int fd, void* buf, size_t n) {
  OpenFile* file = handle(fd);
  if (!file) return hostCount(-1);
  if (!file->readable) {
    errno = EBADF;
    return hostCount(-1);
  }
  if (file->node->kind == Node::kFolder) {
    errno = EISDIR;
    return hostCount(-1);
  }
  const std::string& bytes = file->node->live.bytes;
  const size_t from = static_cast<size_t>(file->position);
  // A position past the end is allowed by seek() and reads as the end. With 10 bytes, position 8
  // and n 4, the count below is 2.
  if (from >= bytes.size()) return 0;
  const size_t count = std::min(n, bytes.size() - from);
  std::memcpy(buf, bytes.data() + from, count);
  file->position += static_cast<int64_t>(count);
  return static_cast<long>(count);
}

Result<long> MemoryPlatform::write(int fd, const void* buf, size_t n) {
  OpenFile* file = handle(fd);
  if (!file) return hostCount(-1);
  if (!file->writable) {
    errno = EBADF;
    return hostCount(-1);
  }
  std::string& bytes = file->node->live.bytes;
  // Looked up at every write, so bytes another handle has added are not overwritten.
  if (file->append) file->position = static_cast<int64_t>(bytes.size());
  const size_t at = static_cast<size_t>(file->position);
  // Past the end, the gap reads as zeros.
  if (bytes.size() < at + n) bytes.resize(at + n, '\0');
  // With "abc", position 5 and n 2 the string was grown to 7 bytes: bytes 3 and 4 stay zero, 5 and
  // 6 are replaced here.
  bytes.replace(at, n, static_cast<const char*>(buf), n);
  file->position += static_cast<int64_t>(n);
  touch(*file->node);
  return static_cast<long>(n);
}

Status MemoryPlatform::seek(int fd, int64_t offset) {
  OpenFile* file = handle(fd);
  if (!file) return hostStatus(false);
  if (offset < 0) {
    errno = EINVAL;
    return hostStatus(false);
  }
  file->position = offset;
  return hostStatus(true);
}

bool MemoryPlatform::atEof(int fd) {
  OpenFile* file = handle(fd);
  if (!file) return false;
  return file->position >= static_cast<int64_t>(file->node->live.bytes.size());
}

Status MemoryPlatform::sync(int fd) {
  OpenFile* file = handle(fd);
  if (!file) return hostStatus(false);
  Node& node = *file->node;
  // Contents, mode and time, but not the file's name: that takes a sync of its folder.
  node.durable = node.live;
  if (node.kind == Node::kFolder) node.durableEntries = node.entries;
  return hostStatus(true);
}

Status MemoryPlatform::syncData(int fd) {
  OpenFile* file = handle(fd);
  if (!file) return hostStatus(false);
  Node& node = *file->node;
  // The bytes alone; mode and time keep their last synced values.
  node.durable.bytes = node.live.bytes;
  return hostStatus(true);
}

// Makes nothing durable: bytes named here are still lost in a power cut until a sync.
void MemoryPlatform::startWriteback(int, int64_t, int64_t) {}

Result<int64_t> MemoryPlatform::copyRange(int, int64_t, int, int64_t) {
  return Result<int64_t>(SysError(ENOSYS), -1);
}

Status MemoryPlatform::appendRecord(int fd, const void* buf, size_t n, bool flush) {
  OpenFile* file = handle(fd);
  if (!file) return hostStatus(false);
  if (!file->writable) {
    errno = EBADF;
    return hostStatus(false);
  }
  std::string& bytes = file->node->live.bytes;
  bytes.append(static_cast<const char*>(buf), n);
  file->position = static_cast<int64_t>(bytes.size());
  touch(*file->node);
  if (flush) file->node->durable = file->node->live;
  return hostStatus(true);
}

Status MemoryPlatform::close(int fd) {
  if (!handle(fd)) return hostStatus(false);
  // The open file (and its lock) goes with its last handle.
  handles_.erase(fd);
  return hostStatus(true);
}

void MemoryPlatform::describe(const Node& node, FileInfo* info) const {
  *info = FileInfo();
  info->kind = node.kind == Node::kFile     ? FileInfo::kRegular
               : node.kind == Node::kFolder ? FileInfo::kDirectory
                                            : FileInfo::kLink;
  info->device = node.device == 0 ? 1 : node.device;
  info->inode = node.inode;
  // The inode gives way to madeUp, which a later file may have taken over from an earlier one.
  if (tunnelling_ && node.kind == Node::kFile) {
    info->inode = node.madeUp;
    info->numbered = false;
  }
  info->size =
      static_cast<int64_t>(node.kind == Node::kLink ? node.target.size() : node.live.bytes.size());
  info->modifiedNs = node.live.modifiedNs;
  info->mode = node.live.mode;
  info->owner = node.owner;
  info->group = 0;
  info->links = node.links;
  if (node.kind == Node::kFolder) {
    // Its own name, its "." and each subfolder's "..".
    info->links = 2;
    for (const auto& entry : node.entries)
      if (entry.second->kind == Node::kFolder) ++info->links;
  }
}

Status MemoryPlatform::fileInfo(int fd, FileInfo* info) {
  OpenFile* file = handle(fd);
  if (!file) return hostStatus(false);
  describe(*file->node, info);
  return hostStatus(true);
}

Status MemoryPlatform::pathInfo(const char* path, bool followLinks, FileInfo* info) {
  Lookup at;
  if (!lookUpExisting(path, followLinks, &at)) return hostStatus(false);
  describe(*at.node, info);
  return hostStatus(true);
}

Status MemoryPlatform::resolvePath(const char* path, std::string* resolved) {
  Lookup at;
  if (!lookUpExisting(path, true, &at)) return hostStatus(false);
  *resolved = at.absolute();
  return hostStatus(true);
}

Status MemoryPlatform::readLink(const char* path, std::string* target) {
  Lookup at;
  if (!lookUpExisting(path, false, &at)) return hostStatus(false);
  if (at.node->kind != Node::kLink) {
    errno = EINVAL;
    return hostStatus(false);
  }
  *target = at.node->target;
  return hostStatus(true);
}

Status MemoryPlatform::listFolderEach(const char* path, const FolderTake& take) {
  Lookup at;
  if (!lookUpExisting(path, true, &at)) return hostStatus(false);
  if (at.node->kind != Node::kFolder) {
    errno = ENOTDIR;
    return hostStatus(false);
  }
  // Held here, and each name copied, so that `take` may remove either.
  const NodePtr folder = at.node;
  auto next = folder->entries.begin();
  while (next != folder->entries.end()) {
    const std::string name = next->first;
    const Node::Kind kind = next->second->kind;
    const FileInfo::Kind listed = kind == Node::kFile     ? FileInfo::kRegular
                                  : kind == Node::kFolder ? FileInfo::kDirectory
                                                          : FileInfo::kLink;
    if (!take(name.c_str(), listed, nullptr)) return hostStatus(false);
    // Found again by name, since `take` may have removed the entry or others. A name it adds is
    // listed too when it sorts after this one.
    next = folder->entries.upper_bound(name);
  }
  return hostStatus(true);
}

Status MemoryPlatform::copyAttributes(int fd, int fromFd, const FileInfo& from,
                                      AttributeCopy* copy) {
  OpenFile* file = handle(fd);
  if (!file || !handle(fromFd)) return hostStatus(false);
  *copy = AttributeCopy();
  // Just the mode, taken from `from` and live until a sync; `fromFd` is only checked to be open.
  file->node->live.mode = from.mode & 07777;
  return hostStatus(true);
}

Status MemoryPlatform::makeFolder(const char* path) {
  Lookup at;
  if (!lookUpForNew(path, &at)) return hostStatus(false);
  addName(at.folder(), at.name, newNode(Node::kFolder));
  return hostStatus(true);
}

Reasoned<Platform::LockResult> MemoryPlatform::lock(int fd, int* held, bool shared) {
  *held = -1;
  auto it = handles_.find(fd);
  if (it == handles_.end()) {
    errno = EBADF;
    return hostReasoned(kLockFailed);
  }
  std::shared_ptr<OpenFile> file = it->second;
  // Asked anew through an open file that holds one: as flock(), the old
  // lock goes first.
  file->unlock();
  Node& node = *file->node;
  // When the file is busy, the lock given up above is not taken back: a shared holder that asks
  // for an exclusive lock beside another shared one gets kBusy and holds nothing.
  if (node.exclusiveLock || (!shared && node.sharedLocks > 0)) {
    errno = EAGAIN;
    return hostReasoned(kBusy);
  }
  if (shared) {
    ++node.sharedLocks;
    file->lock = OpenFile::kShared;
  } else {
    node.exclusiveLock = true;
    file->lock = OpenFile::kExclusive;
  }
  *held = nextFd_++;
  // A second number for the same open file: the lock lasts until both are closed, or until lock()
  // is asked again through either.
  handles_[*held] = file;
  return hostReasoned(kLocked);
}

Platform::LockHolder MemoryPlatform::lockHolder(int) { return LockHolder(); }

Reasoned<Platform::LockResult> MemoryPlatform::lockByte(int fd, uint64_t offset, int* held) {
  *held = -1;
  auto it = handles_.find(fd);
  if (it == handles_.end()) {
    errno = EBADF;
    return hostReasoned(kLockFailed);
  }
  std::shared_ptr<OpenFile> file = it->second;
  // A byte this open file holds already may be asked for again; one held through another open file
  // is busy.
  if (!file->bytes.count(offset) && file->node->lockedBytes.count(offset)) {
    errno = EAGAIN;
    return hostReasoned(kBusy);
  }
  // Noted on both sides: the node tells others, the open file's own set tells its destructor what
  // to free.
  file->bytes.insert(offset);
  file->node->lockedBytes.insert(offset);
  *held = nextFd_++;
  handles_[*held] = file;
  return hostReasoned(kLocked);
}

Reasoned<Platform::ByteLock> MemoryPlatform::byteLocked(int fd, uint64_t offset) {
  OpenFile* file = handle(fd);
  if (!file) return hostReasoned(kByteUnknown);
  return file->node->lockedBytes.count(offset) && !file->bytes.count(offset) ? kByteHeld
                                                                             : kByteFree;
}

Status MemoryPlatform::pause(int) { return hostStatus(true); }

Reasoned<Platform::LinkResult> MemoryPlatform::hardLink(const char* from, const char* to) {
  Lookup source;
  if (!lookUp(from, false, &source)) return hostReasoned(kLinkFailed);
  if (!source.node) {
    errno = ENOENT;
    return hostReasoned(kLinkFailed);
  }
  if (source.node->kind == Node::kFolder) {
    errno = EPERM;
    return hostReasoned(kLinkFailed);
  }
  Lookup target;
  if (!lookUpForNew(to, &target)) return hostReasoned(kLinkFailed);
  if (target.folder().device != source.node->device) {
    errno = EXDEV;
    return hostReasoned(kLinkFailed);
  }
  addName(target.folder(), target.name, source.node);
  return hostReasoned(kLinked);
}

// Every check comes before the first change, so a failed rename leaves the tree as it was.
bool MemoryPlatform::rename(const char* from, const char* to, bool replace) {
  Lookup source;
  if (!lookUp(from, false, &source)) return false;
  if (!source.node) {
    errno = ENOENT;
    return false;
  }
  Lookup target;
  if (source.chain.empty() || !lookUp(to, false, &target)) {
    if (source.chain.empty()) errno = EBUSY;
    return false;
  }
  if (target.chain.empty()) {
    errno = EBUSY;
    return false;
  }
  // Before the test for one file, so without `replace` even another name of the same file is
  // EEXIST.
  if (target.node && !replace) {
    errno = EEXIST;
    return false;
  }
  // Two names of one file: POSIX leaves both.
  if (target.node == source.node) return true;
  if (target.folder().device != source.folder().device) {
    errno = EXDEV;
    return false;
  }
  // Moving /a to /a/b/c gives a target chain of root, a, b; finding a there means the folder would
  // hold itself.
  if (std::find(target.chain.begin(), target.chain.end(), source.node) != target.chain.end()) {
    errno = EINVAL;  // a folder into itself
    return false;
  }
  if (target.node) {
    const bool fromFolder = source.node->kind == Node::kFolder;
    const bool toFolder = target.node->kind == Node::kFolder;
    if (toFolder && !fromFolder) {
      errno = EISDIR;
      return false;
    }
    if (fromFolder && !toFolder) {
      errno = ENOTDIR;
      return false;
    }
    if (toFolder && !target.node->entries.empty()) {
      errno = ENOTEMPTY;
      return false;
    }
  }
  const NodePtr moved = source.node;
  // Both names are dropped before the new one is added, so the link counts stay right and, when
  // names tunnel, the file takes the number of the one it replaces.
  dropName(source.folder(), source.name);
  if (target.node) dropName(target.folder(), target.name);
  addName(target.folder(), target.name, moved, true);
  return true;
}

Status MemoryPlatform::renameNoReplace(const char* from, const char* to) {
  return hostStatus(rename(from, to, false));
}

Status MemoryPlatform::renameReplacing(const char* from, const char* to) {
  return hostStatus(rename(from, to, true));
}

Reasoned<Platform::ExchangeResult> MemoryPlatform::exchange(const char* a, const char* b) {
  Lookup first;
  Lookup second;
  if (!lookUp(a, false, &first) || !lookUp(b, false, &second)) return hostReasoned(kExchangeFailed);
  if (!first.node || !second.node) {
    errno = ENOENT;
    return hostReasoned(kExchangeFailed);
  }
  if (first.chain.empty() || second.chain.empty()) {
    errno = EBUSY;
    return hostReasoned(kExchangeFailed);
  }
  if (first.node == second.node) return hostReasoned(kExchanged);
  if (first.folder().device != second.folder().device) {
    errno = EXDEV;
    return hostReasoned(kExchangeFailed);
  }
  if (std::find(first.chain.begin(), first.chain.end(), second.node) != first.chain.end() ||
      std::find(second.chain.begin(), second.chain.end(), first.node) != second.chain.end()) {
    errno = EINVAL;
    return hostReasoned(kExchangeFailed);
  }
  // Swapped in place, without dropName() and addName(): link counts stay, and each file keeps its
  // number even when names tunnel.
  first.folder().entries[first.name] = second.node;
  second.folder().entries[second.name] = first.node;
  touch(first.folder());
  touch(second.folder());
  return hostReasoned(kExchanged);
}

Result<int> MemoryPlatform::createUnnamed(const char* folder) {
  Lookup at;
  if (!lookUpExisting(folder, true, &at)) return hostHandle(-1);
  if (at.node->kind != Node::kFolder) {
    errno = ENOTDIR;
    return hostHandle(-1);
  }
  NodePtr file = newNode(Node::kFile);
  file->namable = true;
  // Taken from the folder now, so that nameUnnamed() can refuse a name on another device.
  file->device = at.node->device;
  return open(file, true, true, false);
}

Status MemoryPlatform::nameUnnamed(int fd, const char* path) {
  OpenFile* file = handle(fd);
  if (!file) return hostStatus(false);
  if (!file->node->namable) {
    errno = EINVAL;
    return hostStatus(false);
  }
  Lookup at;
  if (!lookUpForNew(path, &at)) return hostStatus(false);
  if (at.folder().device != file->node->device) {
    errno = EXDEV;
    return hostStatus(false);
  }
  // Cleared once the name is sure to be given: after EEXIST another name can be tried, after
  // success a second one is EINVAL.
  file->node->namable = false;
  addName(at.folder(), at.name, file->node, true);
  return hostStatus(true);
}

Reasoned<Platform::LeaseResult> MemoryPlatform::takeLease(int) {
  errno = ENOSYS;
  return hostReasoned(kNoLeases);
}

bool MemoryPlatform::leaseBroken(int) { return false; }

void MemoryPlatform::endLease(int) {}

Status MemoryPlatform::remove(const char* path) {
  Lookup at;
  if (!lookUpExisting(path, false, &at)) return hostStatus(false);
  // The root is a folder as well, so folder() below is not reached with an empty chain.
  if (at.node->kind == Node::kFolder) {
    errno = EISDIR;
    return hostStatus(false);
  }
  dropName(at.folder(), at.name);
  return hostStatus(true);
}

Status MemoryPlatform::syncFolder(const char* path) {
  Lookup at;
  if (!lookUpExisting(path, true, &at)) return hostStatus(false);
  if (at.node->kind != Node::kFolder) {
    errno = ENOTDIR;
    return hostStatus(false);
  }
  // The names and the folder's own state, not the files in it: a new file whose name is synced
  // before its contents comes back empty.
  at.node->durableEntries = at.node->entries;
  at.node->durable = at.node->live;
  return hostStatus(true);
}

Result<long> MemoryPlatform::writeStandard(int stream, const void* buf, size_t n, bool) {
  std::string* text = stream == 1 ? &stdout_ : stream == 2 ? &stderr_ : nullptr;
  if (!text) return Result<long>(SysError(EBADF), -1);
  text->append(static_cast<const char*>(buf), n);
  return static_cast<long>(n);
}

// Changes a table of this object, not the environment of the test process.
void MemoryPlatform::setVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    environment_[name] = *value;
  else
    environment_.erase(name);
}

bool MemoryPlatform::environment(const char* name, std::string* value) {
  auto found = environment_.find(name);
  if (found == environment_.end()) return false;
  *value = found->second;
  return true;
}
