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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/dir_model.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

const int kShards = 8;
// A failing point is reported in full; after this many the shard stops.
const int kMaxFailures = 3;
// Only to catch a run that hangs; a run takes milliseconds.
const unsigned kHangSeconds = 120;

const char* const kDirFiles[] = {"DIR1", "DIR2", "DIR3"};

// Three DIR files: CR LF with a final Ctrl-Z; LF only, with an older
// read-only backup beside it; and several read buffers of long description
// lines whose last line has no newline. A to-remove list of a few hundred
// names, a few of which occur in the DIR files (one with a comment after
// it), and the list of the three DIR files.
struct Fixture {
  std::map<std::string, std::string> dirs;
  std::map<std::string, std::string> filtered;
  std::string list;

  Fixture() {
    dirs["DIR1"] = crlf({"=====[  Archivers  ]=====", "", "ARJ241A.EXE  225406  06-20-93  ARJ",
                         "                               | Uploaded by: Sysop",
                         "PKZ110.EXE   148500  11-05-90  old PKZIP",
                         "                               | superseded",
                         "PKZ204G.EXE  202574  02-01-93  PKZIP 2.04g",
                         "ZOO210.EXE    62208  12-01-91  ZOO"}) +
                   "\x1a";
    dirs["DIR2"] =
        "DOOM19S.ZIP 2394516 02-02-95 DOOM\n   | needs a 386\nKEEN1.ZIP 281722 Keen\n"
        "TETRIS.ZIP 43210 clone\n   | broken\n-----\nWOLF3D.ZIP 705211 Wolf\n";
    std::string big;
    for (int i = 0; i < 60; ++i) {
      char name[16];
      snprintf(name, sizeof name, "BIG%03d.ZIP", i);
      big += std::string(name) + "   1000  01-01-95  " + std::string(600, 'd') + "\r\n";
      big += "                               | " + std::string(400, 'c') + "\r\n";
    }
    dirs["DIR3"] = big + "LAST.ZIP 1 no newline at the end";

    const std::vector<std::string> listed = {"pkz110.exe", "TETRIS.ZIP", "BIG007.ZIP",
                                             "big031.zip", "BIG032.ZIP", "LAST.ZIP"};
    for (int i = 0; i < 300; ++i) {
      if (i % 50 == 7) {
        const std::string& name = listed[static_cast<size_t>(i / 50)];
        list += name + (name == "TETRIS.ZIP" ? "   a clone, no licence\r\n" : "\r\n");
      }
      list += "GONE" + std::to_string(i) + ".ZIP\r\n";
    }
    const std::set<std::string> names = modelListNames(list);
    for (const auto& d : dirs) filtered[d.first] = modelFilter(d.second, names);
  }

  void writeTo(const ScratchDir& dir) const {
    for (const auto& d : dirs) writeFile(dir / d.first, d.second);
    writeFile(dir / "DIR2.BAK", "an older backup of DIR2\n");
    chmod((dir / "DIR2.BAK").c_str(), 0444);
    writeFile(dir / "REMOVE.LST", list);
    writeFile(dir / "DIRS.LST", "DIR1\nDIR2\nDIR3\n");
  }
};

// The strace on PATH, or "".
std::string findStrace() {
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/strace";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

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
    if (traced) {
      // LeakSanitizer cannot work in a traced process; it would fail the
      // run at exit and add calls of its own.
      const char* asan = getenv("ASAN_OPTIONS");
      std::string options = asan && *asan ? std::string(asan) + ":" : "";
      setenv("ASAN_OPTIONS", (options + "detect_leaks=0").c_str(), 1);
    }
    alarm(kHangSeconds);
  };
  return options;
}

