// Runs a program as a child process, in a chosen folder, with its standard
// output and error captured, and reports how it ended. One interface for
// both hosts: fork and exec on POSIX, CreateProcessW on Windows.
#ifndef DIRWEED_SUPPORT_RUN_BINARY_H_
#define DIRWEED_SUPPORT_RUN_BINARY_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch.h"

struct RunResult {
  // -1 when the child did not exit normally: a signal ended it, or (on
  // Windows) an exception, or the runner killed it.
  int exitStatus = -1;
  int signal = 0;     // the signal that ended it, if one did (POSIX only)
  bool hung = false;  // it outlived its deadline and was killed
  // What it wrote. On Windows a program's standard streams are in text
  // mode, so every LF went out as CR LF: the runner turns each CR LF back
  // into LF, so that one expected text holds for both hosts.
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;
#ifndef _WIN32
  // Run in the child just before exec (resource limits, signal
  // dispositions, other standard streams). Windows starts a program
  // without running anything of the parent's in the child.
  std::function<void()> beforeExec;
#endif
  // Called in the parent while the child runs (to send it signals), with
  // its process id and the file its standard output goes to.
  std::function<void(int pid, const std::string& stdoutPath)> whileRunning;
  // Where the child's standard output goes; a file in the folder by default.
  std::string stdoutPath;
  // Standard error goes where standard output goes, through the same open
  // file, as a shell's 2>&1 makes it; `err` is then empty.
  bool errorsToOutput = false;
  // Variables set in the child's environment or, without a value, taken
  // out of it; the child inherits the rest of the test's.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

// The run's journal goes to `folder` (through $XDG_STATE_HOME on POSIX,
// %LOCALAPPDATA% on Windows), unless the test chose a place itself. So no
// test writes into the home folder of whoever runs the tests.
RunOptions withStateFolder(const RunOptions& options, const std::string& folder);
// The state folder of children that run in `cwd`: one per folder, private
// to this test process, so that runs in one folder share a journal (as
// the sysop's runs do: a rerun after a killed run finds what it left),
// and runs in the folders of other tests never meet.
std::string stateFolderFor(const std::string& cwd);

// Points the child's temporary folder ($TMPDIR on POSIX, %TMP% and %TEMP%
// on Windows) at `folder`.
void setTempFolder(RunOptions* options, const std::string& folder);

RunResult runBinary(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options);

// The lists a run takes, as most tests name them.
extern const std::vector<std::string> kRunLists;
// `args`, then kRunLists.
std::vector<std::string> withRunLists(std::vector<std::string> args);

// Options that set only the folder the child runs in.
RunOptions inFolder(const std::string& cwd);

// dirweed run in the folder `cwd` (`options.cwd` is set to it) with `args`.
RunResult runIn(const std::string& cwd, const std::vector<std::string>& args = kRunLists,
                RunOptions options = RunOptions());
RunResult runIn(const ScratchDir& dir, const std::vector<std::string>& args = kRunLists,
                RunOptions options = RunOptions());

// A child started and left running, for a test that acts while it runs:
// starts a second one beside it, changes a file under it, signals it.
// `options.whileRunning` is not used. A child still running when this goes
// away is killed. On Windows the child is the first of a new process group,
// so that a console control event can be sent to it alone.
class StartedBinary {
 public:
  StartedBinary(const std::string& program, const std::vector<std::string>& args,
                const RunOptions& options);
  ~StartedBinary();
  StartedBinary(const StartedBinary&) = delete;
  StartedBinary& operator=(const StartedBinary&) = delete;

  // The process id, or -1 when the child could not be started.
  int pid() const { return pid_; }
  const std::string& stdoutPath() const { return outPath_; }
  const std::string& stderrPath() const { return errPath_; }
  // Whether the child has not ended yet.
  bool running();
  // Waits for the child to end and collects what it wrote. With a deadline,
  // a child still running after `seconds` is killed (SIGKILL, or
  // TerminateProcess) and the result says it hung.
  RunResult finish(double seconds = 0);

 private:
  ScratchDir capture_;
  std::string outPath_;
  std::string errPath_;
  int pid_ = -1;
  bool ended_ = false;
#ifdef _WIN32
  void* process_ = nullptr;  // the child's process HANDLE
#else
  int status_ = 0;
#endif
};

// For the two hosts' runners: the words that start `program` with `args`,
// the words of `wrapper` (DIRWEED_TEST_WRAPPER's value, or null) first.
std::vector<std::string> commandWords(const char* wrapper, const std::string& program,
                                      const std::vector<std::string>& args);

// Waits up to `seconds` until `path` exists or, with `text`, holds it.
bool waitForFile(const std::string& path, const std::string& text = "", double seconds = 60);

// The dirweed binary under test. When DIRWEED_TEST_WRAPPER is set (for
// instance to "valgrind -q --error-exitcode=99"), the binary runs under it.
std::string dirweedBinary();
// The binary's own name, without its folders, as its usage lines give it.
std::string dirweedProgramName();
// The examples folder of the source tree.
std::string examplesDir();

#endif  // DIRWEED_SUPPORT_RUN_BINARY_H_
