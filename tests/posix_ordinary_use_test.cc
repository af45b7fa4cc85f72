// Everyday runs that need POSIX to set up or to check: a backup's inode
// and time stamp, a link to a list, DOS names on a host that tells case
// apart, a run that holds a lock and is stopped, and readers that lock DIR
// files.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_platform.h"
#include "support/posix_files.h"
#include "support/rewrite_checks.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"
#include "support/texts.h"

namespace {

// The middle entry is the one REMOVE.LST names, so a run has to keep text on both sides of the
// cut. kFiltered is this text without the DROP.ZIP line; change the two together.
const std::string kListing = crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone",
                                   "LAST.ZIP    3  01-01-94  kept"});
const std::string kFiltered =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "LAST.ZIP    3  01-01-94  kept"});

TEST(OrdinaryUse, ASecondRunKeepsTheBackupsInodeAndTimeStamp) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kListing);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  // This run removes DROP.ZIP and leaves the original as DIR1.BAK. The second run then finds
  // nothing to remove and has to leave both files alone.
  ASSERT_EQ(runIn(dir.path()).exitStatus, 0);
  const struct stat backup = statOf(dir / "DIR1.BAK");
  const struct stat listing = statOf(dir / "DIR1");
  // Time stamps have to be able to move for the check to mean anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  RunResult second = runIn(dir.path());
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  for (const auto& file : {std::make_pair("DIR1.BAK", backup), std::make_pair("DIR1", listing)}) {
    const struct stat now = statOf(dir / file.first);
    // A new inode betrays a file replaced by an equal copy, and a new modification time one
    // rewritten in place. The change time also moves when only the metadata is touched.
    EXPECT_EQ(now.st_ino, file.second.st_ino) << file.first;
    EXPECT_EQ(now.st_mtim.tv_sec, file.second.st_mtim.tv_sec) << file.first;
    EXPECT_EQ(now.st_mtim.tv_nsec, file.second.st_mtim.tv_nsec) << file.first;
    EXPECT_EQ(now.st_ctim.tv_nsec, file.second.st_ctim.tv_nsec) << file.first;
  }
  // A second backup, taken from the filtered DIR1, would have lost the DROP.ZIP line here.
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kListing);
}

TEST(OrdinaryUse, ADirListThatNamesALinkToTheRemoveListLeavesTheListUntouched) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kListing);
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  ASSERT_EQ(symlink("REMOVE.LST", (dir / "AREA9.DIR").c_str()), 0);
  writeFile(dir / "DIRS.LST", "AREA9.DIR\nDIR1\n");
  RunResult r = runIn(dir.path());
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("dirweed: AREA9.DIR: is the to-remove list, not a DIR file; left "
                       "untouched\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readFile(dir / "REMOVE.LST"), "DROP.ZIP\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kFiltered);
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"AREA9.DIR", "DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
}

// The board's drive C: as a DOSBox set-up keeps it: names in any case.
struct DosDrive {
  // Must stay declared before `area`, whose initializer uses it.
  ScratchDir dir;
  std::string area = dir / "c/PCB/MAIN";
  // Each mkdir makes one level, so parents come first. The DIR file is left to the tests, which
  // write it as dir1 while DIRS.LST says DIR1.
  DosDrive() {
    EXPECT_EQ(mkdir((dir / "c").c_str(), 0755), 0);
    EXPECT_EQ(mkdir((dir / "c/PCB").c_str(), 0755), 0);
    EXPECT_EQ(mkdir(area.c_str(), 0755), 0);
    writeFile(dir / "DIRS.LST", "C:\\PCB\\MAIN\\DIR1\r\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
  }
  RunResult run() {
    return runIn(dir.path(), {"--drive", "C:=" + (dir / "c"), "REMOVE.LST", "DIRS.LST"});
  }
};

// The old backup differs in case from both dir1 and dir1.BAK. It has to be overwritten under its
// own spelling, so the folder still holds just two files.
TEST(OrdinaryUse, ADosPathsBackupIsFoundInAnyCase) {
  DosDrive drive;
  writeFile(drive.area + "/dir1", kListing);
  writeFile(drive.area + "/DIR1.BAK", "last month\r\n");
  RunResult r = drive.run();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("DIR1.BAK was overwritten.\n"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(drive.area + "/dir1"), kFiltered);
  EXPECT_EQ(readFile(drive.area + "/DIR1.BAK"), kListing);
  EXPECT_EQ(listFolder(drive.area), (std::vector<std::string>{"DIR1.BAK", "dir1"}));
}

// Either file could be the backup meant, so the run fails before it changes anything: dir1 keeps
// its DROP.ZIP entry too.
TEST(OrdinaryUse, TwoNamesForOneDosBackupNameTouchNothing) {
  DosDrive drive;
  writeFile(drive.area + "/dir1", kListing);
  writeFile(drive.area + "/DIR1.BAK", "one\r\n");
  writeFile(drive.area + "/dir1.bak", "two\r\n");
  RunResult r = drive.run();
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("DIR1.BAK and dir1.bak in " + drive.area), std::string::npos) << r.err;
  EXPECT_EQ(readFile(drive.area + "/dir1"), kListing);
  EXPECT_EQ(readFile(drive.area + "/DIR1.BAK"), "one\r\n");
  EXPECT_EQ(readFile(drive.area + "/dir1.bak"), "two\r\n");
  EXPECT_EQ(listFolder(drive.area), (std::vector<std::string>{"DIR1.BAK", "dir1", "dir1.bak"}));
}

