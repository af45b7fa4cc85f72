// An allocation that fails in the middle of a rewrite unwinds to the top of
// the program (see dirweedMain): on the way, the objects of the rewrite
// delete the new file and release the DIR file, which is left as it was.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "dirfile/dir_cleaner.h"
#include "names/name_lookup.h"
#include "platform/platform.h"
#include "support/fault_platform.h"
#include "support/scratch.h"
#include "support/test_context.h"

namespace {

// Holds the names that start with "GONE"; from its `n`-th question on,
// there is no memory to answer in. It notes whether the new DIR file was
// there when memory ran out.
class MemoryRunsOut : public NameLookup {
 public:
  MemoryRunsOut(int n, FaultPlatform& platform, std::string newFile)
      : n_(n), platform_(platform), newFile_(std::move(newFile)) {}
  Lookup find(const EntryName& name) override {
    if (++asked_ >= n_) {
      newFileNamed = fileExists(newFile_);
      newFileMade = platform_.calls(Call::kCreateNew) + platform_.calls(Call::kCreateUnnamed) > 0;
      throw std::bad_alloc();
    }
    return std::string(name.text).compare(0, 4, "GONE") == 0 ? Lookup::kListed : Lookup::kNotListed;
  }
  bool takeLookupFailure() override { return false; }
  bool newFileNamed = false;
  bool newFileMade = false;

 private:
  int n_;
  int asked_ = 0;
  FaultPlatform& platform_;
  std::string newFile_;
};

TEST(OutOfMemory, ARewriteCutShortLeavesTheDirFileAndNoNewFile) {
  std::string listing;
  for (int i = 0; i < 200; ++i)
    listing += std::string(i % 2 ? "GONE" : "KEEP") + std::to_string(i) + ".ZIP  1  entry\r\n";
  const struct {
    const char* what;
    bool named;  // the new file is made under its working name at once
  } cases[] = {{"a new file made as the host makes it (without a name where it can)", false},
               {"a new file made under its working name", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "DIR1", listing);
    FaultPlatform platform;
    if (c.named) platform.withoutUnnamedFiles();
    MemoryRunsOut set(40, platform, dir / "DIR1.dirweed-new");
    TestContext tc(platform);
    DirCleaner cleaner(tc.ctx(), set);
    bool thrown = false;
    try {
      cleaner.processDirFile((dir / "DIR1").c_str());
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    const std::string out = tc.out();
    ASSERT_TRUE(thrown);
    // Memory ran out with the rewrite well under way.
    EXPECT_TRUE(set.newFileMade);
    if (c.named) {
      EXPECT_TRUE(set.newFileNamed);
    }
    EXPECT_NE(out.find("Removing GONE1.ZIP\n"), std::string::npos) << out;
    EXPECT_EQ(readFile(dir / "DIR1"), listing);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"DIR1"});

    // Nothing of the rewrite holds the DIR file any more: a run with
    // memory enough rewrites it.
    NoNames nothingListed;
    TestContext enough;
    DirCleaner again(enough.ctx(), nothingListed);
    const bool done = again.processDirFile((dir / "DIR1").c_str());
    EXPECT_TRUE(done) << enough.err();
    EXPECT_EQ(readFile(dir / "DIR1"), listing);
  }
}

}  // namespace
