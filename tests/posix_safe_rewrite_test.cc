// How a DIR file is replaced, where only POSIX can set the run up or look
// at the result: a pipe nobody reads on standard output (a second run waits
// for the first one held there; a signal still ends the run), the new file's
// mode, owner and group, and symbolic links followed to the real DIR file
// but never through an old backup.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/dir_model.h"
#include "support/posix_files.h"
#include "support/rewrite_checks.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

const char kBreakLine[] = "Ctrl Break Caught, Cleaning up. \n";
const uid_t kNobody = 65534;
const gid_t kNogroup = 65534;

// A pipe for a child's standard output whose read end the test holds and
// does not read: once it is full, the child's next write to it blocks.
class UnreadPipe {
 public:
  UnreadPipe() {
    // Close-on-exec, so that no other child holds either end.
    if (pipe2(ends_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  }
  ~UnreadPipe() {
    closeWriteEnd();
    if (ends_[0] >= 0) close(ends_[0]);
  }
  UnreadPipe(const UnreadPipe&) = delete;
  UnreadPipe& operator=(const UnreadPipe&) = delete;

  // Sets `options` to give the child the write end as standard output.
  void becomeStandardOutputOf(RunOptions* options) const {
    const int w = ends_[1];
    options->beforeExec = [w] { dup2(w, 1); };
  }
  // Once the child is started: then only the child can write to it.
  void closeWriteEnd() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }
  int capacity() const { return fcntl(ends_[0], F_GETPIPE_SZ); }
  int queued() const {
    int n = 0;
    ioctl(ends_[0], FIONREAD, &n);
    return n;
  }
  // Waits until the child is blocked writing to the pipe. The pipe keeps
  // each write in whole pages, so a full pipe may hold up to a page less than
  // its capacity; it counts as full once it is that far and has taken nothing
  // more for 200 ms (the child has far more to write than the pipe holds).
  testing::AssertionResult waitUntilFull(StartedBinary& child, double seconds) {
    const long page = sysconf(_SC_PAGESIZE);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int last = -1;
    auto since = Clock::now();
    for (;;) {
      const int now = queued();
      if (now != last) {
        last = now;
        since = Clock::now();
      } else if (now > capacity() - page && secondsSince(since) >= 0.2) {
        return testing::AssertionSuccess();
      }
      if (!child.running())
        return testing::AssertionFailure()
               << "the child ended with " << now << " bytes in the pipe";
      if (Clock::now() > deadline)
        return testing::AssertionFailure()
               << "the pipe never filled: " << now << " of " << capacity() << " bytes";
      usleep(1000);
    }
  }

  // Reads everything until the writer closes its end, or `seconds` pass.
  std::string drain(double seconds) {
    std::string all;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    char buf[65536];
    while (Clock::now() < deadline) {
      pollfd p = {ends_[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(ends_[0], buf, sizeof buf);
      if (n <= 0) break;
      all.append(buf, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  int ends_[2] = {-1, -1};
};

// A to-remove list of every other entry of numberedEntries(count): its
// "Removing" lines come to several times what a pipe holds.
struct ManyRemovals {
  std::string original;
  std::string list;
  std::string filtered;

  explicit ManyRemovals(int count) : original(numberedEntries(count)) {
    for (int i = 1; i < count; i += 2) list += "FILE" + std::to_string(i) + ".ZIP\r\n";
    filtered = modelFilter(original, modelListNames(list));
  }
};

// ---------------------------------------------------------------------------
// Two runs at once.

// Run A is held in the middle of its rewrite by a full pipe on its standard
// output. Run B, started then, says once that it waits and does wait; when A
// goes on, B reads A's result, finds nothing more to remove and leaves it,
// and A's backup of the original, as they are.
TEST(SafeRewrite, SecondRunWaitsForTheFirstAndSaysSo) {
  ScratchDir dir;
  const ManyRemovals fixture(20000);
  ASSERT_EQ(mkdir((dir / "area").c_str(), 0755), 0);
  writeFile(dir / "area/DIR1", fixture.original);
  writeFile(dir / "DIRS.LST", "area/DIR1\n");
  writeFile(dir / "REMOVE.LST", fixture.list);

  UnreadPipe pipe;
  RunOptions aOptions = inFolder(dir.path());
  pipe.becomeStandardOutputOf(&aOptions);
  StartedBinary a(dirweedBinary(), kRunLists, aOptions);
  pipe.closeWriteEnd();
  ASSERT_TRUE(pipe.waitUntilFull(a, 30)) << readFile(a.stderrPath());
  EXPECT_TRUE(newFileState(a, dir / "area/DIR1").exists) << "run A holds no new file while held";

  StartedBinary b(dirweedBinary(), kRunLists, inFolder(dir.path()));
  const std::string waiting = waitingLine("area/DIR1");
  EXPECT_TRUE(waitWhileRunning(b, 30, [&] {
    return fileExists(b.stderrPath()) &&
           readFile(b.stderrPath()).find(waiting) != std::string::npos;
  })) << readFile(b.stderrPath());
  EXPECT_TRUE(b.running()) << "run B ended while run A was rewriting";
  EXPECT_TRUE(holds(dir / "area/DIR1", "original", fixture.original));

  const std::string aOut = pipe.drain(kHangSeconds);
  RunResult ra = a.finish(kHangSeconds);
  RunResult rb = b.finish(kHangSeconds);
  EXPECT_EQ(ra.exitStatus, 0) << ra.err;
  EXPECT_EQ(rb.exitStatus, 0) << rb.err;
  EXPECT_EQ(countOf(aOut, "Removing "), 10000u);
  EXPECT_EQ(countOf(rb.out, "Processing area/DIR1\n"), 1u) << rb.out;
  EXPECT_EQ(countOf(rb.out, "Removing "), 0u) << rb.out;
  EXPECT_EQ(countOf(ra.err, waiting), 0u) << ra.err;
  EXPECT_EQ(countOf(rb.err, waiting), 1u) << rb.err;
  EXPECT_TRUE(holds(dir / "area/DIR1", "filtered", fixture.filtered));
  EXPECT_TRUE(holds(dir / "area/DIR1.BAK", "original", fixture.original));
  EXPECT_EQ(countOf(rb.err, "overwritten"), 0u) << rb.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIRS.LST", "REMOVE.LST", "area"}));
  EXPECT_EQ(listFolder(dir / "area"), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

// ---------------------------------------------------------------------------
// A break while standard output is blocked.

// Standard output is a pipe nobody reads, and the run blocks on it in the
// middle of the rewrite. The signal still ends the run at once, with the
// break line last on standard error, the DIR file whole and no new file left.
TEST(SafeRewrite, BreakWhileStandardOutputIsBlocked) {
  const ManyRemovals fixture(20000);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    ScratchDir dir;
    writeFile(dir / "DIR1", fixture.original);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", fixture.list);

    UnreadPipe pipe;
    // Ten thousand "Removing" lines: far more than the pipe takes.
    ASSERT_GT(10000 * std::string("Removing FILE10000.ZIP\n").size(),
              static_cast<size_t>(pipe.capacity()) * 2);
    RunOptions options = inFolder(dir.path());
    pipe.becomeStandardOutputOf(&options);
    StartedBinary child(dirweedBinary(), kRunLists, options);
    pipe.closeWriteEnd();
    ASSERT_TRUE(pipe.waitUntilFull(child, 30)) << readFile(child.stderrPath());
    ASSERT_EQ(kill(child.pid(), sig), 0);
    RunResult r = child.finish(10);
    EXPECT_FALSE(r.hung) << "still running 10 s after the signal";
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // The run was held in the middle of the filter, its "Removing" lines
    // unread: the break stops that rewrite, and names the file after its
    // own line.
    EXPECT_TRUE(holds(dir / "DIR1", "original", fixture.original));
    EXPECT_TRUE(endsWith(r.err, std::string(kBreakLine) + "dirweed: DIR1: left unchanged\n"))
        << r.err;
    EXPECT_FALSE(fileExists(newFileOf(dir / "DIR1")));
    // A backup appears only with the new file in place, and is the old one.
    if (fileExists(dir / "DIR1.BAK")) {
      EXPECT_TRUE(holds(dir / "DIR1.BAK", "original", fixture.original));
    } else {
      EXPECT_TRUE(holds(dir / "DIR1", "original", fixture.original));
    }
    std::vector<std::string> names = dir.list();
    names.erase(std::remove(names.begin(), names.end(), "DIR1.BAK"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST"}));
  }
}

// ---------------------------------------------------------------------------
// Mode, owner and group.

// The new DIR file takes the old one's permission bits whatever the umask,
// and (where the run may set them, as root) its owner and group. The backup
// is the old file itself.
TEST(SafeRewrite, NewFileKeepsModeOwnerAndGroup) {
  struct Case {
    const char* what;
    mode_t mode;
    bool ownedByNobody;  // when the test runs as root
    mode_t umask;
  };
  const Case cases[] = {
      {"0640, owned by nobody:nogroup", 0640, true, 022},
      {"read-only 0444", 0444, false, 0},
  };
  const bool root = geteuid() == 0;
  const std::string original =
      crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "   | gone too", "LAST.ZIP 3 kept"});
  const std::string filtered = crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) +
                 (c.ownedByNobody && !root ? " (not root: the owner is left as it is)" : ""));
    ScratchDir dir;
    writeFile(dir / "DIR1", original);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    ASSERT_EQ(chmod((dir / "DIR1").c_str(), c.mode), 0);
    if (c.ownedByNobody && root) {
      ASSERT_EQ(chown((dir / "DIR1").c_str(), kNobody, kNogroup), 0);
    }
    const struct stat before = statOf(dir / "DIR1");

    RunOptions options = inFolder(dir.path());
    const mode_t mask = c.umask;
    options.beforeExec = [mask] { umask(mask); };
    RunResult r = runBinary(dirweedBinary(), kRunLists, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    EXPECT_TRUE(holds(dir / "DIR1", "filtered", filtered));
    const struct stat now = statOf(dir / "DIR1");
    EXPECT_EQ(octal(now.st_mode), octal(before.st_mode));
    EXPECT_EQ(now.st_uid, before.st_uid);
    EXPECT_EQ(now.st_gid, before.st_gid);

    EXPECT_TRUE(holds(dir / "DIR1.BAK", "original", original));
    const struct stat backup = statOf(dir / "DIR1.BAK");
    EXPECT_EQ(backup.st_ino, before.st_ino) << "the backup is not the old file";
    EXPECT_EQ(octal(backup.st_mode), octal(before.st_mode));
    EXPECT_EQ(backup.st_uid, before.st_uid);
    EXPECT_EQ(backup.st_gid, before.st_gid);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
  }
}

// ---------------------------------------------------------------------------
// Symbolic links.

std::string linkTarget(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? "(not a link)" : std::string(buf, static_cast<size_t>(n));
}

// A DIR file that is a symbolic link is rewritten where the link points; the
// link stays as it was, and the backup goes beside the real file, named from
// its base name.
TEST(SafeRewrite, SymlinkedDirFileIsRewrittenAtItsTarget) {
  struct Case {
    const char* what;
    const char* listed;  // the link, as DIRS.LST names it
    const char* target;  // what the link holds; null for the target's full path
  };
  const Case cases[] = {
      {"relative link", "DIR1", "real/DIR1.LST"},
      {"absolute link", "DIR1", nullptr},
      {"link in a subfolder, relative to that folder", "area/DIR1", "../real/DIR1.LST"},
  };
  const std::string original = crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "LAST.ZIP 3 kept"});
  const std::string filtered = crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "area").c_str(), 0755), 0);
    writeFile(dir / "real/DIR1.LST", original);
    const std::string target = c.target ? c.target : dir / "real/DIR1.LST";
    ASSERT_EQ(symlink(target.c_str(), (dir / c.listed).c_str()), 0);
    writeFile(dir / "DIRS.LST", std::string(c.listed) + "\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");

