#include "platform/host_program.h"

#include <gtest/gtest.h>

namespace {

TEST(PosixProgram, NameIsWhatFollowsTheLastSlash) {
  const struct {
    const char* invoked;
    const char* name;
  } cases[] = {
      {"dirweed", "dirweed"},
      {"/usr/local/bin/dirweed", "dirweed"},
      {"./dirweed", "dirweed"},
      {"../bin/dirweed-1.1", "dirweed-1.1"},
      // A backslash and a colon are part of a name here.
      {"C:\\PCB\\DIRWEED.EXE", "C:\\PCB\\DIRWEED.EXE"},
      {"C:dirweed", "C:dirweed"},
      // Nothing after the last slash, or nothing at all.
      {"/usr/bin/", "dirweed"},
      {"/", "dirweed"},
      {"", "dirweed"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostProgramName(c.invoked), c.name) << c.invoked;
  EXPECT_EQ(hostProgramName(nullptr), "dirweed");
}

TEST(PosixProgram, ManualIsTheManualPage) { EXPECT_STREQ(hostManualName(), "dirweed(1)"); }

}  // namespace
