/*
 * Feeds command lines to parseOptions and checks the action, the reason for a refusal and each
 * setting that come back, then checks the text of printHelp and printUsageLine. The parsing tests
 * go through parse(), which builds an argv from a list of words, and walk a table of cases, with
 * joined() naming the failing command line. Expected texts and most numbers are written out in
 * full, so a changed message, default or bound in the option table fails here until the
 * expectation is changed with it. The tests share no state: each parse starts from a fresh
 * Options, and each help test has its own host and reporter.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/option_table.h"
#include "dirfile/dir_cleaner.h"
#include "platform/host_program.h"
#include "report/ansi.h"
#include "support/memory_platform.h"
#include "support/test_context.h"

namespace {

// Parses `args` as the words after the program's name.
Options parse(const std::vector<std::string>& args) {
  // parseOptions and helpAsked both start at index 1, so a word has to stand in the program's
  // place; without it the first argument of each case would be skipped.
  std::vector<std::string> words = {"dirweed"};
  // All words have to be in place before the loop below takes their addresses: a later insertion
  // could move the strings and leave argv pointing at freed memory.
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // &word[0] gives the writable char* that the argv type asks for, which c_str() would not, and it
  // is valid for an empty word too, where it points at the terminating null.
  for (std::string& word : words) argv.push_back(&word[0]);
  // A null ends the array, as in the argv of main. It is not counted in the argc passed below,
  // which is the number of words alone.
  argv.push_back(nullptr);
  // The Options returned holds its texts as std::string, so it stays valid when words and argv go
  // away at the end of this function.
  return parseOptions(static_cast<int>(words.size()), argv.data());
}

// The words with one blank between them, for failure messages only. Nothing is quoted, so a word
// that holds a blank looks like two; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Help wins over everything else on the line, whatever it is, as long as
// it comes before the lists; the DOS ways of asking are answered on every
// host.
TEST(ParseOptions, HelpWinsOverEveryOtherArgument) {
  // helpAsked goes over the line before parseOptions reads a single option, so "--bogus" and the
  // bad mapping "CC:=/x" ahead of -h are never refused, and "--version" does not get to end the
  // options first. "/?" has no dash and would pass for a list; it is found only because helpAsked
  // looks a word up in the table before it asks isList.
  const std::vector<std::vector<std::string>> argLists = {
      {"-h"},
      {"--help"},
      {"-?"},
      {"/?"},
      {"/?", "REMOVE.LST", "DIRS.LST"},
      {"-h", "REMOVE.LST", "DIRS.LST"},
      {"-n", "--unmatched", "--help", "REMOVE.LST", "DIRS.LST"},
      {"--help", "--bogus"},
      {"-h", "REMOVE.LST"},
      {"--drive", "CC:=/x", "-h", "REMOVE.LST", "DIRS.LST"},
      {"--bogus", "-h"},
      {"--version", "--help"},
  };
  for (const auto& args : argLists) EXPECT_EQ(parse(args).action, Options::kHelp) << joined(args);
}

// --version returns from inside the option loop, so "--bogus" behind it is never looked up, and
// validate, which would ask for two lists, is not reached. That is why "--version" alone is a good
// command line. Only a help option among the options beats it, as helpAsked runs earlier.
TEST(ParseOptions, VersionEndsTheOptions) {
  const std::vector<std::vector<std::string>> argLists = {{"--version"},
                                                          {"--version", "REMOVE.LST", "DIRS.LST"},
                                                          {"-n", "--version"},
                                                          {"--version", "--bogus"}};
  for (const auto& args : argLists)
    EXPECT_EQ(parse(args).action, Options::kVersion) << joined(args);
}

// A command line that is refused says why in one line, or says nothing
// when the usage line tells it all (no lists at all).
TEST(ParseOptions, RefusedCommandLinesSayWhy) {
  // The cases reach the refusals at different stages. An unknown option, a bad value or a missing
  // one stops the option loop; a dash after the first list stops the loop over the lists; the rest
  // come from validate once everything is read. "--dry-run=yes" counts as unknown because a flag
  // answers to its bare name alone. In "--wait -h", helpAsked skips "-h" as the value of --wait,
  // and setValue then refuses it. "--wait=3" after a list is named as "--wait", cut at the "=".
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{"-x"}, "unknown option '-x'; 'dirweed --help' lists the options"},
      {{"--bogus", "REMOVE.LST", "DIRS.LST"},
       "unknown option '--bogus'; 'dirweed --help' lists the options"},
      {{"-n", "--dry-run=yes", "REMOVE.LST", "DIRS.LST"},
       "unknown option '--dry-run=yes'; 'dirweed --help' lists the options"},
      {{"--drive"}, "--drive needs a value, such as --drive C:=/srv/pcb"},
      {{"--unmatched", "--drive"}, "--drive needs a value, such as --drive C:=/srv/pcb"},
      {{"--wait"}, "--wait needs a number of seconds from 0 to 86400, such as --wait 60"},
      {{"--wait", "x", "REMOVE.LST", "DIRS.LST"},
       "--wait needs a number of seconds from 0 to 86400, such as --wait 60"},
      {{"--wait=86401", "REMOVE.LST", "DIRS.LST"},
       "--wait needs a number of seconds from 0 to 86400, such as --wait 60"},
      {{"--wait=", "REMOVE.LST", "DIRS.LST"},
       "--wait needs a number of seconds from 0 to 86400, such as --wait 60"},
      // The word after an option that takes a value is its value, even -h.
      {{"--wait", "-h", "REMOVE.LST", "DIRS.LST"},
       "--wait needs a number of seconds from 0 to 86400, such as --wait 60"},
      {{"--journal=", "REMOVE.LST", "DIRS.LST"},
       "--journal needs a file, such as --journal /var/lib/dirweed/journal"},
      {{"--journal"}, "--journal needs a file, such as --journal /var/lib/dirweed/journal"},
      // Options come before the lists; the value an option was given is
      // not repeated.
      {{"REMOVE.LST", "DIRS.LST", "-n"}, "-n after the lists; options come first"},
      {{"REMOVE.LST", "-n", "DIRS.LST"}, "-n after the lists; options come first"},
      {{"REMOVE.LST", "DIRS.LST", "--wait", "3"}, "--wait after the lists; options come first"},
      {{"REMOVE.LST", "--wait=3", "DIRS.LST"}, "--wait after the lists; options come first"},
      {{"-n", "REMOVE.LST"}, "the list of DIR files is missing after REMOVE.LST"},
      {{"--", "REMOVE.LST"}, "the list of DIR files is missing after REMOVE.LST"},
      {{"--undo", "REMOVE.LST", "DIRS.LST"},
       "--undo takes no lists: it reverses the journal's last run"},
      {{"--no-journal", "--undo"}, "--undo reads the journal; it cannot go with --no-journal"},
      {{"--missing", "--files"}, "--files needs a folder, such as --files /srv/pcb/dl1"},
      {{"--missing", "--files=", "REMOVE.LST", "DIRS.LST"},
       "--files needs a folder, such as --files /srv/pcb/dl1"},
      {{"--files-list"}, "--files-list needs a file, such as --files-list DLPATH.LST"},
      {{"--max-missing", "101", "REMOVE.LST", "DIRS.LST"},
       "--max-missing needs a percentage from 0 to 100, such as --max-missing 10"},
      {{"--max-missing=x%", "REMOVE.LST", "DIRS.LST"},
       "--max-missing needs a percentage from 0 to 100, such as --max-missing 10"},
      // A folder or a limit given for nothing would look as if it had been
      // used.
      {{"--files", "dl", "REMOVE.LST", "DIRS.LST"},
       "--files goes with --missing, --remove-missing or --orphans"},
      {{"--files-list", "DLPATH.LST", "REMOVE.LST", "DIRS.LST"},
       "--files-list goes with --missing, --remove-missing or --orphans"},
      {{"--missing", "--max-missing", "5", "REMOVE.LST", "DIRS.LST"},
       "--max-missing goes with --remove-missing"},
      {{"--remove-missing", "--undo"},
       "--undo puts back what the last run removed; it looks for no files"},
      {{"--unmatched", "--keep-text"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const Options options = parse(c.args);
    EXPECT_EQ(options.action, Options::kBadCommandLine) << joined(c.args);
    // The whole text is compared, not a part of it. For the last two cases it must be empty:
    // validate then returns false without a reason, since there is no list it could name.
    EXPECT_EQ(options.problem, c.problem) << joined(c.args);
  }
}

// "--" ends the options, and a lone "-" or anything else that does not
// start with a dash is a list: what follows is taken as the lists, dashes
// and all: the to-remove list, then one or more lists of DIR files.
TEST(ParseOptions, DoubleDashAndLoneDashStartTheLists) {
  // "--" sets optionsEnded, which turns off the check for dashes in the loop over the lists. So
  // "-- REMOVE.LST -n" gives "-n" as a list of DIR files, while the same words without "--" are
  // refused. A lone "-" needs no "--", because isList takes a word of fewer than two characters as
  // a list.
  const struct {
    std::vector<std::string> args;
    const char* removeList;
    std::vector<std::string> dirLists;
    bool unmatched;
  } cases[] = {
      {{"--", "-R.LST", "DIRS.LST"}, "-R.LST", {"DIRS.LST"}, false},
      {{"--", "-n", "DIRS.LST"}, "-n", {"DIRS.LST"}, false},
      {{"--", "REMOVE.LST", "-n"}, "REMOVE.LST", {"-n"}, false},
      {{"-", "DIRS.LST"}, "-", {"DIRS.LST"}, false},
      {{"./-", "DIRS.LST"}, "./-", {"DIRS.LST"}, false},
      {{"--unmatched", "./-", "DIRS.LST"}, "./-", {"DIRS.LST"}, true},
      {{"--unmatched", "--", "-", "DIRS.LST"}, "-", {"DIRS.LST"}, true},
      {{"REMOVE.LST", "A/DIR.LST", "B/DIR.LST", "DIRS.LST"},
       "REMOVE.LST",
       {"A/DIR.LST", "B/DIR.LST", "DIRS.LST"},
       false},
      {{"--", "REMOVE.LST", "DIRS.LST", "-n"}, "REMOVE.LST", {"DIRS.LST", "-n"}, false},
  };
  for (const auto& c : cases) {
    const Options options = parse(c.args);
    // The reason is added to the message because a case that goes wrong here has most likely been
    // refused, and the action alone would not tell why.
    EXPECT_EQ(options.action, Options::kRun) << joined(c.args) << ": " << options.problem;
    EXPECT_EQ(options.removeList, c.removeList) << joined(c.args);
    EXPECT_EQ(options.dirLists, c.dirLists) << joined(c.args);
    EXPECT_EQ(options.unmatched, c.unmatched) << joined(c.args);
    // Several cases have "-n" among the lists; it must end up as a file name and not also switch
    // on the dry run.
    EXPECT_FALSE(options.dryRun) << joined(c.args);
  }
}

// Each option sets what it names, in either of its forms, and nothing
// else; without any, the run is as it always was.
TEST(ParseOptions, EachOptionSetsItsSetting) {
  // Kept for the whole test: the default of maxMissing is checked on it further down, after the
  // cases that change that setting.
  const Options plain = parse({"REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(plain.action, Options::kRun);
  EXPECT_FALSE(plain.dryRun || plain.unmatched || plain.keepText || plain.noColor || plain.quiet ||
               plain.undo || plain.noJournal || plain.allowOwnerChange);
  EXPECT_TRUE(plain.drives.empty());
  // The default is written as a number and not as WaitBudget::kDefaultSeconds, so a change of that
  // constant shows up here.
  EXPECT_EQ(plain.waitSeconds, 60);
  EXPECT_EQ(plain.journal, "");
  EXPECT_EQ(plain.removeList, "REMOVE.LST");
  EXPECT_EQ(plain.dirLists, std::vector<std::string>{"DIRS.LST"});

  // A pointer to member says which flag each spelling has to set, so one loop covers them all;
  // options with a short and a long name have a row for each. --undo is not among them because the
  // loop adds two lists, which --undo refuses. It is tested at the end.
  const struct {
    std::vector<std::string> options;
    bool Options::*setting;
  } flags[] = {
      {{"-n"}, &Options::dryRun},
      {{"--dry-run"}, &Options::dryRun},
      {{"--unmatched"}, &Options::unmatched},
      {{"--keep-text"}, &Options::keepText},
      {{"--no-color"}, &Options::noColor},
      {{"-q"}, &Options::quiet},
      {{"--quiet"}, &Options::quiet},
      {{"--no-journal"}, &Options::noJournal},
      {{"--allow-owner-change"}, &Options::allowOwnerChange},
      {{"--missing"}, &Options::missing},
      {{"--remove-missing"}, &Options::removeMissing},
      {{"--orphans"}, &Options::orphans},
  };
  for (const auto& f : flags) {
    std::vector<std::string> args = f.options;
    // Two lists are the fewest validate accepts without --undo; with fewer, each row would be
    // refused whatever its flag did.
    args.push_back("REMOVE.LST");
    args.push_back("DIRS.LST");
    const Options options = parse(args);
    EXPECT_EQ(options.action, Options::kRun) << joined(args);
    EXPECT_TRUE(options.*f.setting) << joined(args);
  }

  // The options with a value, as the next word or after "=". Each --drive
  // is kept as given, in order; whether it is a good mapping is the drive
  // map's to say.
  const Options valued = parse({"--drive", "C:=/srv/pcb", "--drive=D:=", "--wait", "0",
                                "--journal=j.log", "--wait=86400", "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(valued.action, Options::kRun) << valued.problem;
  // The value starts after the first "=" of the word, so "--drive=D:=" gives "D:=" with its own
  // "=" kept.
  EXPECT_EQ(valued.drives, (std::vector<std::string>{"C:=/srv/pcb", "D:="}));
  // --wait was given twice, first as 0 and then as 86400: the last one wins, and both ends of the
  // range are accepted.
  EXPECT_EQ(valued.waitSeconds, 86400);
  EXPECT_EQ(valued.journal, "j.log");

  // The download folders, in order, and the limit with or without its "%".
  const Options folders = parse({"--remove-missing", "--files", "a", "--files=b", "--files-list",
                                 "DLPATH.LST", "--max-missing=0%", "REMOVE.LST", "DIRS.LST"});
  // --remove-missing is on this line because validate refuses --files, --files-list and
  // --max-missing when nothing uses them.
  EXPECT_EQ(folders.action, Options::kRun) << folders.problem;
  EXPECT_EQ(folders.files, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(folders.filesList, "DLPATH.LST");
  // 0 is a limit like the others and not a sign for "not given"; it also differs from the default
  // of 10, so the check fails if the option sets nothing.
  EXPECT_EQ(folders.maxMissing, 0);
  EXPECT_EQ(parse({"--remove-missing", "--max-missing", "100", "R", "D"}).maxMissing, 100);
  EXPECT_EQ(plain.maxMissing, 10);

  // With --undo, validate returns before it counts the lists, and parseOptions returns before it
  // reads lists[0], so a line without lists is good here. -n and --journal may go with it.
  const Options undo = parse({"-n", "--journal", "j.log", "--undo"});
  EXPECT_EQ(undo.action, Options::kRun) << undo.problem;
  EXPECT_TRUE(undo.undo);
  EXPECT_TRUE(undo.dryRun);
  EXPECT_EQ(undo.journal, "j.log");
}

// Where a command line breaks more than one rule, the reason said is the
// first in a fixed order, whatever the order of the words: a folder given
// for nothing, a limit given for nothing, an undo that would look for
// files, an undo given lists, an undo without a journal.
TEST(ParseOptions, OfSeveralReasonsTheFirstInTheirOrderIsSaid) {
  // validate looks options up by name in the set `given`, so their order on the line is lost and
  // the order of its checks decides. In "--undo --missing --max-missing 5" the limit is checked
  // before the undo, and --missing does not satisfy it, as only --remove-missing does. In the two
  // cases with --no-journal the undo breaks two or three rules at once, and the if/else chain
  // stops at the first.
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{"--max-missing", "5", "--files", "dl", "REMOVE.LST", "DIRS.LST"},
       "--files goes with --missing, --remove-missing or --orphans"},
      {{"--files-list", "F", "--files", "dl", "REMOVE.LST", "DIRS.LST"},
       "--files goes with --missing, --remove-missing or --orphans"},
      {{"--max-missing", "5", "--files-list", "F", "REMOVE.LST", "DIRS.LST"},
       "--files-list goes with --missing, --remove-missing or --orphans"},
      {{"--undo", "--missing", "--max-missing", "5"}, "--max-missing goes with --remove-missing"},
      {{"--undo", "--files", "dl"}, "--files goes with --missing, --remove-missing or --orphans"},
      {{"--no-journal", "--undo", "--orphans", "REMOVE.LST"},
       "--undo puts back what the last run removed; it looks for no files"},
      {{"--no-journal", "--undo", "REMOVE.LST"},
       "--undo takes no lists: it reverses the journal's last run"},
  };
  for (const auto& c : cases) {
    const Options options = parse(c.args);
    EXPECT_EQ(options.action, Options::kBadCommandLine) << joined(c.args);
    EXPECT_EQ(options.problem, c.problem) << joined(c.args);
  }
}

// A refused command line keeps what was read before the refusal: --quiet
// and --no-color still shape how it is said.
TEST(ParseOptions, RefusalKeepsTheOptionsReadBeforeIt) {
  // One line for each place where parseOptions calls refused(): an unknown option, a bad value, a
  // dash after the lists, and a rule of validate. Each call has to pass on the options read so far
  // and not a fresh Options.
  const std::vector<std::vector<std::string>> argLists = {
      {"-q", "--no-color", "--bogus"},
      {"-q", "--no-color", "--wait", "x"},
      {"-q", "--no-color", "REMOVE.LST", "DIRS.LST", "-n"},
      {"-q", "--no-color", "--files", "dl", "REMOVE.LST", "DIRS.LST"},
  };
  for (const auto& args : argLists) {
    const Options options = parse(args);
    EXPECT_EQ(options.action, Options::kBadCommandLine) << joined(args);
    EXPECT_TRUE(options.quiet && options.noColor) << joined(args);
  }
}

// Both numbers take decimal digits alone, no more of them than their
// largest value has; a percentage may end in one "%".
TEST(ParseOptions, NumbersTakeDigitsWithinTheirBounds) {
  // The count of digits is a rule apart from the value: 86400 has five, so "00060" is read as 60
  // while "000060" is refused, although it means the same number. Likewise "007%" gives 7, but
  // "0100" has one digit more than 100. "99999" has the right length and fails on its value. The
  // "%" is taken by --max-missing alone, once and at the end, and needs a digit before it.
  const struct {
    const char* arg;
    int value;  // -1: refused
  } cases[] = {
      {"--wait=0", 0},           {"--wait=86400", 86400},    {"--wait=00060", 60},
      {"--wait=000060", -1},     {"--wait=86401", -1},       {"--wait=99999", -1},
      {"--wait=-1", -1},         {"--wait=+5", -1},          {"--wait= 5", -1},
      {"--wait=5 ", -1},         {"--wait=5%", -1},          {"--wait=0x10", -1},
      {"--max-missing=0", 0},    {"--max-missing=100", 100}, {"--max-missing=100%", 100},
      {"--max-missing=007%", 7}, {"--max-missing=0100", -1}, {"--max-missing=101", -1},
      {"--max-missing=%", -1},   {"--max-missing=5%%", -1},  {"--max-missing=%5", -1},
  };
  for (const auto& c : cases) {
    // --remove-missing goes with every case so that validate lets --max-missing pass; for the
    // --wait cases it changes nothing that is checked.
    const Options options = parse({"--remove-missing", c.arg, "REMOVE.LST", "DIRS.LST"});
    // Compares the first six characters only, enough to tell the two options apart; it selects the
    // expected message below, or the setting to read.
    const bool wait = std::string(c.arg).compare(0, 6, "--wait") == 0;
    if (c.value < 0) {
      EXPECT_EQ(options.action, Options::kBadCommandLine) << c.arg;
      EXPECT_EQ(options.problem,
                wait ? "--wait needs a number of seconds from 0 to 86400, such as --wait 60"
                     : "--max-missing needs a percentage from 0 to 100, such as --max-missing 10")
          << c.arg;
    } else {
      EXPECT_EQ(options.action, Options::kRun) << c.arg << ": " << options.problem;
      EXPECT_EQ(wait ? options.waitSeconds : options.maxMissing, c.value) << c.arg;
    }
  }
}

// What the options ask of the cleaner and of the lookup of missing
// entries, the same for a weed and an undo; without any, what they do
// by themselves.
TEST(ParseOptions, SettingsReachTheCleanerAndTheLookupOfMissingEntries) {
  const CleanerOptions plain = cleanerOptions(parse({"REMOVE.LST", "DIRS.LST"}));
  // Options and CleanerOptions each have defaults of their own. Comparing with an untouched
  // CleanerOptions, and not with numbers, checks that the two agree; a default changed in one
  // place only fails here.
  const CleanerOptions unset;
  EXPECT_EQ(plain.dryRun, unset.dryRun);
  EXPECT_EQ(plain.removal, unset.removal);
  EXPECT_EQ(plain.waitSeconds, unset.waitSeconds);
  EXPECT_EQ(plain.allowOwnerChange, unset.allowOwnerChange);
  const MissingEntries::Settings plainMissing = missingSettings(parse({"REMOVE.LST", "DIRS.LST"}));
  // The same agreement for the lookup of missing entries: the defaults of Options against those of
  // a fresh Settings.
  EXPECT_EQ(plainMissing.remove, MissingEntries::Settings().remove);
  EXPECT_EQ(plainMissing.maxPercent, MissingEntries::Settings().maxPercent);

  const Options weed = parse({"-n", "--keep-text", "--wait=7", "--allow-owner-change",
                              "--remove-missing", "--max-missing=3", "REMOVE.LST", "DIRS.LST"});
  // Stops the test if the line is refused: the settings could still be made from a refused
  // Options, and the checks below would then fail without showing the cause.
  ASSERT_EQ(weed.action, Options::kRun) << weed.problem;
  const CleanerOptions cleaning = cleanerOptions(weed);
  EXPECT_TRUE(cleaning.dryRun);
  // --keep-text is a flag in Options but one of the values of Removal for the cleaner, so
  // cleanerOptions has to translate it and not just copy it.
  EXPECT_EQ(cleaning.removal, Removal::kOwnDescription);
  // 7 here and 3 for the percentage below differ from the defaults of 60 and 10, so a setting that
  // is not handed on cannot pass by chance.
  EXPECT_EQ(cleaning.waitSeconds, 7);
  EXPECT_TRUE(cleaning.allowOwnerChange);
  const MissingEntries::Settings missing = missingSettings(weed);
  EXPECT_TRUE(missing.remove);
  EXPECT_EQ(missing.maxPercent, 3);

  const Options undo = parse({"-n", "--wait", "0", "--allow-owner-change", "--undo"});
  ASSERT_EQ(undo.action, Options::kRun) << undo.problem;
  EXPECT_TRUE(cleanerOptions(undo).dryRun);
  // An undo waits as well, so its --wait has to reach the cleaner; 0 must arrive as 0 and not fall
  // back to the default.
  EXPECT_EQ(cleanerOptions(undo).waitSeconds, 0);
  EXPECT_TRUE(cleanerOptions(undo).allowOwnerChange);
}

// The help, byte for byte: the layout made from the table of options is
// the one sysops (and their scripts) know.
TEST(Help, ListsEveryOptionInItsColumns) {
  // The host is declared before the context built on it, so it is also destroyed after it.
  MemoryPlatform host;
  TestContext tc(host);
  printHelp(tc.reporter(), "/usr/local/bin/dirweed");
  // The text of an option starts in column 22, with at least two blanks after the names. "
  // --drive X:=DIR" is 20 characters long and just fits; "      --remove-missing" is 22, so its
  // text moves to the next line. "--" stands at the start without the four blanks that other
  // options without a short name get. The manual's name is asked from hostManualName(), as
  // printHelp does, so the expected text follows the host.
  EXPECT_EQ(tc.out(), "Usage: dirweed [options] REMOVE.LST DIRLIST [DIRLIST...]\n"
                      "       dirweed [-n] [-q] [--journal FILE] [--allow-owner-change] --undo\n"
                      "\n"
                      "Takes the entries of the file names in the to-remove list out of every\n"
                      "DIR file named in the lists of DIR files, keeping a .BAK backup of each.\n"
                      "A DIRLIST is a text file of paths, one per line, or PCBoard's own\n"
                      "DIR.LST. REMOVE.LST may be - to read the names from standard input.\n"
                      "\n"
                      "Options:\n"
                      "  -n, --dry-run       read and report everything, change no file\n"
                      "      --unmatched     at the end, list the names no DIR file held\n"
                      "      --keep-text     a removed entry takes only its own description\n"
                      "                      lines; empty, separator and other lines stay\n"
                      "      --drive X:=DIR  take DOS paths on drive X: as below folder DIR\n"
                      "                      (repeatable); names match in any case\n"
                      "      --wait SECONDS  wait that long in all for DIR files another run\n"
                      "                      holds, and for a run --undo finds still going\n"
                      "                      (default 60; 0: do not wait)\n"
                      "      --missing       say each entry whose file is in none of its\n"
                      "                      area's download folders (\"Missing NAME\")\n"
                      "      --remove-missing\n"
                      "                      remove those entries too\n"
                      "      --max-missing PERCENT\n"
                      "                      leave a DIR file as it is when more of its\n"
                      "                      entries than that are missing (default 10)\n"
                      "      --files FOLDER  a download folder of every DIR file (repeatable;\n"
                      "                      a DIR.LST names each area's own)\n"
                      "      --files-list FILE\n"
                      "                      download folders, one per line (as DLPATH.LST)\n"
                      "      --orphans       at the end, list the files in the download\n"
                      "                      folders that no DIR file lists\n"
                      "      --undo          reverse the last run the journal holds\n"
                      "      --journal FILE  keep the journal in FILE (default:\n"
                      "                      $XDG_STATE_HOME/dirweed/journal)\n"
                      "      --no-journal    keep no journal (no --undo for this run)\n"
                      "      --allow-owner-change\n"
                      "                      replace a DIR file even when the new file cannot\n"
                      "                      have its owner, group or ACL (as a plain user)\n"
                      "      --no-color      no colour and no terminal probe (as NO_COLOR=1)\n"
                      "  -q, --quiet         no banner and no note that needs nothing done;\n"
                      "                      progress, warnings and failures stay\n"
                      "  -h, --help          this text (so do -? and /?)\n"
                      "      --version       the version\n"
                      "  --                  ends the options\n"
                      "\n"
                      "Exit status: 0 all done, 1 stopped by Ctrl-C, 2 something failed.\n"
                      "See " +
                          std::string(hostManualName()) +
                          " for the file formats and the backups.\n");
  // Help that was asked for is no failure: all of it belongs on standard output.
  EXPECT_EQ(tc.err(), "");
}

TEST(Help, UsageLineNamesTheProgramAsInvoked) {
  MemoryPlatform host;
  TestContext tc(host);
  printUsageLine(tc.reporter(), "/usr/local/bin/dirweed");
  // An empty program name, which a caller may pass as argv[0], has to give "dirweed" and not a gap
  // in the line.
  printUsageLine(tc.reporter(), "");
  // printUsageLine asks the reporter for its style at each call, so the two lines above stay plain
  // and only the next one is coloured.
  tc.reporter().setStyle(Style::kAnsi);
  printUsageLine(tc.reporter(), "weed");
  using namespace ansi;
  // tc.err() holds all three lines in the order they were printed. In the last one the blank after
  // the program's name comes before kCyan, as in the format string, and kReset comes before the
  // line break, so the colour ends with the line. The std::string around kBold is needed because
  // two character pointers cannot be joined with "+".
  EXPECT_EQ(tc.err(), "Usage: dirweed [options] REMOVE.LST DIRLIST [DIRLIST...]\n"
                      "Usage: dirweed [options] REMOVE.LST DIRLIST [DIRLIST...]\n" +
                          std::string(kBold) + kWhite + "Usage: " + kBold + kRed + "weed " + kCyan +
                          "[options] " + kBold + kGreen + "REMOVE.LST DIRLIST [DIRLIST...]" +
                          kReset + "\n");
  // The usage line goes with a refusal, so none of it may reach standard output, where a script
  // would read it as a result.
  EXPECT_EQ(tc.out(), "");
}

}  // namespace
