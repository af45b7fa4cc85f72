/*
 * Runs one table of texts through both forms of shownText(), so that they cannot drift apart. The
 * C string form must also hand back the caller's own pointer when nothing needs a code.
 */
#include "report/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownText, ControlBytesAreWrittenInHex) {
  const struct {
    const char* what;
    // A std::string with an explicit length keeps the NUL case at 3 bytes; a plain literal would
    // end at the A.
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text stays", "C:\\PCB\\DIR1", "C:\\PCB\\DIR1"},
      {"an empty text", "", ""},
      {"ESC", "A\x1B[31mB", "A\\x1B[31mB"},
      {"BEL", "\aDIR", "\\x07DIR"},
      {"NUL", std::string("A\0B", 3), "A\\x00B"},
      {"tab, LF and CR", "a\tb\nc\r", "a\\x09b\\x0Ac\\x0D"},
      {"the last control byte below a blank", "\x1F ", "\\x1F "},
      {"DEL", "x\x7Fy", "x\\x7Fy"},
      {"a blank and a tilde stay", " ~", " ~"},
      {"UTF-8 characters stay", "M\xC3\xBCll \xE2\x82\xAC", "M\xC3\xBCll \xE2\x82\xAC"},
      {"lone high bytes stay", "\x80\x9B\xFF", "\x80\x9B\xFF"},
      {"a backslash stays, before a control byte too", "\\\x1B", "\\\\x1B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownText(c.text), c.shown) << c.what;
    // The form for a C string, where a NUL cannot be part of the text.
    if (c.text.find('\0') != std::string::npos) continue;
    std::string storage;
    const char* shown = shownText(c.text.c_str(), &storage);
    EXPECT_EQ(std::string(shown), c.shown) << c.what;
    if (c.text == c.shown) {
      // Compares addresses, not characters: equal text in `storage` would mean a needless copy.
      EXPECT_EQ(shown, c.text.c_str()) << c.what;
    }
  }
}

}  // namespace
