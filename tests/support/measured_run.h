// Runs the built binary as a child of its own and measures it: the peak of
// its resident memory, as the kernel counted it when the child ended. For
// the tests that hold the binary to a memory bound (POSIX only).
#ifndef DIRWEED_SUPPORT_MEASURED_RUN_H_
#define DIRWEED_SUPPORT_MEASURED_RUN_H_

#include <functional>
#include <string>
#include <vector>

// Why a measure of the binary's memory or address space would tell nothing
// here: the sanitizers and valgrind add their own. Empty when it tells.
std::string instrumented();

// The resident memory of this process now, in KiB (-1 when unknown). A
// child's peak counts the pages it shared with this process before its
// exec, so a bound on the child holds only while this is well under it.
long residentKib();

struct MeasuredRun {
  int exitStatus = -1;
  long peakKib = -1;  // the child's peak resident memory
  long long bytesFed = 0;
  std::string err;
};

// Runs the binary with `args` in `cwd`, without a terminal, its journal in
// `stateFolder`. Its standard input is /dev/null, or, with `feed`, a pipe
// into which each text `feed` returns is written as the child reads, until
// it returns an empty one or the child stops reading.
MeasuredRun runMeasured(const std::string& cwd, const std::vector<std::string>& args,
                        const std::string& stateFolder,
                        const std::function<std::string()>& feed = nullptr);

#endif  // DIRWEED_SUPPORT_MEASURED_RUN_H_
