/*
 * Drives a Reporter through the test context and compares what reached standard output and
 * standard error with the exact text expected. Between them the tests cover the escaping of
 * control bytes, the shape of the banner and the effect of a quiet run. Every pass of a loop
 * builds its own context, so neither output nor counts carry over from the pass before.
 */
#include "report/reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/ansi.h"
#include "report/version.h"
#include "support/test_context.h"

namespace {

// The coloured forms keep their own escape sequences; only the path or
// name inside shows its control bytes as codes.
TEST(Reporter, ControlBytesOfAPathAreShownInsideTheColours) {
  // The literal is split before the "1" because \x071 would be read as a single escape, the letter
  // q. The bytes are a clear-screen sequence and a BEL, both of which would act on a terminal if
  // they got through.
  const std::string path = "AREA\x1B[2J\x07"
                           "1";
  const std::string shown = "AREA\\x1B[2J\\x071";
  for (Style style : {Style::kPlain, Style::kAnsi}) {
    // This local does not get in the way of ansi::kBold and the rest, since a lookup before ::
    // ignores variables.
    const bool ansi = style == Style::kAnsi;
    SCOPED_TRACE(ansi ? "coloured" : "plain");
    TestContext tc;
    tc.reporter().setStyle(style);
    tc.reporter().progress(Progress::kProcessing, path.c_str());
    tc.reporter().overwritten((path + ".BAK").c_str());
    tc.reporter().warning("%s: left unchanged", path.c_str());
    // A std::string has to start the sum below, because two C strings cannot be joined with +.
    const std::string bold = ansi::kBold;
    EXPECT_EQ(tc.out(), ansi ? bold + ansi::kGreen + "Processing " + shown + ansi::kReset + "\n"
                             : "Processing " + shown + "\n");
    // Both lines go to standard error in the order of the calls. The warning has no coloured form,
    // so its text is the same in both passes.
    EXPECT_EQ(tc.err(), (ansi ? ansi::kRed + shown + ".BAK was overwritten." + ansi::kReset
                              : shown + ".BAK was overwritten.") +
                            "\ndirweed: " + shown + ": left unchanged\n");
  }
}

// The banner as a screen shows it: escape sequences take no column.
std::vector<std::string> shownLines(const std::string& text) {
  // Starts with one empty line so that back() is valid from the first character. Text that ends in
  // a newline therefore leaves an empty last line.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // Steps over ESC and "[", then on to the final byte, which the outer loop's increment
      // passes. In "\x1b[1mD" the index goes from 0 to 2, stops at the "m" on 3, and "D" is the
      // next character kept.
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

TEST(Reporter, BothBannersFitAnEightyColumnScreenWithoutTabs) {
  for (Style style : {Style::kPlain, Style::kAnsi}) {
    const bool ansi = style == Style::kAnsi;
    SCOPED_TRACE(ansi ? "coloured" : "plain");
    TestContext tc;
    tc.reporter().setStyle(style);
    tc.reporter().banner();
    const std::string banner = tc.err();
    // Escape sequences must be present in the coloured pass and absent in the plain one, which
    // shows that the style really chose the form.
    EXPECT_EQ(banner.find('\x1b') != std::string::npos, ansi) << banner;
    const std::vector<std::string> lines = shownLines(banner);
    // The premise: the banner is there, its version line as it always was.
    ASSERT_FALSE(lines.empty());
    // One expected text serves both styles, as the coloured version line without its sequences
    // reads like the plain one.
    EXPECT_EQ(lines[0], std::string("DIRWEED for PCBoard, Version ") + kVersion);
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 80u) << line;
      EXPECT_EQ(line.find('\t'), std::string::npos) << line;
      // Only printable ASCII is accepted, so each byte takes one column and size() above is the
      // line's width on the screen.
      for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << line;
    }
  }
}

// A quiet run leaves out the banner, the overwritten backups and every note
// that needs nothing done; progress, warnings and failures stay, and a
// failure still counts.
TEST(Reporter, QuietLeavesOutOnlyWhatNeedsNoAction) {
  for (bool quietRun : {false, true}) {
    SCOPED_TRACE(quietRun ? "quiet" : "not quiet");
    TestContext tc;
    Reporter& reporter = tc.reporter();
    reporter.setStyle(Style::kPlain);
    reporter.setQuiet(quietRun);
    reporter.banner();
    reporter.progress(Progress::kProcessing, "DIR1");
    reporter.progress(Progress::kRemoving, "DROP.ZIP");
    reporter.overwritten("DIR1.BAK");
    reporter.note("%s: changed while it was read; reading it again", "DIR1");
    reporter.warning("%s: the new file belongs to user %u", "DIR1", 4242u);
    reporter.warning("%s: cannot be locked here", "DIR2");
    reporter.failureReason("DIR3", "No such file or directory");
    reporter.failure("%s: left unchanged", "DIR3");
    const std::string err = tc.err();
    EXPECT_EQ(tc.out(), "Processing DIR1\nRemoving DROP.ZIP\n");
    // The lines that both passes must show, in call order. failureReason adds no "dirweed: "
    // prefix, so the DIR3 reason stands without one.
    const std::string kept = "dirweed: DIR1: the new file belongs to user 4242\n"
                             "dirweed: DIR2: cannot be locked here\n"
                             "DIR3: No such file or directory\n"
                             "dirweed: DIR3: left unchanged\n";
    if (quietRun) {
      // Equality, not a search, proves that a quiet run adds nothing else.
      EXPECT_EQ(err, kept);
    } else {
      EXPECT_NE(err.find("DIRWEED for PCBoard"), std::string::npos) << err;
      // The banner comes first here, so the rest is searched for as one unbroken piece; that also
      // checks the order of the lines.
      EXPECT_NE(err.find("DIR1.BAK was overwritten.\n"
                         "dirweed: DIR1: changed while it was read; reading it again\n" +
                         kept),
                std::string::npos)
          << err;
    }
    // failureReason and failure count one each, and so does each warning, whether the run is quiet
    // or not.
    EXPECT_EQ(reporter.failures(), 2u);
    EXPECT_EQ(reporter.warnings(), 2u);
  }
  // An informational note is never a failure, nor a warning.
  TestContext tc;
  tc.reporter().setQuiet(true);
  tc.reporter().note("%s: restored already", "DIR1");
  EXPECT_EQ(tc.err(), "");
  EXPECT_EQ(tc.reporter().failures(), 0u);
  EXPECT_EQ(tc.reporter().warnings(), 0u);
}

}  // namespace
