// The console break: Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed
// terminal). The signal handler only raises a flag, and no call is
// restarted after the signal: a pending break fails every platform call
// that starts new work (see platform.h), so the run unwinds along its
// ordinary failure paths, cleans up, and main reports the break. The flag
// is the real hosts' own: the run asks the host it was given
// (Platform::breakPending()), and a host in memory or a test's double
// answers with a break of its own.
#ifndef DIRWEED_PLATFORM_CONSOLE_BREAK_H_
#define DIRWEED_PLATFORM_CONSOLE_BREAK_H_

// Catches the three signals. SIGPIPE and SIGXFSZ are ignored, so that a
// failing write fails as a write instead of killing the process.
void installBreakHandler();
// True once a break has come; it stays pending until the process ends.
bool breakPending();
// Raises the break flag as the signal handler does (for tests and doubles).
void requestBreak();
// Holds further break signals back until the process ends: once the run
// has decided its outcome, a late signal must not seem to have been missed.
// A break that comes while they are being held back is pending when this
// returns.
void holdBreaks();
// Forgets a break (tests of the real hosts raise one in their own process).
void clearBreak();

#endif  // DIRWEED_PLATFORM_CONSOLE_BREAK_H_
