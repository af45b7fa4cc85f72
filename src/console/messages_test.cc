/*
 * Prints three messages about a path with control bytes, first plain and then coloured, and
 * compares both captured streams byte for byte.
 */
#include "console/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "console/ansi.h"
#include "console/error_report.h"

namespace {

// The coloured forms keep their own escape sequences; only the path or
// name inside shows its control bytes as codes.
TEST(Messages, ControlBytesOfAPathAreShownInsideTheColours) {
  // The literal is split before the 1, since \x07 would otherwise take that digit in as part of
  // its escape.
  const std::string path = "AREA\x1B[2J\x07" "1";
  const std::string shown = "AREA\\x1B[2J\\x071";
  const unsigned char before = gAnsi;
  for (unsigned char ansi : {0, 1}) {
    SCOPED_TRACE(ansi ? "coloured" : "plain");
    gAnsi = ansi;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    printProcessing(path.c_str());
    printOverwritten((path + ".BAK").c_str());
    printNote(false, "%s: left unchanged", path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    // The loop variable does not hide the namespace here: a name before :: is looked up without
    // regard to variables.
    const std::string bold = ansi::kBold;
    EXPECT_EQ(out, ansi ? bold + ansi::kGreen + "Processing " + shown + ansi::kReset + "\n"
                        : "Processing " + shown + "\n");
    EXPECT_EQ(err, (ansi ? ansi::kRed + shown + ".BAK was overwritten." + ansi::kReset
                         : shown + ".BAK was overwritten.") +
                       "\ndirweed: " + shown + ": left unchanged\n");
  }
  // gAnsi outlives this test, so later ones must find it as it was.
  gAnsi = before;
}

}  // namespace
