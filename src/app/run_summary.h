// The line that ends a run whose walk of the DIR files was not stopped:
// how many files it went through, what it did to them, and, named once
// more, the files that failed.
#ifndef DIRWEED_APP_RUN_SUMMARY_H_
#define DIRWEED_APP_RUN_SUMMARY_H_

#include <cstdint>

#include "dirfile/dir_cleaner.h"

enum class SummaryKind { kRun, kDryRun, kUndo, kUndoDryRun };

// What a run counted besides its DIR files, where it looked: each count
// is said only when given.
struct SummaryCounts {
  const uint64_t* notFound = nullptr;  // listed names no DIR file held
  const uint64_t* missing = nullptr;   // entries whose file is gone
  const uint64_t* orphans = nullptr;   // files no DIR file lists
};

// "dirweed: 12 DIR files, 3 rewritten, 27 entries removed, 1 failed" on
// standard output (a count of 0 failed left out), with ", 4 names not
// found", ", 3 entries missing" and ", 2 orphans" for the counts given;
// then a failure note on standard error for each failed file.
class Reporter;

void printSummary(Reporter& reporter, const CleanerCounts& counts, SummaryKind kind,
                  const SummaryCounts& extra);

#endif  // DIRWEED_APP_RUN_SUMMARY_H_
