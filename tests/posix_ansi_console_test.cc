// The console probe through the built binary, run on a pseudo-terminal as
// its controlling terminal. The test plays the screen at the other end: a
// small terminal that answers cursor position queries and follows cursor
// moves, or one that does not.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/console_texts.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

using Position = std::pair<int, int>;  // (row, column), from 0

const char kQuery[] = "\x1b[6n";
const char kToProbeCell[] = "\x1b[16;16H";
const char kProbe[] = "\x1b[0;0H";
const char kDetected[] = "\n\x1b[1m\x1b[34mANSI.SYS\x1b[1m\x1b[37m Type driver Detected\x1b[0m\n\n";
const char kNotDetected[] = "\nNo ANSI.SYS Type driver Detected\n";
const char kAnsiBanner[] =
    "\x1b[1m\x1b[31mDIRWEED\x1b[1m\x1b[32m for PCBoard, Version 1.1\x1b[0m\n"
    "\x1b[1m\x1b[32mThe Quiet Harbor BBS \x1b[1m\x1b[37m(410) 555-0147 "
    "\x1b[1m\x1b[35mV.32bis 14400 / HST\x1b[0m\n"
    "\x1b[1m\x1b[37mFile areas kept tidy since 1991, one DIR file at a time.\x1b[0m\n\n";
// The run's progress lines, ending with its summary (plain in both forms).
const char kAnsiProgress[] = "\x1b[1m\x1b[32mProcessing DIR1\x1b[0m\n"
                             "\x1b[1m\x1b[36mRemoving DROP.ZIP\x1b[0m\n"
                             "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\n";
const char kPlainProgress[] =
    "Processing DIR1\nRemoving DROP.ZIP\ndirweed: 1 DIR file, 1 rewritten, 1 entry removed\n";

// The screen end of the pseudo-terminal. It records every byte the program
// writes, answers ESC "[6n" with its cursor (1-based on the wire) and moves
// its cursor on ESC "[" row ";" column "H", a 0 counting as 1.
class FakeTerminal {
 public:
  explicit FakeTerminal(Position cursor) : cursor_(cursor) {}

  bool answers = true;        // false: queries go unanswered
  bool followsHome = true;    // false: ESC "[0;0H" is ignored
  bool ctrlCOnQuery = false;  // the user presses Ctrl-C instead of an answer

  std::string output;             // every byte the program wrote
  std::vector<Position> reports;  // the positions it answered
  Position firstTextAt{-1, -1};   // where the cursor was when text began

  // Takes bytes the program wrote; returns the bytes to send back.
  std::string take(const char* bytes, size_t count) {
    std::string reply;
    for (size_t i = 0; i < count; ++i) {
      char byte = bytes[i];
      output += byte;
      if (!sequence_.empty()) {
        sequence_ += byte;
        if (sequence_.size() == 2 && byte != '[')
          sequence_.clear();
        else if (sequence_.size() > 2 && byte >= 0x40 && byte <= 0x7e) {
          reply += perform(sequence_.substr(2, sequence_.size() - 3), byte);
          sequence_.clear();
        }
      } else if (byte == '\x1b') {
        sequence_ = "\x1b";
      } else if (firstTextAt.first < 0) {
        firstTextAt = cursor_;
      }
    }
    return reply;
  }

 private:
  std::string perform(const std::string& parameters, char final) {
    if (final == 'n' && parameters == "6") {
      if (ctrlCOnQuery) return "\x03";
      if (!answers) return "";
      reports.push_back(cursor_);
      return "\x1b[" + std::to_string(cursor_.first + 1) + ";" +
             std::to_string(cursor_.second + 1) + "R";
    }
    if (final == 'H') {
      if (parameters == "0;0" && !followsHome) return "";
      size_t semicolon = parameters.find(';');
      int row = atoi(parameters.substr(0, semicolon).c_str());
      int column = semicolon == std::string::npos ? 0
                                                  : atoi(parameters.substr(semicolon + 1).c_str());
      cursor_ = Position(row > 0 ? row - 1 : 0, column > 0 ? column - 1 : 0);
    }
    return "";  // colours and anything else change nothing here
  }

  Position cursor_;
  std::string sequence_;  // an escape sequence being received
};

struct PtyOptions {
  std::string cwd;
  std::vector<std::string> args;
  std::string stdoutPath;     // standard output to this file instead
  bool stdoutToPipe = false;  // standard output to a pipe the test reads instead
  std::string stderrPath;     // standard error to this file instead
};

struct PtyResult {
  bool finished = false;  // false: killed after the hang guard ran out
  int exitStatus = -1;
  termios before{};  // the terminal's settings before and after the run
  termios after{};
  std::string piped;  // what came through the pipe, with stdoutToPipe
};

const int kHangGuardMs = 20000;

