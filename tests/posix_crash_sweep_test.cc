// Kills the real binary with SIGKILL at each system call of a representative
// run in turn, by strace's fault injection, and then runs it again the
// ordinary way, as a sysop would after a power cut. After the kill every DIR
// file is whole (its original bytes or its filtered bytes, never missing,
// never partial); after the rerun every DIR file is filtered, every backup
// holds a whole copy, and nothing is left behind, neither beside the DIR
// files nor in the temporary folder.
//
// A signal injected at a system call is delivered on entry, so the call
// itself never takes effect: the kill at call k leaves the disk as it was
// right after the calls before it. strace counts `when=k` per system call of
// the set, so each point traces one call name only and kills at its k-th
// invocation.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/strace_log.h"
#include "support/sweep_sample.h"
#include "support/sweep_scene.h"

namespace {

const int kShards = 8;
// A failing point is reported in full; after this many the shard stops.
const int kMaxFailures = 3;
// Only to catch a run that hangs; a run takes milliseconds.
const unsigned kHangSeconds = 120;

// The environment of every run: a private temporary folder, the bare
// binary (no test wrapper: the counts must be the binary's own) and a
// deadline that only ends a hang.
RunOptions optionsFor(const ScratchDir& dir, const ScratchDir& tmp, bool traced) {
  RunOptions options;
  options.cwd = dir.path();
  const std::string tmpPath = tmp.path();
  options.beforeExec = [tmpPath, traced] {
    setenv("TMPDIR", tmpPath.c_str(), 1);
    unsetenv("DIRWEED_TEST_WRAPPER");
    if (traced) withoutLeakCheck();
    alarm(kHangSeconds);
  };
  return options;
}

struct KillPoint {
  std::string call;
  int k;
};

std::string pointName(const KillPoint& p) { return p.call + " #" + std::to_string(p.k); }

// Parameters: whether the run swept is an --undo of a run that weeded the
// scene before it, and the shard.
class CrashSweep : public testing::TestWithParam<std::tuple<bool, int>> {
 protected:
  bool undo() const { return std::get<0>(GetParam()); }

  // The scene in `dir`, weeded first when the sweep is of an undo, with
  // its journal in `state`.
  void prepare(const ScratchDir& dir, const ScratchDir& tmp, const ScratchDir& state) const {
    scene_.writeTo(dir.path());
    if (!undo()) return;
    RunResult weeded = runBinary(dirweedBinary(),
                                 {"--journal", state / "journal", "REMOVE.LST", "DIRS.LST"},
                                 optionsFor(dir, tmp, false));
    EXPECT_EQ(weeded.exitStatus, 0) << weeded.err;
  }
  std::vector<std::string> runArgs(const ScratchDir& state) const {
    if (undo()) return {"--journal", state / "journal", "--undo"};
    return {"--journal", state / "journal", "REMOVE.LST", "DIRS.LST"};
  }

  // Runs one point: a fresh scene, the kill, the checks, the rerun, the
  // checks. Returns what was wrong, or "" when the point passes.
  std::string runPoint(const std::string& strace, const KillPoint& p) const {
    ScratchDir dir;
    ScratchDir tmp;
    ScratchDir state;
    prepare(dir, tmp, state);
    std::ostringstream problems;

    const std::string inject = p.call + ":signal=KILL:when=" + std::to_string(p.k);
    std::vector<std::string> args = {
        "-f", "-qq",          "-o", "/dev/null", "-e", "trace=" + p.call, "-e", "inject=" + inject,
        "--", dirweedBinary()};
    for (const std::string& arg : runArgs(state)) args.push_back(arg);
    RunResult killed = runBinary(strace, args, optionsFor(dir, tmp, true));
    // strace ends itself with the signal that ended the binary.
    if (killed.signal != SIGKILL)
      problems << "\n  the kill did not happen (exit status " << killed.exitStatus << ", signal "
               << killed.signal << "):\n"
               << lastLines(killed.err, 3);
    problems << scene_.problemsAfterKill(dir.path());
    RunResult rerun = runBinary(dirweedBinary(), runArgs(state), optionsFor(dir, tmp, false));
    if (undo()) {
      problems << scene_.problemsAfterUndo(dir.path(), rerun);
      return problems.str();
    }
    problems << scene_.problemsAfterRerun(dir.path(), tmp.path(), rerun);
    // Then an undo of the rerun puts back all that the killed run and the
    // rerun took out between them.
    if (problems.str().empty()) {
      RunResult undone = runBinary(dirweedBinary(), {"--journal", state / "journal", "--undo"},
                                   optionsFor(dir, tmp, false));
      problems << scene_.problemsAfterUndo(dir.path(), undone);
    }
    return problems.str();
  }

