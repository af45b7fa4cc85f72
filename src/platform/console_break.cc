#include "platform/console_break.h"

#include <signal.h>

#include <cstring>

namespace {

volatile sig_atomic_t pending = 0;
BreakAction breakAction = nullptr;
bool acting = false;

extern "C" void onSignal(int) { pending = 1; }

}  // namespace

void installBreakHandler(BreakAction action) {
  breakAction = action;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // Restarted calls keep the file work whole; the cursor probe waits with
  // poll(), which a signal interrupts whatever this flag says.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A closed pipe on standard output, or a file that outgrows its size
  // limit, must not kill the run in the middle of a rewrite: the write then
  // fails like any other, and the DIR file is put back.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

bool breakPending() { return pending != 0; }

void requestBreak() { pending = 1; }

void pollBreak() {
  if (!pending || acting || !breakAction) return;
  acting = true;
  pending = 0;
  breakAction();
}
