/*
 * Describes the command line's options as rows of one table, and finds, parses and stores their
 * values from it. A row ties an option's names and texts to a member pointer into Options, so
 * storing a value needs no code for the single option. findOption() gives the row for an argument,
 * valueFollows() tells whether its value is a separate argument, and setValue() checks and stores
 * that value. The last two functions turn the filled Options into the settings of the cleaning and
 * of the check for missing entries.
 */
#include "app/option_table.h"

#include <string.h>

#include <utility>

#include "dirfile/dir_cleaner.h"

namespace {

// Leaves `kind` at OptionSpec's own default, unlike valued() and other(). `shortName` may be null
// for an option with only a long name.
OptionSpec flag(const char* shortName, const char* longName, bool Options::*setting,
                const char* help) {
  OptionSpec option;
  option.shortName = shortName;
  option.longName = longName;
  option.flag = setting;
  option.help = help;
  return option;
}

// The part shared by options that take a value. It sets no target: the caller adds one of `text`,
// `texts` or `number`, and setValue() goes by which of them is set.
OptionSpec valued(const char* longName, const char* valueName, const char* help,
                  const char* refusal) {
  OptionSpec option;
  option.kind = OptionSpec::kValue;
  option.longName = longName;
  option.valueName = valueName;
  option.help = help;
  option.refusal = refusal;
  return option;
}

OptionSpec text(const char* longName, const char* valueName, std::string Options::*setting,
                const char* help, const char* refusal) {
  OptionSpec option = valued(longName, valueName, help, refusal);
  option.text = setting;
  return option;
}

// Whether an empty value, as in "--drive=", is stored or makes setValue() return false.
enum class Empty { kRefused, kTaken };

OptionSpec texts(const char* longName, const char* valueName,
                 std::vector<std::string> Options::*setting, const char* help, const char* refusal,
                 Empty empty = Empty::kRefused) {
  OptionSpec option = valued(longName, valueName, help, refusal);
  option.texts = setting;
  option.emptyTaken = empty == Empty::kTaken;
  return option;
}

// Takes whole numbers from 0 to `most`, both included: with 86400 as the limit, 86400 is stored
// and 86401 refused. The texts may hold {default} and {most}, which withNumbers() fills in.
OptionSpec number(const char* longName, const char* valueName, int Options::*setting, int most,
                  const char* help, const char* refusal) {
  OptionSpec option = valued(longName, valueName, help, refusal);
  option.number = setting;
  option.most = most;
  return option;
}

// A whole percentage, with or without its "%".
OptionSpec percentage(const char* longName, const char* valueName, int Options::*setting,
                      const char* help, const char* refusal) {
  OptionSpec option = number(longName, valueName, setting, 100, help, refusal);
  option.percent = true;
  return option;
}

// For options that store nothing in Options: the row carries no member pointer, and `kind` alone
// tells what was asked for.
OptionSpec other(OptionSpec::Kind kind, const char* shortName, const char* longName,
                 const char* help, std::vector<std::string> otherNames = {}) {
  OptionSpec option;
  option.kind = kind;
  option.shortName = shortName;
  option.longName = longName;
  option.help = help;
  option.otherNames = std::move(otherNames);
  return option;
}

std::vector<OptionSpec> makeTable() {
  return {
      flag("-n", "--dry-run", &Options::dryRun, "read and report everything, change no file"),
      flag(nullptr, "--unmatched", &Options::unmatched,
           "at the end, list the names no DIR file held"),
      flag(nullptr, "--keep-text", &Options::keepText,
           "a removed entry takes only its own description\n"
           "lines; empty, separator and other lines stay"),
      // Whether a mapping is a good one is the drive map's to say.
      texts("--drive", "X:=DIR", &Options::drives,
            "take DOS paths on drive X: as below folder DIR\n"
            "(repeatable); names match in any case",
            "--drive needs a value, such as --drive C:=/srv/pcb", Empty::kTaken),
      number("--wait", "SECONDS", &Options::waitSeconds, 86400,
             "wait that long in all for DIR files another run\n"
             "holds, and for a run --undo finds still going\n"
             "(default {default}; 0: do not wait)",
             "--wait needs a number of seconds from 0 to {most}, such as --wait {default}"),
      flag(nullptr, "--missing", &Options::missing,
           "say each entry whose file is in none of its\n"
           "area's download folders (\"Missing NAME\")"),
      flag(nullptr, "--remove-missing", &Options::removeMissing, "remove those entries too"),
      percentage("--max-missing", "PERCENT", &Options::maxMissing,
                 "leave a DIR file as it is when more of its\n"
                 "entries than that are missing (default {default})",
                 "--max-missing needs a percentage from 0 to {most}, such as --max-missing "
                 "{default}"),
      texts("--files", "FOLDER", &Options::files,
            "a download folder of every DIR file (repeatable;\n"
            "a DIR.LST names each area's own)",
            "--files needs a folder, such as --files /srv/pcb/dl1"),
      text("--files-list", "FILE", &Options::filesList,
           "download folders, one per line (as DLPATH.LST)",
           "--files-list needs a file, such as --files-list DLPATH.LST"),
      flag(nullptr, "--orphans", &Options::orphans,
           "at the end, list the files in the download\n"
           "folders that no DIR file lists"),
      flag(nullptr, "--undo", &Options::undo, "reverse the last run the journal holds"),
      text("--journal", "FILE", &Options::journal,
           "keep the journal in FILE (default:\n"
           "$XDG_STATE_HOME/dirweed/journal)",
           "--journal needs a file, such as --journal /var/lib/dirweed/journal"),
      flag(nullptr, "--no-journal", &Options::noJournal,
           "keep no journal (no --undo for this run)"),
      flag(nullptr, "--allow-owner-change", &Options::allowOwnerChange,
           "replace a DIR file even when the new file cannot\n"
           "have its owner, group or ACL (as a plain user)"),
      flag(nullptr, "--no-color", &Options::noColor,
           "no colour and no terminal probe (as NO_COLOR=1)"),
      flag("-q", "--quiet", &Options::quiet,
           "no banner and no note that needs nothing done;\n"
           "progress, warnings and failures stay"),
      // DOS and Windows programs answer /? and -?; so does this one, on
      // every host.
      other(OptionSpec::kHelp, "-h", "--help", "this text (so do -? and /?)", {"-?", "/?"}),
      other(OptionSpec::kVersion, nullptr, "--version", "the version"),
      other(OptionSpec::kEnd, nullptr, "--", "ends the options"),
  };
}

// The null test must come first: a row may lack a name, and comparing a std::string with a null
// pointer is undefined.
bool named(const char* name, const std::string& arg) { return name && arg == name; }

}  // namespace

