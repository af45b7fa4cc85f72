/*
 * Writes the program's banner and usage line to standard error, with colour codes when gAnsi is
 * set and as plain text otherwise. The two forms are spelled out separately, so a change of
 * wording has to be made in both.
 */
#include "app/banner.h"

#include "console/ansi.h"
#include "platform/std_streams.h"

const char kVersion[] = "1.1";

void printBanner() {
  using namespace ansi;
  if (gAnsi) {
    standardError().print(
            "%s%sDIRWEED%s%s for PCBoard, Version %s\tThe Quiet Harbor BBS %s%s"
            "(410) 555-0147 %s%sV.32bis 14400 / HST%s\n",
            kBold, kRed, kBold, kGreen, kVersion, kBold, kWhite, kBold, kMagenta,
            kReset);
    standardError().print("%s%sFile areas kept tidy since 1991, one DIR file at a time.%s\n\n",
            kBold, kWhite, kReset);
    return;
  }
  // The version is typed into this text, while the coloured form takes it from kVersion, so a new
  // number has to reach both.
  standardError().print("DIRWEED for PCBoard, Version 1.1\n");
  standardError().print("The Quiet Harbor BBS (410) 555-0147\n");
  standardError().print("Tidy file areas since 1991.\n\n");
}

void printUsage(const char* program) {
  using namespace ansi;
  if (gAnsi)
    standardError().print(
            "%s%sUsage: %s%s%s %s<%s%sto remove list%s> <%s%sList of PCBoard dir files%s>%s\n",
            kBold, kWhite, kBold, kRed, program, kCyan, kBold, kGreen, kCyan, kBold,
            kGreen, kCyan, kReset);
  else
    standardError().print("Usage: %s <to remove list> <List of PCBoard dir files>\n", program);
}
