// Cuts the power under a whole run at each of its platform calls in turn,
// on the host in memory, where nothing reaches the disk unless it was
// flushed and a flush carries nothing but what it flushes: the journal
// lies on a device of its own, as the default one in the user's home often
// does, so its flushes say nothing of the DIR files' folders. Then the
// power comes back and dirweed runs again, as a sysop would.
//
// Two kinds of sweep:
// - a run whose DIR files hold what the board appended without flushing
//   it, an entry to be removed among it, cut at every call;
// - a run killed at a point k, whose changes then all reach the disk (the
//   system writes them out in its own time), and the rerun that recovers
//   what it left, cut at every call j.
// Each for a weeding run and for an --undo of one, with hard links and
// without (as on FAT or Windows: no links, no exchange of names, no file
// without a name). After the cut and a clean rerun every DIR file holds
// one whole version, and every entry a run took out is in the DIR file or
// in its backup, or is back in the DIR file once undone: no power cut may
// lose one. The host in memory is a POSIX one, and so are the paths the
// program makes of its names: this runs on POSIX hosts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/dirweed_main.h"
#include "platform/platform.h"
#include "support/dir_model.h"
#include "support/fault_platform.h"
#include "support/measured_run.h"
#include "support/memory_platform.h"
#include "support/texts.h"

