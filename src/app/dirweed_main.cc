#include "app/dirweed_main.h"

#include <new>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/options.h"
#include "platform/console_break.h"
#include "platform/platform.h"
#include "report/ansi.h"
#include "report/context.h"
#include "report/reporter.h"
#include "report/version.h"

namespace {

// NO_COLOR, set and not empty, asks every program for plain output.
bool noColorWanted(Platform& platform, const Options& options) {
  std::string noColor;
  return options.noColor || (platform.environment("NO_COLOR", &noColor) && !noColor.empty());
}

// Everything but the set-up of the streams and the break handler.
int runDirweed(Platform& platform, Reporter& reporter, int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (options.action == Options::kHelp || options.action == Options::kVersion) {
    if (options.action == Options::kHelp)
      printHelp(reporter, argv[0]);
    else
      reporter.out().print("dirweed %s\n", kVersion);
    if (reporter.out().flush()) return kExitOk;
    reporter.systemError("standard output", reporter.out().error());
    return kExitFailure;
  }
  reporter.setQuiet(options.quiet);
  const bool colour = !noColorWanted(platform, options) && detectAnsi(platform, reporter);
  reporter.setStyle(colour ? Style::kAnsi : Style::kPlain);
  reporter.banner();
  const Context ctx{platform, reporter};
  bool ok = false;
  std::vector<std::string> interrupted;
  {
    Job job(ctx);
    ok = job.setup(options, argv[0]) && job.run();
    interrupted = job.interrupted();
  }
  // Progress lines that could not be written (a closed pipe, a full disk)
  // are a failure too; a break, even one during this last flush, wins.
  // Past the last look at the flag, a signal no longer changes the outcome.
  const bool written = reporter.out().flush();
  holdBreaks();
  if (platform.breakPending()) {
    reporter.breakReport();
    for (const std::string& path : interrupted)
      reporter.urgentNote("%s: left unchanged", path.c_str());
    return kExitBreak;
  }
  if (!written) reporter.systemError("standard output", reporter.out().error());
  // A message that could not be written is a failure nobody has seen.
  if (reporter.err().failed()) reporter.countFailure();
  // Each step says whether it failed; a failure that a step reported and
  // still went on from (a journal that cannot say a rewrite is done) is
  // one too.
  return ok && written && reporter.failures() == 0 ? kExitOk : kExitFailure;
}

}  // namespace

int dirweedMain(Platform& platform, int argc, char** argv) {
  coverClosedStandardStreams();
  installBreakHandler();
  Reporter reporter(platform);
  // An allocation that fails anywhere ends the run here, once the objects
  // of the run are gone: each took its working files with it (a new DIR
  // file not yet in place is deleted, the temporary files are closed), so
  // every DIR file is left as it was or as a finished rewrite made it.
  try {
    return runDirweed(platform, reporter, argc, argv);
  } catch (const std::bad_alloc&) {
    reporter.outOfMemory();
    return kExitFailure;
  }
}
