// Which points of a sweep a build tries. A sweep stops a run at each of its
// calls in turn (a kill, a power cut, a failed call, a break) and looks at
// the disk; the normal build tries every point. A build whose every run
// costs many times as much (AddressSanitizer, the Windows build under
// wine) is given DIRWEED_SWEEP_SAMPLE=N by its test preset and tries a
// sample of the kill sweeps instead: every point at a call that may change
// what the disk holds, and of the points at other calls the first of each
// call and every N-th after it.
//
// A kill just before a call that changes nothing on the disk leaves the
// disk as a kill just before the next call that does. So a sample of a
// kill sweep still leaves every state of the disk that the whole sweep
// leaves; what it gives up are runs of the recovery from the same state a
// second time.
//
// A failed call or a break is another matter: each one at a read or a look
// takes a way of its own through the code. The fault and interruption
// sweeps sample only where DIRWEED_FAULT_SWEEP_SAMPLE=N asks (the Windows
// build, where the double fails the call before it reaches the host, so
// the way is the one the normal build tries at every point).
#ifndef DIRWEED_SUPPORT_SWEEP_SAMPLE_H_
#define DIRWEED_SUPPORT_SWEEP_SAMPLE_H_

#include <map>
#include <string>
#include <vector>

class SweepSample {
 public:
  // The sample the environment variable `variable` asks for: every point
  // when it is unset, 0 or 1.
  explicit SweepSample(const char* variable = "DIRWEED_SWEEP_SAMPLE");

  // Whether the next point, at the call `call`, is tried; `changesDisk`
  // says whether that call may change what the disk holds. Ask for every
  // point of the sweep in order, each once.
  bool keeps(const std::string& call, bool changesDisk);

  bool whole() const { return stride_ == 1; }
  // The sample in words, for a sweep's summary line.
  std::string describe() const;
  // What the sample missed of the points that matter, one line each, or
  // "": of the points asked about, it must have tried one at every call,
  // and all of them at each call of `mustAll`.
  std::string gaps(const std::vector<std::string>& mustAll) const;

 private:
  int stride_;
  std::map<std::string, int> seen_;
  std::map<std::string, int> kept_;
};

// Whether a system call of this name, as strace names it, may change what
// the disk holds: writes, flushes, the rename, link and unlink families,
// opens (which may create or truncate), ownership, modes and the like.
// Reads, looks, memory maps, locks and closes do not.
bool systemCallChangesDisk(const std::string& name);

// The calls a rewrite's safety rests on (the writes, the flushes, the
// renames, links and removals), as strace names them and as the platform
// double does (callName): a sample tries every point at each of them.
const std::vector<std::string>& rewriteSystemCalls();
const std::vector<std::string>& rewritePlatformCalls();

#endif  // DIRWEED_SUPPORT_SWEEP_SAMPLE_H_
