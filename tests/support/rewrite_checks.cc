/*
 * Watches a child process write its replacement file and compares the bytes that end up on disk. A
 * wait polls newFileState, which looks for the named file first and, on Linux, then goes through
 * the child's open descriptors. Once a run is over, holds reads the file back and words a mismatch
 * through shown. The waits measure time on a steady clock, so a change of the system time does not
 * shorten or stretch them.
 */
#include "support/rewrite_checks.h"

#ifdef __linux__
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#endif

#include <cstdio>
#include <thread>

#include "platform/platform.h"
#include "support/scratch.h"

std::string newFileOf(const std::string& path) { return path + ".dirweed-new"; }

// Tried once per process on two real files, and the answer is kept. The return value alone is not
// enough: "a" must also read back as "b".
bool hostExchangesNames() {
  static const bool exchanges = [] {
    ScratchDir dir;
    writeFile(dir / "a", "a");
    writeFile(dir / "b", "b");
    return realHost().exchange((dir / "a").c_str(), (dir / "b").c_str()) == Platform::kExchanged &&
           readFile(dir / "a") == "b";
  }();
  return exchanges;
}

// The file is looked for before the clock, so one that is already there counts even with `seconds`
// at 0. Whether the child still runs is not checked.
bool waitForNewFile(int pid, const std::string& path, double seconds) {
  const auto start = Clock::now();
  while (!newFileState(pid, path).exists) {
    if (secondsSince(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

PathState newFileState(int pid, const std::string& path) {
  const PathState named = pathState(newFileOf(path));
#ifdef __linux__
  if (named.exists) return named;
  // A file made with O_TMPFILE shows among the open files as
  // "<folder>/#<inode> (deleted)".
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  char resolved[PATH_MAX];
  // The links under /proc show resolved paths, so the folder must be resolved too. For
  // "/tmp/x/DIR1" the folder is "/tmp/x/", and realpath makes it "/tmp/x", which is why "/#" is
  // added below. A path without a slash gives an empty folder, hence ".".
  if (realpath(folder.empty() ? "." : folder.c_str(), resolved)) folder = resolved;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    // A descriptor the child closes between the listing and this read is skipped and does not end
    // the search.
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.rfind(folder + "/#", 0) != 0) continue;
    // " (deleted)" is 10 characters long; the size test comes first because a shorter target would
    // make the subtraction wrap.
    if (target.size() < 10 || target.compare(target.size() - 10, 10, " (deleted)") != 0) continue;
    PathState state;
    struct stat st;
    // stat follows the descriptor's link to the open file itself, so it gives the size although no
    // name leads there.
    if (stat(entry.path().c_str(), &st) != 0) continue;
    state.exists = true;
    state.size = static_cast<int64_t>(st.st_size);
    return state;
  }
#else
  (void)pid;
#endif
  return named;
}

std::string waitingLine(const std::string& listedPath) {
  return "dirweed: " + listedPath + ": another run is rewriting it; waiting up to 60 s\n";
}

std::string shown(const std::string& bytes) {
  std::string text;
  // Unsigned, so that byte 0xE9 comes out as \xe9 and is not sign-extended. A backslash is left as
  // it is.
  for (unsigned char c : bytes) {
    if (c == '\r')
      text += "\\r";
    else if (c == '\n')
      text += "\\n";
    else if (c < 0x20 || c > 0x7E) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// `allowed` must not be empty, and its strings must outlive the call, as only pointers are held.
// Any match succeeds; a mismatch is measured against the first entry alone.
testing::AssertionResult holds(
    const std::string& path,
    const std::vector<std::pair<const char*, const std::string*>>& allowed) {
  if (!fileExists(path)) return testing::AssertionFailure() << path << " is missing";
  const std::string actual = readFile(path);
  std::string wanted;
  for (const auto& a : allowed) {
    if (actual == *a.second) return testing::AssertionSuccess();
    wanted += wanted.empty() ? "" : " or ";
    wanted += a.first;
  }
  const std::string& first = *allowed.front().second;
  // "abc" against "abd" stops at 2. If one is a prefix of the other, this stops at the shorter
  // length, where substr still gives an empty text.
  size_t at = 0;
  while (at < actual.size() && at < first.size() && actual[at] == first[at]) ++at;
  return testing::AssertionFailure()
         << path << " holds " << actual.size() << " bytes, not the " << wanted << " bytes ("
         << first.size() << " for the " << allowed.front().first << "); from byte " << at
         << " it holds \"" << shown(actual.substr(at, 60)) << "\" where the "
         << allowed.front().first << " bytes are \"" << shown(first.substr(at, 60)) << "\"";
}

testing::AssertionResult holds(const std::string& path, const char* what,
                               const std::string& bytes) {
  return holds(path, {{what, &bytes}});
}

void sleepFor(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool waitWhileRunning(StartedBinary& child, double seconds, const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    // Taken before `ready` is asked: what the child did just before it ended is then still seen.
    // In the other order it could finish between the two calls and be reported as a failure.
    const bool ended = !child.running();
    if (ready()) return true;
    if (ended) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
