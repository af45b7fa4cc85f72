// How a DIR file is replaced, through the built binary with real processes:
// the new file is written as "<DIR file>.dirweed-new", made durable and given
// the old file's mode, owner and group; the old file takes the backup name by
// a hard link and the new one is renamed over the DIR name. Two runs never
// rewrite one file at once, an upload appended meanwhile is kept, a break is
// acted on even while standard output is blocked, and links are followed to
// the real DIR file but never through an old backup.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/dir_model.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kBreakLine[] = "Ctrl Break Caught, Cleaning up. \n";
const uid_t kNobody = 65534;
const gid_t kNogroup = 65534;
// Long enough to tell a hang from a slow machine; no run here comes near it.
const double kHangSeconds = 120;

// Where a run writes the new DIR file before it takes the DIR name.
std::string newFileOf(const std::string& path) { return path + ".dirweed-new"; }

// What a run says when another run is rewriting a DIR file it is to rewrite.
std::string waitingLine(const std::string& listedPath) {
  return "dirweed: " + listedPath + ": another run is rewriting it; waiting\n";
}

RunOptions in(const ScratchDir& dir) {
  RunOptions options;
  options.cwd = dir.path();
  return options;
}

const std::vector<std::string> kArgs = {"REMOVE.LST", "DIRS.LST"};

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A few bytes with the line ends and control characters spelled out.
std::string shown(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r')
      text += "\\r";
    else if (c == '\n')
      text += "\\n";
    else if (c < 0x20 || c > 0x7E) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Whether the file at `path` holds one of the named contents. The files here
// run to 100 MB, so a mismatch is told by sizes and the first difference.
testing::AssertionResult holds(
    const std::string& path,
    const std::vector<std::pair<const char*, const std::string*>>& allowed) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return testing::AssertionFailure() << path << " is missing";
  const std::string actual = readFile(path);
  std::string wanted;
  for (const auto& a : allowed) {
    if (actual == *a.second) return testing::AssertionSuccess();
    wanted += wanted.empty() ? "" : " or ";
    wanted += a.first;
  }
  const std::string& first = *allowed.front().second;
  size_t at = 0;
  while (at < actual.size() && at < first.size() && actual[at] == first[at]) ++at;
  return testing::AssertionFailure()
         << path << " holds " << actual.size() << " bytes, not the " << wanted << " bytes ("
         << first.size() << " for the " << allowed.front().first << "); from byte " << at
         << " it holds \"" << shown(actual.substr(at, 60)) << "\" where the "
         << allowed.front().first << " bytes are \"" << shown(first.substr(at, 60)) << "\"";
}

testing::AssertionResult holds(const std::string& path, const char* what,
                               const std::string& bytes) {
  return holds(path, {{what, &bytes}});
}

void sleepFor(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls every millisecond until `ready` holds; false when `child` ends first
// or `seconds` pass.
bool waitWhileRunning(StartedBinary& child, double seconds, const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    const bool ended = !child.running();
    if (ready()) return true;
    if (ended) return false;
    usleep(1000);
  }
  return false;
}

// Appends one line the way the board records an upload: open for appending,
// one write, close.
void appendLine(const std::string& path, const std::string& line) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ASSERT_EQ(close(fd), 0);
}

