// Runs the whole program through the platform seam: dirweed_seam_child (see
// seam_child_main.cc) is dirweed with a double installed that fails one
// call or raises a console break on cue, started as a process of its own
// on either host, so that a test sees the run end as the real binary's
// would: exit status, standard output and standard error, and the disk.
#ifndef DIRWEED_SUPPORT_SEAM_RUN_H_
#define DIRWEED_SUPPORT_SEAM_RUN_H_

#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/run_binary.h"

// What the double does in the run.
struct Seam {
  enum Event { kNothing, kFail, kBreak, kHold, kKill };
  Event event = kNothing;
  // The `n`-th call of `kind` fails, or has a break of kind `how` before
  // it, or is held back while the file `holdFlag` exists (the run writes it
  // there and waits until the test deletes it), or is never made: the
  // process is killed just before it.
  Call kind = Call::kRead;
  int n = 0;
  BreakKind how = BreakKind::kInterrupt;
  std::string holdFlag;
  // As on FAT: no hard links, no exchange of names, no file without a name.
  bool noLinks = false;
  // As on FAT under Windows: no file numbers, and names tunnel (see
  // name_tunnel.h), with what is known kept in this file, shared by the
  // runs that name it.
  std::string tunnelState;
  // The board appends an upload's entry to a DIR file just before the run
  // exchanges its name, as FaultPlatform::uploadBeforeExchange says:
  // before the first exchange of each DIR file, or before every one; or
  // before the first one and again right after it, to the new file.
  enum Uploads { kNoUploads, kFirstExchange, kEveryExchange, kAroundFirstExchange };
  Uploads uploads = kNoUploads;
  // Where the run's call counts go, if anywhere (see readCallCounts).
  std::string countsPath;
  // With both set, the most reads that brought in bytes which the run made
  // on one handle of the file named `readsOf` (its last name) go to
  // `readsPath` (see readMostReads).
  std::string readsOf;
  std::string readsPath;
  // The run's temporary folder, if not the test's.
  std::string tempFolder;
};

// The seam child, and the words that start it with `seam` set up and
// dirweed's command line `args` (for a runner of its own, such as strace).
std::string seamChildBinary();
std::vector<std::string> seamCommandLine(const std::vector<std::string>& args, const Seam& seam);

RunResult runThroughSeam(const std::vector<std::string>& args, const std::string& cwd,
                         const Seam& seam);

// The same, left running for a test that acts while it runs.
class StartedThroughSeam : public StartedBinary {
 public:
  StartedThroughSeam(const std::vector<std::string>& args, const std::string& cwd,
                     const Seam& seam);
};

// The counts a run wrote, one for each call kind; empty when they cannot
// be read.
std::vector<int> readCallCounts(const std::string& path);
// The number of reads a run wrote to `readsPath`; -1 when it cannot be read.
int readMostReads(const std::string& path);

#endif  // DIRWEED_SUPPORT_SEAM_RUN_H_
