/*
 * Runs the journal against real files in scratch folders and checks what it writes, reads back,
 * refuses, locks and compacts. Cases that need a second process start this same program again with
 * environment variables set; a global object built before the tests then plays that process's part
 * and exits. Parent and child keep in step through small flag files, whose appearance or removal
 * is the signal. Expected contents are mostly built from the same record lists that were appended,
 * while spelling, damage and torn lines are checked on raw bytes. Failing calls and breaks come
 * from a fault-injecting platform.
 */
#include "app/journal.h"

#include <errno.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "text/checksum.h"
#include "platform/file.h"
#include "platform/platform.h"
#ifdef _WIN32
#include "platform/win32_host.h"
#endif
#include "support/fault_platform.h"
#include "support/host_files.h"
#include "support/memory_platform.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/status_check.h"

namespace {

// The test program is also the other run in the tests that need one: with
// these variables set it does that run's part before any test starts, and
// exits.
const char kChildJournal[] = "DIRWEED_TEST_JOURNAL";
// The part to play: "append", "hold" or "hold-run". Another word makes the child exit with 5 once
// it has opened the journal.
const char kChildTask[] = "DIRWEED_TEST_JOURNAL_TASK";
// The path of the flag file. Who makes it depends on the task: the test does for "append", as the
// signal to start; the child does for the two "hold" tasks, and the test's removal of it is the
// signal to end.
const char kChildFlag[] = "DIRWEED_TEST_JOURNAL_FLAG";

// With 1500 records a child writes 150 long ones (i = 0, 10, 20 and so on) and pauses 30 times, so
// two children started together have ample time to interleave.
const int kAppendsPerChild = 1500;

// Unset and empty both come back as "", so an empty journal variable counts as no child run at
// all.
std::string variable(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// A path whose presence cannot be told counts as not there. For "append" that means waiting on;
// for the "hold" tasks it ends the wait.
bool exists(const std::string& path) {
  FileInfo info;
  return presenceOf(realHost(), path.c_str(), &info) == Presence::kPresent;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// "append": says it is ready with a file beside the flag file, waits for
// the flag file, then appends kAppendsPerChild records of a run of its
// own, some longer than a page, with short pauses so that its run spans a
// while; prints the run id.
// "hold": holds the journal open, writes the flag file, and waits until
// the test deletes it.
// "hold-run": the same, holding a run's lock too, whose byte it writes
// to "<flag>.byte" first.
int childRun(const std::string& path, const std::string& task, const std::string& flag) {
  // The journal lives until childRun returns, so its shared run lock is held through each of the
  // waits below. The exit status tells the test which step failed: 3 the open, 4 an append, 5 an
  // unknown task, 6 the run's lock.
  Journal journal(realHost());
  if (!journal.open(path)) return 3;
  if (task == "append") {
    const std::string run = newRunId();
    std::printf("%s\n", run.c_str());
    std::fflush(stdout);
    // Written after the open, so the file's presence means the journal is held open. The process
    // id in its name keeps two children that share one flag path from writing the same ready file.
    writeFile(flag + "." + std::to_string(hostProcessId()), "ready");
    while (!exists(flag)) sleepMs(1);
    for (int i = 0; i < kAppendsPerChild; ++i) {
      if (i % 50 == 0) sleepMs(1);
      // For example, i = 10 gives 5000 times 'k', and i = 8 gives a single 'i'; i = 7 gives an
      // empty field. Lengths and letters vary so that a piece of one record inside another would
      // show.
      std::string filler(i % 10 == 0 ? 5000 : i % 7, static_cast<char>('a' + i % 26));
      // The third field holds a blank and a line end, which must be escaped for the record to stay
      // one line. Each hundredth record is flushed, 15 in all, so that flushes happen amid the
      // other run's writes.
      if (!journal.append({"step", run, {std::to_string(i), filler, "x y\n"}}, i % 100 == 0))
        return 4;
    }
    return 0;
  }
  if (task == "hold" || task == "hold-run") {
    // Declared outside the branch below, since the byte stays locked just as long as this handle
    // is open: it must last through the wait for the flag to go.
    File held;
    uint64_t byte = 0;
    if (task == "hold-run") {
      if (!journal.lockRun(&held, &byte)) return 6;
      // Must come before the flag file: the test reads the byte as soon as it sees the flag, and
      // would otherwise find the byte file missing or half written.
      writeFile(flag + ".byte", std::to_string(byte));
    }
    writeFile(flag, "holding");
    while (exists(flag)) sleepMs(5);
    return 0;
  }
  return 5;
}

// Its constructor runs while the program's globals are set up, so before main() and before a test
// can start. In a child it never returns: std::exit ends the process with childRun's status.
// Globals defined further down in this file, such as kAwkwardFields, are not built yet at that
// moment, so childRun must not use them.
struct ChildRun {
  ChildRun() {
    const std::string path = variable(kChildJournal);
    if (!path.empty()) std::exit(childRun(path, variable(kChildTask), variable(kChildFlag)));
  }
} childRunFirst;

// The path of the running executable, for starting it a second time. Empty when the system does
// not give it.
std::string thisProgram() {
#ifdef _WIN32
  wchar_t buffer[4096];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
  return oemFromWide(std::wstring(buffer, n));
#else
  char buffer[4096];
  // readlink adds no terminating NUL, so the string is built from the count it returns; -1 on
  // failure gives the empty string.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
#endif
}

// This test program started as the other run.
class OtherRun {
 public:
  // Starts the child at once and does not wait for it. A test that needs the child to have got
  // somewhere must wait for its flag or ready file.
  OtherRun(const std::string& journal, const std::string& task, const std::string& flag) {
    RunOptions options;
    options.environment = {{kChildJournal, journal}, {kChildTask, task}, {kChildFlag, flag}};
    child_.reset(new StartedBinary(thisProgram(), {}, options));
  }
  // Waits for the child to end, so the signal it is waiting for must be given first: the flag made
  // for "append", removed for "hold" and "hold-run".
  RunResult finish() { return child_->finish(300); }

 private:
  std::unique_ptr<StartedBinary> child_;
};

// Walks the whole journal, since the callback never stops it. A read error fails the test but does
// not end it, and the records gathered up to then are returned.
std::vector<JournalRecord> readAll(Journal& journal, uint64_t* skipped = nullptr) {
  std::vector<JournalRecord> records;
  EXPECT_TRUE(journal.read(
      [&](const JournalRecord& record) {
        records.push_back(record);
        return true;
      },
      skipped));
  return records;
}

// A line with a right checksum over `body`, so that only its shape is on
// trial.
std::string summed(const std::string& body) { return body + " " + checksumHex(checksumOf(body)); }

// Fields chosen around the escaping rules. An empty field is written as a lone "%", so a real "%"
// has to come out differently, and "%41" must not come back as "A". The NUL is given with its
// length, as a plain literal would end at it. '!' and '~' are the lowest and highest bytes that
// stay as they are; "\x7f" is the first above them that does not.
const std::vector<std::string> kAwkwardFields = {"",
                                                 " ",
                                                 "two words",
                                                 "%",
                                                 "%41",
                                                 "100%",
                                                 "\n",
                                                 "\r\n",
                                                 std::string("\0", 1),
                                                 "\x7f",
                                                 "\x80\xff",
                                                 "C:\\PCB\\MAIN\\DIR1",
                                                 "\t",
                                                 "~!\"#$&'()*+,-./:;<=>?@[]^_`{|}",
                                                 std::string(3000, 'z')};

TEST(JournalRecords, AwkwardFieldsSurviveTheRoundTrip) {
  // The first record has the awkward fields side by side, where a lost separator would shift the
  // later ones. The others try no fields at all, an empty type and run, and a type and run that
  // themselves need escaping.
  std::vector<JournalRecord> records = {{"step", "R1", kAwkwardFields},
                                        {"end", "R1", {}},
                                        {"", "", {""}},
                                        {"a type", "run\n2", {"", ""}}};
  // Each field alone as well, so that it is also tried as the last one, right before the checksum.
  for (const std::string& field : kAwkwardFields) records.push_back({"one", "R2", {field}});
  for (const JournalRecord& record : records) {
    const std::string line = encodeJournalRecord(record);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // decode takes the line without its "\n". What is left may hold blanks and printable bytes
    // alone, or a record could break into two lines or fields.
    const std::string body = line.substr(0, line.size() - 1);
    for (unsigned char c : body) {
      EXPECT_TRUE(c == ' ' || (c > 0x20 && c < 0x7F)) << "byte " << static_cast<int>(c);
    }
    JournalRecord back;
    ASSERT_TRUE(decodeJournalRecord(body, &back)) << body;
    EXPECT_EQ(back, record) << body;
  }
}

// The spelling journals keep on disk: a later version must read it.
TEST(JournalRecords, LineSpellingIsStable) {
  // Traced field by field: the blank in "DIR 1" becomes %20 while the backslashes stay, the empty
  // field becomes "%", the percent sign and line end of the third become %25%0D%0A, and byte E4
  // becomes %E4. The literal checksum matters too: a change made to encode and decode alike would
  // pass the round trip but fail here.
  JournalRecord record{"rename", "R-1", {"C:\\PCB\\DIR 1", "", "50%\r\n", "\xe4"}};
  EXPECT_EQ(encodeJournalRecord(record),
            "rename R-1 C:\\PCB\\DIR%201 % 50%25%0D%0A %E4 3346508aebf32c5e\n");
  EXPECT_EQ(encodeJournalRecord({"end", "R-1", {}}), "end R-1 f3f723cc91975794\n");
}

TEST(JournalRecords, DecodeTakesOnlyWhatEncodeWrites) {
  // Decoded with success first, so that the cases below, which vary it or lines like it, are
  // refused for their one flaw and not for something they share.
  const std::string good = summed("step R1 a%20b %");
  JournalRecord record;
  ASSERT_TRUE(decodeJournalRecord(good, &record));
  std::string flipped = good;
  // Index 6 is the '1' of "R1", so the line becomes "step RS ...": still well shaped, and refused
  // by the checksum alone.
  flipped[6] = 'S';
  std::string upper = good;
  // The checksum is the last 16 characters, the hex digits of 64 bits. The case rests on at least
  // one of them being a letter, as digits have no upper case.
  for (size_t i = upper.size() - 16; i < upper.size(); ++i)
    upper[i] = static_cast<char>(toupper(upper[i]));
  // Cases built with summed() carry a right checksum, so the shape alone must refuse them. In the
  // one with a blank before the checksum, the sum is taken over "step R1 " with its trailing
  // blank, so it matches there too. "%41" is refused since 'A' needs no escape: a record has one
  // spelling only.
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"a changed byte", flipped},
      {"no checksum", "step R1 a%20b %"},
      {"a checksum in upper case", upper},
      {"a checksum cut short", good.substr(0, good.size() - 1)},
      {"a type and nothing else", summed("step")},
      {"an empty line", ""},
      {"two blanks", summed("step  R1")},
      {"a blank at the start", summed(" step R1")},
      {"a blank before the checksum", "step R1  " + checksumHex(checksumOf("step R1 "))},
      {"an escape cut short", summed("step R1 a%2")},
      {"an escape cut short at the end", summed("step R1 a%")},
      {"an escape not in hex", summed("step R1 a%2G")},
      {"an escape in lower case", summed("step R1 a%0a")},
      {"an escape of a byte that needs none", summed("step R1 %41")},
      {"a raw tab", summed("step R1 a\tb")},
      {"a raw carriage return", summed("step R1 a\r")},
      {"a raw high byte", summed("step R1 \xe4")},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so that a decode that fails halfway and leaves some of its work in the
    // record is caught.
    JournalRecord untouched{"keep", "me", {"x"}};
    EXPECT_FALSE(decodeJournalRecord(c.line, &untouched)) << c.what;
    EXPECT_EQ(untouched, (JournalRecord{"keep", "me", {"x"}})) << c.what;
  }
}

TEST(JournalRunIds, AreUniqueAndNeedNoEscaping) {
  std::set<std::string> ids;
  // The process id stands between two dashes in the id; looking for it with both keeps a longer
  // number that merely contains it from matching.
  const std::string pid = "-" + std::to_string(hostProcessId()) + "-";
  for (int i = 0; i < 1000; ++i) {
    const std::string id = newRunId();
    EXPECT_TRUE(ids.insert(id).second) << id;
    EXPECT_NE(id.find(pid), std::string::npos) << id;
    // summed() joins the id in raw, so the two lines are equal only if encode escaped nothing in
    // it.
    EXPECT_EQ(encodeJournalRecord({"begin", id, {}}), summed("begin " + id) + "\n") << id;
  }
}

TEST(Journal, RecordsAreReadBackInOrder) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  std::vector<JournalRecord> written;
  {
    Journal journal(realHost());
    ASSERT_TRUE(succeeded(journal.open(path)));
    EXPECT_TRUE(journal.isOpen());
    EXPECT_EQ(journal.path(), path);
    for (size_t i = 0; i < kAwkwardFields.size(); ++i) {
      written.push_back({"step", "R1", {std::to_string(i), kAwkwardFields[i]}});
      // The flush is asked for at even i and left out at odd i, so both ways of appending are
      // mixed in one file.
      ASSERT_TRUE(journal.append(written.back(), i % 2 == 0));
    }
    // Starts at a value no read here would give, so that a read that leaves the count alone is
    // noticed. The header that open() wrote is neither handed out nor counted as skipped.
    uint64_t skipped = 99;
    EXPECT_EQ(readAll(journal, &skipped), written) << "read while it is open";
    EXPECT_EQ(skipped, 0u);
    // `take` stops the walk.
    int taken = 0;
    // The callback returns true for the first and second record and false for the third, so three
    // calls are made and a fourth would show in the count.
    EXPECT_TRUE(journal.read([&](const JournalRecord&) { return ++taken < 3; }));
    EXPECT_EQ(taken, 3);
  }
  Journal again(realHost());
  ASSERT_TRUE(again.open(path));
  written.push_back({"end", "R1", {}});
  ASSERT_TRUE(again.append(written.back(), true));
  again.close();
  EXPECT_FALSE(again.isOpen());
  // read() opens a handle of its own on the path kept from the last open, so it works on a closed
  // journal, while append() below needs the open file.
  EXPECT_EQ(readAll(again), written) << "read after close";
  const Status late = again.append({"late", "R1", {}}, false);
  EXPECT_FALSE(late);
  EXPECT_EQ(late.code(), EBADF);
}

