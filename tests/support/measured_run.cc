/*
 * Runs the program under test as a child process, optionally feeding its standard input through a
 * pipe, and reports its exit status, peak memory and error output. The parent forks, feeds until
 * the data or the reader ends, closes the pipe and then polls for the child with a time limit. Two
 * helpers tell whether the build or a wrapper instruments the run, and how much memory this
 * process holds.
 */
#include "support/measured_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/run_binary.h"
#include "support/scratch.h"

#if defined(__SANITIZE_ADDRESS__)
#define DIRWEED_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIRWEED_TEST_ASAN 1
#endif
#endif

std::string instrumented() {
#ifdef DIRWEED_TEST_ASAN
  return "built with AddressSanitizer";
#else
  const char* wrapper = getenv("DIRWEED_TEST_WRAPPER");
  // A variable that is set but empty counts as no wrapper.
  if (wrapper && *wrapper) return std::string("run under ") + wrapper;
  return "";
#endif
}

long residentKib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = -1;
  statm >> size >> resident;
  // statm counts in pages: with pages of 4096 bytes, 250 pages give 1000 KiB. If the file cannot
  // be opened, resident keeps its -1.
  return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

namespace {

// Writes what `feed` gives into `fd` until it gives nothing or the reader
// is gone; the count written.
long long feedAll(int fd, const std::function<std::string()>& feed) {
  long long fed = 0;
  // A child that stops reading must not leave this process blocked, nor
  // kill it.
  signal(SIGPIPE, SIG_IGN);
  for (std::string block = feed(); !block.empty(); block = feed()) {
    size_t done = 0;
    // A pipe may take only part of a block, so the rest is offered again.
    while (done < block.size()) {
      const ssize_t put = write(fd, block.data() + done, block.size() - done);
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    fed += static_cast<long long>(done);
    if (done < block.size()) break;
  }
  signal(SIGPIPE, SIG_DFL);
  return fed;
}

}  // namespace

MeasuredRun runMeasured(const std::string& cwd, const std::vector<std::string>& args,
                        const std::string& stateFolder, const std::function<std::string()>& feed) {
  MeasuredRun result;
  ScratchDir capture;
  const std::string errPath = capture / "stderr";
  std::vector<std::string> words = {dirweedBinary()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These point into words, which must not change or go away before execv().
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int ends[2] = {-1, -1};
  if (feed && pipe(ends) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(feed ? ends[0] : null, 0);
    dup2(null, 1);
    dup2(err, 2);
    if (feed) {
      close(ends[0]);
      // The child must not keep the writing end, or it would never see the end of its own input.
      close(ends[1]);
    }
    // 126 marks a failed chdir and 127 a failed exec. _exit() skips the parent's exit handlers and
    // buffered output copied by the fork.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("XDG_STATE_HOME", stateFolder.c_str(), 1);
    setsid();
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's reading end closed, a write after the child has gone fails instead of
  // blocking.
  if (feed) close(ends[0]);
  if (pid < 0) {
    if (feed) close(ends[1]);
    ADD_FAILURE() << "fork failed";
    return result;
  }
  if (feed) {
    result.bytesFed = feedAll(ends[1], feed);
    // Gives the child its end of input, without which the wait below could run to the limit.
    close(ends[1]);
  }
  int status = 0;
  struct rusage usage = {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  pid_t ended = 0;
  // wait4() answers 0 while the child runs, and gives the resource usage of this child alone.
  while ((ended = wait4(pid, &status, WNOHANG, &usage)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    kill(pid, SIGKILL);
    // Waits again to collect the killed child, so that no zombie is left.
    wait4(pid, &status, 0, &usage);
    ADD_FAILURE() << "still running after 300 s";
  }
  // A child ended by a signal leaves exitStatus at its initial value.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.peakKib = usage.ru_maxrss;
  result.err = readFile(errPath);
  return result;
}
