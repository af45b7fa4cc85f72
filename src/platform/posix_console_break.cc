#include "platform/console_break.h"

#include <signal.h>

#include <cstring>

namespace {

volatile sig_atomic_t pending = 0;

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

void holdBreaks() {
  sigset_t breaks;
  sigemptyset(&breaks);
  sigaddset(&breaks, SIGINT);
  sigaddset(&breaks, SIGTERM);
  sigaddset(&breaks, SIGHUP);
  sigprocmask(SIG_BLOCK, &breaks, nullptr);
  // A signal that came as the mask changed is held back now, not lost: it
  // came before the run decided, and counts.
  sigset_t held;
  if (sigpending(&held) == 0 &&
      (sigismember(&held, SIGINT) == 1 || sigismember(&held, SIGTERM) == 1 ||
       sigismember(&held, SIGHUP) == 1))
    pending = 1;
}

bool breakPending() { return pending != 0; }

void requestBreak() { pending = 1; }

void clearBreak() { pending = 0; }
