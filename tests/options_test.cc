// The command-line options through the built binary: help and version, the
// command lines that are refused, a dry run, the names no DIR file held, DOS
// drives mapped to host folders, removal that keeps the text around an
// entry, colour and the console probe, one log for both streams, and the
// warnings and notes a run prints without changing its exit status.
// How each command line is parsed is tested on the parser itself
// (src/app/options_test.cc); here each option reaches a run and has its
// effect there.
//
// (posix_options_test.cc holds what differs on Windows: names that differ
// only in case, and DOS paths that are plain file names.)
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/dir_model.h"
#include "support/folder_state.h"
#include "support/host_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

// What standard error starts with on a run without a terminal.
std::string opening() { return std::string(kNoAnsi) + kPlainBanner; }

// The usage line, the same on a refused command line and atop the help.
std::string shortUsage() {
  return "Usage: " + dirweedProgramName() + " [options] REMOVE.LST DIRLIST [DIRLIST...]\n";
}

std::string helpUsage() { return shortUsage(); }

bool hasEscape(const std::string& bytes) { return bytes.find('\x1b') != std::string::npos; }

// The environment a run gets unless a test says otherwise: NO_COLOR unset,
// whatever the test program itself was started with.
enum class NoColor { kUnset, kEmpty, kSet };

RunResult run(const ScratchDir& dir, const std::vector<std::string>& args,
              NoColor noColor = NoColor::kUnset) {
  RunOptions options;
  options.cwd = dir.path();
  if (noColor == NoColor::kUnset) options.environment.push_back({"NO_COLOR", std::nullopt});
  if (noColor == NoColor::kEmpty) options.environment.push_back({"NO_COLOR", ""});
  if (noColor == NoColor::kSet) options.environment.push_back({"NO_COLOR", "1"});
  return runBinary(dirweedBinary(), args, options);
}

// A small board: one DIR file with an entry to remove, and an older backup.
void writeSmallBoard(const ScratchDir& dir) {
  writeFile(dir / "DIR1", crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "   | gone too"}));
  writeFile(dir / "DIR1.BAK", "older backup");
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
}

// A DIR file no rewrite can take: one line is longer than the buffer.
std::string overlongDirFile() {
  return crlf({"DROP.ZIP 1 x", "HUGE.ZIP 2 " + std::string(20000, 'h'), "LAST.ZIP 3 y"});
}

// ---------------------------------------------------------------------------
// Help and version.

