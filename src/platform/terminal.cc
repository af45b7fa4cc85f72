// The cursor of the controlling terminal, through the terminal's own escape
// sequences: a Device Status Report query (ESC "[6n") reads it and ESC "[" row
// ";" column "H" sets it.
#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/console_break.h"
#include "platform/cursor_report.h"

namespace {

const char kStatusQuery[] = "\x1b[6n";
// How long the terminal has to answer the query, in all.
const int kReplyTimeoutMs = 300;

// The controlling terminal, open while the object lives. Not open when the
// process has none, or when it runs in the background: the terminal would
// stop a background job that changes its modes, and the job must not take
// the foreground's typed input.
class ControllingTerminal {
 public:
  ControllingTerminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ >= 0 && tcgetpgrp(fd_) != getpgrp()) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ControllingTerminal() {
    if (fd_ >= 0) close(fd_);
  }
  ControllingTerminal(const ControllingTerminal&) = delete;
  ControllingTerminal& operator=(const ControllingTerminal&) = delete;

  int fd() const { return fd_; }

  bool writeAll(const char* bytes, size_t count) {
    while (count > 0) {
      ssize_t done = write(fd_, bytes, count);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      bytes += done;
      count -= static_cast<size_t>(done);
    }
    return true;
  }

 private:
  int fd_;
};

// Input byte by byte without echo while the object lives, so the answer to
// the query is neither held back for a whole line nor shown on the screen.
// The saved settings go back when it goes out of scope, on every path out of
// the read. Signals stay on: a break interrupts the wait and is acted on
// after the settings are back.
class UnbufferedInput {
 public:
  explicit UnbufferedInput(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~UnbufferedInput() {
    if (!active_) return;
    while (tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
    }
  }
  UnbufferedInput(const UnbufferedInput&) = delete;
  UnbufferedInput& operator=(const UnbufferedInput&) = delete;

  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

long long nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Reads the answer one byte at a time, so that input typed after it stays
// in the terminal for whoever reads it next; what was typed before it is
// consumed. A signal, a timeout or an end of input fails the read.
bool readReport(int fd, int* row, int* column) {
  CursorReport report;
  const long long deadline = nowMs() + kReplyTimeoutMs;
  for (;;) {
    const long long left = deadline - nowMs();
    if (left <= 0 || breakPending()) return false;
    pollfd waitFor = {fd, POLLIN, 0};
    if (poll(&waitFor, 1, static_cast<int>(left)) <= 0) return false;
    char byte;
    if (read(fd, &byte, 1) != 1) return false;
    if (report.take(byte)) {
      *row = report.row();
      *column = report.column();
      return true;
    }
  }
}

}  // namespace

bool haveControllingTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool readCursor(int* row, int* column) {
  if (breakPending()) return false;
  ControllingTerminal terminal;
  if (terminal.fd() < 0) return false;
  UnbufferedInput input(terminal.fd());
  if (!input.active()) return false;
  if (!terminal.writeAll(kStatusQuery, sizeof kStatusQuery - 1)) return false;
  return readReport(terminal.fd(), row, column);
}

void setCursor(int row, int column) {
  if (breakPending()) return;
  ControllingTerminal terminal;
  if (terminal.fd() < 0) return;
  char move[32];
  int length = snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
  if (length > 0) terminal.writeAll(move, static_cast<size_t>(length));
}
