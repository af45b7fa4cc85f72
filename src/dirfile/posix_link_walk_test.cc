// The walk along a DIR file's path: which links it follows, which it
// refuses, and where it ends. A model tree gives links and folders any
// owner and mode without root; real folders show the same on the host.
#include "dirfile/link_walk.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dirfile/dir_cleaner.h"
#include "names/name_lookup.h"
#include "platform/platform.h"
#include "support/fault_platform.h"
#include "support/scratch.h"
#include "support/test_context.h"

namespace {

const std::string kDir = "KEEP.ZIP     1234  01-01-92  A file that stays\r\n"
                         "GONE.ZIP    52341  02-03-93  A file to remove\r\n"
                         "LAST.ARJ      999  03-04-94  Another that stays\r\n\x1a";

const uint32_t kRoot = 0;
const uint32_t kUploader = 4242;  // a user who puts links in the upload folder
const uint32_t kFolderOwner = 4343;

// A file tree held in memory: absolute names, each a folder, a file or a
// link with its owner and mode. Only the lookups the walk makes are
// answered; the working folder is /srv.
class ModelTree : public FaultPlatform {
 public:
  void folder(const std::string& path, uint32_t owner, uint32_t mode) {
    add(path, FileInfo::kDirectory, owner, mode, "");
  }
  void file(const std::string& path) { add(path, FileInfo::kRegular, kRoot, 0600, ""); }
  void link(const std::string& path, uint32_t owner, const std::string& target) {
    add(path, FileInfo::kLink, owner, 0777, target);
  }

  Status pathInfo(const char* path, bool followLinks, FileInfo* info) override {
    EXPECT_FALSE(followLinks) << "the walk looks at each name itself: " << path;
    auto node = nodes_.find(absolute(path));
    if (node == nodes_.end()) return Status::failure(ENOENT);
    *info = node->second.info;
    return Status::ok();
  }
  Status readLink(const char* path, std::string* target) override {
    auto node = nodes_.find(absolute(path));
    if (node == nodes_.end()) return Status::failure(ENOENT);
    if (node->second.info.kind != FileInfo::kLink) return Status::failure(EINVAL);
    *target = node->second.target;
    return Status::ok();
  }
  Status resolvePath(const char* path, std::string* resolved) override {
    EXPECT_STREQ(path, ".") << "only the working folder is resolved by the host";
    *resolved = "/srv";
    return Status::ok();
  }

