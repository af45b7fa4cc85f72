#include "text/line_buffer.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/platform.h"
#include "support/scratch.h"
#include "support/string_streams.h"
#include "text/byte_stream.h"

namespace {

// A small block, so that an input of a few lines already takes several
// reads.
const int kBlock = 4096;
// What the first read takes in with that block: the room for a carried-over
// line and a block.
const size_t kFirstRead = LineBuffer::kMaxLine + kBlock;

using Failure = LineBuffer::Failure;

// What a walk that keeps every line saw and wrote.
struct Walk {
  std::vector<std::string> lines;  // each line visited, up to CR, LF or NUL
  bool lineTooLong = false;
  Failure failure = Failure::kNone;
  bool finished = false;
  bool atEof = false;
  bool readWhole = false;
  int error = 0;
  std::string output;
  std::vector<size_t> readEnds;  // where the reads of the input ended
};

std::string visibleStart(const char* text) {
  std::string start;
  for (const char* p = text; *p && *p != '\r' && *p != '\n' && start.size() < 40; ++p) start += *p;
  return start;
}

// Runs the buffer over `in` the way the filter does when nothing is
// removed: advanceKeep until it says the walk is over, then finish. The
// walk does not start when the first line does not fit.
Walk walkKeeping(ByteSource& in, ByteSink& out, int block) {
  Walk walk;
  LineBuffer buffer(in, &out, block);
  if (!buffer.lineTooLong()) {
    do walk.lines.push_back(visibleStart(buffer.lineText()));
    while (buffer.advanceKeep());
  }
  walk.lineTooLong = buffer.lineTooLong();
  walk.finished = buffer.finish();
  walk.atEof = buffer.atEof();
  walk.failure = buffer.failure();
  walk.readWhole = buffer.readWhole();
  walk.error = buffer.error();
  return walk;
}

Walk keepEverything(StringSource& in, StringSink& out) {
  Walk walk = walkKeeping(in, out, kBlock);
  walk.output = out.bytes();
  walk.readEnds = in.readEnds();
  return walk;
}

Walk keepEverything(const std::string& input) {
  StringSource in(input);
  StringSink out;
  return keepEverything(in, out);
}

// The same over files on disk, with the usual block.
Walk keepEverythingOnDisk(const std::string& input) {
  ScratchDir dir;
  writeFile(dir / "IN", input);
  Walk walk;
  {
    File in = File::openRead(realHost(), (dir / "IN").c_str());
    File out = File::createNew(realHost(), (dir / "OUT").c_str());
    EXPECT_TRUE(in.isOpen());
    EXPECT_TRUE(out.isOpen());
    FileSource source(in);
    FileSink sink(out);
    walk = walkKeeping(source, sink, LineBuffer::kReadBlock);
    EXPECT_TRUE(out.close());
  }
  walk.output = readFile(dir / "OUT");
  return walk;
}

// Whether some read ended inside the `size` bytes from `offset` (not at
// their very start): they came in more than one read.
bool readEndsWithin(const Walk& walk, size_t offset, size_t size) {
  for (size_t end : walk.readEnds)
    if (end > offset && end < offset + size) return true;
  return false;
}

// Whole lines of `width` bytes (CR LF included), `count` of them.
std::string linesOf(size_t width, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    std::string line = "F" + std::to_string(100000 + i) + ".ZIP  1234  01-01-92  ";
    line.resize(width - 2, 'x');
    text += line + "\r\n";
  }
  return text;
}

TEST(LineBuffer, EmptyInputIsOneEmptyLineAndWritesNothing) {
  Walk walk = keepEverything("");
  EXPECT_EQ(walk.lines, std::vector<std::string>{""});
  EXPECT_TRUE(walk.finished);
  EXPECT_TRUE(walk.atEof);
  EXPECT_TRUE(walk.readWhole);
  EXPECT_FALSE(walk.lineTooLong);
  EXPECT_EQ(walk.failure, Failure::kNone);
  EXPECT_EQ(walk.output, "");
}

