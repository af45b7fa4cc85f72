// The board appends an upload to a DIR file and does not flush it; a run
// takes an entry of that upload out; the power is cut right after the run,
// on file systems of the test's own (ext4 and xfs, each an image file on a
// loop device, as root; run when DIRWEED_SYSTEM_TESTS=1 or
// DIRWEED_REQUIRE_LOOP asks). The journal lies outside them, where it lies
// by default, so its flushes carry nothing of theirs. Once the power is
// back, the entry taken out is in the DIR file or in its backup, whole.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/host_files.h"
#include "support/loop_file_system.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

bool setTo(const char* variable) {
  const char* value = getenv(variable);
  return value && *value && strcmp(value, "0") != 0;
}

bool loopRequired() { return setTo("DIRWEED_REQUIRE_LOOP"); }

const std::string kFlushed = "ARJ241A.EXE  225406  06-20-93  ARJ\r\n"
                             "PKZ204G.EXE  202574  02-01-93  PKZIP 2.04g\r\n";
const std::string kGoneEntry = "GONE.ZIP         20  01-02-95  uploaded last, to go\r\n"
                               "                               | with its description\r\n";
const std::string kUpload = kGoneEntry + "ZOO210.EXE    62208  12-01-91  ZOO, uploaded last\r\n";

uint64_t deviceOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0;
}

class UnflushedUpload : public testing::TestWithParam<const char*> {};

TEST_P(UnflushedUpload, AnEntryTakenOutOfItOutlivesAPowerCut) {
  if (!loopRequired() && !setTo("DIRWEED_SYSTEM_TESTS"))
    GTEST_SKIP() << "makes a loop device and mounts it; runs when DIRWEED_SYSTEM_TESTS=1 or "
                    "DIRWEED_REQUIRE_LOOP is set";
  LoopFileSystem fs(GetParam());
  std::string problem = fs.problem();
  // A first cut, to see that the file system can be shut down here.
  if (problem.empty()) problem = fs.cutPower();
  if (problem.empty()) problem = fs.remount();
  if (!problem.empty()) {
    if (loopRequired())
      FAIL() << "no " << GetParam() << " file system on a loop device (" << problem
             << "), and DIRWEED_REQUIRE_LOOP is set";
    GTEST_SKIP() << "no " << GetParam() << " file system on a loop device: " << problem;
  }
  const std::string board = fs.path() + "/board";
  std::filesystem::create_directory(board);
  writeFile(board + "/DIR1", kFlushed);
  writeFile(board + "/REMOVE.LST", "GONE.ZIP\r\n");
  writeFile(board + "/DIRS.LST", "DIR1\r\n");
  ASSERT_EQ(fs.sync(), "");

  // The board's upload, written and not flushed.
  const int fd = open((board + "/DIR1").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(write(fd, kUpload.data(), kUpload.size()), static_cast<ssize_t>(kUpload.size()));
  ASSERT_EQ(close(fd), 0);
  // The premises: the upload is only in the cache, and the journal lies on
  // another device.
  std::string why;
  const long dirty = dirtyPages(board + "/DIR1", 0, kFlushed.size() + kUpload.size(), &why);
  if (dirty < 0) {
    if (loopRequired()) FAIL() << "cannot tell whether the upload is flushed: " << why;
    GTEST_SKIP() << "cannot tell whether the upload is flushed: " << why;
  }
  ASSERT_GT(dirty, 0) << "the upload is on the disk already";
  ScratchDir state;
  ScratchDir tmp;
  ASSERT_NE(deviceOf(state.path()), deviceOf(board));

  RunOptions options;
  options.cwd = board;
  options.environment.push_back({"XDG_STATE_HOME", state.path()});
  setTempFolder(&options, tmp.path());
  const RunResult run = runBinary(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  ASSERT_NE(run.out.find("Removing GONE.ZIP"), std::string::npos) << run.out;

  ASSERT_EQ(fs.cutPower(), "");
  ASSERT_EQ(fs.remount(), "");
  const std::string now = readFile(board + "/DIR1");
  const std::string backup = fileExists(board + "/DIR1.BAK") ? readFile(board + "/DIR1.BAK")
                                                             : std::string();
  EXPECT_TRUE(now.find(kGoneEntry) != std::string::npos ||
              backup.find(kGoneEntry) != std::string::npos)
      << "after the cut, DIR1 holds:\n"
      << now << "\nand DIR1.BAK holds (" << backup.size() << " bytes):\n"
      << backup;
  // The rewrite stands, as it was flushed.
  EXPECT_EQ(now, kFlushed + "ZOO210.EXE    62208  12-01-91  ZOO, uploaded last\r\n");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, UnflushedUpload, testing::Values("ext4", "xfs"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
