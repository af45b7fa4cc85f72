// Runs a program as a child process, in a chosen folder, with its standard
// output and error captured, and reports how it ended.
#ifndef DIRWEED_TESTS_SUPPORT_RUN_BINARY_H_
#define DIRWEED_TESTS_SUPPORT_RUN_BINARY_H_

#include <functional>
#include <string>
#include <vector>

struct RunResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;
  // Run in the child just before exec (resource limits, signal dispositions).
  std::function<void()> beforeExec;
  // Called in the parent while the child runs (to send it signals), with
  // its pid and the file its standard output goes to.
  std::function<void(int pid, const std::string& stdoutPath)> whileRunning;
  // Where the child's standard output goes; a file in the folder by default.
  std::string stdoutPath;
};

RunResult runBinary(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options);

// For the runners: in a forked child, points standard output and error at
// the two files and standard input at /dev/null; in the parent, waits for
// the child and collects how it ended and what it wrote.
void redirectStandardStreams(const std::string& outPath, const std::string& errPath);
RunResult collectChild(int pid, const std::string& outPath, const std::string& errPath);

// Waits up to `seconds` until `path` exists or, with `text`, holds it.
bool waitForFile(const std::string& path, const std::string& text = "", double seconds = 60);

// The dirweed binary under test. When DIRWEED_TEST_WRAPPER is set (for
// instance to "valgrind -q --error-exitcode=99"), the binary runs under it.
std::string dirweedBinary();
// The examples folder of the source tree.
std::string examplesDir();

#endif  // DIRWEED_TESTS_SUPPORT_RUN_BINARY_H_
