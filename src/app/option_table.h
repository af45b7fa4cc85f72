// The options of the command line, one row each: the names it answers to,
// the value it takes, its lines in --help, and the setting of Options it
// sets. The parser and the help are made from it, and a test holds the bash
// completion to it. A new option is a row here, its setting (in Options,
// and in cleanerOptions() below when the cleaner takes it) and its part of the
// manual and of the completion.
#ifndef DIRWEED_APP_OPTION_TABLE_H_
#define DIRWEED_APP_OPTION_TABLE_H_

#include <string>
#include <vector>

#include "app/options.h"
#include "dirfile/missing_entries.h"

struct CleanerOptions;

struct OptionSpec {
  enum Kind {
    kFlag,     // sets `flag`; never takes a value, not even after "="
    kValue,    // takes one: "--name VALUE" or "--name=VALUE"
    kHelp,     // wins over everything else before the lists
    kVersion,  // ends the options at once
    kEnd,      // "--": what follows is lists, dashes and all
  };
  Kind kind = kFlag;
  const char* shortName = nullptr;  // "-n"
  const char* longName = nullptr;   // "--dry-run"; every option has one
  // Spellings it answers to that the help and the completion leave out.
  std::vector<std::string> otherNames;
  // What the help calls the value ("SECONDS").
  const char* valueName = nullptr;
  // Its text in --help, a line to each "\n". In it and in `refusal`,
  // "{default}" and "{most}" stand for a number's default and its
  // largest value.
  const char* help = "";

  // The setting it sets, one of: a flag; a text, the last one given
  // winning; texts, each one given in order; a whole number from 0 to
  // `most`, which may end in "%" when `percent` is set. The default is
  // the setting's value in a fresh Options.
  bool Options::*flag = nullptr;
  std::string Options::*text = nullptr;
  std::vector<std::string> Options::*texts = nullptr;
  int Options::*number = nullptr;
  int most = 0;
  bool percent = false;
  // An empty value is taken as it is (a text or texts).
  bool emptyTaken = false;
  // How a value is refused that is missing, empty or out of bounds.
  const char* refusal = nullptr;
};

// Every option, in the order of the help.
const std::vector<OptionSpec>& optionTable();

// The row `arg` names, exactly or, for an option that takes a value, as
// "--name=VALUE"; null when none does.
const OptionSpec* findOption(const std::string& arg);

// Whether `arg` names `option` alone, so that its value is the next word.
bool valueFollows(const OptionSpec& option, const std::string& arg);

// Sets what `option` sets to `value`; false, leaving `options` as it was,
// when the value is refused.
bool setValue(const OptionSpec& option, const std::string& value, Options* options);

// `text` (a row's help or refusal) with the row's default and largest
// value in place of "{default}" and "{most}".
std::string withNumbers(const OptionSpec& option, const std::string& text);

// What the options ask of the cleaner, the weed's and the undo's alike;
// the run adds the rest (its lists, its journal, its look-ups).
CleanerOptions cleanerOptions(const Options& options);
// What they ask of the lookup of missing entries.
MissingEntries::Settings missingSettings(const Options& options);

// A whole number from 0 to `most`, in decimal digits alone, no more of
// them than `most` has.
bool parseWholeNumber(const std::string& text, int most, int* value);

#endif  // DIRWEED_APP_OPTION_TABLE_H_
