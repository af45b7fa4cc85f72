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
  const std::string holdsNone =
      std::string("dirweed: ") + kJournal + ": holds no run to undo; nothing to undo\n";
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
