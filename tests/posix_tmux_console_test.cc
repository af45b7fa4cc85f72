// The console probe in a real terminal emulator: the binary runs in a tmux
// pane, and what it printed is read back from the pane's screen.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string commandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
    pclose(pipe);
  }
  return text;
}

// A tmux server of the test's own, on a socket in a scratch folder, without
// any user configuration; killed when the object goes.
class TmuxServer {
 public:
  explicit TmuxServer(const std::string& socket)
      : tmux_("env -u TMUX tmux -f /dev/null -S " + shellQuote(socket)) {}
  ~TmuxServer() { run("kill-server 2>/dev/null"); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  int run(const std::string& arguments) const { return system((tmux_ + " " + arguments).c_str()); }
  std::string capture(bool withEscapes) const {
    return commandOutput(tmux_ + " capture-pane -p" + (withEscapes ? " -e" : "") + " 2>/dev/null");
  }

 private:
  std::string tmux_;
};

TEST(TmuxConsole, BinaryInTmuxDetectsAnsiAndPrintsTheColouredBanner) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  TmuxServer tmux(dir / "tmux.sock");
  const std::string command = shellQuote(dirweedBinary()) + " R D; sleep 5";
  // An 80x25 screen: a banner line any wider would wrap, and the pane
  // would show it split in two.
  ASSERT_EQ(tmux.run("new-session -d -x 80 -y 25 -c " + shellQuote(dir.path()) + " " +
                     shellQuote(command)),
            0);

  // The run ends within moments with the report on the missing remove list,
  // in either form; the loop only guards against a hang.
  std::string screen;
  for (int tries = 0; tries < 100; ++tries) {
    screen = tmux.capture(false);
    if (screen.find("R: No such file or directory") != std::string::npos) break;
    usleep(100 * 1000);
  }
  // The ANSI forms, read as the emulator shows them: the detected line and
  // the ANSI banner with its tagline (the plain banner has a shorter one).
  EXPECT_NE(screen.find("\nANSI.SYS Type driver Detected\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("No ANSI.SYS"), std::string::npos) << screen;
  EXPECT_NE(screen.find("DIRWEED for PCBoard, Version 1.1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("The Quiet Harbor BBS (410) 555-0147 V.32bis 14400 / HST"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("File areas kept tidy since 1991, one DIR file at a time."),
            std::string::npos)
      << screen;

  // The colours as the emulator holds them: it writes an attribute only
  // where it changes, so each word is checked with the colour it starts.
  const std::string colours = tmux.capture(true);
  const size_t blue = colours.find("\x1b[34mANSI.SYS");
  EXPECT_NE(blue, std::string::npos) << colours;
  EXPECT_LT(colours.find("\x1b[1m"), blue) << "bold from the start";
  EXPECT_NE(colours.find("\x1b[37m Type driver Detected"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[31mDIRWEED"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[32m for PCBoard"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[35mV.32bis 14400 / HST"), std::string::npos) << colours;
}

}  // namespace
