#include "dirfile/line_buffer.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_report.h"
#include "platform/fault_platform.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

const char kUnexpected[] = "Unexpected condition: no EOL and not at EOF.\n";
const size_t kFirstRead = 127 * 128;

// Forwards to the real host and records every read: the size asked for and
// the count that came back.
class ReadRecorder : public FaultPlatform {
 public:
  long read(int fd, void* buf, size_t n) override {
    long got = FaultPlatform::read(fd, buf, n);
    asked.push_back(n);
    returned.push_back(got);
    return got;
  }
  std::vector<size_t> asked;
  std::vector<long> returned;
};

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

TEST(LineBuffer, TwoAndAHalfBuffersOfShortLinesPassByteForByte) {
  // 680 lines of 60 bytes: 40,800 bytes, two full reads and a short one.
  const std::string input = linesOf(60, 680);
  ReadRecorder recorder;
  HostGuard guard(&recorder);
  Walk walk = keepEverything(input);

  EXPECT_EQ(walk.output, input);
  EXPECT_EQ(walk.lines.size(), 680u);
  EXPECT_TRUE(walk.finished);
  EXPECT_TRUE(walk.atEof);
  EXPECT_EQ(walk.err, "");
  // The carried line is always shorter than 128 bytes, so every read asks
  // for the full 127 x 128; the walk ends with a read that gets nothing.
  EXPECT_EQ(recorder.asked, std::vector<size_t>(4, kFirstRead));
  EXPECT_EQ(recorder.returned, (std::vector<long>{16256, 16256, 8288, 0}));
}

TEST(LineBuffer, EveryReadIsAWholeMultipleOf128) {
  // Longer lines carry more bytes to the front, which shrinks the room.
  for (size_t width : {1000u, 5000u, 16000u}) {
    const std::string input = linesOf(width, 50000 / width + 3);
    ReadRecorder recorder;
    HostGuard guard(&recorder);
    Walk walk = keepEverything(input);
    EXPECT_EQ(walk.output, input) << width;
    EXPECT_EQ(walk.err, "") << width;
    ASSERT_FALSE(recorder.asked.empty());
    EXPECT_EQ(recorder.asked.front(), kFirstRead) << width;
    for (size_t asked : recorder.asked) {
      EXPECT_EQ(asked % 128, 0u) << width;
      EXPECT_GE(asked, 128u) << width;
      EXPECT_LE(asked, kFirstRead) << width;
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
  const std::string filler = linesOf(60, 270);  // 16,200 bytes
  // Starts 56 bytes before the end of the first read and ends after it.
  const std::string straddling = "LAST.ZIP 12345 " + std::string(85, 'w');
  const std::string exactFull = "ONLY.ZIP " + std::string(kFirstRead - 9, 'y');
  const WalkCase cases[] = {
      {"wholly in the buffer", "ABC.ZIP\r\nDEF.ZIP\r\nGHI.ZIP 1", 3, "GHI.ZIP 1"},
      {"the only line", "GHI.ZIP 1", 1, "GHI.ZIP 1"},
      {"a NUL is an ordinary byte", std::string("AB\0CD\nEF\n", 9), 2, "EF"},
      {"a NUL in the last line", std::string("AB\nC\0D", 6), 2, "C"},
      {"after a refill", filler + straddling, 271, straddling.substr(0, 40)},
      {"ending exactly at a full read", exactFull, 1, exactFull.substr(0, 40)},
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

TEST(LineBuffer, LastLineEndingExactlyAtASecondFullReadIsNotTooLong) {
  // The last line starts 56 bytes before the end of the first read, so the
  // refill carries 56 bytes and its full read of 127 x 128 ends the input.
  const std::string filler = linesOf(60, 270);  // 16,200 bytes
  const std::string last = "LAST.ZIP " + std::string(2 * kFirstRead - filler.size() - 9, 'z');
  ReadRecorder recorder;
  HostGuard guard(&recorder);
  Walk walk = keepEverything(filler + last);
  EXPECT_EQ(walk.output, filler + last);
  EXPECT_EQ(walk.err, "");
  EXPECT_TRUE(walk.atEof);
  EXPECT_EQ(walk.lines.size(), 271u);
  ASSERT_GE(recorder.returned.size(), 2u);
  EXPECT_EQ(recorder.returned[1], static_cast<long>(recorder.asked[1]));
}

TEST(LineBuffer, LineLongerThanTheBufferIsTheUnexpectedCondition) {
  const std::string tooLong = " " + std::string(20000, 'x') + "\r\n";
  const std::string before = linesOf(60, 10);
  const std::string after = "AFTER.ZIP\r\n";

  Walk middle = keepEverything(before + tooLong + after);
  EXPECT_EQ(middle.err, kUnexpected);
  EXPECT_TRUE(middle.unexpected);
  EXPECT_FALSE(middle.atEof);
  EXPECT_EQ(middle.lines.size(), 10u);  // the advance onto the long line fails
  EXPECT_TRUE(failureReported());

  Walk first = keepEverything(tooLong + after);
  EXPECT_EQ(first.err, kUnexpected);
  EXPECT_TRUE(first.unexpected);
  EXPECT_FALSE(first.atEof);
  EXPECT_TRUE(first.lines.empty());
}

TEST(LineBuffer, ReadErrorWhileTheInputGoesOnIsTheUnexpectedCondition) {
  FaultPlatform faults;
  faults.failAt(Call::kRead, 2);
  HostGuard guard(&faults);
  const std::string input = linesOf(60, 680);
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
  Walk walk = keepEverything(linesOf(60, 680));
  EXPECT_TRUE(walk.writeFailed);
  EXPECT_EQ(walk.ioError, ENOSPC);
  EXPECT_FALSE(walk.atEof);  // the walk stops at the first refill
  EXPECT_LT(walk.lines.size(), 680u);
  EXPECT_EQ(walk.err, "");
}

}  // namespace
