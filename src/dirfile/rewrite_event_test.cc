/*
 * Checks the reporter's words and counts on an in-memory host, with the error output captured as
 * text. The first test runs a table of event kinds through tell(), once normally and once quiet,
 * and compares the counts and the shape of the output with the weight given for each kind. The
 * second feeds sayAttempt() one attempt that must be told and two that must add nothing.
 */
#include "dirfile/rewrite_event.h"

#include <gtest/gtest.h>

#include <string>

#include "dirfile/safe_rewrite.h"
#include "support/memory_platform.h"
#include "support/test_context.h"

namespace {

enum class Weight { kFailure, kWarning, kNote };

// Each event is one line that names the file it is about, and weighs on
// the run's end as what it tells: a failure makes the run fail, a warning
// is counted, a note is left out of a quiet run.
TEST(EventReporter, EachEventIsOneLineOfItsWeightAboutItsFile) {
  using Kind = RewriteEvent::Kind;
  // kMissingEntry is not in the table because it is progress and has none of the three weights.
  // The table is kept by hand: a new kind goes untested until it gets a row.
  const struct {
    Kind kind;
    Weight weight;
  } cases[] = {
      {Kind::kSystemError, Weight::kFailure},
      {Kind::kInTheWay, Weight::kFailure},
      {Kind::kLeftoverInTheWay, Weight::kFailure},
      {Kind::kSecondNameLeft, Weight::kFailure},
      {Kind::kOldContentsBesideAnother, Weight::kFailure},
      {Kind::kJournalNotWritten, Weight::kFailure},
      {Kind::kJournalNotRead, Weight::kFailure},
      {Kind::kOwnerNotKept, Weight::kFailure},
      {Kind::kAclNotKept, Weight::kFailure},
      {Kind::kDoneNotRecorded, Weight::kFailure},
      {Kind::kNotARegularFile, Weight::kFailure},
      {Kind::kMissingRefused, Weight::kFailure},
      {Kind::kMissingNotLookedUp, Weight::kFailure},
      {Kind::kMissingNotCounted, Weight::kFailure},
      {Kind::kTooManyMissing, Weight::kFailure},
      {Kind::kReplacedWhileWaiting, Weight::kFailure},
      {Kind::kReplacedWhilePutBack, Weight::kFailure},
      {Kind::kGaveUpWaiting, Weight::kFailure},
      {Kind::kWriterKeptOn, Weight::kFailure},
      {Kind::kNewFileKept, Weight::kFailure},
      {Kind::kNewFileNotRemoved, Weight::kFailure},
      {Kind::kFolderNotFlushed, Weight::kWarning},
      {Kind::kOldFileNotFlushed, Weight::kWarning},
      {Kind::kClearedNotRecorded, Weight::kWarning},
      {Kind::kOwnerChanged, Weight::kWarning},
      {Kind::kAclLost, Weight::kWarning},
      {Kind::kAttributesLost, Weight::kWarning},
      {Kind::kAttributeLost, Weight::kWarning},
      {Kind::kNoLocks, Weight::kWarning},
      {Kind::kNoEntryLaidOut, Weight::kWarning},
      {Kind::kWritersUnseen, Weight::kWarning},
      {Kind::kSecondNameRemoved, Weight::kNote},
      {Kind::kPutBack, Weight::kNote},
      {Kind::kBackupMadeFromLeftover, Weight::kNote},
      {Kind::kUnfinishedRemoved, Weight::kNote},
      {Kind::kSecondNameLeftForNextRun, Weight::kNote},
      {Kind::kOverwritten, Weight::kNote},
      {Kind::kWaitingForLock, Weight::kNote},
      {Kind::kWaitingForWriter, Weight::kNote},
      {Kind::kOldContentsAt, Weight::kNote},
      {Kind::kContentsAt, Weight::kNote},
      {Kind::kDirFileHeldNow, Weight::kNote},
  };
  const RewriteNames names("/pcb/DIR1", "/pcb/DIR1.BAK");
  // This path contains "DIR1" as well, so the check for the name further down also holds for
  // events that show the path alone.
  const std::string leftover = "/pcb/DIR1.dirweed-old";
  FileInfo made;
  made.owner = 1000;
  FileInfo old;
  old.owner = 1001;
  for (const auto& c : cases) {
    for (bool quiet : {false, true}) {
      // A fresh host and context for each pass start the counts at zero, so each event can be held
      // to exactly one failure or warning, or none.
      MemoryPlatform host;
      TestContext tc(host);
      tc.reporter().setQuiet(quiet);
      EventReporter said(tc.reporter());
      // One event is filled in for all kinds, so no case meets a null pointer. The flags `dryRun`,
      // `whole` and `thisProgram` keep their default of false, so the wordings that depend on them
      // being true are not reached here.
      RewriteEvent event(c.kind);
      event.names = &names;
      event.shown = "DIR1 as listed";
      event.path = &leftover;
      event.label = "what it was";
      event.error = SysError(EACCES);
      event.made = &made;
      event.old = &old;
      // Three of four gives (3000 + 3) / 4 = 750 tenths, or 75.0%, well over the 10% allowed;
      // `entries` must not be zero because it is divided by.
      event.missing = 3;
      event.entries = 4;
      event.percent = 10;
      said.tell(event);
      const std::string err = tc.err();
      const std::string what = "event " + std::to_string(static_cast<int>(c.kind)) +
                               (quiet ? ", quiet" : "") + ": " + err;
      // Checked in the quiet pass too: quiet may hide a note, but must not change what is counted.
      EXPECT_EQ(tc.reporter().failures(), c.weight == Weight::kFailure ? 1u : 0u) << what;
      EXPECT_EQ(tc.reporter().warnings(), c.weight == Weight::kWarning ? 1u : 0u) << what;
      if (quiet && c.weight == Weight::kNote) {
        // Where the contents are is said however the run goes.
        const bool urgent = c.kind == Kind::kOldContentsAt || c.kind == Kind::kContentsAt ||
                            c.kind == Kind::kDirFileHeldNow;
        // Works both ways: an ordinary note must leave no output, and an urgent one must leave
        // some. Ordinary notes then skip the line checks, which need text.
        EXPECT_EQ(err.empty(), !urgent) << what;
        if (!urgent) continue;
      }
      ASSERT_FALSE(err.empty()) << what;
      // The first newline must be the last character, so there is exactly one line. The check for
      // empty output has to come first: on an empty string find() gives npos, and size() - 1 wraps
      // to the same value, so this would pass.
      EXPECT_EQ(err.find('\n'), err.size() - 1) << what;
      EXPECT_NE(err.find("DIR1"), std::string::npos) << what;
    }
  }
}

// A walk that failed is said under the DIR file as listed, a line too long
// first in the program's traditional words; an attempt that said its own
// failure already, or ended otherwise, adds nothing.
TEST(EventReporter, AnAttemptsFailureIsSaidOnlyWhenItLeftItUnsaid) {
  MemoryPlatform host;
  TestContext tc(host);
  EventReporter said(tc.reporter());
  Attempt walk = Attempt::failed("line 3 is longer than 16,383 bytes");
  walk.longLine = true;
  // The trailing space in the name shows that it is printed as listed, not trimmed.
  said.sayAttempt(walk, "DIR1 ");
  EXPECT_EQ(tc.err(), "Unexpected condition: no EOL and not at EOF.\n"
                      "DIR1 : line 3 is longer than 16,383 bytes\n");
  // Clears the captured text but not the counts, which is why the two failures of the first
  // attempt are still there at the end.
  tc.clearOutput();
  said.sayAttempt(Attempt::ended(Attempt::Outcome::kFailed), "DIR1");
  Attempt changed = Attempt::failed("unused");
  // The reason stays set, so only the outcome can be what keeps this attempt silent.
  changed.outcome = Attempt::Outcome::kChanged;
  said.sayAttempt(changed, "DIR1");
  EXPECT_EQ(tc.err(), "");
  EXPECT_EQ(tc.reporter().failures(), 2u);
}

}  // namespace
