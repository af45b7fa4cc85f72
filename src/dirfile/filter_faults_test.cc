// Faults at the very end of the input, where a last line without a newline
// is carried over to the front of the buffer by a refill that reads nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dirfile/dir_cleaner.h"
#include "platform/platform.h"
#include "support/dir_cleaner_fixture.h"
#include "support/fault_platform.h"
#include "support/filter_files.h"
#include "support/listed_lookup.h"
#include "support/memory_platform.h"
#include "support/scratch.h"

namespace {

using cleaner_fixture::Outcome;

struct EndFault {
  const char* what;
  Call kind;
  int n;
  bool result;
  const char* output;  // null: the output does not matter
};

TEST(FilterFaults, TheCarriedLastLineIsNeverWrittenUnexamined) {
  const EndFault cases[] = {
      // The read that meets the end fails: the last line was never examined,
      // so the file must fail, not stand with a listed entry in it.
      {"read error at the end", Call::kRead, 2, false, nullptr},
      // The first end-of-file query fails, the second answers: the last line
      // is examined and the listed entry goes.
      {"one failed end-of-file query", Call::kAtEof, 2, true, "KEEP.ZIP 1 kept\n"},
      {"no fault", Call::kRead, 99, true, "KEEP.ZIP 1 kept\n"},
  };
  for (const EndFault& c : cases) {
    ListedLookup set({"LAST.ZIP"});
    MemoryPlatform memory;
    FaultPlatform fault(memory);
    fault.failAt(c.kind, c.n);
    Filtered f =
        filterInMemory(memory, fault, set, "KEEP.ZIP 1 kept\nLAST.ZIP 2 listed, no newline");
    EXPECT_EQ(f.ok, c.result) << c.what;
    if (c.output) {
      EXPECT_EQ(f.output, c.output) << c.what;
    }
    if (!c.result) {
      EXPECT_EQ(f.reason, "Input/output error") << c.what;
    }
  }
}

// Reads that come back short before the end, as a network file system may
// give them: the file is filtered as if the reads had been whole.
class ShortReads : public FaultPlatform {
 public:
  ShortReads(Platform& inner, size_t cap) : FaultPlatform(inner), cap_(cap) {}
  Result<long> read(int fd, void* buf, size_t n) override {
    return FaultPlatform::read(fd, buf, n < cap_ ? n : cap_);
  }

 private:
  size_t cap_;
};

TEST(FilterFaults, ShortReadsBeforeTheEndAreReadOn) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "NAME" + std::to_string(i) + ".ZIP  1  desc\r\n";
    input += line;
    if (i % 7 != 3) expected += line;
  }
  std::set<std::string> names;
  for (int i = 3; i < 3000; i += 7) names.insert("NAME" + std::to_string(i) + ".ZIP");
  for (size_t cap : {7u, 100u, 4096u}) {
    ListedLookup set(names);
    MemoryPlatform memory;
    ShortReads platform(memory, cap);
    Filtered f = filterInMemory(memory, platform, set, input);
    EXPECT_TRUE(f.ok) << "reads of " << cap << ": " << f.reason;
    EXPECT_EQ(f.output, expected) << "reads of " << cap;
  }
}

// Where the system cannot copy between files, or fails to, the start kept
// before the first removed entry is copied by reading and writing, or the
// rewrite fails whole.
TEST(FilterFaults, TheKeptStartIsCopiedByHandWhereTheSystemCannot) {
  const struct {
    int error;
    bool rewritten;
  } cases[] = {{ENOSYS, true}, {EIO, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ScratchDir dir;
    const std::string original = numberedEntries(80000);
    // The premise: the start before FILE75000.ZIP spans several blocks.
    ASSERT_GT(original.find("FILE75000.ZIP"), 4u * 256 * 1024);
    writeFile(dir / "DIR1", original);
    ListedLookup set({"FILE75000.ZIP"});
    FaultPlatform fault;
    fault.failAt(Call::kCopyRange, 1, c.error);
    const bool result = cleaner_fixture::processWith(fault, set, dir / "DIR1").done;
    EXPECT_EQ(result, c.rewritten);
    std::string filtered = original;
    const std::string gone = "FILE75000.ZIP 1 x\r\n";
    filtered.erase(filtered.find(gone), gone.size());
    EXPECT_EQ(readFile(dir / "DIR1"), c.rewritten ? filtered : original);
    EXPECT_EQ(dir.list(), c.rewritten ? (std::vector<std::string>{"DIR1", "DIR1.BAK"})
                                      : (std::vector<std::string>{"DIR1"}));
  }
}

// The partial file of a failed rewrite that cannot be deleted stays under
// its working name only, never under the DIR name, and the next run clears
// it away before it rewrites the file.
TEST(FilterFaults, PartialFileThatCannotBeDeletedIsClearedByTheNextRun) {
  ScratchDir dir;
  const std::string original = numberedEntries(2000);
  writeFile(dir / "DIR1", original);
  ListedLookup set({"FILE5.ZIP"});
  FaultPlatform fault;
  fault.withoutUnnamedFiles();     // the partial file has a name from the start
  fault.failAt(Call::kWrite, 1);   // the rewrite fails part-way, past the copied start
  fault.failAt(Call::kRemove, 1);  // and its partial file will not go
  cleaner_fixture::KnownLeftovers journal({}, {});
  CleanerOptions options;
  options.log = &journal;
  const Outcome failed = cleaner_fixture::processWith(fault, set, dir / "DIR1", options);
  EXPECT_FALSE(failed.done);
  EXPECT_EQ(readFile(dir / "DIR1"), original);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.dirweed-new"}));

  const Outcome next = cleaner_fixture::process(set, dir / "DIR1", options);
  EXPECT_TRUE(next.done) << next.err;
  EXPECT_EQ(next.err, "dirweed: " + dir / "DIR1.dirweed-new" +
                          ": removed the unfinished new file an interrupted run left\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), original);
}

// Made without a name, the partial file of a failed rewrite is gone with
// its handle: nothing is left to clear, not even when removing would fail.
TEST(FilterFaults, PartialFileWithoutANameLeavesNothing) {
  ScratchDir dir;
  const int unnamed = realHost().createUnnamed(dir.path().c_str()).value();
  if (unnamed < 0) GTEST_SKIP() << "this host makes no file without a name";
  realHost().close(unnamed);
  const std::string original = numberedEntries(2000);
  writeFile(dir / "DIR1", original);
  ListedLookup set({"FILE5.ZIP"});
  FaultPlatform fault;
  fault.failAt(Call::kWrite, 1);
  fault.failFrom(Call::kRemove, 1);
  const Outcome run = cleaner_fixture::processWith(fault, set, dir / "DIR1");
  EXPECT_FALSE(run.done);
  ASSERT_EQ(fault.calls(Call::kCreateNew), 0) << "the host made the file under its name";
  EXPECT_EQ(run.err.find("cannot be removed"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(dir / "DIR1"), original);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"DIR1"});
}

}  // namespace
