// What a run's records tell a later run, on a host held in memory: the
// files that unfinished attempts left under a DIR file's working names.
#include "app/run_journal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/journal.h"
#include "dirfile/safe_rewrite.h"
#include "platform/platform.h"
#include "support/memory_platform.h"

namespace {

const char kJournal[] = "/state/dirweed/journal";

std::vector<std::string> weedRun() { return {"weed", "-", "REMOVE.LST", "DIRS.LST", ""}; }

bool nothingKnown(const KnownFiles& known) {
  return known.olds.empty() && known.news.empty() && !known.latestNew.pending;
}

// The board's DIR1 on a host in memory, the file a run would make in its
// place, and the journal, open.
struct Board {
  MemoryPlatform memory;
  const RewriteNames dir1{"/board/DIR1", "/board/DIR1.BAK"};
  FileInfo old;
  FileInfo made;
  Journal journal{memory};

  void setUp() {
    memory.writeFile(dir1.file, "DROP.ZIP 1 x\r\n");
    ASSERT_TRUE(memory.pathInfo(dir1.file.c_str(), true, &old));
    made = old;
    made.inode = old.inode + 100;
    ASSERT_TRUE(journal.open(kJournal));
  }
};

// A run killed while its new DIR1 sat under the working name; the next run
// dealt with what it left and said so. That stays so after the clearing
// run has gone from the journal with the runs that finished since, while
// the killed one is still kept among the unfinished: a file under DIR1's
// working names is no leftover of the killed run's to remove.
TEST(RunJournal, AClearedAttemptStaysClearedOnceTheClearingRunIsDropped) {
  Board board;
  ASSERT_NO_FATAL_FAILURE(board.setUp());
  board.memory.writeFile("/board/DIR2", "KEEP.ZIP 1 x\r\n");
  const RewriteNames dir2("/board/DIR2", "/board/DIR2.BAK");

  std::string killedId;
  {
    RunJournal killed(board.memory, board.journal, weedRun());
    killedId = killed.id();
    ASSERT_TRUE(killed.intent(board.dir1, "DIR1", board.old, true));
    ASSERT_TRUE(killed.made(board.made));
  }
  RunJournal reader(board.memory, board.journal, weedRun());
  KnownFiles left;
  ASSERT_TRUE(reader.knownFiles(board.dir1, &left));
  ASSERT_EQ(left.news.size(), 1u) << "the premise: the killed run's new file is known";

  std::string clearingId;
  {
    RunJournal clearing(board.memory, board.journal, weedRun());
    clearingId = clearing.id();
    ASSERT_TRUE(clearing.cleared(board.dir1));
    ASSERT_TRUE(clearing.finish());
  }
  KnownFiles cleared;
  ASSERT_TRUE(reader.knownFiles(board.dir1, &cleared));
  EXPECT_TRUE(nothingKnown(cleared));

  // Each ends, and compacts the journal as it ends.
  for (int i = 0; i < 10; ++i) {
    RunJournal later(board.memory, board.journal, weedRun());
    ASSERT_TRUE(later.cleared(dir2));
    ASSERT_TRUE(later.finish());
  }
  bool clearingRunKept = false;
  bool killedRunKept = false;
  ASSERT_TRUE(board.journal.read([&](const JournalRecord& record) {
    if (record.type == "run" && record.run == clearingId) clearingRunKept = true;
    if (record.type == "intent" && record.run == killedId) killedRunKept = true;
    return true;
  }));
  ASSERT_FALSE(clearingRunKept) << "the premise: the clearing run was dropped";
  ASSERT_TRUE(killedRunKept) << "the premise: the killed run was kept";

  KnownFiles after;
  ASSERT_TRUE(reader.knownFiles(board.dir1, &after));
  EXPECT_TRUE(nothingKnown(after)) << after.news.size() << " new files known";
}

// A file nothing names under the new file's working name may be the new
// file of the latest attempt at the DIR file, when that attempt made it
// under its name and was killed before it recorded its bytes. No earlier
// attempt's, none that ended, none of a run that ended.
TEST(RunJournal, OnlyTheLatestAttemptKilledBeforeItRecordedItsNewFileMayHaveLeftOne) {
  enum Step { kNamed, kUnnamed, kMade, kNew, kEnded, kRunEnd, kNextRun };
  const struct {
    const char* what;
    std::vector<Step> steps;
    bool pending;
    bool identified;
  } cases[] = {
      {"killed after its intent", {kNamed}, true, false},
      {"killed after it said which file", {kNamed, kMade}, true, true},
      {"killed once its bytes were recorded", {kNamed, kMade, kNew}, false, false},
      {"an attempt that failed", {kNamed, kEnded}, false, false},
      {"no end of its own, but its run's end", {kNamed, kRunEnd}, false, false},
      {"made without a name", {kUnnamed}, false, false},
      {"a later attempt after one killed", {kNamed, kNextRun, kUnnamed, kEnded}, false, false},
      {"a later one killed after one that failed", {kNamed, kEnded, kNextRun, kNamed}, true, false},
  };
  for (const auto& c : cases) {
    Board board;
    ASSERT_NO_FATAL_FAILURE(board.setUp()) << c.what;
    std::vector<std::unique_ptr<RunJournal>> runs;
    runs.push_back(std::make_unique<RunJournal>(board.memory, board.journal, weedRun()));
    for (Step step : c.steps) {
      RunJournal& run = *runs.back();
      switch (step) {
        case kNamed:
        case kUnnamed:
          ASSERT_TRUE(run.intent(board.dir1, "DIR1", board.old, step == kNamed)) << c.what;
          break;
        case kMade:
          ASSERT_TRUE(run.made(board.made)) << c.what;
          break;
        case kNew:
          ASSERT_TRUE(run.newFile(board.made, 1, board.old, 2)) << c.what;
          break;
        case kEnded:
          ASSERT_TRUE(run.ended()) << c.what;
          break;
        case kRunEnd:
          ASSERT_TRUE(board.journal.append({kJournalEndType, run.id(), {}}, true)) << c.what;
          break;
        case kNextRun:
          runs.push_back(std::make_unique<RunJournal>(board.memory, board.journal, weedRun()));
          break;
      }
    }
    RunJournal reader(board.memory, board.journal, weedRun());
    KnownFiles known;
    ASSERT_TRUE(reader.knownFiles(board.dir1, &known)) << c.what;
    EXPECT_EQ(known.latestNew.pending, c.pending) << c.what;
    if (c.pending) {
      EXPECT_EQ(known.latestNew.identified, c.identified) << c.what;
    }
  }
}

// An attempt that failed removed its new file before it said it ended: a
// file found later under the working name with that number is another
// file, which the number was given again. What it recorded the bytes of
// may still be under a working name (stranded), and stays known by them.
TEST(RunJournal, AFailedAttemptsNewFileKnownByItsNumberAloneIsForgotten) {
  const struct {
    const char* what;
    bool bytesRecorded;
  } cases[] = {{"made, then failed", false}, {"its bytes recorded, then failed", true}};
  for (const auto& c : cases) {
    MemoryPlatform memory;
    memory.writeFile("/board/DIR1", "DROP.ZIP 1 x\r\n");
    const RewriteNames dir1("/board/DIR1", "/board/DIR1.BAK");
    FileInfo old;
    ASSERT_TRUE(memory.pathInfo(dir1.file.c_str(), true, &old));
    FileInfo made = old;
    made.inode = old.inode + 100;
    Journal journal(memory);
    ASSERT_TRUE(journal.open(kJournal));
    RunJournal run(memory, journal, weedRun());
    ASSERT_TRUE(run.intent(dir1, "DIR1", old, true)) << c.what;
    ASSERT_TRUE(run.made(made)) << c.what;
    if (c.bytesRecorded) {
      ASSERT_TRUE(run.newFile(made, 1, old, 2)) << c.what;
    }
    ASSERT_TRUE(run.ended()) << c.what;

    RunJournal reader(memory, journal, weedRun());
    KnownFiles known;
    ASSERT_TRUE(reader.knownFiles(dir1, &known)) << c.what;
    const auto fresh = known.news.find({made.device, made.inode});
    EXPECT_EQ(fresh != known.news.end(), c.bytesRecorded) << c.what;
    if (fresh != known.news.end()) {
      EXPECT_EQ(fresh->second.bytes.size(), 1u) << c.what;
    }
    EXPECT_FALSE(known.latestNew.pending) << c.what;
  }
}

}  // namespace
