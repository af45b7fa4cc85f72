// Cuts the power under a real run, on file systems of the test's own (ext4
// and xfs, each an image file on a loop device), and then runs dirweed
// again as a sysop would once the board is back up. A killed program
// leaves the system's caches to be written out; a power cut loses whatever
// the file system had not put on the disk yet, so this is where a missing
// flush, or a step whose order the disk need not keep, shows.
//
// At the k-th invocation of a system call strace stops the run (SIGSTOP,
// delivered as the call returns: the call itself has taken effect). The
// file system is then shut down without writing out its log
// (FS_IOC_SHUTDOWN with FS_SHUTDOWN_FLAGS_NOLOGFLUSH: the disk is left as a
// power cut leaves it), the run is killed, and the file system is mounted
// again from the same loop device, so that every file keeps the device
// number and inode the journal knows it by. The journal is where it is by
// default, on another file system than the DIR files (in the state folder
// the runs are given): its flushes carry nothing of the DIR files' folder,
// and the cut takes nothing from it.
//
// The board has appended to every DIR file just before the run, without
// flushing: the end of each is only in the page cache when the run starts,
// and holds an entry the run removes. What a cut takes of those appends
// before the run relies on them is the board's loss, not the run's; once a
// new file made from them has the DIR name, they must last.
//
// The sweeps:
// - a cut after each call that may change the disk, of a run, an undo,
//   and a run that removes the entries whose file is gone;
// - the same while the board appends to the DIR file as the run exchanges
//   names, so that the run exchanges them back and reads the file again:
//   once, or at each of its five attempts, after which it leaves the file
//   as it is; the cuts go after each call from the first exchange on that
//   may change the disk (at each attempt: after each one that names a
//   working name, and kChangedEachTimeCuts of the others);
// - a kill of the run before a call k, and then a cut of the rerun that
//   recovers from it after its call j. k: each call that renames or
//   removes a working name, and kKillPoints of the calls that may change
//   the disk, spread evenly over the whole run. j: kRecoveryCuts of the
//   rerun's calls that may change the disk, spread evenly over it (of all
//   its calls, when it makes fewer), and each one from its first step on a
//   working name up to the flush after it.
// Each sweep prints how many points it tried. They run in the normal
// build only: the sanitizers change nothing of what the disk keeps.
//
// After the cut every DIR file is whole: a version of its old bytes (with
// as much of the board's appends as the disk kept) or the new file made
// from one; when it is a new file, the old version it was made from is
// whole under the backup name or a working name; for an undo, whose old
// file lacks the entries the weeding removed, the weeded run's backup is
// too until the new file has the name. The rerun, the same command (the
// board quiet now), ends with status 0 and leaves the new file made from
// that version under the DIR name, the version itself as the backup, and
// nothing else; a weeding rerun is then undone, and the undo puts it all
// back.
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/dir_model.h"
#include "support/fault_platform.h"
#include "support/host_files.h"
#include "support/loop_file_system.h"
#include "support/measured_run.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"
#include "support/strace_log.h"
#include "support/sweep_scene.h"

