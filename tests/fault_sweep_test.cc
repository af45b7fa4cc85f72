// Sweeps a fault, and then a console break, over every platform call of a
// representative run: each call of each kind in turn fails (or is preceded by
// a break), and after every run the disk is checked. Whatever happens, a DIR
// file holds exactly its original bytes or exactly its filtered bytes, an
// unlisted entry is never lost, nothing but the DIR files and their backups
// is left, and a run that did not finish cleanly never exits 0. Each sweep
// runs on a file system with hard links and on one without.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/dir_model.h"
#include "support/run_in_child.h"
#include "support/scratch.h"

namespace {

const char* const kDirFiles[] = {"DIR1", "DIR2", "DIR3"};
const char kOldBackup[] = "an old backup of DIR2\r\n";

// Three DIR files: CR LF with a final Ctrl-Z; LF only with an old read-only
// backup beside it; and one of several buffers of long lines, without a final
// newline. A to-remove list of three pages, with the names that occur in the
// DIR files spread over all three.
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
    std::string big;
    for (int i = 0; i < 70; ++i) {
      char name[16];
      snprintf(name, sizeof name, "BIG%03d.ZIP", i);
      big += std::string(name) + "   1000  01-01-95  " + std::string(500, 'd') + "\r\n";
      big += "                               | " + std::string(300, 'c') + "\r\n";
    }
    dirs["DIR3"] = big + "LAST.ZIP 1 no newline at the end";
    std::vector<std::string> real = {"pkz110.exe", "TETRIS.ZIP", "BIG007.ZIP", "BIG050.ZIP",
                                     "big051.zip", "LAST.ZIP"};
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
    chmod((dir / "DIR2.BAK").c_str(), 0444);
    writeFile(dir / "REMOVE.LST", list);
    writeFile(dir / "DIRS.LST", "DIR1\nDIR2\nDIR3\n");
  }
};

struct SweptRun {
  RunResult result;
  std::map<std::string, std::string> files;  // what the folder holds after
  bool tempLeft = false;
};

enum class Event { kNone, kFault, kBreak };

SweptRun runWith(const Fixture& fixture, bool noLinks, Event event, Call kind, int n, int sig,
                 const std::string& countsPath = "") {
  ScratchDir dir;
  ScratchDir tmp;
  fixture.writeTo(dir);
  SweptRun run;
  const std::string tmpPath = tmp.path();
  run.result = runProgramInChild({"REMOVE.LST", "DIRS.LST"}, dir.path(), [&] {
    setenv("TMPDIR", tmpPath.c_str(), 1);
    static FaultPlatform fault;
    if (noLinks) fault.withoutHardLinks();
    if (event == Event::kFault) fault.failAt(kind, n);
    if (event == Event::kBreak) fault.breakAt(kind, n, sig);
    setHost(&fault);
    if (!countsPath.empty()) {
      // Write the call counts when the run ends.
      static std::string path = countsPath;
      atexit([] {
        std::ofstream out(path);
        for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k)
          out << fault.calls(static_cast<Call>(k)) << "\n";
      });
    }
  });
  for (const std::string& name : dir.list()) run.files[name] = readFile(dir / name);
  run.tempLeft = !tmp.list().empty();
  return run;
}

std::string describe(Event event, Call kind, int n) {
  return std::string(event == Event::kBreak ? "break before " : "fault at ") + callName(kind) +
         " #" + std::to_string(n);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FaultSweep : public testing::TestWithParam<bool> {
 protected:
  bool noLinks() const { return GetParam(); }

  void SetUp() override {
    // The clean run: its outcome is the reference, and its call counts say
    // how far each sweep goes.
    ScratchDir counts;
    clean_ = runWith(fixture_, noLinks(), Event::kNone, Call::kRead, 0, 0, counts / "counts");
    std::ifstream in(counts / "counts");
    int total = 0;
    for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k) {
      in >> counts_[k];
      total += counts_[k];
    }
    ASSERT_GT(total, 0) << "the clean run's call counts were not recorded";
    ASSERT_EQ(clean_.result.exitStatus, 0) << clean_.result.err;
    for (const char* d : kDirFiles) {
      filtered_[d] = modelFilter(fixture_.dirs.at(d), fixture_.names);
      ASSERT_EQ(clean_.files.at(d), filtered_[d]) << d;
      ASSERT_EQ(clean_.files.at(std::string(d) + ".BAK"), fixture_.dirs.at(d)) << d;
    }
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
      EXPECT_TRUE(known) << what << ": stray file " << f.first;
    }
    if (run.result.exitStatus == 0) {
      EXPECT_TRUE(allFiltered) << what << ": exit 0 without every file filtered";
      EXPECT_EQ(err, clean_.result.err) << what;
    }
  }

  Fixture fixture_;
  SweptRun clean_;
  int counts_[static_cast<int>(Call::kCallKinds)] = {};
  std::map<std::string, std::string> filtered_;
};

TEST_P(FaultSweep, EveryFailedCallLeavesTheDirFilesWhole) {
  int points = 0;
  for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k) {
    Call kind = static_cast<Call>(k);
    for (int n = 1; n <= counts_[k]; ++n) {
      ++points;
      const std::string what = describe(Event::kFault, kind, n);
      SweptRun run = runWith(fixture_, noLinks(), Event::kFault, kind, n, 0);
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
  }
  printf("fault sweep: %d fault points, all passing\n", points);
}

TEST_P(FaultSweep, EveryInterruptionLeavesTheDirFilesWhole) {
  int points = 0;
  for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k) {
    Call kind = static_cast<Call>(k);
    for (int n = 1; n <= counts_[k]; ++n) {
      ++points;
      int sig = n % 3 == 0 ? SIGTERM : SIGINT;
      const std::string what = describe(Event::kBreak, kind, n) +
                               (sig == SIGTERM ? " (SIGTERM)" : " (SIGINT)");
      SweptRun run = runWith(fixture_, noLinks(), Event::kBreak, kind, n, sig);
      EXPECT_EQ(run.result.exitStatus, 1) << what << "\n" << run.result.err;
      EXPECT_TRUE(run.result.err.size() >= 33 &&
                  run.result.err.substr(run.result.err.size() - 33) ==
                      "Ctrl Break Caught, Cleaning up. \n")
          << what << ": the break is the last thing said\n" << run.result.err;
      checkDisk(run, what, false);
      // A break never leaves a DIR file missing.
      for (const char* d : kDirFiles) EXPECT_TRUE(run.files.count(d)) << what << ": " << d;
      if (HasFailure()) return;
    }
  }
  printf("interruption sweep: %d interruption points, all passing\n", points);
}

INSTANTIATE_TEST_SUITE_P(Links, FaultSweep, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithoutHardLinks" : "WithHardLinks";
                         });

}  // namespace
