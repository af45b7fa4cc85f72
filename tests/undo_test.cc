// dirweed --undo on a board's DIR files: what it puts back, what it keeps
// (uploads since the run), what it refuses (files edited or replaced
// since), and the journal it reads.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/journal.h"
#include "app/run_journal.h"
#include "support/board.h"
#include "support/fault_platform.h"
#include "support/rewrite_checks.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"
#include "support/texts.h"

namespace {

const std::string kDir1 =
    crlf({"=====[  Utilities  ]=====", "KEEP.ZIP    1  01-01-94  kept",
          "DROP.ZIP    2  01-01-94  gone", "                               | gone too",
          "MID.ZIP     3  01-01-94  kept", "GONE.ARJ    4  01-01-94  gone as well",
          "LAST.ZIP    5  01-01-94  kept"}) +
    "\x1a";
const std::string kDir1Filtered =
    crlf({"=====[  Utilities  ]=====", "KEEP.ZIP    1  01-01-94  kept",
          "MID.ZIP     3  01-01-94  kept", "LAST.ZIP    5  01-01-94  kept"}) +
    "\x1a";
const std::string kDir2 = crlf({"OLD.ZIP     1  01-01-94  goes", "NEW.ZIP     2  01-01-94  stays"});
const std::string kDir2Filtered = crlf({"NEW.ZIP     2  01-01-94  stays"});
// Holds no listed name; its older backup holds one.
const std::string kDir3 = crlf({"OTHER.ZIP   1  01-01-94  stays"});
const std::string kDir3Backup = crlf({"DROP.ZIP    2  01-01-94  long gone"});
const std::string kUpload = "UPLOAD.ZIP  9  12-24-26  new upload\r\n";

const Board::Files kBoard = {
    {"DIR1", kDir1},
    {"DIR2", kDir2},
    {"DIR3", kDir3},
    {"DIR3.BAK", kDir3Backup},
    {"DIRS.LST", "DIR1\r\nDIR2\r\nDIR3\r\n"},
    {"REMOVE.LST", "DROP.ZIP\r\nGONE.ARJ\r\nOLD.ZIP\r\n"},
};

// The records of the journal at `path`.
std::vector<JournalRecord> recordsIn(const std::string& path) {
  std::vector<JournalRecord> records;
  std::istringstream lines(readFile(path));
  JournalRecord record;
  for (std::string line; std::getline(lines, line);)
    if (decodeJournalRecord(line, &record)) records.push_back(record);
  return records;
}

// The run records of the journal's runs that have none of type "end".
std::vector<JournalRecord> unfinishedRuns(const std::string& path) {
  const std::vector<JournalRecord> records = recordsIn(path);
  std::vector<JournalRecord> runs;
  for (const JournalRecord& record : records) {
    bool ended = false;
    for (const JournalRecord& later : records)
      ended = ended || (later.type == kJournalEndType && later.run == record.run);
    if (record.type == "run" && !ended) runs.push_back(record);
  }
  return runs;
}

// After run A, the board takes an upload of a listed name into DIR2 and
// DIR3 each (DIR1 ends in a Ctrl-Z, after which nothing is weeded); run B
// weeds them out again.
struct SecondRun {
  const std::string dir2Upload = "OLD.ZIP     7  12-24-26  uploaded again\r\n";
  const std::string dir3Upload = "DROP.ZIP    8  12-24-26  uploaded again\r\n";
  explicit SecondRun(const Board& board) {
    board.append("DIR2", dir2Upload);
    board.append("DIR3", dir3Upload);
  }
  // Run B, stopped by `event` after DIR2 and before DIR3's new file.
  static Seam afterDir2(Seam::Event event, const std::string& holdFlag = "") {
    Seam seam;
    seam.event = event;
    // Every host is asked for a file without a name first.
    seam.kind = Call::kCreateUnnamed;
    seam.n = 2;
    seam.holdFlag = holdFlag;
    return seam;
  }
};

// A run still going has no end record, as a killed one has none; it is
// told apart by its lock. Run B is held after DIR2: an undo does not take
// B's half-done work for a killed run's. It waits up to --wait for B and
// stops, undoing nothing; started again, it waits while B goes on, and
// once B has ended it undoes the whole of B.
TEST(Undo, WaitsForARunStillGoingAndThenUndoesItWhole) {
  Board board(kBoard);
  ASSERT_EQ(board.weed().exitStatus, 0);
  SecondRun b(board);
  ScratchDir flags;
  const Seam hold = SecondRun::afterDir2(Seam::kHold, flags / "held");
  StartedThroughSeam runB({"--journal", board.journal(), "REMOVE.LST", "DIRS.LST"},
                          board.dir.path(), hold);
  ASSERT_TRUE(waitWhileRunning(runB, kHangSeconds, [&] { return fileExists(hold.holdFlag); }))
      << readFile(runB.stderrPath());
  // The premise: B rewrote DIR2, not yet DIR3, and has no end record.
  ASSERT_EQ(readFile(board.dir / "DIR2"), kDir2Filtered);
  ASSERT_EQ(readFile(board.dir / "DIR3"), kDir3 + b.dir3Upload);
  const std::vector<JournalRecord> going = unfinishedRuns(board.journal());
  ASSERT_EQ(going.size(), 1u);
  const std::string idB = going[0].run;

  RunResult refused = board.undo({"--wait", "0"});
  EXPECT_EQ(refused.exitStatus, 2) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("dirweed: the run " + idB +
                             " is still going; run dirweed --undo again once it has ended\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2Filtered) << "B's half-done work was undone";
  EXPECT_EQ(readFile(board.dir / "DIR2.BAK"), kDir2Filtered + b.dir2Upload);

  RunOptions options;
  options.cwd = board.dir.path();
  StartedBinary waiting(dirweedBinary(), {"--journal", board.journal(), "--wait", "120", "--undo"},
                        options);
  const std::string waitingText = "the run " + idB + " is still going; waiting up to 120 s";
  ASSERT_TRUE(waitWhileRunning(waiting, kHangSeconds, [&] {
    return readFile(waiting.stderrPath()).find(waitingText) != std::string::npos;
  })) << readFile(waiting.stderrPath());
  EXPECT_TRUE(waiting.running());
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2Filtered);

  ASSERT_EQ(std::remove(hold.holdFlag.c_str()), 0);
  RunResult rb = runB.finish(kHangSeconds);
  RunResult undone = waiting.finish(kHangSeconds);
  EXPECT_EQ(rb.exitStatus, 0) << rb.err;
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_EQ(undone.out, "Processing DIR2\nRestoring OLD.ZIP\nProcessing DIR3\nRestoring DROP.ZIP\n"
                        "dirweed: 2 DIR files, 2 restored, 2 entries put back\n");
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2Filtered + b.dir2Upload);
  EXPECT_EQ(readFile(board.dir / "DIR3"), kDir3 + b.dir3Upload);
}

