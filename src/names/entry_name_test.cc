#include "names/entry_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
      {"0x80 after two letters",
       "AB\x80"
       "CD",
       false, nullptr},
      {"0x80 after three letters", "ABC\x80", true, "ABC"},
      {"forty hyphens", std::string(40, '-'), false, nullptr},
      {"five hyphens then blank", "----- heading", true, "-----"},
      {"DEL ends the token",
       "AB\x7F"
       "CDE",
       false, nullptr},
      {"CR ends the token", "ABC\r\n", true, "ABC"},
      {"only letters a to z change", "a{b}~1", true, "A{B}~1"},
      {"empty", "", false, nullptr},
  };
  for (const TokenCase& c : cases) {
    EntryName out;
    EXPECT_EQ(parseEntryName(c.text.c_str(), &out), c.valid) << c.what;
    if (c.valid && c.name) {
      EXPECT_STREQ(out.text, c.name) << c.what;
    }
  }
}

TEST(IsDosFileName, Table) {
  const struct {
    std::string text;
    bool dos;
  } cases[] = {
      {"FILE.ZIP", true},
      {"readme.txt", true},
      {"A", true},
      {"#", true},
      {"ABCDEFGH", true},
      {"ABCDEFGH.ZIP", true},
      {"ABCDEFGHI", false},  // nine before the dot
      {"ABCDEFGHI.ZIP", false},
      {"FILE.ZIPX", false},  // four after it
      {"FILE.Z", true},
      {"FILE.", false},  // a dot with nothing after it
      {".ZIP", false},   // nothing before it
      {".", false},
      {"A.B.C", false},  // two dots
      {"", false},
      {"#1GAME.ZIP", true},
      {"!#$%&'()", true},  // every sign allowed
      {"-@^_`{}~.~}{", true},
      {"##########", false},     // ten
      {"#N4@J1PS).ZIP", false},  // nine before the dot
      {"GAME+.ZIP", false},      // signs DOS refuses in a name
      {"A;B", false},
      {"A,B", false},
      {"A=B", false},
      {"A[B]", false},
      {"A/B", false},
      {"A\\B", false},
      {"A:B", false},
      {"A*B", false},
      {"A?B", false},
      {"A\"B", false},
      {"A<B>", false},
      {"A|B", false},
      {"A B", false},
      {"N\xC9"
       "ANT",
       false},  // a byte above 0x7F
      {std::string("AB\0D", 4), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isDosFileName(c.text.data(), c.text.size()), c.dos) << c.text;
  // Only the given length counts: the bytes after it are not looked at.
  EXPECT_TRUE(isDosFileName("GAME.ZIP old", 8));
  EXPECT_FALSE(isDosFileName("GAME.ZIP old", 9));
  EXPECT_TRUE(isDosFileName("GAME.ZIPPED", 8));
}

}  // namespace

namespace {

// Every printable byte: the ones no DOS name holds are found, each at its
// place, and a name of DOS characters alone holds none.
TEST(FirstNonDosCharacter, FindsExactlyTheCharactersNoDosNameHolds) {
  const std::string never = "\"*+,/:;<=>?[\\]|";
  for (int c = 0x21; c <= 0x7E; ++c) {
    const std::string name = std::string("AB") + static_cast<char>(c) + "C;D";
    const char expected =
        never.find(static_cast<char>(c)) != std::string::npos ? static_cast<char>(c) : ';';
    EXPECT_EQ(firstNonDosCharacter(name.data(), name.size()), expected) << name;
  }
  const std::string plain = "#1GAME.ZIP";
  EXPECT_EQ(firstNonDosCharacter(plain.data(), plain.size()), '\0');
  // Only the given length is looked at.
  const std::string glued = "DEL.ZIP;OLD";
  EXPECT_EQ(firstNonDosCharacter(glued.data(), 7), '\0');
  EXPECT_EQ(firstNonDosCharacter(glued.data(), glued.size()), ';');
}

}  // namespace

// What tells a file's entry from a header that starts like one: the size
// and the date after the name.
TEST(IsFileEntryLine, Table) {
  const struct {
    std::string line;
    bool entry;
  } cases[] = {
      {"PCBDEMO1.ZIP   315899  11-22-91  Demo disk one of four\r\n", true},
      {"GAME.ZIP\t12\t1-1-94  tabs and short date parts\r\n", true},
      {"BIG.ZIP  1,234,567  01/02/1995  grouped size, slashes, long year\r\n", true},
      {"LAST.ZIP 1 01-01-95", true},
      {"EURO.ZIP  1.234.567  01.02.95  dotted size and date\r\n", true},
      {"FLAG.ZIP  12  01-02-95* a mark glued to the date\r\n", true},
      {"END.ZIP  12  01-02-95\x1a", true},
      {"NEW FILES THIS WEEK\r\n", false},
      {"The best of 1994\r\n", false},
      {"PCBoard 15.3 Utilities\r\n", false},
      {"DISK1 2 of 4 follows\r\n", false},
      {"-------- 1995 --------\r\n", false},
      {"-------- 12 01-01-95 dashes are no name\r\n", false},
      {"FILE.ZIP\r\n", false},
      {"FILE.ZIP   1234\r\n", false},
      {"FILE.ZIP1234 01-01-95 glued to the name\r\n", false},
      {"FILE.ZIP  Offline  01-01-95  no size\r\n", false},
      {"FILE.ZIP  12 1,23 01-01-95  a bad group\r\n", false},
      {"FILE.ZIP  12  01-01-995  a year of three digits\r\n", false},
      {"FILE.ZIP  12  01-01/95  two separators\r\n", false},
      {"FILE.ZIP  12K  01-01-95  a size with a unit\r\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isFileEntryLine(c.line.data(), c.line.size()), c.entry) << c.line;
  // The line's end bounds the look: no byte after it is read.
  const std::string cut = "FILE.ZIP  1  01-01-95";
  EXPECT_FALSE(isFileEntryLine(cut.data(), cut.size() - 1));
}