// How often each system call occurs in an strace log. A call cut in two by
// another process's line shows as "name(... <unfinished ...>" and later
// "<... name resumed>": it counts once, at its start. Signals ("--- SIG"),
// exits ("+++") and anything else are not calls. An unnamed call
// ("syscall_0x...") cannot be named in a trace set, so it is left out.
std::map<std::string, int> countCalls(const std::string& log) {
  std::map<std::string, int> counts;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    size_t i = 0;
    if (line.compare(0, 5, "[pid ") == 0) {
      size_t close = line.find("] ");
      if (close == std::string::npos) continue;
      i = close + 2;
    } else {
      while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) ++i;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && (islower(static_cast<unsigned char>(line[i])) ||
                               isdigit(static_cast<unsigned char>(line[i])) || line[i] == '_'))
      ++i;
    if (i == start || i >= line.size() || line[i] != '(') continue;
    if (!islower(static_cast<unsigned char>(line[start]))) continue;
    std::string name = line.substr(start, i - start);
    if (name.compare(0, 8, "syscall_") == 0) continue;
    ++counts[name];
  }
  return counts;
}

struct KillPoint {
  std::string call;
  int k;
};

std::string pointName(const KillPoint& p) { return p.call + " #" + std::to_string(p.k); }

// The last lines of a run's standard error, where its reason is; the
// banner before them says nothing.
std::string lastLines(const std::string& text, int count) {
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  size_t start = end + 1;
  for (int n = 0; n < count; ++n) {
    size_t nl = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
    if (nl == std::string::npos) return text.substr(0, end + 1);
    start = nl;
  }
  return text.substr(start + 1, end - start);
}

class CrashSweep : public testing::TestWithParam<int> {
 protected:
  // What a file holds, in words, against the DIR file's two whole versions.
  std::string describe(const std::string& dirName, const std::string& bytes) const {
    const std::string& original = fixture_.dirs.at(dirName);
    const std::string& filtered = fixture_.filtered.at(dirName);
    if (bytes == original) return "the original bytes";
    if (bytes == filtered) return "the filtered bytes";
    if (bytes.empty()) return "nothing (0 bytes)";
    std::string what = std::to_string(bytes.size()) + " bytes (original " +
                       std::to_string(original.size()) + ", filtered " +
                       std::to_string(filtered.size()) + ")";
    if (filtered.compare(0, bytes.size(), bytes) == 0) return what + ", a start of the filtered";
    if (original.compare(0, bytes.size(), bytes) == 0) return what + ", a start of the original";
    return what + ", neither version";
  }

  // Runs one point: a fresh fixture, the kill, the checks, the rerun, the
  // checks. Returns what was wrong, or "" when the point passes.
  std::string runPoint(const std::string& strace, const KillPoint& p) const {
    ScratchDir dir;
    ScratchDir tmp;
    fixture_.writeTo(dir);
    std::ostringstream problems;

    const std::string inject = p.call + ":signal=KILL:when=" + std::to_string(p.k);
    RunResult killed = runBinary(strace,
                                 {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + p.call, "-e",
                                  "inject=" + inject, "--", dirweedBinary(), "REMOVE.LST",
                                  "DIRS.LST"},
                                 optionsFor(dir, tmp, true));
    // strace ends itself with the signal that ended the binary.
    if (killed.signal != SIGKILL)
      problems << "\n  the kill did not happen (exit status " << killed.exitStatus
               << ", signal " << killed.signal << "):\n" << lastLines(killed.err, 3);
    for (const char* d : kDirFiles) {
      if (!fileExists(dir / d)) {
        problems << "\n  after the kill " << d << " is missing";
        continue;
      }
      const std::string bytes = readFile(dir / d);
      if (bytes != fixture_.dirs.at(d) && bytes != fixture_.filtered.at(d))
        problems << "\n  after the kill " << d << " holds " << describe(d, bytes);
    }

    RunResult rerun =
        runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, optionsFor(dir, tmp, false));
    if (rerun.exitStatus != 0)
      problems << "\n  the rerun ended with exit status " << rerun.exitStatus << ", signal "
               << rerun.signal << ":\n" << lastLines(rerun.err, 3);
    std::set<std::string> expected = {"REMOVE.LST", "DIRS.LST"};
    for (const char* d : kDirFiles) {
      const std::string backup = std::string(d) + ".BAK";
      expected.insert(d);
      expected.insert(backup);
      if (!fileExists(dir / d)) {
        problems << "\n  after the rerun " << d << " is missing";
      } else {
        const std::string bytes = readFile(dir / d);
        if (bytes != fixture_.filtered.at(d))
          problems << "\n  after the rerun " << d << " holds " << describe(d, bytes);
      }
      // A rerun after a rewrite that had completed backs up the filtered
      // file; either way the backup is a whole version.
      if (!fileExists(dir / backup)) {
        problems << "\n  after the rerun " << backup << " is missing";
      } else {
        const std::string bytes = readFile(dir / backup);
        if (bytes != fixture_.dirs.at(d) && bytes != fixture_.filtered.at(d))
          problems << "\n  after the rerun " << backup << " holds " << describe(d, bytes);
      }
    }
    for (const std::string& name : dir.list())
      if (!expected.count(name)) problems << "\n  after the rerun a stray " << name << " is left";
    for (const std::string& name : tmp.list())
      problems << "\n  after the rerun the temporary folder holds " << name;
    return problems.str();
  }

  Fixture fixture_;
};

