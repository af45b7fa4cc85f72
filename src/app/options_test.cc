#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses `args` as the words after the program's name.
Options parse(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"dirweed"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  return parseOptions(static_cast<int>(words.size()), argv.data());
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Help wins over everything else on the line, whatever it is, as long as
// it comes before the lists; the DOS ways of asking are answered on every
// host.
TEST(ParseOptions, HelpWinsOverEveryOtherArgument) {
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
  for (const auto& args : argLists)
    EXPECT_EQ(parse(args).action, Options::kHelp) << joined(args);
}

TEST(ParseOptions, VersionEndsTheOptions) {
  const std::vector<std::vector<std::string>> argLists = {
      {"--version"}, {"--version", "REMOVE.LST", "DIRS.LST"}, {"-n", "--version"},
      {"--version", "--bogus"}};
  for (const auto& args : argLists)
    EXPECT_EQ(parse(args).action, Options::kVersion) << joined(args);
}

// A command line that is refused says why in one line, or says nothing
// when the usage line tells it all (no lists at all).
TEST(ParseOptions, RefusedCommandLinesSayWhy) {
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
    EXPECT_EQ(options.problem, c.problem) << joined(c.args);
  }
}

// "--" ends the options, and a lone "-" or anything else that does not
// start with a dash is a list: what follows is taken as the lists, dashes
// and all: the to-remove list, then one or more lists of DIR files.
TEST(ParseOptions, DoubleDashAndLoneDashStartTheLists) {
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
      {{"REMOVE.LST", "A/DIR.LST", "B/DIR.LST", "DIRS.LST"}, "REMOVE.LST",
       {"A/DIR.LST", "B/DIR.LST", "DIRS.LST"}, false},
      {{"--", "REMOVE.LST", "DIRS.LST", "-n"}, "REMOVE.LST", {"DIRS.LST", "-n"}, false},
  };
  for (const auto& c : cases) {
    const Options options = parse(c.args);
    EXPECT_EQ(options.action, Options::kRun) << joined(c.args) << ": " << options.problem;
    EXPECT_EQ(options.removeList, c.removeList) << joined(c.args);
    EXPECT_EQ(options.dirLists, c.dirLists) << joined(c.args);
    EXPECT_EQ(options.unmatched, c.unmatched) << joined(c.args);
    EXPECT_FALSE(options.dryRun) << joined(c.args);
  }
}

// Each option sets what it names, in either of its forms, and nothing
// else; without any, the run is as it always was.
TEST(ParseOptions, EachOptionSetsItsSetting) {
  const Options plain = parse({"REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(plain.action, Options::kRun);
  EXPECT_FALSE(plain.dryRun || plain.unmatched || plain.keepText || plain.noColor ||
               plain.quiet || plain.undo || plain.noJournal || plain.allowOwnerChange);
  EXPECT_TRUE(plain.drives.empty());
  EXPECT_EQ(plain.waitSeconds, 60);
  EXPECT_EQ(plain.journal, "");
  EXPECT_EQ(plain.removeList, "REMOVE.LST");
  EXPECT_EQ(plain.dirLists, std::vector<std::string>{"DIRS.LST"});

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
    args.push_back("REMOVE.LST");
    args.push_back("DIRS.LST");
    const Options options = parse(args);
    EXPECT_EQ(options.action, Options::kRun) << joined(args);
    EXPECT_TRUE(options.*f.setting) << joined(args);
  }

  // The options with a value, as the next word or after "=". Each --drive
  // is kept as given, in order; whether it is a good mapping is the drive
  // map's to say.
  const Options valued =
      parse({"--drive", "C:=/srv/pcb", "--drive=D:=", "--wait", "0", "--journal=j.log",
             "--wait=86400", "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(valued.action, Options::kRun) << valued.problem;
  EXPECT_EQ(valued.drives, (std::vector<std::string>{"C:=/srv/pcb", "D:="}));
  EXPECT_EQ(valued.waitSeconds, 86400);
  EXPECT_EQ(valued.journal, "j.log");

  // The download folders, in order, and the limit with or without its "%".
  const Options folders = parse({"--remove-missing", "--files", "a", "--files=b", "--files-list",
                                 "DLPATH.LST", "--max-missing=0%", "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(folders.action, Options::kRun) << folders.problem;
  EXPECT_EQ(folders.files, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(folders.filesList, "DLPATH.LST");
  EXPECT_EQ(folders.maxMissing, 0);
  EXPECT_EQ(parse({"--remove-missing", "--max-missing", "100", "R", "D"}).maxMissing, 100);
  EXPECT_EQ(plain.maxMissing, 10);

  const Options undo = parse({"-n", "--journal", "j.log", "--undo"});
  EXPECT_EQ(undo.action, Options::kRun) << undo.problem;
  EXPECT_TRUE(undo.undo);
  EXPECT_TRUE(undo.dryRun);
  EXPECT_EQ(undo.journal, "j.log");
}

}  // namespace
