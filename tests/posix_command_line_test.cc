// The command driver through the built binary where only POSIX can set the
// run up: a FIFO for the to-remove list, and the console break sent as a
// signal, also while standard output is a full pipe, and at each of the
// run's last system calls.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/console_texts.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/strace_log.h"
#include "support/texts.h"

namespace {

// A FIFO would block a reader until a writer comes: the list is refused
// before any DIR file is touched.
TEST(CommandLine, RemoveListThatIsAFifoTouchesNoDirFile) {
  ScratchDir dir;
  const std::string dir1 = crlf({"FILE.ZIP   100  01-01-92  A file", "   | more"});
  writeFile(dir / "DIR1", dir1);
  writeFile(dir / "DIR1.BAK", "older backup");
  writeFile(dir / "DIRS.LST", "DIR1\n");
  ASSERT_EQ(mkfifo((dir / "REMOVE.LST").c_str(), 0644), 0);
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner + "REMOVE.LST: not a regular file\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(dir / "DIR1"), dir1);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup");
}

// A break while the run is busy: the break message and exit status 1. The
// DIR list names many DIR files, and the test holds a lock on the last one,
// so the run is still going when the signal arrives, however fast it reads
// the others.
TEST(CommandLine, BreakEndsTheRunWithStatusOne) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchDir dir;
    const std::string dirFile = numberedEntries(2000);
    std::string list;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "AREA" + std::to_string(i) + ".DIR";
      writeFile(dir / name, dirFile);
      list += name + "\n";
    }
    writeFile(dir / "DIRS.LST", list);
    writeFile(dir / "REMOVE.LST", "NONE.ZIP\n");
    const int last = open((dir / "AREA299.DIR").c_str(), O_RDONLY);
    ASSERT_GE(last, 0);
    ASSERT_EQ(flock(last, LOCK_EX | LOCK_NB), 0);
    RunOptions options;
    options.cwd = dir.path();
    options.whileRunning = [&](int pid, const std::string& out) {
      // Standard output goes out in 512-byte blocks: once some arrived, the
      // run is well under way.
      EXPECT_TRUE(waitForFile(out, "Processing AREA1.DIR"));
      kill(pid, sig);
    };
    RunResult r = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
    close(last);
    EXPECT_EQ(r.exitStatus, 1) << "signal " << sig;
    EXPECT_TRUE(endsWithBreak(r.err)) << r.err;
    // Whatever moment the break hit, every DIR file is whole, and nothing
    // but DIR files and their backups is left.
    for (const std::string& name : dir.list()) {
      if (name == "DIRS.LST" || name == "REMOVE.LST") continue;
      const size_t dot = name.rfind('.');
      EXPECT_TRUE(dot != std::string::npos &&
                  (name.substr(dot) == ".DIR" || name.substr(dot) == ".BAK"))
          << name;
      EXPECT_EQ(readFile(dir / name), dirFile) << name;
    }
  }
}

// Standard output is a full pipe that nobody reads (with no terminal the
// console probe writes nothing): the progress lines wait in their buffer
// until the final flush, which blocks. A break there still ends the run
// with status 1.
TEST(CommandLine, BreakDuringTheFinalFlushEndsWithStatusOne) {
  ScratchDir dir;
  const std::string original = numberedEntries(400000);
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "FILE7.ZIP\n");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  RunOptions options;
  options.beforeExec = [&] {
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
  };
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  options.whileRunning = [&](int pid, const std::string&) {
    // The rewrite is done once the backup is there; then the run can only
    // be waiting to flush its progress lines.
    EXPECT_TRUE(waitForFile(dir / "DIR1.BAK"));
    usleep(200 * 1000);
    kill(pid, SIGINT);
  };
  options.cwd = dir.path();
  RunResult r = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  ASSERT_GE(r.err.size(), 33u);
  EXPECT_EQ(r.err.substr(r.err.size() - 33), "Ctrl Break Caught, Cleaning up. \n");
  const std::string listed = "FILE7.ZIP 1 x\r\n";
  std::string filtered = original;
  filtered.erase(filtered.find(listed), listed.size());
  EXPECT_EQ(readFile(dir / "DIR1"), filtered);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), original);
}

// The calls of an strace log (of one process) from the first whose line
// holds `from` on, each as its name and which call of that name it is
// (counted from 1), as strace's when= counts them.
std::vector<std::pair<std::string, int>> callsFrom(const std::string& log,
                                                   const std::string& from) {
  static const std::regex call("^[0-9]+ +([a-z0-9_]+)\\(");
  std::map<std::string, int> seen;
  std::vector<std::pair<std::string, int>> calls;
  bool started = false;
  for (const std::string& line : lines(log)) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const int k = ++seen[m[1]];
    started = started || line.find(from) != std::string::npos;
    if (started) calls.push_back({m[1], k});
  }
  return calls;
}

// A break that comes after the last DIR file, while the journal's end record
// is written, while the journal is compacted, or while the last lines go
// out: a signal at each of those calls in turn, by strace's injection
// (which delivers it as the call starts), in a run and in an undo. Every
// one ends with status 1 and the break message, and what was done stays
// done: the DIR file stays rewritten, with a journal that can still undo
// it, or stays restored, with the run marked undone.
class LateBreak : public testing::TestWithParam<bool> {
 protected:
  bool undo() const { return GetParam(); }
};

