// What a console break does: the DIR file being rewritten, if any, is put
// back exactly as it was, the break message is printed and the run ends with
// status 1. It runs at the first platform call after the signal.
#ifndef DIRWEED_APP_CTRL_BREAK_H_
#define DIRWEED_APP_CTRL_BREAK_H_

const int kExitBreak = 1;

[[noreturn]] void onCtrlBreak();

#endif  // DIRWEED_APP_CTRL_BREAK_H_
