#include "text/line_buffer.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/reporter.h"
#include "support/fault_platform.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

const char kUnexpected[] = "Unexpected condition: no EOL and not at EOF.\n";
// Installs a platform for the lifetime of the guard.
class HostGuard {
 public:
  explicit HostGuard(Platform* platform) { setHost(platform); }
  ~HostGuard() { setHost(nullptr); }
};

// What a walk that keeps every line saw and wrote.
struct Walk {
  std::vector<std::string> lines;  // each line visited, up to CR, LF or NUL
  bool unexpected = false;
  bool finished = false;
  bool atEof = false;
  bool writeFailed = false;
  int ioError = 0;
  std::string output;
  std::string err;
};

std::string visibleStart(const char* text) {
  std::string start;
  for (const char* p = text; *p && *p != '\r' && *p != '\n' && start.size() < 40; ++p)
    start += *p;
  return start;
}

// Runs the buffer over `input` the way the filter does when nothing is
// removed: advanceKeep until it says the walk is over, then finish.
Walk keepEverything(const std::string& input) {
  ScratchDir dir;
  writeFile(dir / "IN", input);
  int in = host().openRead((dir / "IN").c_str());
  int out = host().createNew((dir / "OUT").c_str());
  EXPECT_GE(in, 0);
  EXPECT_GE(out, 0);
  Walk walk;
  resetFailures();
  testing::internal::CaptureStderr();
  {
    LineBuffer buffer(in, out);
    walk.unexpected = buffer.unexpected();
    if (!walk.unexpected) {
      do walk.lines.push_back(visibleStart(buffer.lineText()));
      while (buffer.advanceKeep());
    }
    walk.unexpected = buffer.unexpected();
    walk.finished = buffer.finish();
    walk.atEof = buffer.atEof();
    walk.writeFailed = buffer.writeFailed();
    walk.ioError = buffer.ioError();
  }
  walk.err = testing::internal::GetCapturedStderr();
  host().close(out);
  host().close(in);
  walk.output = readFile(dir / "OUT");
  return walk;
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
  EXPECT_FALSE(walk.unexpected);
  EXPECT_EQ(walk.output, "");
  EXPECT_EQ(walk.err, "");
}

TEST(LineBuffer, ManyBlocksOfShortLinesPassByteForByte) {
  // 20,000 lines of 60 bytes: 1.2 MB, several reads.
  const std::string input = linesOf(60, 20000);
  Walk walk = keepEverything(input);
  EXPECT_EQ(walk.output, input);
  EXPECT_EQ(walk.lines.size(), 20000u);
  EXPECT_TRUE(walk.finished);
  EXPECT_TRUE(walk.atEof);
  EXPECT_EQ(walk.err, "");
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
  const std::string before = linesOf(60, (LineBuffer::kReadBlock + limit) / 60 - 3);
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
      const std::string input = place.head + lineOf(bytes, place.newline) +
                                (place.newline ? "AFTER.ZIP\r\n" : "");
      Walk walk = keepEverything(input);
      const bool fits = bytes <= limit;
      EXPECT_EQ(walk.unexpected, !fits) << place.where << ", " << bytes << " bytes";
      EXPECT_EQ(walk.err, fits ? "" : kUnexpected) << place.where << ", " << bytes << " bytes";
      if (fits) {
        EXPECT_EQ(walk.output, input) << place.where << ", " << bytes << " bytes";
      }
    }
  }
}

struct WalkCase {
  const char* what;
  std::string input;
  size_t lineCount;
  std::string lastLine;
};

