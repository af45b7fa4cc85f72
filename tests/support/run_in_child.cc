#include "support/run_in_child.h"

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
    redirectStandardStreams(outPath, errPath);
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
  if (pid < 0) return RunResult();
  return collectChild(pid, outPath, errPath);
}
