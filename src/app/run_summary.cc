/*
 * Builds the closing line of a run from its counts, then reports each failed file by name. The
 * kind of run picks only the wording; the counts and their order are the same for all four kinds.
 */
#include "app/run_summary.h"

#include <string>

#include "report/reporter.h"
#include "report/output_stream.h"

namespace {

std::string counted(uint64_t count, const char* one, const char* many) {
  // Only exactly 1 takes the singular, so 0 gives "0 entries".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void printSummary(Reporter& reporter, const CleanerCounts& counts, SummaryKind kind,
                  const SummaryCounts& extra) {
  // These words serve kRun as they stand; the other kinds replace all three.
  const char* done = "rewritten";
  const char* entries = "removed";
  const char* failure = "not rewritten (see above)";
  switch (kind) {
    case SummaryKind::kRun:
      break;
    case SummaryKind::kDryRun:
      done = "would be rewritten";
      entries = "would be removed";
      failure = "would not be rewritten (see above)";
      break;
    case SummaryKind::kUndo:
      done = "restored";
      entries = "put back";
      failure = "not restored (see above)";
      break;
    case SummaryKind::kUndoDryRun:
      done = "would be restored";
      entries = "would be put back";
      failure = "would not be restored (see above)";
      break;
  }
  std::string line = "dirweed: " + counted(counts.files, "DIR file", "DIR files") + ", " +
                     std::to_string(counts.rewritten) + " " + done + ", " +
                     counted(counts.entries, "entry", "entries") + " " + entries;
  if (!counts.failed.empty()) line += ", " + std::to_string(counts.failed.size()) + " failed";
  // The pointer is tested, not the count: a given count of 0 still prints ", 0 names not found",
  // while null leaves the part out.
  if (extra.notFound) line += ", " + counted(*extra.notFound, "name", "names") + " not found";
  if (extra.missing) line += ", " + counted(*extra.missing, "entry", "entries") + " missing";
  if (extra.orphans) line += ", " + counted(*extra.orphans, "orphan", "orphans");
  reporter.out().print("%s\n", line.c_str());
  // With no failed files this reports nothing.
  for (const std::string& path : counts.failed) reporter.failure("%s: %s", path.c_str(), failure);
}
