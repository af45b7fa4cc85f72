// What the run says when a console break stopped it. The break itself is
// only a flag (platform/console_break.h); everything the run had open is
// closed and its temporary files are deleted by the time this is printed.
#ifndef DIRWEED_APP_CTRL_BREAK_H_
#define DIRWEED_APP_CTRL_BREAK_H_

const int kExitBreak = 1;

// Prints the break message, getting what standard output still holds out
// first, as far as the streams take it without a long wait.
void reportBreak();

#endif  // DIRWEED_APP_CTRL_BREAK_H_
