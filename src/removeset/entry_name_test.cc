/*
 * Runs parseEntryName() over a table of line beginnings, checking where a token ends, which
 * lengths pass and which letters change case.
 */
#include "removeset/entry_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row: `what` labels a failure, and `name` is the expected token, null where the parse must
// fail.
struct TokenCase {
  const char* what;
  std::string text;
  bool valid;
  const char* name;
};

TEST(ParseEntryName, Table) {
  const TokenCase cases[] = {
      {"name then blank", "FILE.ZIP  12345  01-01-92", true, "FILE.ZIP"},
      {"lower case is upper-cased", "readme.txt", true, "README.TXT"},
      {"two characters", "AB 1", false, nullptr},
      {"three characters", "ABC", true, "ABC"},
      {"exactly 13", "ABCDEFGH.ZIPX rest", true, "ABCDEFGH.ZIPX"},
      {"14 or more", "ABCDEFGHIJKLMN", false, nullptr},
      {"30 in a row", std::string(30, 'X'), false, nullptr},
      {"leading blank", " FILE.ZIP", false, nullptr},
      {"leading tab", "\tFILE.ZIP", false, nullptr},
      {"0x80 after two letters", "AB\x80" "CD", false, nullptr},
      {"0x80 after three letters", "ABC\x80", true, "ABC"},
      {"forty hyphens", std::string(40, '-'), false, nullptr},
      {"five hyphens then blank", "----- heading", true, "-----"},
      {"DEL ends the token", "AB\x7F" "CDE", false, nullptr},
      {"CR ends the token", "ABC\r\n", true, "ABC"},
      {"only letters a to z change", "a{b}~1", true, "A{B}~1"},
      {"empty", "", false, nullptr},
  };
  for (const TokenCase& c : cases) {
    EntryName out;
    EXPECT_EQ(parseEntryName(c.text.c_str(), &out), c.valid) << c.what;
    // The token is compared only after a successful parse, since a rejected one may leave out.text
    // without a terminating zero.
    if (c.valid && c.name) {
      EXPECT_STREQ(out.text, c.name) << c.what;
    }
  }
}

}  // namespace
