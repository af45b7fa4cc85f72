// Inputs without bounds and what the run shows of them: a list of DIR
// files that is a FIFO or a device, a line too long for a path, a list of
// hundreds of megabytes in one line, memory that runs out in the middle of
// a rewrite, and control bytes in the paths the messages show.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/measured_run.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const std::string kListing = crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone",
                                   "LAST.ZIP    3  01-01-94  kept"});
const std::string kFiltered =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "LAST.ZIP    3  01-01-94  kept"});

bool hasControlByte(const std::string& text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
  }
  return false;
}

TEST(InputBounds, ADirListThatIsNoRegularFileIsRefusedBeforeAnyDirFile) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kListing);
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  // The FIFO has a writer, and holds a path the run would rewrite if it
  // read it.
  const int fifo = open((dir / "FIFO").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, "DIR1\n", 5), 5);
  ASSERT_EQ(symlink("/dev/zero", (dir / "ZERO.LST").c_str()), 0);
  for (const std::string& list :
       {std::string("FIFO"), std::string("/dev/zero"), std::string("ZERO.LST")}) {
    SCOPED_TRACE(list);
    RunOptions options;
    options.cwd = dir.path();
    StartedBinary run(dirweedBinary(), {"REMOVE.LST", list}, options);
    RunResult r = run.finish(60);
    ASSERT_FALSE(r.hung) << "still reading after 60 s";
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("dirweed: " + list + ": the list of DIR files is not a regular file\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Processing"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(dir / "DIR1"), kListing);
    EXPECT_FALSE(fileExists(dir / "DIR1.BAK"));
  }
  close(fifo);
}

TEST(InputBounds, ADirListLineTooLongForAPathIsReportedAndTheOthersAreRewritten) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kListing);
  writeFile(dir / "DIR3", kListing);
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  const std::string tooLong = "DIR2" + std::string(5000, 'x');
  writeFile(dir / "DIRS.LST", "DIR1\r\n" + tooLong + "\r\nDIR3\r\n");
  RunResult r = runIn(dir.path());
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("dirweed: DIRS.LST:2: \"" + tooLong.substr(0, 80) +
                       "...\" is longer than 4,096 bytes; the line is not used\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(countOf(r.err, "longer than"), 1u) << r.err;
  EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR3\nRemoving DROP.ZIP\n"
                   "dirweed: 2 DIR files, 2 rewritten, 2 entries removed\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kFiltered);
  EXPECT_EQ(readFile(dir / "DIR3"), kFiltered);
}

// Writes `bytes` bytes of `fill`, with no newline, a mebibyte at a time:
// this process stays small, and so does the child it forks.
void writeOneLine(const std::string& path, long bytes, char fill) {
  std::ofstream list(path, std::ios::binary);
  const std::string block(1024 * 1024, fill);
  for (long put = 0; put < bytes; put += static_cast<long>(block.size()))
    list.write(block.data(), static_cast<std::streamsize>(
                                 std::min(static_cast<long>(block.size()), bytes - put)));
  ASSERT_TRUE(list.good()) << path;
}

