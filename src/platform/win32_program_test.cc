#include "platform/host_program.h"

#include <gtest/gtest.h>

namespace {

TEST(Win32Program, NameIsWhatFollowsTheLastSeparatorOrColon) {
  const struct {
    const char* invoked;
    const char* name;
  } cases[] = {
      {"dirweed", "dirweed"},
      {"dirweed.exe", "dirweed.exe"},
      {"C:\\PCB\\DIRWEED.EXE", "DIRWEED.EXE"},
      {"C:/PCB/dirweed.exe", "dirweed.exe"},
      {"..\\bin\\dirweed", "dirweed"},
      {"C:dirweed.exe", "dirweed.exe"},
      {"\\\\server\\share\\tools\\dirweed.exe", "dirweed.exe"},
      {"\\\\?\\C:\\PCB\\dirweed.exe", "dirweed.exe"},
      // A share's own name, and whatever follows a colon past the drive.
      {"\\\\server\\share", "share"},
      {"C:\\PCB\\dirweed.exe:x", "x"},
      // Nothing after the drive, the root or the last separator, or
      // nothing at all.
      {"C:", "dirweed"},
      {"\\", "dirweed"},
      {"C:\\PCB\\", "dirweed"},
      {"", "dirweed"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostProgramName(c.invoked), c.name) << c.invoked;
  EXPECT_EQ(hostProgramName(nullptr), "dirweed");
}

TEST(Win32Program, ManualIsTheTextBesideTheProgram) {
  EXPECT_STREQ(hostManualName(), "dirweed.txt beside dirweed.exe");
}

}  // namespace
