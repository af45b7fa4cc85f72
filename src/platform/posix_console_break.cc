#include "platform/console_break.h"

#include <signal.h>

#include <cstring>

namespace {

volatile sig_atomic_t pending = 0;
// Set once holdBreaks() has blocked the break's signals.
volatile sig_atomic_t held = 0;

extern "C" void onSignal(int) { pending = 1; }

}  // namespace

void installBreakHandler() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a call blocked on a pipe nobody reads, or on another
  // run's lock, must return so the break can be acted on.
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A closed pipe on standard output, or a file that outgrows its size
  // limit, must not kill the run in the middle of a rewrite: the write then
  // fails like any other, and the rewrite is abandoned cleanly.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Whether one of the break's signals waits, held back by holdBreaks().
bool heldBreakWaiting() {
  sigset_t waiting;
  return sigpending(&waiting) == 0 &&
         (sigismember(&waiting, SIGINT) == 1 || sigismember(&waiting, SIGTERM) == 1 ||
          sigismember(&waiting, SIGHUP) == 1);
}

void holdBreaks() {
  sigset_t breaks;
  sigemptyset(&breaks);
  sigaddset(&breaks, SIGINT);
  sigaddset(&breaks, SIGTERM);
  sigaddset(&breaks, SIGHUP);
  sigprocmask(SIG_BLOCK, &breaks, nullptr);
  held = 1;
  // A signal that came as the mask changed is held back now, not lost: it
  // came before the run decided, and counts.
  if (heldBreakWaiting()) pending = 1;
}

// Once breaks are held, one that came since waits unhandled: it came before
// this look (the run's last), so it counts as well. (Between holdBreaks()
// and the look the run may still make system calls of its own: a
// sanitizer's checks of a virtual call do.)
bool breakPending() { return pending != 0 || (held != 0 && heldBreakWaiting()); }

void requestBreak() { pending = 1; }

void clearBreak() { pending = 0; }