TEST(InputBounds, AHugeListInOneLineIsReadInBoundedMemory) {
  const std::string why = instrumented();
  if (!why.empty()) GTEST_SKIP() << "memory is not measured in a binary " << why;
  const long kBoundKib = 20 * 1024;
  // One byte more than 300 MiB: a file without a line end that is a whole
  // number of 96-byte records is read as PCBoard's DIR.LST instead.
  const long kListBytes = 300L * 1024 * 1024 + 1;
  ASSERT_NE(kListBytes % 96, 0);
  const struct {
    const char* list;
    int exitStatus;
    std::string said;
  } cases[] = {
      {"DIRS.LST", 2,
       "dirweed: DIRS.LST:1: \"" + std::string(80, 'D') +
           "...\" is longer than 4,096 bytes; the line is not used\n"},
      // The remove list keeps the start of a line only, whatever its length.
      {"REMOVE.LST", 0,
       "dirweed: REMOVE.LST:1: \"" + std::string(40, 'D') +
           "...\" gives no name (the name is longer than 13 characters); the line is not "
           "used\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    ScratchDir dir;
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    writeFile(dir / "DIRS.LST", "DIR1\n");
    writeFile(dir / "DIR1", kListing);
    writeOneLine(dir / c.list, kListBytes, 'D');
    struct stat st = {};
    ASSERT_EQ(stat((dir / c.list).c_str(), &st), 0);
    ASSERT_EQ(st.st_size, kListBytes);
    // The child's peak counts the pages it shared with this process before
    // its exec: this process must be well under the bound for the measure
    // to be the binary's.
    const long own = residentKib();
    ASSERT_GT(own, 0);
    ASSERT_LT(own, kBoundKib / 2);

    MeasuredRun run = runMeasured(dir.path(), kRunLists, dir / "state");
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err.substr(0, 2000);
    ASSERT_GT(run.peakKib, 0);
    EXPECT_LT(run.peakKib, kBoundKib) << "peak resident memory, KiB";
    EXPECT_EQ(readFile(dir / "DIR1"), kListing);
  }
}

// What the child is to meet: its address space bounded, and, through a
// seccomp filter, no copy_file_range (as on an older kernel), so that the
// kept start of a DIR file is copied through a buffer the rewrite
// allocates; with `named`, no unnamed files either (as on a file system
// without O_TMPFILE), so that the new file has its working name from the
// start.
struct Confined {
  long addressSpaceKib = 0;
  bool named = false;
};

const int kNoSeccomp = 125;

#if defined(__x86_64__)
const unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
const unsigned kAuditArch = 0;
#endif

// In the child, before exec; a set-up that fails ends it with kNoSeccomp.
void confine(const Confined& how) {
  const unsigned tmpfile = O_TMPFILE & ~O_DIRECTORY;
  // An openat that can never be: the filter then lets every open through.
  const unsigned openat = how.named ? __NR_openat : 0xFFFFFFFFu;
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_copy_file_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, openat, 0, 4),
      // The low half of the flags (the third argument; little-endian).
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, tmpfile),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, tmpfile, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                               filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    _exit(kNoSeccomp);
  const rlim_t bytes = static_cast<rlim_t>(how.addressSpaceKib) * 1024;
  struct rlimit limit = {bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kNoSeccomp);
}

// The types of the records in the journal at `path`, in order.
std::vector<std::string> recordTypes(const std::string& path) {
  std::vector<std::string> types;
  std::ifstream journal(path, std::ios::binary);
  std::string line;
  while (std::getline(journal, line)) types.push_back(line.substr(0, line.find(' ')));
  return types;
}

bool holds(const std::vector<std::string>& types, const std::string& type) {
  for (const std::string& t : types)
    if (t == type) return true;
  return false;
}

// A DIR file whose first entry stays, so that the start before the first
// entry that goes is copied, and whose others mostly go.
std::string longListing() {
  std::string listing;
  for (int i = 0; i < 2000; ++i)
    listing += std::string(i % 4 ? "GONE" : "KEEP") + std::to_string(i) +
               ".ZIP  1  01-01-94  x\r\n";
  return listing;
}

struct Area {
  ScratchDir dir;
  std::string listing = longListing();
  Area() {
    std::string names;
    for (int i = 1; i < 2000; ++i)
      if (i % 4) names += "GONE" + std::to_string(i) + ".ZIP\n";
    writeFile(dir / "REMOVE.LST", names);
    writeFile(dir / "DIRS.LST", "DIR1\n");
  }
  // A run on the DIR file as it was, with a journal of its own.
  RunResult run(const Confined& how) {
    writeFile(dir / "DIR1", listing);
    removeFile(dir / "DIR1.BAK");
    removeFile(dir / "state/dirweed/journal");
    RunOptions options;
    options.cwd = dir.path();
    options.environment.push_back({"XDG_STATE_HOME", dir / "state"});
    options.beforeExec = [how] { confine(how); };
    return runBinary(dirweedBinary(), kRunLists, options);
  }
  std::vector<std::string> journal() const { return recordTypes(dir / "state/dirweed/journal"); }
  static void removeFile(const std::string& path) { unlink(path.c_str()); }
};

