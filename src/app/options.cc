#include "app/options.h"

#include <string.h>

#include "report/ansi.h"
#include "report/shown_text.h"
#include "report/output_stream.h"
#include "report/reporter.h"

namespace {

// The program as invoked, without its folders: the usage line is about the
// command, not where its binary lies.
std::string baseName(const char* program) {
  std::string name = program ? program : "";
#ifdef _WIN32
  const size_t slash = name.find_last_of("\\/:");
#else
  const size_t slash = name.find_last_of('/');
#endif
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name.empty() ? "dirweed" : name;
}

// Takes the value of an option that needs one, given as "--name=VALUE" or
// as the next argument. False when there is none.
bool valueOf(const std::string& arg, const char* name, int argc, char** argv, int* i,
             std::string* value) {
  const std::string prefix = std::string(name) + "=";
  if (arg.compare(0, prefix.size(), prefix) == 0) {
    *value = arg.substr(prefix.size());
    return true;
  }
  if (*i + 1 >= argc) return false;
  *value = argv[++*i];
  return true;
}

bool isOption(const std::string& arg, const char* name) {
  return arg == name || arg.compare(0, strlen(name) + 1, std::string(name) + "=") == 0;
}

// The options that take a value as the next argument.
bool takesValue(const std::string& arg) {
  return arg == "--drive" || arg == "--wait" || arg == "--journal" || arg == "--files" ||
         arg == "--files-list" || arg == "--max-missing";
}

// A whole number of seconds, 0 to a day.
bool parseSeconds(const std::string& text, int* seconds) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 86400) return false;
  *seconds = value;
  return true;
}

// A whole percentage, 0 to 100, with or without its "%".
bool parsePercent(std::string text, int* percent) {
  if (!text.empty() && text.back() == '%') text.pop_back();
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 100) return false;
  *percent = value;
  return true;
}

// Whether `options` looks for the files of the entries, which is what the
// download folders are for.
bool looksForFiles(const Options& options) {
  return options.missing || options.removeMissing || options.orphans;
}

bool isHelp(const std::string& arg) {
  return arg == "-h" || arg == "--help" || arg == "-?" || arg == "/?";
}

// True when -h, --help, -? or /? is among the options (before the lists): help
// then wins over everything else on the line.
bool helpAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // DOS and Windows programs answer /? and -?; so does this one, on
    // every host.
    if (isHelp(arg)) return true;
    if (arg == "--" || arg.size() < 2 || arg[0] != '-') return false;
    if (takesValue(arg)) ++i;
  }
  return false;
}

}  // namespace