// A pipe for a child's standard output whose read end the test holds and
// does not read: once it is full, the child's next write to it blocks.
class UnreadPipe {
 public:
  UnreadPipe() {
    // Close-on-exec, so that no other child holds either end.
    if (pipe2(ends_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  }
  ~UnreadPipe() {
    closeWriteEnd();
    if (ends_[0] >= 0) close(ends_[0]);
  }
  UnreadPipe(const UnreadPipe&) = delete;
  UnreadPipe& operator=(const UnreadPipe&) = delete;

  // Sets `options` to give the child the write end as standard output.
  void becomeStandardOutputOf(RunOptions* options) const {
    const int w = ends_[1];
    options->beforeExec = [w] { dup2(w, 1); };
  }
  // Once the child is started: then only the child can write to it.
  void closeWriteEnd() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }
  int capacity() const { return fcntl(ends_[0], F_GETPIPE_SZ); }
  int queued() const {
    int n = 0;
    ioctl(ends_[0], FIONREAD, &n);
    return n;
  }
  // Waits until the child is blocked writing to the pipe. The pipe keeps
  // each write in whole pages, so a full pipe may hold up to a page less than
  // its capacity; it counts as full once it is that far and has taken nothing
  // more for 200 ms (the child has far more to write than the pipe holds).
  testing::AssertionResult waitUntilFull(StartedBinary& child, double seconds) {
    const long page = sysconf(_SC_PAGESIZE);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int last = -1;
    auto since = Clock::now();
    for (;;) {
      const int now = queued();
      if (now != last) {
        last = now;
        since = Clock::now();
      } else if (now > capacity() - page && secondsSince(since) >= 0.2) {
        return testing::AssertionSuccess();
      }
      if (!child.running())
        return testing::AssertionFailure()
               << "the child ended with " << now << " bytes in the pipe";
      if (Clock::now() > deadline)
        return testing::AssertionFailure()
               << "the pipe never filled: " << now << " of " << capacity() << " bytes";
      usleep(1000);
    }
  }

  // Reads everything until the writer closes its end, or `seconds` pass.
  std::string drain(double seconds) {
    std::string all;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    char buf[65536];
    while (Clock::now() < deadline) {
      pollfd p = {ends_[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(ends_[0], buf, sizeof buf);
      if (n <= 0) break;
      all.append(buf, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  int ends_[2] = {-1, -1};
};

// A to-remove list of every other entry of numberedEntries(count): its
// "Removing" lines come to several times what a pipe holds.
struct ManyRemovals {
  std::string original;
  std::string list;
  std::string filtered;

  explicit ManyRemovals(int count) : original(numberedEntries(count)) {
    for (int i = 1; i < count; i += 2) list += "FILE" + std::to_string(i) + ".ZIP\r\n";
    filtered = modelFilter(original, modelListNames(list));
  }
};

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
  explicit WholeFileWatch(std::map<std::string, std::set<off_t>> sizes)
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
        struct stat st;
        if (stat(f.first.c_str(), &st) != 0)
          amiss_ = f.first + " was missing";
        else if (!f.second.count(st.st_size))
          amiss_ = f.first + " had " + std::to_string(st.st_size) + " bytes, no whole version";
        if (!amiss_.empty()) break;
      }
      usleep(500);
    }
  }

  const std::map<std::string, std::set<off_t>> sizes_;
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
    RunResult r = runBinary(dirweedBinary(), kArgs, in(dir));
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
    std::map<std::string, std::set<off_t>> sizes;
    for (const auto& d : kThreeDirs) {
      sizes[dir / d[0]] = {static_cast<off_t>(areas.originalOf(d[0]).size()),
                           static_cast<off_t>(areas.filteredOf(d[0]).size())};
    }
    WholeFileWatch watch(sizes);
    const auto start = Clock::now();
    StartedBinary a(dirweedBinary(), kArgs, in(dir));
    sleepFor(offset - secondsSince(start));
    StartedBinary b(dirweedBinary(), kArgs, in(dir));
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

// Run A is held in the middle of its rewrite by a full pipe on its standard
// output. Run B, started then, says once that it waits and does wait; when A
// goes on, B rewrites A's result, so it finds nothing more to remove and
// backs up A's output.
TEST(SafeRewrite, SecondRunWaitsForTheFirstAndSaysSo) {
  ScratchDir dir;
  const ManyRemovals fixture(20000);
  ASSERT_EQ(mkdir((dir / "area").c_str(), 0755), 0);
  writeFile(dir / "area/DIR1", fixture.original);
  writeFile(dir / "DIRS.LST", "area/DIR1\n");
  writeFile(dir / "REMOVE.LST", fixture.list);

  UnreadPipe pipe;
  RunOptions aOptions = in(dir);
  pipe.becomeStandardOutputOf(&aOptions);
  StartedBinary a(dirweedBinary(), kArgs, aOptions);
  pipe.closeWriteEnd();
  ASSERT_TRUE(pipe.waitUntilFull(a, 30)) << readFile(a.stderrPath());
  EXPECT_TRUE(fileExists(newFileOf(dir / "area/DIR1"))) << "run A holds no new file while held";

  StartedBinary b(dirweedBinary(), kArgs, in(dir));
  const std::string waiting = waitingLine("area/DIR1");
  EXPECT_TRUE(waitWhileRunning(b, 30, [&] {
    return fileExists(b.stderrPath()) &&
           readFile(b.stderrPath()).find(waiting) != std::string::npos;
  })) << readFile(b.stderrPath());
  EXPECT_TRUE(b.running()) << "run B ended while run A was rewriting";
  EXPECT_TRUE(holds(dir / "area/DIR1", "original", fixture.original));

  const std::string aOut = pipe.drain(kHangSeconds);
  RunResult ra = a.finish(kHangSeconds);
  RunResult rb = b.finish(kHangSeconds);
  EXPECT_EQ(ra.exitStatus, 0) << ra.err;
  EXPECT_EQ(rb.exitStatus, 0) << rb.err;
  EXPECT_EQ(countOf(aOut, "Removing "), 10000u);
  EXPECT_EQ(countOf(rb.out, "Processing area/DIR1\n"), 1u) << rb.out;
  EXPECT_EQ(countOf(rb.out, "Removing "), 0u) << rb.out;
  EXPECT_EQ(countOf(ra.err, waiting), 0u) << ra.err;
  EXPECT_EQ(countOf(rb.err, waiting), 1u) << rb.err;
  EXPECT_TRUE(holds(dir / "area/DIR1", "filtered", fixture.filtered));
  EXPECT_TRUE(holds(dir / "area/DIR1.BAK", "filtered", fixture.filtered));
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
    RunResult r = runBinary(dirweedBinary(), kArgs, in(dir));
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
  for (const Moment& m : moments) {
    SCOPED_TRACE(std::string("upload appended ") + m.what);
    ScratchDir dir;
    prepare(dir);
    const std::string newFile = newFileOf(dir / "DIR1");
    const auto start = Clock::now();
    StartedBinary child(dirweedBinary(), kArgs, in(dir));
    if (m.from == kStart) {
      sleepFor(m.seconds - secondsSince(start));
    } else {
      const off_t complete = static_cast<off_t>(big.filtered.size());
      auto ready = [&] {
        struct stat st;
        return stat(newFile.c_str(), &st) == 0 &&
               (m.from == kNewFileAppears || st.st_size == complete);
      };
      if (!waitWhileRunning(child, kHangSeconds, ready)) {
        ADD_FAILURE() << "the moment never came: the run ended first";
        continue;
      }
      sleepFor(m.seconds);
    }
    appendLine(dir / "DIR1", upload);
    // Still there after the append: the new file had not yet taken the DIR
    // name, so the upload went into the old file.
    const bool beforeCommit = fileExists(newFile);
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
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
  }
}

// ---------------------------------------------------------------------------
// A break while standard output is blocked.

// Standard output is a pipe nobody reads, and the run blocks on it in the
// middle of the rewrite. The signal still ends the run at once, with the
// break line last on standard error, the DIR file whole and no new file left.
TEST(SafeRewrite, BreakWhileStandardOutputIsBlocked) {
  const ManyRemovals fixture(20000);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    ScratchDir dir;
    writeFile(dir / "DIR1", fixture.original);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", fixture.list);

    UnreadPipe pipe;
    // Ten thousand "Removing" lines: far more than the pipe takes.
    ASSERT_GT(10000 * std::string("Removing FILE10000.ZIP\n").size(),
              static_cast<size_t>(pipe.capacity()) * 2);
    RunOptions options = in(dir);
    pipe.becomeStandardOutputOf(&options);
    StartedBinary child(dirweedBinary(), kArgs, options);
    pipe.closeWriteEnd();
    ASSERT_TRUE(pipe.waitUntilFull(child, 30)) << readFile(child.stderrPath());
    ASSERT_EQ(kill(child.pid(), sig), 0);
    RunResult r = child.finish(10);
    EXPECT_FALSE(r.hung) << "still running 10 s after the signal";
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(endsWith(r.err, kBreakLine)) << r.err;
    EXPECT_TRUE(
        holds(dir / "DIR1", {{"original", &fixture.original}, {"filtered", &fixture.filtered}}));
    EXPECT_FALSE(fileExists(newFileOf(dir / "DIR1")));
    // A backup appears only with the new file in place, and is the old one.
    if (fileExists(dir / "DIR1.BAK")) {
      EXPECT_TRUE(holds(dir / "DIR1.BAK", "original", fixture.original));
    } else {
      EXPECT_TRUE(holds(dir / "DIR1", "original", fixture.original));
    }
    std::vector<std::string> names = dir.list();
    names.erase(std::remove(names.begin(), names.end(), "DIR1.BAK"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST"}));
  }
}

// ---------------------------------------------------------------------------
// Mode, owner and group.

struct stat statOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string octal(mode_t mode) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The new DIR file takes the old one's permission bits whatever the umask,
// and (where the run may set them, as root) its owner and group. The backup
// is the old file itself.
TEST(SafeRewrite, NewFileKeepsModeOwnerAndGroup) {
  struct Case {
    const char* what;
    mode_t mode;
    bool ownedByNobody;  // when the test runs as root
    mode_t umask;
  };
  const Case cases[] = {
      {"0640, owned by nobody:nogroup", 0640, true, 022},
      {"read-only 0444", 0444, false, 0},
  };
  const bool root = geteuid() == 0;
  const std::string original =
      crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "   | gone too", "LAST.ZIP 3 kept"});
  const std::string filtered = crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) +
                 (c.ownedByNobody && !root ? " (not root: the owner is left as it is)" : ""));
    ScratchDir dir;
    writeFile(dir / "DIR1", original);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    ASSERT_EQ(chmod((dir / "DIR1").c_str(), c.mode), 0);
    if (c.ownedByNobody && root) {
      ASSERT_EQ(chown((dir / "DIR1").c_str(), kNobody, kNogroup), 0);
    }
    const struct stat before = statOf(dir / "DIR1");