long long nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Runs the binary as a session leader whose controlling terminal, standard
// input, output and error are the slave of a fresh pseudo-terminal (output
// and error unless redirected to a file). The master is served by
// `terminal` until the program has ended and all it wrote is read.
PtyResult runOnPty(FakeTerminal* terminal, const PtyOptions& options) {
  PtyResult result;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << strerror(errno);
    return result;
  }
  const std::string slaveName = ptsname(master);
  // The test keeps the slave open, so its settings outlive the program.
  int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Output bytes exactly as written: no newline translation.
  termios settings{};
  tcgetattr(slave, &settings);
  settings.c_oflag &= ~OPOST;
  tcsetattr(slave, TCSANOW, &settings);
  tcgetattr(slave, &result.before);

  const std::string program = dirweedBinary();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  if (options.stdoutToPipe) {
    if (pipe(pipeEnds) != 0) {
      ADD_FAILURE() << "no pipe: " << strerror(errno);
      return result;
    }
    fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
    fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
  }
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int tty = open(slaveName.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(125);
    int out = options.stdoutToPipe ? pipeEnds[1]
              : options.stdoutPath.empty()
                  ? tty
                  : open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = options.stderrPath.empty()
                  ? tty
                  : open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(tty, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  if (pipeEnds[1] >= 0) {
    close(pipeEnds[1]);
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  const long long giveUp = nowMs() + kHangGuardMs;
  bool exited = false;
  for (;;) {
    if (nowMs() > giveUp) {
      kill(pid, SIGKILL);
      if (!exited) waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "the program did not end";
      break;
    }
    pollfd ready = {master, POLLIN, 0};
    poll(&ready, 1, 20);
    char bytes[512];
    if (pipeEnds[0] >= 0) {
      ssize_t piped = read(pipeEnds[0], bytes, sizeof bytes);
      if (piped > 0) result.piped.append(bytes, static_cast<size_t>(piped));
    }
    ssize_t got = read(master, bytes, sizeof bytes);
    if (got > 0) {
      std::string reply = terminal->take(bytes, static_cast<size_t>(got));
      if (!reply.empty() && write(master, reply.data(), reply.size()) < 0)
        ADD_FAILURE() << "cannot answer: " << strerror(errno);
      continue;
    }
    // Once the slave is closed on both sides and drained, reads fail with EIO.
    if (got < 0 && errno == EIO) {
      result.finished = true;
      break;
    }
    int status = 0;
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
      tcgetattr(slave, &result.after);
      close(slave);
      slave = -1;
    }
  }
  if (slave >= 0) close(slave);
  close(master);
  if (pipeEnds[0] >= 0) {
    // The program is gone: what is left in the pipe ends with its end.
    fcntl(pipeEnds[0], F_SETFL, 0);
    char bytes[512];
    ssize_t piped;
    while ((piped = read(pipeEnds[0], bytes, sizeof bytes)) > 0)
      result.piped.append(bytes, static_cast<size_t>(piped));
    close(pipeEnds[0]);
  }
  return result;
}

void expectSameSettings(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
}

std::string str(const char* text) { return text; }

// A small run: one DIR file with an entry to drop.
class AnsiConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_ / "DIR1", crlf({"KEEP.ZIP 1 keep", "DROP.ZIP 2 drop", "  | gone"}));
    writeFile(dir_ / "DIRS.LST", "DIR1\n");
    writeFile(dir_ / "REMOVE.LST", "drop.zip\n");
  }

  PtyResult run(FakeTerminal* terminal, PtyOptions options = {}) {
    options.cwd = dir_.path();
    if (options.args.empty()) options.args = {"REMOVE.LST", "DIRS.LST"};
    return runOnPty(terminal, options);
  }

  // A run with standard output to a pipe or to a file, the rest on the
  // terminal.
  void expectNoProbe(bool toPipe);

  void expectDirFileCleaned() { EXPECT_EQ(readFile(dir_ / "DIR1"), crlf({"KEEP.ZIP 1 keep"})); }

  ScratchDir capture_;  // redirected streams, outside the run's folder
  ScratchDir dir_;
};

// The probe moves the cursor away, writes the probe, reads the cursor at
// the top-left corner and puts it back at (7, 3) before anything is printed.
TEST_F(AnsiConsole, AnsweringTerminalIsDetectedAndEveryMessageIsColoured) {
  FakeTerminal terminal(Position(7, 3));
  PtyResult r = run(&terminal);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(terminal.output, str(kQuery) + kToProbeCell + kProbe + kQuery + "\x1b[8;4H" +
                                 kDetected + kAnsiBanner + kAnsiProgress);
  EXPECT_EQ(terminal.reports, (std::vector<Position>{{7, 3}, {0, 0}}));
  EXPECT_EQ(terminal.firstTextAt, Position(7, 3));
  expectSameSettings(r.before, r.after);
  expectDirFileCleaned();
}

