#include "app/dirweed_main.h"

#include <stdio.h>

#include "app/banner.h"
#include "app/ctrl_break.h"
#include "app/job.h"
#include "console/ansi.h"
#include "platform/console_break.h"
#include "platform/error_report.h"
#include "platform/std_streams.h"

int dirweedMain(int argc, char** argv) {
  setupStdStreams();
  installBreakHandler(onCtrlBreak);
  gAnsi = detectAnsi();
  printBanner();
  // The job's objects live until the process ends (the job is static, so
  // they stay reachable); their files are closed by the end of the process,
  // which also deletes the temporary name file.
  static Job job;
  if (job.setup(argc, argv)) job.run();
  // A break that came after the last platform call still counts.
  pollBreak();
  // Progress lines that could not be written (a closed pipe, a full disk)
  // are a failure too.
  if (fflush(stdout) != 0 || ferror(stdout)) printError("standard output");
  return failureReported() ? kExitFailure : kExitOk;
}
