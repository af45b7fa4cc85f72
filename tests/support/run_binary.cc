#include "support/run_binary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/scratch.h"

RunResult runBinary(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options) {
  ScratchDir capture;
  const std::string outPath =
      options.stdoutPath.empty() ? capture / "stdout" : options.stdoutPath;
  const std::string errPath = capture / "stderr";
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(null, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.beforeExec) options.beforeExec();
    // Detach from the controlling terminal, so the console probe cannot
    // reach the terminal the tests were started from.
    setsid();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  RunResult result;
  if (pid < 0) return result;
  if (options.whileRunning) options.whileRunning(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

std::string dirweedBinary() { return DIRWEED_BINARY; }
std::string examplesDir() { return DIRWEED_EXAMPLES; }
