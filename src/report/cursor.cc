// The cursor through the terminal's own escape sequences: a Device Status
// Report query (ESC "[6n") reads it and ESC "[" row ";" column "H" sets it.
#include "report/cursor.h"

#include <stdio.h>

#include "report/cursor_report.h"
#include "platform/terminal.h"

namespace {
const char kStatusQuery[] = "\x1b[6n";
// How long the terminal has to answer the query, in all.
const int kReplyTimeoutMs = 300;
}  // namespace

bool readCursor(int* row, int* column) {
  TerminalSession terminal(true);
  if (!terminal.write(kStatusQuery, sizeof kStatusQuery - 1)) return false;
  // The answer is read one byte at a time, so that input typed after it
  // stays in the terminal for whoever reads it next; what was typed before
  // it is consumed.
  CursorReport report;
  const long long deadline = monotonicMs() + kReplyTimeoutMs;
  for (;;) {
    const int byte = terminal.readByte(static_cast<int>(deadline - monotonicMs()));
    if (byte < 0) return false;
    if (report.take(static_cast<char>(byte))) {
      *row = report.row();
      *column = report.column();
      return true;
    }
  }
}

void setCursor(int row, int column) {
  TerminalSession terminal(false);
  char move[32];
  int length = snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
  if (length > 0) terminal.write(move, static_cast<size_t>(length));
}