namespace {

// Each shard has a file system of its own, so that ctest runs them side by
// side.
const int kShards = 4;
// A failing point is reported in full; after this many the shard stops.
const int kMaxFailures = 3;
// Only to catch a run that hangs; a run takes milliseconds.
const unsigned kHangSeconds = 120;
// The sample of the sweep that kills a run and cuts the rerun.
const size_t kKillPoints = 20;
const size_t kRecoveryCuts = 10;
// The sample of the sweep where the board changes the DIR file at each
// attempt: each call that names a working name, and these many spread
// over the rest.
const size_t kChangedEachTimeCuts = 40;
// A DIR file that changes while it is rewritten is read again, five
// times at the most.
const int kAttempts = 5;

bool loopRequired() {
  const char* required = getenv("DIRWEED_REQUIRE_LOOP");
  return required && *required && strcmp(required, "0") != 0;
}

// Loop devices and mounts change the machine: made only when asked.
bool asked() {
  const char* system = getenv("DIRWEED_SYSTEM_TESTS");
  return loopRequired() || (system && strcmp(system, "1") == 0);
}

std::string in(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// What the run swept does.
enum class Mode { kWeed, kByMissing, kUndo };
// What the board does while it runs.
enum class Board { kQuiet, kUploadOnce, kUploadEachTime };

std::string modeWord(Mode mode) {
  return mode == Mode::kWeed ? "Weed" : mode == Mode::kByMissing ? "ByMissingFiles" : "Undo";
}
std::string modeText(Mode mode) {
  return mode == Mode::kWeed        ? "a run"
         : mode == Mode::kByMissing ? "a run by missing files"
                                    : "--undo";
}
std::string boardWord(Board board) {
  return board == Board::kQuiet        ? ""
         : board == Board::kUploadOnce ? "_UploadOnce"
                                       : "_UploadEachTime";
}

std::string pointName(const TracedCall& p) { return p.name + " #" + std::to_string(p.nth); }

// Appends `bytes` to the file at `path` as the board does: no flush.
bool appendUnflushed(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// The start of the line of the last entry in `bytes` whose name `names`
// holds.
size_t lastListedEntryAt(const std::string& bytes, const std::set<std::string>& names) {
  size_t found = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    if (names.count(modelEntryName(bytes.substr(start, end - start)))) found = start;
    start = end;
  }
  return found;
}

// `count` indices spread evenly over [0, size), the first and the last
// among them; all of them when there are no more.
std::set<size_t> spread(size_t size, size_t count) {
  std::set<size_t> picked;
  count = std::min(count, size);
  if (count == 1) picked.insert(0);
  for (size_t i = 0; count > 1 && i < count; ++i) picked.insert(i * (size - 1) / (count - 1));
  return picked;
}

// Whether a call renames or removes one of the names a rewrite works
// under.
bool movesWorkingName(const TracedCall& c) {
  return (c.name.compare(0, 6, "rename") == 0 || c.name.compare(0, 6, "unlink") == 0) &&
         c.line.find(".dirweed-") != std::string::npos;
}

// Where the sweep cuts a rerun that recovers from a kill, among its calls
// `calls`: kRecoveryCuts of those that may change the disk, spread evenly
// over the rerun (of all its calls when it makes fewer), and each one from
// its first step on a working name up to the flush that makes it last.
std::vector<TracedCall> recoveryCuts(const std::vector<TracedCall>& calls) {
  std::vector<size_t> changing;
  for (size_t i = 0; i < calls.size(); ++i)
    if (changesFiles(calls[i])) changing.push_back(i);
  std::set<size_t> cuts;
  if (changing.size() >= kRecoveryCuts) {
    for (size_t i : spread(changing.size(), kRecoveryCuts)) cuts.insert(changing[i]);
  } else if (calls.size() > 1) {
    // The first execve is the one that starts the binary.
    for (size_t i : spread(calls.size() - 1, kRecoveryCuts)) cuts.insert(i + 1);
  }
  bool window = false;
  for (size_t i : changing) {
    window = window || calls[i].line.find(".dirweed-") != std::string::npos;
    if (!window) continue;
    cuts.insert(i);
    if (calls[i].name == "fsync") break;
  }
  std::vector<TracedCall> picked;
  for (size_t i : cuts) picked.push_back(calls[i]);
  return picked;
}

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

// What one DIR file may hold while the run goes: its old file in each of
// the versions the board's appends make of it, oldest first (the first is
// what is on the disk when the run starts, the second what the cache
// holds), and the new file the run makes from each.
struct Versions {
  std::vector<std::string> olds;
  std::vector<std::string> news;
  // For an undo: the weeded run's backup, which holds the entries the
  // old file lacks.
  std::string removed;
};

// Parameters: the file system, the run swept, what the board does while
// it runs, and the shard.
using Sweep = std::tuple<const char*, Mode, Board, int>;

class PowerCut : public testing::TestWithParam<Sweep> {
 protected:
  const char* type() const { return std::get<0>(GetParam()); }
  Mode mode() const { return std::get<1>(GetParam()); }
  Board board() const { return std::get<2>(GetParam()); }
  int shard() const { return std::get<3>(GetParam()); }
  bool undo() const { return mode() == Mode::kUndo; }

  void SetUp() override {
    // What the disk keeps is the same in every build: the sweeps run in the
    // normal one only, where a run takes milliseconds.
    if (!instrumented().empty())
      GTEST_SKIP() << "the power-cut sweeps run in the normal build only, and this one is "
                   << instrumented();
    if (!asked())
      GTEST_SKIP() << "makes file systems on loop devices and mounts them; runs with "
                      "DIRWEED_SYSTEM_TESTS=1 or DIRWEED_REQUIRE_LOOP=1";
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
    setUpVersions();
    if (mode() == Mode::kByMissing) {
      // The board's uploads are in the download folder, as the board puts
      // them there: they are not missing.
      scene_.writeDownloads(downloads_ / "FILES");
      for (int n = 1; n <= kAttempts * static_cast<int>(SweepScene::dirFiles().size()); ++n)
        writeFile(in(downloads_ / "FILES", modelEntryName(uploadEntry(n))), "");
      writeFile(downloads_ / "EMPTY.LST", "");
    }

    // The premises. The journal is on another file system than the DIR
    // files.
    ScratchDir tmp;
    ScratchDir state;
    struct stat journalFolder;
    struct stat dirFolder;
    ASSERT_EQ(stat(state.path().c_str(), &journalFolder), 0);
    ASSERT_EQ(stat(fs_->path().c_str(), &dirFolder), 0);
    ASSERT_NE(journalFolder.st_dev, dirFolder.st_dev);
    // The board's appends are lost to a cut right after they are made: they
    // are only in the cache.
    ASSERT_EQ(prepare(tmp.path(), state.path()), "");
    ASSERT_EQ(fs_->cutPower(), "");
    ASSERT_EQ(fs_->remount(), "");
    for (const std::string& d : SweepScene::dirFiles())
      ASSERT_NE(readFile(in(board_, d)), versions_.at(d).olds[1])
          << d << " kept the board's appends through a cut: they were flushed";
  }

  // The versions of every DIR file in this sweep. The board appended the
  // last entries of each file the run weeds, one of them an entry it
  // removes; to a file the undo restores, an entry of its own.
  void setUpVersions() {
    const std::vector<std::string>& dirs = SweepScene::dirFiles();
    for (size_t i = 0; i < dirs.size(); ++i) {
      const std::string& d = dirs[i];
      Versions& v = versions_[d];
      const std::string& whole = scene_.dirs.at(d);
      if (undo()) {
        v.removed = whole;
        const std::string& weeded = scene_.filtered.at(d);
        v.olds = {weeded, weeded + "NEWS" + std::to_string(i + 1) +
                              ".ZIP    2048  01-02-27  uploaded after the weeding\r\n"};
      } else {
        const size_t tail = lastListedEntryAt(whole, scene_.names);
        v.olds = {whole.substr(0, tail), whole};
      }
      const int uploads = board() == Board::kQuiet        ? 0
                          : board() == Board::kUploadOnce ? 1
                                                          : kAttempts;
      for (int n = 1; n <= uploads; ++n)
        v.olds.push_back(v.olds.back() + uploadEntry(static_cast<int>(i) * uploads + n));
      for (const std::string& old : v.olds)
        v.news.push_back(undo() ? v.removed + old.substr(v.olds[0].size())
                                : modelFilter(old, scene_.names));
    }
  }

  std::vector<std::string> runArgs() const {
    if (undo()) return {"--undo"};
    if (mode() == Mode::kByMissing)
      return {"--remove-missing",   "--max-missing",          "100",     "--files",
              downloads_ / "FILES", downloads_ / "EMPTY.LST", "DIRS.LST"};
    return {"REMOVE.LST", "DIRS.LST"};
  }
  // The command of the run swept: the binary, or the seam child when the
  // board appends while it runs.
  std::vector<std::string> sweptCommand() const {
    std::vector<std::string> words;
    if (board() == Board::kQuiet) {
      words.push_back(dirweedBinary());
      for (const std::string& arg : runArgs()) words.push_back(arg);
      return words;
    }
    Seam seam;
    seam.uploads = board() == Board::kUploadOnce ? Seam::kFirstExchange : Seam::kEveryExchange;
    words.push_back(seamChildBinary());
    for (const std::string& word : seamCommandLine(runArgs(), seam)) words.push_back(word);
    return words;
  }
  std::vector<std::string> rerunCommand() const {
    std::vector<std::string> words = {dirweedBinary()};
    for (const std::string& arg : runArgs()) words.push_back(arg);
    return words;
  }
  // How the swept run ends when nothing stops it: a DIR file that changed
  // at each attempt is left as it is, and said so.
  int sweptStatus() const { return board() == Board::kUploadEachTime ? 2 : 0; }

  // A fresh scene in the board's folder, weeded first when the sweep is of
  // an undo, all of it on the disk; then the board's appends, in the cache
  // only. What went wrong, or "".
  std::string prepare(const std::string& tmp, const std::string& state) const {
    std::error_code ignored;
    std::filesystem::remove_all(board_, ignored);
    std::filesystem::create_directory(board_);
    scene_.writeTo(board_);
    if (undo()) {
      RunResult weeded = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"},
                                   optionsFor(board_, tmp, state, false));
      if (weeded.exitStatus != 0)
        return "\n  the run before the undo ended with exit status " +
               std::to_string(weeded.exitStatus) + ":\n" + lastLines(weeded.err, 3);
    } else {
      for (const std::string& d : SweepScene::dirFiles())
        writeFile(in(board_, d), versions_.at(d).olds[0]);
    }
    std::string problem = fs_->sync();
    if (!problem.empty()) return "\n  " + problem;
    std::ostringstream problems;
    for (const std::string& d : SweepScene::dirFiles()) {
      const Versions& v = versions_.at(d);
      const std::string path = in(board_, d);
      if (!appendUnflushed(path, v.olds[1].substr(v.olds[0].size())))
        problems << "\n  cannot append to " << d << ": " << strerror(errno);
      // The premise, where the host can tell: the appended end of the file
      // is in the page cache only.
      std::string why;
      const long dirty =
          dirtyPages(path, v.olds[0].size(), v.olds[1].size() - v.olds[0].size(), &why);
      if (dirty == 0) problems << "\n  the board's append to " << d << " is on the disk already";
      if (dirty < 0 && cacheUntold_.empty()) cacheUntold_ = why;
    }
    return problems.str();
  }

  // The process, under strace, that `command` starts, stopped at `p` (or,
  // at exit_group, which ends it, at its end), and the power cut: the run
  // killed and the file system mounted again. What went wrong, or "".
  std::string cutRunAt(const std::vector<std::string>& command, const TracedCall& p, int endStatus,
                       const std::string& tmp, const std::string& state) const {
    ScratchDir logs;
    std::ostringstream problems;
    const bool atExit = p.name == "exit_group";
    const std::string inject = p.name + ":signal=SIGSTOP:when=" + std::to_string(p.nth);
    std::vector<std::string> args = {
        "-f", "-qq", "-o", logs / "log", "-e", "trace=" + p.name, "-e", "inject=" + inject, "--"};
    args.insert(args.end(), command.begin(), command.end());
    StartedBinary run(strace_, args, optionsFor(board_, tmp, state, true));
    const int stopped = waitForStop(run, logs / "log");
    if (stopped <= 0 && !atExit) problems << "\n  the run did not stop there";
    std::string problem = fs_->cutPower();
    if (!problem.empty()) return problems.str() + "\n  " + problem;
    if (stopped > 0) kill(stopped, SIGKILL);
    // A run that neither stopped nor ended goes with strace (the leader of
    // its process group).
    if (stopped <= 0 && run.running()) kill(-run.pid(), SIGKILL);
    const RunResult cut = run.finish(kHangSeconds);
    // strace ends itself with the signal that ended the binary (or, when
    // the kill reached the run as strace was letting it stay stopped, says
    // so and ends with status 1).
    const bool killedInStop = cut.exitStatus == 1 &&
                              cut.err.find("ptrace(PTRACE_LISTEN") != std::string::npos;
    if (stopped > 0 && cut.signal != SIGKILL && !killedInStop)
      problems << "\n  the kill did not end the run (exit status " << cut.exitStatus << ", signal "
               << cut.signal << "):\n"
               << lastLines(cut.err, 3);
    if (stopped <= 0 && cut.exitStatus != endStatus)
      problems << "\n  the run ended with exit status " << cut.exitStatus << ", signal "
               << cut.signal << ":\n"
               << lastLines(cut.err, 3);
    problem = fs_->remount();
    if (!problem.empty()) problems << "\n  " << problem;
    return problems.str();
  }

  // The run `command` killed outright before its call `p` takes effect.
  std::string killRunAt(const std::vector<std::string>& command, const TracedCall& p,
                        const std::string& tmp, const std::string& state) const {
    const std::string inject = p.name + ":signal=KILL:when=" + std::to_string(p.nth);
    std::vector<std::string> args = {
        "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + p.name, "-e", "inject=" + inject, "--"};
    args.insert(args.end(), command.begin(), command.end());
    const RunResult killed = runBinary(strace_, args, optionsFor(board_, tmp, state, true));
    if (killed.signal == SIGKILL) return "";
    return "\n  the kill did not happen (exit status " + std::to_string(killed.exitStatus) +
           ", signal " + std::to_string(killed.signal) + "):\n" + lastLines(killed.err, 3);
  }

  // The run `command`, traced whole: its calls, in order, and (with `log`)
  // the trace itself.
  std::vector<TracedCall> traceRun(const std::vector<std::string>& command, const std::string& tmp,
                                   const std::string& state, RunResult* result,
                                   std::string* log = nullptr) const {
    ScratchDir logs;
    // -y names the file of every handle, so that the reads of the long
    // DIR file can be told.
    std::vector<std::string> args = {"-f", "-qq", "-y", "-o", logs / "calls", "--"};
    args.insert(args.end(), command.begin(), command.end());
    *result = runBinary(strace_, args, optionsFor(board_, tmp, state, true));
    const std::string trace = readFile(logs / "calls");
    if (log) *log = trace;
    return callSequence(trace);
  }

  // What a file of DIR file `d` holds, in words.
  std::string describe(const std::string& d, const std::string& bytes) const {
    const Versions& v = versions_.at(d);
    for (size_t i = 0; i < v.olds.size(); ++i) {
      if (bytes == v.olds[i]) return "old version " + std::to_string(i);
      if (bytes == v.news[i]) return "the new file made from old version " + std::to_string(i);
    }
    if (bytes.empty()) return "nothing (0 bytes)";
    std::string what = std::to_string(bytes.size()) + " bytes";
    if (bytes.find('\0') != std::string::npos) what += ", NUL bytes among them";
    for (size_t i = v.olds.size(); i-- > 0;) {
      if (v.olds[i].compare(0, bytes.size(), bytes) == 0)
        return what + ", a start of old version " + std::to_string(i);
      if (bytes.compare(0, v.olds[i].size(), v.olds[i]) == 0)
        return what + ", old version " + std::to_string(i) + " and more";
    }
    return what + ", no version";
  }
  // Every file in the folder that belongs to DIR file `d`, with what it
  // holds.
  std::string filesOf(const std::string& d) const {
    std::string files;
    for (const std::string& name : listFolder(board_)) {
      if (name.compare(0, d.size(), d) != 0) continue;
      files += "\n    " + name + ": " + describe(d, readFile(in(board_, name)));
    }
    return files.empty() ? "\n    (none)" : files;
  }
  // Whether `bytes` are whole under the backup name of `d` or one of its
  // working names.
  bool keptBeside(const std::string& d, const std::string& bytes) const {
    for (const char* suffix : {".BAK", ".dirweed-new", ".dirweed-old"}) {
      const std::string path = in(board_, d + suffix);
      if (fileExists(path) && readFile(path) == bytes) return true;
    }
    return false;
  }

  // The new file the run makes from the old bytes `old` of DIR file `d`.
  std::string newOf(const std::string& d, const std::string& old) const {
    const Versions& v = versions_.at(d);
    if (undo()) return v.removed + old.substr(std::min(old.size(), v.olds[0].size()));
    return modelFilter(old, scene_.names);
  }

  // Whether `bytes` are an old version of `d` with what the board appended
  // after it lost to the cut, in part or whole: the end of the file, only
  // in the cache, gone (xfs) or its place left as NUL bytes (ext4, whose
  // log may carry the new size before the data is written).
  bool oldWithAppendsLost(const std::string& d, const std::string& bytes) const {
    const Versions& v = versions_.at(d);
    const std::string& last = v.olds.back();
    if (bytes.size() > last.size() || bytes.compare(0, v.olds[0].size(), v.olds[0]) != 0)
      return false;
    for (size_t b = v.olds[0].size(); b < bytes.size(); ++b)
      if (bytes[b] != last[b] && bytes[b] != '\0') return false;
    return true;
  }

  // After the cut: every DIR file whole, and what it must not lose kept.
  // The old bytes each DIR file counts from now on go to `counted`.
  std::string problemsAfterCut(std::map<std::string, std::string>* counted) const {
    std::ostringstream problems;
    for (const std::string& d : SweepScene::dirFiles()) {
      const Versions& v = versions_.at(d);
      const std::string path = in(board_, d);
      if (!fileExists(path)) {
        problems << "\n  after the cut " << d << " is missing:" << filesOf(d);
        continue;
      }
      const std::string bytes = readFile(path);
      // (Two versions may make the same new file: one whose last entry
      // goes.)
      bool found = false;
      bool kept = false;
      for (size_t i = v.olds.size(); i-- > 0 && !kept;) {
        if (bytes != v.news[i] || bytes == v.olds[i]) continue;
        found = true;
        kept = keptBeside(d, v.olds[i]);
        if (kept || !counted->count(d)) (*counted)[d] = v.olds[i];
      }
      if (found && !kept)
        problems << "\n  after the cut " << d << " holds " << describe(d, bytes)
                 << ", and the old bytes it was made from are under no other name of it:"
                 << filesOf(d);
      if (!found) {
        if (!oldWithAppendsLost(d, bytes)) {
          problems << "\n  after the cut " << d << " is not whole:" << filesOf(d);
          continue;
        }
        (*counted)[d] = bytes;
        if (undo() && !keptBeside(d, v.removed))
          problems << "\n  after the cut " << d << " holds " << describe(d, bytes)
                   << ", and the weeded run's backup is under no name of it:" << filesOf(d);
      }
    }
    return problems.str();
  }

  // Nothing but the lists and the DIR files with their backups in the
  // folder, and nothing in the temporary folder `tmp`.
  std::string strays(const std::string& tmp, const char* after) const {
    std::ostringstream problems;
    std::set<std::string> expected = {"REMOVE.LST", "DIRS.LST"};
    for (const std::string& d : SweepScene::dirFiles()) {
      expected.insert(d);
      expected.insert(d + ".BAK");
    }
    for (const std::string& name : listFolder(board_))
      if (!expected.count(name))
        problems << "\n  after the " << after << " a stray " << name << " is left";
    for (const std::string& name : listFolder(tmp))
      problems << "\n  after the " << after << " the temporary folder holds " << name;
    return problems.str();
  }

  // After a run that ended with `result`: every DIR file holds the new
  // file made from the old bytes `counted` gives it and its backup those
  // bytes, or (`asNew` false: after an undo) the other way round.
  std::string problemsAfter(const char* after, const RunResult& result,
                            const std::map<std::string, std::string>& counted, bool asNew,
                            const std::string& tmp) const {
    std::ostringstream problems;
    if (result.exitStatus != 0)
      problems << "\n  the " << after << " ended with exit status " << result.exitStatus
               << ", signal " << result.signal << ":\n"
               << lastLines(result.err, 3);
    for (const auto& c : counted) {
      const std::string& d = c.first;
      const std::string made = newOf(d, c.second);
      const std::string& now = asNew ? made : c.second;
      const std::string& backup = asNew ? c.second : made;
      const std::pair<std::string, const std::string*> wanted[] = {{d, &now},
                                                                   {d + ".BAK", &backup}};
      // Old bytes that lose nothing (the cut took the board's appends,
      // where the entry was) are left as they are, with the backup they
      // had.
      const bool untouched = made == c.second;
      for (const auto& file : wanted) {
        if (untouched && file.first != d) continue;
        const std::string path = in(board_, file.first);
        if (!fileExists(path) || readFile(path) != *file.second)
          problems << "\n  after the " << after << " " << file.first << " does not hold "
                   << describe(d, *file.second) << ":" << filesOf(d);
      }
    }
    problems << strays(tmp, after);
    return problems.str();
  }

  // From the state the cut left: the checks, the rerun, the checks and,
  // after a weeding, the undo and its checks.
  std::string recovered(const std::string& tmp, const std::string& state) const {
    std::map<std::string, std::string> counted;
    std::ostringstream problems;
    problems << problemsAfterCut(&counted);
    const RunOptions options = optionsFor(board_, tmp, state, false);
    const RunResult rerun = runBinary(dirweedBinary(), runArgs(), options);
    problems << problemsAfter("rerun", rerun, counted, true, tmp);
    if (undo() || !problems.str().empty()) return problems.str();
    const RunResult undone = runBinary(dirweedBinary(), {"--undo"}, options);
    problems << problemsAfter("undo", undone, counted, false, tmp);
    return problems.str();
  }

  // The clean run's outcome: every DIR file rewritten from the last
  // version, or, where the board changed it at each attempt, left as it
  // is.
  std::string cleanRunProblems(const RunResult& clean) const {
    std::ostringstream problems;
    if (clean.exitStatus != sweptStatus())
      problems << "\n  the clean run ended with exit status " << clean.exitStatus << ":\n"
               << lastLines(clean.err, 3);
    for (const std::string& d : SweepScene::dirFiles()) {
      const Versions& v = versions_.at(d);
      const bool left = board() == Board::kUploadEachTime;
      const std::string& now = left ? v.olds.back() : v.news.back();
      if (readFile(in(board_, d)) != now)
        problems << "\n  after the clean run " << d << " holds "
                 << describe(d, readFile(in(board_, d)));
      if (!left && readFile(in(board_, d + ".BAK")) != v.olds.back())
        problems << "\n  after the clean run " << d << ".BAK holds "
                 << describe(d, readFile(in(board_, d + ".BAK")));
    }
    return problems.str();
  }

  // The swept run on a fresh scene, traced whole: its calls, what it said
  // and, when asked, strace's log. It must end as the model says.
  void traceCleanRun(std::vector<TracedCall>* calls, RunResult* clean,
                     std::string* log = nullptr) const {
    ScratchDir tmp;
    ScratchDir state;
    ASSERT_EQ(prepare(tmp.path(), state.path()), "");
    *calls = traceRun(sweptCommand(), tmp.path(), state.path(), clean, log);
    ASSERT_EQ(cleanRunProblems(*clean), "");
  }

  // This shard's share of `points`, each on a fresh scene: the swept run
  // cut after it, then a rerun that must recover. It stops after a few
  // failures, each of them said with its point.
  struct Tally {
    int tried = 0;
    int failures = 0;
  };
  Tally cutEachAndRecover(const std::vector<TracedCall>& points) const {
    Tally t;
    for (size_t i = 0; i < points.size() && t.failures < kMaxFailures; ++i) {
      if (static_cast<int>(i % kShards) != shard()) continue;
      ++t.tried;
      ScratchDir tmp;
      ScratchDir state;
      std::string problems = prepare(tmp.path(), state.path());
      if (problems.empty())
        problems = cutRunAt(sweptCommand(), points[i], sweptStatus(), tmp.path(), state.path());
      if (problems.empty()) problems = recovered(tmp.path(), state.path());
      if (!problems.empty()) {
        ++t.failures;
        ADD_FAILURE() << "power cut on " << type() << " after " << pointName(points[i]) << ":"
                      << problems;
      }
    }
    EXPECT_GT(t.tried, 0);
    return t;
  }

  // Says once that the page cache could not be asked, where the control
  // cut of SetUp stands for the premise alone.
  void sayCacheUntold() const {
    if (!cacheUntold_.empty())
      printf("the page cache cannot be asked here (%s): the cut of the board's appends before "
             "the sweep shows they are in the cache only\n",
             cacheUntold_.c_str());
  }

  SweepScene scene_;
  std::map<std::string, Versions> versions_;
  std::string strace_;
  std::unique_ptr<LoopFileSystem> fs_;
  std::string board_;
  ScratchDir downloads_;
  mutable std::string cacheUntold_;
};

// A cut after each call of the run.
class PowerCutSweep : public PowerCut {};

TEST_P(PowerCutSweep, EveryCutIsRecoveredByARerun) {
  // The clean run, traced, on the file system under test: which calls it
  // makes there. Its outcome is checked too, so that the scene and the
  // model agree.
  std::vector<TracedCall> calls;
  {
    RunResult clean;
    std::string log;
    ASSERT_NO_FATAL_FAILURE(traceCleanRun(&calls, &clean, &log));
    // The premises: every DIR file loses an entry, so every one is
    // rewritten, and the long one is read in several calls, so that there
    // are points between its reads.
    for (const std::string& d : SweepScene::dirFiles())
      ASSERT_NE(versions_.at(d).news.back(), versions_.at(d).olds.back()) << d;
    ASSERT_GE(mostReadsOf(log, SweepScene::kLongDir), SweepScene::kLongDirReads);
  }
  ASSERT_GT(calls.size(), 0u) << "the clean run's log shows no call: it was not parsed";

  // Every call of the run that may change the disk is a point: a cut after
  // any other call leaves the disk as a cut after the last one before it.
  std::vector<TracedCall> points;
  for (const TracedCall& c : calls)
    if (changesFiles(c)) points.push_back(c);

  const Tally t = cutEachAndRecover(points);
  sayCacheUntold();
  printf("power-cut sweep of %s on %s: %d of %zu points tried here (shard %d of %d), %d failing\n",
         modeText(mode()).c_str(), type(), t.tried, points.size(), shard(), kShards, t.failures);
}

// A cut after each call that may change the disk, from the run's first
// exchange of names on, while the board appends to the DIR file as the run
// exchanges its names: the run exchanges them back and reads it again.
class PowerCutOfAnExchangeBack : public PowerCut {};

TEST_P(PowerCutOfAnExchangeBack, EveryCutIsRecoveredByARerun) {
  std::vector<TracedCall> calls;
  {
    RunResult clean;
    ASSERT_NO_FATAL_FAILURE(traceCleanRun(&calls, &clean));
    // The premise: every DIR file changed under the run, which put the old
    // file back and read it again, once or until it gave up.
    for (const std::string& d : SweepScene::dirFiles()) {
      const std::string again = "dirweed: " + d + ": changed while it was read; reading it again";
      EXPECT_NE(clean.err.find(again), std::string::npos) << clean.err;
      const std::string gaveUp = "dirweed: " + d + ": changed each time it was read";
      EXPECT_EQ(clean.err.find(gaveUp) != std::string::npos, board() == Board::kUploadEachTime)
          << clean.err;
    }
  }
  std::vector<TracedCall> window;
  bool exchanged = false;
  for (const TracedCall& c : calls) {
    exchanged = exchanged || c.line.find("RENAME_EXCHANGE") != std::string::npos;
    if (exchanged && changesFiles(c)) window.push_back(c);
  }
  ASSERT_TRUE(exchanged) << "the clean run's log shows no exchange of names";
  // Where the board changes the file at each attempt, the five attempts
  // go alike: each step on a working name, and a sample of the rest.
  std::vector<TracedCall> points;
  if (board() == Board::kUploadOnce) {
    points = window;
  } else {
    const std::set<size_t> spreadOut = spread(window.size(), kChangedEachTimeCuts);
    for (size_t i = 0; i < window.size(); ++i)
      if (spreadOut.count(i) || window[i].line.find(".dirweed-") != std::string::npos)
        points.push_back(window[i]);
  }

  const Tally t = cutEachAndRecover(points);
  sayCacheUntold();
  printf("power-cut sweep of %s on %s, the board appending %s: %d of %zu points tried here "
         "(shard %d of %d), %d failing\n",
         modeText(mode()).c_str(), type(),
         board() == Board::kUploadOnce ? "at its first exchange" : "at each exchange", t.tried,
         points.size(), shard(), kShards, t.failures);
}

// A kill of the run, and a cut of the rerun that recovers from it.
class PowerCutOfARecovery : public PowerCut {};

TEST_P(PowerCutOfARecovery, EveryCutOfTheRerunAfterAKillIsRecovered) {
  std::vector<TracedCall> calls;
  RunResult clean;
  ASSERT_NO_FATAL_FAILURE(traceCleanRun(&calls, &clean));
  // The kills: before each call that moves or removes a working name (a
  // kill there leaves the rerun something to recover), and spread over the
  // calls that may change the disk. The first kind first, so that every
  // shard has some.
  std::vector<TracedCall> changing;
  for (const TracedCall& c : calls)
    if (changesFiles(c)) changing.push_back(c);
  std::vector<size_t> picked;
  for (size_t i = 0; i < changing.size(); ++i)
    if (movesWorkingName(changing[i])) picked.push_back(i);
  const size_t moves = picked.size();
  ASSERT_GE(moves, static_cast<size_t>(kShards));
  for (size_t i : spread(changing.size(), kKillPoints))
    if (!movesWorkingName(changing[i])) picked.push_back(i);
  ASSERT_GE(picked.size(), kKillPoints);

  int kills = 0;
  int recovering = 0;
  int tried = 0;
  int failures = 0;
  size_t n = 0;
  for (size_t k : picked) {
    if (failures >= kMaxFailures) break;
    if (static_cast<int>(n++ % kShards) != shard()) continue;
    ++kills;
    // The rerun after this kill, traced whole: its calls, and whether the
    // kill left it something to recover.
    std::vector<TracedCall> rerunCalls;
    {
      ScratchDir tmp;
      ScratchDir state;
      ASSERT_EQ(prepare(tmp.path(), state.path()), "");
      ASSERT_EQ(killRunAt(rerunCommand(), changing[k], tmp.path(), state.path()), "")
          << pointName(changing[k]);
      bool leftovers = false;
      for (const std::string& name : listFolder(board_))
        leftovers = leftovers || name.find(".dirweed-") != std::string::npos;
      if (leftovers) ++recovering;
      RunResult rerun;
      rerunCalls = traceRun(rerunCommand(), tmp.path(), state.path(), &rerun);
      ASSERT_EQ(rerun.exitStatus, 0)
          << "the rerun after a kill at " << pointName(changing[k]) << ":\n"
          << rerun.err;
    }
    const std::vector<TracedCall> cuts = recoveryCuts(rerunCalls);
    EXPECT_GE(cuts.size(), kRecoveryCuts);

    for (const TracedCall& j : cuts) {
      if (failures >= kMaxFailures) break;
      ++tried;
      ScratchDir tmp;
      ScratchDir state;
      std::string problems = prepare(tmp.path(), state.path());
      if (problems.empty())
        problems = killRunAt(rerunCommand(), changing[k], tmp.path(), state.path());
      if (problems.empty()) problems = cutRunAt(rerunCommand(), j, 0, tmp.path(), state.path());
      if (problems.empty()) problems = recovered(tmp.path(), state.path());
      if (!problems.empty()) {
        ++failures;
        ADD_FAILURE() << "on " << type() << ", a kill before " << pointName(changing[k])
                      << ", then a power cut of the rerun after " << pointName(j) << ":"
                      << problems;
      }
    }
  }
  // The premise: some of the kills leave the rerun something to recover.
  EXPECT_GT(recovering, 0);
  sayCacheUntold();
  printf("power-cut sweep of the rerun after a kill of %s on %s: %d of %zu kills here (%d left "
         "something to recover), %d cuts of their reruns (shard %d of %d), %d failing\n",
         modeText(mode()).c_str(), type(), kills, picked.size(), recovering, tried, shard(),
         kShards, failures);
}

std::string sweepName(const testing::TestParamInfo<Sweep>& info) {
  return std::string(std::get<0>(info.param)) + "_" + modeWord(std::get<1>(info.param)) +
         boardWord(std::get<2>(info.param)) + "_Shard" + std::to_string(std::get<3>(info.param));
}

const Mode kModes[] = {Mode::kWeed, Mode::kByMissing, Mode::kUndo};

INSTANTIATE_TEST_SUITE_P(Runs, PowerCutSweep,
                         testing::Combine(testing::Values("ext4", "xfs"), testing::ValuesIn(kModes),
                                          testing::Values(Board::kQuiet),
                                          testing::Range(0, kShards)),
                         sweepName);

INSTANTIATE_TEST_SUITE_P(Runs, PowerCutOfAnExchangeBack,
                         testing::Combine(testing::Values("ext4", "xfs"), testing::ValuesIn(kModes),
                                          testing::Values(Board::kUploadOnce,
                                                          Board::kUploadEachTime),
                                          testing::Range(0, kShards)),
                         sweepName);

INSTANTIATE_TEST_SUITE_P(Runs, PowerCutOfARecovery,
                         testing::Combine(testing::Values("ext4", "xfs"), testing::ValuesIn(kModes),
                                          testing::Values(Board::kQuiet),
                                          testing::Range(0, kShards)),
                         sweepName);

}  // namespace
