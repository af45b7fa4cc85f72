/*
 * Checks splitDosPath() against a table of paths and their four expected pieces, then with long
 * names, and joinDosPath() with and without a drive, a directory and a closing separator.
 */
#include "dirfile/dos_path.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* path;
  const char* drive;
  const char* directory;
  const char* base;
  const char* extension;
};

TEST(DosPath, SplitTable) {
  // Trailing blanks stay in the extension, since only leading ones are skipped. A name that starts
  // with its only dot, such as ".BAK", has an empty base.
  const SplitCase cases[] = {
      {"DIR1", "", "", "DIR1", ""},
      {"C:\\PCB\\DIR1.LST", "C:", "\\PCB\\", "DIR1", ".LST"},
      {"pcb/dirs/dir1.lst", "", "pcb/dirs/", "dir1", ".lst"},
      {"A.B.LST", "", "", "A.B", ".LST"},
      {"   DIR1.LST  ", "", "", "DIR1", ".LST  "},
      {"C:", "C:", "", "", ""},
      {"C:DIR1", "C:", "", "DIR1", ""},
      {"x/C:DIR1", "", "x/", "C:DIR1", ""},  // a colon later is not a drive
      {"PCB\\", "", "PCB\\", "", ""},
      {"PCB/..", "", "PCB/..", "", ""},
      {".", "", ".", "", ""},
      {".BAK", "", "", "", ".BAK"},
      {"DIR1.", "", "", "DIR1", "."},
      {"", "", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    DosPath p = splitDosPath(c.path);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.directory, c.directory) << c.path;
    EXPECT_EQ(p.base, c.base) << c.path;
    EXPECT_EQ(p.extension, c.extension) << c.path;
  }
}

TEST(DosPath, LongPiecesAreNotCut) {
  // Both lengths are far beyond DOS's 8.3 names, so a fixed-size piece would show up here.
  std::string dir(200, 'd');
  std::string base(40, 'b');
  DosPath p = splitDosPath((dir + "/" + base + ".LISTING").c_str());
  EXPECT_EQ(p.directory, dir + "/");
  EXPECT_EQ(p.base, base);
  EXPECT_EQ(p.extension, ".LISTING");
}

TEST(DosPath, Join) {
  EXPECT_EQ(joinDosPath("C:", "\\PCB\\", "DIR1", ".BAK"), "C:\\PCB\\DIR1.BAK");
  // A backslash is added only after "PCB"; "pcb/" keeps its own slash, and an empty directory gets
  // none, which would turn a relative name into a rooted one.
  EXPECT_EQ(joinDosPath("", "PCB", "DIR1", ".BAK"), "PCB\\DIR1.BAK");
  EXPECT_EQ(joinDosPath("", "pcb/", "DIR1", ".BAK"), "pcb/DIR1.BAK");
  EXPECT_EQ(joinDosPath("", "", "DIR1", ".BAK"), "DIR1.BAK");
}

}  // namespace