    RunOptions options = in(dir);
    const mode_t mask = c.umask;
    options.beforeExec = [mask] { umask(mask); };
    RunResult r = runBinary(dirweedBinary(), kArgs, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    EXPECT_TRUE(holds(dir / "DIR1", "filtered", filtered));
    const struct stat now = statOf(dir / "DIR1");
    EXPECT_EQ(octal(now.st_mode), octal(before.st_mode));
    EXPECT_EQ(now.st_uid, before.st_uid);
    EXPECT_EQ(now.st_gid, before.st_gid);

    EXPECT_TRUE(holds(dir / "DIR1.BAK", "original", original));
    const struct stat backup = statOf(dir / "DIR1.BAK");
    EXPECT_EQ(backup.st_ino, before.st_ino) << "the backup is not the old file";
    EXPECT_EQ(octal(backup.st_mode), octal(before.st_mode));
    EXPECT_EQ(backup.st_uid, before.st_uid);
    EXPECT_EQ(backup.st_gid, before.st_gid);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
  }
}

// ---------------------------------------------------------------------------
// Symbolic links.

std::string linkTarget(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? "(not a link)" : std::string(buf, static_cast<size_t>(n));
}

// A DIR file that is a symbolic link is rewritten where the link points; the
// link stays as it was, and the backup goes beside the real file, named from
// its base name.
TEST(SafeRewrite, SymlinkedDirFileIsRewrittenAtItsTarget) {
  struct Case {
    const char* what;
    const char* listed;  // the link, as DIRS.LST names it
    const char* target;  // what the link holds; null for the target's full path
  };
  const Case cases[] = {
      {"relative link", "DIR1", "real/DIR1.LST"},
      {"absolute link", "DIR1", nullptr},
      {"link in a subfolder, relative to that folder", "area/DIR1", "../real/DIR1.LST"},
  };
  const std::string original = crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "LAST.ZIP 3 kept"});
  const std::string filtered = crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "area").c_str(), 0755), 0);
    writeFile(dir / "real/DIR1.LST", original);
    const std::string target = c.target ? c.target : dir / "real/DIR1.LST";
    ASSERT_EQ(symlink(target.c_str(), (dir / c.listed).c_str()), 0);
    writeFile(dir / "DIRS.LST", std::string(c.listed) + "\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");

    RunResult r = runBinary(dirweedBinary(), kArgs, in(dir));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(statOf(dir / c.listed).st_mode)) << c.listed << " is no longer a link";
    EXPECT_EQ(linkTarget(dir / c.listed), target);
    EXPECT_TRUE(holds(dir / "real/DIR1.LST", "filtered", filtered));
    EXPECT_TRUE(holds(dir / "real/DIR1.BAK", "original", original));
    EXPECT_EQ(listFolder(dir / "real"), (std::vector<std::string>{"DIR1.BAK", "DIR1.LST"}));
    // Nothing beside the link either.
    const bool inArea = std::string(c.listed) == "area/DIR1";
    std::vector<std::string> top = {"DIRS.LST", "REMOVE.LST", "area", "real"};
    if (!inArea) top.insert(top.begin(), "DIR1");
    EXPECT_EQ(dir.list(), top);
    EXPECT_EQ(listFolder(dir / "area"),
              inArea ? std::vector<std::string>{"DIR1"} : std::vector<std::string>{});
  }
}

