/*
 * Gives regular files inode numbers that follow names, by watching the calls on their way to the
 * host. before() asks the host about the names a rename, removal or append is about to touch,
 * because the answer is gone afterwards. after() acts on calls that succeeded, through made(),
 * renamed() or removed(), which update the two maps and write them to the state file. The fields
 * filled in before() serve the after() of the same call, so two calls must not overlap.
 */
#include "support/name_tunnel.h"

#include <fstream>
#include <sstream>

#include "platform/host_path.h"

NameTunnel::NameTunnel(Platform& host, std::string stateFile)
    : InterceptingPlatform(host), stateFile_(std::move(stateFile)) {
  load();
}

InterceptingPlatform::Verdict NameTunnel::before(Intercepted& call) {
  const char* from = nullptr;
  const char* to = nullptr;
  if (const RenameNoReplaceCall* rename = call.as<RenameNoReplaceCall>()) {
    from = rename->from;
    to = rename->to;
  } else if (const RenameReplacingCall* rename = call.as<RenameReplacingCall>()) {
    from = rename->from;
    to = rename->to;
  } else if (const RemoveCall* remove = call.as<RemoveCall>()) {
    from = remove->path;
  } else if (const OpenAppendCall* open = call.as<OpenAppendCall>()) {
    // A file made by it is new; one it opens keeps its number.
    known_ = inner().pathInfo(open->path, false, &leaving_);
    return Verdict::pass();
  } else {
    return Verdict::pass();
  }
  known_ = inner().pathInfo(from, false, &leaving_);
  // For a removal `to` is null, which sets replacedAny_ to false instead of keeping an earlier
  // rename's answer.
  replacedAny_ = known_ && to && inner().pathInfo(to, false, &replaced_);
  return Verdict::pass();
}

void NameTunnel::after(Intercepted& call) {
  switch (call.id()) {
    case HostCall::kFileInfo: {
      FileInfoCall& info = *call.as<FileInfoCall>();
      if (info.result) describe(info.info);
      return;
    }
    case HostCall::kPathInfo: {
      PathInfoCall& info = *call.as<PathInfoCall>();
      if (info.result) describe(info.info);
      return;
    }
    case HostCall::kCreateNew: {
      const CreateNewCall& create = *call.as<CreateNewCall>();
      if (create.result) made(create.path, create.result.value());
      return;
    }
    case HostCall::kOpenAppend: {
      const OpenAppendCall& open = *call.as<OpenAppendCall>();
      if (open.result && !known_) made(open.path, open.result.value());
      return;
    }
    case HostCall::kNameUnnamed: {
      const NameUnnamedCall& name = *call.as<NameUnnamedCall>();
      if (name.result) made(name.path, name.fd);
      return;
    }
    case HostCall::kRenameNoReplace: {
      const RenameNoReplaceCall& rename = *call.as<RenameNoReplaceCall>();
      if (rename.result && known_)
        renamed(rename.from, rename.to, leaving_, replacedAny_, replaced_);
      return;
    }
    case HostCall::kRenameReplacing: {
      const RenameReplacingCall& rename = *call.as<RenameReplacingCall>();
      if (rename.result && known_)
        renamed(rename.from, rename.to, leaving_, replacedAny_, replaced_);
      return;
    }
    case HostCall::kRemove: {
      const RemoveCall& remove = *call.as<RemoveCall>();
      if (remove.result && known_) removed(remove.path, leaving_);
      return;
    }
    default:
      return;
  }
}

void NameTunnel::describe(FileInfo* info) const {
  // Folders and other kinds keep the host's inode.
  if (info->kind != FileInfo::kRegular) return;
  info->inode = numberOf(*info);
  info->numbered = false;
}

uint64_t NameTunnel::numberOf(const FileInfo& real) const {
  auto found = numbers_.find({real.device, real.inode});
  return found == numbers_.end() ? real.inode : found->second;
}

// A name by its folder's resolved path, so that every spelling of it is one.
std::string NameTunnel::key(const char* path) {
  std::string folder;
  // Only the folder is resolved, as the name itself may already be gone when this runs. A folder
  // that cannot be resolved counts under the spelling given.
  if (!inner().resolvePath(hostFolderOf(path).c_str(), &folder)) folder = hostFolderOf(path);
  return hostPathIn(folder, hostBaseNameOf(path));
}

bool NameTunnel::take(const std::string& name, uint64_t* number) {
  auto found = left_.find(name);
  if (found == left_.end()) return false;
  *number = found->second;
  // A number is given out once: a second file made under this name, with nothing left there since,
  // gets a fresh one.
  left_.erase(found);
  return true;
}

void NameTunnel::made(const char* path, int fd) {
  FileInfo real;
  if (!inner().fileInfo(fd, &real)) return;
  uint64_t number;
  if (!take(key(path), &number)) number = next_++;
  // Assigning, not inserting, matters when the host reuses an inode: the new file must not inherit
  // a stale entry.
  numbers_[{real.device, real.inode}] = number;
  save();
}

// Say A has number 10 and B has 20, and A is renamed over B. A's name keeps 10 in left_, the moved
// file takes 20, and a file made next as A takes 10.
void NameTunnel::renamed(const char* from, const char* to, const FileInfo& moved, bool replacedAny,
                         const FileInfo& replaced) {
  // A POSIX rename between two links to one file does nothing and leaves both names, so no number
  // may move.
  if (replacedAny && replaced.sameFile(moved)) return;  // two names of one file
  uint64_t number = numberOf(moved);
  left_[key(from)] = number;
  const std::string arrival = key(to);
  if (replacedAny) {
    number = numberOf(replaced);
    // The link count was read before the rename, so 1 means this was the last name. With more
    // links the file lives on elsewhere and still needs its number.
    if (replaced.links <= 1) numbers_.erase({replaced.device, replaced.inode});
    // The moved file has the replaced file's number already, so an older one left here must not be
    // handed out later.
    left_.erase(arrival);
  } else {
    // When the name has nothing to give, take() leaves `number` alone and the moved file keeps its
    // own.
    take(arrival, &number);
  }
  numbers_[{moved.device, moved.inode}] = number;
  save();
}

void NameTunnel::removed(const char* path, const FileInfo& gone) {
  // The number has to be read before the next line drops the entry it comes from.
  left_[key(path)] = numberOf(gone);
  if (gone.links <= 1) numbers_.erase({gone.device, gone.inode});
  save();
}

// One line each: "n DEVICE INODE NUMBER", "l NUMBER NAME", "next NUMBER".
void NameTunnel::load() {
  // If the file is missing, the loop ends at once, with both maps empty and next_ at its initial
  // value.
  std::ifstream in(stateFile_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "n") {
      uint64_t device = 0, inode = 0, number = 0;
      words >> device >> inode >> number;
      numbers_[{device, inode}] = number;
    } else if (kind == "l") {
      uint64_t number = 0;
      words >> number;
      std::string name;
      // The name comes last and is read to the end of the line, since it may contain spaces: "l 7
      // /t/a b" gives "/t/a b".
      std::getline(words >> std::ws, name);
      left_[name] = number;
    } else if (kind == "next") {
      words >> next_;
    }
  }
}

// (A kill comes only before a call, never within this.)
void NameTunnel::save() const {
  std::ofstream out(stateFile_, std::ios::trunc);
  out << "next " << next_ << "\n";
  for (const auto& n : numbers_)
    out << "n " << n.first.first << " " << n.first.second << " " << n.second << "\n";
  for (const auto& l : left_) out << "l " << l.second << " " << l.first << "\n";
}
