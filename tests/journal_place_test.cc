// --journal FILE names a file the journal is appended to and rewritten:
// one that is not a journal (a log, a list of the run, a DIR file) is
// refused before anything is touched, and a journal keeps its records and
// any line it cannot read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/journal.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const std::string kDir1 = crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone"});
const std::string kDir1Filtered = crlf({"KEEP.ZIP    1  01-01-94  kept"});
// What a cron job's ">>weed.log" gathers.
const std::string kLog = "dirweed: 2 DIR files, 1 rewritten, 1 entry removed\n"
                         "dirweed: 2 DIR files, 0 rewritten, 0 entries removed\n";

// Every file of the folder, by name, with its bytes.
std::map<std::string, std::string> snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : listFolder(dir.path())) files[name] = readFile(dir / name);
  return files;
}

struct Board {
  ScratchDir dir;
  Board() {
    writeFile(dir / "DIR1", kDir1);
    writeFile(dir / "EMPTY", "");  // an area with no file yet
    writeFile(dir / "DIRS.LST", "DIR1\r\nEMPTY\r\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
    writeFile(dir / "weed.log", kLog);
  }
  RunResult run(const std::vector<std::string>& args) const {
    RunOptions options;
    options.cwd = dir.path();
    return runBinary(dirweedBinary(), args, options);
  }
};

TEST(JournalPlace, AFileThatIsNoJournalOrIsPartOfTheRunIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* journal;
    bool undo;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"weed.log", false, "is not a journal of dirweed"},
      {"weed.log", true, "is not a journal of dirweed"},
      {"REMOVE.LST", false, "is the to-remove list of this run"},
      {"REMOVE.LST", true, "is not a journal of dirweed"},
      {"DIRS.LST", false, "is the list of DIR files of this run"},
      {"DIR1", false, "is the DIR file DIR1 of this run"},
      // Empty, it holds no line to tell it by: only its identity does.
      {"EMPTY", false, "is the DIR file EMPTY of this run"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.journal) + (c.undo ? " --undo" : "");
    Board board;
    const auto before = snapshot(board.dir);
    std::vector<std::string> args = {"--journal", c.journal};
    if (c.undo)
      args.push_back("--undo");
    else
      args.insert(args.end(), {"REMOVE.LST", "DIRS.LST"});
    const RunResult r = board.run(args);
    EXPECT_EQ(r.exitStatus, 2) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.out.find("Processing"), std::string::npos) << what << ": " << r.out;
    // Not a byte changed, and nothing made beside them (no lock file).
    EXPECT_EQ(snapshot(board.dir), before) << what;
  }
}

TEST(JournalPlace, AJournalStartsWithItsHeaderAndAnOldOneWithoutItIsUsedAsItIs) {
  Board board;
  RunResult r = board.run({"--journal", "weed.journal", "REMOVE.LST", "DIRS.LST"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string made = readFile(board.dir / "weed.journal");
  const std::string header = encodeJournalRecord({kJournalHeaderType, "-", {"1"}});
  // Its first line that is not empty.
  const size_t first = made.find_first_not_of('\n');
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(made.substr(first, header.size()), header);

  // A journal of the version before, which had no header: its records
  // are read, and its run undone.
  writeFile(board.dir / "old.journal", made.substr(first + header.size()));
  r = board.run({"--journal", "old.journal", "--undo"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
  EXPECT_NE(readFile(board.dir / "old.journal").find("undone"), std::string::npos);
}

TEST(JournalPlace, ARecordWithinTheFirstSixteenLinesMakesAJournal) {
  struct Case {
    size_t linesBefore;  // lines of text before the first record
    bool taken;
  };
  for (const Case& c : {Case{0, true}, Case{15, true}, Case{16, false}}) {
    Board board;
    std::string text;
    for (size_t i = 0; i < c.linesBefore; ++i) text += "note " + std::to_string(i) + "\n\n";
    text += encodeJournalRecord({"note", "X", {"kept"}});
    writeFile(board.dir / "mixed", text);
    const RunResult r = board.run({"--journal", "mixed", "REMOVE.LST", "DIRS.LST"});
    EXPECT_EQ(r.exitStatus, c.taken ? 0 : 2) << c.linesBefore << ": " << r.err;
    EXPECT_EQ(readFile(board.dir / "DIR1"), c.taken ? kDir1Filtered : kDir1) << c.linesBefore;
    // What it held before stays, the lines that are no record included.
    EXPECT_EQ(readFile(board.dir / "mixed").substr(0, text.size()), text) << c.linesBefore;
  }
}

// A crash while a new journal's header is written leaves part of it: the
// journal is still this program's, and the next run uses it.
TEST(JournalPlace, AJournalWhoseHeaderACrashCutShortIsUsed) {
  const std::string header = encodeJournalRecord({kJournalHeaderType, "-", {"1"}});
  for (const size_t kept : {size_t{1}, header.size() / 2, header.size() - 1}) {
    Board board;
    const std::string torn = "\n" + header.substr(0, kept);
    writeFile(board.dir / "weed.journal", torn);
    const RunResult r = board.run({"--journal", "weed.journal", "REMOVE.LST", "DIRS.LST"});
    EXPECT_EQ(r.exitStatus, 0) << kept << ": " << r.err;
    EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1Filtered) << kept;
    const RunResult undo = board.run({"--journal", "weed.journal", "--undo"});
    EXPECT_EQ(undo.exitStatus, 0) << kept << ": " << undo.err;
    EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1) << kept;
  }
  // Text that merely starts like one is no journal.
  Board board;
  writeFile(board.dir / "weed.journal", header.substr(0, 4) + " notes\n");
  const RunResult r = board.run({"--journal", "weed.journal", "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_EQ(readFile(board.dir / "DIR1"), kDir1);
}

}  // namespace
