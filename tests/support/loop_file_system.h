// A file system of a test's own, for the tests that cut the power under a
// run (POSIX only, as root): a sparse image file made by mkfs, attached to
// a loop device and mounted in a scratch folder. A power cut is a shutdown
// of the file system that leaves the disk as a cut would; the remount
// that follows is the host starting again.
#ifndef DIRWEED_SUPPORT_LOOP_FILE_SYSTEM_H_
#define DIRWEED_SUPPORT_LOOP_FILE_SYSTEM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/scratch.h"

// Runs a tool of the system (mkfs, losetup), bare (under no test
// wrapper), with its standard output into `out`. What went wrong, or "".
std::string runTool(const std::string& program, const std::vector<std::string>& args,
                    std::string* out = nullptr);

// Whatever happens, the file system is unmounted and the loop device
// detached when this goes away.
class LoopFileSystem {
 public:
  // `type` names the mkfs: "ext4", "xfs".
  explicit LoopFileSystem(const std::string& type);
  ~LoopFileSystem();
  LoopFileSystem(const LoopFileSystem&) = delete;
  LoopFileSystem& operator=(const LoopFileSystem&) = delete;

  // Why the file system cannot be had on this host, or "" when it is
  // mounted.
  const std::string& problem() const { return problem_; }
  const std::string& path() const { return mountPoint_; }
  const std::string& type() const { return type_; }

  // Puts all the file system holds on the disk. What went wrong, or "".
  std::string sync();
  // Shuts the file system down as a power cut would: what its log has not
  // put on the disk by now is lost, and every later call on it fails.
  std::string cutPower();
  // Unmounts the file system and mounts it again from the same loop
  // device, as the host does when it starts again: every file keeps its
  // device number and inode.
  std::string remount();

 private:
  std::string setUp();
  std::string mount();
  std::string unmount();

  ScratchDir scratch_;
  std::string type_;
  std::string losetup_;
  std::string device_;
  std::string mountPoint_;
  std::string problem_;
  bool mounted_ = false;
};

// How many pages of the file at `path`, in the `length` bytes from
// `offset`, are in the page cache and not yet written out (cachestat(2),
// Linux 6.5 and later); -1, with the reason in `why`, when the host cannot
// tell.
long dirtyPages(const std::string& path, uint64_t offset, uint64_t length, std::string* why);

#endif  // DIRWEED_SUPPORT_LOOP_FILE_SYSTEM_H_