// An old backup that is a symbolic link is replaced as the link itself: what
// it points to is neither written nor made writable.
TEST(SafeRewrite, OlderBackupThatIsASymlinkIsReplacedNotFollowed) {
  ScratchDir dir;
  const std::string original = crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "LAST.ZIP 3 kept"});
  const std::string other = "not a backup of DIR1\r\n";
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  writeFile(dir / "elsewhere/OTHER", other);
  ASSERT_EQ(chmod((dir / "elsewhere/OTHER").c_str(), 0444), 0);
  ASSERT_EQ(symlink("elsewhere/OTHER", (dir / "DIR1.BAK").c_str()), 0);
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");

  RunResult r = runBinary(dirweedBinary(), kArgs, in(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(holds(dir / "DIR1", "filtered", crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"})));
  EXPECT_TRUE(S_ISREG(statOf(dir / "DIR1.BAK").st_mode)) << "DIR1.BAK is not a regular file";
  EXPECT_TRUE(holds(dir / "DIR1.BAK", "original", original));
  EXPECT_TRUE(holds(dir / "elsewhere/OTHER", "other", other));
  EXPECT_EQ(octal(statOf(dir / "elsewhere/OTHER").st_mode), "0444");
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST", "elsewhere"}));
}

}  // namespace
