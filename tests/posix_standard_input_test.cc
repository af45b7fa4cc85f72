// The to-remove list given as "-": read from standard input (a pipe, or a
// file the shell opened), once, in bounded memory however long, and undone
// as any other run.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

#if defined(__SANITIZE_ADDRESS__)
#define DIRWEED_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIRWEED_TEST_ASAN 1
#endif
#endif

namespace {

const std::string kListing = crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone",
                                   "LAST.ZIP    3  01-01-94  kept"});
const std::string kFiltered =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "LAST.ZIP    3  01-01-94  kept"});

// Runs the binary in `dir` with `input` as its standard input, through a
// pipe that is already written and closed when it starts.
RunResult runWithInput(const ScratchDir& dir, const std::vector<std::string>& args,
                       const std::string& input) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  // Small enough for the pipe's buffer: written whole before the child runs.
  EXPECT_LT(input.size(), 4096u);
  EXPECT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(ends[1]);
  RunOptions options;
  options.cwd = dir.path();
  const int readEnd = ends[0];
  options.beforeExec = [readEnd] {
    dup2(readEnd, 0);
    close(readEnd);
  };
  RunResult r = runBinary(dirweedBinary(), args, options);
  close(readEnd);
  return r;
}

TEST(StandardInput, RemoveListFromAPipeIsUsedAndTheRunCanBeUndone) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kListing);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  RunResult r = runWithInput(dir, {"--unmatched", "-", "DIRS.LST"}, "DROP.ZIP\nGONE.ZIP\n");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("Processing DIR1\nRemoving DROP.ZIP\n"), std::string::npos) << r.out;
  // What the list gave is there to the end of the run.
  EXPECT_NE((r.out + r.err).find("GONE.ZIP"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(countOf(r.out + r.err, "DROP.ZIP"), 1u) << r.out << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kFiltered);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kListing);

  // The undo needs neither list.
  RunOptions options;
  options.cwd = dir.path();
  RunResult undo = runBinary(dirweedBinary(), {"--undo"}, options);
  EXPECT_EQ(undo.exitStatus, 0) << undo.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kListing);
}