// A crash may cut the last record anywhere: the records before it are
// read, it is skipped, and the next run's records start a line of their
// own. Cut only of its "\n", a record is whole once the next one ends its
// line.
TEST(Journal, ATornLastRecordIsSkippedAtEveryCut) {
  const std::vector<JournalRecord> records = {
      {"begin", "R1", {"a"}}, {"step", "R1", {"b c", ""}}, {"step", "R1", {"last one", "x"}}};
  std::string whole;
  for (const JournalRecord& record : records) whole += encodeJournalRecord(record);
  const size_t lastStart = whole.size() - encodeJournalRecord(records[2]).size();
  const JournalRecord next{"begin", "R2", {}};
  // The last line is "step R1 last%20one x", a blank, 16 hex digits and "\n": 38 bytes. The cuts
  // therefore leave 0 to 37 of them. With 0 nothing of the record is there; with 37 just the "\n"
  // is missing.
  for (size_t cut = lastStart; cut < whole.size(); ++cut) {
    ScratchDir dir;
    const std::string path = dir / "journal";
    // The file has no header record, as older journals have none; open() accepts it because its
    // first lines decode as records.
    writeFile(path, whole.substr(0, cut));
    Journal journal(realHost());
    ASSERT_TRUE(journal.open(path));
    uint64_t skipped = 0;
    std::vector<JournalRecord> expected(records.begin(), records.begin() + 2);
    EXPECT_EQ(readAll(journal, &skipped), expected) << "cut at " << cut;
    // Before the append, even a record that lacks nothing but its "\n" counts as torn. A cut at
    // lastStart leaves no partial line, so nothing is skipped.
    EXPECT_EQ(skipped, cut > lastStart ? 1u : 0u) << "cut at " << cut;

    ASSERT_TRUE(journal.append(next, false));
    // The "\n" that append() puts in front of its record ends the cut line. With 37 of the 38
    // bytes there, that makes the old record whole again, so it is expected ahead of the new one
    // and no longer counts as skipped.
    if (cut == whole.size() - 1) expected.push_back(records[2]);
    expected.push_back(next);
    EXPECT_EQ(readAll(journal, &skipped), expected) << "cut at " << cut;
    EXPECT_EQ(skipped, cut > lastStart && cut < whole.size() - 1 ? 1u : 0u) << "cut at " << cut;
  }
}

