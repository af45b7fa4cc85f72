// Cuts the power under a real run at each of its system calls in turn, on
// file systems of the test's own (ext4 and xfs, each an image file on a
// loop device), and then runs dirweed again as a sysop would once the board
// is back up. A killed program leaves the system's caches to be written
// out; a power cut loses whatever the file system had not put on the disk
// yet, so this is where a missing flush, or a step whose order the disk
// need not keep, shows.
//
// At the k-th invocation of a system call strace stops the run (SIGSTOP,
// delivered as the call returns: the call itself has taken effect). The
// file system is then shut down without writing out its log
// (FS_IOC_SHUTDOWN with FS_SHUTDOWN_FLAGS_NOLOGFLUSH: the disk is left as a
// power cut leaves it), the run is killed, and the file system is mounted
// again from the same loop device, so that every file keeps the device
// number and inode the journal knows it by. The journal itself is kept
// outside that file system, in the state folder the runs are given, so the
// cut takes nothing from it.
//
// After the cut every DIR file is whole, its old bytes or its new ones, and
// the bytes it had before the run are whole under its name, its backup's or
// one of its working names (which the next run makes the backup); for an
// undo, the bytes its backup had as well. The rerun, the same command, ends
// with status 0, leaves nothing else in the folder (no working files) and
// the old bytes under the DIR name or the backup's; a rerun of a weeding
// run is then undone, and the undo puts back all the two runs took out.
//
// strace counts `when=k` per system call of the set, so each point traces
// one call name only and stops at its k-th invocation, as in the crash
// sweep.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/sweep_scene.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/strace_log.h"

