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
      {"ABCDEFGHI", false},       // nine before the dot
      {"ABCDEFGHI.ZIP", false},
      {"FILE.ZIPX", false},       // four after it
      {"FILE.Z", true},
      {"FILE.", false},           // a dot with nothing after it
      {".ZIP", false},            // nothing before it
      {".", false},
      {"A.B.C", false},           // two dots
      {"", false},
      {"#1GAME.ZIP", true},
      {"!#$%&'()", true},         // every sign allowed
      {"-@^_`{}~.~}{", true},
      {"##########", false},      // ten
      {"#N4@J1PS).ZIP", false},   // nine before the dot
      {"GAME+.ZIP", false},       // signs DOS refuses in a name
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
      {"N\xC9" "ANT", false},     // a byte above 0x7F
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
    const char expected = never.find(static_cast<char>(c)) != std::string::npos
                              ? static_cast<char>(c)
                              : ';';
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

// What tells a file's entry from a header that starts like one: a size
// after the name.
TEST(FollowedBySize, Table) {
  const struct {
    std::string line;
    bool sized;
  } cases[] = {
      {"PCBDEMO1.ZIP   315899  11-22-91  Demo disk one of four\r\n", true},
      {"GAME.ZIP\t12  01-01-94  a tab before the size\r\n", true},
      {"NEW FILES THIS WEEK\r\n", false},
      {"The best of 1994\r\n", false},
      {"--------\r\n", false},
      {"=====[ Utilities ]=====\r\n", false},
      {"FILE.ZIP\r\n", false},
      {"FILE.ZIP    \r\n", false},
      {"FILE.ZIP123 glued to the name\r\n", false},
      {"FILE.ZIP  Offline  01-01-94  no size\r\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(followedBySize(c.line.data(), c.line.size()), c.sized) << c.line;
  // The line's end bounds the look: no byte after it is read.
  const std::string cut = "FILE.ZIP   1";
  EXPECT_FALSE(followedBySize(cut.data(), cut.size() - 1));
}