// Another run's append cut short (a full disk) leaves a line without its
// "\n" after this run opened the journal: this run's next record is still
// read, and only the cut one is lost.
TEST(Journal, ARecordAfterAnotherRunsCutAppendIsReadWhole) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  const JournalRecord first{"run", "B", {"weed"}}, cut{"new", "A", {"1", "2", "3"}},
      next{"new", "B", {"1", "4", "5"}};
  Journal journal(realHost());
  ASSERT_TRUE(journal.open(path));
  ASSERT_TRUE(journal.append(first, true));
  const std::string line = encodeJournalRecord(cut);
  // Half a line with no "\n", put at the end while this journal stays open, so a check made at
  // open() could not have noticed it. The next append has to bring its own line end, or its record
  // would join the half line and both would be lost.
  writeFile(path, readFile(path) + line.substr(0, line.size() / 2));
  ASSERT_TRUE(journal.append(next, true));
  uint64_t skipped = 0;
  EXPECT_EQ(readAll(journal, &skipped), (std::vector<JournalRecord>{first, next}));
  EXPECT_EQ(skipped, 1u) << "the cut record";
}

TEST(Journal, DamagedAndOverlongLinesAreSkippedWhole) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  const JournalRecord first{"begin", "R1", {}}, middle{"step", "R1", {"middle"}},
      last{"end", "R1", {}};
  std::string damaged = encodeJournalRecord(middle);
  // Turns "middle" into "niddle": the shape stays right and the checksum no longer fits.
  damaged[damaged.find("middle")] = 'n';
  // Ten bytes past the limit. It has to count as one skipped line, not as several pieces, and
  // reading must pick up again at the line after it.
  const std::string overlong(kJournalLineLimit + 10, 'o');
  writeFile(path, encodeJournalRecord(first) + damaged + overlong + "\n" + "\n" +
                      encodeJournalRecord(last));
  ASSERT_GT(overlong.size(), kJournalLineLimit) << "the premise: a line past the limit";
  Journal journal(realHost());
  ASSERT_TRUE(journal.open(path));
  uint64_t skipped = 0;
  EXPECT_EQ(readAll(journal, &skipped), (std::vector<JournalRecord>{first, last}));
  EXPECT_EQ(skipped, 2u) << "the damaged record and the long line; the empty line is no record";

  // A record too long to be read back is not written.
  const std::string before = readFile(path);
  // The field alone fills the limit, so type, run and checksum push the line over it.
  const Status tooLong =
      journal.append({"step", "R1", {std::string(kJournalLineLimit, 'x')}}, false);
  EXPECT_FALSE(tooLong);
  EXPECT_EQ(tooLong.code(), EFBIG);
  // The refusal comes before the write: not even the "\n" that leads a record may have reached the
  // file.
  EXPECT_EQ(readFile(path), before);
}

