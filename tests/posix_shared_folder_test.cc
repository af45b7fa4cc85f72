// A DIR file reached through a symbolic link in a shared folder (sticky and
// writable by all, as an upload folder is): a run as root follows only the
// links that it or the folder's owner owns, whatever fs.protected_symlinks
// says. Another user's link to a root-only file leaves that file, and every
// folder, exactly as it was. Runs as root, with other users through
// setpriv, and sets fs.protected_symlinks to each value in turn.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/other_user.h"
#include "support/posix_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

const uid_t kRoot = 0;
const uid_t kUploader = 4242;
const uid_t kFolderOwner = 4343;
const char kSysctl[] = "/proc/sys/fs/protected_symlinks";

const std::string kOriginal = crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "LAST.ZIP 3 kept"});
const std::string kFiltered = crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"});

std::string readSysctl() {
  std::ifstream in(kSysctl);
  std::string value;
  if (!(in >> value)) return std::string();
  return value;
}

bool writeSysctl(const std::string& value) {
  std::ofstream out(kSysctl);
  out << value << "\n";
  out.close();
  return out.good() && readSysctl() == value;
}

// Holds fs.protected_symlinks for a test: each set() changes it, and the
// value it had is put back when the object goes, however the test ends.
class ProtectedSymlinks {
 public:
  ProtectedSymlinks() : saved_(readSysctl()) {}
  ~ProtectedSymlinks() {
    if (changed_ && !writeSysctl(saved_))
      ADD_FAILURE() << kSysctl << " could not be put back to " << saved_;
  }
  ProtectedSymlinks(const ProtectedSymlinks&) = delete;
  ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;

  bool readable() const { return !saved_.empty(); }
  bool set(const std::string& value) {
    changed_ = true;
    return writeSysctl(value);
  }

 private:
  const std::string saved_;
  bool changed_ = false;
};

// Why this host cannot run the tests; empty when it can. Each is a
// failure, not a skip, where DIRWEED_REQUIRE_SYSCTL=1.
std::string missingPremise(ProtectedSymlinks& sysctl) {
  if (geteuid() != 0) return "not root: no other user's link can be made";
  if (system("setpriv --version >/dev/null 2>&1") != 0) return "setpriv is not on PATH";
  if (!sysctl.readable()) return std::string(kSysctl) + " cannot be read";
  // Written with the value it holds: nothing changes yet.
  const std::string now = readSysctl();
  if (!sysctl.set(now)) return std::string(kSysctl) + " cannot be written";
  return std::string();
}

bool required() {
  const char* value = getenv("DIRWEED_REQUIRE_SYSCTL");
  return value && std::string(value) == "1";
}

#define SKIP_WITHOUT_PREMISES(sysctl)                                                             \
  do {                                                                                            \
    const std::string missing = missingPremise(sysctl);                                           \
    if (!missing.empty()) {                                                                       \
      if (required()) FAIL() << missing << ", and DIRWEED_REQUIRE_SYSCTL is set";                 \
      GTEST_SKIP() << "shared-folder links need root, setpriv and a writable " << kSysctl << ": " \
                   << missing;                                                                    \
    }                                                                                             \
  } while (0)

// Makes the link `name` to `target` in the folder `folder` as the user
// `uid`: setpriv drops to that user after the child has gone into the
// folder, so the user needs no way through the folders above it.
bool linkAs(uid_t uid, const std::string& folder, const std::string& target,
            const std::string& name) {
  const std::string id = std::to_string(uid);
  const std::string reuid = "--reuid=" + id;
  const std::string regid = "--regid=" + id;
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    execlp("setpriv", "setpriv", reuid.c_str(), regid.c_str(), "--clear-groups", "ln", "-s", "--",
           target.c_str(), name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Whether the kernel itself opens `path` for this process.
bool kernelOpens(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The scene: private/DIR1.LST, root's alone (0600 in a 0700 folder), and
// the shared folder upload (1777, kFolderOwner's) where a user puts a link
// to it: to the file itself, or to its folder.
struct Scene {
  ScratchDir dir;
  std::string secret = dir / "private/DIR1.LST";
  std::string upload = dir / "upload";
  std::string listed;  // as DIRS.LST names it, from the scratch folder

  // `viaFolder`: the link is upload/area, to the private folder.
  void make(uid_t linkOwner, bool viaFolder) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "private").c_str(), 0700), 0);
    writeFile(secret, kOriginal);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(upload.c_str(), 0755), 0);
    ASSERT_EQ(chown(upload.c_str(), kFolderOwner, kFolderOwner), 0);
    ASSERT_EQ(chmod(upload.c_str(), 01777), 0);
    const std::string link = viaFolder ? "area" : "DIR1";
    ASSERT_TRUE(linkAs(linkOwner, upload, viaFolder ? dir / "private" : secret, link))
        << "setpriv cannot make a link as user " << linkOwner;
    listed = viaFolder ? "upload/area/DIR1.LST" : "upload/DIR1";
    writeFile(dir / "DIRS.LST", listed + "\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");

    // The premises: a shared folder, a root-only target, and a link that
    // is the user's.
    const struct stat folder = statOf(upload);
    ASSERT_EQ(folder.st_mode & 07777, 01777u);
    ASSERT_EQ(folder.st_uid, kFolderOwner);
    const struct stat target = statOf(secret);
    ASSERT_EQ(target.st_mode & 07777, 0600u);
    ASSERT_EQ(target.st_uid, kRoot);
    const struct stat made = statOf(upload + "/" + link);
    ASSERT_TRUE(S_ISLNK(made.st_mode));
    ASSERT_EQ(made.st_uid, linkOwner);
  }

  RunResult run() const {
    RunOptions options;
    options.cwd = dir.path();
    return runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  }
};

