// Sweeps a fault, and then a console break, over every platform call of a
// representative run: each call of each kind in turn fails (or is preceded by
// a break), and after every run the disk is checked. Whatever happens, a DIR
// file holds exactly its original bytes or exactly its filtered bytes, an
// unlisted entry is never lost, nothing but the DIR files and their backups
// is left, and a run that did not finish cleanly never exits 0. Each sweep
// runs on a file system with hard links and on one without (FAT as Windows
// has it, whose names tunnel: see support/name_tunnel.h), and is cut into
// shards that ctest runs side by side: each point is a run of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/dir_model.h"
#include "support/fault_platform.h"
#include "support/seam_run.h"
#include "support/scratch.h"
#include "support/sweep_sample.h"
#include "support/sweep_scene.h"
#include "support/sweep_ways.h"
#include "support/texts.h"

namespace {

const int kShards = 4;

struct SweptRun {
  RunResult result;
  std::map<std::string, std::string> files;  // what the folder holds after
  bool tempLeft = false;
};

SweptRun runWith(const SweepScene& scene, Seam seam, const std::vector<std::string>& args,
                 int* longDirReads = nullptr) {
  ScratchDir dir;
  ScratchDir tmp;
  scene.writeTo(dir.path());
  seam.tempFolder = tmp.path();
  ScratchDir record;
  // Without hard links, as on FAT under Windows: names tunnel too.
  if (seam.noLinks) seam.tunnelState = record / "tunnel";
  if (longDirReads) {
    seam.readsOf = SweepScene::kLongDir;
    seam.readsPath = record / "reads";
  }
  SweptRun run;
  run.result = runThroughSeam(args, dir.path(), seam);
  if (longDirReads) *longDirReads = readMostReads(seam.readsPath);
  run.files = filesIn(dir.path());
  run.tempLeft = !tmp.list().empty();
  return run;
}

std::string describe(const Seam& seam) {
  std::string what = std::string(seam.event == Seam::kBreak ? "break before " : "fault at ") +
                     callName(seam.kind) + " #" + std::to_string(seam.n);
  if (seam.event == Seam::kBreak)
    what += seam.how == BreakKind::kTerminate ? " (terminate)" : " (interrupt)";
  return what;
}

// Parameters: without hard links; weeding by the entries whose file is
// gone (with an empty remove list, the download folder lacking exactly
// the files of the listed names) instead of by the list; and the shard.
class FaultSweep : public testing::TestWithParam<std::tuple<bool, bool, int>> {
 protected:
  bool noLinks() const { return std::get<0>(GetParam()); }
  bool byMissing() const { return std::get<1>(GetParam()); }
  int shard() const { return std::get<2>(GetParam()); }

  std::vector<std::string> args() const {
    if (!byMissing()) return {"REMOVE.LST", "DIRS.LST"};
    return {"--remove-missing",   "--max-missing",          "100",     "--files",
            downloads_ / "FILES", downloads_ / "EMPTY.LST", "DIRS.LST"};
  }

  Seam seam() const {
    Seam seam;
    seam.noLinks = noLinks();
    return seam;
  }

  void SetUp() override {
    // The clean run: its outcome is the reference, and its call counts say
    // how far each sweep goes.
    if (byMissing()) {
      scene_.writeDownloads(downloads_ / "FILES");
      writeFile(downloads_ / "EMPTY.LST", "");
    }
    ScratchDir counts;
    Seam clean = seam();
    clean.countsPath = counts / "counts";
    int longDirReads = 0;
    clean_ = runWith(scene_, clean, args(), &longDirReads);
    counts_ = readCallCounts(clean.countsPath);
    int total = 0;
    for (int count : counts_) total += count;
    ASSERT_GT(total, 0) << "the clean run's call counts were not recorded\n" << clean_.result.err;
    ASSERT_EQ(clean_.result.exitStatus, 0) << clean_.result.err;
    // The premises: every DIR file loses an entry, so every one is
    // rewritten, and the long one is read in several calls, so that there
    // are points between its reads.
    ASSERT_EQ(scene_.premiseProblems(clean_.files, false, longDirReads), "");
  }

  // Every point of a sweep, the event of `event` at each call of each kind
  // in turn, or the build's sample of them (see sweep_sample.h): this
  // shard's share of them, and in `*total` how many there are in all
  // shards, sampled or not.
  std::vector<Seam> points(Seam::Event event, size_t* total) {
    std::vector<Seam> all;
    *total = 0;
    for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k) {
      const Call kind = static_cast<Call>(k);
      for (int n = 1; n <= counts_[static_cast<size_t>(k)]; ++n, ++*total) {
        if (!sample_.keeps(callName(kind), callChangesDisk(kind))) continue;
        Seam point = seam();
        point.event = event;
        point.kind = kind;
        point.n = n;
        point.how = n % 3 == 0 ? BreakKind::kTerminate : BreakKind::kInterrupt;
        all.push_back(point);
      }
    }
    EXPECT_EQ(sample_.gaps(rewritePlatformCalls()), "");
    std::vector<Seam> mine;
    for (size_t i = 0; i < all.size(); ++i)
      if (static_cast<int>(i % kShards) == shard()) mine.push_back(all[i]);
    return mine;
  }

