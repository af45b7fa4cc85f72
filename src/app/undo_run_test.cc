// What --undo says when it finds nothing to undo, or cannot read the
// journal: the run reports through the reporter it is given, on a host
// held in memory.
#include "app/undo_run.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/journal.h"
#include "platform/platform.h"
#include "report/context.h"
#include "report/reporter.h"
#include "support/fault_platform.h"
#include "support/memory_platform.h"

namespace {

const char kJournal[] = "/state/dirweed/journal";

// A weed run's run record, and a new record that says it put a file in
// place (the fields past the attempt are not looked at until a run is
// undone).
JournalRecord weedRun(const std::string& run) {
  return {"run", run, {"weed", "-", "REMOVE.LST", "DIRS.LST", ""}};
}
JournalRecord rewrote(const std::string& run) { return {"new", run, {"1"}}; }
JournalRecord ended(const std::string& run) { return {kJournalEndType, run, {}}; }

void writeJournal(MemoryPlatform& memory, const std::vector<JournalRecord>& records) {
  Journal journal(memory);
  ASSERT_TRUE(journal.open(kJournal));
  for (const JournalRecord& record : records) ASSERT_TRUE(journal.append(record, false));
}

TEST(UndoRun, SaysWhyThereIsNothingToUndo) {
  const std::string holdsNone = std::string("dirweed: ") + kJournal +
                                ": holds no run to undo; nothing to undo\n";
  const struct {
    const char* what;
    std::vector<JournalRecord> records;
    bool quiet;
    std::string said;
  } cases[] = {
      {"an empty journal", {}, false, holdsNone},
      {"a run that rewrote nothing", {weedRun("R1"), ended("R1")}, false, holdsNone},
      {"the last run undone already",
       {weedRun("R1"), rewrote("R1"), ended("R1"), {"undone", "R1", {"U1"}}},
       false,
       "dirweed: the last run (R1) was undone already; nothing to undo\n"},
      {"a quiet run", {weedRun("R1"), ended("R1")}, true, ""},
  };
  for (const auto& c : cases) {
    MemoryPlatform memory;
    writeJournal(memory, c.records);
    Reporter reporter(memory);
    reporter.setQuiet(c.quiet);
    const Context ctx{memory, reporter};
    Journal journal(memory);
    ASSERT_TRUE(journal.open(kJournal)) << c.what;
    UndoRun undo(ctx, journal, CleanerOptions());
    EXPECT_TRUE(undo.setup()) << c.what;
    undo.run();
    EXPECT_EQ(undo.counts(), nullptr) << c.what;
    EXPECT_EQ(memory.standardErrorText(), c.said) << c.what;
    EXPECT_EQ(memory.standardOutputText(), "") << c.what;
    EXPECT_EQ(reporter.failures(), 0u) << c.what;
  }
}

// A run without an end record is killed, and so the one to undo, only
// when it let its lock go; one that holds it is still going, and the undo
// waits for it, then stops, undoing nothing. A run record of an older
// version names no lock: such a run is taken for killed, as then.
TEST(UndoRun, TellsARunStillGoingFromAKilledOne) {
  enum Lock { kHeld, kLetGo, kNoField, kNoNumber };
  const struct {
    const char* what;
    Lock lock;
  } cases[] = {{"its lock held", kHeld},
               {"its lock let go", kLetGo},
               {"an older version's run record", kNoField},
               {"no lock", kNoNumber}};
  for (const auto& c : cases) {
    MemoryPlatform memory;
    Journal other(memory);
    ASSERT_TRUE(other.open(kJournal));
    File held;
    uint64_t byte = 0;
    ASSERT_TRUE(other.lockRun(&held, &byte)) << c.what;
    JournalRecord runB = weedRun("B");
    if (c.lock != kNoField) runB.fields.push_back(c.lock == kNoNumber ? "-" : numberField(byte));
    writeJournal(memory, {weedRun("A"), rewrote("A"), ended("A"), runB, rewrote("B")});
    if (c.lock != kHeld) held.close();

    Reporter reporter(memory);
    const Context ctx{memory, reporter};
    Journal journal(memory);
    ASSERT_TRUE(journal.open(kJournal)) << c.what;
    CleanerOptions cleaning;
    cleaning.waitSeconds = 1;
    UndoRun undo(ctx, journal, cleaning);
    const bool setUp = undo.setup();
    bool undoneB = false;
    if (setUp) {
      EXPECT_TRUE(undo.run()) << c.what;
    }
    ASSERT_TRUE(journal.read([&](const JournalRecord& record) {
      if (record.type == "undone" && record.run == "B") undoneB = true;
      return true;
    }));
    if (c.lock == kHeld) {
      EXPECT_FALSE(setUp) << c.what;
      EXPECT_EQ(memory.standardErrorText(),
                "dirweed: the run B is still going; waiting up to 1 s for it to end\n"
                "dirweed: the run B is still going; run dirweed --undo again once it has "
                "ended\n");
      EXPECT_EQ(reporter.failures(), 1u);
      EXPECT_FALSE(undoneB) << c.what;
    } else {
      EXPECT_TRUE(setUp) << c.what << ": " << memory.standardErrorText();
      EXPECT_TRUE(undoneB) << c.what << ": the killed run is the one undone";
      EXPECT_EQ(reporter.failures(), 0u) << c.what << ": " << memory.standardErrorText();
    }
  }
}

TEST(UndoRun, AJournalThatCannotBeReadIsAFailure) {
  MemoryPlatform memory;
  writeJournal(memory, {weedRun("R1"), rewrote("R1"), ended("R1")});
  FaultPlatform fault(memory);
  Reporter reporter(memory);
  const Context ctx{fault, reporter};
  Journal journal(fault);
  ASSERT_TRUE(journal.open(kJournal));
  fault.resetCounts();
  fault.failAt(Call::kRead, 1, EIO);
  UndoRun undo(ctx, journal, CleanerOptions());
  EXPECT_FALSE(undo.setup());
  EXPECT_GE(fault.calls(Call::kRead), 1) << "the premise: the journal was read";
  EXPECT_EQ(memory.standardErrorText(), std::string(kJournal) + ": " + errorText(EIO) + "\n");
  EXPECT_EQ(reporter.failures(), 1u);
  EXPECT_EQ(undo.counts(), nullptr);
}

}  // namespace
