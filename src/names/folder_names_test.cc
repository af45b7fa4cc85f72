#include "names/folder_names.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "support/memory_platform.h"

namespace {

EntryName entry(const char* text) {
  EntryName name;
  EXPECT_TRUE(parseEntryName(text, &name)) << text;
  return name;
}

class FolderNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.makeFolder("/dl1"));
    ASSERT_TRUE(platform_.makeFolder("/dl2"));
    for (const char* file :
         {"/dl1/pcbdemo1.zip", "/dl1/Game.Arj", "/dl1/Long file name.txt", "/dl2/UTIL.ZIP"})
      platform_.writeFile(file, "data");
    ASSERT_TRUE(platform_.makeFolder("/dl1/SUBDIR.ZIP"));
  }

  MemoryPlatform platform_;
};

// Names are found in any case, in any of the folders; a subfolder and a
// name no DOS file has are no files of the area.
TEST_F(FolderNamesTest, HoldsTheDosNamedFilesOfEveryFolderInAnyCase) {
  FolderNames names(platform_);
  FolderNames::Failure failed;
  ASSERT_TRUE(names.build({"/dl1", "/dl2", "/dl1"}, &failed)) << failed.folder;
  EXPECT_EQ(names.count(), 3u);
  const struct {
    const char* name;
    FolderNames::Held held;
  } cases[] = {
      {"PCBDEMO1.ZIP", FolderNames::Held::kHeld}, {"game.arj", FolderNames::Held::kHeld},
      {"UTIL.ZIP", FolderNames::Held::kHeld},     {"SUBDIR.ZIP", FolderNames::Held::kAbsent},
      {"GONE.ZIP", FolderNames::Held::kAbsent},   {"PCBDEMO1.ZI", FolderNames::Held::kAbsent},
  };
  for (const auto& c : cases) EXPECT_EQ(names.holds(entry(c.name)), c.held) << c.name;
}

// A folder that cannot be listed fails the whole build, naming it; the
// store then answers for no file.
TEST_F(FolderNamesTest, AFolderThatCannotBeListedIsNamed) {
  platform_.writeFile("/notafolder", "data");
  const struct {
    const char* folder;
    int error;
  } cases[] = {{"/missing", ENOENT}, {"/notafolder", ENOTDIR}};
  for (const auto& c : cases) {
    FolderNames names(platform_);
    FolderNames::Failure failed;
    const Status built = names.build({"/dl2", c.folder}, &failed);
    EXPECT_FALSE(built);
    EXPECT_EQ(built.code(), c.error) << c.folder;
    EXPECT_EQ(failed.folder, c.folder);
    EXPECT_FALSE(failed.unchecked);
    EXPECT_EQ(names.holds(entry("UTIL.ZIP")), FolderNames::Held::kAbsent);
  }
}

// More files than one sorting buffer holds still give one sorted store.
TEST_F(FolderNamesTest, AFolderOfManyFilesIsSortedInSeveralRuns) {
  ASSERT_TRUE(platform_.makeFolder("/big"));
  const int kFiles = 3000;
  for (int i = kFiles; i > 0; --i) platform_.writeFile("/big/F" + std::to_string(i) + ".ZIP", "");
  FolderNames names(platform_, 64);
  FolderNames::Failure failed;
  ASSERT_TRUE(names.build({"/big"}, &failed));
  // The premise: far more files than the 64 records sorted at once.
  ASSERT_GT(names.count(), 64u * 10);
  EXPECT_EQ(names.count(), static_cast<uint64_t>(kFiles));
  for (int i = 1; i <= kFiles; i += 7)
    EXPECT_EQ(names.holds(entry(("f" + std::to_string(i) + ".zip").c_str())),
              FolderNames::Held::kHeld)
        << i;
  EXPECT_EQ(names.holds(entry("F0.ZIP")), FolderNames::Held::kAbsent);
  EXPECT_EQ(names.holds(entry("F3001.ZIP")), FolderNames::Held::kAbsent);
}

}  // namespace
