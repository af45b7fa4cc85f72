/*
 * Checks the two text filters against tables of input and exact expected output, with `what`
 * naming the row when one fails. Rows without a NUL also go through the C-string form of
 * shownText(), which has to agree with the std::string form. Results of shownName() are fed back
 * through shownText() to show that no control byte is left in them.
 */
#include "report/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownText, ControlBytesAreWrittenInHex) {
  const struct {
    const char* what;
    // A std::string built with a length, so that a row can hold a NUL: "A\0B" counts 3 bytes.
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
    // Has to outlive `shown`, which points into it when something was escaped.
    std::string storage;
    const char* shown = shownText(c.text.c_str(), &storage);
    EXPECT_EQ(std::string(shown), c.shown) << c.what;
    if (c.text == c.shown) {
      // Compares the two addresses, not the characters: a text with nothing to escape comes back
      // as the caller's own pointer, without a copy.
      EXPECT_EQ(shown, c.text.c_str()) << c.what;
    }
  }
}

}  // namespace

namespace {

// Bytes that form no character are judged one at a time: in C0 9B, C0 cannot lead and lies above
// 0x9F, so it stays, then 9B alone becomes \x9B.
TEST(ShownName, HiddenControlsAndBackslashesOfHostNamesAreWrittenOut) {
  const struct {
    const char* what;
    // A hex escape takes in every hex digit after it, so some literals are split: "\x9B" followed
    // directly by "2J" would read as \x9B2.
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain name", "files/Read me.txt", "files/Read me.txt"},
      {"control bytes, as in any text", "a\x1B[2Jb\n", "a\\x1B[2Jb\\x0A"},
      {"CSI as a UTF-8 character",
       "x\xC2\x9B"
       "2Jy",
       "x\\u009B2Jy"},
      {"the first and last C1 controls", "\xC2\x80\xC2\x9F", "\\u0080\\u009F"},
      {"a C1 byte that is no part of a UTF-8 character",
       "x\x9B"
       "2J",
       "x\\x9B2J"},
      {"a lone byte above the C1 range stays", "caf\xE9", "caf\xE9"},
      {"right-to-left override", "evil\xE2\x80\xAEgpj.exe", "evil\\u202Egpj.exe"},
      {"every bidi embedding and isolate", "\xE2\x80\xAA\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA9",
       "\\u202A\\u202D\\u2066\\u2069"},
      {"characters beside them stay", "\xC2\xA0\xE2\x80\xA9\xE2\x81\xAA",
       "\xC2\xA0\xE2\x80\xA9\xE2\x81\xAA"},
      {"UTF-8 letters stay", "M\xC3\xBCll \xE2\x82\xAC \xF0\x9F\x98\x80",
       "M\xC3\xBCll \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"an overlong form is no character", "\xC0\x9B", "\xC0\\x9B"},
      {"a character cut short at the end", "ab\xE2\x80", "ab\xE2\\x80"},
#ifdef _WIN32
      {"a backslash is the separator", "C:\\PCB\\DIR1", "C:\\PCB\\DIR1"},
#else
      {"a backslash is doubled", "C:\\PCB\\DIR1", "C:\\\\PCB\\\\DIR1"},
      // The four characters \x0A and a real line end.
      {"a name that looks like an escape", "a\\x0Ab", "a\\\\x0Ab"},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownName(c.name), c.shown) << c.what;
    // Shown again as text, it stays as it is.
    EXPECT_EQ(shownText(shownName(c.name)), shownName(c.name)) << c.what;
  }
#ifndef _WIN32
  // A name that holds the four characters \x0A and one that holds a line
  // end show differently. (A Windows name can hold neither.)
  EXPECT_NE(shownName("a\\x0Ab"), shownName("a\nb"));
#endif
}

}  // namespace
