#include "support/run_binary.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "support/scratch.h"

RunResult runBinary(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options) {
  StartedBinary child(program, args, options);
  if (child.pid() < 0) return RunResult();
  if (options.whileRunning) options.whileRunning(child.pid(), child.stdoutPath());
  return child.finish();
}

StartedBinary::StartedBinary(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options) {
  outPath_ = options.stdoutPath.empty() ? capture_ / "stdout" : options.stdoutPath;
  errPath_ = capture_ / "stderr";
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    redirectStandardStreams(outPath_, errPath_);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.beforeExec) options.beforeExec();
    // Detach from the controlling terminal, so the console probe cannot
    // reach the terminal the tests were started from.
    setsid();
    std::vector<std::string> wrapper;
    if (const char* w = getenv("DIRWEED_TEST_WRAPPER")) {
      std::istringstream words(w);
      for (std::string word; words >> word;) wrapper.push_back(word);
    }
    std::vector<char*> argv;
    for (std::string& word : wrapper) argv.push_back(&word[0]);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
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
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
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

void redirectStandardStreams(const std::string& outPath, const std::string& errPath) {
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int null = open("/dev/null", O_RDONLY);
  dup2(out, 1);
  dup2(err, 2);
  dup2(null, 0);
}

RunResult collectChild(int pid, const std::string& outPath, const std::string& errPath) {
  RunResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

bool waitForFile(const std::string& path, const std::string& text, double seconds) {
  for (int waited = 0; waited < seconds * 100; ++waited) {
    if (fileExists(path)) {
      if (text.empty()) return true;
      FILE* f = fopen(path.c_str(), "rb");
      std::string bytes;
      char buf[4096];
      size_t n;
      while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
      if (f) fclose(f);
      if (bytes.find(text) != std::string::npos) return true;
    }
    usleep(10 * 1000);
  }
  return false;
}

std::string dirweedBinary() { return DIRWEED_BINARY; }
std::string examplesDir() { return DIRWEED_EXAMPLES; }
