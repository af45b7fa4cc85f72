// What the tests of a DIR file's replacement through real processes share:
// the names and lines a rewrite shows, checks of a file's bytes that tell a
// mismatch briefly even for files of 100 MB, and waiting on a child.
#ifndef DIRWEED_SUPPORT_REWRITE_CHECKS_H_
#define DIRWEED_SUPPORT_REWRITE_CHECKS_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/host_files.h"
#include "support/run_binary.h"
#include "support/texts.h"

using Clock = std::chrono::steady_clock;

// Long enough to tell a hang from a slow machine; no run comes near it.
const double kHangSeconds = 120;

// Where a run writes the new DIR file before it takes the DIR name.
std::string newFileOf(const std::string& path);
// The new DIR file the running `child` is writing for the DIR file `path`,
// as it is now: on Linux it has no name until it is complete (it is found
// among the child's open files), elsewhere it is under newFileOf(path).
PathState newFileState(int pid, const std::string& path);
inline PathState newFileState(const StartedBinary& child, const std::string& path) {
  return newFileState(child.pid(), path);
}
// Waits until the child `pid` has its new file for `path`; false after
// `seconds`.
bool waitForNewFile(int pid, const std::string& path, double seconds = 60);
// Whether the host exchanges two names in one step in the test's
// temporary folder (the new file then takes the DIR name so, not by a
// rename).
bool hostExchangesNames();
// What a run says when another run is rewriting a DIR file it is to rewrite.
std::string waitingLine(const std::string& listedPath);

// A few bytes with the line ends and control characters spelled out.
std::string shown(const std::string& bytes);

// Whether the file at `path` holds one of the named contents; a mismatch is
// told by sizes and the first difference.
testing::AssertionResult holds(
    const std::string& path,
    const std::vector<std::pair<const char*, const std::string*>>& allowed);
testing::AssertionResult holds(const std::string& path, const char* what, const std::string& bytes);

void sleepFor(double seconds);
double secondsSince(Clock::time_point start);
// Polls every millisecond until `ready` holds; false when `child` ends first
// or `seconds` pass.
bool waitWhileRunning(StartedBinary& child, double seconds, const std::function<bool()>& ready);

#endif  // DIRWEED_SUPPORT_REWRITE_CHECKS_H_
