#include "app/dirweed_main.h"

#include <stdlib.h>

#include <new>
#include <string>
#include <vector>

#include "app/ctrl_break.h"
#include "app/job.h"
#include "app/options.h"
#include "report/ansi.h"
#include "report/messages.h"
#include "platform/console_break.h"
#include "report/reporter.h"
#include "report/output_stream.h"

namespace {

// NO_COLOR, set and not empty, asks every program for plain output.
bool noColorWanted(const Options& options) {
  const char* noColor = getenv("NO_COLOR");
  return options.noColor || (noColor && *noColor);
}

// Everything but the set-up of the streams and the break handler.
int runDirweed(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (options.action == Options::kHelp || options.action == Options::kVersion) {
    if (options.action == Options::kHelp)
      printHelp(argv[0]);
    else
      standardOutput().print("dirweed %s\n", kVersion);
    if (standardOutput().flush()) return kExitOk;
    printErrorCode("standard output", standardOutput().error());
    return kExitFailure;
  }
  setQuiet(options.quiet);
  gAnsi = noColorWanted(options) ? 0 : detectAnsi();
  printBanner();
  std::vector<std::string> interrupted;
  {
    Job job;
    if (job.setup(options, argv[0])) job.run();
    interrupted = job.interrupted();
  }
  // Progress lines that could not be written (a closed pipe, a full disk)
  // are a failure too; a break, even one during this last flush, wins.
  // Past the last look at the flag, a signal no longer changes the outcome.
  const bool written = standardOutput().flush();
  holdBreaks();
  if (breakPending()) {
    reportBreak();
    for (const std::string& path : interrupted) printUrgentNote("%s: left unchanged", path.c_str());
    return kExitBreak;
  }
  if (!written) printErrorCode("standard output", standardOutput().error());
  // A message that could not be written is a failure nobody has seen.
  if (standardError().failed()) noteFailure();
  return failureReported() ? kExitFailure : kExitOk;
}

}  // namespace

int dirweedMain(int argc, char** argv) {
  setupStdStreams();
  installBreakHandler();
  // An allocation that fails anywhere ends the run here, once the objects
  // of the run are gone: each took its working files with it (a new DIR
  // file not yet in place is deleted, the temporary files are closed), so
  // every DIR file is left as it was or as a finished rewrite made it.
  try {
    return runDirweed(argc, argv);
  } catch (const std::bad_alloc&) {
    printOutOfMemory();
    return kExitFailure;
  }
}
