#include "app/list_reporter.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "report/reporter.h"
#include "support/test_context.h"

namespace {

// The list's messages come out as the program's own lines, a warning
// leaving the run's status alone and the others failing it, in a quiet run
// too (only notes are left out there).
TEST(ListReporter, SaysEachKindAsTheRunsReporterDoes) {
  const struct {
    const char* what;
    // The message's parts, made into one in the loop: GCC's Release build
    // takes a string inside a table's message for maybe uninitialized.
    ListMessage::Kind kind;
    const char* text;
    int error;
    std::string said;
    uint64_t warnings;
    uint64_t failures;
  } cases[] = {
      {"a line that gives no name", ListMessage::Kind::kWarning,
       "REMOVE.LST:2: \"AB\" gives no name", 0, "dirweed: REMOVE.LST:2: \"AB\" gives no name\n", 1,
       0},
      {"a control byte of the line is shown by its code", ListMessage::Kind::kWarning,
       "REMOVE.LST:2: \"\tX.ZIP\" gives no name", 0,
       "dirweed: REMOVE.LST:2: \"\\x09X.ZIP\" gives no name\n", 1, 0},
      {"a list that cannot be used", ListMessage::Kind::kFailure, "REMOVE.LST: is in UTF-16", 0,
       "dirweed: REMOVE.LST: is in UTF-16\n", 0, 1},
      {"a failed call", ListMessage::Kind::kSystemError, "creating temp file", ENOSPC,
       std::string("creating temp file: ") + errorText(ENOSPC) + "\n", 0, 1},
  };
  for (const auto& c : cases) {
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (quiet ? ", quiet" : ""));
      TestContext tc;
      Reporter& reporter = tc.reporter();
      reporter.setQuiet(quiet);
      ListReporter list(reporter);
      list.report(ListMessage{c.kind, c.text, c.error});
      EXPECT_EQ(tc.err(), c.said);
      EXPECT_EQ(tc.out(), "");
      EXPECT_EQ(reporter.warnings(), c.warnings);
      EXPECT_EQ(reporter.failures(), c.failures);
    }
  }
}

}  // namespace