namespace {

const char kJournal[] = "/state/dirweed/journal";
const char kJournalDevice[] = "/state";
// The sample of the cuts after a kill or an upload: every call of a run
// that recovers or reads the DIR file again, every 7th of the others. Under
// AddressSanitizer, where a run costs some twenty times as much, every 4th
// and every 49th.
int eventfulStride() { return instrumented().empty() ? 1 : 4; }
int ordinaryStride() { return instrumented().empty() ? 7 : 49; }

// "every call", "every 7th call".
std::string every(int stride) {
  return stride == 1 ? "every call" : "every " + std::to_string(stride) + "th call";
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Appends `bytes` to the file `path` as the board does, without a flush.
void upload(MemoryPlatform& memory, const std::string& path, const std::string& bytes) {
  const int fd = memory.openAppend(path.c_str()).value();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(memory.write(fd, bytes.data(), bytes.size()).value(), static_cast<long>(bytes.size()));
  ASSERT_TRUE(memory.close(fd));
}

// Two DIR files in two folders (the recovery flushes each), the first
// with entries the board appended and has not flushed yet, one of which
// is to go.
struct Scene {
  const std::string dir1 = "/pcb/area1/DIR1";
  const std::string dir2 = "/pcb/area2/DIR2";
  const std::string flushed1 =
      crlf({"ARJ241A.EXE  225406  06-20-93  ARJ", "GONE1.ZIP        10  01-01-95  goes",
            "                               | with its description",
            "PKZ204G.EXE  202574  02-01-93  PKZIP 2.04g"});
  const std::string appended1 = crlf({"GONE2.ZIP        20  01-02-95  uploaded last",
                                      "ZOO210.EXE    62208  12-01-91  ZOO, uploaded last"});
  const std::string dir2Bytes =
      crlf({"DOOM19S.ZIP 2394516 02-02-95 DOOM", "GONE3.ZIP 43210 06-06-88 goes",
            "KEEN1.ZIP 281722 12-14-90 Keen"});
  // The entries that go, each by a line only it holds.
  const std::map<std::string, std::string> gone = {
      {"GONE1.ZIP", "GONE1.ZIP        10  01-01-95  goes\r\n"},
      {"GONE2.ZIP", "GONE2.ZIP        20  01-02-95  uploaded last\r\n"},
      {"GONE3.ZIP", "GONE3.ZIP 43210 06-06-88 goes\r\n"}};

  // What the board uploads after the weeding run that an undo undoes.
  const std::string afterUndo = crlf({"NEWER.ZIP  100  01-03-95  uploaded after the run"});

  std::string whole1() const { return flushed1 + appended1; }

  // Everything on the disk, but the board's last upload to DIR1, which is
  // only in the cache.
  void writeTo(MemoryPlatform& memory) const {
    memory.mountDevice(kJournalDevice);
    memory.writeFile(dir1, flushed1);
    memory.writeFile(dir2, dir2Bytes);
    memory.writeFile("/pcb/REMOVE.LST", "GONE1.ZIP\r\nGONE2.ZIP\r\nGONE3.ZIP\r\nGONE4.ZIP\r\n");
    memory.writeFile("/pcb/DIRS.LST", dir1 + "\r\n" + dir2 + "\r\n");
    upload(memory, dir1, appended1);
  }

  std::string dirOf(const std::string& name) const { return name == "GONE3.ZIP" ? dir2 : dir1; }
};

struct Outcome {
  int status = -1;
  std::string err;
};

// One whole run of dirweed on `platform` (the memory host, or a double
// over it), in /pcb, with the journal on its own device.
Outcome runOn(MemoryPlatform& memory, Platform& platform, std::vector<std::string> words) {
  const size_t errBefore = memory.standardErrorText().size();
  std::vector<std::string> args = {"dirweed", "--journal", kJournal};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : args) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  Outcome outcome;
  outcome.status = dirweedMain(platform, static_cast<int>(args.size()), argv.data());
  outcome.err = memory.standardErrorText().substr(errBefore);
  return outcome;
}

const std::vector<std::string> kWeed = {"/pcb/REMOVE.LST", "/pcb/DIRS.LST"};
const std::vector<std::string> kUndo = {"--undo"};

const std::set<std::string> kGoing = {"GONE1.ZIP", "GONE2.ZIP", "GONE3.ZIP"};

// What holds once the power is back and a clean run has followed: every
// DIR file holds one whole version, and every entry taken out is in it or
// in its backup (after an undo, back in it). The board's upload to DIR1
// may be lost, as the board never flushed it, but only with the rest of
// it: once a rewrite kept its other entry, the one it took out is in the
// backup, and once an undo kept it, the backup is the whole file the undo
// found. What is wrong, or "".
std::string problemsAfter(MemoryPlatform& memory, const Scene& scene, bool undone) {
  std::string problems;
  const auto dir1 = memory.readFile(scene.dir1);
  const auto dir2 = memory.readFile(scene.dir2);
  const std::vector<std::string> wholeDir1 =
      undone ? std::vector<std::string>{scene.whole1(), scene.whole1() + scene.afterUndo}
             : std::vector<std::string>{modelFilter(scene.whole1(), kGoing),
                                        modelFilter(scene.flushed1, kGoing)};
  const std::string wholeDir2 = undone ? scene.dir2Bytes : modelFilter(scene.dir2Bytes, kGoing);
  if (!dir1 || (*dir1 != wholeDir1[0] && *dir1 != wholeDir1[1]))
    problems += "\n  " + scene.dir1 + " holds " + (dir1 ? "\n" + *dir1 : "nothing");
  if (!dir2 || *dir2 != wholeDir2)
    problems += "\n  " + scene.dir2 + " holds " + (dir2 ? "\n" + *dir2 : "nothing");
  // An undo makes the weeded file, the board's later upload with it, the
  // backup: once the upload is in the DIR file, the backup holds it too.
  if (undone && dir1 && contains(*dir1, scene.afterUndo)) {
    const auto backup = memory.readFile(scene.dir1 + ".BAK");
    if (!backup || *backup != modelFilter(scene.whole1(), kGoing) + scene.afterUndo)
      problems += "\n  " + scene.dir1 + ".BAK holds " + (backup ? "\n" + *backup : "nothing");
  }
  const bool uploadKept = dir1 && contains(*dir1, "ZOO210.EXE");
  for (const auto& g : scene.gone) {
    if (g.first == "GONE2.ZIP" && !uploadKept && !undone) continue;
    const std::string dir = scene.dirOf(g.first);
    const auto now = memory.readFile(dir);
    const auto backup = memory.readFile(dir + ".BAK");
    const bool kept = (now && contains(*now, g.second)) ||
                      (!undone && backup && contains(*backup, g.second));
    if (!kept)
      problems +=
          "\n  " + g.first +
          (undone ? " is not back in " + dir : " is neither in " + dir + " nor in its backup");
  }
  return problems;
}

// The files the run left beside the DIR files: none but their backups.
std::string leftovers(MemoryPlatform& memory) {
  std::string left;
  for (const char* folder : {"/pcb/area1", "/pcb/area2"})
    for (const std::string& name : memory.names(folder))
      if (name != "DIR1" && name != "DIR2" && name != "DIR1.BAK" && name != "DIR2.BAK")
        left += std::string("\n  left in ") + folder + ": " + name;
  return left;
}

// A double over the host in memory that passes every call on, or, with
// `noLinks`, makes the host one like FAT: no hard links, no exchange of
// names, no file without a name. Each run gets one of its own.
void likeTheHost(FaultPlatform& fault, bool noLinks) {
  if (!noLinks) return;
  fault.withoutHardLinks();
  fault.withoutExchange();
  fault.withoutUnnamedFiles();
}

// Sets up a fresh scene in `memory`; for an undo, weeds it first, lets it
// all reach the disk, and has the board upload again, unflushed. Without
// hard links the host is FAT as Windows has it, whose names tunnel.
void prepare(MemoryPlatform& memory, const Scene& scene, bool undo, bool noLinks) {
  if (noLinks) memory.tunnelNames();
  scene.writeTo(memory);
  if (!undo) return;
  FaultPlatform host(memory);
  likeTheHost(host, noLinks);
  const Outcome weeded = runOn(memory, host, kWeed);
  ASSERT_EQ(weeded.status, 0) << weeded.err;
  if (noLinks) {
    FileInfo dir;
    FileInfo backup;
    ASSERT_TRUE(memory.pathInfo(scene.dir1.c_str(), false, &dir));
    ASSERT_TRUE(memory.pathInfo((scene.dir1 + ".BAK").c_str(), false, &backup));
    ASSERT_TRUE(!dir.numbered && dir.sameFile(backup))
        << "the premise: names tunnel, so that the DIR file and its backup look alike";
  }
  memory.writeBack();
  upload(memory, scene.dir1, scene.afterUndo);
}

// A clean run on `memory`.
Outcome runClean(MemoryPlatform& memory, bool noLinks, const std::vector<std::string>& words) {
  FaultPlatform host(memory);
  likeTheHost(host, noLinks);
  return runOn(memory, host, words);
}

// Parameters: the run is an --undo of a weeding run (else the weeding
// run itself); the host has no hard links (as FAT).
class MemoryPowerCut : public testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  bool undo() const { return std::get<0>(GetParam()); }
  bool noLinks() const { return std::get<1>(GetParam()); }
  const std::vector<std::string>& words() const { return undo() ? kUndo : kWeed; }

