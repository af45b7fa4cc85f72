// The console break on Windows: Ctrl-C, Ctrl-Break and the console window
// closing (or the user logging off). The system calls the handler on a
// thread of its own; it raises the flag and cancels the call the main
// thread is blocked in, so the run unwinds as it does after a signal.
#include <windows.h>

#include "platform/console_break.h"
#include "platform/win32_host.h"

namespace {

volatile LONG pending = 0;
volatile LONG held = 0;
// Set once the run has decided its outcome.
HANDLE finished = nullptr;
// How long a closing console waits for the run to clean up; the system
// ends the process some seconds after the handler was called anyway.
const DWORD kCloseGraceMs = 4000;

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (InterlockedCompareExchange(&held, 0, 0) != 0) {
    // Too late to change the outcome: a closing console still waits
    // for the report to be written.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && finished)
      WaitForSingleObject(finished, kCloseGraceMs);
    return TRUE;
  }
  InterlockedExchange(&pending, 1);
  cancelMainThreadCall();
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

bool breakPending() { return InterlockedCompareExchange(&pending, 0, 0) != 0; }

void requestBreak() { InterlockedExchange(&pending, 1); }

void holdBreaks() {
  InterlockedExchange(&held, 1);
  if (finished) SetEvent(finished);
}

void clearBreak() { InterlockedExchange(&pending, 0); }
