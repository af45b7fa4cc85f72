/*
 * Captures standard output and standard error around the message functions and compares the text,
 * in coloured and plain form and in quiet and normal runs. The functions read state shared by the
 * whole process, namely gAnsi, the quiet setting and the failure record, so the tests set it
 * before each pass and put it back at their end. The banner is compared after its escape sequences
 * are taken out, which lets one set of checks serve both forms.
 */
#include "report/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/ansi.h"
#include "report/reporter.h"

namespace {

// The coloured forms keep their own escape sequences; only the path or
// name inside shows its control bytes as codes.
TEST(Messages, ControlBytesOfAPathAreShownInsideTheColours) {
  // The literal is split before the 1 because a hex escape takes every hex digit that follows:
  // "\x071" would be one escape, not a BEL and then the character 1.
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
    const std::string bold = ansi::kBold;
    EXPECT_EQ(out, ansi ? bold + ansi::kGreen + "Processing " + shown + ansi::kReset + "\n"
                        : "Processing " + shown + "\n");
    // Only the overwritten line changes with the colour; the note reads the same in both passes.
    // Both are on standard error, in the order of the calls.
    EXPECT_EQ(err, (ansi ? ansi::kRed + shown + ".BAK was overwritten." + ansi::kReset
                         : shown + ".BAK was overwritten.") +
                       "\ndirweed: " + shown + ": left unchanged\n");
  }
  gAnsi = before;
}

// The banner as a screen shows it: escape sequences take no column.
std::vector<std::string> shownLines(const std::string& text) {
  // Starts with one empty line so that back() is valid from the first character. A text that ends
  // in a newline therefore yields a last, empty line.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // Steps over ESC and the bracket, then on to the final byte of the sequence, which the
      // loop's own ++i passes. In "\x1b[1mX" the index goes from 0 to 2, stops at the m at 3, and
      // X is the next character kept.
      i += 2;
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
    } else if (text[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

TEST(Messages, BothBannersFitAnEightyColumnScreenWithoutTabs) {
  const unsigned char before = gAnsi;
  for (unsigned char ansi : {0, 1}) {
    SCOPED_TRACE(ansi ? "coloured" : "plain");
    gAnsi = ansi;
    testing::internal::CaptureStderr();
    printBanner();
    const std::string banner = testing::internal::GetCapturedStderr();
    // Shows that the pass really got the form it asked for: escape bytes when coloured, none when
    // plain.
    EXPECT_EQ(banner.find('\x1b') != std::string::npos, ansi != 0) << banner;
    const std::vector<std::string> lines = shownLines(banner);
    // The premise: the banner is there, its version line as it always was.
    ASSERT_FALSE(lines.empty());
    // With the colours removed, both forms must give this same first line.
    EXPECT_EQ(lines[0], std::string("DIRWEED for PCBoard, Version ") + kVersion);
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 80u) << line;
      EXPECT_EQ(line.find('\t'), std::string::npos) << line;
      for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << line;
    }
  }
  gAnsi = before;
}

// A quiet run leaves out the banner, the overwritten backups and every note
// that needs nothing done; progress, warnings and failures stay, and a
// failure still counts.
TEST(Messages, QuietLeavesOutOnlyWhatNeedsNoAction) {
  const unsigned char before = gAnsi;
  gAnsi = 0;
  for (bool quietRun : {false, true}) {
    SCOPED_TRACE(quietRun ? "quiet" : "not quiet");
    // Cleared in each pass, so that the failure found at the end of the pass was recorded in that
    // pass.
    resetFailures();
    setQuiet(quietRun);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    printBanner();
    printProcessing("DIR1");
    printRemoving("DROP.ZIP");
    printOverwritten("DIR1.BAK");
    printNote(NoteKind::kInfo, "%s: changed while it was read; reading it again", "DIR1");
    printNote(false, "%s: the new file belongs to user %u", "DIR1", 4242u);
    printNote(NoteKind::kWarning, "%s: cannot be locked here", "DIR2");
    printErrorReason("DIR3", "No such file or directory");
    printNote(true, "%s: left unchanged", "DIR3");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Processing DIR1\nRemoving DROP.ZIP\n");
    // What both runs must print on standard error: a note passed false, a warning, an error with
    // its reason and a note passed true. The kInfo note is not among them.
    const std::string kept =
        "dirweed: DIR1: the new file belongs to user 4242\n"
        "dirweed: DIR2: cannot be locked here\n"
        "DIR3: No such file or directory\n"
        "dirweed: DIR3: left unchanged\n";
    // The quiet output must equal the kept lines exactly, which proves that nothing else slipped
    // through. The normal run is searched instead, as the banner comes first.
    if (quietRun) {
      EXPECT_EQ(err, kept);
    } else {
      EXPECT_NE(err.find("DIRWEED for PCBoard"), std::string::npos) << err;
      // One joined string, so the backup line, the informational note and the kept lines must
      // follow each other with nothing between them.
      EXPECT_NE(err.find("DIR1.BAK was overwritten.\n"
                         "dirweed: DIR1: changed while it was read; reading it again\n" +
                         kept),
                std::string::npos)
          << err;
    }
    EXPECT_TRUE(failureReported());
  }
  // An informational note is never a failure.
  resetFailures();
  // The failure record was just cleared, so the checks below depend on this one note alone.
  setQuiet(true);
  testing::internal::CaptureStderr();
  printNote(NoteKind::kInfo, "%s: restored already", "DIR1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(failureReported());
  // Later tests in the same process would otherwise run quiet.
  setQuiet(false);
  resetFailures();
  gAnsi = before;
}

}  // namespace
