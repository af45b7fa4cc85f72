// The console break: Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed
// terminal). The signal handler only raises a flag; the break action runs at
// the next call into the platform layer, so it may use any call it needs, and
// the file work never stops in the middle of a platform call. Every block of
// I/O goes through the platform, so a break is acted on within one block.
#ifndef DIRWEED_PLATFORM_CONSOLE_BREAK_H_
#define DIRWEED_PLATFORM_CONSOLE_BREAK_H_

using BreakAction = void (*)();

// Catches the three signals and makes `action` the break action. The action
// must not return. SIGPIPE and SIGXFSZ are ignored, so that a failing write
// fails as a write instead of killing the process.
void installBreakHandler(BreakAction action);
// True when a break is waiting to be acted on.
bool breakPending();
// Runs the break action when a break is waiting. Called at the start of
// every platform call; while the action runs, further breaks are ignored.
void pollBreak();
// Raises the break flag as the signal handler does (for tests and doubles).
void requestBreak();

#endif  // DIRWEED_PLATFORM_CONSOLE_BREAK_H_