  // How many file calls a clean run makes, from the scene `prepare`
  // leaves.
  int callsOfACleanRun() const {
    Scene scene;
    MemoryPlatform memory;
    prepare(memory, scene, undo(), noLinks());
    FaultPlatform counted(memory);
    likeTheHost(counted, noLinks());
    const Outcome clean = runOn(memory, counted, words());
    EXPECT_EQ(clean.status, 0) << clean.err;
    return counted.fileCalls();
  }

  Scene scene_;
};

// The premises of every sweep here: DIR1 holds an upload that is not on
// the disk (before a weeding run, with an entry to remove in it), and the
// journal lies on another device than the DIR files.
TEST_P(MemoryPowerCut, ScenePremises) {
  MemoryPlatform memory;
  prepare(memory, scene_, undo(), noLinks());
  const auto live = memory.readFile(scene_.dir1);
  const auto flushed = memory.flushedBytes(scene_.dir1);
  ASSERT_TRUE(live && flushed);
  EXPECT_GT(live->size(), flushed->size());
  if (!undo()) {
    EXPECT_TRUE(contains(*live, scene_.gone.at("GONE2.ZIP")));
    EXPECT_FALSE(contains(*flushed, scene_.gone.at("GONE2.ZIP")));
  }
  const Outcome clean = runClean(memory, noLinks(), words());
  ASSERT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(problemsAfter(memory, scene_, undo()) + leftovers(memory), "");
  FileInfo journal, dir;
  ASSERT_TRUE(memory.pathInfo(kJournal, false, &journal));
  ASSERT_TRUE(memory.pathInfo(scene_.dir1.c_str(), false, &dir));
  EXPECT_NE(journal.device, dir.device);
}

