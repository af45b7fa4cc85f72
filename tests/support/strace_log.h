// For the sweeps that stop the real binary at one of its system calls
// through strace: where strace (or another tool) is, and what a log of a
// whole run says about the calls it made.
#ifndef DIRWEED_SUPPORT_STRACE_LOG_H_
#define DIRWEED_SUPPORT_STRACE_LOG_H_

#include <map>
#include <string>
#include <vector>

// The program `name` on PATH, or else in /usr/sbin or /sbin (where tools
// for the system administrator are, and PATH may not reach); "" when none
// is there.
std::string findProgram(const std::string& name);
// The strace on PATH, or "".
std::string findStrace();

// How often each system call occurs in an strace log (of `strace -f`). A
// call cut in two by another process's line shows as "name(...
// <unfinished ...>" and later "<... name resumed>": it counts once, at its
// start. Signals ("--- SIG"), exits ("+++") and anything else are not
// calls. An unnamed call ("syscall_0x...") cannot be named in a trace set,
// so it is left out.
std::map<std::string, int> countCalls(const std::string& log);

// One system call of a run, in the order of the log: its name, which call
// of that name it is (from 1, as strace's `when=` counts them) and the
// line that starts it.
struct TracedCall {
  std::string name;
  int nth = 0;
  std::string line;
};
// Every call of an strace log, in order, counted as countCalls counts.
std::vector<TracedCall> callSequence(const std::string& log);
// Whether a call may change what a power cut leaves on the disk: it
// writes, truncates, creates, renames, links or removes a file, changes
// its owner, mode or attributes, or flushes; or ends the process. (A cut
// after any other call leaves what a cut after the last such call before
// it would; writes to the standard streams are left out.)
bool changesFiles(const TracedCall& call);

// The most read() calls that brought in bytes (a read at the end, which
// brings none, does not count) on one handle that an open of a file whose
// last name is `name` returned, from its open to its close, wherever the
// file was moved meanwhile. The log must come from `strace -y`, which shows
// the path of every handle.
int mostReadsOf(const std::string& log, const std::string& name);

// Turns LeakSanitizer off for this process's children from here on:
// it cannot work in a traced process, and would fail the run at exit and
// add calls of its own. (Call it in a child before it execs, or in a test
// whose children are all traced.)
void withoutLeakCheck();

#endif  // DIRWEED_SUPPORT_STRACE_LOG_H_
