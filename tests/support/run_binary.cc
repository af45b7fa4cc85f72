// What the runners of both hosts share; run_binary_posix.cc and
// run_binary_win32.cc start and wait for the child.
#include "support/run_binary.h"

#include <functional>
#include <string>
#include <utility>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

// The hook runs between the start and finish(), on this thread, so the wait for the child begins
// only once it returns. If the child cannot be started, the hook is not called and the result
// keeps its default exitStatus of -1.
RunResult runBinary(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options) {
  StartedBinary child(program, args, options);
  if (child.pid() < 0) return RunResult();
  if (options.whileRunning) options.whileRunning(child.pid(), child.stdoutPath());
  return child.finish();
}

std::string stateFolderFor(const std::string& cwd) {
  // Made at the first call and shared by all later ones until the process ends. The hash is of the
  // text of `cwd`, so two spellings of one folder get different state folders.
  static ScratchDir states;
  return states / ("state-" + std::to_string(std::hash<std::string>()(cwd)));
}

RunOptions withStateFolder(const RunOptions& options, const std::string& folder) {
#ifdef _WIN32
  const char* variable = "LOCALAPPDATA";
#else
  const char* variable = "XDG_STATE_HOME";
#endif
  RunOptions effective = options;
  // An entry without a value counts as the test's choice too, so a variable it takes out stays
  // out.
  for (const auto& change : options.environment)
    if (change.first == variable) return effective;
  effective.environment.push_back({variable, folder});
  return effective;
}

void setTempFolder(RunOptions* options, const std::string& folder) {
#ifdef _WIN32
  // GetTempPathW looks at TMP first, then TEMP.
  options->environment.push_back({"TMP", folder});
  options->environment.push_back({"TEMP", folder});
#else
  options->environment.push_back({"TMPDIR", folder});
#endif
}

std::vector<std::string> commandWords(const char* wrapper, const std::string& program,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> words;
  if (wrapper) {
    std::istringstream split(wrapper);
    // Splits at whitespace only and gives quotes no meaning: "valgrind -q" becomes two words, and
    // an argument with a space in it cannot be written.
    for (std::string word; split >> word;) words.push_back(word);
  }
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

bool waitForFile(const std::string& path, const std::string& text, double seconds) {
  // Counts rounds of 10 ms, so 60 seconds are 6000 rounds. Time spent reading comes on top, and
  // with 0 seconds the file is not looked at even once.
  for (int waited = 0; waited < seconds * 100; ++waited) {
    if (fileExists(path)) {
      if (text.empty()) return true;
      // Read afresh each round, because the child may still be writing and the text may arrive in
      // pieces.
      std::string bytes;
      if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        fclose(f);
      }
      if (bytes.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string dirweedBinary() { return DIRWEED_BINARY; }
std::string examplesDir() { return DIRWEED_EXAMPLES; }

std::string dirweedProgramName() {
  const std::string binary = dirweedBinary();
  // Without a separator find_last_of() gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name.
  return binary.substr(binary.find_last_of("/\\") + 1);
}

const std::vector<std::string> kRunLists = {"REMOVE.LST", "DIRS.LST"};

std::vector<std::string> withRunLists(std::vector<std::string> args) {
  args.insert(args.end(), kRunLists.begin(), kRunLists.end());
  return args;
}

RunOptions inFolder(const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return options;
}

RunResult runIn(const std::string& cwd, const std::vector<std::string>& args, RunOptions options) {
  // `options` is a copy, so the caller's own cwd stays as it was.
  options.cwd = cwd;
  return runBinary(dirweedBinary(), args, options);
}

RunResult runIn(const ScratchDir& dir, const std::vector<std::string>& args, RunOptions options) {
  return runIn(dir.path(), args, std::move(options));
}
