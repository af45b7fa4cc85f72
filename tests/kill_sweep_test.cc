// Kills a real run outright just before each of its platform calls in
// turn, and then runs dirweed again the ordinary way, as a sysop would after
// a power cut. The kill is the host's own (SIGKILL, TerminateProcess), so
// the system closes the run's files, releases its locks and deletes its
// temporary file as it would for any killed program. After the kill every
// DIR file is whole; after the rerun every DIR file is filtered, every
// backup holds a whole version, and nothing is left behind. Each sweep runs
// on a file system with hard links and on one without, where a DIR file may
// be missing after the kill as long as its working name holds it whole. The
// one without is FAT as Windows has it: no file numbers, and names that
// tunnel (see support/name_tunnel.h), for every run on the scene.
// This sweep runs on every host; the one that kills at each system call
// (crash_sweep_test) needs strace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/fault_platform.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"
#include "support/sweep_sample.h"
#include "support/sweep_scene.h"
#include "support/sweep_ways.h"

namespace {

const int kShards = 4;
// A failing point is reported in full; after this many the shard stops.
const int kMaxFailures = 3;

// Kills at each point of this shard, one call kind after another, each
// with `runPoint`; reports the failing ones, at most kMaxFailures. The
// points are those of the build's sample (see sweep_sample.h): every point
// in the normal build.
void sweep(const std::vector<int>& counts, int shard, const char* what,
           const std::function<std::string(Call, int)>& runPoint) {
  SweepSample sample;
  std::vector<std::pair<Call, int>> points;
  int all = 0;
  for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k) {
    const Call kind = static_cast<Call>(k);
    for (int n = 1; n <= counts[static_cast<size_t>(k)]; ++n, ++all)
      if (sample.keeps(callName(kind), callChangesDisk(kind))) points.emplace_back(kind, n);
  }
  ASSERT_EQ(sample.gaps(rewritePlatformCalls()), "");
  int tried = 0;
  int failures = 0;
  for (size_t i = 0; i < points.size() && failures < kMaxFailures; ++i) {
    if (static_cast<int>(i % kShards) != shard) continue;
    ++tried;
    const std::string problems = runPoint(points[i].first, points[i].second);
    if (!problems.empty()) {
      ++failures;
      ADD_FAILURE() << "kill of " << what << " before " << callName(points[i].first) << " #"
                    << points[i].second << ":" << problems;
    }
  }
  EXPECT_GT(tried, 0);
  std::printf("kill sweep of %s: %d of %zu points tried here (shard %d of %d; %d points in all, "
              "%s), %d failing\n",
              what, tried, points.size(), shard, kShards, all, sample.describe().c_str(), failures);
}

// The premise of a sweep where names tunnel: after a clean run, some DIR
// file and its backup look like one file, as the seam of the runs shows
// them (`seam`).
bool someBackupLooksLikeItsDirFile(const std::string& dir, const Seam& seam) {
  FaultPlatform host;
  host.withoutHardLinks();
  host.tunnelNames(seam.tunnelState);
  for (const std::string& name : SweepScene::dirFiles()) {
    FileInfo file;
    FileInfo backup;
    if (host.pathInfo((dir + "/" + name).c_str(), false, &file) &&
        host.pathInfo((dir + "/" + name + ".BAK").c_str(), false, &backup) && !file.numbered &&
        file.sameFile(backup))
      return true;
  }
  return false;
}

// Parameters: without hard links; weeding by the entries whose file is
// gone (with an empty remove list, the download folder lacking exactly
// the files of the listed names) instead of by the list; and the shard.
class KillSweep : public testing::TestWithParam<std::tuple<bool, bool, int>> {
 protected:
  bool noLinks() const { return std::get<0>(GetParam()); }
  bool byMissing() const { return std::get<1>(GetParam()); }
  int shard() const { return std::get<2>(GetParam()); }

  void SetUp() override {
    if (!byMissing()) return;
    scene_.writeDownloads(downloads_ / "FILES");
    writeFile(downloads_ / "EMPTY.LST", "");
  }

  // The seam of every run on a scene whose tunnelled names are known in
  // `state`: the file system without hard links is FAT under Windows.
  Seam seamIn(const ScratchDir& state, const ScratchDir& tmp) const {
    Seam seam;
    seam.noLinks = noLinks();
    if (noLinks()) seam.tunnelState = state / "tunnel";
    seam.tempFolder = tmp.path();
    return seam;
  }
  // A run after the kill, as the sysop makes it (through the seam only
  // where names tunnel).
  RunResult runAfter(const std::vector<std::string>& words, const ScratchDir& dir,
                     const ScratchDir& tmp, const ScratchDir& state) const {
    if (noLinks()) return runThroughSeam(words, dir.path(), seamIn(state, tmp));
    RunOptions options;
    options.cwd = dir.path();
    setTempFolder(&options, tmp.path());
    return runBinary(dirweedBinary(), words, options);
  }

  // A run's words, with the journal at `journal`.
  std::vector<std::string> args(const std::string& journal) const {
    if (!byMissing()) return {"--journal", journal, "REMOVE.LST", "DIRS.LST"};
    return {"--journal", journal,   "--remove-missing",   "--max-missing",
            "100",       "--files", downloads_ / "FILES", downloads_ / "EMPTY.LST",
            "DIRS.LST"};
  }