// A failed append is reported, and the journal goes on: the next record is
// read, and so is one appended while a break is pending.
TEST(Journal, AppendsGoOnAfterAFailureAndDuringABreak) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  FaultPlatform fault;
  Journal journal(fault);
  ASSERT_TRUE(journal.open(path));
  // The calls open() made must not count, so that the failure set next falls on the first append
  // after this point.
  fault.resetCounts();
  fault.failAt(Call::kAppendRecord, 1, ENOSPC);
  const Status failed = journal.append({"step", "R1", {"lost"}}, true);
  const int error = failed.code();
  const bool next = journal.append({"step", "R1", {"kept"}}, true);
  EXPECT_FALSE(failed);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_TRUE(next);
  fault.requestBreak();
  ASSERT_TRUE(fault.breakPending());
  const bool inBreak = journal.append({"end", "R1", {}}, true);
  EXPECT_TRUE(inBreak);
  // Read by a run without the break.
  journal.close();
  Journal reader(realHost());
  ASSERT_TRUE(reader.open(path));
  uint64_t skipped = 0;
  EXPECT_EQ(readAll(reader, &skipped),
            (std::vector<JournalRecord>{{"step", "R1", {"kept"}}, {"end", "R1", {}}}));
  // The failed append left nothing behind here, so there is no torn line to skip, just one record
  // fewer.
  EXPECT_EQ(skipped, 0u);
}

TEST(Journal, MissingFoldersAreMadeAndTheFilesArePrivate) {
  ScratchDir dir;
  // Two levels of folders are missing, so the making of parents is on trial too.
  const std::string path = dir / "state/dirweed/journal";
  {
    Journal journal(realHost());
    ASSERT_TRUE(succeeded(journal.open(path)));
    ASSERT_TRUE(journal.append({"begin", "R1", {}}, true));
  }
  EXPECT_EQ(listFolder(dir / "state/dirweed"),
            (std::vector<std::string>{"journal", "journal.lock"}));
#ifndef _WIN32
  // Uses lstat, so a link would be judged itself and not its target. The mask drops the file type
  // but keeps the setuid, setgid and sticky bits, which must be clear as well.
  auto modeOf = [](const std::string& p) {
    struct stat st;
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(modeOf(dir / "state"), 0700u);
  EXPECT_EQ(modeOf(dir / "state/dirweed"), 0700u);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path + ".lock"), 0600u);
  // A journal that is a symbolic link is not followed.
  writeFile(dir / "elsewhere", "");
  // The target exists and is empty, which would do for a new journal, so the refusal can only be
  // for the link.
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "linked").c_str()), 0);
  Journal linked(realHost());
  EXPECT_EQ(linked.open(dir / "linked").code(), ELOOP);
#endif
  // A file where a folder is to be, and a folder where the journal is to be.
  writeFile(dir / "file", "x");
  Journal blocked(realHost());
  // A plain file stands where the folder should be. The same object is used for the next failure
  // too, which shows that a failed open leaves it closed and usable.
  EXPECT_EQ(blocked.open(dir / "file/journal").code(), ENOTDIR);
  EXPECT_FALSE(blocked.isOpen());
  makeFolder(dir / "folder");
  EXPECT_FALSE(blocked.open(dir / "folder"));
  EXPECT_FALSE(blocked.isOpen());
}

