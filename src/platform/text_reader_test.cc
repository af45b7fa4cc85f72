/*
 * Writes small files to a scratch folder and reads them back through TextReader. Two tests compare
 * the whole list of lines that readLines() gathers; the last calls readLine() itself, because it
 * has to see the result code.
 */
#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/scratch.h"

namespace {

struct Line {
  std::string text;
  bool newline;
  bool operator==(const Line& o) const { return text == o.text && newline == o.newline; }
};

std::vector<Line> readLines(const std::string& path, size_t keep) {
  TextReader reader;
  EXPECT_TRUE(reader.open(path.c_str()));
  std::vector<Line> lines;
  std::string text;
  bool newline;
  // A read error ends this loop just as the end of the file does.
  while (reader.readLine(&text, keep, &newline) == TextReader::kLine)
    lines.push_back({text, newline});
  return lines;
}

TEST(TextReader, DropsCarriageReturnsAndStopsAtCtrlZ) {
  ScratchDir dir;
  writeFile(dir / "T", "one\r\ntw\ro\r\n\r\nlast\x1aignored\n");
  EXPECT_EQ(readLines(dir / "T", 100),
            (std::vector<Line>{{"one", true}, {"two", true}, {"", true}, {"last", false}}));
}

TEST(TextReader, KeepsThePrefixAndConsumesTheWholeLine) {
  ScratchDir dir;
  // Longer than three 512-byte blocks, so skipping the rest of the line has to go on across
  // refills.
  std::string longLine(2000, 'x');
  writeFile(dir / "T", longLine + "\nnext\n");
  EXPECT_EQ(readLines(dir / "T", 5),
            (std::vector<Line>{{"xxxxx", true}, {"next", true}}));
}

TEST(TextReader, ReadErrorIsNotTheEnd) {
  ScratchDir dir;
  writeFile(dir / "T", std::string(600, 'a') + "\n");
  FaultPlatform fault;
  // The file has 601 bytes: the first block brings 512, and the second read fails in the middle of
  // the line.
  fault.failAt(Call::kRead, 2);
  setHost(&fault);
  TextReader reader;
  ASSERT_TRUE(reader.open((dir / "T").c_str()));
  std::string text;
  bool newline;
  EXPECT_EQ(reader.readLine(&text, 1000, &newline), TextReader::kError);
  // The error stays: a further call must not turn it into kEnd.
  EXPECT_EQ(reader.readLine(&text, 1000, &newline), TextReader::kError);
  reader.close();
  setHost(nullptr);
}

}  // namespace
