#include "report/messages.h"

#include "report/ansi.h"
#include "report/reporter.h"
#include "report/shown_text.h"
#include "report/output_stream.h"

const char kVersion[] = DIRWEED_VERSION;

// Every path and name below comes from a list or the command line; its
// control bytes are shown as \xNN, while the colour sequences around it
// stay as they are.

void printBanner() {
  using namespace ansi;
  if (quiet()) return;
  OutputStream& err = standardError();
  // Each line fits an 80-column screen, and none holds a TAB: a console
  // would wrap the line or stretch it at its own tab stops.
  if (gAnsi) {
    err.print("%s%sDIRWEED%s%s for PCBoard, Version %s%s\n", kBold, kRed, kBold, kGreen,
              kVersion, kReset);
    err.print("%s%sThe Quiet Harbor BBS %s%s(410) 555-0147 %s%sV.32bis 14400 / HST%s\n", kBold,
              kGreen, kBold, kWhite, kBold, kMagenta, kReset);
    err.print("%s%sFile areas kept tidy since 1991, one DIR file at a time.%s\n\n", kBold,
              kWhite, kReset);
    return;
  }
  err.print("DIRWEED for PCBoard, Version %s\n", kVersion);
  err.print("The Quiet Harbor BBS (410) 555-0147\n");
  err.print("Tidy file areas since 1991.\n\n");
}

void printProcessing(const char* path) {
  std::string storage;
  const char* shown = shownText(path, &storage);
  if (gAnsi)
    standardOutput().print("%s%sProcessing %s%s\n", ansi::kBold, ansi::kGreen, shown,
                           ansi::kReset);
  else
    standardOutput().print("Processing %s\n", shown);
}

void printRemoving(const char* name) {
  std::string storage;
  const char* shown = shownText(name, &storage);
  if (gAnsi)
    standardOutput().print("%s%sRemoving %s%s\n", ansi::kBold, ansi::kCyan, shown,
                           ansi::kReset);
  else
    standardOutput().print("Removing %s\n", shown);
}

void printRestoring(const char* name) {
  std::string storage;
  const char* shown = shownText(name, &storage);
  if (gAnsi)
    standardOutput().print("%s%sRestoring %s%s\n", ansi::kBold, ansi::kCyan, shown,
                           ansi::kReset);
  else
    standardOutput().print("Restoring %s\n", shown);
}

void printNotFound(const char* name) {
  std::string storage;
  standardOutput().print("Not found %s\n", shownText(name, &storage));
}

void printOverwritten(const char* backup) {
  if (quiet()) return;
  std::string storage;
  const char* shown = shownText(backup, &storage);
  if (gAnsi)
    standardError().print("%s%s was overwritten.%s\n", ansi::kRed, shown, ansi::kReset);
  else
    standardError().print("%s was overwritten.\n", shown);
}

std::string breakMessage() {
  const std::string text = "Ctrl Break Caught, Cleaning up. \n";
  return gAnsi ? ansi::kReset + text : text;
}
