// What a run's records tell a later run, on a host held in memory: the
// files that unfinished attempts left under a DIR file's working names.
#include "app/run_journal.h"

#include <gtest/gtest.h>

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
  return known.olds.empty() && known.news.empty() && !known.unrecordedNew;
}

// A run killed while its new DIR1 sat under the working name; the next run
// dealt with what it left and said so. That stays so after the clearing
// run has gone from the journal with the runs that finished since, while
// the killed one is still kept among the unfinished: a file under DIR1's
// working names is no leftover of the killed run's to remove.
TEST(RunJournal, AClearedAttemptStaysClearedOnceTheClearingRunIsDropped) {
  MemoryPlatform memory;
  memory.writeFile("/board/DIR1", "DROP.ZIP 1 x\r\n");
  memory.writeFile("/board/DIR2", "KEEP.ZIP 1 x\r\n");
  const RewriteNames dir1("/board/DIR1", "/board/DIR1.BAK");
  const RewriteNames dir2("/board/DIR2", "/board/DIR2.BAK");
  FileInfo old;
  ASSERT_TRUE(memory.pathInfo(dir1.file.c_str(), true, &old));
  FileInfo made = old;
  made.inode = old.inode + 100;
  Journal journal(memory);
  ASSERT_TRUE(journal.open(kJournal));

  std::string killedId;
  {
    RunJournal killed(memory, journal, weedRun());
    killedId = killed.id();
    ASSERT_TRUE(killed.intent(dir1, "DIR1", old, true));
    ASSERT_TRUE(killed.made(made));
  }
  RunJournal reader(memory, journal, weedRun());
  KnownFiles left;
  ASSERT_TRUE(reader.knownFiles(dir1, &left));
  ASSERT_EQ(left.news.size(), 1u) << "the premise: the killed run's new file is known";

  std::string clearingId;
  {
    RunJournal clearing(memory, journal, weedRun());
    clearingId = clearing.id();
    ASSERT_TRUE(clearing.cleared(dir1));
    ASSERT_TRUE(clearing.finish());
  }
  KnownFiles cleared;
  ASSERT_TRUE(reader.knownFiles(dir1, &cleared));
  EXPECT_TRUE(nothingKnown(cleared));

  // Each ends, and compacts the journal as it ends.
  for (int i = 0; i < 10; ++i) {
    RunJournal later(memory, journal, weedRun());
    ASSERT_TRUE(later.cleared(dir2));
    ASSERT_TRUE(later.finish());
  }
  bool clearingRunKept = false;
  bool killedRunKept = false;
  ASSERT_TRUE(journal.read([&](const JournalRecord& record) {
    if (record.type == "run" && record.run == clearingId) clearingRunKept = true;
    if (record.type == "intent" && record.run == killedId) killedRunKept = true;
    return true;
  }));
  ASSERT_FALSE(clearingRunKept) << "the premise: the clearing run was dropped";
  ASSERT_TRUE(killedRunKept) << "the premise: the killed run was kept";

  KnownFiles after;
  ASSERT_TRUE(reader.knownFiles(dir1, &after));
  EXPECT_TRUE(nothingKnown(after)) << after.news.size() << " new files known";
}

}  // namespace