TEST(LineBuffer, ManyBlocksOfShortLinesPassByteForByte) {
  // 20,000 lines of 60 bytes: 1.2 MB, several reads in memory and on disk.
  const std::string input = linesOf(60, 20000);
  ASSERT_GT(input.size(), 2u * LineBuffer::kLimit) << "the file takes several reads";
  Walk inMemory = keepEverything(input);
  EXPECT_GT(inMemory.readEnds.size(), 2u) << "the input came in several reads";
  Walk onDisk = keepEverythingOnDisk(input);
  for (const Walk* walk : {&inMemory, &onDisk}) {
    SCOPED_TRACE(walk == &inMemory ? "in memory" : "on disk");
    EXPECT_EQ(walk->output, input);
    EXPECT_EQ(walk->lines.size(), 20000u);
    EXPECT_TRUE(walk->finished);
    EXPECT_TRUE(walk->atEof);
    EXPECT_TRUE(walk->readWhole);
    EXPECT_FALSE(walk->lineTooLong);
    EXPECT_EQ(walk->failure, Failure::kNone);
  }
}

// The longest line is the same wherever it lies: at the start of the file,
// across the end of a read, or at the end without a newline.
TEST(LineBuffer, LineLimitIsExactWhereverTheLineLies) {
  const size_t limit = LineBuffer::kMaxLine;
  auto lineOf = [](size_t bytes, bool newline) {
    std::string line = "LONG.ZIP " + std::string(bytes - 9 - (newline ? 2 : 0), 'd');
    return newline ? line + "\r\n" : line;
  };
  // Lines of 60 bytes up to a little before the end of the first read.
  const std::string before = linesOf(60, kFirstRead / 60 - 3);
  const struct {
    const char* where;
    std::string head;
    bool newline;
  } places[] = {
      {"first", "", true},
      {"across the end of a read", before, true},
      {"last, without a newline", before, false},
      {"only, without a newline", "", false},
  };
  for (const auto& place : places) {
    for (size_t bytes : {limit, limit + 1}) {
      SCOPED_TRACE(std::string(place.where) + ", " + std::to_string(bytes) + " bytes");
      const std::string input = place.head + lineOf(bytes, place.newline) +
                                (place.newline ? "AFTER.ZIP\r\n" : "");
      Walk walk = keepEverything(input);
      if (!place.head.empty()) {
        EXPECT_TRUE(readEndsWithin(walk, place.head.size(), bytes))
            << "the long line came in two reads";
      }
      const bool fits = bytes <= limit;
      EXPECT_EQ(walk.lineTooLong, !fits);
      EXPECT_EQ(walk.failure, fits            ? Failure::kNone
                              : place.newline ? Failure::kLineTooLong
                                              : Failure::kUnendedLastLine);
      EXPECT_EQ(walk.readWhole, fits);
      if (fits) {
        EXPECT_EQ(walk.output, input);
      }
    }
  }
}

struct WalkCase {
  const char* what;
  std::string input;
  size_t lineCount;
  std::string lastLine;
  size_t acrossAt;  // the offset of a line that lies across the end of a read; 0: none
};