// A run killed outright after DIR2 lets its lock go with its process: the
// undo takes it for killed at once, and undoes what it did.
TEST(Undo, UndoesARunKilledOutrightAtOnce) {
  Board board(kBoard);
  ASSERT_EQ(board.weed().exitStatus, 0);
  SecondRun b(board);
  RunResult killed = runThroughSeam({"--journal", board.journal(), "REMOVE.LST", "DIRS.LST"},
                                    board.dir.path(), SecondRun::afterDir2(Seam::kKill));
  ASSERT_NE(killed.exitStatus, 0) << killed.err;
  ASSERT_EQ(readFile(board.dir / "DIR2"), kDir2Filtered);
  ASSERT_EQ(readFile(board.dir / "DIR3"), kDir3 + b.dir3Upload);
  // The premise: the killed run held a lock, and named it.
  const std::vector<JournalRecord> unfinished = unfinishedRuns(board.journal());
  ASSERT_EQ(unfinished.size(), 1u);
  uint64_t byte = 0;
  ASSERT_GT(unfinished[0].fields.size(), kRunLockField);
  ASSERT_TRUE(parseNumberField(unfinished[0].fields[kRunLockField], &byte));

  RunResult undone = board.undo({"--wait", "120"});
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_EQ(undone.err.find("still going"), std::string::npos) << undone.err;
  EXPECT_EQ(undone.out, "Processing DIR2\nRestoring OLD.ZIP\n"
                        "dirweed: 1 DIR file, 1 restored, 1 entry put back\n");
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2Filtered + b.dir2Upload);
  EXPECT_EQ(readFile(board.dir / "DIR3"), kDir3 + b.dir3Upload);
}