TEST(StandardInput, MessagesNameTheListStandardInput) {
  const struct {
    const char* what;
    std::string input;
    int exitStatus;
    std::string said;
  } cases[] = {
      {"a line that gives no name", "DROP.ZIP\n INDENT.ZIP\n", 0,
       "dirweed: standard input:2: \" INDENT.ZIP\" gives no name (it does not start in column "
       "1); the line is not used\n"},
      {"no names at all", "; nothing\n", 0,
       "dirweed: standard input: holds no names; nothing will be removed\n"},
      {"UTF-16", "\xFF\xFE" + utf16("DROP.ZIP\r\n", false), 2,
       "dirweed: standard input: is in UTF-16; save it as plain text (ANSI or UTF-8) and run "
       "again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "DIR1", kListing);
    writeFile(dir / "DIRS.LST", "DIR1\n");
    RunResult r = runWithInput(dir, {"-", "DIRS.LST"}, c.input);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

TEST(StandardInput, AListFileOnStandardInputIsNotWeededAsADirFile) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kListing);
  const std::string list = "DROP.ZIP\n";
  writeFile(dir / "REMOVE.LST", list);
  writeFile(dir / "DIRS.LST", "REMOVE.LST\nDIR1\n");
  RunOptions options;
  options.cwd = dir.path();
  const std::string path = dir / "REMOVE.LST";
  options.beforeExec = [path] {
    const int fd = open(path.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
  };
  RunResult r = runBinary(dirweedBinary(), {"-", "DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("dirweed: REMOVE.LST: is the to-remove list, not a DIR file; left "
                       "untouched\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readFile(dir / "REMOVE.LST"), list);
  EXPECT_FALSE(fileExists(dir / "REMOVE.BAK"));
  EXPECT_EQ(readFile(dir / "DIR1"), kFiltered);
}

// Why a measure of the memory of the binary would tell nothing here: the
// sanitizers and valgrind add their own.
std::string instrumented() {
#ifdef DIRWEED_TEST_ASAN
  return "built with AddressSanitizer";
#else
  const char* wrapper = getenv("DIRWEED_TEST_WRAPPER");
  if (wrapper && *wrapper) return std::string("run under ") + wrapper;
  return "";
#endif
}

// The resident memory of this process now, in KiB.
long residentKib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = -1;
  statm >> size >> resident;
  return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Fed {
  int exitStatus = -1;
  long peakKib = -1;  // the child's peak resident memory
  long long bytesFed = 0;
  std::string err;
};

// Runs the binary with `args` in `cwd`, writing `lines` lines made by
// `line` into its standard input as it reads, and measures its peak
// resident memory when it ends.
template <typename MakeLine>
Fed runFed(const std::string& cwd, const std::vector<std::string>& args,
           const std::string& stateFolder, long lines, MakeLine line) {
  Fed result;
  ScratchDir capture;
  const std::string errPath = capture / "stderr";
  std::vector<std::string> words = {dirweedBinary()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(ends[0], 0);
    dup2(null, 1);
    dup2(err, 2);
    close(ends[0]);
    close(ends[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("XDG_STATE_HOME", stateFolder.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    ADD_FAILURE() << "fork failed";
    return result;
  }
  // A child that stops reading must not leave this process blocked, nor
  // kill it.
  signal(SIGPIPE, SIG_IGN);
  std::string block;
  for (long i = 0; i < lines; ++i) {
    block += line(i);
    if (block.size() >= 65536 || i + 1 == lines) {
      size_t done = 0;
      while (done < block.size()) {
        const ssize_t put = write(ends[1], block.data() + done, block.size() - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
      }
      result.bytesFed += static_cast<long long>(done);
      if (done < block.size()) break;
      block.clear();
    }
  }
  close(ends[1]);
  signal(SIGPIPE, SIG_DFL);
  int status = 0;
  struct rusage usage = {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  pid_t ended = 0;
  while ((ended = wait4(pid, &status, WNOHANG, &usage)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    ADD_FAILURE() << "still running after 300 s";
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.peakKib = usage.ru_maxrss;
  result.err = readFile(errPath);
  return result;
}

std::string numberedName(long i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07ld.ZIP", i);
  return name;
}

TEST(StandardInput, AMillionNamesFromAPipeAreReadInBoundedMemory) {
  const long kBoundKib = 20 * 1024;
  const long kNames = 1000000;
  ScratchDir dir;
  // The last name fed, and one from the middle, are in the DIR file.
  const std::string last = numberedName(kNames - 1);
  const std::string middle = numberedName(kNames / 2);
  writeFile(dir / "DIR1", crlf({"KEEP.ZIP    1  01-01-94  kept", middle + " 2  01-01-94  gone",
                                last + " 3  01-01-94  gone"}));
  writeFile(dir / "DIRS.LST", "DIR1\n");
  // The premise of the bound (a child starts from the test's own memory),
  // where memory is measured at all.
  const std::string why = instrumented();
  if (why.empty()) {
    const long own = residentKib();
    ASSERT_GT(own, 0);
    ASSERT_LT(own, kBoundKib / 2);
  }
  // Each name with a comment after it, as a sysop's list has: the text fed
  // is more than the bound, so a reader that kept it would go over.
  Fed run = runFed(dir.path(), {"-", "DIRS.LST"}, dir / "state", kNames, [](long i) {
    return numberedName(i) + "  uploaded in 1994, gone from the CD\n";
  });
  EXPECT_EQ(run.exitStatus, 0) << run.err.substr(0, 2000);
  ASSERT_GT(run.bytesFed, static_cast<long long>(kBoundKib) * 1024 * 2);
  EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP    1  01-01-94  kept"}));
  if (!why.empty()) GTEST_SKIP() << "memory is not measured in a binary " << why;
  ASSERT_GT(run.peakKib, 0);
  EXPECT_LT(run.peakKib, kBoundKib) << "peak resident memory, KiB";
}

}  // namespace
