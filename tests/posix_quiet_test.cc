// -q through the built binary, run as cron runs it: in a session of its own
// with no terminal (setsid), both streams to files. A quiet run writes on
// standard error only what needs the sysop, so a crontab line mails only
// then; standard output and the exit status are those of a run without it.
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/console_texts.h"
#include "support/fault_platform.h"
#include "support/rewrite_checks.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"
#include "support/texts.h"

namespace {

const std::string kOpening = std::string(kNoAnsi) + kPlainBanner;

const std::string kDir1 = crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone",
                                "                               | gone too"});
const std::string kDir1Filtered = crlf({"KEEP.ZIP    1  01-01-94  kept"});

// DIR1 loses an entry and has an older backup to replace; DIR2 loses none.
void writeBoard(const ScratchDir& dir) {
  writeFile(dir / "DIR1", kDir1);
  writeFile(dir / "DIR1.BAK", "DIR1 as it was last month\r\n");
  writeFile(dir / "DIR2", crlf({"OTHER.ZIP   1  01-01-94  stays"}));
  writeFile(dir / "DIRS.LST", "DIR1\nDIR2\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
}

// runBinary starts every child in a session of its own (setsid), with no
// controlling terminal, as cron does.
RunResult runDetached(const ScratchDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = dir.path();
  return runBinary(dirweedBinary(), args, options);
}

std::vector<std::string> quietly(std::vector<std::string> args) {
  args.insert(args.begin(), "-q");
  return args;
}

// Each way of asking for it, for a run and for a dry run: the same board
// run loudly says the banner and notes that need nothing done; quietly,
// standard error stays empty.
TEST(Quiet, CleanRunWritesNothingOnStandardError) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* loudNote;  // a note the loud run gives and the quiet one does not
  } cases[] = {
      {"-q", {"-q"}, "DIR1.BAK was overwritten.\n"},
      {"--quiet", {"--quiet"}, "DIR1.BAK was overwritten.\n"},
      {"-q, a dry run", {"-q", "-n"}, "dirweed: DIR1.BAK would be replaced\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> loudArgs, quietArgs = c.args;
    for (const std::string& arg : c.args)
      if (arg != "-q" && arg != "--quiet") loudArgs.push_back(arg);
    for (const std::string& arg : kRunLists) {
      loudArgs.push_back(arg);
      quietArgs.push_back(arg);
    }
    ScratchDir loudDir, quietDir;
    writeBoard(loudDir);
    writeBoard(quietDir);
    RunResult loud = runDetached(loudDir, loudArgs);
    RunResult quiet = runDetached(quietDir, quietArgs);
    // The premise: there is something a quiet run leaves out.
    EXPECT_TRUE(startsWith(loud.err, kOpening)) << loud.err;
    EXPECT_NE(loud.err.find(c.loudNote), std::string::npos) << loud.err;
    EXPECT_EQ(loud.exitStatus, 0) << loud.err;

    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_TRUE(startsWith(quiet.out, "Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR2\n"))
        << quiet.out;
    EXPECT_EQ(quiet.out, loud.out);
    EXPECT_EQ(readFile(quietDir / "DIR1"), readFile(loudDir / "DIR1"));
  }
  // The quiet run did its work.
  ScratchDir dir;
  writeBoard(dir);
  EXPECT_EQ(runDetached(dir, quietly(kRunLists)).exitStatus, 0);
  EXPECT_EQ(readFile(dir / "DIR1"), kDir1Filtered);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir1);
}

// A DIR file that does not exist and a warning on the list: the quiet run
// says everything the loud one does but the banner and the overwritten
// backup, and ends with the same status.
TEST(Quiet, FailingRunKeepsTheFailureAndItsNotes) {
  ScratchDir loudDir, quietDir;
  for (const ScratchDir* dir : {&loudDir, &quietDir}) {
    writeBoard(*dir);
    writeFile(*dir / "DIRS.LST", "DIR1\nMISSING\n\nDIR2\n");
  }
  RunResult loud = runDetached(loudDir, kRunLists);
  RunResult quiet = runDetached(quietDir, quietly(kRunLists));
  EXPECT_EQ(loud.exitStatus, 2) << loud.err;
  EXPECT_EQ(quiet.exitStatus, 2) << quiet.err;
  EXPECT_EQ(quiet.out, loud.out);

  ASSERT_TRUE(startsWith(loud.err, kOpening)) << loud.err;
  std::string expected = loud.err.substr(kOpening.size());
  const std::string overwritten = "DIR1.BAK was overwritten.\n";
  const size_t at = expected.find(overwritten);
  ASSERT_NE(at, std::string::npos) << loud.err;
  expected.erase(at, overwritten.size());
  EXPECT_EQ(quiet.err, expected);
  for (const char* part : {"MISSING: No such file or directory\n",
                           "dirweed: DIRS.LST:3: an empty line ends the list; 1 more line was "
                           "not read\n"})
    EXPECT_NE(quiet.err.find(part), std::string::npos) << part << " is missing:\n" << quiet.err;
}

// A run killed while it put DIR1 in place left a working file; the next
// run clears it, and DIR1 is saved anew while that run reads it, so it is
// read again. Both are notes that need nothing done.
TEST(Quiet, ClearedLeftoverAndReadingAgainAreNotSaid) {
  const std::string edited = crlf({"KEEP.ZIP    1  01-01-94  kept, described better",
                                   "DROP.ZIP    2  01-01-94  gone", "EDIT.ZIP    3  added"});
  const std::string editedFiltered =
      crlf({"KEEP.ZIP    1  01-01-94  kept, described better", "EDIT.ZIP    3  added"});
  // Where names are exchanged, the kill leaves the new file under its
  // working name; elsewhere the old file's second name.
  const bool exchanges = hostExchangesNames();
  const Call putInPlace = exchanges ? Call::kExchange : Call::kRename;
  const char* leftover = exchanges ? "DIR1.dirweed-new" : "DIR1.dirweed-old";
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "loud");
    ScratchDir dir;
    ScratchDir flags;
    writeBoard(dir);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    Seam kill;
    kill.event = Seam::kKill;
    kill.kind = putInPlace;
    kill.n = 1;
    runThroughSeam(kRunLists, dir.path(), kill);
    ASSERT_TRUE(fileExists(dir / leftover)) << "the kill left nothing to clear";

    Seam hold;
    hold.event = Seam::kHold;
    hold.kind = putInPlace;
    hold.n = 1;
    hold.holdFlag = flags / "held";
    StartedThroughSeam run(quiet ? quietly(kRunLists) : kRunLists, dir.path(), hold);
    ASSERT_TRUE(waitForFile(hold.holdFlag, "", 60)) << readFile(run.stderrPath());
    writeFile(dir / "DIR1.tmp", edited);
    ASSERT_EQ(rename((dir / "DIR1.tmp").c_str(), (dir / "DIR1").c_str()), 0);
    ASSERT_EQ(unlink(hold.holdFlag.c_str()), 0);
    RunResult r = run.finish(60);

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(fileExists(dir / leftover));
    EXPECT_EQ(readFile(dir / "DIR1"), editedFiltered);
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), edited);
    if (quiet) {
      EXPECT_EQ(r.err, "");
    } else {
      // The premise: both happened, and were said.
      EXPECT_NE(
          r.err.find(std::string("dirweed: ") + (exchanges ? leftover : "DIR1") + ": removed "),
          std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("dirweed: DIR1: changed while it was read; reading it again\n"),
                std::string::npos)
          << r.err;
    }
  }
}

}  // namespace