TEST(Journal, DefaultPathFollowsTheEnvironment) {
  // An unset variable is nullopt, apart from one set to "". On POSIX systems an empty or relative
  // XDG_STATE_HOME falls back to HOME, and a relative HOME gives no path. A trailing separator
  // must not be doubled.
  const struct {
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::string expected;  // empty: none
  } cases[] = {
#ifdef _WIN32
      {{{"LOCALAPPDATA", std::string("C:\\Users\\sysop\\AppData\\Local")}},
       "C:\\Users\\sysop\\AppData\\Local\\dirweed\\journal"},
      {{{"LOCALAPPDATA", std::string("D:\\State\\")}}, "D:\\State\\dirweed\\journal"},
      {{{"LOCALAPPDATA", std::string("relative")}}, ""},
      {{{"LOCALAPPDATA", std::nullopt}}, ""},
#else
      {{{"XDG_STATE_HOME", std::string("/srv/state")}, {"HOME", std::string("/home/sysop")}},
       "/srv/state/dirweed/journal"},
      {{{"XDG_STATE_HOME", std::string("/srv/state/")}, {"HOME", std::nullopt}},
       "/srv/state/dirweed/journal"},
      {{{"XDG_STATE_HOME", std::string("relative")}, {"HOME", std::string("/home/sysop")}},
       "/home/sysop/.local/state/dirweed/journal"},
      {{{"XDG_STATE_HOME", std::string("")}, {"HOME", std::string("/home/sysop")}},
       "/home/sysop/.local/state/dirweed/journal"},
      {{{"XDG_STATE_HOME", std::nullopt}, {"HOME", std::string("/home/sysop")}},
       "/home/sysop/.local/state/dirweed/journal"},
      {{{"XDG_STATE_HOME", std::nullopt}, {"HOME", std::string("home")}}, ""},
      {{{"XDG_STATE_HOME", std::nullopt}, {"HOME", std::nullopt}}, ""},
#endif
  };
  for (const auto& c : cases) {
    // The variables are set on a platform in memory, so the environment of the test process
    // neither changes nor leaks into the result.
    MemoryPlatform host;
    std::string shown;
    for (const auto& v : c.environment) {
      host.setVariable(v.first, v.second);
      shown += v.first + "=" + (v.second ? *v.second : "(unset)") + " ";
    }
    std::string why;
    EXPECT_EQ(Journal::defaultPath(host, &why), c.expected) << shown;
    // A reason must be given exactly when there is no path: the two sides are equal when one of
    // `why` and the path is empty and the other is not.
    EXPECT_EQ(why.empty(), !c.expected.empty()) << shown << why;
  }
}

// Two runs append at once: every record of each is there, whole, in the
// order its run wrote them.
TEST(Journal, RunsAppendingAtOnceLoseAndMixNothing) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  const std::string go = dir / "go";
  OtherRun a(path, "append", go);
  OtherRun b(path, "append", go);
  // Both hold the journal open before either writes.
  for (int waited = 0; listFolder(dir.path()).size() < 4 && waited < 60000; waited += 10)
    sleepMs(10);
  // The four are "journal", "journal.lock" and one "go.<pid>" per child. Counting them works
  // because the scratch folder starts empty and "go" itself is not made yet.
  ASSERT_EQ(listFolder(dir.path()).size(), 4u) << "the journal, its lock and two ready runs";
  writeFile(go, "");
  RunResult ranA = a.finish();
  RunResult ranB = b.finish();
  ASSERT_EQ(ranA.exitStatus, 0) << ranA.err;
  ASSERT_EQ(ranB.exitStatus, 0) << ranB.err;
  std::map<std::string, int> next;
  // Maps each run id, the first line a child printed, to the step number expected next from it.
  // Two equal ids would leave one entry, which the size check catches.
  for (const std::string& out : {ranA.out, ranB.out}) next[out.substr(0, out.find('\n'))] = 0;
  ASSERT_EQ(next.size(), 2u) << "two run ids: " << ranA.out << ranB.out;

  Journal journal(realHost());
  ASSERT_TRUE(journal.open(path));
  uint64_t skipped = 0;
  bool inOrder = true;
  int total = 0;
  int turns = 0;  // one when the runs wrote one after the other
  std::string previous;
  ASSERT_TRUE(journal.read(
      [&](const JournalRecord& record) {
        auto run = next.find(record.run);
        // An unknown run or a wrong field count ends the walk at once, as the assignment's value
        // false is also what the callback returns. A wrong number on the next line only marks the
        // failure and walks on.
        if (run == next.end() || record.fields.size() != 3) return inOrder = false;
        if (record.fields[0] != std::to_string(run->second++)) inOrder = false;
        // Counts changes from one run to the other. AAABBB gives 1 and ABAB gives 3, so more than
        // 1 proves that the runs overlapped; without that the test would say nothing about
        // appending at once.
        if (!previous.empty() && previous != record.run) ++turns;
        previous = record.run;
        ++total;
        return true;
      },
      &skipped));
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(skipped, 0u);
  EXPECT_EQ(total, 2 * kAppendsPerChild);
  // The counter was raised once per record, so it ends at 1500 when the run's records 0 to 1499
  // were all there.
  for (const auto& run : next) EXPECT_EQ(run.second, kAppendsPerChild) << run.first;
  EXPECT_GT(turns, 1) << "the premise: the runs wrote at once";
}