TEST_P(MemoryPowerCut, NoCutLosesAnEntryTakenOut) {
  const int calls = callsOfACleanRun();
  ASSERT_GT(calls, 0);
  int failures = 0;
  for (int j = 1; j <= calls && failures < 3; ++j) {
    Scene scene;
    MemoryPlatform memory;
    prepare(memory, scene, undo(), noLinks());
    FaultPlatform cut(memory);
    likeTheHost(cut, noLinks());
    cut.stopAt(j, [&memory] { memory.powerCut(); });
    runOn(memory, cut, words());
    ASSERT_TRUE(cut.stopped()) << j;
    const Outcome rerun = runClean(memory, noLinks(), words());
    std::string problems = problemsAfter(memory, scene, undo()) + leftovers(memory);
    if (rerun.status != 0)
      problems += "\n  the rerun ended with status " + std::to_string(rerun.status);
    if (!problems.empty()) {
      ++failures;
      ADD_FAILURE() << "power cut before file call " << j << " of " << calls << ":" << problems
                    << "\n  the rerun said:\n"
                    << rerun.err;
    }
  }
  std::printf("power cuts of %s%s: %d points\n", undo() ? "--undo" : "a run",
              noLinks() ? " without hard links" : "", calls);
}

// A run killed at point k (the system closes its files; everything it
// did reaches the disk later), then the rerun that recovers what it left,
// cut at its point j, then a clean run: every k, and every j of a rerun
// that recovers something; a rerun after a kill that left nothing to
// recover is much like the run of the sweep above, and is cut at a sample
// of its calls only (see ordinaryStride()).
TEST_P(MemoryPowerCut, NoCutOfARecoveryLosesAnEntryTakenOut) {
  const int calls = callsOfACleanRun();
  ASSERT_GT(calls, 0);
  // A fresh scene in `memory`, the run killed at its call `k`, and the
  // rerun, cut at its call `j` (none when 0); what the rerun said, and in
  // `*rerunCalls` how many calls it made.
  auto killThenCut = [&](MemoryPlatform& memory, const Scene& scene, int k, int j, int* rerunCalls,
                         bool* asPlanned) {
    prepare(memory, scene, undo(), noLinks());
    FaultPlatform killed(memory);
    likeTheHost(killed, noLinks());
    killed.stopAt(k, [&memory] { memory.endProcess(); });
    runOn(memory, killed, words());
    memory.endProcess();
    memory.writeBack();
    FaultPlatform cut(memory);
    likeTheHost(cut, noLinks());
    if (j > 0) cut.stopAt(j, [&memory] { memory.powerCut(); });
    const Outcome recovering = runOn(memory, cut, words());
    // The premises: the run was killed, and the recovering run cut, where
    // they were to be.
    *asPlanned = killed.stopped() && cut.stopped() == (j > 0);
    *rerunCalls = cut.fileCalls();
    return recovering;
  };
  int failures = 0;
  int points = 0;
  int recoveries = 0;
  for (int k = 1; k <= calls && failures < 3; ++k) {
    int rerunCalls = 0;
    {
      Scene scene;
      MemoryPlatform memory;
      bool asPlanned = false;
      const Outcome recovering = killThenCut(memory, scene, k, 0, &rerunCalls, &asPlanned);
      ASSERT_TRUE(asPlanned) << "kill before call " << k;
      const bool recovers = contains(recovering.err, "interrupted run");
      recoveries += recovers ? 1 : 0;
      if (!recovers) rerunCalls = -rerunCalls;
    }
    const int step = rerunCalls > 0 ? eventfulStride() : ordinaryStride();
    for (int j = 1; j <= std::abs(rerunCalls) && failures < 3; j += step) {
      Scene scene;
      MemoryPlatform memory;
      int made = 0;
      bool asPlanned = false;
      const Outcome recovering = killThenCut(memory, scene, k, j, &made, &asPlanned);
      ASSERT_TRUE(asPlanned) << "kill before call " << k << ", cut before call " << j;
      ++points;
      const Outcome rerun = runClean(memory, noLinks(), words());
      std::string problems = problemsAfter(memory, scene, undo()) + leftovers(memory);
      if (rerun.status != 0)
        problems += "\n  the rerun ended with status " + std::to_string(rerun.status);
      if (!problems.empty()) {
        ++failures;
        ADD_FAILURE() << "kill before file call " << k << " of " << calls
                      << ", then a power cut before call " << j << " of the "
                      << std::abs(rerunCalls) << " of the rerun:" << problems
                      << "\n  the rerun that was cut said:\n"
                      << recovering.err << "\n  the rerun after it said:\n"
                      << rerun.err;
      }
    }
  }
  // The premise: some kills leave something for the rerun to recover.
  EXPECT_GT(recoveries, 0);
  std::printf("kills of %s%s at %d points, then power cuts of the rerun: %d points (%s of a "
              "recovering rerun, %s of the others); %d reruns recovered what a killed run left\n",
              undo() ? "--undo" : "a run", noLinks() ? " without hard links" : "", calls, points,
              every(eventfulStride()).c_str(), every(ordinaryStride()).c_str(), recoveries);
}

