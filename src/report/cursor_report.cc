/*
 * Recognises a terminal's cursor answer as a small state machine: each call to take moves the
 * stage on or drops it, and the numbers are gathered in members, so a report may arrive split over
 * many calls.
 */
#include "report/cursor_report.h"

bool CursorReport::addDigit(char byte, int* number) {
  // The fifth digit of 10000 is refused here, then fails the caller's test for a separator, which
  // drops the report.
  if (byte < '0' || byte > '9' || digits_ == kMaxDigits) return false;
  *number = *number * 10 + (byte - '0');
  ++digits_;
  return true;
}

bool CursorReport::take(char byte) {
  if (byte == '\x1b') {
    stage_ = kAfterEsc;
    return false;
  }
  switch (stage_) {
    case kOutside:
      return false;
    case kAfterEsc:
      stage_ = byte == '[' ? kRow : kOutside;
      row_ = column_ = digits_ = 0;
      return false;
    case kRow:
      if (addDigit(byte, &row_)) return false;
      if (byte == ';' && digits_ > 0) {
        stage_ = kColumn;
        digits_ = 0;
      } else {
        stage_ = kOutside;
      }
      return false;
    case kColumn:
      if (addDigit(byte, &column_)) return false;
      // Positions on the wire count from 1; a 0 is no position.
      bool complete = byte == 'R' && digits_ > 0 && row_ > 0 && column_ > 0;
      stage_ = kOutside;
      return complete;
  }
  return false;
}