    RunResult r = runBinary(dirweedBinary(), kRunLists, inFolder(dir.path()));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(statOf(dir / c.listed).st_mode)) << c.listed << " is no longer a link";
    EXPECT_EQ(linkTarget(dir / c.listed), target);
    EXPECT_TRUE(holds(dir / "real/DIR1.LST", "filtered", filtered));
    EXPECT_TRUE(holds(dir / "real/DIR1.BAK", "original", original));
    EXPECT_EQ(listFolder(dir / "real"), (std::vector<std::string>{"DIR1.BAK", "DIR1.LST"}));
    // Nothing beside the link either.
    const bool inArea = std::string(c.listed) == "area/DIR1";
    std::vector<std::string> top = {"DIRS.LST", "REMOVE.LST", "area", "real"};
    if (!inArea) top.insert(top.begin(), "DIR1");
    EXPECT_EQ(dir.list(), top);
    EXPECT_EQ(listFolder(dir / "area"),
              inArea ? std::vector<std::string>{"DIR1"} : std::vector<std::string>{});
  }
}

// An old backup that is a symbolic link is replaced as the link itself: what
// it points to is neither written nor made writable.
TEST(SafeRewrite, OlderBackupThatIsASymlinkIsReplacedNotFollowed) {
  ScratchDir dir;
  const std::string original = crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "LAST.ZIP 3 kept"});
  const std::string other = "not a backup of DIR1\r\n";
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  writeFile(dir / "elsewhere/OTHER", other);
  ASSERT_EQ(chmod((dir / "elsewhere/OTHER").c_str(), 0444), 0);
  ASSERT_EQ(symlink("elsewhere/OTHER", (dir / "DIR1.BAK").c_str()), 0);
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");

  RunResult r = runBinary(dirweedBinary(), kRunLists, inFolder(dir.path()));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(holds(dir / "DIR1", "filtered", crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"})));
  EXPECT_TRUE(S_ISREG(statOf(dir / "DIR1.BAK").st_mode)) << "DIR1.BAK is not a regular file";
  EXPECT_TRUE(holds(dir / "DIR1.BAK", "original", original));
  EXPECT_TRUE(holds(dir / "elsewhere/OTHER", "other", other));
  EXPECT_EQ(octal(statOf(dir / "elsewhere/OTHER").st_mode), "0444");
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST", "elsewhere"}));
}

}  // namespace
