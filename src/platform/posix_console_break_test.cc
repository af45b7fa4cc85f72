#include "platform/console_break.h"

#include <signal.h>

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

}  // namespace
