// The to-remove list given as "-": read from standard input (a pipe, or a
// file the shell opened), once, in bounded memory however long, and undone
// as any other run.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/measured_run.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const std::string kListing = crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone",
                                   "LAST.ZIP    3  01-01-94  kept"});
const std::string kFiltered =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "LAST.ZIP    3  01-01-94  kept"});

// Runs the binary in `dir` with `input` as its standard input, through a
// pipe that is already written and closed when it starts.
RunResult runWithInput(const ScratchDir& dir, const std::vector<std::string>& args,
                       const std::string& input) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  // Small enough for the pipe's buffer: written whole before the child runs.
  EXPECT_LT(input.size(), 4096u);
  EXPECT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(ends[1]);
  RunOptions options;
  options.cwd = dir.path();
  const int readEnd = ends[0];
  options.beforeExec = [readEnd] {
    dup2(readEnd, 0);
    close(readEnd);
  };
  RunResult r = runBinary(dirweedBinary(), args, options);
  close(readEnd);
  return r;
}

TEST(StandardInput, RemoveListFromAPipeIsUsedAndTheRunCanBeUndone) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kListing);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  RunResult r = runWithInput(dir, {"--unmatched", "-", "DIRS.LST"}, "DROP.ZIP\nGONE.ZIP\n");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("Processing DIR1\nRemoving DROP.ZIP\n"), std::string::npos) << r.out;
  // What the list gave is there to the end of the run.
  EXPECT_NE((r.out + r.err).find("GONE.ZIP"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(countOf(r.out + r.err, "DROP.ZIP"), 1u) << r.out << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kFiltered);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kListing);

  // The undo needs neither list.
  RunOptions options;
  options.cwd = dir.path();
  RunResult undo = runBinary(dirweedBinary(), {"--undo"}, options);
  EXPECT_EQ(undo.exitStatus, 0) << undo.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kListing);
}

TEST(StandardInput, MessagesNameTheListStandardInput) {
  const struct {
    const char* what;
    std::string input;
    int exitStatus;
    std::string said;
  } cases[] = {
      {"a line that gives no name", "DROP.ZIP\n INDENT.ZIP\n", 0,
       "dirweed: standard input:2: \" INDENT.ZIP\" gives no name (it does not start in column "
       "1); the line is not used\n"},
      {"no names at all", "; nothing\n", 0,
       "dirweed: standard input: holds no names; nothing will be removed\n"},
      {"UTF-16", "\xFF\xFE" + utf16("DROP.ZIP\r\n", false), 2,
       "dirweed: standard input: is in UTF-16; save it as plain text (ANSI or UTF-8) and run "
       "again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "DIR1", kListing);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    RunResult r = runWithInput(dir, {"-", "DIRS.LST"}, c.input);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

TEST(StandardInput, AListFileOnStandardInputIsNotWeededAsADirFile) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kListing);
  const std::string list = "DROP.ZIP\n";
  writeFile(dir / "REMOVE.LST", list);
  writeFile(dir / "DIRS.LST", "REMOVE.LST\nDIR1\n");
  RunOptions options;
  options.cwd = dir.path();
  const std::string path = dir / "REMOVE.LST";
  options.beforeExec = [path] {
    const int fd = open(path.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
  };
  RunResult r = runBinary(dirweedBinary(), {"-", "DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("dirweed: REMOVE.LST: is the to-remove list, not a DIR file; left "
                       "untouched\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readFile(dir / "REMOVE.LST"), list);
  EXPECT_FALSE(fileExists(dir / "REMOVE.BAK"));
  EXPECT_EQ(readFile(dir / "DIR1"), kFiltered);
}

std::string numberedName(long i) {
  char name[32];
  std::snprintf(name, sizeof name, "F%07ld.ZIP", i);
  return name;
}

TEST(StandardInput, AMillionNamesFromAPipeAreReadInBoundedMemory) {
  const long kBoundKib = 20 * 1024;
  const long kNames = 1000000;
  ScratchDir dir;
  // The last name fed, and one from the middle, are in the DIR file.
  const std::string last = numberedName(kNames - 1);
  const std::string middle = numberedName(kNames / 2);
  writeFile(dir / "DIR1", crlf({"KEEP.ZIP    1  01-01-94  kept", middle + " 2  01-01-94  gone",
                                last + " 3  01-01-94  gone"}));
  writeFile(dir / "DIRS.LST", "DIR1\n");
  // The premise of the bound (a child starts from the test's own memory),
  // where memory is measured at all.
  const std::string why = instrumented();
  if (why.empty()) {
    const long own = residentKib();
    ASSERT_GT(own, 0);
    ASSERT_LT(own, kBoundKib / 2);
  }
  // Each name with a comment after it, as a sysop's list has: the text fed
  // is more than the bound, so a reader that kept it would go over.
  long fed = 0;
  MeasuredRun run = runMeasured(dir.path(), {"-", "DIRS.LST"}, dir / "state", [&] {
    std::string block;
    while (fed < kNames && block.size() < 65536)
      block += numberedName(fed++) + "  uploaded in 1994, gone from the CD\n";
    return block;
  });
  EXPECT_EQ(run.exitStatus, 0) << run.err.substr(0, 2000);
  ASSERT_GT(run.bytesFed, static_cast<long long>(kBoundKib) * 1024 * 2);
  EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP    1  01-01-94  kept"}));
  if (!why.empty()) GTEST_SKIP() << "memory is not measured in a binary " << why;
  ASSERT_GT(run.peakKib, 0);
  EXPECT_LT(run.peakKib, kBoundKib) << "peak resident memory, KiB";
}

}  // namespace
