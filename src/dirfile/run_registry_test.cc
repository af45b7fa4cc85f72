/*
 * Checks the registry's lookups on an in-memory host, where two paths can lead to one folder and
 * each file has an identity to compare.
 */
#include "dirfile/run_registry.h"

#include <gtest/gtest.h>

#include "dirfile/safe_rewrite.h"
#include "support/memory_platform.h"

namespace {

// A backup is known by its folder, not by how the path spells it: a DIR
// file reached through a link to its folder names the same backup.
TEST(RunRegistry, ABackupIsKnownThroughAnotherSpellingOfItsFolder) {
  MemoryPlatform host;
  host.writeFile("/pcb/dirs/DIR1", "x\n");
  host.makeLink("/pcb/dirs", "/pcb/alias");
  RunRegistry registry(host);
  // No DIR1.BAK is ever written: the key joins the folder's device and inode to the backup's base
  // name, so only the folder must exist.
  registry.madeBackup(RewriteNames("/pcb/dirs/DIR1", "/pcb/dirs/DIR1.BAK"), "DIR1 as listed");

  const std::string* from =
      registry.backupMadeFrom(RewriteNames("/pcb/alias/DIR1", "/pcb/alias/DIR1.BAK"));
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(*from, "DIR1 as listed");
  // The folder part of the key matches here, but DIR2.BAK is not DIR1.BAK, so the lookup gives
  // null.
  EXPECT_EQ(registry.backupMadeFrom(RewriteNames("/pcb/alias/DIR2", "/pcb/alias/DIR2.BAK")),
            nullptr);
}

TEST(RunRegistry, AFileIsKnownByItsIdentityNotItsName) {
  MemoryPlatform host;
  host.writeFile("/pcb/DIR1", "x\n");
  host.writeFile("/pcb/DIR2", "y\n");
  FileInfo one, two;
  ASSERT_TRUE(host.pathInfo("/pcb/DIR1", true, &one));
  ASSERT_TRUE(host.pathInfo("/pcb/DIR2", true, &two));
  RunRegistry registry(host);
  registry.markRewritten(one);
  // A repeated mark inserts the same device and inode pair into a set, so the count below stays 1.
  registry.markRewritten(one);
  EXPECT_TRUE(registry.rewritten(one));
  EXPECT_FALSE(registry.rewritten(two));
  EXPECT_EQ(registry.rewrittenCount(), 1u);
}

TEST(RunRegistry, EachDirFileIsFoundOnceInTheOrderFirstFound) {
  MemoryPlatform host;
  RunRegistry registry(host);
  // The third path is already in the set and is not appended; /b/DIR2 stays first because the list
  // is not sorted.
  for (const char* file : {"/b/DIR2", "/a/DIR1", "/b/DIR2"}) registry.foundDirFile(file);
  EXPECT_EQ(registry.dirFiles(), (std::vector<std::string>{"/b/DIR2", "/a/DIR1"}));
}

}  // namespace