TEST(LineBuffer, VisitsEveryLineIncludingALastOneWithoutNewline) {
  // Ends 56 bytes before the end of the first read; the next line crosses it.
  const std::string filler = linesOf(60, (kFirstRead - 56) / 60);
  const std::string straddling = "LAST.ZIP 12345 " + std::string(85, 'w');
  // Lines, then a last one without a newline, filling the first read exactly.
  const std::string lines = linesOf(60, kFirstRead / 60 - 1);
  const std::string exactFull = lines + "ONLY.ZIP " +
                                std::string(kFirstRead - lines.size() - 9, 'y');
  ASSERT_EQ(exactFull.size(), kFirstRead);
  const WalkCase cases[] = {
      {"wholly in the buffer", "ABC.ZIP\r\nDEF.ZIP\r\nGHI.ZIP 1", 3, "GHI.ZIP 1", 0},
      {"the only line", "GHI.ZIP 1", 1, "GHI.ZIP 1", 0},
      {"a NUL is an ordinary byte", std::string("AB\0CD\nEF\n", 9), 2, "EF", 0},
      {"a NUL in the last line", std::string("AB\nC\0D", 6), 2, "C", 0},
      {"after a refill", filler + straddling, filler.size() / 60 + 1, straddling.substr(0, 40),
       filler.size()},
      {"ending exactly at a full read", exactFull, lines.size() / 60 + 1,
       exactFull.substr(lines.size(), 40), 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    Walk walk = keepEverything(c.input);
    if (c.acrossAt) {
      EXPECT_TRUE(readEndsWithin(walk, c.acrossAt, c.input.size() - c.acrossAt))
          << "the last line came in two reads";
    }
    EXPECT_EQ(walk.output, c.input);
    EXPECT_TRUE(walk.finished);
    EXPECT_TRUE(walk.atEof);
    EXPECT_TRUE(walk.readWhole);
    EXPECT_FALSE(walk.lineTooLong);
    EXPECT_EQ(walk.failure, Failure::kNone);
    EXPECT_EQ(walk.lines.size(), c.lineCount);
    if (!walk.lines.empty()) {
      EXPECT_EQ(walk.lines.back(), c.lastLine);
    }
  }
  // The premise of the last case: its first read took in the whole input.
  Walk exact = keepEverything(exactFull);
  ASSERT_FALSE(exact.readEnds.empty());
  EXPECT_EQ(exact.readEnds.front(), exactFull.size());
}

TEST(LineBuffer, LineLongerThanTheBufferStopsTheWalk) {
  const std::string tooLong = " " + std::string(20000, 'x') + "\r\n";
  const std::string before = linesOf(60, 10);
  const std::string after = "AFTER.ZIP\r\n";

  Walk middle = keepEverything(before + tooLong + after);
  EXPECT_TRUE(middle.lineTooLong);
  EXPECT_EQ(middle.failure, Failure::kLineTooLong);
  EXPECT_FALSE(middle.readWhole);
  EXPECT_EQ(middle.lines.size(), 10u);  // the advance onto the long line fails

  Walk first = keepEverything(tooLong + after);
  EXPECT_TRUE(first.lineTooLong);
  EXPECT_EQ(first.failure, Failure::kLineTooLong);
  EXPECT_TRUE(first.lines.empty());
}

TEST(LineBuffer, ReadErrorWhileTheInputGoesOnStopsTheWalkWithItsCause) {
  const std::string input = linesOf(60, 20000);
  StringSource in(input);
  in.failRead(2, EIO);
  StringSink out;
  Walk walk = keepEverything(in, out);
  // The line the failed read was to end cannot be examined either.
  EXPECT_TRUE(walk.lineTooLong);
  EXPECT_EQ(walk.failure, Failure::kReadFailed);
  EXPECT_EQ(walk.error, EIO);
  EXPECT_FALSE(walk.atEof);
  EXPECT_FALSE(walk.readWhole);
  EXPECT_LT(walk.output.size(), input.size());
}

TEST(LineBuffer, DroppedStretchesAreNeverWritten) {
  StringSource in("KEEP1\nDROP1\nDROP2\nKEEP2\nKEEP3");
  StringSink out;
  {
    LineBuffer buffer(in, &out);
    ASSERT_TRUE(buffer.advanceKeep());  // onto DROP1
    ASSERT_TRUE(buffer.flushPending());
    ASSERT_TRUE(buffer.advanceDrop());  // onto DROP2
    ASSERT_TRUE(buffer.advanceDrop());  // onto KEEP2
    buffer.markLine();
    ASSERT_TRUE(buffer.advanceKeep());  // onto KEEP3, the last line
    EXPECT_EQ(visibleStart(buffer.lineText()), "KEEP3");
    EXPECT_FALSE(buffer.advanceKeep());
    EXPECT_TRUE(buffer.finish());
    EXPECT_TRUE(buffer.atEof());
    EXPECT_TRUE(buffer.readWhole());
  }
  EXPECT_EQ(out.bytes(), "KEEP1\nKEEP2\nKEEP3");
}

TEST(LineBuffer, ShortWriteIsRememberedWithItsCause) {
  StringSource in(linesOf(60, 20000));
  StringSink out;
  out.shortWriteFrom(1);
  Walk walk = keepEverything(in, out);
  EXPECT_EQ(walk.failure, Failure::kWriteFailed);
  EXPECT_EQ(walk.error, ENOSPC);
  EXPECT_FALSE(walk.atEof);  // the walk stops at the first refill
  EXPECT_FALSE(walk.readWhole);
  EXPECT_LT(walk.lines.size(), 20000u);
  EXPECT_FALSE(walk.lineTooLong);
}

}  // namespace