TEST_P(LateBreak, AfterTheLastDirFileStillEndsWithStatusOne) {
  const std::string strace = findStrace();
  if (strace.empty()) {
    if (getenv("DIRWEED_REQUIRE_STRACE"))
      FAIL() << "strace is not on PATH, and DIRWEED_REQUIRE_STRACE is set";
    GTEST_SKIP() << "strace is not on PATH";
  }
  const std::string original =
      crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone"});
  const std::string filtered = crlf({"KEEP.ZIP    1  01-01-94  kept"});
  const std::string weeded = undo() ? original : filtered;
  const std::string backup = undo() ? filtered : original;

  struct Point {
    ScratchDir dir;
    ScratchDir state;
  };
  auto plain = [](const Point& p) {
    RunOptions options;
    options.cwd = p.dir.path();
    options.beforeExec = [] { unsetenv("DIRWEED_TEST_WRAPPER"); };
    return options;
  };
  // Ten finished runs in the journal: the eleventh run's compaction drops
  // the oldest, so it writes a new copy of the journal. A run starts from
  // a copy of them; an undo needs the files the tenth run left.
  auto weedTenTimes = [&](const Point& p) {
    writeFile(p.dir / "DIRS.LST", "DIR1\n");
    writeFile(p.dir / "REMOVE.LST", "DROP.ZIP\n");
    for (int run = 0; run < 10; ++run) {
      writeFile(p.dir / "DIR1", original);
      RunResult r = runBinary(
          dirweedBinary(), {"--journal", p.state / "journal", "REMOVE.LST", "DIRS.LST"}, plain(p));
      ASSERT_EQ(r.exitStatus, 0) << r.err;
    }
  };
  Point first;
  weedTenTimes(first);
  const std::string journal = readFile(first.state / "journal");
  auto prepare = [&](const Point& p) {
    if (undo()) return weedTenTimes(p);
    writeFile(p.dir / "DIR1", original);
    writeFile(p.dir / "DIRS.LST", "DIR1\n");
    writeFile(p.dir / "REMOVE.LST", "DROP.ZIP\n");
    writeFile(p.state / "journal", journal);
    ASSERT_EQ(chmod((p.state / "journal").c_str(), 0600), 0);
  };
  auto traced = [&](const Point& p) {
    RunOptions options = plain(p);
    options.beforeExec = [] {
      unsetenv("DIRWEED_TEST_WRAPPER");
      withoutLeakCheck();
      alarm(120);  // only to end a hang
    };
    return options;
  };
  auto argsFor = [&](const Point& p, std::vector<std::string> args) {
    args.insert(args.end(), {dirweedBinary(), "--journal", p.state / "journal"});
    if (undo())
      args.push_back("--undo");
    else
      args.insert(args.end(), {"REMOVE.LST", "DIRS.LST"});
    return args;
  };

  // The clean run, traced, names the calls from the end record on.
  std::vector<std::pair<std::string, int>> points;
  {
    Point p;
    prepare(p);
    ScratchDir logs;
    RunResult clean =
        runBinary(strace, argsFor(p, {"-f", "-qq", "-y", "-o", logs / "calls", "--"}), traced(p));
    ASSERT_EQ(clean.exitStatus, 0) << clean.err;
    ASSERT_EQ(readFile(p.dir / "DIR1"), weeded);
    const std::string log = readFile(logs / "calls");
    // The record's write, as strace shows it: a record may start with the
    // line end that ends a cut-short one before it.
    const std::string endRecord = log.find("journal>, \"\\nend ") != std::string::npos
                                      ? "journal>, \"\\nend "
                                      : "journal>, \"end ";
    points = callsFrom(log, endRecord);
    // The premises: the end record is written after the DIR file's
    // rewrite, and the journal is compacted after it (a new copy renamed
    // over it), so that the points cover both.
    ASSERT_FALSE(points.empty()) << "no end record written in the log:\n" << log;
    const std::string tail = log.substr(log.find(endRecord));
    ASSERT_EQ(tail.find(p.dir / "DIR1"), std::string::npos) << tail;
    ASSERT_NE(tail.find("rename(\"" + p.state / "journal.new\", \"" + p.state / "journal\")"),
              std::string::npos)
        << tail;
  }

  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int tried = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const std::string& name = points[i].first;
    // Once the process exits there is nothing left to interrupt.
    if (name == "exit_group") continue;
    const int sig = signals[i % 3];
    const std::string where = name + " #" + std::to_string(points[i].second) + ", signal " +
                              std::to_string(sig);
    SCOPED_TRACE(where);
    Point p;
    prepare(p);
    const std::string inject = name + ":signal=" + std::to_string(sig) +
                               ":when=" + std::to_string(points[i].second);
    RunResult r = runBinary(strace,
                            argsFor(p, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                                        "inject=" + inject, "--"}),
                            traced(p));
    ++tried;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(endsWith(r.err, "Ctrl Break Caught, Cleaning up. \n")) << r.err;
    EXPECT_EQ(readFile(p.dir / "DIR1"), weeded);
    EXPECT_EQ(readFile(p.dir / "DIR1.BAK"), backup);
    // The journal still knows what was done: the run can be undone, and
    // the undo is not done twice.
    RunResult after =
        runBinary(dirweedBinary(), {"--journal", p.state / "journal", "--undo"}, plain(p));
    EXPECT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_EQ(readFile(p.dir / "DIR1"), original);
    if (undo()) {
      EXPECT_NE(after.err.find("was undone already"), std::string::npos) << after.err;
    }
    if (HasFailure()) break;
  }
  printf("late breaks: %d points, from the end record on\n", tried);
}

INSTANTIATE_TEST_SUITE_P(Runs, LateBreak, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Undo" : "Weed");
                         });

}  // namespace
