/*
 * Exercises the POSIX side of the platform layer against a live system: scratch files, links,
 * locks, child processes, signals and /proc are real, with no fake in between. Tests reach the
 * layer through os(), then check its answers with direct system calls. Two helpers put a lock in
 * another process, and their callers must end and reap that process. The umask, the SIGALRM
 * handler, the break flag and the environment belong to the whole process, so a test that changes
 * one puts it back. Checks that need root or ACL support are skipped where that is absent.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console_break.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

Platform& os() { return realHost(); }

int modeOf(const std::string& path) {
  // stat() follows links, so for a link this is the mode of its target. The mask drops the file
  // type bits and keeps the permission, set-id and sticky bits.
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(PosixPlatform, RenameReplacingReplacesALinkNotItsTarget) {
  ScratchDir dir;
  writeFile(dir / "NEW", "new");
  writeFile(dir / "TARGET", "target");
  // The link text is relative and resolves from the folder the link is in, so it names the TARGET
  // written above.
  ASSERT_EQ(symlink("TARGET", (dir / "LINK").c_str()), 0);
  EXPECT_TRUE(os().renameReplacing((dir / "NEW").c_str(), (dir / "LINK").c_str()));
  struct stat st;
  // lstat() is needed here: stat() would follow a surviving link and report a regular file either
  // way.
  ASSERT_EQ(lstat((dir / "LINK").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(dir / "LINK"), "new");
  EXPECT_EQ(readFile(dir / "TARGET"), "target");
}

TEST(PosixPlatform, CreateNewIsExclusiveAndPrivate) {
  ScratchDir dir;
  // With no umask, the mode seen below is exactly what createNew() asked for. Under a umask of
  // 077, even a request for 0666 would come out as 0600 and pass.
  mode_t old = umask(0);
  int fd = os().createNew((dir / "NEW").c_str()).value();
  // Restored before the first ASSERT, which would leave the test and keep the changed umask for
  // the tests after it.
  umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os().write(fd, "abc", 3).value(), 3);
  EXPECT_TRUE(os().close(fd));
  EXPECT_EQ(modeOf(dir / "NEW"), 0600);

  EXPECT_EQ(os().createNew((dir / "NEW").c_str()).error().code(), EEXIST);
  EXPECT_EQ(readFile(dir / "NEW"), "abc");
  // Not through a dangling link either.
  ASSERT_EQ(symlink("NOWHERE", (dir / "LINK").c_str()), 0);
  // A plain creating open would follow the link and make NOWHERE, so the test also checks that no
  // such file appeared.
  EXPECT_LT(os().createNew((dir / "LINK").c_str()).value(), 0);
  EXPECT_FALSE(fileExists(dir / "NOWHERE"));
}

TEST(PosixPlatform, OwnerAndModeAreCopied) {
  ScratchDir dir;
  writeFile(dir / "OLD", "x");
  // 0640 differs from the 0600 that createNew() gives, so finding it on NEW at the end proves that
  // the mode was copied.
  ASSERT_EQ(chmod((dir / "OLD").c_str(), 0640), 0);
  FileInfo old;
  ASSERT_TRUE(os().pathInfo((dir / "OLD").c_str(), true, &old));
  int fd = os().createNew((dir / "NEW").c_str()).value();
  ASSERT_GE(fd, 0);
  int oldFd = os().openRead((dir / "OLD").c_str()).value();
  ASSERT_GE(oldFd, 0);
  Platform::AttributeCopy kept;
  // Preset to the opposite of the expected answer, so that the true below can only have come from
  // copyAttributes().
  kept.ownerKept = false;
  EXPECT_TRUE(os().copyAttributes(fd, oldFd, old, &kept));
  EXPECT_TRUE(kept.ownerKept);
  EXPECT_TRUE(kept.aclKept);
  EXPECT_TRUE(os().close(oldFd));
  EXPECT_TRUE(os().close(fd));
  FileInfo made;
  ASSERT_TRUE(os().pathInfo((dir / "NEW").c_str(), true, &made));
  EXPECT_EQ(made.mode, 0640u);
  EXPECT_EQ(made.owner, old.owner);
  EXPECT_EQ(made.group, old.group);
}

// A file is this process's own when its owner is the effective user; an
// ordinary local file system keeps a number for every file.
TEST(PosixPlatform, AFileIsOwnByItsOwnerAndKeepsItsNumber) {
  ScratchDir dir;
  writeFile(dir / "MINE", "x");
  FileInfo mine;
  ASSERT_TRUE(os().pathInfo((dir / "MINE").c_str(), false, &mine));
  EXPECT_TRUE(os().isOwnFile((dir / "MINE").c_str(), mine));
  EXPECT_TRUE(mine.numbered);
  // Giving a file away takes root. The checks above have already run for every user; from here on
  // the effective user is 0, so a file with any other owner is foreign.
  if (geteuid() != 0) GTEST_SKIP() << "not root: no file can be given to another user here";
  writeFile(dir / "THEIRS", "x");
  ASSERT_EQ(chown((dir / "THEIRS").c_str(), 65534, 65534), 0);
  FileInfo theirs;
  ASSERT_TRUE(os().pathInfo((dir / "THEIRS").c_str(), false, &theirs));
  EXPECT_FALSE(os().isOwnFile((dir / "THEIRS").c_str(), theirs));
}

TEST(PosixPlatform, RemoveDeletesALinkAndAReadOnlyFile) {
  ScratchDir dir;
  writeFile(dir / "RO", "x");
  ASSERT_EQ(chmod((dir / "RO").c_str(), 0444), 0);
  ASSERT_EQ(symlink("RO", (dir / "LINK").c_str()), 0);
  // The link goes first, while its target still exists. The target must survive with its mode
  // still 0444, which shows that nothing was done to it through the link.
  EXPECT_TRUE(os().remove((dir / "LINK").c_str()));
  EXPECT_EQ(modeOf(dir / "RO"), 0444);
  EXPECT_TRUE(os().remove((dir / "RO").c_str()));
  EXPECT_TRUE(dir.list().empty());
}

TEST(PosixPlatform, TemporaryFileHasNoName) {
  ScratchDir dir;
  int fd = os().createTemp().value();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os().write(fd, "0123456789", 10).value(), 10);
  EXPECT_TRUE(os().seek(fd, 4));
  // Four zeroed bytes for a read of three: the last one stays zero and ends the string. From
  // offset 4 of "0123456789" the read yields "456".
  char got[4] = {};
  EXPECT_EQ(os().read(fd, got, 3).value(), 3);
  EXPECT_EQ(std::string(got), "456");
  // The handle's path shows no live name anywhere.
  char link[512] = {};
  // On Linux this entry is a link to the open file's path, with "(deleted)" added once no name is
  // left. readlink() writes no terminator, hence the zeroed buffer and the size less one.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(self.c_str(), link, sizeof link - 1);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(link).find("(deleted)"), std::string::npos) << link;
  EXPECT_TRUE(os().close(fd));
}

TEST(PosixPlatform, EndOfFileQueryAndStatus) {
  ScratchDir dir;
  writeFile(dir / "F", "abcd");
  ASSERT_EQ(symlink("F", (dir / "LINK").c_str()), 0);
  int fd = os().openRead((dir / "F").c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(os().atEof(fd));
  char buf[8];
  EXPECT_EQ(os().read(fd, buf, 4).value(), 4);
  // All 4 bytes are consumed but no read has returned 0 yet, so atEof() has to notice the end
  // without that hint.
  EXPECT_TRUE(os().atEof(fd));
  EXPECT_EQ(os().read(fd, buf, 4).value(), 0);
  FileInfo open;
  // Taken from the open handle, to be compared below with what a lookup by path says of the same
  // file.
  ASSERT_TRUE(os().fileInfo(fd, &open));
  EXPECT_TRUE(os().close(fd));

  FileInfo info;
  ASSERT_TRUE(os().pathInfo((dir / "F").c_str(), true, &info));
  EXPECT_EQ(info.kind, FileInfo::kRegular);
  EXPECT_EQ(info.size, 4);
  EXPECT_TRUE(info.unchangedSince(open));
  // With false the link itself is described, with true the file it leads to.
  ASSERT_TRUE(os().pathInfo((dir / "LINK").c_str(), false, &info));
  EXPECT_EQ(info.kind, FileInfo::kLink);
  ASSERT_TRUE(os().pathInfo((dir / "LINK").c_str(), true, &info));
  EXPECT_TRUE(info.sameFile(open));
  ASSERT_TRUE(os().pathInfo(dir.path().c_str(), true, &info));
  EXPECT_EQ(info.kind, FileInfo::kDirectory);
  ASSERT_TRUE(os().pathInfo("/dev/null", true, &info));
  EXPECT_EQ(info.kind, FileInfo::kOther);
  EXPECT_FALSE(os().pathInfo((dir / "NONE").c_str(), true, &info));
  // errno must be read straight after the failed call, before another call can change it.
  EXPECT_EQ(errno, ENOENT);

  std::string resolved;
  ASSERT_TRUE(os().resolvePath((dir / "LINK").c_str(), &resolved));
  std::string real;
  // Both names are resolved and compared with each other, since the scratch folder's own path may
  // itself run through a link.
  ASSERT_TRUE(os().resolvePath((dir / "F").c_str(), &real));
  EXPECT_EQ(resolved, real);
}

TEST(PosixPlatform, AppendFilesAndFoldersArePrivateAndLinksAreNotFollowed) {
  ScratchDir dir;
  mode_t old = umask(0);
  int fd = os().openAppend((dir / "J").c_str()).value();
  // The result is kept and checked later, so that no assertion can return while the umask is still
  // 0.
  bool made = os().makeFolder((dir / "SUB").c_str());
  umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(os().close(fd));
  ASSERT_TRUE(made);
  EXPECT_EQ(modeOf(dir / "J"), 0600);
  EXPECT_EQ(modeOf(dir / "SUB"), 0700);
  // An existing file keeps its mode.
  ASSERT_EQ(chmod((dir / "J").c_str(), 0640), 0);
  // A creation mode applies only when the open makes the file, so 0640 must survive this second
  // open.
  fd = os().openAppend((dir / "J").c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(os().close(fd));
  EXPECT_EQ(modeOf(dir / "J"), 0640);

  writeFile(dir / "TARGET", "target");
  ASSERT_EQ(symlink("TARGET", (dir / "LINK").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", (dir / "DANGLING").c_str()), 0);
  // ELOOP is what an open that refuses links reports. The dangling link gives it too, rather than
  // ENOENT, so the link was refused before its target was looked for.
  EXPECT_EQ(os().openAppend((dir / "LINK").c_str()).error().code(), ELOOP);
  EXPECT_EQ(os().openAppend((dir / "DANGLING").c_str()).error().code(), ELOOP);
  EXPECT_EQ(readFile(dir / "TARGET"), "target");
  EXPECT_FALSE(fileExists(dir / "NOWHERE"));
  // mkdir() fails with EEXIST for any name already present, even a link that leads nowhere.
  EXPECT_FALSE(os().makeFolder((dir / "DANGLING").c_str()));
  EXPECT_EQ(errno, EEXIST);
}

// A child that holds a lock on `path` until its standard input closes;
// `ready` gets a byte once it holds it.
pid_t startHolder(const std::string& path, bool shared, int* release) {
  // `ready` carries one byte from child to parent. `hold` never carries data: closing its write
  // end is the signal to let go.
  int ready[2], hold[2];
  EXPECT_EQ(pipe(ready), 0);
  EXPECT_EQ(pipe(hold), 0);
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    // Without this the child would keep a write end of `hold` open itself, and its read below
    // would never see the end of the pipe.
    close(hold[1]);
    int fd = open(path.c_str(), O_RDWR);
    // flock() locks belong to an open file description, so the child opens the file anew and
    // conflicts with the caller's descriptor. _exit() skips the exit handlers and buffered output
    // inherited from the test process.
    if (fd < 0 || flock(fd, shared ? LOCK_SH : LOCK_EX) != 0) _exit(1);
    char byte = 'x';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    while (read(hold[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  // With the parent's copy closed, a child that dies before taking the lock makes the read below
  // return 0 instead of blocking forever.
  close(ready[1]);
  close(hold[0]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the holder took its lock";
  close(ready[0]);
  *release = hold[1];
  return child;
}

// The process named is the one holding the lock, shared or exclusive;
// once it is gone, none is.
TEST(PosixPlatform, LockHolderNamesTheProcessThatHoldsTheLock) {
  ScratchDir dir;
  writeFile(dir / "J.lock", "");
  writeFile(dir / "OTHER", "");
  int fd = os().openAppend((dir / "J.lock").c_str()).value();
  int other = os().openAppend((dir / "OTHER").c_str()).value();
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(os().lockHolder(fd).pid, 0);
  // The first round has an exclusive holder, the second a shared one; the lock must be refused and
  // the holder named in both.
  for (bool shared : {false, true}) {
    int release = -1;
    pid_t holder = startHolder(dir / "J.lock", shared, &release);
    ASSERT_GT(holder, 0);
    int held = -1;
    EXPECT_EQ(os().lock(fd, &held), Platform::kBusy);
    EXPECT_EQ(os().lockHolder(fd).pid, static_cast<int>(holder)) << "shared " << shared;
    EXPECT_EQ(os().lockHolder(other).pid, 0) << "another file";
    // This lets the child exit, so it has to come before waitpid(), which would otherwise never
    // return.
    close(release);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(os().lockHolder(fd).pid, 0);
  }
  EXPECT_TRUE(os().close(fd));
  EXPECT_TRUE(os().close(other));
}

// `program` (a path, or a name looked up on PATH) run as "flock -s FILE
// sleep 60", in a process group of its own: the lock lasts as long as the
// sleep. Returns the process id of the flock that took the lock, once
// `fd` sees it held, or -1.
pid_t startFlock(const std::string& program, const std::string& file, int fd) {
  // Empties the stdio buffers before the process is doubled, so the child starts without a copy of
  // pending output.
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Makes the child the leader of a new group whose id is its own pid, so that kill(-child)
    // reaches both flock and its sleep.
    setpgid(0, 0);
    // execlp() searches PATH only for a name without a slash. The program is passed again as
    // argv[0], and the closing null needs its cast because the arguments are variadic.
    execlp(program.c_str(), program.c_str(), "-s", file.c_str(), "sleep", "60",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Polls up to 1000 times at 10 ms, about ten seconds. A failed exec also ends here, and the
  // child is then killed and reaped before -1 is returned.
  for (int look = 0; look < 1000; ++look) {
    if (os().lockHolder(fd).pid == child) return child;
    usleep(10 * 1000);
  }
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// The holder is told apart: a run of this program is one of this very
// executable file, or a process named as the program is; any other holder
// is named by its command name.
TEST(PosixPlatform, LockHolderTellsARunOfThisProgramFromAnotherProgram) {
  ScratchDir dir;
  writeFile(dir / "DIR1", "");
  // Linux names a process after the last part of the path it was started by, so the same flock
  // binary runs here under the name dirweed.
  ASSERT_EQ(symlink("/usr/bin/flock", (dir / "dirweed").c_str()), 0);
  int fd = os().openAppend((dir / "DIR1").c_str()).value();
  ASSERT_GE(fd, 0);
  const struct {
    const char* what;
    std::string program;
    const char* command;
    bool thisProgram;
  } cases[] = {
      {"another program", "flock", "flock", false},
      {"a program named dirweed", dir / "dirweed", "dirweed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t holder = startFlock(c.program, dir / "DIR1", fd);
    ASSERT_GT(holder, 0) << "the flock never held the file";
    const Platform::LockHolder told = os().lockHolder(fd);
    EXPECT_EQ(told.command, c.command);
    EXPECT_EQ(told.thisProgram, c.thisProgram);
    // The negative pid kills the whole group. Only flock is a child of this process and can be
    // waited for; the sleep inherited the locked descriptor, so its end has to be polled for.
    kill(-holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // The sleep that kept the lock goes a moment later.
    bool gone = false;
    for (int look = 0; look < 1000 && !gone; ++look) {
      gone = os().lockHolder(fd).pid == 0;
      if (!gone) usleep(10 * 1000);
    }
    ASSERT_TRUE(gone) << "the lock outlived its holder";
  }
  // A process of this test's own executable, whatever its name.
  int release = -1;
  // This child is forked without an exec, so it runs the test's own executable. As its command is
  // not dirweed, the match must come from the executable file.
  const pid_t holder = startHolder(dir / "DIR1", true, &release);
  ASSERT_GT(holder, 0);
  const Platform::LockHolder told = os().lockHolder(fd);
  EXPECT_EQ(told.pid, static_cast<int>(holder));
  EXPECT_NE(told.command, "dirweed");
  EXPECT_TRUE(told.thisProgram);
  close(release);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(os().close(fd));
}

// A write the file system takes only part of is a failure, not a record:
// here the file-size limit cuts it short.
TEST(PosixPlatform, AShortAppendFails) {
  ScratchDir dir;
  writeFile(dir / "J", std::string(90, 'x'));
  // The limits are set in a child because they last for the life of a process, and lowering the
  // hard limit cannot be undone without privilege.
  pid_t child = fork();
  if (child == 0) {
    // Going over the limit raises SIGXFSZ, which kills by default. Once it is ignored, the write
    // returns to the caller instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    int fd = os().openAppend((dir / "J").c_str()).value();
    if (fd < 0) _exit(4);
    // The file holds 90 bytes and may grow to 100, so only 10 of these 20 are taken, which leaves
    // the 100 bytes checked at the end.
    const std::string record(20, 'r');
    errno = 0;
    bool ok = os().appendRecord(fd, record.data(), record.size(), true);
    // Exit code 0 means that the append failed and set errno, which was cleared just before the
    // call. Codes 3 and 4 mean that the setup failed.
    _exit(ok ? 1 : errno == 0 ? 2 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: taken as whole, 2: no errno";
  EXPECT_EQ(readFile(dir / "J").size(), 100u) << "the premise: the write was cut short";
}

TEST(PosixPlatform, WriteToAStreamNobodyReadsEndsOnABreak) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Non-blocking while the pipe is being filled, so that the loop ends with an error when there is
  // no more room instead of hanging.
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  // Blocking again, or the writes below would fail at once with EAGAIN and never wait.
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
  // No alarm is set yet and nobody reads, so with true as the last argument the call has to give
  // up by itself.
  EXPECT_EQ(os().writeStandard(ends[1], "late", 4, true).value(), -1);
  struct sigaction old;
  // The zeroed flags leave out SA_RESTART, so the signal interrupts a blocked system call with
  // EINTR instead of resuming it.
  struct sigaction quiet = {};
  quiet.sa_handler = [](int) { requestBreak(); };
  sigaction(SIGALRM, &quiet, &old);
  // Armed only after the handler is in place, since an unhandled SIGALRM ends the process.
  alarm(1);
  EXPECT_EQ(os().writeStandard(ends[1], "blocked", 7, false).error().code(), EINTR);
  EXPECT_TRUE(breakPending());
  sigaction(SIGALRM, &old, nullptr);
  // The pending break is shared state and would still be seen by later code in this process.
  clearBreak();
  close(ends[0]);
  close(ends[1]);
}

// What writeAccess() tells of real files: the owner, the write bits, a
// sticky folder, and an ACL entry, which counts as a write bit; and the
// fix it gives takes the right away.
TEST(PosixPlatform, WriteAccessTellsWhoElseMayWriteAndHowToStopIt) {
  ScratchDir dir;
  const std::string file = dir / "journal";
  writeFile(file, "");
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  WriteAccess access;
  ASSERT_TRUE(os().writeAccess(file.c_str(), &access));
  EXPECT_EQ(access.owner, WriteAccess::kThisUser);
  EXPECT_EQ(access.otherWriter, "");

  // 0662 gives write to the group (6) and to others (2), so both are named.
  ASSERT_EQ(chmod(file.c_str(), 0662), 0);
  ASSERT_TRUE(os().writeAccess(file.c_str(), &access));
  EXPECT_EQ(access.otherWriter, "its group and others");
  EXPECT_EQ(access.fix, "chmod go-w " + file);
  // The fix is a complete shell command. It is really run, turning 0662 into 0640, and the file is
  // then looked at again.
  ASSERT_EQ(system(access.fix.c_str()), 0);
  ASSERT_TRUE(os().writeAccess(file.c_str(), &access));
  EXPECT_EQ(access.otherWriter, "") << "after " << access.fix;

  const std::string shared = dir / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // The mode given to mkdir() is cut by the umask, so a separate chmod() sets the sticky bit and
  // all the write bits.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_TRUE(os().writeAccess(shared.c_str(), &access));
  EXPECT_TRUE(access.sticky);
  EXPECT_EQ(access.otherWriter, "its group and others");

  // An ACL entry, where the file system keeps ACLs.
  const std::string grant = "setfacl -m u:12345:rw " + file + " 2>/dev/null";
  // Lack of ACL support normally skips the rest; setting DIRWEED_REQUIRE_XATTR to 1 turns that
  // skip into a failure.
  if (system(grant.c_str()) != 0) {
    const char* required = getenv("DIRWEED_REQUIRE_XATTR");
    if (required && std::string(required) == "1")
      FAIL() << "setfacl cannot give " << file << " an ACL (DIRWEED_REQUIRE_XATTR=1)";
    GTEST_SKIP() << "no setfacl, or no ACLs on the scratch folder's file system";
  }
  // The file was 0640. The mask now joins the group's r with the user's rw, so the group bits read
  // 6 although the owning group still cannot write; the answer must name user 12345, not the
  // group.
  ASSERT_EQ(modeOf(file) & 077, 060) << "the premise: the mask shows as the group's bits";
  ASSERT_TRUE(os().writeAccess(file.c_str(), &access));
  EXPECT_EQ(access.otherWriter, "user 12345 through its ACL");
  EXPECT_EQ(access.fix, "setfacl -x u:12345 " + file);
  ASSERT_EQ(system(access.fix.c_str()), 0);
  ASSERT_TRUE(os().writeAccess(file.c_str(), &access));
  EXPECT_EQ(access.otherWriter, "") << "after " << access.fix;
}

// The environment is the process's own: a variable set to nothing is set.
TEST(PosixPlatform, EnvironmentIsTheProcesssOwn) {
  const char* name = "DIRWEED_TEST_VARIABLE";
  std::string value;
  ASSERT_EQ(setenv(name, "/srv/state", 1), 0);
  ASSERT_TRUE(realHost().environment(name, &value));
  EXPECT_EQ(value, "/srv/state");
  ASSERT_EQ(setenv(name, "", 1), 0);
  // `value` still holds "/srv/state" from before, so the empty string must have been stored by
  // this call, and the true result tells an empty variable from an unset one.
  EXPECT_TRUE(realHost().environment(name, &value));
  EXPECT_EQ(value, "");
  ASSERT_EQ(unsetenv(name), 0);
  EXPECT_FALSE(realHost().environment(name, &value));
}

}  // namespace