TEST(LineBuffer, VisitsEveryLineIncludingALastOneWithoutNewline) {
  // Ends 56 bytes before the end of the first read; the next line crosses it.
  const std::string filler = linesOf(60, (LineBuffer::kLimit - 56) / 60);
  const std::string straddling = "LAST.ZIP 12345 " + std::string(85, 'w');
  // Lines, then a last one without a newline, filling the first read exactly.
  const std::string lines = linesOf(60, LineBuffer::kLimit / 60 - 1);
  const std::string exactFull = lines + "ONLY.ZIP " + std::string(LineBuffer::kLimit - lines.size() - 9, 'y');
  const WalkCase cases[] = {
      {"wholly in the buffer", "ABC.ZIP\r\nDEF.ZIP\r\nGHI.ZIP 1", 3, "GHI.ZIP 1"},
      {"the only line", "GHI.ZIP 1", 1, "GHI.ZIP 1"},
      {"a NUL is an ordinary byte", std::string("AB\0CD\nEF\n", 9), 2, "EF"},
      {"a NUL in the last line", std::string("AB\nC\0D", 6), 2, "C"},
      {"after a refill", filler + straddling, filler.size() / 60 + 1, straddling.substr(0, 40)},
      {"ending exactly at a full read", exactFull, lines.size() / 60 + 1,
       exactFull.substr(lines.size(), 40)},
  };
  for (const WalkCase& c : cases) {
    Walk walk = keepEverything(c.input);
    EXPECT_EQ(walk.output, c.input) << c.what;
    EXPECT_TRUE(walk.finished) << c.what;
    EXPECT_TRUE(walk.atEof) << c.what;
    EXPECT_FALSE(walk.unexpected) << c.what;
    EXPECT_EQ(walk.err, "") << c.what;
    EXPECT_EQ(walk.lines.size(), c.lineCount) << c.what;
    if (!walk.lines.empty()) {
      EXPECT_EQ(walk.lines.back(), c.lastLine) << c.what;
    }
  }
}

TEST(LineBuffer, LineLongerThanTheBufferIsTheUnexpectedCondition) {
  const std::string tooLong = " " + std::string(20000, 'x') + "\r\n";
  const std::string before = linesOf(60, 10);
  const std::string after = "AFTER.ZIP\r\n";

  Walk middle = keepEverything(before + tooLong + after);
  EXPECT_EQ(middle.err, kUnexpected);
  EXPECT_TRUE(middle.unexpected);
  EXPECT_EQ(middle.lines.size(), 10u);  // the advance onto the long line fails
  EXPECT_TRUE(failureReported());

  Walk first = keepEverything(tooLong + after);
  EXPECT_EQ(first.err, kUnexpected);
  EXPECT_TRUE(first.unexpected);
  EXPECT_TRUE(first.lines.empty());
}

TEST(LineBuffer, ReadErrorWhileTheInputGoesOnIsTheUnexpectedCondition) {
  FaultPlatform faults;
  faults.failAt(Call::kRead, 2);
  HostGuard guard(&faults);
  const std::string input = linesOf(60, 20000);
  Walk walk = keepEverything(input);
  EXPECT_EQ(walk.err, kUnexpected);
  EXPECT_FALSE(walk.atEof);
  EXPECT_EQ(walk.ioError, EIO);
  EXPECT_LT(walk.output.size(), input.size());
}

TEST(LineBuffer, DroppedStretchesAreNeverWritten) {
  ScratchDir dir;
  writeFile(dir / "IN", "KEEP1\nDROP1\nDROP2\nKEEP2\nKEEP3");
  int in = host().openRead((dir / "IN").c_str());
  int out = host().createNew((dir / "OUT").c_str());
  {
    LineBuffer buffer(in, out);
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
  }
  host().close(out);
  host().close(in);
  EXPECT_EQ(readFile(dir / "OUT"), "KEEP1\nKEEP2\nKEEP3");
}

TEST(LineBuffer, ShortWriteIsRememberedWithItsCause) {
  FaultPlatform faults;
  faults.shortWriteFrom(1);
  HostGuard guard(&faults);
  Walk walk = keepEverything(linesOf(60, 20000));
  EXPECT_TRUE(walk.writeFailed);
  EXPECT_EQ(walk.ioError, ENOSPC);
  EXPECT_FALSE(walk.atEof);  // the walk stops at the first refill
  EXPECT_LT(walk.lines.size(), 20000u);
  EXPECT_EQ(walk.err, "");
}

}  // namespace
