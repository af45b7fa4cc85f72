/*
 * Checks which text dirLstArea takes from a record's two path fields and which file sizes
 * couldBeDirLst accepts. Records are built in memory, and a fixed download field follows each
 * row's DIR field, so a wrong offset or a cut in the wrong place shows up.
 */
#include "dirfile/dir_lst.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A record from its two path fields as they stand in the file (already
// 30 bytes each) and the rest.
std::string record(const std::string& dirPath, const std::string& downloads) {
  std::string bytes = dirPath + downloads + std::string(35, 'd') + "\x01";
  // 30 + 30 + 35 + 1 = 96. ASSERT_EQ cannot stand here, as it needs a function that returns void.
  EXPECT_EQ(bytes.size(), kDirLstRecord);
  return bytes;
}

std::string padded(const std::string& text, char pad) {
  // `text` may hold at most 30 bytes; a longer one wraps the unsigned subtraction.
  return text + std::string(kDirLstPathField - text.size(), pad);
}

TEST(DirLst, PathFieldsAreCutAtTheFirstNulAndTrimmed) {
  const struct {
    const char* what;
    std::string dirField;
    std::string dirPath;
  } cases[] = {
      {"blank padding", padded("C:\\PCB\\DIR1", ' '), "C:\\PCB\\DIR1"},
      {"NUL padding", padded("C:\\PCB\\DIR1", '\0'), "C:\\PCB\\DIR1"},
      {"blanks around", padded("  DIR1  ", '\0'), "DIR1"},
      {"a NUL, then an old path's rest", padded(std::string("DIR1\0OLDNAME", 12), ' '), "DIR1"},
      {"no padding at all", "C:\\PCB\\CONFERENCE\\AREA1\\DIR001",
       "C:\\PCB\\CONFERENCE\\AREA1\\DIR001"},
      {"an empty record", std::string(kDirLstPathField, '\0'), ""},
      {"blanks alone", std::string(kDirLstPathField, ' '), ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.dirField.size(), kDirLstPathField) << c.what;
    // The blank before the NUL padding must go too. The record is a temporary, but `area` holds
    // its own strings.
    const DirLstArea area = dirLstArea(record(c.dirField, padded("C:\\FILES ", '\0')).data());
    EXPECT_EQ(area.dirPath, c.dirPath) << c.what;
    EXPECT_EQ(area.downloadPath, "C:\\FILES") << c.what;
  }
}

TEST(DirLst, OnlyWholeRecordsCanBeADirLst) {
  // 0 % 96 is 0, so only the size > 0 test rejects an empty file.
  EXPECT_FALSE(couldBeDirLst(0));
  EXPECT_FALSE(couldBeDirLst(95));
  EXPECT_TRUE(couldBeDirLst(96));
  EXPECT_FALSE(couldBeDirLst(97));
  EXPECT_TRUE(couldBeDirLst(12 * 96));
}

}  // namespace
