#include "app/options.h"

#include <set>
#include <utility>

#include "app/option_table.h"
#include "platform/host_program.h"
#include "report/ansi.h"
#include "report/output_stream.h"
#include "report/reporter.h"
#include "report/shown_text.h"

namespace {

// A lone "-" is a list (standard input), as for most tools; so is
// anything else that does not start with a dash.
bool isList(const std::string& arg) { return arg.size() < 2 || arg[0] != '-'; }

// True when -h, --help, -? or /? is among the options (before the lists): help
// then wins over everything else on the line.
bool helpAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const OptionSpec* option = findOption(arg);
    if (option && option->kind == OptionSpec::kHelp) return true;
    if (arg == "--" || isList(arg)) return false;
    if (option && valueFollows(*option, arg)) ++i;
  }
  return false;
}

// Whether `options` looks for the files of the entries, which is what the
// download folders are for.
bool looksForFiles(const Options& options) {
  return options.missing || options.removeMissing || options.orphans;
}

// The checks across options, once the command line is read, in the order
// they are said. False, with the reason in `*problem` (empty when the
// usage line tells it all), when the command line is refused.
bool validate(const Options& options, const std::set<std::string>& given,
              const std::vector<std::string>& lists, std::string* problem) {
  // A folder or a limit given for nothing would look as if it had been
  // used.
  if ((given.count("--files") || given.count("--files-list")) && !looksForFiles(options)) {
    *problem = std::string(given.count("--files") ? "--files" : "--files-list") +
               " goes with --missing, --remove-missing or --orphans";
    return false;
  }
  if (given.count("--max-missing") && !options.removeMissing) {
    *problem = "--max-missing goes with --remove-missing";
    return false;
  }
  if (options.undo) {
    if (looksForFiles(options))
      *problem = "--undo puts back what the last run removed; it looks for no files";
    else if (!lists.empty())
      *problem = "--undo takes no lists: it reverses the journal's last run";
    else if (options.noJournal)
      *problem = "--undo reads the journal; it cannot go with --no-journal";
    return problem->empty();
  }
  // With no list at all the usage says it; otherwise what is wrong.
  if (lists.size() == 1) *problem = "the list of DIR files is missing after " + lists[0];
  return lists.size() >= 2;
}

// `options` as far as they were read (--quiet and --no-color still shape
// how the refusal is said), refused for `problem`.
Options refused(Options options, std::string problem) {
  options.action = Options::kBadCommandLine;
  options.problem = std::move(problem);
  return options;
}

}  // namespace

Options parseOptions(int argc, char** argv) {
  Options options;
  if (helpAsked(argc, argv)) {
    options.action = Options::kHelp;
    return options;
  }
  std::set<std::string> given;
  int i = 1;
  bool optionsEnded = false;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (isList(arg)) break;
    const OptionSpec* option = findOption(arg);
    if (!option)
      return refused(options, "unknown option '" + arg + "'; 'dirweed --help' lists the options");
    given.insert(option->longName);
    if (option->kind == OptionSpec::kEnd) {
      ++i;
      optionsEnded = true;
      break;
    }
    if (option->kind == OptionSpec::kVersion || option->kind == OptionSpec::kHelp) {
      options.action = option->kind == OptionSpec::kVersion ? Options::kVersion : Options::kHelp;
      return options;
    }
    if (option->kind == OptionSpec::kFlag) {
      options.*option->flag = true;
      continue;
    }
    std::string value;
    bool valueGiven = true;
    if (!valueFollows(*option, arg))
      value = arg.substr(arg.find('=') + 1);
    else if (i + 1 < argc)
      value = argv[++i];
    else
      valueGiven = false;
    if (!valueGiven || !setValue(*option, value, &options))
      return refused(options, withNumbers(*option, option->refusal));
  }
  std::vector<std::string> lists;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    // Past "--" anything is a list; else a dash after the first list is an
    // option in the wrong place more often than a file's name.
    if (!optionsEnded && !isList(arg))
      return refused(options,
                     arg.substr(0, arg.find('=')) + " after the lists; options come first");
    lists.push_back(arg);
  }
  std::string problem;
  if (!validate(options, given, lists, &problem)) return refused(options, problem);
  if (options.undo) return options;
  options.removeList = lists[0];
  options.dirLists.assign(lists.begin() + 1, lists.end());
  return options;
}

void printUsageLine(Reporter& reporter, const char* program) {
  using namespace ansi;
  const std::string name = shownText(hostProgramName(program));
  if (reporter.ansi())
    reporter.err().print("%s%sUsage: %s%s%s %s[options] %s%sREMOVE.LST DIRLIST [DIRLIST...]%s\n",
                         kBold, kWhite, kBold, kRed, name.c_str(), kCyan, kBold, kGreen, kReset);
  else
    reporter.err().print("Usage: %s [options] REMOVE.LST DIRLIST [DIRLIST...]\n", name.c_str());
}

namespace {

// Where the text of each option starts, two blanks at least after its
// names; names that reach further stand on a line of their own.
const size_t kHelpColumn = 22;

// The option's lines in the help: its names (a short one first, the long
// ones in a column of their own, "--" at the start), then its text, each
// line of it in the text's column.
std::string helpLines(const OptionSpec& option) {
  std::string lines = "  ";
  if (option.shortName)
    lines += std::string(option.shortName) + ", ";
  else if (option.kind != OptionSpec::kEnd)
    lines += "    ";
  lines += option.longName;
  if (option.valueName) lines += std::string(" ") + option.valueName;
  if (lines.size() + 2 > kHelpColumn)
    lines += "\n" + std::string(kHelpColumn, ' ');
  else
    lines.resize(kHelpColumn, ' ');
  for (char c : withNumbers(option, option.help)) {
    lines += c;
    if (c == '\n') lines += std::string(kHelpColumn, ' ');
  }
  return lines + "\n";
}

}  // namespace

void printHelp(Reporter& reporter, const char* given) {
  OutputStream& out = reporter.out();
  const std::string name = shownText(hostProgramName(given));
  const char* program = name.c_str();
  out.print("Usage: %s [options] REMOVE.LST DIRLIST [DIRLIST...]\n", program);
  out.print("       %s [-n] [-q] [--journal FILE] [--allow-owner-change] --undo\n", program);
  out.print("\n"
            "Takes the entries of the file names in the to-remove list out of every\n"
            "DIR file named in the lists of DIR files, keeping a .BAK backup of each.\n"
            "A DIRLIST is a text file of paths, one per line, or PCBoard's own\n"
            "DIR.LST. REMOVE.LST may be - to read the names from standard input.\n"
            "\n"
            "Options:\n");
  for (const OptionSpec& option : optionTable()) out.print("%s", helpLines(option).c_str());
  out.print("\n"
            "Exit status: 0 all done, 1 stopped by Ctrl-C, 2 something failed.\n"
            "See %s for the file formats and the backups.\n",
            hostManualName());
}
