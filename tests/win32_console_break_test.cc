// Ctrl-Break sent to a run through the console, as a sysop pressing it
// would: the run stops, says so, exits with status 1, and leaves the DIR
// file and its older backup as they were. A console event needs a console
// the test and the run share; where the test has none (wine started
// without a terminal), the system refuses to send it and the test says so.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

TEST(ConsoleBreak, CtrlBreakStopsTheRunAndLeavesTheDirFileAsItWas) {
  ScratchDir dir;
  // Large enough that the run is still reading when the break comes.
  std::string big;
  for (int i = 0; big.size() < 64u * 1024 * 1024; ++i)
    big += "F" + std::to_string(1000000 + i) + ".ZIP  1  01-01-95  a file\r\n";
  writeFile(dir / "DIR1", big);
  writeFile(dir / "DIR1.BAK", "older backup\r\n");
  writeFile(dir / "DIRS.LST", "DIR1\r\n");
  writeFile(dir / "REMOVE.LST", "F1000003.ZIP\r\n");
  RunOptions options;
  options.cwd = dir.path();
  StartedBinary child(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  ASSERT_TRUE(waitForFile(child.stdoutPath(), "Removing F1000003.ZIP"));
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(child.pid()))) {
    DWORD error = GetLastError();
    child.finish(120);
    GTEST_SKIP() << "no console to send Ctrl-Break through (error " << error << ")";
  }
  RunResult r = child.finish(120);
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("Ctrl Break Caught, Cleaning up."), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), big);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup\r\n");
  EXPECT_EQ(dir.list().size(), 4u);
}

}  // namespace