// A run that holds the DIR file's lock and is stopped (Ctrl-Z) holds it
// for ever; a second run gives up after its wait and says who holds it.
TEST(OrdinaryUse, TheWaitForAStoppedHolderEnds) {
  ScratchDir dir;
  ScratchDir flags;
  writeFile(dir / "DIR1", kListing);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  Seam hold;
  hold.event = Seam::kHold;
  // Just before the new file takes the DIR name.
  hold.kind = hostExchangesNames() ? Call::kExchange : Call::kRename;
  hold.n = 1;
  hold.holdFlag = flags / "held";
  StartedThroughSeam holder(kRunLists, dir.path(), hold);
  ASSERT_TRUE(waitForFile(hold.holdFlag, "", 60)) << readFile(holder.stderrPath());
  ASSERT_EQ(kill(holder.pid(), SIGSTOP), 0);

  const struct {
    const char* wait;
    std::string said;
  } cases[] = {
      {"1", "has held it for 1 s; left unchanged\n"},
      {"0", "is rewriting it; left unchanged\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--wait ") + c.wait);
    StartedBinary second(dirweedBinary(), {"--wait", c.wait, "REMOVE.LST", "DIRS.LST"},
                         inFolder(dir.path()));
    RunResult r = second.finish(30);
    EXPECT_FALSE(r.hung) << "still waiting after 30 s";
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    const std::string who = "dirweed: DIR1: another run (process " + std::to_string(holder.pid()) +
                            ") ";
    EXPECT_NE(r.err.find(who + c.said), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "DIR1"), kListing);
  }
  // The premise: the holder was stopped all along.
  EXPECT_TRUE(holder.running());
  ASSERT_EQ(kill(holder.pid(), SIGCONT), 0);
  ASSERT_EQ(unlink(hold.holdFlag.c_str()), 0);
  RunResult first = holder.finish(60);
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kFiltered);
}

// A reader's shared lock on `path` ("flock -s PATH sleep 60", in a process
// group of its own, so that the sleep that keeps the lock goes with it).
class ReadersLock {
 public:
  explicit ReadersLock(const std::string& path) : path_(path) {
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      execlp("flock", "flock", "-s", path.c_str(), "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int look = 0; look < 1000 && !held(); ++look) usleep(10 * 1000);
  }
  ~ReadersLock() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ReadersLock(const ReadersLock&) = delete;
  ReadersLock& operator=(const ReadersLock&) = delete;

  // Whether the file is held now: an exclusive lock of this process is
  // kept out.
  bool held() const {
    const int fd = open(path_.c_str(), O_RDONLY);
    const bool kept = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return kept;
  }
  std::string pid() const { return std::to_string(pid_); }

 private:
  const std::string path_;
  pid_t pid_ = -1;
};

// Readers that lock DIR file after file hold the run up for --wait in
// all, not for --wait each: the first held file waits for all of it, the
// next is given up at once, and a file no one holds is still rewritten.
// Each holder is named as what it is, no run of this program.
TEST(OrdinaryUse, ReadersLocksOnSeveralDirFilesHoldTheRunUpForOneWaitInAll) {
  const struct {
    const char* wait;
    std::vector<std::string> said;  // after "dirweed: DIRn: held by process P (flock)"
    std::vector<std::string> unsaid;
  } cases[] = {
      {"2",
       {"1; waiting up to 2 s\n", "1 for 2 s; left unchanged\n",
        "2, and the run's --wait of 2 s is spent; left unchanged\n"},
       {"2; waiting"}},
      {"0", {"1; left unchanged\n", "2; left unchanged\n"}, {"1; waiting", "2; waiting"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--wait ") + c.wait);
    ScratchDir dir;
    for (const char* name : {"DIR1", "DIR2", "DIR3"}) writeFile(dir / name, kListing);
    writeFile(dir / "DIRS.LST", "DIR1\nDIR2\nDIR3\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    ReadersLock first(dir / "DIR1");
    ReadersLock second(dir / "DIR2");
    ASSERT_TRUE(first.held() && second.held()) << "the readers' locks were never taken";
    const std::string pids[] = {first.pid(), second.pid()};
    StartedBinary run(dirweedBinary(), {"--wait", c.wait, "REMOVE.LST", "DIRS.LST"},
                      inFolder(dir.path()));
    RunResult r = run.finish(60);
    ASSERT_FALSE(r.hung) << "still waiting after 60 s";
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    auto line = [&](const std::string& tail) {
      const size_t n = tail[0] - '1';
      return "dirweed: DIR" + tail.substr(0, 1) + ": held by process " + pids[n] + " (flock)" +
             tail.substr(1);
    };
    for (const std::string& said : c.said) EXPECT_EQ(countOf(r.err, line(said)), 1u) << r.err;
    for (const std::string& unsaid : c.unsaid) EXPECT_EQ(countOf(r.err, line(unsaid)), 0u) << r.err;
    EXPECT_EQ(countOf(r.err, "another run"), 0u) << r.err;
    EXPECT_EQ(readFile(dir / "DIR1"), kListing);
    EXPECT_EQ(readFile(dir / "DIR2"), kListing);
    EXPECT_EQ(readFile(dir / "DIR3"), kFiltered);
    // The premise: the readers held their locks to the end.
    EXPECT_TRUE(first.held() && second.held());
  }
}

}  // namespace
