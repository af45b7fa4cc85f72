// Sweeps a fault, and then a console break, over every platform call of a
// representative run: each call of each kind in turn fails (or is preceded by
// a break), and after every run the disk is checked. Whatever happens, a DIR
// file holds exactly its original bytes or exactly its filtered bytes, an
// unlisted entry is never lost, nothing but the DIR files and their backups
// is left, and a run that did not finish cleanly never exits 0. Each sweep
// runs on a file system with hard links and on one without, and is cut into
// shards that ctest runs side by side: each point is a run of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "text/line_buffer.h"
#include "support/dir_model.h"
#include "support/fault_platform.h"
#include "support/host_files.h"
#include "support/seam_run.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const int kShards = 4;

const char* const kDirFiles[] = {"DIR1", "DIR2", "DIR3"};
const char kOldBackup[] = "an old backup of DIR2\r\n";

// The DIR file that spans several reads, so that the sweeps reach the
// calls between reads of one file too; the fewest reads that bring in bytes
// a run makes on one handle of it.
const char kLongDir[] = "DIR3";
const int kLongDirReads = 3;

// The name of the long file's entry `i`, in upper or lower case.
std::string bigName(int i, bool lower = false) {
  char name[32];
  snprintf(name, sizeof name, lower ? "big%03d.zip" : "BIG%03d.ZIP", i);
  return name;
}

// Three DIR files: CR LF with a final Ctrl-Z; LF only with an old read-only
// backup beside it; and the long one, of long lines, without a final
// newline, with entries that go in the first read, in the middle one and at
// the end. A to-remove list of three pages, with the names that occur in
// the DIR files spread over all three.
struct Fixture {
  std::map<std::string, std::string> dirs;
  std::string list;
  std::set<std::string> names;

  Fixture() {
    dirs["DIR1"] = crlf({"=====[  Archivers  ]=====", "", "ARJ241A.EXE  225406  06-20-93  ARJ",
                         "                               | Uploaded by: Sysop",
                         "PKZ110.EXE   148500  11-05-90  old PKZIP",
                         "                               | superseded",
                         "PKZ204G.EXE  202574  02-01-93  PKZIP 2.04g", "ZOO210.EXE    62208  12-01-91  ZOO"}) +
                   "\x1a";
    dirs["DIR2"] =
        "DOOM19S.ZIP 2394516 02-02-95 DOOM\n   | needs a 386\nKEEN1.ZIP 281722 Keen\n"
        "TETRIS.ZIP 43210 clone\n   | broken\n-----\nWOLF3D.ZIP 705211 Wolf\n";
    // Two and a half of the filter's full reads, so that it is read in
    // three.
    const size_t longSize =
        2 * static_cast<size_t>(LineBuffer::kLimit) + LineBuffer::kLimit / 2;
    std::string big;
    int entries = 0;
    for (; big.size() < longSize; ++entries) {
      big += bigName(entries) + "   1000  01-01-95  " + std::string(500, 'd') + "\r\n";
      big += "                               | " + std::string(300, 'c') + "\r\n";
    }
    dirs[kLongDir] = big + "LAST.ZIP 1 no newline at the end";
    std::vector<std::string> real = {"pkz110.exe", "TETRIS.ZIP", bigName(7),
                                     bigName(entries / 2), bigName(entries / 2 + 1, true),
                                     "LAST.ZIP"};
    for (int i = 0; i < 300; ++i) {
      if (i % 55 == 3 && !real.empty()) {
        list += real.back() + "  listed on purpose\r\n";
        real.pop_back();
      }
      list += "FILL" + std::to_string(i) + ".ZIP\r\n";
    }
    names = modelListNames(list);
  }

  void writeTo(const ScratchDir& dir) const {
    for (const auto& d : dirs) writeFile(dir / d.first, d.second);
    writeFile(dir / "DIR2.BAK", kOldBackup);
    makeReadOnly(dir / "DIR2.BAK");
    writeFile(dir / "REMOVE.LST", list);
    writeFile(dir / "DIRS.LST", "DIR1\nDIR2\nDIR3\n");
  }
};

struct SweptRun {
  RunResult result;
  std::map<std::string, std::string> files;  // what the folder holds after
  bool tempLeft = false;
};

