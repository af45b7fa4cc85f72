// How a DIR file is replaced, through the built binary with real processes:
// the new file is written as "<DIR file>.dirweed-new" and made durable; the
// old file takes the backup name and the new one is renamed over the DIR
// name. Two runs never rewrite one file at once, and an upload appended
// meanwhile is kept. (posix_safe_rewrite_test.cc holds what needs POSIX:
// pipes nobody reads, signals, modes and owners, symbolic links.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/dir_model.h"
#include "support/host_files.h"
#include "support/rewrite_checks.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"

namespace {

// A DIR file of just over 100 MB: two-line entries F0000000.ZIP, F0000001.ZIP,
// ... of one fixed length, CR LF. Four names are listed: the first entry,
// two in the middle and the last; two listed names occur nowhere.
struct BigArea {
  std::string original;
  std::string list;
  std::set<std::string> names;
  std::string filtered;
};

std::string bigEntry(int n) {
  char text[256];
  snprintf(text, sizeof text,
           "F%07d.ZIP  %6d  12-22-26  Upload number %07d of the big area, one line\r\n"
           "                               | Uploaded by: a caller of the board\r\n",
           n, 100000 + n % 900000, n);
  return text;
}

const BigArea& bigArea() {
  static const BigArea area = [] {
    BigArea a;
    const size_t target = 100u << 20;
    const size_t each = bigEntry(0).size();
    const int count = static_cast<int>((target + each - 1) / each);
    a.original.reserve(count * each);
    for (int n = 0; n < count; ++n) a.original += bigEntry(n);
    char name[32];
    for (int n : {0, count / 3, count / 2 + 7, count - 1}) {
      snprintf(name, sizeof name, "F%07d.ZIP  listed\r\n", n);
      a.list += name;
    }
    a.list += "NOSUCH.ZIP\r\nNOTHERE.ARJ\r\n";
    a.names = modelListNames(a.list);
    a.filtered = modelFilter(a.original, a.names);
    return a;
  }();
  return area;
}

// ---------------------------------------------------------------------------
// Two runs at once.

// Looks at DIR files again and again from a second thread while runs go on:
// at every look each one must be there, with the size of one of its whole
// versions. A board that reads the file meanwhile never finds it missing or
// half written.
class WholeFileWatch {
 public:
  explicit WholeFileWatch(std::map<std::string, std::set<int64_t>> sizes)
      : sizes_(std::move(sizes)), thread_([this] { watch(); }) {}
  ~WholeFileWatch() { stop(); }
  WholeFileWatch(const WholeFileWatch&) = delete;
  WholeFileWatch& operator=(const WholeFileWatch&) = delete;

  // Stops watching; what was first seen amiss, or "" when nothing was.
  std::string stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return amiss_;
  }