// Built on the first call and never changed after, so the pointers findOption() hands out stay
// good for the rest of the run.
const std::vector<OptionSpec>& optionTable() {
  static const std::vector<OptionSpec> table = makeTable();
  return table;
}

// Names must match in full, with no abbreviations; an unknown argument gives null. "--name=value"
// is known only for options that take a value, so "--quiet=1" is not found.
const OptionSpec* findOption(const std::string& arg) {
  for (const OptionSpec& option : optionTable()) {
    if (named(option.shortName, arg) || named(option.longName, arg)) return &option;
    for (const std::string& name : option.otherNames)
      if (arg == name) return &option;
    // The "=" is part of the comparison, which keeps a name from matching a longer one:
    // "--files-list=F" differs from "--files=" at its eighth character and goes on to its own row.
    if (option.kind == OptionSpec::kValue && option.longName &&
        arg.compare(0, strlen(option.longName) + 1, std::string(option.longName) + "=") == 0)
      return &option;
  }
  return nullptr;
}

// True for "--wait", whose value is the next argument; false for "--wait=5", which findOption()
// also accepts but which carries its value itself.
bool valueFollows(const OptionSpec& option, const std::string& arg) {
  return option.kind == OptionSpec::kValue &&
         (named(option.shortName, arg) || named(option.longName, arg));
}

// Returns false with `*options` unchanged when the value is refused. A number never gets as far as
// the `emptyTaken` test, since parseWholeNumber() refuses empty text itself.
bool setValue(const OptionSpec& option, const std::string& value, Options* options) {
  if (option.number) {
    std::string digits = value;
    // Takes off one "%" at most: "50%" is read as 50, while "50%%" keeps a sign and "%" becomes
    // empty, so both are refused.
    if (option.percent && !digits.empty() && digits.back() == '%') digits.pop_back();
    return parseWholeNumber(digits, option.most, &(options->*option.number));
  }
  if (value.empty() && !option.emptyTaken) return false;
  // Given twice, a `text` option keeps the last value, while a `texts` option gathers them in the
  // order given.
  if (option.text) options->*option.text = value;
  if (option.texts) (options->*option.texts).push_back(value);
  return true;
}

// The default is read from a freshly made Options, so the text shown cannot drift from the value
// really used. Options without a number get their text back as it is.
std::string withNumbers(const OptionSpec& option, const std::string& text) {
  if (!option.number) return text;
  std::string result = text;
  const struct {
    const char* name;
    int value;
  } numbers[] = {{"{default}", Options().*option.number}, {"{most}", option.most}};
  for (const auto& n : numbers) {
    // Searching from the start again still ends, because the digits put in never contain a
    // placeholder.
    for (size_t at = result.find(n.name); at != std::string::npos; at = result.find(n.name))
      result.replace(at, strlen(n.name), std::to_string(n.value));
  }
  return result;
}

// Takes digits only, so a sign or a space is refused, and writes `*value` only on success. The
// length test comes before the sum to keep it from overflowing: the table's limits of 100 and
// 86400 let it reach 999 and 99999 at most. Leading zeros count as length: with a limit of 100,
// "007" gives 7 but "0100" is refused.
bool parseWholeNumber(const std::string& text, int most, int* value) {
  if (text.empty() || text.size() > std::to_string(most).size()) return false;
  int parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  // Still needed after the length test: "999" is no longer than "100".
  if (parsed > most) return false;
  *value = parsed;
  return true;
}

// Without --keep-text a removal reaches up to the next entry that is kept; with it, only the
// entry's own description goes. Fields not set here keep the defaults of CleanerOptions.
CleanerOptions cleanerOptions(const Options& options) {
  CleanerOptions cleaning;
  cleaning.dryRun = options.dryRun;
  cleaning.removal = options.keepText ? Removal::kOwnDescription : Removal::kUpToNextKeptEntry;
  cleaning.waitSeconds = options.waitSeconds;
  cleaning.allowOwnerChange = options.allowOwnerChange;
  return cleaning;
}

// `options.missing` is not carried over: these settings say only whether to remove the entries and
// at what share of missing ones to leave a DIR file alone.
MissingEntries::Settings missingSettings(const Options& options) {
  MissingEntries::Settings settings;
  settings.remove = options.removeMissing;
  settings.maxPercent = options.maxMissing;
  return settings;
}