  // The checks that hold after any run, faulted or interrupted.
  void checkDisk(const SweptRun& run, const std::string& what, bool lostName) {
    const std::string& err = run.result.err;
    EXPECT_FALSE(run.tempLeft) << what;
    bool allFiltered = true;
    for (const std::string& d : SweepScene::dirFiles()) {
      const std::string original = scene_.dirs.at(d);
      const std::string backup = d + ".BAK";
      auto file = run.files.find(d);
      if (file == run.files.end()) {
        // Only without hard links, and only when the old file could not be
        // put back, may the DIR file be missing; its bytes are then whole
        // under the working name, where the next run looks for them.
        EXPECT_TRUE(noLinks() && contains(err, "rename (restore)"))
            << what << ": " << d << " missing";
        auto old = run.files.find(d + ".dirweed-old");
        ASSERT_NE(old, run.files.end()) << what;
        EXPECT_EQ(old->second, original) << what;
        allFiltered = false;
        continue;
      }
      bool ok = file->second == original || file->second == scene_.filtered.at(d);
      if (!ok && lostName) {
        // A name that could not be stored: the file is filtered without it.
        for (const std::string& name : scene_.names) {
          std::set<std::string> fewer = scene_.names;
          fewer.erase(name);
          ok = ok || file->second == modelFilter(original, fewer);
        }
      }
      EXPECT_TRUE(ok) << what << ": " << d << " holds other bytes";
      bool filtered = file->second == scene_.filtered.at(d) && run.files.count(backup) &&
                      run.files.at(backup) == original;
      allFiltered = allFiltered && filtered;
    }
    for (const auto& f : run.files) {
      bool known = f.first == "REMOVE.LST" || f.first == "DIRS.LST";
      for (const std::string& d : SweepScene::dirFiles())
        known = known || f.first == d || f.first == d + ".BAK" ||
                (!run.files.count(d) && f.first == d + ".dirweed-old");
      EXPECT_TRUE(known) << what << ": stray file " << f.first << "\n" << err;
    }
    if (run.result.exitStatus == 0) {
      EXPECT_TRUE(allFiltered) << what << ": exit 0 without every file filtered";
      EXPECT_EQ(err, clean_.result.err) << what;
    }
  }

  SweepScene scene_;
  SweepSample sample_{"DIRWEED_FAULT_SWEEP_SAMPLE"};
  ScratchDir downloads_;
  SweptRun clean_;
  std::vector<int> counts_;
};

TEST_P(FaultSweep, EveryFailedCallLeavesTheDirFilesWhole) {
  size_t total = 0;
  const std::vector<Seam> mine = points(Seam::kFail, &total);
  bool anyFailed = false;
  for (const Seam& point : mine) {
    const std::string what = describe(point);
    SweptRun run = runWith(scene_, point, args());
    anyFailed = anyFailed || run.result.exitStatus != 0;
    bool changed = run.files != clean_.files || run.result.out != clean_.result.out;
    if (changed) {
      EXPECT_EQ(run.result.exitStatus, 2) << what << "\n" << run.result.err;
      EXPECT_NE(run.result.err, clean_.result.err) << what << ": nothing reported";
    } else {
      EXPECT_TRUE(run.result.exitStatus == 0 || run.result.exitStatus == 2) << what;
    }
    checkDisk(run, what, contains(run.result.err, "writing to temp file list"));
    if (HasFailure()) return;
  }
  // Most faults fail the run: if none did, the double never came into play.
  EXPECT_TRUE(anyFailed || mine.empty()) << "no fault of the sweep made a run fail";
  printf("fault sweep: %zu fault points, all passing (shard %d of %d; %zu points in all, %s)\n",
         mine.size(), shard(), kShards, total, sample_.describe().c_str());
}

TEST_P(FaultSweep, EveryInterruptionLeavesTheDirFilesWhole) {
  size_t total = 0;
  const std::vector<Seam> mine = points(Seam::kBreak, &total);
  for (const Seam& point : mine) {
    const std::string what = describe(point);
    SweptRun run = runWith(scene_, point, args());
    EXPECT_EQ(run.result.exitStatus, 1) << what << "\n" << run.result.err;
    EXPECT_TRUE(endsWithBreak(run.result.err))
        << what << ": the break is the last thing said, but for the files it left\n"
        << run.result.err;
    checkDisk(run, what, false);
    // A break never leaves a DIR file missing.
    for (const std::string& d : SweepScene::dirFiles())
      EXPECT_TRUE(run.files.count(d)) << what << ": " << d;
    if (HasFailure()) return;
  }
  printf("interruption sweep: %zu interruption points, all passing (shard %d of %d; %zu points "
         "in all, %s)\n",
         mine.size(), shard(), kShards, total, sample_.describe().c_str());
}

INSTANTIATE_TEST_SUITE_P(Links, FaultSweep, testing::ValuesIn(sweepWays(kShards)), sweepWayName);

}  // namespace
