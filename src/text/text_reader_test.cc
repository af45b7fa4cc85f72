#include "text/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fault_platform.h"
#include "support/memory_platform.h"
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

std::vector<Line> readLines(Platform& platform, const std::string& path, size_t keep) {
  TextReader reader(platform);
  EXPECT_TRUE(reader.open(path.c_str()));
  return readLines(reader, keep);
}

// A host in memory that holds the file T with `bytes`.
struct OneFile {
  explicit OneFile(const std::string& bytes) { memory.writeFile("T", bytes); }
  MemoryPlatform memory;
};

// Gives at most two bytes a read, as a pipe may: less than a UTF-8 mark,
// less than two UTF-16 characters.
class TrickleReads : public FaultPlatform {
 public:
  explicit TrickleReads(Platform& inner) : FaultPlatform(inner) {}
  Result<long> read(int fd, void* buf, size_t n) override {
    return FaultPlatform::read(fd, buf, std::min<size_t>(n, 2));
  }
};

// In memory and in a file on disk alike.
TEST(TextReader, DropsCarriageReturnsAndStopsAtCtrlZ) {
  const std::string bytes = "one\r\ntw\ro\r\n\r\nlast\x1aignored\n";
  const std::vector<Line> expected = {{"one", true}, {"two", true}, {"", true}, {"last", false}};
  OneFile file(bytes);
  EXPECT_EQ(readLines(file.memory, "T", 100), expected);
  ScratchDir dir;
  writeFile(dir / "T", bytes);
  EXPECT_EQ(readLines(realHost(), dir / "T", 100), expected);
}

TEST(TextReader, KeepsThePrefixAndConsumesTheWholeLine) {
  std::string longLine(2000, 'x');
  OneFile file(longLine + "\nnext\n");
  EXPECT_EQ(readLines(file.memory, "T", 5), (std::vector<Line>{{"xxxxx", true}, {"next", true}}));
}

TEST(TextReader, TellsTheWholeLengthOfALineItCuts) {
  // CR bytes are dropped before they are counted; a last line without a
  // newline counts as far as it goes.
  OneFile file(std::string(2000, 'x') + "\r\n" + "a\rb\n" + "\n" + std::string(7, 'y'));
  TextReader reader(file.memory);
  ASSERT_TRUE(reader.open("T"));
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
  // Longer than the start, so that the line needs a second read.
  const std::string bytes = std::string(600, 'a') + "\n";
  ASSERT_GT(bytes.size(), TextReader::kStartBytes);
  OneFile file(bytes);
  FaultPlatform fault(file.memory);
  fault.failAt(Call::kRead, 2);
  TextReader reader(fault);
  ASSERT_TRUE(reader.open("T"));
  std::string text;
  bool newline;
  EXPECT_EQ(reader.readLine(&text, 1000, &newline), TextReader::kError);
  EXPECT_EQ(reader.readLine(&text, 1000, &newline), TextReader::kError);
  reader.close();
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
    OneFile file(c.bytes);
    EXPECT_EQ(readLines(file.memory, "T", 100), c.lines) << c.what;
  }
}

TEST(TextReader, TellsUtf16FromItsStart) {
  const std::string list = "PKZ110.EXE  old\r\nLHA213.EXE\r\n";
  const std::string latin = "N\xE9"
                            "ANT.ZIP\r\n";  // a byte above 0x7F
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
    OneFile file(c.bytes);
    TextReader reader(file.memory);
    ASSERT_TRUE(reader.open("T"));
    EXPECT_EQ(reader.isUtf16(), c.utf16) << c.what;
    EXPECT_EQ(reader.isUtf16(), c.utf16) << c.what << ", asked again";
  }
}

TEST(TextReader, LooksAtTheStartWithoutLosingIt) {
  // More than the start, so the lines go on past what isUtf16() read.
  std::string bytes = "\xEF\xBB\xBF";
  std::vector<Line> expected;
  for (int i = 0; i < 100; ++i) {
    bytes += "LINE" + std::to_string(i) + ".ZIP\r\n";
    expected.push_back({"LINE" + std::to_string(i) + ".ZIP", true});
  }
  ASSERT_GT(bytes.size(), TextReader::kStartBytes);
  OneFile file(bytes);
  TextReader reader(file.memory);
  ASSERT_TRUE(reader.open("T"));
  EXPECT_FALSE(reader.isUtf16());
  EXPECT_EQ(readLines(reader, 100), expected);
  // The question after the lines still answers for the start.
  EXPECT_FALSE(reader.isUtf16());
}

// A pipe may give the start a few bytes at a time: the mark and the NUL
// pattern are still seen whole.
TEST(TextReader, StartThatComesInPiecesIsSeenWhole) {
  MemoryPlatform memory;
  memory.writeFile("MARKED", "\xEF\xBB\xBFONE.ZIP\r\nTWO.ZIP\r\n");
  memory.writeFile("WIDE", utf16("ONE.ZIP\r\nTWO.ZIP\r\n", false));
  TrickleReads trickle(memory);
  TextReader reader(trickle);
  ASSERT_TRUE(reader.open("MARKED"));
  EXPECT_FALSE(reader.isUtf16());
  EXPECT_EQ(readLines(reader, 100), (std::vector<Line>{{"ONE.ZIP", true}, {"TWO.ZIP", true}}));
  EXPECT_GT(trickle.calls(Call::kRead), 2) << "the start came in several reads";
  ASSERT_TRUE(reader.open("WIDE"));
  EXPECT_TRUE(reader.isUtf16());
  reader.close();
}

// A failed read of the start is no verdict on the text: the failure is
// reported by the next line read.
TEST(TextReader, FailedReadOfTheStartIsAnError) {
  OneFile file(utf16("ONE.ZIP\r\n", false));
  FaultPlatform fault(file.memory);
  fault.failAt(Call::kRead, 1);
  TextReader reader(fault);
  ASSERT_TRUE(reader.open("T"));
  EXPECT_FALSE(reader.isUtf16());
  std::string text;
  bool newline;
  EXPECT_EQ(reader.readLine(&text, 100, &newline), TextReader::kError);
  reader.close();
}

}  // namespace