// A run's lock: each run gets a byte of its own, and every other run,
// in this process or another, sees it held until the run lets it go or
// its process ends.
TEST(Journal, ARunsLockIsSeenHeldUntilItIsLetGo) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  // Two journals in one process, each with its own handles on the lock file: the lock must be told
  // apart by handle, not just by process.
  Journal mine(realHost()), other(realHost());
  ASSERT_TRUE(mine.open(path));
  ASSERT_TRUE(other.open(path));
  File held, otherHeld;
  uint64_t byte = 0, otherByte = 0;
  ASSERT_TRUE(succeeded(mine.lockRun(&held, &byte)));
  ASSERT_TRUE(succeeded(other.lockRun(&otherHeld, &otherByte)));
  EXPECT_NE(byte, otherByte);
  EXPECT_TRUE(other.runHolds(byte));
  EXPECT_TRUE(mine.runHolds(otherByte));
  // Closing the handle is what lets the byte go; the journal stays open, and the other run's byte
  // must stay locked.
  held.close();
  EXPECT_FALSE(other.runHolds(byte));
  EXPECT_TRUE(mine.runHolds(otherByte));
  // A journal only named for reading, as a dry run names it, can tell too.
  Journal reading(realHost());
  reading.useForReading(path);
  // This journal was named but not opened, so runHolds() has to manage without a run lock of its
  // own.
  EXPECT_TRUE(reading.runHolds(otherByte));

  const std::string flag = dir / "holding";
  OtherRun holder(path, "hold-run", flag);
  ASSERT_TRUE(waitForFile(flag)) << "the other run holds its lock";
  const uint64_t childByte = std::stoull(readFile(flag + ".byte"));
  EXPECT_TRUE(mine.runHolds(childByte));
  // Removing the flag tells the child to return. The result is checked after finish(), when the
  // process and its locks are gone.
  ASSERT_TRUE(realHost().remove(flag.c_str()));
  RunResult ended = holder.finish();
  ASSERT_EQ(ended.exitStatus, 0) << ended.err;
  EXPECT_FALSE(mine.runHolds(childByte)) << "its process has ended";
}