// The board uploads to DIR1 in the middle of a run, at its call a, without
// flushing; the run reads DIR1 again where it sees the upload (after the
// names were exchanged back, or the old file put back, where it came
// between the last look and the replacement); the power is cut at the
// run's call j; then a clean run. Every a, and every j of a run that read
// DIR1 again (a sample of the others; see ordinaryStride()). The upload
// may be lost with the board's cache, but once its other entry is in DIR1,
// the entry of it that goes is in the backup.
class MemoryPowerCutOfAnUpload : public testing::TestWithParam<bool> {
 protected:
  bool noLinks() const { return GetParam(); }
};

const std::string kMidUpload = crlf({"GONE4.ZIP   30  01-04-95  uploaded during the run",
                                     "KEEP4.ZIP   40  01-04-95  uploaded during the run"});

TEST_P(MemoryPowerCutOfAnUpload, NoCutLosesAnEntryTakenOut) {
  const std::set<std::string> going = {"GONE1.ZIP", "GONE2.ZIP", "GONE3.ZIP", "GONE4.ZIP"};
  // A fresh scene, all on the disk; the run, with the upload before its
  // call `a` and the power cut before its call `j` (none when 0); what it
  // said, and in `*calls` how many calls it made.
  auto uploadThenCut = [&](MemoryPlatform& memory, const Scene& scene, int a, int j, int* calls,
                           bool* asPlanned) {
    scene.writeTo(memory);
    memory.writeBack();
    FaultPlatform run(memory);
    likeTheHost(run, noLinks());
    run.actAt(a, [&memory, &scene] { upload(memory, scene.dir1, kMidUpload); });
    if (j > 0) run.stopAt(j, [&memory] { memory.powerCut(); });
    const Outcome outcome = runOn(memory, run, kWeed);
    // The premise: the run was cut where it was to be.
    *asPlanned = run.stopped() == (j > 0);
    *calls = run.fileCalls();
    return outcome;
  };
  int calls = 0;
  {
    Scene scene;
    MemoryPlatform memory;
    bool asPlanned = false;
    uploadThenCut(memory, scene, 0, 0, &calls, &asPlanned);
  }
  ASSERT_GT(calls, 0);
  int failures = 0;
  int points = 0;
  int readAgain = 0;
  for (int a = 1; a <= calls && failures < 3; ++a) {
    int runCalls = 0;
    bool again = false;
    {
      Scene scene;
      MemoryPlatform memory;
      bool asPlanned = false;
      const Outcome clean = uploadThenCut(memory, scene, a, 0, &runCalls, &asPlanned);
      ASSERT_TRUE(asPlanned) << "upload before call " << a;
      again = contains(clean.err, "reading it again");
      readAgain += again ? 1 : 0;
    }
    for (int j = a + 1; j <= runCalls && failures < 3;
         j += again ? eventfulStride() : ordinaryStride()) {
      Scene scene;
      MemoryPlatform memory;
      int made = 0;
      bool asPlanned = false;
      const Outcome cut = uploadThenCut(memory, scene, a, j, &made, &asPlanned);
      ASSERT_TRUE(asPlanned) << "upload before call " << a << ", cut before call " << j;
      ++points;
      const Outcome rerun = runClean(memory, noLinks(), kWeed);
      std::string problems = leftovers(memory);
      const auto dir1 = memory.readFile(scene.dir1);
      const auto backup1 = memory.readFile(scene.dir1 + ".BAK");
      if (!dir1 || (*dir1 != modelFilter(scene.whole1(), going) &&
                    *dir1 != modelFilter(scene.whole1() + kMidUpload, going)))
        problems += "\n  " + scene.dir1 + " holds " + (dir1 ? "\n" + *dir1 : "nothing");
      if (memory.readFile(scene.dir2) != modelFilter(scene.dir2Bytes, going))
        problems += "\n  " + scene.dir2 + " is not filtered";
      std::map<std::string, std::string> gone = scene.gone;
      if (dir1 && contains(*dir1, "KEEP4.ZIP"))
        gone["GONE4.ZIP"] = "GONE4.ZIP   30  01-04-95  uploaded during the run\r\n";
      for (const auto& g : gone) {
        const std::string dir = scene.dirOf(g.first);
        const auto now = memory.readFile(dir);
        const auto backup = memory.readFile(dir + ".BAK");
        if (!(now && contains(*now, g.second)) && !(backup && contains(*backup, g.second)))
          problems += "\n  " + g.first + " is neither in " + dir + " nor in its backup";
      }
      if (rerun.status != 0)
        problems += "\n  the rerun ended with status " + std::to_string(rerun.status);
      if (!problems.empty()) {
        ++failures;
        ADD_FAILURE() << "an upload before call " << a << " and a power cut before call " << j
                      << " of the " << runCalls << " of the run:" << problems
                      << "\n  the run that was cut said:\n"
                      << cut.err << "\n  the rerun after it said:\n"
                      << rerun.err << "\n  the backup holds:\n"
                      << (backup1 ? *backup1 : "nothing");
      }
    }
  }
  // The premise: some uploads came while DIR1 was being replaced, and made
  // the run read it again.
  EXPECT_GT(readAgain, 0);
  std::printf("uploads at %d points of a run%s, then power cuts: %d points (%s of a run that "
              "read DIR1 again, %s of the others); %d runs read DIR1 again\n",
              calls, noLinks() ? " without hard links" : "", points,
              every(eventfulStride()).c_str(), every(ordinaryStride()).c_str(), readAgain);
}

INSTANTIATE_TEST_SUITE_P(Runs, MemoryPowerCutOfAnUpload, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithoutHardLinks" : "WithHardLinks");
                         });

INSTANTIATE_TEST_SUITE_P(Runs, MemoryPowerCut, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "Undo" : "Weed") +
                                  (std::get<1>(info.param) ? "_WithoutHardLinks"
                                                           : "_WithHardLinks");
                         });

}  // namespace
