// Runs a program as a child process, in a chosen folder, with its standard
// output and error captured, and reports how it ended.
#ifndef DIRWEED_TESTS_SUPPORT_RUN_BINARY_H_
#define DIRWEED_TESTS_SUPPORT_RUN_BINARY_H_

#include <functional>
#include <string>
#include <vector>

#include "support/scratch.h"

struct RunResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  bool hung = false;    // it outlived its deadline and was killed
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

// A child started and left running, for a test that acts while it runs:
// starts a second one beside it, changes a file under it, signals it.
// `options.whileRunning` is not used. A child still running when this goes
// away is killed.
class StartedBinary {
 public:
  StartedBinary(const std::string& program, const std::vector<std::string>& args,
                const RunOptions& options);
  ~StartedBinary();
  StartedBinary(const StartedBinary&) = delete;
  StartedBinary& operator=(const StartedBinary&) = delete;

  int pid() const { return pid_; }
  const std::string& stdoutPath() const { return outPath_; }
  const std::string& stderrPath() const { return errPath_; }
  // Whether the child has not ended yet.
  bool running();
  // Waits for the child to end and collects what it wrote. With a deadline,
  // a child still running after `seconds` is killed (SIGKILL) and the
  // result says it hung.
  RunResult finish(double seconds = 0);

 private:
  ScratchDir capture_;
  std::string outPath_;
  std::string errPath_;
  int pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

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