// A cleared record says that what earlier attempts at its DIR file left
// was dealt with: it stays while an attempt it covers stays, though its
// own run goes, and goes with the attempts.
TEST(Journal, CompactionKeepsAClearedRecordWhileAnAttemptItCoversIsKept) {
  // The file is the second field of an intent record but the first of a cleared one. clearedC
  // names the file of intentK; clearedD names one that no intent here names.
  const JournalRecord runK{"run", "K", {}}, intentK{kJournalIntentType, "K", {"1", "/b/DIR1"}},
      endK{kJournalEndType, "K", {}}, runC{"run", "C", {}},
      clearedC{kJournalClearedType, "C", {"/b/DIR1"}}, endC{kJournalEndType, "C", {}},
      runD{"run", "D", {}}, clearedD{kJournalClearedType, "D", {"/b/DIR2"}},
      endD{kJournalEndType, "D", {}}, runN{"run", "N", {}}, endN{kJournalEndType, "N", {}};
  // With one finished run kept, N stays in both cases. In the first, K has no end record and
  // stays, so clearedC outlives its run C, while clearedD covers nothing and goes with D. In the
  // second, K is finished and dropped, and clearedC goes with the intent it covered.
  const struct {
    const char* what;
    std::vector<JournalRecord> records;
    std::vector<JournalRecord> kept;
  } cases[] = {
      {"the attempt kept among the unfinished runs",
       {runK, intentK, runC, clearedC, endC, runD, clearedD, endD, runN, endN},
       {runK, intentK, clearedC, runN, endN}},
      {"the attempt's run dropped too",
       {runK, intentK, endK, runC, clearedC, endC, runN, endN},
       {runN, endN}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Journal journal(realHost());
    ASSERT_TRUE(journal.open(dir / "journal"));
    for (const JournalRecord& record : c.records) ASSERT_TRUE(journal.append(record, false));
    ASSERT_TRUE(succeeded(journal.compact(1))) << c.what;
    EXPECT_EQ(readAll(journal), c.kept) << c.what;
  }
}

// Records of runs laid out in a journal, and the runs a compaction keeps.
struct Layout {
  const char* what;
  std::vector<std::pair<const char*, std::string>> records;  // type, run
  // The count handed to compact(), and below it the ids of the runs whose records must all
  // survive.
  size_t keep;
  std::set<std::string> kept;
};

std::vector<JournalRecord> recordsOf(const Layout& layout) {
  std::vector<JournalRecord> records;
  // The record's position is its one field, so no two records are equal and a swapped, doubled or
  // missing one shows.
  for (size_t i = 0; i < layout.records.size(); ++i)
    records.push_back({layout.records[i].first, layout.records[i].second, {std::to_string(i)}});
  return records;
}

std::vector<Layout> compactionLayouts() {
  std::vector<Layout> layouts;
  {
    // 15 finished runs and 3 unfinished ones, interleaved.
    Layout many{"15 finished, 3 unfinished", {}, 10, {}};
    // U0, U1 and U2 begin at i = 2, 7 and 12 and have steps at i = 1, 5, 9 and 13, some of them
    // before their begin: a run is known by its id, not by how it starts. Of F0 to F14 the last 10
    // to finish are F5 to F14.
    for (int i = 0; i < 15; ++i) {
      const std::string run = "F" + std::to_string(i);
      many.records.push_back({"begin", run});
      if (i % 5 == 2) many.records.push_back({"begin", "U" + std::to_string(i / 5)});
      many.records.push_back({"step", run});
      if (i % 4 == 1) many.records.push_back({"step", "U" + std::to_string(i / 5)});
      many.records.push_back({"end", run});
      if (i >= 5) many.kept.insert(run);
    }
    many.kept.insert({"U0", "U1", "U2"});
    layouts.push_back(many);
  }
  // B ends before A, though it began later. With one to keep, the place of the end record decides,
  // so A stays.
  layouts.push_back({"the last to finish, not the last to begin",
                     {{"begin", "A"}, {"begin", "B"}, {"end", "B"}, {"step", "A"}, {"end", "A"}},
                     1,
                     {"A"}});
  layouts.push_back(
      {"none finished kept", {{"begin", "A"}, {"end", "A"}, {"begin", "B"}}, 0, {"B"}});
  {
    Layout open{
        "more unfinished runs than are kept: the newest by their latest record", {}, 10, {}};
    // 105 runs begin, five more than are kept, and none ends. The late step of U0 then makes the
    // oldest run the one with the newest record.
    const int runs = static_cast<int>(kUnfinishedRunsKept) + 5;
    for (int i = 0; i < runs; ++i) open.records.push_back({"begin", "U" + std::to_string(i)});
    open.records.push_back({"step", "U0"});
    open.kept.insert("U0");
    // U0 takes one of the 100 places, and the 99 others go to U6 to U104, so U1 to U5 are dropped.
    for (int i = 6; i < runs; ++i) open.kept.insert("U" + std::to_string(i));
    layouts.push_back(open);
  }
  return layouts;
}

TEST(Journal, CompactionKeepsTheUnfinishedRunsAndTheLastFinishedOnes) {
  for (const Layout& layout : compactionLayouts()) {
    ScratchDir dir;
    const std::string path = dir / "journal";
    const std::vector<JournalRecord> records = recordsOf(layout);
    std::vector<JournalRecord> expected;
    for (const JournalRecord& record : records)
      if (layout.kept.count(record.run)) expected.push_back(record);
    // With nothing to drop compact() rewrites nothing, and the checks below would pass without
    // trying the rewrite.
    ASSERT_LT(expected.size(), records.size()) << layout.what << ": the premise, a run to drop";
    Journal journal(realHost());
    ASSERT_TRUE(journal.open(path));
    for (const JournalRecord& record : records) ASSERT_TRUE(journal.append(record, false));
    // A damaged line stays: it is not the compaction's to drop.
    {
      // Opened past the Journal class, which would not write such a line. This touches the journal
      // file and not its lock, so it does not stand in the way of the compaction.
      File file = File::openAppend(realHost(), path.c_str());
      ASSERT_TRUE(file.isOpen());
      EXPECT_TRUE(file.appendRecord("damaged\n", 8, false));
      EXPECT_TRUE(file.close());
    }
    ASSERT_TRUE(succeeded(journal.compact(layout.keep))) << layout.what;
    uint64_t skipped = 9;
    EXPECT_EQ(readAll(journal, &skipped), expected) << layout.what;
    EXPECT_EQ(skipped, 1u) << layout.what;
    // The "journal.new" copy must be gone, renamed over the journal.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"journal", "journal.lock"})) << layout.what;
    // Still open, and appending to the new journal.
    ASSERT_TRUE(journal.isOpen()) << layout.what;
    ASSERT_TRUE(journal.append({"begin", "NEW", {}}, true));
    expected.push_back({"begin", "NEW", {}});
    // readAll() opens the file by its path. Had the journal kept its handle on the replaced file,
    // the new record would have gone there and be missing here.
    EXPECT_EQ(readAll(journal), expected) << layout.what;
  }
}

// What a compaction cannot read may be anyone's: a damaged record, a
// line far too long to be one, a torn last line, text that was never a
// journal's. It stays where it stood, byte for byte; only old runs go.
TEST(Journal, CompactionKeepsEveryLineItCannotReadWhereItStood) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  const std::string header = encodeJournalRecord({kJournalHeaderType, "-", {"1"}});
  const JournalRecord oldStart{"begin", "OLD", {}}, oldEnd{"end", "OLD", {}};
  const JournalRecord newStart{"begin", "NEW", {}}, newEnd{"end", "NEW", {}};
  std::string damaged = encodeJournalRecord({"step", "OLD", {"middle"}});
  damaged[damaged.find("middle")] = 'n';
  const std::string overlong(kJournalLineLimit + 10, 'o');
  const std::string text = "dirweed: 1 DIR file, 1 rewritten\n";
  // OLD's records lie around the unreadable lines, so those have to be kept from the midst of a
  // run that goes. The damaged line still spells "OLD", but as it does not decode it belongs to no
  // run. OLD and NEW are both finished; NEW ends last and is the one kept by compact(1).
  writeFile(path, header + encodeJournalRecord(oldStart) + damaged + text + overlong + "\n" +
                      encodeJournalRecord(oldEnd) + header + encodeJournalRecord(newStart) +
                      encodeJournalRecord(newEnd) + "torn recor");
  Journal journal(realHost());
  ASSERT_TRUE(journal.open(path));
  ASSERT_TRUE(succeeded(journal.compact(1)));
  // The kept bytes are the same but for one: the torn last line gains a "\n", so that what is
  // written after it starts a line of its own.
  EXPECT_EQ(readFile(path), header + damaged + text + overlong + "\n" +
                                encodeJournalRecord(newStart) + encodeJournalRecord(newEnd) +
                                "torn recor\n")
      << "the old run and the second header go; nothing else";
}

TEST(Journal, CompactionWithNothingToDropRewritesNothing) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  Journal journal(realHost());
  ASSERT_TRUE(journal.open(path));
  // Three finished runs and three to keep, plus an unfinished one that stays anyway: exactly at
  // the limit, where an off-by-one would drop A.
  for (const char* run : {"A", "B", "C"}) {
    ASSERT_TRUE(journal.append({"begin", run, {}}, false));
    ASSERT_TRUE(journal.append({"end", run, {}}, false));
  }
  ASSERT_TRUE(journal.append({"begin", "OPEN", {}}, true));
  const std::string before = readFile(path);
  FileInfo was;
  ASSERT_TRUE(realHost().pathInfo(path.c_str(), false, &was));
  ASSERT_TRUE(journal.compact(3));
  FileInfo now;
  ASSERT_TRUE(realHost().pathInfo(path.c_str(), false, &now));
  // A rewrite would rename a new file over the journal, so the file's identity is compared too;
  // equal bytes alone could also come from a needless copy.
  EXPECT_TRUE(now.sameFile(was));
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"journal", "journal.lock"}));
}

