// The console break on Windows: Ctrl-C, Ctrl-Break, the console window
// closing and the system shutting down. The system calls the handler on a
// thread of its own; it only raises the flag. A write blocked on a pipe
// nobody reads is ended by the stream writer's watcher, and every other
// call returns by itself, so the run unwinds as it does after a signal.
#include <windows.h>

#include "platform/console_break.h"
#include "platform/win32_host.h"

namespace {

// One state, changed only by compare-and-swap: a break either comes before
// the run holds breaks back, or after, never half of each.
const LONG kIdle = 0;
const LONG kPending = 1;
const LONG kHeld = 2;
volatile LONG state = kIdle;
// Set once the run has decided its outcome.
HANDLE finished = nullptr;
// How long a closing console waits for the run to clean up; the system
// ends the process some seconds after the handler was called anyway.
const DWORD kCloseGraceMs = 4000;

BOOL WINAPI onConsoleEvent(DWORD event) {
  // A user logging off says nothing to a run that a service started for
  // the board; the run goes on.
  if (event == CTRL_LOGOFF_EVENT) return TRUE;
  InterlockedCompareExchange(&state, kPending, kIdle);
  // After the handler returns from a closing console, the process ends:
  // wait for the clean-up and the report first.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && finished)
    WaitForSingleObject(finished, kCloseGraceMs);
  return TRUE;
}

}  // namespace

void installBreakHandler() {
  rememberMainThread();
  if (!finished) finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A process started in a new process group has Ctrl-C turned off; the
  // run wants it on.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool breakPending() { return InterlockedCompareExchange(&state, kIdle, kIdle) == kPending; }

void requestBreak() { InterlockedExchange(&state, kPending); }

void holdBreaks() {
  InterlockedCompareExchange(&state, kHeld, kIdle);
  if (finished) SetEvent(finished);
}

void clearBreak() { InterlockedExchange(&state, kIdle); }