 private:
  struct Node {
    FileInfo info;
    std::string target;
  };
  void add(const std::string& path, FileInfo::Kind kind, uint32_t owner, uint32_t mode,
           const std::string& target) {
    Node node;
    node.info.kind = kind;
    node.info.device = 1;
    node.info.inode = nodes_.size() + 2;
    node.info.owner = owner;
    node.info.mode = mode;
    node.target = target;
    nodes_[path] = node;
  }
  static std::string absolute(const std::string& path) {
    if (path == ".") return "/srv";
    if (path.compare(0, 2, "./") == 0) return "/srv" + path.substr(1);
    if (path.empty() || path[0] != '/') return "/srv/" + path;
    return path;
  }
  std::map<std::string, Node> nodes_;
};

// /srv/upload is shared (1777) and belongs to kFolderOwner; /srv/open is
// writable by all but not sticky; /srv/sticky is sticky but not writable
// by all. Each holds links to the root-only /etc/secret, owned by the
// names' users.
void plant(ModelTree& tree) {
  tree.folder("/", kRoot, 0755);
  tree.folder("/etc", kRoot, 0755);
  tree.file("/etc/secret");
  tree.folder("/srv", kRoot, 0755);
  tree.folder("/srv/real", kRoot, 0755);
  tree.file("/srv/real/DIR1");
  tree.folder("/srv/upload", kFolderOwner, 01777);
  tree.folder("/srv/open", kFolderOwner, 0777);
  tree.folder("/srv/sticky", kFolderOwner, 01755);
  tree.link("/srv/upload/mine", kRoot, "/etc/secret");
  tree.link("/srv/upload/owners", kFolderOwner, "/etc/secret");
  tree.link("/srv/upload/theirs", kUploader, "/etc/secret");
  tree.link("/srv/open/theirs", kUploader, "/etc/secret");
  tree.link("/srv/sticky/theirs", kUploader, "/etc/secret");
  // Links to folders, met in the middle of a path.
  tree.link("/srv/upload/area", kUploader, "/srv/real");
  tree.link("/srv/upload/myarea", kRoot, "/srv/real");
  tree.link("/srv/upload/relative", kFolderOwner, "../real/DIR1");
  // A chain that starts outside the shared folder and goes through it.
  tree.link("/srv/chain", kRoot, "upload/theirs");
  tree.link("/srv/upload/gone", kRoot, "/srv/nowhere");
  tree.link("/srv/upload/theirsgone", kUploader, "/srv/nowhere");
  tree.link("/srv/loopA", kRoot, "loopB");
  tree.link("/srv/loopB", kRoot, "/srv/loopA");
  // hop0 -> hop1 -> ... -> hop40 -> /srv/real/DIR1: 41 links from hop0,
  // 40 from hop1.
  for (int i = 0; i <= 40; ++i)
    tree.link("/srv/hop" + std::to_string(i), kRoot,
              i == 40 ? std::string("/srv/real/DIR1") : "hop" + std::to_string(i + 1));
}

struct WalkCase {
  const char* what;
  const char* path;
  uint32_t user;
  LinkWalk::Outcome outcome;
  const char* where;  // kFollowed: the file; kRefused: the shared folder
  int error;          // kFailed
};

TEST(LinkWalk, FollowsLinksAsSharedFoldersAllow) {
  const WalkCase cases[] = {
      {"no link at all", "/srv/real/DIR1", kRoot, LinkWalk::kNoLinks, "", 0},
      {"a missing file is left for the open", "/srv/real/NONE", kRoot, LinkWalk::kNoLinks, "", 0},
      {"my own link in a shared folder", "/srv/upload/mine", kRoot, LinkWalk::kFollowed,
       "/etc/secret", 0},
      {"the folder owner's link", "/srv/upload/owners", kRoot, LinkWalk::kFollowed, "/etc/secret",
       0},
      {"a third user's link", "/srv/upload/theirs", kRoot, LinkWalk::kRefused, "/srv/upload", 0},
      {"that user's own run follows it", "/srv/upload/theirs", kUploader, LinkWalk::kFollowed,
       "/etc/secret", 0},
      {"writable by all, not sticky", "/srv/open/theirs", kRoot, LinkWalk::kFollowed, "/etc/secret",
       0},
      {"sticky, not writable by all", "/srv/sticky/theirs", kRoot, LinkWalk::kFollowed,
       "/etc/secret", 0},
      {"a third user's link in the middle", "/srv/upload/area/DIR1", kRoot, LinkWalk::kRefused,
       "/srv/upload", 0},
      {"my link in the middle", "/srv/upload/myarea/DIR1", kRoot, LinkWalk::kFollowed,
       "/srv/real/DIR1", 0},
      {"a name up from a followed folder is up from its target", "/srv/upload/myarea/../real/DIR1",
       kRoot, LinkWalk::kFollowed, "/srv/real/DIR1", 0},
      {"a relative target, from the link's folder", "/srv/upload/relative", kRoot,
       LinkWalk::kFollowed, "/srv/real/DIR1", 0},
      {"a chain into a third user's link", "/srv/chain", kRoot, LinkWalk::kRefused, "/srv/upload",
       0},
      {"a relative path, from the working folder", "upload/theirs", kRoot, LinkWalk::kRefused,
       "/srv/upload", 0},
      {"a relative path followed to the full name", "./upload/myarea/DIR1", kRoot,
       LinkWalk::kFollowed, "/srv/real/DIR1", 0},
      {"a dangling link", "/srv/upload/gone", kRoot, LinkWalk::kFailed, "", ENOENT},
      {"a third user's dangling link is refused first", "/srv/upload/theirsgone", kRoot,
       LinkWalk::kRefused, "/srv/upload", 0},
      {"a file taken for a folder", "/srv/upload/mine/DIR1", kRoot, LinkWalk::kFailed, "", ENOTDIR},
      {"a loop", "/srv/loopA", kRoot, LinkWalk::kFailed, "", ELOOP},
      {"forty links", "/srv/hop1", kRoot, LinkWalk::kFollowed, "/srv/real/DIR1", 0},
      {"forty-one links", "/srv/hop0", kRoot, LinkWalk::kFailed, "", ELOOP},
  };
  ModelTree tree;
  plant(tree);
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const LinkWalk walk = walkLinks(tree, c.path, c.user);
    EXPECT_EQ(walk.outcome, c.outcome);
    if (c.outcome == LinkWalk::kFollowed) {
      EXPECT_EQ(walk.resolved, c.where);
    } else if (c.outcome == LinkWalk::kRefused) {
      EXPECT_EQ(walk.folder, c.where);
    } else if (c.outcome == LinkWalk::kFailed) {
      EXPECT_EQ(walk.error, c.error) << strerror(walk.error);
    }
  }
}

