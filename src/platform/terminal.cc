#include "platform/terminal.h"

// Placeholder until the terminal probe lands: no terminal answers.
bool readCursor(int*, int*) { return false; }
void setCursor(int, int) {}