TEST_P(CrashSweep, EveryKillIsRecoveredByARerun) {
  const std::string strace = findStrace();
  if (strace.empty()) {
    if (getenv("DIRWEED_REQUIRE_STRACE"))
      FAIL() << "strace is not on PATH, and DIRWEED_REQUIRE_STRACE is set";
    GTEST_SKIP() << "strace is not on PATH";
  }
  const int shard = GetParam();

  // The clean run, traced: which calls it makes and how often each. Its
  // outcome is checked too, so that the fixture and the model agree.
  std::map<std::string, int> counts;
  {
    ScratchDir dir;
    ScratchDir tmp;
    ScratchDir logs;
    fixture_.writeTo(dir);
    std::vector<std::string> args = {"-f", "-qq", "-o", logs / "calls"};
    for (const std::string& arg : {std::string("--"), dirweedBinary(), std::string("REMOVE.LST"),
                                   std::string("DIRS.LST")})
      args.push_back(arg);
    RunResult clean = runBinary(strace, args, optionsFor(dir, tmp, true));
    ASSERT_EQ(clean.exitStatus, 0) << clean.err;
    for (const char* d : kDirFiles) {
      ASSERT_EQ(readFile(dir / d), fixture_.filtered.at(d)) << d;
      ASSERT_EQ(readFile(dir / (std::string(d) + ".BAK")), fixture_.dirs.at(d)) << d;
    }
    counts = countCalls(readFile(logs / "calls"));
  }
  ASSERT_GT(counts.count("renameat2") + counts.count("rename") + counts.count("renameat"), 0u)
      << "the clean run's log shows no rename: it was not parsed";

  // Every call of the run is a point, in the normal build and under
  // AddressSanitizer alike. Measured with ctest -j on 15 cores: about 550
  // points in 5 s in the normal build; under ASan the start-up adds some 170
  // calls (mmap, mprotect, /proc/self/maps reads), about 730 points in 9 s.
  // Tracing only the calls that read or change files and descriptors
  // (%file, %desc, which hold fsync, flock, the rename, link and unlink
  // families and fchmod) would be enough, since a kill at any other call
  // leaves the disk exactly as a kill at the next such call would; but under
  // ASan that set still held about 670 points (its mmap calls are %desc) and
  // saved nothing measurable, so the sweep keeps every call.
  //
  // The first execve is the one that starts the binary: strace injects
  // nothing there, and a kill before the binary runs would change nothing.
  std::vector<KillPoint> points;
  for (const auto& c : counts)
    for (int k = c.first == "execve" ? 2 : 1; k <= c.second; ++k) points.push_back({c.first, k});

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
    printf("crash sweep: %d kill points, all passing (shard %d of %d; %zu points in all)\n",
           tried, shard, kShards, points.size());
  else
    printf("crash sweep: %d of %d kill points failing%s (shard %d of %d; %zu points in all)\n",
           failures, tried, failures >= kMaxFailures ? ", sweep stopped" : "", shard, kShards,
           points.size());
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashSweep, testing::Range(0, kShards));

}  // namespace
