// The terminal's answer to a cursor position query: ESC "[" row ";" column
// "R", both counted from 1 and written in decimal digits only.
#ifndef DIRWEED_REPORT_CURSOR_REPORT_H_
#define DIRWEED_REPORT_CURSOR_REPORT_H_

// Picks the report out of the bytes read back from the terminal, one byte at
// a time, so that nothing after the report's final "R" has to be read. Bytes
// before an ESC (input the user typed ahead) are passed over, and so is
// anything that breaks the form; every ESC starts a report afresh.
class CursorReport {
 public:
  // Takes the next byte. True when it completed a well-formed report, each
  // number of 1 to kMaxDigits digits and not 0; row() and column() then
  // hold it.
  bool take(char byte);
  // The reported position, counted from 0.
  int row() const { return row_ - 1; }
  int column() const { return column_ - 1; }

  static const int kMaxDigits = 4;

 private:
  enum Stage { kOutside, kAfterEsc, kRow, kColumn };
  // Adds a digit to `number`; false when it is not one or there are too many.
  bool addDigit(char byte, int* number);

  Stage stage_ = kOutside;
  int row_ = 0;
  int column_ = 0;
  int digits_ = 0;
};

#endif  // DIRWEED_REPORT_CURSOR_REPORT_H_
