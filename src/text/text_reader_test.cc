#include "text/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

struct Line {
  std::string text;
  bool newline;
  bool operator==(const Line& o) const { return text == o.text && newline == o.newline; }
};

std::vector<Line> readLines(TextReader& reader, size_t keep) {
  std::vector<Line> lines;
  std::string text;
  bool newline;
  while (reader.readLine(&text, keep, &newline) == TextReader::kLine)
    lines.push_back({text, newline});
  return lines;
}

std::vector<Line> readLines(const std::string& path, size_t keep) {
  TextReader reader;
  EXPECT_TRUE(reader.open(path.c_str()));
  return readLines(reader, keep);
}


// Gives at most two bytes a read, as a pipe may: less than a UTF-8 mark,
// less than two UTF-16 characters.
class TrickleReads : public FaultPlatform {
 public:
  long read(int fd, void* buf, size_t n) override {
    return FaultPlatform::read(fd, buf, std::min<size_t>(n, 2));
  }
};

TEST(TextReader, DropsCarriageReturnsAndStopsAtCtrlZ) {
  ScratchDir dir;
  writeFile(dir / "T", "one\r\ntw\ro\r\n\r\nlast\x1aignored\n");
  EXPECT_EQ(readLines(dir / "T", 100),
            (std::vector<Line>{{"one", true}, {"two", true}, {"", true}, {"last", false}}));
}

TEST(TextReader, KeepsThePrefixAndConsumesTheWholeLine) {
  ScratchDir dir;
  std::string longLine(2000, 'x');
  writeFile(dir / "T", longLine + "\nnext\n");
  EXPECT_EQ(readLines(dir / "T", 5),
            (std::vector<Line>{{"xxxxx", true}, {"next", true}}));
}

TEST(TextReader, TellsTheWholeLengthOfALineItCuts) {
  ScratchDir dir;
  // CR bytes are dropped before they are counted; a last line without a
  // newline counts as far as it goes.
  writeFile(dir / "T", std::string(2000, 'x') + "\r\n" + "a\rb\n" + "\n" + std::string(7, 'y'));
  TextReader reader;
  ASSERT_TRUE(reader.open((dir / "T").c_str()));
  const struct {
    std::string text;
    uint64_t length;
    bool newline;
  } expected[] = {{"xxxxx", 2000, true}, {"ab", 2, true}, {"", 0, true}, {"yyyyy", 7, false}};
  for (const auto& e : expected) {
    std::string text;
    bool newline = false;
    uint64_t length = 99;
    ASSERT_EQ(reader.readLine(&text, 5, &newline, &length), TextReader::kLine) << e.text;
    EXPECT_EQ(text, e.text);
    EXPECT_EQ(length, e.length) << e.text;
    EXPECT_EQ(newline, e.newline) << e.text;
  }
  std::string text;
  bool newline = false;
  uint64_t length = 99;
  EXPECT_EQ(reader.readLine(&text, 5, &newline, &length), TextReader::kEnd);
  EXPECT_EQ(length, 0u);
}

TEST(TextReader, ReadErrorIsNotTheEnd) {
  ScratchDir dir;
  writeFile(dir / "T", std::string(600, 'a') + "\n");
  FaultPlatform fault;
  fault.failAt(Call::kRead, 2);
  setHost(&fault);
  TextReader reader;
  ASSERT_TRUE(reader.open((dir / "T").c_str()));
  std::string text;
  bool newline;
  EXPECT_EQ(reader.readLine(&text, 1000, &newline), TextReader::kError);
  EXPECT_EQ(reader.readLine(&text, 1000, &newline), TextReader::kError);
  reader.close();
  setHost(nullptr);
}

TEST(TextReader, SkipsAUtf8ByteOrderMarkAtTheVeryStartOnly) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<Line> lines;
  } cases[] = {
      {"a mark first", "\xEF\xBB\xBFone\r\ntwo\n", {{"one", true}, {"two", true}}},
      {"a mark and nothing else", "\xEF\xBB\xBF", {}},
      {"a mark then an empty line", "\xEF\xBB\xBF\r\nnext\n", {{"", true}, {"next", true}}},
      {"a mark later stays", "one\n\xEF\xBB\xBFtwo\n", {{"one", true}, {"\xEF\xBB\xBFtwo", true}}},
      {"a second mark stays", "\xEF\xBB\xBF\xEF\xBB\xBFone", {{"\xEF\xBB\xBFone", false}}},
      {"part of a mark stays", "\xEF\xBBone\n", {{"\xEF\xBBone", true}}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeFile(dir / "T", c.bytes);
    EXPECT_EQ(readLines(dir / "T", 100), c.lines) << c.what;
  }
}

