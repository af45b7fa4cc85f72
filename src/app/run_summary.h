// The line that ends a run whose walk of the DIR files was not stopped:
// how many files it went through, what it did to them, and, named once
// more, the files that failed.
#ifndef DIRWEED_APP_RUN_SUMMARY_H_
#define DIRWEED_APP_RUN_SUMMARY_H_

#include <cstdint>

#include "dirfile/dir_cleaner.h"

enum class SummaryKind { kRun, kDryRun, kUndo, kUndoDryRun };

// "dirweed: 12 DIR files, 3 rewritten, 27 entries removed, 1 failed" on
// standard output (a count of 0 failed left out), with ", 4 names not
// found" when `notFound` is given; then a failure note on standard error
// for each failed file.
class Reporter;

void printSummary(Reporter& reporter, const CleanerCounts& counts, SummaryKind kind,
                  const uint64_t* notFound);

#endif  // DIRWEED_APP_RUN_SUMMARY_H_
