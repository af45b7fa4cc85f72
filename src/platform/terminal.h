// The terminal cursor, in place of the PC video service: positions are
// (row, column) counted from 0 at the top-left corner.
#ifndef DIRWEED_PLATFORM_TERMINAL_H_
#define DIRWEED_PLATFORM_TERMINAL_H_

// True when the process has a controlling terminal at all (not under cron,
// setsid or a service manager).
bool haveControllingTerminal();
// Reads the cursor position of the controlling terminal. False when there is
// no controlling terminal or it gave no well-formed answer in time.
bool readCursor(int* row, int* column);
// Moves the cursor of the controlling terminal.
void setCursor(int row, int column);

#endif  // DIRWEED_PLATFORM_TERMINAL_H_