TEST(Undo, PutsBackWhatTheRunTookOutAndTouchesNothingElse) {
  Board board(kBoard);
  RunResult weeded = board.weed();
  ASSERT_EQ(weeded.exitStatus, 0) << weeded.err;
  ASSERT_EQ(readFile(board.dir / "DIR1"), kDir1Filtered);
  ASSERT_EQ(readFile(board.dir / "DIR2"), kDir2Filtered);

  RunResult undone = board.undo();
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_EQ(undone.out, "Processing DIR1\nRestoring DROP.ZIP\nRestoring GONE.ARJ\n"
                        "Processing DIR2\nRestoring OLD.ZIP\n"
                        "dirweed: 2 DIR files, 2 restored, 3 entries put back\n");
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);
  // The run left DIR3 alone, so the undo does too, though its older backup
  // holds a listed entry.
  EXPECT_EQ(readFile(board.dir / "DIR3"), kDir3);
  EXPECT_EQ(readFile(board.dir / "DIR3.BAK"), kDir3Backup);
  // The DIR files as the run left them are the backups now.
  EXPECT_EQ(readFile(board.dir / "DIR1.BAK"), kDir1Filtered);
  EXPECT_EQ(board.dir.list(),
            (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIR2", "DIR2.BAK", "DIR3", "DIR3.BAK",
                                      "DIRS.LST", "REMOVE.LST"}));

  // One run back only.
  RunResult again = board.undo();
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_NE(again.err.find("was undone already; nothing to undo"), std::string::npos) << again.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);

  // The same lists again redo the run.
  RunResult redone = board.weed();
  EXPECT_EQ(redone.exitStatus, 0) << redone.err;
  EXPECT_EQ(redone.out, weeded.out);
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1Filtered);
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2Filtered);
}

// The board keeps appending uploads after the run: an undo keeps them, and
// weeding again afterwards gives what the first run gave, uploads and all.
TEST(Undo, KeepsTheUploadsMadeSinceTheRun) {
  Board board(kBoard);
  ASSERT_EQ(board.weed().exitStatus, 0);
  board.append("DIR1", kUpload);
  RunResult undone = board.undo();
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  // The Ctrl-Z the old file ended with stays where it was, the upload after it.
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1 + kUpload);
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);
  ASSERT_EQ(board.weed().exitStatus, 0);
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1Filtered + kUpload);
}