TEST(InputBounds, MemoryThatRunsOutInARewriteLeavesTheDirFileAsItWas) {
  const std::string why = instrumented();
  if (!why.empty()) GTEST_SKIP() << "the address space is not bounded for a binary " << why;
  if (kAuditArch == 0) GTEST_SKIP() << "no seccomp filter is written for this architecture";
  const struct {
    const char* what;
    bool named;
  } cases[] = {{"a new file made without a name", false},
               {"a new file made under its working name", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Area area;
    Confined how;
    how.named = c.named;
    // The least address space the run needs, to 4 KiB, between one in
    // which the binary cannot even start and one ample for it.
    long low = 1024;
    long high = 1024 * 1024;
    how.addressSpaceKib = high;
    RunResult ample = area.run(how);
    if (ample.exitStatus == kNoSeccomp) {
      if (getenv("DIRWEED_REQUIRE_SECCOMP"))
        FAIL() << "no seccomp filter can be set (DIRWEED_REQUIRE_SECCOMP=1)";
      GTEST_SKIP() << "no seccomp filter can be set on this host";
    }
    ASSERT_EQ(ample.exitStatus, 0) << ample.err;
    ASSERT_FALSE(area.journal().empty());
    while (high - low > 4) {
      how.addressSpaceKib = (low + high) / 2;
      (area.run(how).exitStatus == 0 ? high : low) = how.addressSpaceKib;
    }
    // Below that need, memory runs out at the run's largest allocation:
    // the buffer through which the kept start is copied, allocated once
    // the new file is made, with the journal's word on it. Any limit
    // whose run ends with the new file made but never complete will do.
    RunResult cut;
    std::vector<std::string> records;
    bool found = false;
    for (long kib = high - 8; kib > high - 1024 && !found; kib -= 16) {
      how.addressSpaceKib = kib;
      cut = area.run(how);
      records = area.journal();
      found = holds(records, "intent") && holds(records, "made") == c.named &&
              !holds(records, "new");
    }
    ASSERT_TRUE(found) << "no limit below " << high << " KiB ends the run inside the rewrite";
    EXPECT_EQ(cut.exitStatus, 2) << cut.err;
    EXPECT_NE(cut.out.find("Processing DIR1\n"), std::string::npos) << cut.out;
    EXPECT_NE(cut.err.find("dirweed: out of memory\n"), std::string::npos) << cut.err;
    EXPECT_EQ(countOf(cut.err, "dirweed: "), 1u) << cut.err;
    EXPECT_EQ(readFile(area.dir / "DIR1"), area.listing);
    EXPECT_EQ(area.dir.list(),
              (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST", "state"}));
  }
}

TEST(InputBounds, ControlBytesInPathsAreShownAsTheirCodes) {
  ScratchDir dir;
  // A DIR file whose name holds ESC and BEL, and a path with them that
  // names nothing.
  const std::string odd = "AREA\x1B[2J\x07"
                          "1";
  const std::string shown = "AREA\\x1B[2J\\x071";
  writeFile(dir / odd, kListing);
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n\x1B]0;owned\x07\n");
  writeFile(dir / "DIRS.LST", odd + "\nGONE\x1B[31m\x07\n");
  RunResult r = runIn(dir.path());
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_FALSE(hasControlByte(r.out)) << r.out;
  EXPECT_FALSE(hasControlByte(r.err)) << r.err;
  EXPECT_EQ(r.out, "Processing " + shown +
                       "\nRemoving DROP.ZIP\nProcessing GONE\\x1B[31m\\x07\n"
                       "dirweed: 2 DIR files, 1 rewritten, 1 entry removed, 1 failed\n");
  EXPECT_NE(r.err.find("REMOVE.LST:2: \"\\x1B]0;owned\\x07\" gives no name"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("GONE\\x1B[31m\\x07: No such file or directory"), std::string::npos)
      << r.err;
  // Only what is shown changes: the file with that name is rewritten.
  EXPECT_EQ(readFile(dir / odd), kFiltered);
  EXPECT_EQ(readFile(dir / (odd + ".BAK")), kListing);
}

}  // namespace