// On the host: a link relative to its own folder, one in the middle of
// the path, a long target, and the failures of reading a link.
TEST(LinkWalk, FollowsRealLinks) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "area").c_str(), 0755), 0);
  writeFile(dir / "real/DIR1", kDir);
  ASSERT_EQ(symlink("../real/DIR1", (dir / "area/DIR1").c_str()), 0);
  ASSERT_EQ(symlink("real", (dir / "folder").c_str()), 0);
  ASSERT_EQ(symlink("LOOP", (dir / "LOOP").c_str()), 0);
  // A target longer than a first guess at its length.
  std::string longTarget;
  for (int i = 0; i < 700; ++i) longTarget += "./";
  longTarget += "real/DIR1";
  ASSERT_EQ(symlink(longTarget.c_str(), (dir / "LONG").c_str()), 0);
  std::string real;
  Platform& host = realHost();
  ASSERT_TRUE(host.resolvePath((dir / "real/DIR1").c_str(), &real));

  LinkWalk walk = walkLinks(host, dir / "area/DIR1", hostUserId());
  EXPECT_EQ(walk.outcome, LinkWalk::kFollowed);
  EXPECT_EQ(walk.resolved, real);
  walk = walkLinks(host, dir / "folder/DIR1", hostUserId());
  EXPECT_EQ(walk.outcome, LinkWalk::kFollowed);
  EXPECT_EQ(walk.resolved, real);
  walk = walkLinks(host, dir / "LONG", hostUserId());
  EXPECT_EQ(walk.outcome, LinkWalk::kFollowed);
  EXPECT_EQ(walk.resolved, real);
  walk = walkLinks(host, dir / "LOOP", hostUserId());
  EXPECT_EQ(walk.outcome, LinkWalk::kFailed);
  EXPECT_EQ(walk.error, ELOOP);

  FaultPlatform faults;
  faults.failAt(Call::kReadLink, 1, EIO);
  walk = walkLinks(faults, dir / "area/DIR1", hostUserId());
  EXPECT_EQ(walk.outcome, LinkWalk::kFailed);
  EXPECT_EQ(walk.error, EIO);

  // A host that cannot read links leaves them to its own resolution.
  faults.failFrom(Call::kReadLink, 1, ENOSYS);
  walk = walkLinks(faults, dir / "area/DIR1", hostUserId());
  EXPECT_EQ(walk.outcome, LinkWalk::kUnreadable);
}

// A link on the path that another process points elsewhere once the walk
// has read it: the file the walk found is not the one the path names now,
// and the DIR file is left alone, neither of the two files touched.
class RepointingHost : public FaultPlatform {
 public:
  RepointingHost(std::string link, std::string elsewhere)
      : link_(std::move(link)), elsewhere_(std::move(elsewhere)) {}
  Status readLink(const char* path, std::string* target) override {
    const Status ok = FaultPlatform::readLink(path, target);
    if (ok && path == link_ && !done_) {
      done_ = true;
      EXPECT_EQ(unlink(link_.c_str()), 0);
      EXPECT_EQ(symlink(elsewhere_.c_str(), link_.c_str()), 0);
    }
    return ok;
  }

 private:
  std::string link_;
  std::string elsewhere_;
  bool done_ = false;
};

// Holds the one name GONE.ZIP.
class OneName : public NameLookup {
 public:
  Lookup find(const EntryName& name) override {
    return std::string(name.text) == "GONE.ZIP" ? Lookup::kListed : Lookup::kNotListed;
  }
  bool takeLookupFailure() override { return false; }
};

TEST(LinkWalk, ALinkRepointedWhileFollowedLeavesTheDirFileAlone) {
  ScratchDir dir;
  writeFile(dir / "A.LST", kDir);
  writeFile(dir / "B.LST", kDir);
  ASSERT_EQ(symlink("A.LST", (dir / "DIR1").c_str()), 0);
  RepointingHost repointing(dir / "DIR1", "B.LST");
  TestContext tc(repointing);
  OneName set;
  DirCleaner cleaner(tc.ctx(), set);
  EXPECT_FALSE(cleaner.processDirFile((dir / "DIR1").c_str()));
  EXPECT_EQ(tc.err(), "dirweed: " + dir / "DIR1" +
                          ": a symbolic link on its path changed while it was followed; left "
                          "untouched\n");
  EXPECT_GT(tc.reporter().failures(), 0u);
  EXPECT_EQ(readFile(dir / "A.LST"), kDir);
  EXPECT_EQ(readFile(dir / "B.LST"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.LST", "B.LST", "DIR1"}));
  EXPECT_EQ(repointing.calls(Call::kOpenRead), 0);
}

}  // namespace