// Every way of asking for help, and help winning over the rest of the line,
// are in the parser's table (src/app/options_test.cc); one of them is
// enough here to see the help printed and nothing touched.
TEST(Options, HelpPrintsUsageAndEveryOptionOnStandardOutputOnly) {
  ScratchDir dir;
  writeSmallBoard(dir);
  const FolderState before = stateOf(dir);
  RunResult r = run(dir, {"-n", "/?", "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(startsWith(r.out, helpUsage())) << r.out;
  for (const char* option : {"-n, --dry-run", "--unmatched", "--keep-text", "--drive X:=DIR",
                             "--no-color", "-h, --help", "--version", "\n  --  "})
    EXPECT_NE(r.out.find(option), std::string::npos) << "the help does not list " << option;
  EXPECT_EQ(stateOf(dir), before);
}

TEST(Options, VersionPrintsOneLine) {
  const std::vector<std::vector<std::string>> argLists = {
      {"-n", "--version", "REMOVE.LST", "DIRS.LST"}};
  for (const auto& args : argLists) {
    ScratchDir dir;
    writeSmallBoard(dir);
    const FolderState before = stateOf(dir);
    RunResult r = run(dir, args);
    EXPECT_EQ(r.exitStatus, 0) << args.size() << " arguments";
    EXPECT_EQ(r.out, "dirweed 1.1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(stateOf(dir), before);
  }
}

// ---------------------------------------------------------------------------
// Command lines that are refused: exit status 2, the usage text with the
// reason, and no file touched. The reason for each kind of bad line is in
// the parser's table; here one of each way the refusal is shown.

TEST(Options, RefusedCommandLinesTouchNothing) {
  const struct {
    std::vector<std::string> args;
    const char* problem;  // the "dirweed: " line before the usage, or "" for none
  } cases[] = {
      {{"--bogus", "REMOVE.LST", "DIRS.LST"},
       "dirweed: unknown option '--bogus'; 'dirweed --help' lists the options\n"},
      // Options come before the lists.
      {{"REMOVE.LST", "DIRS.LST", "-n"}, "dirweed: -n after the lists; options come first\n"},
      {{"--unmatched", "--keep-text"}, ""},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    ScratchDir dir;
    writeSmallBoard(dir);
    const FolderState before = stateOf(dir);
    RunResult r = run(dir, c.args);
    EXPECT_EQ(r.exitStatus, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, opening() + c.problem + shortUsage()) << what;
    EXPECT_EQ(stateOf(dir), before) << what;
  }
}

// Which values are malformed is the drive map's to say (its unit tests);
// here that its refusal, of a bad value or of a letter mapped twice, ends
// the run before any DIR file.
TEST(Options, MalformedDriveValueIsRefusedBeforeAnyDirFile) {
  const struct {
    std::vector<std::string> drives;
    const char* refused;  // the value the failure line names
  } cases[] = {
      {{"--drive", "CC:=/x"}, "CC:=/x"},
      {{"--drive", "C:=/a", "--drive=c:=/b"}, "c:=/b"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeSmallBoard(dir);
    const FolderState before = stateOf(dir);
    RunResult r = run(dir, withRunLists(c.drives));
    EXPECT_EQ(r.exitStatus, 2) << c.refused;
    EXPECT_EQ(r.out, "") << c.refused;
    const std::vector<std::string> errLines = lines(r.err);
    ASSERT_FALSE(errLines.empty()) << c.refused;
    const std::string head = std::string("dirweed: --drive ") + c.refused + ": ";
    EXPECT_TRUE(startsWith(errLines.back(), head) && errLines.back().size() > head.size())
        << c.refused << ":\n"
        << r.err;
    EXPECT_EQ(stateOf(dir), before) << c.refused;
  }
}

// "--" ends the options, and a lone "-" is no option: what follows is
// taken as the two lists even when it starts with a dash. (The parser's
// table holds the other forms.)
TEST(Options, DoubleDashAndLoneDashStartTheLists) {
  const struct {
    std::vector<std::string> args;
    const char* removeList;  // the name the to-remove list is written under
  } cases[] = {
      {{"--", "-n", "DIRS.LST"}, "-n"},
      // A lone "-" is standard input (posix_standard_input_test.cc); a file
      // of that name is reached by its path.
      {{"--unmatched", "./-", "DIRS.LST"}, "-"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DIR1", crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone"}));
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / c.removeList, "DROP.ZIP\n");
    RunResult r = run(dir, c.args);
    const bool unmatched = c.args[0] == "--unmatched";
    EXPECT_EQ(r.exitStatus, 0) << c.removeList << ": " << r.err;
    EXPECT_EQ(r.out, std::string("Processing DIR1\nRemoving DROP.ZIP\n"
                                 "dirweed: 1 DIR file, 1 rewritten, 1 entry removed") +
                         (unmatched ? ", 0 names not found\n" : "\n"))
        << c.removeList;
    EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP 1 kept"})) << c.removeList;
  }
}

// What the sysop is told about DOS paths: a DOS path the host cannot find
// says what to map or which host path was tried. Every case runs on a
// board with a DIR file at board/PCB/MAIN/DIR1 (and an older backup); its
// DIR list is one line.
TEST(Options, UsageAndDosPathHints) {
  const std::string dosPath = "C:\\PCB\\MAIN\\DIR1";
  const struct {
    const char* what;
    std::vector<std::string> args;  // the lists are REMOVE.LST and DIRS.LST
    std::string listed;             // the DIR list's one path
    int exitStatus;
    std::string out;          // what standard output starts with
    std::string err;          // a part of standard error, after the banner
    std::string absent = "";  // what standard error must not hold
  } cases[] = {
#ifndef _WIN32
      {"a DOS path without --drive",
       {"REMOVE.LST", "DIRS.LST"},
       dosPath,
       2,
       "Processing " + dosPath,
       dosPath + ": No such file or directory\ndirweed: " + dosPath +
           " looks like a DOS path; map its drive with --drive C:=FOLDER\n"},
#endif
      {"a mapped folder that is not there",
       {"--drive", "C:=./nowhere/", "REMOVE.LST", "DIRS.LST"},
       dosPath,
       2,
       "Processing " + dosPath,
       "dirweed: " + dosPath + ": drive C: is mapped to nowhere, which does not exist\n",
       "looks like a DOS path"},
      {"a missing folder on a drive no path uses",
       {"--drive", "C:=board", "--drive", "D:=nowhere", "REMOVE.LST", "DIRS.LST"},
       dosPath,
       0,
       "Processing " + dosPath,
       "",
       "nowhere"},
      {"a missing file below a mapped folder, as the host names it",
       {"--drive", "C:=./board//", "REMOVE.LST", "DIRS.LST"},
       "C:\\PCB\\GONE\\DIR1",
       2,
       "Processing C:\\PCB\\GONE\\DIR1",
       "C:\\PCB\\GONE\\DIR1 (board/PCB/GONE/DIR1): No such file or directory\n"},
      {"host paths are shown tidied",
       {"--drive", "C:=./board//", "REMOVE.LST", "DIRS.LST"},
       dosPath,
       0,
       "Processing " + dosPath,
       "board/PCB/MAIN/DIR1.BAK was overwritten.\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    makeFolder(dir / "board");
    makeFolder(dir / "board/PCB");
    makeFolder(dir / "board/PCB/MAIN");
    writeFile(dir / "board/PCB/MAIN/DIR1", crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone"}));
    writeFile(dir / "board/PCB/MAIN/DIR1.BAK", "older backup");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    writeFile(dir / "DIRS.LST", c.listed + "\r\n");
    RunResult r = run(dir, c.args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << c.what << ":\n" << r.err;
    EXPECT_TRUE(startsWith(r.out, c.out)) << c.what << ":\n" << r.out;
    EXPECT_TRUE(startsWith(r.err, opening())) << c.what << ":\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ":\n" << r.err;
    if (!c.absent.empty()) {
      EXPECT_EQ(r.err.find(c.absent), std::string::npos) << c.what << ":\n" << r.err;
    }
    // Only a run that found the file may change it.
    const bool weeded = c.exitStatus == 0;
    EXPECT_EQ(readFile(dir / "board/PCB/MAIN/DIR1"),
              weeded ? crlf({"KEEP.ZIP 1 kept"}) : crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone"}))
        << c.what;
  }
}

// ---------------------------------------------------------------------------
// A dry run.

// A real run's standard output as a dry run says it: the same lines, with
// the summary that ends it in the conditional.
std::string inTheConditional(const std::string& out) {
  const size_t last = out.rfind("\ndirweed: ");
  if (last == std::string::npos) return out + "(no summary line)";
  std::string summary = out.substr(last);
  for (const char* done : {" rewritten,", " removed"}) {
    const size_t at = summary.find(done);
    if (at != std::string::npos) summary.insert(at, " would be");
  }
  return out.substr(0, last) + summary;
}

// Each board is set up twice, once for a real run and once for a dry run:
// the dry run must say exactly what the real one says on standard output
// (its summary in the conditional), end with the same status, and leave
// every byte, name and time as it was.
TEST(Options, DryRunReportsWhatARealRunWouldAndChangesNothing) {
  const struct {
    const char* what;
    std::function<void(const ScratchDir&)> setUp;
    std::vector<std::string> options;  // "{root}" stands for the folder's "root"
    int exitStatus;
  } cases[] = {
      {"removals from two DIR files, one with an older backup",
       [](const ScratchDir& dir) {
         writeSmallBoard(dir);
         writeFile(dir / "DIR2", crlf({"OTHER.ZIP 1 x", "   | desc", "KEEP2.ZIP 2 y"}) + "\x1a");
         writeFile(dir / "DIRS.LST", "DIR1\nDIR2\n");
         writeFile(dir / "REMOVE.LST", "drop.zip\nother.zip\n");
       },
       {},
       0},
      {"a DIR file that does not exist",
       [](const ScratchDir& dir) {
         writeSmallBoard(dir);
         writeFile(dir / "DIRS.LST", "DIR1\nMISSING\n");
       },
       {},
       2},
      {"a line longer than the buffer",
       [](const ScratchDir& dir) {
         writeSmallBoard(dir);
         writeFile(dir / "BIG", overlongDirFile());
         writeFile(dir / "DIRS.LST", "BIG\nDIR1\n");
       },
       {},
       2},
      {"warnings only",
       [](const ScratchDir& dir) {
         writeSmallBoard(dir);
         writeFile(dir / "REMOVE.LST", " INDENTED.ZIP\nDROP.ZIP\n");
         writeFile(dir / "DIRS.LST", "DIR1\n\nDIR2\n");
       },
       {"--keep-text"},
       0},
      {"a mapped drive, names in other cases",
       [](const ScratchDir& dir) {
         makeFolder(dir / "root");
         makeFolder(dir / "root/Pcb");
         writeFile(dir / "root/Pcb/dir1.lst", crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone"}));
         writeFile(dir / "DIRS.LST", "C:\\PCB\\DIR1.LST\n");
         writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
       },
       {"--drive", "C:={root}"},
       0},
  };
  for (const auto& c : cases) {
    for (const char* flag : {"-n", "--dry-run"}) {
      ScratchDir realDir;
      ScratchDir dryDir;
      c.setUp(realDir);
      c.setUp(dryDir);
      auto argsFor = [&](const ScratchDir& dir) {
        std::vector<std::string> args;
        for (std::string option : c.options) {
          const size_t at = option.find("{root}");
          if (at != std::string::npos) option.replace(at, 6, dir / "root");
          args.push_back(option);
        }
        return withRunLists(args);
      };
      const FolderState realBefore = stateOf(realDir);
      const FolderState dryBefore = stateOf(dryDir);
      RunResult real = run(realDir, argsFor(realDir));
      std::vector<std::string> dryArgs = argsFor(dryDir);
      dryArgs.insert(dryArgs.begin(), flag);
      RunResult dry = run(dryDir, dryArgs);

      // The real run did change something, so the comparison means something.
      EXPECT_NE(stateOf(realDir), realBefore) << c.what;
      EXPECT_EQ(real.exitStatus, c.exitStatus) << c.what << ": " << real.err;
      EXPECT_EQ(dry.exitStatus, real.exitStatus) << c.what << " " << flag << ": " << dry.err;
      EXPECT_EQ(dry.out, inTheConditional(real.out)) << c.what << " " << flag;
      const FolderState dryAfter = stateOf(dryDir);
      EXPECT_EQ(dryAfter, dryBefore) << c.what << " " << flag << "\nbefore:\n"
                                     << describe(dryBefore) << "after:\n"
                                     << describe(dryAfter);
      EXPECT_EQ(dry.err.find("was overwritten."), std::string::npos) << c.what << ":\n" << dry.err;
    }
  }
}

// ---------------------------------------------------------------------------
// The names no DIR file held.

TEST(Options, UnmatchedListsTheNamesNoDirFileHeldSortedAndOnce) {
  // Found once, listed twice; found only in the second file; not found,
  // listed twice and in two cases; typos; lower case; names whose order
  // changes with case ('_' sorts after the upper-case letters but before
  // the lower-case ones). Comment lines give no names, so there is nothing
  // of them to report as not found, nor to warn about.
  const std::string list =
      "; old uploads\n;OLDSTUFF\n# duplicates\n# DUPES\n"
      "drop.zip\nTYPO.ZIP\nzeta.zip\nSecond.zip\n_UNDER.ZIP\nTYPO.ZIP\nOTHER.ZIP\nother.zip\n"
      "Alpha.zip\n1NUM.ZIP\ntypo.zip\nDROP.ZP\n";
  const std::string found = "Processing DIR1\nRemoving DROP.ZIP\nRemoving OTHER.ZIP\n"
                            "Processing DIR2\nRemoving SECOND.ZIP\n";
  const std::string notFound =
      "Not found 1NUM.ZIP\nNot found ALPHA.ZIP\nNot found DROP.ZP\nNot found TYPO.ZIP\n"
      "Not found ZETA.ZIP\nNot found _UNDER.ZIP\n";
  const std::string rewritten = "dirweed: 2 DIR files, 2 rewritten, 3 entries removed";
  const std::string wouldBe =
      "dirweed: 2 DIR files, 2 would be rewritten, 3 entries would be removed";
  const struct {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{}, found + rewritten + "\n"},
      {{"--unmatched"}, found + notFound + rewritten + ", 6 names not found\n"},
      {{"--unmatched", "-n"}, found + notFound + wouldBe + ", 6 names not found\n"},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.options) what += a + " ";
    ScratchDir dir;
    writeFile(dir / "DIR1", crlf({"KEEP.ZIP 1 x", "DROP.ZIP 2 x", "OTHER.ZIP 3 x"}));
    writeFile(dir / "DIR2", crlf({"SECOND.ZIP 1 x", "KEEP2.ZIP 2 x"}));
    writeFile(dir / "DIRS.LST", "DIR1\nDIR2\n");
    writeFile(dir / "REMOVE.LST", list);
    RunResult r = run(dir, withRunLists(c.options));
    EXPECT_EQ(r.exitStatus, 0) << what << r.err;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, opening()) << what;
  }
}

// ---------------------------------------------------------------------------
// DOS drives mapped to host folders.

TEST(Options, UnmappedDriveIsAFailureWhileMappedOnesAreProcessed) {
  ScratchDir dir;
  makeFolder(dir / "root");
  writeFile(dir / "root/DIR1", crlf({"KEEP.ZIP 1 x", "DROP.ZIP 2 x"}));
  writeFile(dir / "DIRS.LST", "D:\\PCB\\DIR1\r\nC:\\DIR1\r\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunResult r = run(dir, withRunLists({"--drive", "C:=" + (dir / "root")}));
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "Processing D:\\PCB\\DIR1\nProcessing C:\\DIR1\nRemoving DROP.ZIP\n"
                   "dirweed: 2 DIR files, 1 rewritten, 1 entry removed, 1 failed\n");
  EXPECT_EQ(r.err, opening() +
                       "dirweed: D:\\PCB\\DIR1: drive D: is not mapped (map it with --drive "
                       "D:=FOLDER)\n"
                       "dirweed: D:\\PCB\\DIR1: not rewritten (see above)\n");
  EXPECT_EQ(readFile(dir / "root/DIR1"), crlf({"KEEP.ZIP 1 x"}));
}

// ---------------------------------------------------------------------------
// What a removed entry takes with it.

TEST(Options, KeepTextRemovesOnlyTheEntrysOwnDescription) {
  const std::vector<std::string> listing = {
      "** Games **",                         // 0  header
      "DOOM.ZIP    100  01-01-94  Doom",     // 1  removed
      "            | shareware",             // 2
      "",                                    // 3  empty line
      "KEEP1.ZIP   100  01-01-94  kept",     // 4
      "QUAKE.ZIP   200  01-01-96  Quake",    // 5  removed
      "            | demo",                  // 6
      "     ",                               // 7  blanks only
      "            | after the blanks",      // 8
      "HEXEN.ZIP   300  01-01-95  Hexen",    // 9  removed
      std::string(78, '-'),                  // 10 separator
      "HERETIC.ZIP 400  01-01-94  Heretic",  // 11 removed
      "%C:\\PCB\\GEN\\NOTE",                 // 12 include line
      "WOLF3D.ZIP  500  01-01-92  Wolf",     // 13 removed
      "** More games **",                    // 14 header
      "ROTT.ZIP    600  01-01-95  Rott",     // 15 removed
      "            | rott",                  // 16
      "KEEP2.ZIP   700  01-01-95  kept",     // 17
  };
  auto only = [&](const std::vector<int>& kept) {
    std::vector<std::string> out;
    for (int i : kept) out.push_back(listing[i]);
    return crlf(out) + "\x1a";
  };
  const std::string original = crlf(listing) + "\x1a";
  const std::string list = "DOOM.ZIP\nQUAKE.ZIP\nHEXEN.ZIP\nHERETIC.ZIP\nWOLF3D.ZIP\nROTT.ZIP\n";
  const std::string removing =
      "Processing GAMES.DIR\nRemoving DOOM.ZIP\nRemoving QUAKE.ZIP\nRemoving HEXEN.ZIP\n"
      "Removing HERETIC.ZIP\nRemoving WOLF3D.ZIP\nRemoving ROTT.ZIP\n"
      "dirweed: 1 DIR file, 1 rewritten, 6 entries removed\n";
  const struct {
    std::vector<std::string> options;
    std::string result;
  } cases[] = {
      // Everything up to the next kept entry goes.
      {{}, only({0, 4, 17})},
      // Only the lines that start with a blank and hold text go.
      {{"--keep-text"}, only({0, 3, 4, 7, 8, 10, 12, 14, 17})},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeFile(dir / "GAMES.DIR", original);
    writeFile(dir / "DIRS.LST", "GAMES.DIR\n");
    writeFile(dir / "REMOVE.LST", list);
    RunResult r = run(dir, withRunLists(c.options));
    const char* what = c.options.empty() ? "default" : "--keep-text";
    EXPECT_EQ(r.exitStatus, 0) << what << ": " << r.err;
    EXPECT_EQ(r.out, removing) << what;
    EXPECT_EQ(readFile(dir / "GAMES.DIR"), c.result) << what;
    EXPECT_EQ(readFile(dir / "GAMES.BAK"), original) << what;
  }
  // The default agrees with the plain model of a rewrite.
  EXPECT_EQ(cases[0].result, modelFilter(original, modelListNames(list)));
}

// ---------------------------------------------------------------------------
// Colour and the console probe.

// A board whose run removes entries, fails on one DIR file, and prints
// warnings and notes: every kind of line a run writes.
void writeNoisyBoard(const ScratchDir& dir) {
  writeSmallBoard(dir);
  writeFile(dir / "BIG", overlongDirFile());
  writeFile(dir / "DIRS.LST", "DIR1\nMISSING\nBIG\n\nDIR9\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n  INDENTED.ZIP\n");
}

TEST(Options, NoColorMeansNoProbeAndNoEscapeBytes) {
  const struct {
    const char* what;
    bool flag;
    NoColor env;
    bool probe;  // whether the "No ANSI.SYS" line comes first
  } cases[] = {
      {"--no-color", true, NoColor::kUnset, false},
      {"NO_COLOR=1", false, NoColor::kSet, false},
      {"--no-color and NO_COLOR=1", true, NoColor::kSet, false},
      {"NO_COLOR set but empty", false, NoColor::kEmpty, true},
      {"neither", false, NoColor::kUnset, true},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeNoisyBoard(dir);
    RunResult r = run(
        dir,
        withRunLists(c.flag ? std::vector<std::string>{"--no-color"} : std::vector<std::string>{}),
        c.env);
    EXPECT_EQ(r.exitStatus, 2) << c.what;
    EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\nProcessing MISSING\nProcessing BIG\n"
                     "Removing DROP.ZIP\n"
                     "dirweed: 3 DIR files, 1 rewritten, 1 entry removed, 2 failed\n")
        << c.what;
    const std::string head = c.probe ? opening() : std::string(kPlainBanner);
    EXPECT_TRUE(startsWith(r.err, head)) << c.what << ":\n" << r.err;
    // The run did print a warning, a failure and notes.
    for (const char* part :
         {"gives no name", "MISSING: No such file or directory", "was overwritten.",
          "dirweed: BIG: left unchanged", "an empty line ends the list"})
      EXPECT_NE(r.err.find(part), std::string::npos) << c.what << ": no " << part;
    EXPECT_FALSE(hasEscape(r.out)) << c.what;
    EXPECT_FALSE(hasEscape(r.err)) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Standard output and standard error in one file.

TEST(Options, CombinedLogKeepsEachFailureWithItsDirFile) {
  const struct {
    const char* what;
    std::string second;  // DIR2's bytes, or "" for no DIR2 at all
    std::string report;  // what is said of DIR2 after its "Processing" line
  } cases[] = {
      {"a missing DIR file", "", "DIR2: No such file or directory\n"},
      {"a line longer than the buffer", overlongDirFile(),
       "Removing DROP.ZIP\nUnexpected condition: no EOL and not at EOF.\n"
       "DIR2: line 2 is longer than 16,383 bytes\ndirweed: DIR2: left unchanged\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DIR1", crlf({"DROP.ZIP 1 x", "KEEP.ZIP 2 x"}));
    writeFile(dir / "DIR3", crlf({"KEEP.ZIP 2 x", "DROP.ZIP 1 x"}));
    if (!c.second.empty()) writeFile(dir / "DIR2", c.second);
    writeFile(dir / "DIRS.LST", "DIR1\nDIR2\nDIR3\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    RunOptions options;
    options.cwd = dir.path();
    options.errorsToOutput = true;
    options.environment.push_back({"NO_COLOR", std::nullopt});
    RunResult r = runBinary(dirweedBinary(), kRunLists, options);
    EXPECT_EQ(r.exitStatus, 2) << c.what;
    EXPECT_EQ(r.out, opening() + "Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR2\n" +
                         c.report +
                         "Processing DIR3\nRemoving DROP.ZIP\n"
                         "dirweed: 3 DIR files, 2 rewritten, 2 entries removed, 1 failed\n"
                         "dirweed: DIR2: not rewritten (see above)\n")
        << c.what;
    if (!c.second.empty()) {
      EXPECT_EQ(readFile(dir / "DIR2"), c.second) << c.what;
    }
    EXPECT_EQ(readFile(dir / "DIR3"), crlf({"KEEP.ZIP 2 x"})) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Warnings and notes: one "dirweed: " line each, and the exit status they
// leave alone.

TEST(Options, RemoveListLinesThatGiveNoNameAreWarnedAbout) {
  const std::string longer = std::string(40, 'G') + "GGGGGGGGGGGGGGGGGGGG.ZIP";
  const struct {
    std::string line;
    const char* reason;           // why it gives no name, or nullptr for no warning
    const char* shown = nullptr;  // how the warning shows a line with control bytes
  } cases[] = {
      {" INDENT.ZIP", "it does not start in column 1"},
      {"X old one", "the name is shorter than 3 characters"},
      {"\x01"
       "CTRL.ZIP",
       "it does not start with a name", "\\x01CTRL.ZIP"},
      {"\xe9T\xc9.ZIP", "it does not start with a name"},
      {longer, "the name is longer than 13 characters"},
      {"; a comment", nullptr},
      {"", nullptr},
      {"DROP.ZIP   superseded", nullptr},
  };
  std::string list;
  std::string expected = opening();
  int number = 0;
  for (const auto& c : cases) {
    list += c.line + "\r\n";
    ++number;
    if (!c.reason) continue;
    const std::string shown = c.shown              ? c.shown
                              : c.line.size() > 40 ? c.line.substr(0, 40) + "..."
                                                   : c.line;
    expected += "dirweed: REMOVE.LST:" + std::to_string(number) + ": \"" + shown +
                "\" gives no name (" + c.reason + "); the line is not used\n";
  }
  ScratchDir dir;
  writeFile(dir / "DIR1", crlf({"KEEP.ZIP 1 x", "DROP.ZIP 2 x"}));
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", list);
  RunResult r = run(dir, kRunLists);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\n"
                   "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\n");
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP 1 x"}));
}

// A name that holds a character no DOS file name can is most likely a
// mistake (a comment glued on, a wildcard) and is warned about with its
// line; it is still looked for as written, so an entry of that very name
// goes as before.
TEST(Options, RemoveListNamesNoDosFileCanHaveAreWarnedAbout) {
  const struct {
    const char* line;
    const char* warning;  // after "dirweed: REMOVE.LST:N: ", or nullptr for none
  } cases[] = {
      {"DEL.ZIP;OLD", "DEL.ZIP;OLD holds ';', which no DOS file name holds: is a comment glued "
                      "to the name?"},
      {"GAME*.ZIP  all games",
       "GAME*.ZIP holds '*', which no DOS file name holds: it is taken as written, not as a "
       "wildcard"},
      {"A,B.ZIP", "A,B.ZIP holds ',', which no DOS file name holds"},
      {"[OLD].TXT", "[OLD].TXT holds '[', which no DOS file name holds"},
      {"DROP.ZIP ; superseded", nullptr},
      {"#1GAME.ZIP", nullptr},
  };
  std::string list;
  std::string expected = opening();
  std::vector<std::string> dirLines;
  int number = 0;
  for (const auto& c : cases) {
    list += std::string(c.line) + "\r\n";
    ++number;
    const std::string line = c.line;
    dirLines.push_back(line.substr(0, line.find(' ')) + " 1 listed");
    if (c.warning)
      expected += "dirweed: REMOVE.LST:" + std::to_string(number) + ": " + c.warning + "\n";
  }
  dirLines.push_back("KEEP.ZIP 2 kept");
  ScratchDir dir;
  writeFile(dir / "DIR1", crlf(dirLines));
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", list);
  RunResult r = run(dir, kRunLists);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(startsWith(r.err, expected)) << r.err;
  EXPECT_EQ(countOf(r.err, "which no DOS file name holds"), 4u) << r.err;
  // Every listed entry went, the warned-about names too.
  EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP 2 kept"}));
}

// The line is shown whole up to 40 characters; a longer one is cut there,
// and "..." says so.
TEST(Options, LineInAWarningIsCutAfterFortyCharacters) {
  const struct {
    size_t length;
    bool cut;
  } cases[] = {{39, false}, {40, false}, {41, true}, {200, true}};
  for (const auto& c : cases) {
    std::string line;
    while (line.size() < c.length) line += static_cast<char>('A' + line.size() % 26);
    ScratchDir dir;
    writeFile(dir / "DIR1", crlf({"KEEP.ZIP 1 x"}));
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n" + line + "\n");
    RunResult r = run(dir, kRunLists);
    EXPECT_EQ(r.exitStatus, 0) << c.length;
    const std::string shown = c.cut ? line.substr(0, 40) + "..." : line;
    EXPECT_EQ(r.err, opening() + "dirweed: REMOVE.LST:2: \"" + shown +
                         "\" gives no name (the name is longer than 13 characters); the line "
                         "is not used\n")
        << c.length;
  }
}

TEST(Options, RemoveListWithNoNamesIsWarnedAbout) {
  const struct {
    const char* what;
    std::string list;
  } cases[] = {
      {"an empty file", ""},
      {"empty lines and blanks", "\r\n   \r\n\r\n"},
      {"only lines that give no name", " INDENT.ZIP\n"},
      {"only comments", "; nothing to remove this month\n# NONE\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string original = crlf({"KEEP.ZIP 1 x", "DROP.ZIP 2 x"});
    writeFile(dir / "DIR1", original);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "REMOVE.LST", c.list);
    RunResult r = run(dir, withRunLists({"--unmatched"}));
    EXPECT_EQ(r.exitStatus, 0) << c.what;
    EXPECT_EQ(r.out, "Processing DIR1\n"
                     "dirweed: 1 DIR file, 0 rewritten, 0 entries removed, 0 names not found\n")
        << c.what;
    EXPECT_NE(r.err.find("\ndirweed: REMOVE.LST: holds no names; nothing will be removed\n"),
              std::string::npos)
        << c.what << ":\n"
        << r.err;
    EXPECT_EQ(readFile(dir / "DIR1"), original) << c.what;
  }
}

TEST(Options, EmptyLineThatEndsTheDirListIsWarnedAbout) {
  const struct {
    std::string dirList;
    const char* warning;  // "" for none
  } cases[] = {
      {"DIR1\n\nDIR2\nDIR3\n",
       "dirweed: DIRS.LST:2: an empty line ends the list; 2 more lines were not read\n"},
      {"DIR1\r\n\r\nDIR2\r\n",
       "dirweed: DIRS.LST:2: an empty line ends the list; 1 more line was not read\n"},
      {"DIR1\n\n\nDIR2",
       "dirweed: DIRS.LST:2: an empty line ends the list; 1 more line was not read\n"},
      {"DIR1\n\n\n\n", ""},
      {"DIR1\n", ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DIR1", crlf({"KEEP.ZIP 1 x", "DROP.ZIP 2 x"}));
    const std::string untouched = crlf({"DROP.ZIP 2 x"});
    writeFile(dir / "DIR2", untouched);
    writeFile(dir / "DIR3", untouched);
    writeFile(dir / "DIRS.LST", c.dirList);
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    RunResult r = run(dir, kRunLists);
    EXPECT_EQ(r.exitStatus, 0) << c.dirList;
    EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\n"
                     "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\n")
        << c.dirList;
    EXPECT_EQ(r.err, opening() + c.warning) << c.dirList;
    EXPECT_EQ(readFile(dir / "DIR2"), untouched);
    EXPECT_EQ(readFile(dir / "DIR3"), untouched);
  }
}

TEST(Options, FailedRewriteLeavesTheFileAndSaysSo) {
  const struct {
    const char* listed;
    const char* file;  // where the DIR file is, in the folder
    bool mapped;
  } cases[] = {
      {"BIG", "BIG", false},
      {"c:\\pcb\\Big", "root/PCB/BIG", true},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    makeFolder(dir / "root");
    makeFolder(dir / "root/PCB");
    writeFile(dir / c.file, overlongDirFile());
    writeFile(dir / "DIRS.LST", std::string(c.listed) + "\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    const std::vector<std::string> before = namesOf(stateOf(dir));
    RunResult r =
        run(dir, withRunLists(c.mapped ? std::vector<std::string>{"--drive", "C:=" + (dir / "root")}
                                       : std::vector<std::string>{}));
    EXPECT_EQ(r.exitStatus, 2) << c.listed;
    const std::string note = std::string("\ndirweed: ") + c.listed + ": left unchanged\n";
    EXPECT_NE(r.err.find(note), std::string::npos) << c.listed << ":\n" << r.err;
    EXPECT_EQ(readFile(dir / c.file), overlongDirFile()) << c.listed;
    EXPECT_EQ(namesOf(stateOf(dir)), before) << c.listed;
  }
}

}  // namespace
