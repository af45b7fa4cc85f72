// The controlling terminal through /dev/tty.
#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/console_break.h"

struct TerminalSession::State {
  int fd = -1;
  termios saved{};
  bool raw = false;
};

TerminalSession::TerminalSession(bool readReplies) : state_(new State) {
  if (breakPending()) return;
  state_->fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (state_->fd < 0) return;
  if (tcgetpgrp(state_->fd) != getpgrp()) return;
  if (readReplies) {
    if (tcgetattr(state_->fd, &state_->saved) != 0) return;
    termios raw = state_->saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Signals stay on: a break ends a wait for an answer.
    if (tcsetattr(state_->fd, TCSANOW, &raw) != 0) return;
    state_->raw = true;
  }
  ready_ = true;
}

TerminalSession::~TerminalSession() {
  if (state_->raw) {
    while (tcsetattr(state_->fd, TCSANOW, &state_->saved) != 0 && errno == EINTR) {
    }
  }
  if (state_->fd >= 0) close(state_->fd);
}

bool TerminalSession::write(const char* bytes, size_t count) {
  if (!ready_) return false;
  while (count > 0) {
    ssize_t done = ::write(state_->fd, bytes, count);
    if (done < 0 && errno == EINTR && !breakPending()) continue;
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

int TerminalSession::readByte(int milliseconds) {
  if (!ready_ || !state_->raw || breakPending() || milliseconds <= 0) return -1;
  pollfd waitFor = {state_->fd, POLLIN, 0};
  if (poll(&waitFor, 1, milliseconds) <= 0) return -1;
  unsigned char byte;
  if (read(state_->fd, &byte, 1) != 1) return -1;
  return byte;
}

bool standardOutputIsControllingTerminal() {
  // tcgetsid() answers only for the caller's controlling terminal, so this
  // is false for a file, a pipe, another terminal, and with no terminal.
  return isatty(STDOUT_FILENO) == 1 && tcgetsid(STDOUT_FILENO) != -1;
}

long long monotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}
