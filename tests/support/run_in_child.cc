#include "support/run_in_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "app/dirweed_main.h"
#include "support/scratch.h"

RunResult runProgramInChild(const std::vector<std::string>& args, const std::string& cwd,
                            const std::function<void()>& prepare) {
  ScratchDir capture;
  const std::string outPath = capture / "stdout";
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
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setsid();  // no controlling terminal: the console probe answers at once
    if (prepare) prepare();
    std::vector<char*> argv;
    static char program[] = "dirweed";
    argv.push_back(program);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // exit(), as the real program's return from main: end-of-run handlers
    // run, as they do after a break.
    exit(dirweedMain(static_cast<int>(args.size() + 1), argv.data()));
  }
  RunResult result;
  if (pid < 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}