TEST(Undo, RefusesAFileEditedOrReplacedSinceTheRun) {
  const struct {
    const char* what;
    void (*change)(const Board&);
    const char* reason;
  } cases[] = {
      {"edited in the middle",
       [](const Board& b) {
         std::string bytes = readFile(b.dir / "DIR1");
         bytes[bytes.find("MID.ZIP")] = 'm';
         writeFile(b.dir / "DIR1", bytes);
       },
       "dirweed: DIR1: edited since the run; left as it is\n"},
      {"saved by an editor, as a new file",
       [](const Board& b) {
         writeFile(b.dir / "DIR1.tmp", readFile(b.dir / "DIR1"));
         std::remove((b.dir / "DIR1").c_str());
         std::rename((b.dir / "DIR1.tmp").c_str(), (b.dir / "DIR1").c_str());
       },
       "dirweed: DIR1: edited since the run; left as it is\n"},
      {"its backup replaced",
       [](const Board& b) { writeFile(b.dir / "DIR1.BAK", "something else\r\n"); },
       "dirweed: DIR1: its backup was replaced since; left as it is\n"},
      {"its backup edited in place, keeping its size",
       [](const Board& b) {
         std::string bytes = readFile(b.dir / "DIR1.BAK");
         bytes[bytes.find("DROP.ZIP")] = 'd';
         FILE* f = std::fopen((b.dir / "DIR1.BAK").c_str(), "r+b");
         ASSERT_NE(f, nullptr);
         std::fwrite(bytes.data(), 1, bytes.size(), f);
         std::fclose(f);
       },
       "dirweed: DIR1: its backup was replaced since; left as it is\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(kBoard);
    ASSERT_EQ(board.weed().exitStatus, 0);
    c.change(board);
    const std::string dir1 = readFile(board.dir / "DIR1");
    const std::string backup = readFile(board.dir / "DIR1.BAK");
    RunResult undone = board.undo();
    EXPECT_EQ(undone.exitStatus, 2) << undone.err;
    EXPECT_NE(undone.err.find(c.reason), std::string::npos) << undone.err;
    EXPECT_EQ(readFile(board.dir / "DIR1"), dir1);
    EXPECT_EQ(readFile(board.dir / "DIR1.BAK"), backup);
    // The other file is undone all the same.
    EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);
  }
}

// A DIR file of many read blocks, with its removed entries far into it:
// what comes before them is copied whole, and every byte of both files
// goes through the checksums.
TEST(Undo, PutsBackABigFileByteForByte) {
  Board board(kBoard);
  std::string big = "=====[  CD-ROM collection  ]=====\r\n";
  for (int i = 0; i < 30000; ++i) {
    big += "FILE" + std::to_string(i) + ".ZIP   12345  01-01-94  entry " + std::to_string(i) +
           "\r\n                               | a second line of description\r\n";
    if (i == 20000) big += "DROP.ZIP    2  01-01-94  gone\r\n";
  }
  big += "\x1a";
  // The premise: the file spans several reads, the entry far past the first.
  ASSERT_GT(big.size(), 4u * 256 * 1024);
  ASSERT_GT(big.find("DROP.ZIP"), 2u * 256 * 1024);
  writeFile(board.dir / "DIR1", big);
  ASSERT_EQ(board.weed().exitStatus, 0);
  const std::string weeded = readFile(board.dir / "DIR1");
  ASSERT_EQ(weeded.size(), big.size() - std::string("DROP.ZIP    2  01-01-94  gone\r\n").size());
  board.append("DIR1", kUpload);
  RunResult undone = board.undo();
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_TRUE(readFile(board.dir / "DIR1") == big + kUpload) << "DIR1 is not the original";
  EXPECT_TRUE(readFile(board.dir / "DIR1.BAK") == weeded + kUpload);
}

// A run that failed on every file it tried rewrote nothing: the undo goes
// to the run before it.
TEST(Undo, ARunThatRewroteNothingLeavesTheRunBeforeItToUndo) {
  Board board(kBoard);
  ASSERT_EQ(board.weed().exitStatus, 0);
  writeFile(board.dir / "AREA9", crlf({"OLD.ZIP 1 x", std::string(20000, 'x'), "KEEP.ZIP 2 y"}));
  writeFile(board.dir / "DIRS.LST", "AREA9\r\n");
  RunResult failed = board.weed();
  ASSERT_EQ(failed.exitStatus, 2) << failed.err;
  RunResult undone = board.undo();
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);
}

// A run a break stopped after it had rewritten DIR1: DIR1 can be undone,
// and the break named the file it stopped.
TEST(Undo, UndoesARunABreakStopped) {
  Board board(kBoard);
  Seam seam;
  seam.event = Seam::kBreak;
  // Every host is asked for a file without a name first.
  seam.kind = Call::kCreateUnnamed;
  seam.n = 2;  // DIR1 is done; DIR2's new file is next
  RunResult stopped = runThroughSeam({"--journal", board.journal(), "REMOVE.LST", "DIRS.LST"},
                                     board.dir.path(), seam);
  ASSERT_EQ(stopped.exitStatus, 1) << stopped.err;
  // The premise: the break came after DIR1 was rewritten and before DIR2 was.
  ASSERT_EQ(readFile(board.dir / "DIR1"), kDir1Filtered);
  ASSERT_EQ(readFile(board.dir / "DIR2"), kDir2);
  EXPECT_TRUE(endsWith(stopped.err, "Ctrl Break Caught, Cleaning up. \ndirweed: DIR2: left "
                                    "unchanged\n"))
      << stopped.err;
  RunResult undone = board.undo();
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_EQ(undone.out, "Processing DIR1\nRestoring DROP.ZIP\nRestoring GONE.ARJ\n"
                        "dirweed: 1 DIR file, 1 restored, 2 entries put back\n");
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);
}

