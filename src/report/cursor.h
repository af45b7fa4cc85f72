// The terminal cursor, as the console probe needs it: positions are (row,
// column) counted from 0 at the top-left corner.
#ifndef DIRWEED_REPORT_CURSOR_H_
#define DIRWEED_REPORT_CURSOR_H_

// Reads the cursor position of the controlling terminal with a Device
// Status Report. False when there is no controlling terminal, or it gave no
// well-formed answer in time.
bool readCursor(int* row, int* column);
// Moves the cursor of the controlling terminal.
void setCursor(int row, int column);

#endif  // DIRWEED_REPORT_CURSOR_H_
