// Faults at the very end of the input, where a last line without a newline
// is carried over to the front of the buffer by a refill that reads nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dirfile/dir_cleaner.h"
#include "platform/error_report.h"
#include "platform/fault_platform.h"
#include "removeset/remove_set.h"
#include "support/scratch.h"

namespace {

class NamedSet : public RemoveSet {
 public:
  explicit NamedSet(std::set<std::string> names) : names_(std::move(names)) {}
  bool contains(const EntryName& name) override { return names_.count(name.text) > 0; }

 private:
  std::set<std::string> names_;
};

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
    ScratchDir dir;
    writeFile(dir / "SRC", "KEEP.ZIP 1 kept\nLAST.ZIP 2 listed, no newline");
    NamedSet set({"LAST.ZIP"});
    DirCleaner cleaner(&set);
    FaultPlatform fault;
    fault.failAt(c.kind, c.n);
    setHost(&fault);
    testing::internal::CaptureStderr();
    bool result = cleaner.filterDirFile((dir / "SRC").c_str(), (dir / "NEW").c_str());
    testing::internal::GetCapturedStderr();
    setHost(nullptr);
    EXPECT_EQ(result, c.result) << c.what;
    if (c.output) {
      EXPECT_EQ(readFile(dir / "NEW"), c.output) << c.what;
    }
    if (!c.result) {
      EXPECT_EQ(cleaner.failureReason(), "Input/output error") << c.what;
    }
  }
  resetFailures();
}

}  // namespace
