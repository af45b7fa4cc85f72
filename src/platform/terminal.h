// The controlling terminal, in place of the PC video service: a short
// conversation in the terminal's own escape sequences.
#ifndef DIRWEED_PLATFORM_TERMINAL_H_
#define DIRWEED_PLATFORM_TERMINAL_H_

#include <cstddef>
#include <memory>

// True when standard output is the process's controlling terminal (on
// Windows: a console window), the one the console probe talks to. False
// with no terminal at all (cron, setsid, a service manager) and whenever
// standard output goes to a file, a pipe or another terminal.
bool standardOutputIsControllingTerminal();

// The controlling terminal, open while the object lives. It is not ready
// when the process has none, or runs in the background: the terminal would
// stop a background job that changes its modes, and the job must not take
// the foreground's typed input. With `readReplies`, input is taken byte by
// byte without echo while the object lives, so that an answer is neither
// held back for a whole line nor shown; the settings go back on every way
// out.
class TerminalSession {
 public:
  explicit TerminalSession(bool readReplies);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool ready() const { return ready_; }
  bool write(const char* bytes, size_t count);
  // The next byte the terminal sends, waiting `milliseconds` at most; -1 on
  // a timeout, a break, the end of input or an error.
  int readByte(int milliseconds);

 private:
  struct State;  // the host's handle and saved settings
  std::unique_ptr<State> state_;
  bool ready_ = false;
};

// Milliseconds of a clock that only goes forward.
long long monotonicMs();

#endif  // DIRWEED_PLATFORM_TERMINAL_H_