  // What a sweep kills: a run that weeds the scene, or the undo of the run
  // that weeded it.
  enum class Swept { kRun, kUndo };

  // A fresh scene, in `dir`, as the swept run finds it: weeded by a run
  // that keeps its journal in `state`, for an undo.
  void prepare(Swept swept, const ScratchDir& dir, const ScratchDir& tmp,
               const ScratchDir& state) const {
    scene_.writeTo(dir.path());
    if (swept == Swept::kRun) return;
    RunResult run =
        runAfter({"--journal", state / "journal", "REMOVE.LST", "DIRS.LST"}, dir, tmp, state);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
  }

  // The swept run's words, with the journal at `journal`.
  std::vector<std::string> words(Swept swept, const std::string& journal) const {
    if (swept == Swept::kUndo) return {"--journal", journal, "--undo"};
    return args(journal);
  }

  // Runs one point: a fresh scene, the kill, the checks, the rerun, the
  // checks. Returns what was wrong, or "" when the point passes. After the
  // kill every DIR file is whole. A rerun of a run finishes what the killed
  // one began, and an undo of it then puts back all the two runs took out;
  // a rerun of an undo leaves every DIR file with its original bytes again
  // and its backup with the weeded ones.
  std::string runPoint(Swept swept, Call kind, int n) const {
    ScratchDir dir;
    ScratchDir tmp;
    ScratchDir state;
    const std::string journal = state / "journal";
    prepare(swept, dir, tmp, state);
    Seam seam = seamIn(state, tmp);
    seam.event = Seam::kKill;
    seam.kind = kind;
    seam.n = n;
    RunResult killed = runThroughSeam(words(swept, journal), dir.path(), seam);
    std::ostringstream problems;
    if (killed.exitStatus == 0 || killed.exitStatus == 2)
      problems << "\n  the kill did not happen (exit status " << killed.exitStatus << ")";
    problems << scene_.problemsAfterKill(dir.path(), noLinks());

    RunResult rerun = runAfter(words(swept, journal), dir, tmp, state);
    if (swept == Swept::kUndo) {
      problems << scene_.problemsAfterUndo(dir.path(), rerun);
      return problems.str();
    }
    problems << scene_.problemsAfterRerun(dir.path(), tmp.path(), rerun);
    if (!problems.str().empty()) return problems.str();
    RunResult undone = runAfter(words(Swept::kUndo, journal), dir, tmp, state);
    problems << scene_.problemsAfterUndo(dir.path(), undone);
    return problems.str();
  }

  // The clean run, which tells how often it makes each call, then the
  // sweep of this shard's points.
  void sweepEveryPoint(Swept swept) const {
    std::vector<int> counts;
    {
      ScratchDir dir;
      ScratchDir tmp;
      ScratchDir state;
      ScratchDir record;
      prepare(swept, dir, tmp, state);
      Seam clean = seamIn(state, tmp);
      clean.countsPath = record / "counts";
      clean.readsOf = SweepScene::kLongDir;
      clean.readsPath = record / "reads";
      RunResult run = runThroughSeam(words(swept, state / "journal"), dir.path(), clean);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      if (swept == Swept::kUndo) {
        ASSERT_EQ(scene_.problemsAfterUndo(dir.path(), run), "");
      }
      // The premises: every DIR file loses an entry (or, for an undo, has
      // something put back), so every one is rewritten, and the long one
      // is read in several calls, so that there are points between its
      // reads.
      ASSERT_EQ(scene_.premiseProblems(filesIn(dir.path()), swept == Swept::kUndo,
                                       readMostReads(clean.readsPath)),
                "");
      if (noLinks()) {
        ASSERT_TRUE(someBackupLooksLikeItsDirFile(dir.path(), clean))
            << "the premise: names tunnel, so that identities mislead";
      }
      counts = readCallCounts(clean.countsPath);
    }
    ASSERT_EQ(counts.size(), static_cast<size_t>(Call::kCallKinds));
    ASSERT_GT(counts[static_cast<size_t>(Call::kRename)], 0);
    sweep(counts, shard(), swept == Swept::kUndo ? "--undo" : "a run",
          [this, swept](Call kind, int n) { return runPoint(swept, kind, n); });
  }

  SweepScene scene_;
  ScratchDir downloads_;
};

// The same for an undo: after a run has weeded the scene, --undo is
// killed before each of its platform calls, and run again.
class KillSweepOfUndo : public KillSweep {};

TEST_P(KillSweepOfUndo, EveryKillIsRecoveredByARerun) { sweepEveryPoint(Swept::kUndo); }

INSTANTIATE_TEST_SUITE_P(Links, KillSweepOfUndo,
                         testing::Combine(testing::Bool(), testing::Values(false),
                                          testing::Range(0, kShards)),
                         sweepWayName);

TEST_P(KillSweep, EveryKillIsRecoveredByARerun) { sweepEveryPoint(Swept::kRun); }

INSTANTIATE_TEST_SUITE_P(Links, KillSweep, testing::ValuesIn(sweepWays(kShards)), sweepWayName);

}  // namespace