TEST(Undo, UndoesAKeepTextRun) {
  Board board(kBoard);
  const std::string listing =
      crlf({"DROP.ZIP    2  01-01-94  gone", "                               | gone too", "",
            "------------------------------", "KEEP.ZIP    1  01-01-94  kept"});
  writeFile(board.dir / "DIR1", listing);
  ASSERT_EQ(board.weed({"--keep-text"}).exitStatus, 0);
  ASSERT_EQ(readFile(board.dir / "DIR1"),
            crlf({"", "------------------------------", "KEEP.ZIP    1  01-01-94  kept"}));
  RunResult undone = board.undo();
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), listing);
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);
}

TEST(Undo, ADryRunSaysWhatItWouldDoAndTouchesNothing) {
  Board board(kBoard);
  ASSERT_EQ(board.weed().exitStatus, 0);
  const std::vector<std::string> files = board.dir.list();
  const std::string journal = readFile(board.journal());
  RunResult dry = board.undo({"-n"});
  EXPECT_EQ(dry.exitStatus, 0) << dry.err;
  EXPECT_EQ(dry.out, "Processing DIR1\nRestoring DROP.ZIP\nRestoring GONE.ARJ\n"
                     "Processing DIR2\nRestoring OLD.ZIP\n"
                     "dirweed: 2 DIR files, 2 would be restored, 3 entries would be put back\n");
  EXPECT_NE(dry.err.find("dirweed: DIR1: would get back what the run took out\n"),
            std::string::npos)
      << dry.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1Filtered);
  EXPECT_EQ(board.dir.list(), files);
  EXPECT_EQ(readFile(board.journal()), journal);
  // The real undo is still to come.
  EXPECT_EQ(board.undo().exitStatus, 0);
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
}

// A crash while a record is appended leaves it torn: it is passed over,
// and what came before it still counts.
TEST(Undo, ADryRunWithoutAJournalMakesNone) {
  Board board(kBoard);
  RunResult dry = board.undo({"-n"});
  EXPECT_EQ(dry.exitStatus, 0) << dry.err;
  EXPECT_NE(dry.err.find("nothing to undo"), std::string::npos) << dry.err;
  EXPECT_EQ(board.state.list(), std::vector<std::string>());
}

TEST(Undo, ATornLastRecordIsPassedOver) {
  Board board(kBoard);
  ASSERT_EQ(board.weed().exitStatus, 0);
  const std::string journal = readFile(board.journal());
  // The premise: the journal holds whole records.
  ASSERT_TRUE(endsWith(journal, "\n"));
  writeFile(board.journal(), journal + "run 20261224T101010.000Z-1-1-ab weed - REMOVE.L");
  RunResult undone = board.undo();
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);
}