TEST_F(AnsiConsole, AnsweringTerminalGetsTheColouredUsage) {
  FakeTerminal terminal(Position(2, 0));
  PtyOptions options;
  options.args = {"ONLY.LST"};
  PtyResult r = run(&terminal, options);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(terminal.output,
            str(kQuery) + kToProbeCell + kProbe + kQuery + "\x1b[3;1H" + kDetected + kAnsiBanner +
                "dirweed: the list of DIR files is missing after ONLY.LST\n" +
                "\x1b[1m\x1b[37mUsage: \x1b[1m\x1b[31m" + dirweedProgramName() +
                " \x1b[36m[options] \x1b[1m\x1b[32mREMOVE.LST DIRLIST [DIRLIST...]\x1b[0m\n");
}

// Neither query is answered: each read gives up after its short timeout, the
// cursor is not put back (its place was never learnt), and the terminal's
// settings are as they were.
TEST_F(AnsiConsole, SilentTerminalIsNotDetected) {
  FakeTerminal terminal(Position(7, 3));
  terminal.answers = false;
  PtyResult r = run(&terminal);
  ASSERT_TRUE(r.finished) << "the reads must give up in time";
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(terminal.output, str(kQuery) + kToProbeCell + kProbe + kQuery + kNotDetected +
                                 kPlainBanner + kPlainProgress);
  expectSameSettings(r.before, r.after);
  expectDirFileCleaned();
}

// Standard output to a file or a pipe (a log, grep, tee) is no terminal to
// probe: no byte of the probe goes anywhere, not even to the terminal that
// standard error and input are on, and every message takes its plain form.
void AnsiConsole::expectNoProbe(bool toPipe) {
  FakeTerminal terminal(Position(7, 3));
  PtyOptions options;
  if (toPipe)
    options.stdoutToPipe = true;
  else
    options.stdoutPath = capture_ / "out";
  PtyResult r = run(&terminal, options);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitStatus, 0);
  const std::string out = toPipe ? r.piped : readFile(options.stdoutPath);
  EXPECT_TRUE(startsWith(out, kPlainProgress)) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(terminal.output, str(kNotDetected) + kPlainBanner);
  EXPECT_TRUE(terminal.reports.empty());
  expectSameSettings(r.before, r.after);
  expectDirFileCleaned();
}

TEST_F(AnsiConsole, RedirectedOutputGetsNoProbeAndPlainForms) { expectNoProbe(false); }
TEST_F(AnsiConsole, PipedOutputGetsNoProbeAndPlainForms) { expectNoProbe(true); }

// The terminal did move its cursor home, but a log file must not fill with
// escape bytes, so the answer is still no.
TEST_F(AnsiConsole, RedirectedErrorStreamGetsPlainFormsWithoutEscapes) {
  FakeTerminal terminal(Position(7, 3));
  PtyOptions options;
  options.stderrPath = capture_ / "err";
  PtyResult r = run(&terminal, options);
  ASSERT_TRUE(r.finished);
  const std::string err = readFile(options.stderrPath);
  EXPECT_EQ(err, str(kNotDetected) + kPlainBanner);
  EXPECT_EQ(err.find('\x1b'), std::string::npos);
  EXPECT_EQ(terminal.output,
            str(kQuery) + kToProbeCell + kProbe + kQuery + "\x1b[8;4H" + kPlainProgress);
  EXPECT_EQ(terminal.reports, (std::vector<Position>{{7, 3}, {0, 0}}));
  expectDirFileCleaned();
}

// A terminal that ignores the probe, with its cursor at the top-left corner
// from the start: the cursor is moved away first, so it is not found there.
TEST_F(AnsiConsole, CursorAlreadyHomeDoesNotDecide) {
  FakeTerminal terminal(Position(0, 0));
  terminal.followsHome = false;
  PtyResult r = run(&terminal);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(terminal.output, str(kQuery) + kToProbeCell + kProbe + kQuery + "\x1b[1;1H" +
                                 kNotDetected + kPlainBanner + kPlainProgress);
  EXPECT_EQ(terminal.reports, (std::vector<Position>{{0, 0}, {15, 15}}));
}

// Ctrl-C while the first read waits for its answer: the wait ends, the
// terminal's settings go back, and then the break ends the run.
TEST_F(AnsiConsole, BreakDuringTheReadRestoresTheTerminal) {
  FakeTerminal terminal(Position(7, 3));
  terminal.ctrlCOnQuery = true;
  const std::string dirFile = readFile(dir_ / "DIR1");
  PtyResult r = run(&terminal);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(terminal.output, str(kQuery) + "Ctrl Break Caught, Cleaning up. \n");
  expectSameSettings(r.before, r.after);
  EXPECT_EQ(readFile(dir_ / "DIR1"), dirFile);
  EXPECT_FALSE(fileExists(dir_ / "DIR1.BAK"));
}

}  // namespace
