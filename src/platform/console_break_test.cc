#include "platform/console_break.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace {

int actions = 0;

void countingAction() {
  ++actions;
  // A break during the action is not acted on again from inside it.
  requestBreak();
  pollBreak();
}

TEST(ConsoleBreak, SignalRaisesTheFlagAndTheActionRunsOnce) {
  installBreakHandler(countingAction);
  EXPECT_FALSE(breakPending());
  pollBreak();
  EXPECT_EQ(actions, 0);
  raise(SIGINT);
  EXPECT_TRUE(breakPending());
  pollBreak();
  EXPECT_EQ(actions, 1);
  pollBreak();
  EXPECT_EQ(actions, 1);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
}

}  // namespace
