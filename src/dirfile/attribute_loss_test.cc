// A new DIR file that cannot have the old one's owner or access list does
// not replace it, unless the sysop allows it; other attributes it lacks are
// only named.
#include <errno.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dirfile/dir_cleaner.h"
#include "platform/platform.h"
#include "support/dir_cleaner_fixture.h"
#include "support/fault_platform.h"
#include "support/scratch.h"

namespace {

using namespace cleaner_fixture;

using Loss = std::function<void(Platform::AttributeCopy*)>;

// The host, but the copy of the old file's attributes reports a loss on
// top of what the host kept.
class Losing : public FaultPlatform {
 public:
  explicit Losing(Loss loss) : loss_(std::move(loss)) {}
  // The host's copy runs first, so the loss overwrites what it reported. A copy that fails on the
  // host returns its own status and the loss is not applied.
  Status copyAttributes(int fd, int fromFd, const FileInfo& from, AttributeCopy* copy) override {
    const Status copied = FaultPlatform::copyAttributes(fd, fromFd, from, copy);
    if (!copied) return copied;
    loss_(copy);
    return Status::ok();
  }

 private:
  Loss loss_;
};

// Only the report changes: the new file's real owner stays as the host's copy left it. The error
// is set along with the flag because the refusal message quotes it.
void loseOwner(Platform::AttributeCopy* copy) {
  copy->ownerKept = false;
  copy->ownerError = EPERM;
}

void loseAcl(Platform::AttributeCopy* copy) {
  copy->aclKept = false;
  copy->aclError = ENOTSUP;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the text just put in, so a `to` that contains `from` is not replaced
  // again without end. `from` must not be empty: it would match at every step and the loop would
  // not stop.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(AttributeLoss, OwnerOrAclLostLeavesTheDirFileUnlessAllowed) {
  // The refusals are kept apart from the closing line because a file that loses both owner and ACL
  // gets both refusals, owner first, but "left unchanged" once.
  const std::string refusedOwner =
      "dirweed: <file>: the new file cannot keep the owner (user <user>, group <group>) of the "
      "old one (" +
      std::string(errorText(EPERM)) + "); --allow-owner-change permits it\n";
  const std::string refusedAcl =
      "dirweed: <file>: the new file cannot keep the ACL of the old one (" +
      std::string(errorText(ENOTSUP)) + "); --allow-owner-change permits it\n";
  const std::string unchanged = "dirweed: <file>: left unchanged\n";
  const struct {
    const char* what;
    Loss loss;
    bool allowed;
    // Not the same as `allowed`: a lost extended attribute lets the file be replaced without
    // permission.
    bool replaces;
    std::string err;  // with the DIR file, its owner and group in <>
  } cases[] = {
      {"the owner", loseOwner, false, false, refusedOwner + unchanged},
      {"the ACL", loseAcl, false, false, refusedAcl + unchanged},
      {"both",
       [](Platform::AttributeCopy* copy) {
         loseOwner(copy);
         loseAcl(copy);
       },
       false, false, refusedOwner + refusedAcl + unchanged},
      {"the owner, allowed", loseOwner, true, true,
       "dirweed: <file>: the new file belongs to user <user>, group <group>, not to user "
       "<user>, group <group> as the old one did; only root can keep the owner\n"},
      {"the ACL, allowed", loseAcl, true, true,
       "dirweed: <file>: the ACL of the old file was not kept (" + std::string(errorText(ENOTSUP)) +
           ")\n"},
      {"an extended attribute",
       [](Platform::AttributeCopy* copy) {
         copy->lost.push_back({"user.x", ENOTSUP});
       },
       false, true,
       "dirweed: <file>: extended attribute user.x not kept (" + std::string(errorText(ENOTSUP)) +
           ")\n"},
      {"the list of extended attributes",
       [](Platform::AttributeCopy* copy) { copy->listError = EIO; }, false, true,
       "dirweed: <file>: extended attributes not kept (" + std::string(errorText(EIO)) + ")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "DIR1";
    writeFile(path, kDir);
    FileInfo old;
    // Read before the run, while the path still names the old file; the expected messages take
    // their owner and group from here.
    ASSERT_TRUE(realHost().pathInfo(path.c_str(), true, &old));
    OneName set;
    CleanerOptions options;
    options.allowOwnerChange = c.allowed;
    Losing platform(c.loss);
    Outcome run = processWith(platform, set, path, options);

    EXPECT_EQ(run.done, c.replaces);
    EXPECT_EQ(run.failed, !c.replaces);
    // The path goes in last, so nothing in it can be mistaken for a placeholder. When the owner
    // loss is allowed, both halves of the message show the same numbers, say user 1000 and user
    // 1000, since the loss is only reported.
    const std::string err = replaced(replaced(replaced(c.err, "<user>", std::to_string(old.owner)),
                                              "<group>", std::to_string(old.group)),
                                     "<file>", path);
    EXPECT_EQ(run.err, err);
    if (c.replaces) {
      EXPECT_EQ(readFile(path), kCleaned);
      // The exact listing also shows that no working file stays beside the DIR file and its
      // backup.
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
    } else {
      EXPECT_EQ(readFile(path), kDir);
      // A refusal must leave no backup and no half-made new file behind.
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1"}));
    }
  }
}

}  // namespace