SweptRun runWith(const Fixture& fixture, Seam seam, int* longDirReads = nullptr) {
  ScratchDir dir;
  ScratchDir tmp;
  fixture.writeTo(dir);
  seam.tempFolder = tmp.path();
  ScratchDir record;
  if (longDirReads) {
    seam.readsOf = kLongDir;
    seam.readsPath = record / "reads";
  }
  SweptRun run;
  run.result = runThroughSeam({"REMOVE.LST", "DIRS.LST"}, dir.path(), seam);
  if (longDirReads) *longDirReads = readMostReads(seam.readsPath);
  for (const std::string& name : dir.list()) run.files[name] = readFile(dir / name);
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

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Parameters: without hard links, and the shard.
class FaultSweep : public testing::TestWithParam<std::tuple<bool, int>> {
 protected:
  bool noLinks() const { return std::get<0>(GetParam()); }
  int shard() const { return std::get<1>(GetParam()); }

  Seam seam() const {
    Seam seam;
    seam.noLinks = noLinks();
    return seam;
  }

  void SetUp() override {
    // The clean run: its outcome is the reference, and its call counts say
    // how far each sweep goes.
    ScratchDir counts;
    Seam clean = seam();
    clean.countsPath = counts / "counts";
    int longDirReads = 0;
    clean_ = runWith(fixture_, clean, &longDirReads);
    counts_ = readCallCounts(clean.countsPath);
    int total = 0;
    for (int count : counts_) total += count;
    ASSERT_GT(total, 0) << "the clean run's call counts were not recorded\n"
                        << clean_.result.err;
    ASSERT_EQ(clean_.result.exitStatus, 0) << clean_.result.err;
    for (const char* d : kDirFiles) {
      filtered_[d] = modelFilter(fixture_.dirs.at(d), fixture_.names);
      // The premise: every DIR file loses an entry, so every one is rewritten.
      ASSERT_NE(filtered_[d], fixture_.dirs.at(d)) << d;
      ASSERT_EQ(clean_.files.at(d), filtered_[d]) << d;
      ASSERT_EQ(clean_.files.at(std::string(d) + ".BAK"), fixture_.dirs.at(d)) << d;
    }
    // The premise: the long DIR file is read in several calls, so that
    // there are points between its reads.
    ASSERT_GE(longDirReads, kLongDirReads);
  }

  // Every point of a sweep, the event of `event` at each call of each kind
  // in turn: this shard's share of them.
  std::vector<Seam> points(Seam::Event event) const {
    std::vector<Seam> all;
    for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k) {
      for (int n = 1; n <= counts_[static_cast<size_t>(k)]; ++n) {
        Seam point = seam();
        point.event = event;
        point.kind = static_cast<Call>(k);
        point.n = n;
        point.how = n % 3 == 0 ? BreakKind::kTerminate : BreakKind::kInterrupt;
        all.push_back(point);
      }
    }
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
    for (const char* d : kDirFiles) {
      const std::string original = fixture_.dirs.at(d);
      const std::string backup = std::string(d) + ".BAK";
      auto file = run.files.find(d);
      if (file == run.files.end()) {
        // Only without hard links, and only when the old file could not be
        // put back, may the DIR file be missing; its bytes are then whole
        // under the working name, where the next run looks for them.
        EXPECT_TRUE(noLinks() && contains(err, "rename (restore)"))
            << what << ": " << d << " missing";
        auto old = run.files.find(std::string(d) + ".dirweed-old");
        ASSERT_NE(old, run.files.end()) << what;
        EXPECT_EQ(old->second, original) << what;
        allFiltered = false;
        continue;
      }
      bool ok = file->second == original || file->second == filtered_.at(d);
      if (!ok && lostName) {
        // A name that could not be stored: the file is filtered without it.
        for (const std::string& name : fixture_.names) {
          std::set<std::string> fewer = fixture_.names;
          fewer.erase(name);
          ok = ok || file->second == modelFilter(original, fewer);
        }
      }
      EXPECT_TRUE(ok) << what << ": " << d << " holds other bytes";
      bool filtered = file->second == filtered_.at(d) && run.files.count(backup) &&
                      run.files.at(backup) == original;
      allFiltered = allFiltered && filtered;
    }
    for (const auto& f : run.files) {
      bool known = f.first == "REMOVE.LST" || f.first == "DIRS.LST";
      for (const char* d : kDirFiles)
        known = known || f.first == d || f.first == std::string(d) + ".BAK" ||
                (!run.files.count(d) && f.first == std::string(d) + ".dirweed-old");
      EXPECT_TRUE(known) << what << ": stray file " << f.first << "\n" << err;
    }
    if (run.result.exitStatus == 0) {
      EXPECT_TRUE(allFiltered) << what << ": exit 0 without every file filtered";
      EXPECT_EQ(err, clean_.result.err) << what;
    }
  }

  Fixture fixture_;
  SweptRun clean_;
  std::vector<int> counts_;
  std::map<std::string, std::string> filtered_;
};

TEST_P(FaultSweep, EveryFailedCallLeavesTheDirFilesWhole) {
  const std::vector<Seam> mine = points(Seam::kFail);
  bool anyFailed = false;
  for (const Seam& point : mine) {
    const std::string what = describe(point);
    SweptRun run = runWith(fixture_, point);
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
  printf("fault sweep: %zu fault points, all passing (shard %d of %d)\n", mine.size(), shard(),
         kShards);
}

TEST_P(FaultSweep, EveryInterruptionLeavesTheDirFilesWhole) {
  const std::vector<Seam> mine = points(Seam::kBreak);
  for (const Seam& point : mine) {
    const std::string what = describe(point);
    SweptRun run = runWith(fixture_, point);
    EXPECT_EQ(run.result.exitStatus, 1) << what << "\n" << run.result.err;
    EXPECT_TRUE(endsWithBreak(run.result.err))
        << what << ": the break is the last thing said, but for the files it left\n"
        << run.result.err;
    checkDisk(run, what, false);
    // A break never leaves a DIR file missing.
    for (const char* d : kDirFiles) EXPECT_TRUE(run.files.count(d)) << what << ": " << d;
    if (HasFailure()) return;
  }
  printf("interruption sweep: %zu interruption points, all passing (shard %d of %d)\n",
         mine.size(), shard(), kShards);
}

INSTANTIATE_TEST_SUITE_P(
    Links, FaultSweep, testing::Combine(testing::Bool(), testing::Range(0, kShards)),
    [](const testing::TestParamInfo<std::tuple<bool, int>>& info) {
      return std::string(std::get<0>(info.param) ? "WithoutHardLinks" : "WithHardLinks") +
             "_Shard" + std::to_string(std::get<1>(info.param));
    });

}  // namespace