 private:
  void watch() {
    while (!done_ && amiss_.empty()) {
      for (const auto& f : sizes_) {
        const PathState now = pathState(f.first);
        if (!now.exists)
          amiss_ = f.first + " was missing";
        else if (!f.second.count(now.size))
          amiss_ = f.first + " had " + std::to_string(now.size) + " bytes, no whole version";
        if (!amiss_.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  const std::map<std::string, std::set<int64_t>> sizes_;
  std::atomic<bool> done_{false};
  std::string amiss_;
  std::thread thread_;
};

// The big DIR file between two small ones: one LF only, one CR LF with a
// final Ctrl-Z and a ".LST" extension (its backup is DIR3.BAK).
struct ThreeAreas {
  const BigArea& big = bigArea();
  std::map<std::string, std::string> original;  // by DIR file name
  std::map<std::string, std::string> filtered;
  std::string list;
  // The listed names that have an entry in one of the DIR files.
  std::vector<std::string> present;

  ThreeAreas() {
    original["DIR2"] =
        "=====[  Games  ]=====\nDOOM19S.ZIP 2394516 02-02-95 DOOM\n   | needs a 386\n"
        "KEEN1.ZIP 281722 Keen\nTETRIS.ZIP 43210 clone\n   | broken\n-----\n"
        "WOLF3D.ZIP 705211 Wolf\n";
    original["DIR3.LST"] = crlf({"BINK298.ZIP 402113 03-14-94 BinkleyTerm",
                                 "   | Uploaded by: Lee Park", "QMODEM.ZIP 311004 10-02-92 Qmodem",
                                 "   | superseded", "TELIX.ZIP 290101 01-01-93 Telix"}) +
                           "\x1a";
    list = big.list + "tetris.zip\r\nQMODEM.ZIP  old\r\n";
    const std::set<std::string> names = modelListNames(list);
    for (const auto& d : original) filtered[d.first] = modelFilter(d.second, names);
    present = {"TETRIS.ZIP", "QMODEM.ZIP"};
    for (const std::string& name : big.names)
      if (big.original.find(name + "  ") != std::string::npos) present.push_back(name);
  }

  void writeTo(const ScratchDir& dir) const {
    writeFile(dir / "DIR1", big.original);
    for (const auto& d : original) writeFile(dir / d.first, d.second);
    writeFile(dir / "REMOVE.LST", list);
    writeFile(dir / "DIRS.LST", "DIR2\nDIR1\nDIR3.LST\n");
  }

  static std::vector<std::string> afterARun() {
    return {"DIR1",     "DIR1.BAK", "DIR2",     "DIR2.BAK",
            "DIR3.BAK", "DIR3.LST", "DIRS.LST", "REMOVE.LST"};
  }

  const std::string& originalOf(const std::string& d) const {
    return d == "DIR1" ? big.original : original.at(d);
  }
  const std::string& filteredOf(const std::string& d) const {
    return d == "DIR1" ? big.filtered : filtered.at(d);
  }
};

const char* const kThreeDirs[][2] = {
    {"DIR1", "DIR1.BAK"}, {"DIR2", "DIR2.BAK"}, {"DIR3.LST", "DIR3.BAK"}};

// Run B starts at twelve moments spread evenly over a clean run's time, the
// first together with run A, the last when a clean run would have ended. Whichever way they meet,
// each DIR file is whole all along and ends filtered, each entry is removed by one of the runs,
// each backup holds what one of the runs found there, and nothing is left over.
TEST(SafeRewrite, TwoRunsAtOnceAtADozenOffsets) {
  const ThreeAreas areas;
  double cleanSeconds;
  {
    ScratchDir dir;
    areas.writeTo(dir);
    const auto start = Clock::now();
    RunResult r = runBinary(dirweedBinary(), kRunLists, inFolder(dir.path()));
    cleanSeconds = secondsSince(start);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    for (const auto& d : kThreeDirs) {
      ASSERT_TRUE(holds(dir / d[0], "filtered", areas.filteredOf(d[0])));
      ASSERT_TRUE(holds(dir / d[1], "original", areas.originalOf(d[0])));
    }
    ASSERT_EQ(dir.list(), ThreeAreas::afterARun());
  }

  for (int i = 0; i < 12; ++i) {
    const double offset = cleanSeconds * i / 11;
    SCOPED_TRACE("run B started " + std::to_string(static_cast<int>(offset * 1000)) +
                 " ms after run A (a clean run takes " +
                 std::to_string(static_cast<int>(cleanSeconds * 1000)) + " ms)");
    ScratchDir dir;
    areas.writeTo(dir);
    std::map<std::string, std::set<int64_t>> sizes;
    for (const auto& d : kThreeDirs) {
      sizes[dir / d[0]] = {static_cast<int64_t>(areas.originalOf(d[0]).size()),
                           static_cast<int64_t>(areas.filteredOf(d[0]).size())};
    }
    WholeFileWatch watch(sizes);
    const auto start = Clock::now();
    StartedBinary a(dirweedBinary(), kRunLists, inFolder(dir.path()));
    sleepFor(offset - secondsSince(start));
    StartedBinary b(dirweedBinary(), kRunLists, inFolder(dir.path()));
    RunResult ra = a.finish(kHangSeconds);
    RunResult rb = b.finish(kHangSeconds);
    EXPECT_EQ(watch.stop(), "");
    EXPECT_FALSE(ra.hung || rb.hung);
    EXPECT_EQ(ra.exitStatus, 0) << "run A:\n" << ra.err;
    EXPECT_EQ(rb.exitStatus, 0) << "run B:\n" << rb.err;
    for (const auto& d : kThreeDirs) {
      EXPECT_TRUE(holds(dir / d[0], "filtered", areas.filteredOf(d[0])));
      EXPECT_TRUE(holds(dir / d[1], {{"original", &areas.originalOf(d[0])},
                                     {"filtered", &areas.filteredOf(d[0])}}));
      // A run that waits says so once for the file.
      EXPECT_LE(countOf(ra.err, waitingLine(d[0])), 1u) << ra.err;
      EXPECT_LE(countOf(rb.err, waitingLine(d[0])), 1u) << rb.err;
    }
    // The run that comes second rewrites what the first wrote, so each entry
    // is removed once in all.
    for (const std::string& name : areas.present)
      EXPECT_EQ(countOf(ra.out + rb.out, "Removing " + name + "\n"), 1u) << name;
    EXPECT_EQ(dir.list(), ThreeAreas::afterARun());
    if (HasFailure()) return;
  }
}

// Run A is held by the platform seam just before its old file takes the
// backup name: the new file has the DIR name, the old one is still under its
// working name, and A's lock is all that keeps a second run off. Run B,
// started then, says once that it waits and does wait, touching neither
// file; when A goes on, B reads what A wrote, finds nothing to remove, and
// leaves it and A's backup as they are.
TEST(SafeRewrite, SecondRunWaitsWhileTheFirstFinishesItsReplacement) {
  ScratchDir dir;
  ScratchDir flags;
  const std::string original =
      crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "   | gone too", "LAST.ZIP 3 kept"});
  const std::string filtered = crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"});
  makeFolder(dir / "area");
  writeFile(dir / "area/DIR1", original);
  writeFile(dir / "DIRS.LST", "area/DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");

  // Where names are exchanged, the first rename gives the old file the
  // backup name, and until then it is under the new file's working name.
  // Elsewhere the first rename gives the new file the DIR name, the second
  // the old one the backup name.
  const bool exchanges = hostExchangesNames();
  const std::string oldName = dir / (exchanges ? "area/DIR1.dirweed-new" : "area/DIR1.dirweed-old");
  Seam hold;
  hold.event = Seam::kHold;
  hold.kind = Call::kRename;
  hold.n = exchanges ? 1 : 2;
  hold.holdFlag = flags / "held";
  StartedThroughSeam a(kRunLists, dir.path(), hold);
  ASSERT_TRUE(waitWhileRunning(a, kHangSeconds, [&] { return fileExists(hold.holdFlag); }))
      << readFile(a.stderrPath());
  ASSERT_TRUE(holds(dir / "area/DIR1", "filtered", filtered));
  ASSERT_TRUE(holds(oldName, "original", original));

  StartedBinary b(dirweedBinary(), kRunLists, inFolder(dir.path()));
  // Standard error as written: on Windows its lines end in CR LF.
  const std::string waiting = waitingLine("area/DIR1");
  const std::string waitingText = waiting.substr(0, waiting.size() - 1);
  EXPECT_TRUE(waitWhileRunning(b, 30, [&] {
    return readFile(b.stderrPath()).find(waitingText) != std::string::npos;
  })) << readFile(b.stderrPath());
  EXPECT_TRUE(b.running()) << "run B ended while run A was replacing the file";
  EXPECT_TRUE(holds(dir / "area/DIR1", "filtered", filtered));
  EXPECT_TRUE(holds(oldName, "original", original)) << "run B touched run A's old file";

  EXPECT_EQ(std::remove(hold.holdFlag.c_str()), 0);
  RunResult ra = a.finish(kHangSeconds);
  RunResult rb = b.finish(kHangSeconds);
  EXPECT_EQ(ra.exitStatus, 0) << ra.err;
  EXPECT_EQ(rb.exitStatus, 0) << rb.err;
  EXPECT_EQ(ra.out, "Processing area/DIR1\nRemoving DROP.ZIP\n"
                    "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\n");
  EXPECT_EQ(rb.out, "Processing area/DIR1\ndirweed: 1 DIR file, 0 rewritten, 0 entries removed\n");
  EXPECT_EQ(countOf(ra.err, waiting), 0u) << ra.err;
  EXPECT_EQ(countOf(rb.err, waiting), 1u) << rb.err;
  EXPECT_TRUE(holds(dir / "area/DIR1", "filtered", filtered));
  EXPECT_TRUE(holds(dir / "area/DIR1.BAK", "original", original));
  EXPECT_EQ(countOf(rb.err, "overwritten"), 0u) << rb.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIRS.LST", "REMOVE.LST", "area"}));
  EXPECT_EQ(listFolder(dir / "area"), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

// ---------------------------------------------------------------------------
// An upload appended while the DIR file is rewritten.

// The board appends an upload while the big DIR file is rewritten. The run
// sees that the file changed and rewrites it again, so the upload is the
// DIR file's last line, and the backup (the old file itself) holds it too.
TEST(SafeRewrite, UploadAppendedDuringARewriteEndsAsTheLastLine) {
  const BigArea& big = bigArea();
  const std::string upload = "UPLOAD.ZIP   12345  12-22-26  A fresh upload\r\n";
  const std::string grown = big.original + upload;
  const std::string grownFiltered = modelFilter(grown, big.names);
  ASSERT_TRUE(endsWith(grownFiltered, upload));

  auto prepare = [&](const ScratchDir& dir) {
    writeFile(dir / "DIR1", big.original);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", big.list);
  };
  double cleanSeconds;
  {
    ScratchDir dir;
    prepare(dir);
    const auto start = Clock::now();
    RunResult r = runBinary(dirweedBinary(), kRunLists, inFolder(dir.path()));
    cleanSeconds = secondsSince(start);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_TRUE(holds(dir / "DIR1", "filtered", big.filtered));
  }

  enum From { kStart, kNewFileAppears, kNewFileComplete };
  struct Moment {
    const char* what;
    From from;
    double seconds;  // after that
  };
  // While the DIR file is read, and after it was read to its end, when the
  // new file holds all its bytes and is being made durable: then only the
  // check before the new file takes the DIR name can see the upload.
  const Moment moments[] = {
      {"as DIR1.dirweed-new appears", kNewFileAppears, 0},
      {"20 ms after DIR1.dirweed-new appears", kNewFileAppears, 0.020},
      {"as DIR1.dirweed-new holds all the filtered bytes", kNewFileComplete, 0},
      {"2 ms after DIR1.dirweed-new holds all the filtered bytes", kNewFileComplete, 0.002},
      {"a quarter of a clean run after the start", kStart, cleanSeconds / 4},
      {"half a clean run after the start", kStart, cleanSeconds / 2},
  };
  // The complete new file lives only while it is flushed: a loaded machine
  // may let a run through that moment unseen, and the run is then made
  // again, a few times at most.
  const int kTries = 3;
  for (const Moment& m : moments) {
    for (int tries = 1; tries <= kTries; ++tries) {
      SCOPED_TRACE(std::string("upload appended ") + m.what);
      ScratchDir dir;
      prepare(dir);
      const auto start = Clock::now();
      FileInfo original;
      ASSERT_TRUE(realHost().pathInfo((dir / "DIR1").c_str(), false, &original));
      StartedBinary child(dirweedBinary(), kRunLists, inFolder(dir.path()));
      if (m.from == kStart) {
        sleepFor(m.seconds - secondsSince(start));
      } else {
        const int64_t complete = static_cast<int64_t>(big.filtered.size());
        auto ready = [&] {
          const PathState now = newFileState(child, dir / "DIR1");
          return now.exists && (m.from == kNewFileAppears || now.size == complete);
        };
        if (!waitWhileRunning(child, kHangSeconds, ready)) {
          child.finish(kHangSeconds);
          if (tries < kTries) continue;
          ADD_FAILURE() << "the moment never came in " << kTries << " runs: each ended first";
          break;
        }
        sleepFor(m.seconds);
      }
      appendLine(dir / "DIR1", upload);
      // Still there after the append, with the DIR name still on the old
      // file: the new file had not yet taken the DIR name, so the upload went
      // into the old file.
      FileInfo named;
      const bool beforeCommit = newFileState(child, dir / "DIR1").exists &&
                                realHost().pathInfo((dir / "DIR1").c_str(), false, &named) &&
                                named.sameFile(original);
      RunResult r = child.finish(kHangSeconds);
      EXPECT_FALSE(r.hung);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      const std::string after = readFile(dir / "DIR1");
      EXPECT_TRUE(endsWith(after, upload))
          << "the last line is \"" << shown(after.substr(after.rfind('\n', after.size() - 2) + 1))
          << "\"";
      EXPECT_TRUE(holds(dir / "DIR1", "filtered grown", grownFiltered));
      if (beforeCommit) {
        EXPECT_TRUE(holds(dir / "DIR1.BAK", "grown", grown));
      } else {
        EXPECT_TRUE(holds(dir / "DIR1.BAK", {{"grown", &grown}, {"original", &big.original}}));
      }
      if (m.from == kNewFileAppears && m.seconds == 0) {
        EXPECT_TRUE(beforeCommit) << "the rewrite was over before the upload came";
      }
      EXPECT_EQ(dir.list(),
                (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
      break;
    }
  }
}

// The upload comes at the last moment the run can see it: the run is held
// by the platform seam after its last look at the old file and before the
// new file takes the DIR name. The new file then holds the DIR name without
// the upload, and only the look at the old file afterwards tells: the old
// file is put back under the DIR name, the run rewrites it again, and the
// upload ends as the DIR file's last line.
TEST(SafeRewrite, UploadAppendedJustBeforeTheNewFileTakesTheNameIsKept) {
  ScratchDir dir;
  ScratchDir flags;
  const std::string original =
      crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "   | gone too", "LAST.ZIP 3 kept"});
  const std::string upload = "UPLOAD.ZIP   12345  12-22-26  A fresh upload\r\n";
  const std::string grown = original + upload;
  const std::string grownFiltered = crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"}) + upload;
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");

  // The names are exchanged next (or, where they cannot be, the first
  // rename gives the new file the DIR name).
  Seam hold;
  hold.event = Seam::kHold;
  hold.kind = hostExchangesNames() ? Call::kExchange : Call::kRename;
  hold.n = 1;
  hold.holdFlag = flags / "held";
  StartedThroughSeam child(kRunLists, dir.path(), hold);
  ASSERT_TRUE(waitWhileRunning(child, kHangSeconds, [&] { return fileExists(hold.holdFlag); }))
      << readFile(child.stderrPath());
  ASSERT_TRUE(fileExists(newFileOf(dir / "DIR1"))) << "the new file is not there yet";
  appendLine(dir / "DIR1", upload);
  EXPECT_EQ(std::remove(hold.holdFlag.c_str()), 0);

  RunResult r = child.finish(kHangSeconds);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(holds(dir / "DIR1", "filtered grown", grownFiltered));
  EXPECT_TRUE(holds(dir / "DIR1.BAK", "grown", grown));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
}

}  // namespace
