// The console probe. The cursor is first moved away from the top-left corner,
// so that a cursor that already sat there decides nothing; then the "cursor
// home" sequence is written to standard output. Only a console that
// interprets it moves the cursor to (0, 0).
#include "report/ansi.h"
#include "report/reporter.h"
#include "platform/platform.h"
#include "report/cursor.h"
#include "platform/terminal.h"

namespace {
const int kProbeRow = 15;
const int kProbeColumn = 15;

// The probe's result line; a quiet run leaves it out.
void sayNoAnsi(Reporter& reporter) {
  if (!reporter.quiet()) reporter.err().print("\nNo ANSI.SYS Type driver Detected\n");
}
}  // namespace

bool detectAnsi(Platform& platform, Reporter& reporter) {
  // The probe is made only when standard output is the controlling
  // terminal: its query and its answer then go through the one terminal the
  // output shows on. Standard output to a file or a pipe (a log, grep, tee)
  // gets no probe byte, and a terminal that only a pipe's reader writes to
  // cannot answer for it.
  if (!standardOutputIsControllingTerminal()) {
    sayNoAnsi(reporter);
    return false;
  }
  int row0 = 0, col0 = 0, row1 = -1, col1 = -1;
  bool haveStart = readCursor(&row0, &col0);
  // A break during the probe ends it: the run is over.
  if (platform.breakPending()) return false;
  setCursor(kProbeRow, kProbeColumn);
  reporter.out().print("%s", ansi::kHome);
  reporter.out().flush();
  bool haveProbe = readCursor(&row1, &col1);
  if (haveStart) setCursor(row0, col0);

  // Colour also needs standard error on a terminal: a log file must not
  // fill with escape bytes.
  if (haveProbe && row1 == 0 && col1 == 0 && standardStreamIsTerminal(kStandardError)) {
    if (!reporter.quiet())
      reporter.err().print("\n%s%sANSI.SYS%s%s Type driver Detected%s\n\n", ansi::kBold,
                           ansi::kBlue, ansi::kBold, ansi::kWhite, ansi::kReset);
    return true;
  }
  sayNoAnsi(reporter);
  return false;
}