// The journal refuses the record that says a rewrite is done, after the
// record of the new file: the message says what --undo will then do, and
// --undo does it.
TEST(Undo, ARewriteWhoseDoneRecordIsLostIsStillUndone) {
  // Which record of a run's journal is the done record, learnt from a run
  // of a board of its own: each record is one append.
  int doneRecord = 0;
  {
    Board twin(kBoard);
    writeFile(twin.dir / "DIRS.LST", "DIR1\r\n");
    ASSERT_EQ(twin.weed().exitStatus, 0);
    int record = 0;
    for (const std::string& line : lines(readFile(twin.journal()))) {
      if (line.empty()) continue;
      ++record;
      if (startsWith(line, "done ")) doneRecord = record;
    }
    ASSERT_GT(doneRecord, 0) << readFile(twin.journal());
  }
  Board board(kBoard);
  writeFile(board.dir / "DIRS.LST", "DIR1\r\n");
  Seam seam;
  seam.event = Seam::kFail;
  seam.kind = Call::kAppendRecord;
  seam.n = doneRecord;
  RunResult weeded = runThroughSeam({"--journal", board.journal(), "REMOVE.LST", "DIRS.LST"},
                                    board.dir.path(), seam);
  EXPECT_EQ(weeded.exitStatus, 2) << weeded.err;
  // The premise: the file was put in place, and the journal has its new
  // record but no done record.
  ASSERT_EQ(readFile(board.dir / "DIR1"), kDir1Filtered);
  const std::string journal = readFile(board.journal());
  ASSERT_NE(journal.find("\nnew "), std::string::npos) << journal;
  ASSERT_EQ(journal.find("\ndone "), std::string::npos) << journal;
  EXPECT_NE(weeded.err.find("dirweed: DIR1: rewritten, but the journal cannot say so "
                            "(Input/output error); --undo will restore it all the same\n"),
            std::string::npos)
      << weeded.err;
  EXPECT_EQ(weeded.err.find("leave"), std::string::npos) << weeded.err;

  RunResult undone = board.undo();
  EXPECT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_EQ(undone.out, "Processing DIR1\nRestoring DROP.ZIP\nRestoring GONE.ARJ\n"
                        "dirweed: 1 DIR file, 1 restored, 2 entries put back\n");
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
}

// The journal is rewritten so that DIR1's record names another backup,
// the same file under another name: no rewrite of this program ever makes
// such a record, and the undo leaves DIR1 as it is.
TEST(Undo, LeavesAFileWhoseRecordNamesAnotherBackupThanItsOwn) {
  Board board(kBoard);
  ASSERT_EQ(board.weed().exitStatus, 0);
  ASSERT_EQ(std::rename((board.dir / "DIR1.BAK").c_str(), (board.dir / "ELSE.BAK").c_str()), 0);
  std::string forged;
  int changed = 0;
  const std::string journal = readFile(board.journal());
  for (size_t at = 0; at < journal.size();) {
    const size_t end = journal.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = journal.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    JournalRecord record;
    ASSERT_TRUE(decodeJournalRecord(line, &record)) << line;
    if (record.type == "intent" && endsWith(record.fields[2], "DIR1.BAK")) {
      record.fields[2].replace(record.fields[2].size() - 8, 8, "ELSE.BAK");
      ++changed;
    }
    forged += encodeJournalRecord(record);
  }
  ASSERT_EQ(changed, 1) << "the premise: the record of DIR1's rewrite";
  writeFile(board.journal(), forged);

  RunResult r = board.undo();
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("ELSE.BAK as its backup, which is not its own"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1Filtered);
  EXPECT_EQ(readFile(board.dir / "ELSE.BAK"), kDir1);
  // The other file of the run is undone.
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);
}

