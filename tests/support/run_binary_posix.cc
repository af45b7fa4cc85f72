// The runner on POSIX: fork, then in the child the streams, the folder and
// the environment are set up before exec.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

// In the forked child: standard output and error to the files, standard
// input from /dev/null.
void redirectStandardStreams(const std::string& outPath, const std::string& errPath,
                             bool errorsToOutput) {
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = errorsToOutput ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int null = open("/dev/null", O_RDONLY);
  dup2(out, 1);
  dup2(err, 2);
  dup2(null, 0);
}

}  // namespace

StartedBinary::StartedBinary(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& given) {
  const RunOptions options = withStateFolder(given, stateFolderFor(given.cwd));
  outPath_ = options.stdoutPath.empty() ? capture_ / "stdout" : options.stdoutPath;
  errPath_ = capture_ / "stderr";
  // Made here, so that the files are there as soon as the child is: a test
  // may look into them while it runs.
  writeFile(outPath_, "");
  writeFile(errPath_, "");
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    redirectStandardStreams(outPath_, errPath_, options.errorsToOutput);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    for (const auto& variable : options.environment) {
      if (variable.second)
        setenv(variable.first.c_str(), variable.second->c_str(), 1);
      else
        unsetenv(variable.first.c_str());
    }
    if (options.beforeExec) options.beforeExec();
    // Detach from the controlling terminal, so the console probe cannot
    // reach the terminal the tests were started from.
    setsid();
    // Read only now: the environment or beforeExec may have taken it away.
    std::vector<std::string> words = commandWords(getenv("DIRWEED_TEST_WRAPPER"), program, args);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

StartedBinary::~StartedBinary() {
  if (pid_ > 0 && running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

bool StartedBinary::running() {
  if (ended_ || pid_ <= 0) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

RunResult StartedBinary::finish(double seconds) {
  RunResult result;
  if (pid_ <= 0) return result;
  if (seconds > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running() && std::chrono::steady_clock::now() < deadline) usleep(2000);
    if (running()) {
      kill(pid_, SIGKILL);
      result.hung = true;
    }
  }
  if (!ended_) {
    waitpid(pid_, &status_, 0);
    ended_ = true;
  }
  if (WIFEXITED(status_)) result.exitStatus = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
  result.out = readFile(outPath_);
  result.err = readFile(errPath_);
  return result;
}
