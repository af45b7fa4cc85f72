// Names that anyone who may upload chooses, as the messages show them: a
// POSIX name may hold any byte but "/" and NUL, so a file in a download
// folder may be named to move the sysop's cursor, reorder the line, or
// pass for another name. The lists and DIR files are code page 437 text,
// where 0x80 to 0x9F are letters, and are shown as they always were.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

TEST(ShownNames, OrphansNamedToHideThemselvesAreShownPlainly) {
  ScratchDir dir;
  makeFolder(dir / "FILES");
  const struct {
    const char* what;
    std::string name;
    std::string shown;
  } cases[] = {
      {"a line end", "a\nb.zip", "a\\x0Ab.zip"},
      {"the four characters of an escaped line end", "a\\x0Ab.zip", "a\\\\x0Ab.zip"},
      {"a backslash", "back\\slash.zip", "back\\\\slash.zip"},
      {"CSI as a UTF-8 character",
       "csi\xC2\x9B"
       "2J.zip",
       "csi\\u009B2J.zip"},
      {"CSI as a byte",
       "raw\x9B"
       "2J.zip",
       "raw\\x9B2J.zip"},
      {"a right-to-left override", "evil\xE2\x80\xAEpiz.exe", "evil\\u202Epiz.exe"},
      {"a bidi isolate",
       "iso\xE2\x81\xA6"
       "x.zip",
       "iso\\u2066x.zip"},
      {"UTF-8 letters", "M\xC3\xBCller.zip", "M\xC3\xBCller.zip"},
  };
  for (const auto& c : cases) writeFile(dir / ("FILES/" + c.name), "data");
  writeFile(dir / "DIR1", crlf({"OTHER.ZIP   1  01-01-94  listed"}));
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "");
  RunResult r =
      runIn(dir, {"-q", "--no-journal", "--orphans", "--files", "FILES", "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  for (const auto& c : cases)
    EXPECT_EQ(countOf(r.out, "\nOrphan FILES/" + c.shown + "\n"), 1u) << c.what << "\n" << r.out;
  // One line each: no name ended a line or began one.
  EXPECT_EQ(lines(r.out).size(), 1 + std::size(cases) + 1) << r.out;
  for (const char* hidden : {"\x9B", "\xE2\x80\xAE", "\xE2\x81\xA6", "\x1B"})
    EXPECT_EQ(r.out.find(hidden), std::string::npos) << r.out;
}

// A folder whose name holds a C1 control is named escaped where it cannot
// be listed; the paths of a DIR list are code page 437 text, where the
// same byte is a letter (0x9B is a cent sign), and stay as they are.
TEST(ShownNames, HostNamesAreEscapedAndListTextIsNot) {
  ScratchDir dir;
  makeFolder(dir / "FILES");
  writeFile(dir / "DIR1", crlf({"KEEP.ZIP    1  01-01-94  kept"}));
  writeFile(dir / "DIRS.LST", "DIR1\nPRICE\x9B\n");
  writeFile(dir / "REMOVE.LST", "");
  RunResult r = runIn(dir, {"-q", "--no-journal", "-n", "--orphans", "--files", "gone\xC2\x9B",
                            "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(countOf(r.out, "Processing PRICE\x9B\n"), 1u) << r.out;
  EXPECT_EQ(countOf(r.err, "PRICE\x9B: No such file or directory\n"), 1u) << r.err;
  EXPECT_EQ(countOf(r.err, "gone\\u009B: "), 1u) << r.err;
  EXPECT_EQ(r.err.find("\xC2\x9B"), std::string::npos) << r.err;
}

}  // namespace
