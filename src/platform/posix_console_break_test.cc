#include "platform/console_break.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(ConsoleBreak, EachBreakSignalRaisesTheFlagAndItStays) {
  installBreakHandler();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_FALSE(breakPending());
    raise(sig);
    EXPECT_TRUE(breakPending()) << sig;
    EXPECT_TRUE(breakPending()) << "a break stays pending";
    clearBreak();
  }
  // A closed pipe no longer kills the process: the write fails instead.
  EXPECT_EQ(raise(SIGPIPE), 0);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
}

// The run holds breaks back before its last look at the flag: a signal
// that comes between the two is held unhandled, and still counts at the
// look. In a child of its own, which keeps the blocked signal.
TEST(ConsoleBreak, ABreakHeldBackBeforeTheLastLookCounts) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    installBreakHandler();
    holdBreaks();
    if (breakPending()) _exit(2);  // the premise: nothing came yet
    raise(SIGTERM);
    _exit(breakPending() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the held signal was not counted; 2: a break before it";
}

}  // namespace
