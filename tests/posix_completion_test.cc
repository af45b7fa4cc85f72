// The bash completion of the options, run in a real bash: it offers the
// options before the lists, file names for the lists, and folders for a
// --drive mapping; and its options are the program's own.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

const std::string kScript = std::string(DIRWEED_SOURCE_DIR) + "/completion/dirweed";

// What the completion offers for the command line `words`, the last one
// being completed, one offer a line.
std::string offered(const ScratchDir& dir, const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += " '" + word + "'";
  const std::string script = "source '" + kScript + "'; COMP_WORDS=(" + line +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _dirweed;"
                             " printf '%s\\n' \"${COMPREPLY[@]}\"";
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = runBinary("bash", {"--norc", "-c", script}, options);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.out == "\n" ? "" : r.out;
}

TEST(Completion, OffersOptionsFoldersAndFiles) {
  ScratchDir dir;
  writeFile(dir / "REMOVE.LST", "");
  ASSERT_EQ(mkdir((dir / "pcb").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> words;
    std::string offers;
  } cases[] = {
      {{"dirweed", "--d"}, "--dry-run\n--drive\n"},
      {{"dirweed", "-n", "--u"}, "--unmatched\n--undo\n"},
      {{"dirweed", "--wait", "5", "--no-j"}, "--no-journal\n"},
      {{"dirweed", "-n", "--al"}, "--allow-owner-change\n"},
      {{"dirweed", "--qu"}, "--quiet\n"},
      {{"dirweed", "--mi"}, "--missing\n"},
      {{"dirweed", "--remove-missing", "--ma"}, "--max-missing\n"},
      {{"dirweed", "--files", "p"}, "pcb\n"},
      {{"dirweed", "--files", "pcb", "--files-list", "REM"}, "REMOVE.LST\n"},
      {{"dirweed", "--files", "pcb", "--or"}, "--orphans\n"},
      {{"dirweed", "--journal", "REM"}, "REMOVE.LST\n"},
      {{"dirweed", "--drive", "C:=/x", "--k"}, "--keep-text\n"},
      {{"dirweed", "--drive", ""}, "C:=\nD:=\nE:=\n"},
      {{"dirweed", "--drive", "C:=p"}, "C:=pcb\n"},
      {{"dirweed", "REM"}, "REMOVE.LST\n"},
      // After the first list or "--", no more options.
      {{"dirweed", "REMOVE.LST", "--d"}, ""},
      {{"dirweed", "--", "--d"}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    EXPECT_EQ(offered(dir, c.words), c.offers) << shown;
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The completion is a file of its own, kept by hand: it offers the options
// the program has, no more and no fewer, and takes the word after each
// option with a value for its value, as the program does.
TEST(Completion, OffersExactlyTheProgramsOptions) {
  ScratchDir dir;
  std::vector<std::string> names;
  std::vector<std::string> valued;
  for (const OptionSpec& option : optionTable()) {
    for (const char* name : {option.shortName, option.longName}) {
      if (!name) continue;
      names.push_back(name);
      if (option.kind == OptionSpec::kValue) valued.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::sort(valued.begin(), valued.end());
  const std::vector<std::string> offers = linesOf(offered(dir, {"dirweed", "-"}));
  EXPECT_EQ(offers, names);

  // After an option and a word, options are still offered only when that
  // word was the option's value; else it was the first list.
  ASSERT_EQ(offered(dir, {"dirweed", "--d"}), "--dry-run\n--drive\n");
  std::vector<std::string> takingValues;
  for (const std::string& option : offers) {
    if (!offered(dir, {"dirweed", option, "x", "--d"}).empty()) takingValues.push_back(option);
  }
  EXPECT_EQ(takingValues, valued);
}

}  // namespace