  SweepScene scene_;
};

TEST_P(CrashSweep, EveryKillIsRecoveredByARerun) {
  const std::string strace = findStrace();
  if (strace.empty()) {
    if (getenv("DIRWEED_REQUIRE_STRACE"))
      FAIL() << "strace is not on PATH, and DIRWEED_REQUIRE_STRACE is set";
    GTEST_SKIP() << "strace is not on PATH";
  }
  const int shard = std::get<1>(GetParam());

  // The clean run, traced: which calls it makes and how often each. Its
  // outcome is checked too, so that the scene and the model agree.
  std::map<std::string, int> counts;
  {
    ScratchDir dir;
    ScratchDir tmp;
    ScratchDir logs;
    ScratchDir state;
    prepare(dir, tmp, state);
    // -y names the file of every handle, so that the reads of the long
    // DIR file can be told.
    std::vector<std::string> args = {"-f",           "-qq", "-y",           "-o",
                                     logs / "calls", "--",  dirweedBinary()};
    for (const std::string& arg : runArgs(state)) args.push_back(arg);
    RunResult clean = runBinary(strace, args, optionsFor(dir, tmp, true));
    ASSERT_EQ(clean.exitStatus, 0) << clean.err;
    const std::string log = readFile(logs / "calls");
    counts = countCalls(log);
    // The premises: every DIR file loses an entry, so every one is
    // rewritten (and, undone, gets it back), and the long one is read in
    // several calls, so that there are points between its reads.
    ASSERT_EQ(
        scene_.premiseProblems(filesIn(dir.path()), undo(), mostReadsOf(log, SweepScene::kLongDir)),
        "");
  }
  ASSERT_GT(counts.count("renameat2") + counts.count("rename") + counts.count("renameat"), 0u)
      << "the clean run's log shows no rename: it was not parsed";

  // Every call of the run is a point: about 360 points for a run and 320
  // for an undo in the normal build; under AddressSanitizer the start-up
  // adds some 170 calls (mmap, mprotect, /proc/self/maps reads, pipes) to
  // each, and that build tries a sample of them (see sweep_sample.h),
  // which leaves the disk in every state the whole sweep leaves it in.
  // (Tracing only strace's %file and %desc sets would not do as much:
  // under ASan they still held about 670 points, its mmap calls being
  // %desc.)
  //
  // The first execve is the one that starts the binary: strace injects
  // nothing there, and a kill before the binary runs would change nothing.
  SweepSample sample;
  std::vector<KillPoint> points;
  size_t all = 0;
  for (const auto& c : counts)
    for (int k = c.first == "execve" ? 2 : 1; k <= c.second; ++k, ++all)
      if (sample.keeps(c.first, systemCallChangesDisk(c.first))) points.push_back({c.first, k});
  // What the rewrite's safety rests on is in the sample whole: every
  // write, flush, rename, link and unlink, and a point at every call.
  ASSERT_EQ(sample.gaps(rewriteSystemCalls()), "");

  int tried = 0;
  int failures = 0;
  for (size_t i = 0; i < points.size() && failures < kMaxFailures; ++i) {
    if (static_cast<int>(i % kShards) != shard) continue;
    ++tried;
    const std::string problems = runPoint(strace, points[i]);
    if (!problems.empty()) {
      ++failures;
      ADD_FAILURE() << "kill at " << pointName(points[i]) << ":" << problems;
    }
  }
  if (failures == 0)
    printf("crash sweep: %d kill points, all passing (shard %d of %d; %zu of %zu points in all, "
           "%s)\n",
           tried, shard, kShards, points.size(), all, sample.describe().c_str());
  else
    printf("crash sweep: %d of %d kill points failing%s (shard %d of %d; %zu of %zu points in "
           "all, %s)\n",
           failures, tried, failures >= kMaxFailures ? ", sweep stopped" : "", shard, kShards,
           points.size(), all, sample.describe().c_str());
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashSweep,
                         testing::Combine(testing::Bool(), testing::Range(0, kShards)),
                         [](const testing::TestParamInfo<std::tuple<bool, int>>& info) {
                           return std::string(std::get<0>(info.param) ? "Undo" : "Weed") +
                                  "_Shard" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
