#include "app/dirweed_main.h"

#include "app/ctrl_break.h"
#include "app/job.h"
#include "console/ansi.h"
#include "console/messages.h"
#include "platform/console_break.h"
#include "platform/error_report.h"
#include "platform/std_streams.h"

int dirweedMain(int argc, char** argv) {
  setupStdStreams();
  installBreakHandler();
  gAnsi = detectAnsi();
  printBanner();
  {
    Job job;
    if (job.setup(argc, argv)) job.run();
  }
  // Progress lines that could not be written (a closed pipe, a full disk)
  // are a failure too; a break, even one during this last flush, wins.
  // Past the last look at the flag, a signal no longer changes the outcome.
  const bool written = standardOutput().flush();
  holdBreaks();
  if (breakPending()) {
    reportBreak();
    return kExitBreak;
  }
  if (!written) printErrorCode("standard output", standardOutput().error());
  // A message that could not be written is a failure nobody has seen.
  if (standardError().failed()) noteFailure();
  return failureReported() ? kExitFailure : kExitOk;
}