struct LinkCase {
  const char* what;
  uid_t linkOwner;
  bool viaFolder;
};

TEST(SharedFolder, AnotherUsersLinkIsNotFollowed) {
  ProtectedSymlinks sysctl;
  SKIP_WITHOUT_PREMISES(sysctl);
  const LinkCase cases[] = {
      {"another user's link to a root-only file", kUploader, false},
      {"another user's link to the file's folder", kUploader, true},
  };
  for (const LinkCase& c : cases) {
    for (const char* value : {"0", "1"}) {
      SCOPED_TRACE(std::string(c.what) + ", fs.protected_symlinks=" + value);
      ASSERT_TRUE(sysctl.set(value));
      Scene scene;
      ASSERT_NO_FATAL_FAILURE(scene.make(c.linkOwner, c.viaFolder));
      // The kernel refuses the link only while the protection is on, and
      // only as the last name of a path; the run refuses it either way,
      // wherever it is.
      const bool kernelRefuses = std::string(value) == "1" && !c.viaFolder;
      EXPECT_EQ(kernelOpens(scene.dir / scene.listed), !kernelRefuses);

      RunResult r = scene.run();
      EXPECT_EQ(r.exitStatus, 2) << r.err;
      EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner + "dirweed: " + scene.listed +
                           ": a symbolic link in a shared folder (" + realPathOf(scene.upload) +
                           ") that neither you nor the folder's owner owns; not followed; left "
                           "untouched\ndirweed: " +
                           scene.listed + ": not rewritten (see above)\n");
      EXPECT_EQ(readFile(scene.secret), kOriginal);
      EXPECT_EQ(statOf(scene.secret).st_mode & 07777, 0600u);
      // Nothing made, renamed or left anywhere: no backup beside the
      // target, no working file beside it or the link.
      EXPECT_EQ(listFolder(scene.dir / "private"), (std::vector<std::string>{"DIR1.LST"}));
      EXPECT_EQ(listFolder(scene.upload),
                (std::vector<std::string>{c.viaFolder ? "area" : "DIR1"}));
      EXPECT_EQ(scene.dir.list(),
                (std::vector<std::string>{"DIRS.LST", "REMOVE.LST", "private", "upload"}));
    }
  }
}

TEST(SharedFolder, LinksOfTheRunsUserAndOfTheFolderOwnerAreFollowed) {
  ProtectedSymlinks sysctl;
  SKIP_WITHOUT_PREMISES(sysctl);
  const LinkCase cases[] = {
      {"root's own link", kRoot, false},
      {"the folder owner's link", kFolderOwner, false},
      {"the folder owner's link to the file's folder", kFolderOwner, true},
  };
  for (const LinkCase& c : cases) {
    for (const char* value : {"0", "1"}) {
      SCOPED_TRACE(std::string(c.what) + ", fs.protected_symlinks=" + value);
      ASSERT_TRUE(sysctl.set(value));
      Scene scene;
      ASSERT_NO_FATAL_FAILURE(scene.make(c.linkOwner, c.viaFolder));
      const std::string link = scene.upload + (c.viaFolder ? "/area" : "/DIR1");
      const std::string target = linkTarget(link);
      EXPECT_TRUE(kernelOpens(scene.dir / scene.listed));

      RunResult r = scene.run();
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner);
      // Weeded where the link leads, the backup beside it there; the link
      // as it was.
      EXPECT_EQ(readFile(scene.secret), kFiltered);
      EXPECT_EQ(readFile(scene.dir / "private/DIR1.BAK"), kOriginal);
      EXPECT_EQ(statOf(scene.secret).st_mode & 07777, 0600u);
      EXPECT_EQ(listFolder(scene.dir / "private"),
                (std::vector<std::string>{"DIR1.BAK", "DIR1.LST"}));
      EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
      EXPECT_EQ(linkTarget(link), target);
      EXPECT_EQ(listFolder(scene.upload),
                (std::vector<std::string>{c.viaFolder ? "area" : "DIR1"}));
    }
  }
}

}  // namespace