namespace {

// FS_IOC_SHUTDOWN and its flag FS_SHUTDOWN_FLAGS_NOLOGFLUSH, which older
// kernel headers do not name.
const unsigned long kShutdown = _IOR('X', 125, uint32_t);
const uint32_t kNoLogFlush = 0x2;

// Each shard has a file system of its own, so that ctest runs them side by
// side.
const int kShards = 4;
// A failing point is reported in full; after this many the shard stops.
const int kMaxFailures = 3;
// Only to catch a run that hangs; a run takes milliseconds.
const unsigned kHangSeconds = 120;

const char* const kDirFiles[] = {"DIR1", "DIR2", "DIR3"};

bool loopRequired() {
  const char* required = getenv("DIRWEED_REQUIRE_LOOP");
  return required && *required && strcmp(required, "0") != 0;
}

std::string in(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Runs a tool of the system (mkfs, losetup), bare (under no test
// wrapper), with its standard output into `out`. What went wrong, or "".
std::string runTool(const std::string& program, const std::vector<std::string>& args,
                    std::string* out = nullptr) {
  RunOptions options;
  options.environment.push_back({"DIRWEED_TEST_WRAPPER", std::nullopt});
  const RunResult result = runBinary(program, args, options);
  if (out) *out = result.out;
  if (result.exitStatus == 0) return "";
  std::string command = program;
  for (const std::string& arg : args) command += " " + arg;
  return command + " failed (exit status " + std::to_string(result.exitStatus) + "): " +
         lastLines(result.err, 2);
}

// A file system of the test's own: a sparse image file in a scratch
// folder, made by mkfs, attached to a loop device and mounted on a folder
// beside it. Whatever happens, it is unmounted and the loop device detached
// when this goes away.
class LoopFileSystem {
 public:
  explicit LoopFileSystem(const std::string& type) : type_(type) { problem_ = setUp(); }
  ~LoopFileSystem() {
    if (mounted_) unmount();
    if (!device_.empty()) runTool(losetup_, {"--detach", device_});
  }
  LoopFileSystem(const LoopFileSystem&) = delete;
  LoopFileSystem& operator=(const LoopFileSystem&) = delete;

  // Why the file system cannot be had on this host, or "" when it is
  // mounted.
  const std::string& problem() const { return problem_; }
  const std::string& path() const { return mountPoint_; }

  // Puts all the file system holds on the disk. What went wrong, or "".
  std::string sync() {
    const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
    const bool ok = fd >= 0 && syncfs(fd) == 0;
    const std::string error = strerror(errno);
    if (fd >= 0) close(fd);
    return ok ? "" : "syncfs on " + type_ + ": " + error;
  }
  // Shuts the file system down as a power cut would: what its log has not
  // put on the disk by now is lost, and every later call on it fails.
  std::string cutPower() {
    const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
    uint32_t flags = kNoLogFlush;
    const bool ok = fd >= 0 && ioctl(fd, kShutdown, &flags) == 0;
    const std::string error = strerror(errno);
    if (fd >= 0) close(fd);
    return ok ? "" : "FS_IOC_SHUTDOWN on " + type_ + ": " + error;
  }
  // Unmounts the file system and mounts it again from the same loop
  // device, as the board's host does when it starts again.
  std::string remount() {
    std::string problem = unmount();
    return problem.empty() ? mount() : problem;
  }

 private:
  std::string setUp() {
    const std::string mkfs = findProgram("mkfs." + type_);
    if (mkfs.empty()) return "mkfs." + type_ + " is not installed";
    losetup_ = findProgram("losetup");
    if (losetup_.empty()) return "losetup is not installed";
    const std::string image = scratch_ / "image";
    mountPoint_ = scratch_ / "mnt";
    // Sparse: only what the file system writes takes room. xfs wants
    // 300 MB at the least.
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool made = fd >= 0 && ftruncate(fd, (type_ == "xfs" ? 320 : 64) << 20) == 0;
    if (fd >= 0) close(fd);
    if (!made) return "cannot make the image file " + image + ": " + strerror(errno);
    std::string problem = runTool(mkfs, {"-q", image});
    if (!problem.empty()) return problem;
    std::string device;
    problem = runTool(losetup_, {"--find", "--show", image}, &device);
    if (!problem.empty()) return "no loop device: " + problem;
    device_ = device.substr(0, device.find_first_of("\r\n"));
    if (device_.empty()) return "losetup named no loop device";
    std::filesystem::create_directory(mountPoint_);
    return mount();
  }
  std::string mount() {
    if (::mount(device_.c_str(), mountPoint_.c_str(), type_.c_str(), 0, nullptr) != 0)
      return "cannot mount " + device_ + " (" + type_ + "): " + strerror(errno);
    mounted_ = true;
    return "";
  }
  // The killed run's files are closed once strace has seen it end; a
  // moment's wait covers any other holder that is on its way out.
  std::string unmount() {
    for (int tries = 0; tries < 1000; ++tries) {
      if (umount2(mountPoint_.c_str(), 0) == 0) {
        mounted_ = false;
        return "";
      }
      if (errno != EBUSY) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string problem = "cannot unmount " + mountPoint_ + ": " + strerror(errno);
    // Taken out of the tree all the same, so that nothing is left mounted.
    if (umount2(mountPoint_.c_str(), MNT_DETACH) == 0) mounted_ = false;
    return problem;
  }

  ScratchDir scratch_;
  std::string type_;
  std::string losetup_;
  std::string device_;
  std::string mountPoint_;
  std::string problem_;
  bool mounted_ = false;
};

// Environment of every run: the journal in `state` and the temporary
// folder `tmp`, both outside the file system under test; the bare binary
// (no test wrapper: the counts must be the binary's own); and a deadline
// that only ends a hang.
RunOptions optionsFor(const std::string& board, const std::string& tmp, const std::string& state,
                      bool traced) {
  RunOptions options;
  options.cwd = board;
  options.environment.push_back({"XDG_STATE_HOME", state});
  options.environment.push_back({"DIRWEED_TEST_WRAPPER", std::nullopt});
  setTempFolder(&options, tmp);
  options.beforeExec = [traced] {
    if (traced) withoutLeakCheck();
    alarm(kHangSeconds);
  };
  return options;
}

struct StopPoint {
  std::string call;
  int k;
};

std::string pointName(const StopPoint& p) { return p.call + " #" + std::to_string(p.k); }

// Waits until strace, started as `run` and logging to `logPath`, reports
// the traced process stopped; its process id, or -1 when the run ended
// first (or did not get there in time).
int waitForStop(StartedBinary& run, const std::string& logPath) {
  const std::string stopped = "--- stopped by SIGSTOP ---";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  for (;;) {
    const bool running = run.running();
    if (FILE* f = fopen(logPath.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, f)) {
        if (strstr(line, stopped.c_str())) {
          fclose(f);
          return atoi(line);  // strace -f -o starts each line with the process id
        }
      }
      fclose(f);
    }
    if (!running || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Parameters: the file system, whether the run swept is an --undo of a run
// that weeded the fixture before it, and the shard.
class PowerCutSweep : public testing::TestWithParam<std::tuple<const char*, bool, int>> {
 protected:
  const char* type() const { return std::get<0>(GetParam()); }
  bool undo() const { return std::get<1>(GetParam()); }
  int shard() const { return std::get<2>(GetParam()); }

  void SetUp() override {
    strace_ = findStrace();
    if (strace_.empty()) {
      if (getenv("DIRWEED_REQUIRE_STRACE"))
        FAIL() << "strace is not on PATH, and DIRWEED_REQUIRE_STRACE is set";
      GTEST_SKIP() << "strace is not on PATH";
    }
    fs_.reset(new LoopFileSystem(type()));
    std::string problem = fs_->problem();
    // A first cut, to see that the file system can be shut down here.
    if (problem.empty()) problem = fs_->cutPower();
    if (problem.empty()) problem = fs_->remount();
    if (!problem.empty()) {
      if (loopRequired())
        FAIL() << "no " << type() << " file system on a loop device (" << problem
               << "), and DIRWEED_REQUIRE_LOOP is set";
      GTEST_SKIP() << "no " << type() << " file system on a loop device: " << problem;
    }
    board_ = fs_->path() + "/board";
  }

  std::vector<std::string> runArgs() const {
    if (undo()) return {"--undo"};
    return {"REMOVE.LST", "DIRS.LST"};
  }

  // A fresh fixture in the board's folder, weeded first when the sweep is
  // of an undo, all of it on the disk. What went wrong, or "".
  std::string prepare(const std::string& tmp, const std::string& state) const {
    std::error_code ignored;
    std::filesystem::remove_all(board_, ignored);
    std::filesystem::create_directory(board_);
    fixture_.writeTo(board_);
    if (undo()) {
      RunResult weeded =
          runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, optionsFor(board_, tmp, state,
                                                                             false));
      if (weeded.exitStatus != 0)
        return "\n  the run before the undo ended with exit status " +
               std::to_string(weeded.exitStatus) + ":\n" + lastLines(weeded.err, 3);
    }
    return fs_->sync();
  }

  // Every file in the folder that belongs to DIR file `d`, with what it
  // holds.
  std::string filesOf(const char* d) const {
    std::string files;
    for (const std::string& name : listFolder(board_)) {
      if (name.compare(0, strlen(d), d) != 0) continue;
      files += "\n    " + name + ": " + fixture_.describe(d, readFile(in(board_, name)));
    }
    return files.empty() ? "\n    (none)" : files;
  }

  // The bytes that must not be lost: the DIR file's before the run and,
  // for an undo, its backup's, which hold its original bytes.
  std::vector<std::pair<std::string, const std::string*>> keptBytes(const char* d) const {
    if (!undo()) return {{"its original bytes", &fixture_.dirs.at(d)}};
    return {{"its filtered bytes", &fixture_.filtered.at(d)},
            {"its original bytes", &fixture_.dirs.at(d)}};
  }

  // After the cut: every DIR file whole, and the bytes that must not be
  // lost whole under its name, its backup's or one of its working names.
  std::string problemsAfterCut() const {
    std::ostringstream problems;
    problems << fixture_.problemsAfterKill(board_);
    const std::vector<std::string> names = listFolder(board_);
    for (const char* d : kDirFiles) {
      const std::string prefix = std::string(d) + ".dirweed-";
      for (const auto& kept : keptBytes(d)) {
        bool found = false;
        for (const std::string& name : names) {
          const bool ours = name == d || name == std::string(d) + ".BAK" ||
                            name.compare(0, prefix.size(), prefix) == 0;
          found = found || (ours && readFile(in(board_, name)) == *kept.second);
        }
        if (!found)
          problems << "\n  after the cut " << kept.first << " of " << d
                   << " are under no name of it:" << filesOf(d);
      }
    }
    return problems.str();
  }

  // After the rerun of a weeding run, the original bytes are under the DIR
  // name or the backup's.
  std::string originalsAfterRerun() const {
    std::ostringstream problems;
    for (const char* d : kDirFiles) {
      bool found = false;
      for (const std::string& name : {std::string(d), std::string(d) + ".BAK"})
        found = found || (fileExists(in(board_, name)) &&
                          readFile(in(board_, name)) == fixture_.dirs.at(d));
      if (!found)
        problems << "\n  after the rerun the original bytes of " << d
                 << " are neither under its name nor the backup's:" << filesOf(d);
    }
    return problems.str();
  }

  // Runs one point: a fresh fixture, the stop, the cut, the kill, the
  // remount, the checks, the rerun, the checks. What was wrong, or "".
  std::string runPoint(const StopPoint& p) const {
    ScratchDir tmp;
    ScratchDir state;
    ScratchDir logs;
    std::string problem = prepare(tmp.path(), state.path());
    if (!problem.empty()) return problem;
    std::ostringstream problems;

    // A stop at exit_group never comes: the call ends the process. The
    // power is cut after the run ended, then.
    const bool atExit = p.call == "exit_group";
    const std::string inject = p.call + ":signal=SIGSTOP:when=" + std::to_string(p.k);
    std::vector<std::string> args = {"-f", "-qq", "-o", logs / "log", "-e", "trace=" + p.call,
                                     "-e", "inject=" + inject, "--", dirweedBinary()};
    for (const std::string& arg : runArgs()) args.push_back(arg);
    StartedBinary run(strace_, args, optionsFor(board_, tmp.path(), state.path(), true));
    const int stopped = waitForStop(run, logs / "log");
    if (stopped <= 0 && !atExit) problems << "\n  the run did not stop there";
    problem = fs_->cutPower();
    if (!problem.empty()) return problems.str() + "\n  " + problem;
    if (stopped > 0) kill(stopped, SIGKILL);
    // A run that neither stopped nor ended goes with strace (the leader of
    // its process group).
    if (stopped <= 0 && run.running()) kill(-run.pid(), SIGKILL);
    const RunResult cut = run.finish(kHangSeconds);
    // strace ends itself with the signal that ended the binary.
    if (stopped > 0 && cut.signal != SIGKILL)
      problems << "\n  the kill did not end the run (exit status " << cut.exitStatus
               << ", signal " << cut.signal << "):\n" << lastLines(cut.err, 3);
    if (stopped <= 0 && cut.exitStatus != 0)
      problems << "\n  the run ended with exit status " << cut.exitStatus << ", signal "
               << cut.signal << ":\n" << lastLines(cut.err, 3);
    problem = fs_->remount();
    if (!problem.empty()) return problems.str() + "\n  " + problem;
    problems << problemsAfterCut();

    const RunOptions options = optionsFor(board_, tmp.path(), state.path(), false);
    const RunResult rerun = runBinary(dirweedBinary(), runArgs(), options);
    if (undo()) {
      problems << fixture_.problemsAfterUndo(board_, rerun);
      return problems.str();
    }
    problems << fixture_.problemsAfterRerun(board_, tmp.path(), rerun) << originalsAfterRerun();
    if (problems.str().empty()) {
      const RunResult undone = runBinary(dirweedBinary(), {"--undo"}, options);
      problems << fixture_.problemsAfterUndo(board_, undone);
    }
    return problems.str();
  }

  SweepScene fixture_;
  std::string strace_;
  std::unique_ptr<LoopFileSystem> fs_;
  std::string board_;
};

TEST_P(PowerCutSweep, EveryCutIsRecoveredByARerun) {
  // The clean run, traced, on the file system under test: which calls it
  // makes there and how often each. Its outcome is checked too, so that
  // the fixture and the model agree.
  std::map<std::string, int> counts;
  {
    ScratchDir tmp;
    ScratchDir state;
    ScratchDir logs;
    ASSERT_EQ(prepare(tmp.path(), state.path()), "");
    // -y names the file of every handle, so that the reads of the long
    // DIR file can be told.
    std::vector<std::string> args = {"-f", "-qq", "-y", "-o", logs / "calls", "--",
                                     dirweedBinary()};
    for (const std::string& arg : runArgs()) args.push_back(arg);
    RunResult clean = runBinary(strace_, args, optionsFor(board_, tmp.path(), state.path(), true));
    ASSERT_EQ(clean.exitStatus, 0) << clean.err;
    for (const char* d : kDirFiles) {
      // The premise: every DIR file loses an entry, so every one is
      // rewritten (and, undone, gets it back).
      ASSERT_NE(fixture_.filtered.at(d), fixture_.dirs.at(d)) << d;
      const std::string now = undo() ? fixture_.dirs.at(d) : fixture_.filtered.at(d);
      const std::string backup = undo() ? fixture_.filtered.at(d) : fixture_.dirs.at(d);
      ASSERT_EQ(readFile(in(board_, d)), now) << d;
      ASSERT_EQ(readFile(in(board_, std::string(d) + ".BAK")), backup) << d;
    }
    const std::string log = readFile(logs / "calls");
    counts = countCalls(log);
    // The premise: the long DIR file is read in several calls, so that
    // there are points between its reads.
    ASSERT_GE(mostReadsOf(log, SweepScene::kLongDir), SweepScene::kLongDirReads);
  }
  ASSERT_GT(counts.count("renameat2") + counts.count("rename") + counts.count("renameat"), 0u)
      << "the clean run's log shows no rename: it was not parsed";

  // Every call of the run is a point. The first execve is the one that
  // starts the binary: a stop before the binary runs would change nothing.
  std::vector<StopPoint> points;
  for (const auto& c : counts)
    for (int k = c.first == "execve" ? 2 : 1; k <= c.second; ++k) points.push_back({c.first, k});

  int tried = 0;
  int failures = 0;
  for (size_t i = 0; i < points.size() && failures < kMaxFailures; ++i) {
    if (static_cast<int>(i % kShards) != shard()) continue;
    ++tried;
    const std::string problems = runPoint(points[i]);
    if (!problems.empty()) {
      ++failures;
      ADD_FAILURE() << "power cut on " << type() << " after " << pointName(points[i]) << ":"
                    << problems;
    }
  }
  printf("power-cut sweep of %s on %s: %d of %zu points tried here (shard %d of %d), %d failing\n",
         undo() ? "--undo" : "a run", type(), tried, points.size(), shard(), kShards, failures);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerCutSweep,
    testing::Combine(testing::Values("ext4", "xfs"), testing::Bool(), testing::Range(0, kShards)),
    [](const testing::TestParamInfo<std::tuple<const char*, bool, int>>& info) {
      return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_Undo" : "_Weed") +
             "_Shard" + std::to_string(std::get<2>(info.param));
    });

}  // namespace
