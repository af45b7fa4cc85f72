/*
 * Feeds byte strings to CursorReport and checks which byte completes a report and what position
 * results. A helper runs a fresh parser over one string, a table compares its result for
 * well-formed and malformed input, and a last test keeps one parser across two reports.
 */
#include "report/cursor_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds `bytes` until a report completes. Returns how many bytes that took
// (0 when none completed) and the position it gave.
size_t scan(const std::string& bytes, int* row, int* column) {
  CursorReport report;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (report.take(bytes[i])) {
      *row = report.row();
      *column = report.column();
      // The index counts from 0, so a report ending at index 5 took 6 bytes; that leaves 0 free to
      // mean that none completed.
      return i + 1;
    }
  }
  return 0;
}

struct ReportCase {
  const char* what;
  std::string bytes;
  size_t used;  // bytes taken up to the end of the report; 0: no report
  int row;
  int column;
};

TEST(CursorReport, Table) {
  // The "no bracket" literal is split because a hex escape takes every hex digit that follows:
  // \x1b8 would be one escape, not ESC and "8".
  const ReportCase cases[] = {
      {"well-formed, 1-based to 0-based", "\x1b[8;4R", 6, 7, 3},
      {"top-left corner", "\x1b[1;1R", 6, 0, 0},
      {"four digits", "\x1b[9999;1234R", 12, 9998, 1233},
      {"leading zeros", "\x1b[08;004R", 9, 7, 3},
      {"stops at R, later input left unread", "\x1b[2;3Rabc", 6, 1, 2},
      {"typed-ahead input before it", "dir\r\x1b[2;3R", 10, 1, 2},
      {"other sequence before it", "\x1b[A\x1b[2;3R", 9, 1, 2},
      {"ESC inside a report starts afresh", "\x1b[2;\x1b[5;6R", 10, 4, 5},
      {"row 0 is out of range", "\x1b[0;1R", 0, 0, 0},
      {"column 0 is out of range", "\x1b[1;0R", 0, 0, 0},
      {"five digits are out of range", "\x1b[10000;1R", 0, 0, 0},
      {"truncated before R", "\x1b[8;4", 0, 0, 0},
      {"truncated after ESC", "\x1b", 0, 0, 0},
      {"no column", "\x1b[8R", 0, 0, 0},
      {"empty row", "\x1b[;4R", 0, 0, 0},
      {"empty column", "\x1b[8;R", 0, 0, 0},
      {"sign", "\x1b[+8;4R", 0, 0, 0},
      {"blank inside", "\x1b[8; 4R", 0, 0, 0},
      {"wrong final byte", "\x1b[8;4H", 0, 0, 0},
      {"no bracket",
       "\x1b"
       "8;4R",
       0, 0, 0},
      {"no ESC", "[8;4R", 0, 0, 0},
      {"three numbers", "\x1b[8;4;1R", 0, 0, 0},
      {"garbage", "\x7f\x80\xff;R[", 0, 0, 0},
  };
  for (const ReportCase& c : cases) {
    int row = -1, column = -1;
    EXPECT_EQ(scan(c.bytes, &row, &column), c.used) << c.what;
    // Without a report scan leaves both at -1, so a position is compared only where one is
    // expected.
    if (c.used) {
      EXPECT_EQ(row, c.row) << c.what;
      EXPECT_EQ(column, c.column) << c.what;
    }
  }
}

TEST(CursorReport, BadReportThenGoodOne) {
  CursorReport report;
  const std::string bytes = "\x1b[0;0R\x1b[3;9R";
  int completed = 0;
  // The zeros make the first report invalid, yet the next ESC must still start a usable one: 3;9
  // gives row 2, column 8.
  for (char byte : bytes) completed += report.take(byte) ? 1 : 0;
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(report.row(), 2);
  EXPECT_EQ(report.column(), 8);
}

}  // namespace