Options parseOptions(int argc, char** argv) {
  Options options;
  if (helpAsked(argc, argv)) {
    options.action = Options::kHelp;
    return options;
  }
  std::vector<std::string> lists;
  bool maxMissingGiven = false;
  int i = 1;
  bool optionsEnded = false;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      optionsEnded = true;
      break;
    }
    // A lone "-" is a list (standard input), as for most tools; so is
    // anything else that does not start with a dash.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--version") {
      options.action = Options::kVersion;
      return options;
    }
    if (arg == "-n" || arg == "--dry-run") {
      options.dryRun = true;
    } else if (arg == "--unmatched") {
      options.unmatched = true;
    } else if (arg == "--keep-text") {
      options.keepText = true;
    } else if (arg == "--no-color") {
      options.noColor = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (isOption(arg, "--drive")) {
      std::string value;
      if (!valueOf(arg, "--drive", argc, argv, &i, &value)) {
        options.action = Options::kBadCommandLine;
        options.problem = "--drive needs a value, such as --drive C:=/srv/pcb";
        return options;
      }
      options.drives.push_back(value);
    } else if (isOption(arg, "--wait")) {
      std::string value;
      if (!valueOf(arg, "--wait", argc, argv, &i, &value) ||
          !parseSeconds(value, &options.waitSeconds)) {
        options.action = Options::kBadCommandLine;
        options.problem = "--wait needs a number of seconds from 0 to 86400, such as --wait 60";
        return options;
      }
    } else if (isOption(arg, "--journal")) {
      if (!valueOf(arg, "--journal", argc, argv, &i, &options.journal) ||
          options.journal.empty()) {
        options.action = Options::kBadCommandLine;
        options.problem = "--journal needs a file, such as --journal /var/lib/dirweed/journal";
        return options;
      }
    } else if (isOption(arg, "--files")) {
      std::string value;
      if (!valueOf(arg, "--files", argc, argv, &i, &value) || value.empty()) {
        options.action = Options::kBadCommandLine;
        options.problem = "--files needs a folder, such as --files /srv/pcb/dl1";
        return options;
      }
      options.files.push_back(value);
    } else if (isOption(arg, "--files-list")) {
      if (!valueOf(arg, "--files-list", argc, argv, &i, &options.filesList) ||
          options.filesList.empty()) {
        options.action = Options::kBadCommandLine;
        options.problem = "--files-list needs a file, such as --files-list DLPATH.LST";
        return options;
      }
    } else if (isOption(arg, "--max-missing")) {
      maxMissingGiven = true;
      std::string value;
      if (!valueOf(arg, "--max-missing", argc, argv, &i, &value) ||
          !parsePercent(value, &options.maxMissing)) {
        options.action = Options::kBadCommandLine;
        options.problem =
            "--max-missing needs a percentage from 0 to 100, such as --max-missing 10";
        return options;
      }
    } else if (arg == "--missing") {
      options.missing = true;
    } else if (arg == "--remove-missing") {
      options.removeMissing = true;
    } else if (arg == "--orphans") {
      options.orphans = true;
    } else if (arg == "--no-journal") {
      options.noJournal = true;
    } else if (arg == "--allow-owner-change") {
      options.allowOwnerChange = true;
    } else if (arg == "--undo") {
      options.undo = true;
    } else {
      options.action = Options::kBadCommandLine;
      options.problem = "unknown option '" + arg + "'; 'dirweed --help' lists the options";
      return options;
    }
  }
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    // Past "--" anything is a list; else a dash after the first list is an
    // option in the wrong place more often than a file's name.
    if (!optionsEnded && arg.size() >= 2 && arg[0] == '-') {
      options.action = Options::kBadCommandLine;
      options.problem = arg.substr(0, arg.find('=')) + " after the lists; options come first";
      return options;
    }
    lists.push_back(arg);
  }
  // A folder given for nothing would look as if it had been searched.
  if ((!options.files.empty() || !options.filesList.empty()) && !looksForFiles(options)) {
    options.action = Options::kBadCommandLine;
    options.problem = std::string(options.files.empty() ? "--files-list" : "--files") +
                      " goes with --missing, --remove-missing or --orphans";
    return options;
  }
  if (maxMissingGiven && !options.removeMissing) {
    options.action = Options::kBadCommandLine;
    options.problem = "--max-missing goes with --remove-missing";
    return options;
  }
  if (options.undo && looksForFiles(options)) {
    options.action = Options::kBadCommandLine;
    options.problem = "--undo puts back what the last run removed; it looks for no files";
    return options;
  }
  if (options.undo) {
    if (!lists.empty()) {
      options.action = Options::kBadCommandLine;
      options.problem = "--undo takes no lists: it reverses the journal's last run";
    } else if (options.noJournal) {
      options.action = Options::kBadCommandLine;
      options.problem = "--undo reads the journal; it cannot go with --no-journal";
    }
    return options;
  }
  if (lists.size() < 2) {
    options.action = Options::kBadCommandLine;
    // With no list at all the usage says it; otherwise what is wrong.
    if (lists.size() == 1)
      options.problem = "the list of DIR files is missing after " + lists[0];
    return options;
  }
  options.removeList = lists[0];
  options.dirLists.assign(lists.begin() + 1, lists.end());
  return options;
}

void printUsageLine(Reporter& reporter, const char* program) {
  using namespace ansi;
  const std::string name = shownText(baseName(program));
  if (reporter.ansi())
    reporter.err().print("%s%sUsage: %s%s%s %s[options] %s%sREMOVE.LST DIRLIST [DIRLIST...]%s\n", kBold,
                          kWhite, kBold, kRed, name.c_str(), kCyan, kBold, kGreen, kReset);
  else
    reporter.err().print("Usage: %s [options] REMOVE.LST DIRLIST [DIRLIST...]\n", name.c_str());
}

void printHelp(Reporter& reporter, const char* given) {
  OutputStream& out = reporter.out();
  const std::string name = shownText(baseName(given));
  const char* program = name.c_str();
  out.print("Usage: %s [options] REMOVE.LST DIRLIST [DIRLIST...]\n", program);
  out.print("       %s [-n] [-q] [--journal FILE] [--allow-owner-change] --undo\n", program);
  out.print(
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
#ifdef _WIN32
      "See dirweed.txt beside dirweed.exe for the file formats and the backups.\n");
#else
      "See dirweed(1) for the file formats and the backups.\n");
#endif
}