TEST(TextReader, TellsUtf16FromItsStart) {
  const std::string list = "PKZ110.EXE  old\r\nLHA213.EXE\r\n";
  const std::string latin = "N\xE9" "ANT.ZIP\r\n";  // a byte above 0x7F
  const std::string longer(TextReader::kStartBytes, 'x');
  const struct {
    const char* what;
    std::string bytes;
    bool utf16;
  } cases[] = {
      {"little-endian with its mark", "\xFF\xFE" + utf16(list, false), true},
      {"big-endian with its mark", "\xFE\xFF" + utf16(list, true), true},
      {"the mark alone", "\xFF\xFE", true},
      {"little-endian without a mark", utf16(list, false), true},
      {"big-endian without a mark", utf16(list, true), true},
      {"two characters without a mark", utf16("AB", false), true},
      {"an odd byte after the pairs", utf16("AB", true) + "C", true},
      {"one character is too little to tell", utf16("A", false), false},
      {"plain text", list, false},
      {"plain text with a UTF-8 mark", "\xEF\xBB\xBF" + list, false},
      {"plain text with bytes above 0x7F", latin, false},
      {"an empty file", "", false},
      {"NUL bytes alone", std::string(8, '\0'), false},
      {"text with one NUL", "AB\0DEF\r\n", false},
      {"only the start counts: UTF-16 first", utf16(longer, false) + list, true},
      {"only the start counts: UTF-16 later", longer + utf16(list, false), false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeFile(dir / "T", c.bytes);
    TextReader reader;
    ASSERT_TRUE(reader.open((dir / "T").c_str()));
    EXPECT_EQ(reader.isUtf16(), c.utf16) << c.what;
    EXPECT_EQ(reader.isUtf16(), c.utf16) << c.what << ", asked again";
  }
}

TEST(TextReader, LooksAtTheStartWithoutLosingIt) {
  ScratchDir dir;
  // More than the start, so the lines go on past what isUtf16() read.
  std::string bytes = "\xEF\xBB\xBF";
  std::vector<Line> expected;
  for (int i = 0; i < 100; ++i) {
    bytes += "LINE" + std::to_string(i) + ".ZIP\r\n";
    expected.push_back({"LINE" + std::to_string(i) + ".ZIP", true});
  }
  ASSERT_GT(bytes.size(), TextReader::kStartBytes);
  writeFile(dir / "T", bytes);
  TextReader reader;
  ASSERT_TRUE(reader.open((dir / "T").c_str()));
  EXPECT_FALSE(reader.isUtf16());
  EXPECT_EQ(readLines(reader, 100), expected);
  // The question after the lines still answers for the start.
  EXPECT_FALSE(reader.isUtf16());
}

// A pipe may give the start a few bytes at a time: the mark and the NUL
// pattern are still seen whole.
TEST(TextReader, StartThatComesInPiecesIsSeenWhole) {
  ScratchDir dir;
  writeFile(dir / "MARKED", "\xEF\xBB\xBFONE.ZIP\r\nTWO.ZIP\r\n");
  writeFile(dir / "WIDE", utf16("ONE.ZIP\r\nTWO.ZIP\r\n", false));
  TrickleReads trickle;
  setHost(&trickle);
  TextReader reader;
  ASSERT_TRUE(reader.open((dir / "MARKED").c_str()));
  EXPECT_FALSE(reader.isUtf16());
  EXPECT_EQ(readLines(reader, 100), (std::vector<Line>{{"ONE.ZIP", true}, {"TWO.ZIP", true}}));
  EXPECT_GT(trickle.calls(Call::kRead), 2) << "the start came in several reads";
  ASSERT_TRUE(reader.open((dir / "WIDE").c_str()));
  EXPECT_TRUE(reader.isUtf16());
  reader.close();
  setHost(nullptr);
}

// A failed read of the start is no verdict on the text: the failure is
// reported by the next line read.
TEST(TextReader, FailedReadOfTheStartIsAnError) {
  ScratchDir dir;
  writeFile(dir / "T", utf16("ONE.ZIP\r\n", false));
  FaultPlatform fault;
  fault.failAt(Call::kRead, 1);
  setHost(&fault);
  TextReader reader;
  ASSERT_TRUE(reader.open((dir / "T").c_str()));
  EXPECT_FALSE(reader.isUtf16());
  std::string text;
  bool newline;
  EXPECT_EQ(reader.readLine(&text, 100, &newline), TextReader::kError);
  reader.close();
  setHost(nullptr);
}

}  // namespace