// While another run holds the journal open, a compaction leaves it as it
// is; once that run is gone, it compacts.
TEST(Journal, CompactionWaitsForNoRunButSkipsWhileAnotherIsOpen) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  const std::string flag = dir / "holding";
  Journal journal(realHost());
  ASSERT_TRUE(journal.open(path));
  // Twelve finished runs, two more than compact(10) keeps, so there is something to drop as soon
  // as the lock can be had.
  for (int i = 0; i < 12; ++i) {
    const std::string run = "R" + std::to_string(i);
    ASSERT_TRUE(journal.append({"begin", run, {}}, false));
    ASSERT_TRUE(journal.append({"end", run, {}}, false));
  }
  const std::string before = readFile(path);
  OtherRun holder(path, "hold", flag);
  ASSERT_TRUE(waitForFile(flag)) << "the other run holds the journal open";
  // A busy lock counts as success, not as failure. To try for it the journal gave up its own
  // shared lock, so the checks that follow also see that it is open again.
  EXPECT_TRUE(journal.compact(10));
  EXPECT_EQ(readFile(path), before);
  EXPECT_TRUE(journal.isOpen());
  ASSERT_TRUE(realHost().remove(flag.c_str()));
  // The child must have ended before the next compaction: until then it may still hold its shared
  // lock, and the compaction would skip again.
  RunResult held = holder.finish();
  ASSERT_EQ(held.exitStatus, 0) << held.err;

  EXPECT_TRUE(journal.compact(10));
  std::vector<JournalRecord> records = readAll(journal);
  // R0 and R1 are gone, and the ten runs left have two records each.
  ASSERT_EQ(records.size(), 20u);
  EXPECT_EQ(records.front().run, "R2");
}

TEST(Journal, AFailedCompactionLeavesTheJournalAsItWas) {
  const struct {
    const char* what;
    Call kind;
  } faults[] = {{"the copy", Call::kWrite},
                {"the flush of the copy", Call::kSync},
                {"the rename over the journal", Call::kRename}};
  for (const auto& f : faults) {
    ScratchDir dir;
    const std::string path = dir / "journal";
    FaultPlatform fault;
    Journal journal(fault);
    ASSERT_TRUE(journal.open(path));
    // Three finished runs against one to keep, so that the compaction has to copy, flush and
    // rename, and can reach each fault.
    for (int i = 0; i < 3; ++i) {
      const std::string run = "R" + std::to_string(i);
      ASSERT_TRUE(journal.append({"begin", run, {}}, false));
      ASSERT_TRUE(journal.append({"end", run, {}}, false));
    }
    const std::string before = readFile(path);
    // The opening and the six appends made calls of their own; counting anew puts the failure on
    // the first call of its kind inside compact().
    fault.resetCounts();
    fault.failAt(f.kind, 1);
    const Status compacted = journal.compact(1);
    const int error = compacted.code();
    EXPECT_FALSE(compacted) << f.what;
    EXPECT_EQ(error, EIO) << f.what;
    EXPECT_EQ(readFile(path), before) << f.what;
    // The half-made "journal.new" must be removed on each of these failures.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"journal", "journal.lock"})) << f.what;
    // compact() lets go of the journal's lock and file on its way, so a failure must also bring
    // the journal back to a state that can append.
    EXPECT_TRUE(journal.isOpen()) << f.what;
    EXPECT_TRUE(journal.append({"begin", "NEXT", {}}, true)) << f.what;
  }
}

// Holds the run lock of the journal at `path` exclusively, as a compacting
// run does, until destroyed.
class Compacting {
 public:
  explicit Compacting(const std::string& path) {
    // In a fresh scratch folder no journal has been opened yet, so this also makes the lock file.
    // The lock is put into held_, which outlives `file`.
    File file = File::openAppend(realHost(), (path + ".lock").c_str());
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.lock(&held_), Platform::kLocked);
  }
  void release() { held_.close(); }

 private:
  File held_;
};

TEST(Journal, OpenWaitsWhileAnotherRunCompacts) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  Compacting other(path);
  // Starts as a failure, so that the success checked at the end can only come from open() itself.
  Status opened = Status::failure(EINVAL);
  bool done = false;
  Journal journal(realHost());
  // open() blocks while the lock is held, so it runs on a thread of its own and leaves this one
  // free to release the lock.
  std::thread opener([&] {
    opened = journal.open(path);
    done = true;
  });
  sleepMs(300);
  const bool waited = !done;
  // Must come before the join, which would otherwise last until open() gave up after kLockWaitMs,
  // two minutes.
  other.release();
  opener.join();
  EXPECT_TRUE(waited) << "open did not wait for the compacting run";
  EXPECT_TRUE(succeeded(opened));
  EXPECT_TRUE(journal.append({"begin", "R1", {}}, true));
}

TEST(Journal, ABreakEndsTheWaitForACompactingRun) {
  ScratchDir dir;
  const std::string path = dir / "journal";
  Compacting other(path);
  FaultPlatform host;
  // The lock is held to the end of the test, so the break after 200 ms is what can end the wait
  // early. The thread uses `host`, which is declared before it and joined on before it goes.
  std::thread breaker([&host] {
    sleepMs(200);
    host.requestBreak();
  });
  Journal journal(host);
  const Status opened = journal.open(path);
  const int error = opened.code();
  breaker.join();
  EXPECT_FALSE(opened);
  // Tells the break apart from a wait that ran out, which would give EWOULDBLOCK.
  EXPECT_EQ(error, EINTR);
  EXPECT_FALSE(journal.isOpen());
}

}  // namespace