// What stands under the DIR file's name is not the file the run left, and
// no try could make it so: the undo says it once, makes no attempt at the
// file, undoes the others, and a second --undo has nothing left to do.
TEST(Undo, ADirFileRenamedOrReplacedByALinkIsRefusedOnce) {
  const struct {
    const char* what;
    std::function<void(const ScratchDir&)> change;
    const char* said;
  } cases[] = {
      {"renamed",
       [](const ScratchDir& dir) {
         ASSERT_EQ(std::rename((dir / "DIR1").c_str(), (dir / "DIR1.OLD").c_str()), 0);
       },
       "dirweed: DIR1: not there any more: renamed or removed since the run; left as it is\n"},
#ifndef _WIN32
      {"replaced by a link to the same file",
       [](const ScratchDir& dir) {
         ASSERT_EQ(std::rename((dir / "DIR1").c_str(), (dir / "DIR1.REAL").c_str()), 0);
         ASSERT_EQ(symlink("DIR1.REAL", (dir / "DIR1").c_str()), 0);
       },
       "dirweed: DIR1: replaced by a link since the run; left as it is\n"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(kBoard);
    ASSERT_EQ(board.weed().exitStatus, 0);
    c.change(board.dir);
    const size_t attempts = countOf(readFile(board.journal()), "\nintent ");
    RunResult undone = board.undo();
    EXPECT_EQ(undone.exitStatus, 2);
    EXPECT_EQ(undone.out, "Processing DIR1\nProcessing DIR2\nRestoring OLD.ZIP\n"
                          "dirweed: 2 DIR files, 1 restored, 1 entry put back, 1 failed\n");
    EXPECT_EQ(countOf(undone.err, c.said), 1u) << undone.err;
    EXPECT_EQ(countOf(undone.err, "again"), 0u) << undone.err;
    // Nothing was tried at DIR1: the journal holds DIR2's attempt alone.
    EXPECT_EQ(countOf(readFile(board.journal()), "\nintent "), attempts + 1);
    EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);

    RunResult again = board.undo();
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(countOf(again.err, "was undone already; nothing to undo"), 1u) << again.err;
  }
}

// An upload lands while the undo puts DIR1 back: it reads the file again
// and puts back what the run took out once, saying each entry once.
TEST(Undo, AFileThatChangedDuringTheUndoIsRestoredOnceItIsStill) {
  Board board(kBoard);
  ASSERT_EQ(board.weed().exitStatus, 0);
  ScratchDir flags;
  Seam hold;
  hold.event = Seam::kHold;
  // The first file's new file takes the old one's owner and mode just
  // before it would take its name.
  hold.kind = Call::kCopyOwnerAndMode;
  hold.n = 1;
  hold.holdFlag = flags / "held";
  StartedThroughSeam undo({"--journal", board.journal(), "--undo"}, board.dir.path(), hold);
  ASSERT_TRUE(waitWhileRunning(undo, kHangSeconds, [&] { return fileExists(hold.holdFlag); }))
      << readFile(undo.stderrPath());
  board.append("DIR1", kUpload);
  ASSERT_EQ(std::remove(hold.holdFlag.c_str()), 0);
  RunResult r = undo.finish(kHangSeconds);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The premise: the first try saw the upload, and a second one was made.
  EXPECT_EQ(countOf(r.err, "dirweed: DIR1: changed while it was read; reading it again\n"), 1u)
      << r.err;
  EXPECT_EQ(r.out, "Processing DIR1\nRestoring DROP.ZIP\nRestoring GONE.ARJ\n"
                   "Processing DIR2\nRestoring OLD.ZIP\n"
                   "dirweed: 2 DIR files, 2 restored, 3 entries put back\n");
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1 + kUpload);
  EXPECT_EQ(readFile(board.dir / "DIR2"), kDir2);
}

TEST(Undo, NothingToUndoWithoutARun) {
  Board board(kBoard);
  RunResult r = board.undo();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("holds no run to undo; nothing to undo"), std::string::npos) << r.err;
  // A run that removes nothing keeps no record to undo either.
  writeFile(board.dir / "REMOVE.LST", "NOWHERE.ZIP\r\n");
  ASSERT_EQ(board.weed().exitStatus, 0);
  r = board.undo();
  EXPECT_NE(r.err.find("nothing to undo"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
}

TEST(Undo, AJournalThatCannotBeWrittenStopsTheRunFirst) {
  Board board(kBoard);
  RunOptions options;
  options.cwd = board.dir.path();
  // A journal below a file: no folder can be made for it.
  RunResult r = runBinary(dirweedBinary(),
                          {"--journal", board.dir / "REMOVE.LST/journal", "REMOVE.LST", "DIRS.LST"},
                          options);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the journal cannot be opened"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
  EXPECT_FALSE(fileExists(board.dir / "DIR1.BAK"));
  // Without a journal the run goes on, and leaves nothing to undo.
  r = runBinary(dirweedBinary(), {"--no-journal", "REMOVE.LST", "DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1Filtered);
}

}  // namespace
