/*
 * Decides point by point whether a sweep stops at a call, using a stride taken once from the
 * environment. keeps tallies, for each call name, the points asked about and the points tried;
 * gaps compares the two tallies, so it tells the whole story only after the sweep's last point.
 * The name lists at the end serve the two ends of this: one can answer whether a call changes the
 * disk, the others can name the calls that gaps must find fully tried.
 */
#include "support/sweep_sample.h"

#include <cstdlib>
#include <set>

SweepSample::SweepSample(const char* variable) : stride_(1) {
  if (const char* value = std::getenv(variable)) {
    // atoi gives 0 for text that is no number, so such a value, like 0, 1 or a negative one,
    // leaves the stride at 1 and the sweep whole.
    const int stride = std::atoi(value);
    if (stride > 1) stride_ = stride;
  }
}

bool SweepSample::keeps(const std::string& call, bool changesDisk) {
  // The count before this point is what is tested, so the first point of each name has 0 and is
  // kept at any stride. With a stride of 3, the first, fourth and seventh points are kept. Points
  // at disk-changing calls move the count on too.
  const int seen = seen_[call]++;
  const bool kept = whole() || changesDisk || seen % stride_ == 0;
  if (kept) ++kept_[call];
  return kept;
}

std::string SweepSample::describe() const {
  if (whole()) return "every point";
  return "a sample: every point at a call that may change the disk, and every " +
         std::to_string(stride_) + "th of the others";
}

std::string SweepSample::gaps(const std::vector<std::string>& mustAll) const {
  std::string gaps;
  // The walk goes over the names seen, so a name in mustAll that the sweep never came to adds no
  // line.
  for (const auto& c : seen_) {
    auto kept = kept_.find(c.first);
    const int tried = kept == kept_.end() ? 0 : kept->second;
    if (tried == 0) gaps += "\n  no point at " + c.first + " was tried";
    // Calls passed to keeps with changesDisk true are all tried, so a line from here means that
    // some point of a must-try call was passed with false and fell between the strides.
    for (const std::string& name : mustAll)
      if (name == c.first && tried != c.second)
        gaps += "\n  " + std::to_string(tried) + " of the " + std::to_string(c.second) +
                " points at " + c.first + " were tried, not all";
  }
  return gaps;
}

// Goes by the name alone, unlike changesFiles, which reads an open's flags: here a read-only
// openat counts as well. That only adds points to a sample and loses none.
bool systemCallChangesDisk(const std::string& name) {
  static const std::set<std::string> kChanging = {"write",
                                                  "pwrite64",
                                                  "writev",
                                                  "pwritev",
                                                  "pwritev2",
                                                  "fsync",
                                                  "fdatasync",
                                                  "sync",
                                                  "syncfs",
                                                  "sync_file_range",
                                                  "rename",
                                                  "renameat",
                                                  "renameat2",
                                                  "link",
                                                  "linkat",
                                                  "symlink",
                                                  "symlinkat",
                                                  "unlink",
                                                  "unlinkat",
                                                  "rmdir",
                                                  "mkdir",
                                                  "mkdirat",
                                                  "mknod",
                                                  "mknodat",
                                                  "open",
                                                  "openat",
                                                  "openat2",
                                                  "creat",
                                                  "truncate",
                                                  "ftruncate",
                                                  "fallocate",
                                                  "chmod",
                                                  "fchmod",
                                                  "fchmodat",
                                                  "chown",
                                                  "fchown",
                                                  "fchownat",
                                                  "lchown",
                                                  "setxattr",
                                                  "lsetxattr",
                                                  "fsetxattr",
                                                  "removexattr",
                                                  "lremovexattr",
                                                  "fremovexattr",
                                                  "utime",
                                                  "utimes",
                                                  "utimensat",
                                                  "futimesat",
                                                  "copy_file_range",
                                                  "sendfile",
                                                  "splice",
                                                  "ioctl"};
  return kChanging.count(name) != 0;
}

// Each name here is also in kChanging above. A sweep that takes changesDisk from
// systemCallChangesDisk relies on that to try them all, so a name added here belongs there too.
const std::vector<std::string>& rewriteSystemCalls() {
  static const std::vector<std::string> kCalls = {
      "write",    "pwrite64",  "fsync", "fdatasync", "sync_file_range", "rename",
      "renameat", "renameat2", "link",  "linkat",    "unlink",          "unlinkat"};
  return kCalls;
}

// Of these names systemCallChangesDisk knows only write, sync, link and rename, so a sweep over
// platform calls needs another source for changesDisk.
const std::vector<std::string>& rewritePlatformCalls() {
  static const std::vector<std::string> kCalls = {
      "write",  "temp-write", "sync",     "sync-data",    "sync-folder",  "link",
      "rename", "remove",     "exchange", "name-unnamed", "append-record"};
  return kCalls;
}
