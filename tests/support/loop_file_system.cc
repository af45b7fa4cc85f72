/*
 * Builds a small real file system on a loop device, so that a test can flush it, shut it down
 * without its log and mount it again. The constructor runs setUp(), which goes from image file to
 * loop device to mount and keeps the first problem as text; problem() must be empty before the
 * other calls make sense. Errors travel as strings, with "" for success. dirtyPages() stands apart
 * and asks the kernel about the cached pages of a given file.
 */
#include "support/loop_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "support/run_binary.h"
#include "support/strace_log.h"
#include "support/sweep_scene.h"

namespace {

// FS_IOC_SHUTDOWN and its flag FS_SHUTDOWN_FLAGS_NOLOGFLUSH, which older
// kernel headers do not name.
const unsigned long kShutdown = _IOR('X', 125, uint32_t);
const uint32_t kNoLogFlush = 0x2;

// cachestat(2), which older headers do not name either.
const long kCachestat = 451;
struct CachestatRange {
  uint64_t offset;
  uint64_t length;
};
// The kernel fills this by position, so the order and width of the fields must stay.
struct Cachestat {
  uint64_t cached;
  uint64_t dirty;
  uint64_t writeback;
  uint64_t evicted;
  uint64_t recentlyEvicted;
};

}  // namespace

std::string runTool(const std::string& program, const std::vector<std::string>& args,
                    std::string* out) {
  RunOptions options;
  options.environment.push_back({"DIRWEED_TEST_WRAPPER", std::nullopt});
  const RunResult result = runBinary(program, args, options);
  // Handed over before the exit status is looked at, so a failed tool's output arrives too.
  if (out) *out = result.out;
  if (result.exitStatus == 0) return "";
  std::string command = program;
  for (const std::string& arg : args) command += " " + arg;
  return command + " failed (exit status " + std::to_string(result.exitStatus) +
         "): " + lastLines(result.err, 2);
}

LoopFileSystem::LoopFileSystem(const std::string& type) : type_(type) { problem_ = setUp(); }

LoopFileSystem::~LoopFileSystem() {
  // The mount uses the loop device, so it goes first; scratch_ outlives this body and is destroyed
  // after both are done.
  if (mounted_) unmount();
  if (!device_.empty()) runTool(losetup_, {"--detach", device_});
}

std::string LoopFileSystem::sync() {
  const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
  const bool ok = fd >= 0 && syncfs(fd) == 0;
  // Taken before close(), which may set errno anew.
  const std::string error = strerror(errno);
  if (fd >= 0) close(fd);
  return ok ? "" : "syncfs on " + type_ + ": " + error;
}

std::string LoopFileSystem::cutPower() {
  const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
  uint32_t flags = kNoLogFlush;
  // The file system stays mounted after the shutdown, so mounted_ is left true for remount() or
  // the destructor.
  const bool ok = fd >= 0 && ioctl(fd, kShutdown, &flags) == 0;
  const std::string error = strerror(errno);
  if (fd >= 0) close(fd);
  return ok ? "" : "FS_IOC_SHUTDOWN on " + type_ + ": " + error;
}

std::string LoopFileSystem::remount() {
  std::string problem = unmount();
  return problem.empty() ? mount() : problem;
}

std::string LoopFileSystem::setUp() {
  const std::string mkfs = findProgram("mkfs." + type_);
  if (mkfs.empty()) return "mkfs." + type_ + " is not installed";
  losetup_ = findProgram("losetup");
  if (losetup_.empty()) return "losetup is not installed";
  const std::string image = scratch_ / "image";
  mountPoint_ = scratch_ / "mnt";
  // Sparse: only what the file system writes takes room. xfs wants
  // 300 MB at the least.
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // 64 << 20 is 67108864 bytes and 320 << 20 is 335544320, both within an int.
  const bool made = fd >= 0 && ftruncate(fd, (type_ == "xfs" ? 320 : 64) << 20) == 0;
  if (fd >= 0) close(fd);
  if (!made) return "cannot make the image file " + image + ": " + strerror(errno);
  std::string problem = runTool(mkfs, {"-q", image});
  if (!problem.empty()) return problem;
  std::string device;
  problem = runTool(losetup_, {"--find", "--show", image}, &device);
  if (!problem.empty()) return "no loop device: " + problem;
  // losetup ends the name with a line break: "/dev/loop0\n" becomes "/dev/loop0". From here on the
  // destructor has a device to detach, even when the mount fails.
  device_ = device.substr(0, device.find_first_of("\r\n"));
  if (device_.empty()) return "losetup named no loop device";
  std::filesystem::create_directory(mountPoint_);
  return mount();
}

std::string LoopFileSystem::mount() {
  if (::mount(device_.c_str(), mountPoint_.c_str(), type_.c_str(), 0, nullptr) != 0)
    return "cannot mount " + device_ + " (" + type_ + "): " + strerror(errno);
  mounted_ = true;
  return "";
}

// The killed run's files are closed once strace has seen it end; a
// moment's wait covers any other holder that is on its way out.
std::string LoopFileSystem::unmount() {
  // At most 1000 waits of 10 ms, about ten seconds; an error other than EBUSY ends the wait at
  // once.
  for (int tries = 0; tries < 1000; ++tries) {
    if (umount2(mountPoint_.c_str(), 0) == 0) {
      mounted_ = false;
      return "";
    }
    if (errno != EBUSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string problem = "cannot unmount " + mountPoint_ + ": " + strerror(errno);
  // Taken out of the tree all the same, so that nothing is left mounted.
  if (umount2(mountPoint_.c_str(), MNT_DETACH) == 0) mounted_ = false;
  // Reported even when the detach worked, so remount() does not mount again while the old mount
  // may still be in use.
  return problem;
}

long dirtyPages(const std::string& path, uint64_t offset, uint64_t length, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *why = path + ": " + strerror(errno);
    return -1;
  }
  CachestatRange range = {offset, length};
  Cachestat stat = {};
  const long result = syscall(kCachestat, fd, &range, &stat, 0);
  const int error = errno;
  close(fd);
  if (result != 0) {
    *why = std::string("cachestat: ") + strerror(error);
    return -1;
  }
  return static_cast<long>(stat.dirty);
}
