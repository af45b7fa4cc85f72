#include "dirfile/link_walk.h"

#include <cerrno>

#include <vector>

#include "platform/host_path.h"
#include "platform/platform.h"
#include "report/shown_text.h"

namespace {

// The mode bits of a shared folder: sticky, and writable by others.
const uint32_t kSticky = 01000;
const uint32_t kOthersWrite = 00002;

bool mayFollow(const FileInfo& folder, const FileInfo& link, uint32_t user) {
  const bool shared = (folder.mode & kSticky) && (folder.mode & kOthersWrite);
  return !shared || link.owner == user || link.owner == folder.owner;
}

// The path as a root ("/", "." for a relative path, a drive on Windows)
// and the names below it, last first: what is walked next is at the back.
void split(const std::string& path, std::string* root, std::vector<std::string>* names) {
  std::string rest = path;
  // Each step takes one name off the end; a root is its own folder.
  for (size_t steps = 0; steps <= path.size() + 1; ++steps) {
    const std::string up = hostFolderOf(rest);
    if (up == rest) break;
    names->push_back(hostBaseNameOf(rest));
    rest = up;
  }
  *root = rest;
}

class Walk {
 public:
  Walk(Platform& platform, const std::string& path, uint32_t user)
      : platform_(platform), path_(path), user_(user) {
    split(path, &root_, &pending_);
  }

  LinkWalk run() {
    while (!pending_.empty()) {
      const std::string name = pending_.back();
      pending_.pop_back();
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        up();
        continue;
      }
      const std::string here = hostPathIn(current(), name);
      FileInfo info;
      const Status looked = platform_.pathInfo(here.c_str(), false, &info);
      if (!looked) return failure(looked.code());
      if (info.kind != FileInfo::kLink) {
        // A name that is no folder ends the path (as opening it would
        // find: "FILE/.." is no folder either).
        if (info.kind != FileInfo::kDirectory && !pending_.empty()) return failure(ENOTDIR);
        done_.push_back(name);
        continue;
      }
      linkMet_ = true;
      if (!follow(here, info)) return result_;
    }
    if (!linkMet_) return LinkWalk();
    LinkWalk walked;
    walked.outcome = LinkWalk::kFollowed;
    walked.resolved = current();
    return walked;
  }

 private:
  std::string current() const {
    std::string at = root_;
    for (const std::string& name : done_) at = hostPathIn(at, name);
    return at;
  }

  void up() {
    if (!done_.empty() && done_.back() != "..") {
      done_.pop_back();
    } else if (root_ == ".") {
      done_.push_back("..");
    }
    // The root's parent is the root.
  }

  // Follows the link `link` (`info` its own status): its target takes its
  // place among the names still to walk. False with result_ set when it
  // may not be followed or cannot be read.
  bool follow(const std::string& link, const FileInfo& info) {
    if (++hops_ > kMaxLinkHops) return stop(failure(ELOOP));
    // Read first, though it may not be followed: a host that cannot read
    // links says so before anything else is asked of it.
    std::string target;
    const Status read = platform_.readLink(link.c_str(), &target);
    if (!read) {
      const SysError error = read.error();
      if (!error.is(ENOSYS)) return stop(failure(error.code()));
      LinkWalk unreadable;
      unreadable.outcome = LinkWalk::kUnreadable;
      return stop(unreadable);
    }
    if (root_ == "." && !absolute_) return restart();
    const std::string folder = current();
    FileInfo folderInfo;
    const Status looked = platform_.pathInfo(folder.c_str(), false, &folderInfo);
    if (!looked) return stop(failure(looked.code()));
    if (!mayFollow(folderInfo, info, user_)) {
      LinkWalk refused;
      refused.outcome = LinkWalk::kRefused;
      refused.folder = folder;
      refused.link = link;
      return stop(refused);
    }
    // No link holds nothing; the kernel finds no file there.
    if (target.empty()) return stop(failure(ENOENT));
    std::string targetRoot;
    std::vector<std::string> names;
    split(target, &targetRoot, &names);
    // An absolute target starts again from its root; a relative one goes
    // on from the link's folder.
    if (targetRoot != ".") {
      root_ = targetRoot;
      done_.clear();
    }
    pending_.insert(pending_.end(), names.begin(), names.end());
    return true;
  }

  // A relative path that meets a link is walked again from the working
  // folder's full name, so that what it resolves to (and what a message
  // shows) names the file from anywhere. The working folder's name holds
  // no link.
  bool restart() {
    std::string cwd;
    const Status resolved = platform_.resolvePath(".", &cwd);
    if (!resolved) return stop(failure(resolved.code()));
    absolute_ = true;
    hops_ = 0;
    done_.clear();
    pending_.clear();
    split(hostPathIn(cwd, path_), &root_, &pending_);
    return true;
  }

  bool stop(const LinkWalk& result) {
    result_ = result;
    return false;
  }

  // Before any link, the path is left for opening it to report on.
  LinkWalk failure(int error) const {
    LinkWalk walked;
    if (!linkMet_) return walked;
    walked.outcome = LinkWalk::kFailed;
    walked.error = error;
    return walked;
  }

  Platform& platform_;
  const std::string path_;
  const uint32_t user_;
  std::string root_;
  std::vector<std::string> done_;     // the names walked, none a link
  std::vector<std::string> pending_;  // still to walk, the next last
  bool absolute_ = false;
  bool linkMet_ = false;
  int hops_ = 0;
  LinkWalk result_;
};

}  // namespace

LinkWalk walkLinks(Platform& platform, const std::string& path, uint32_t user) {
  return Walk(platform, path, user).run();
}

bool followDirFileLinks(Platform& platform, const char* shown, std::string* file,
                        PathProblem* problem) {
  const LinkWalk walk = walkLinks(platform, *file, hostUserId());
  switch (walk.outcome) {
    case LinkWalk::kNoLinks:
      return true;
    case LinkWalk::kUnreadable: {
      // The host follows the links itself: a DIR file that is a link is
      // rewritten where it points.
      FileInfo link;
      std::string resolved;
      if (platform.pathInfo(file->c_str(), false, &link) && link.kind == FileInfo::kLink) {
        const Status found = platform.resolvePath(file->c_str(), &resolved);
        if (!found) {
          *problem = {"", shown, found.code()};
          return false;
        }
        *file = resolved;
      }
      return true;
    }
    case LinkWalk::kRefused:
      problem->text = std::string(shown) + ": a symbolic link in a shared folder (" +
                      shownName(walk.folder) +
                      ") that neither you nor the folder's owner owns; not followed; left "
                      "untouched";
      return false;
    case LinkWalk::kFailed:
      *problem = {"", shown, walk.error};
      return false;
    case LinkWalk::kFollowed:
      break;
  }
  // A link on the way that changed since it was looked at would have the
  // rewrite land on another file than the one the listed path names now.
  FileInfo reached;
  FileInfo found;
  Status looked = platform.pathInfo(file->c_str(), true, &reached);
  if (looked) looked = platform.pathInfo(walk.resolved.c_str(), true, &found);
  if (!looked) {
    *problem = {"", shown, looked.code()};
    return false;
  }
  if (!reached.sameFile(found)) {
    problem->text = std::string(shown) +
                    ": a symbolic link on its path changed while it was followed; left untouched";
    return false;
  }
  *file = walk.resolved;
  return true;
}
