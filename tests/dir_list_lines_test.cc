// The lines of the DIR list as a sysop writes them: comments between the
// sections, paths indented by tabs, a list that names nothing, and "-",
// which only the to-remove list may be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const std::string kListing =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone"});
const std::string kFiltered = crlf({"KEEP.ZIP    1  01-01-94  kept"});

TEST(DirListLines, CommentsAreSkippedAndTabsAroundPathsAreNoPartOfTheName) {
  const struct {
    const char* what;
    std::string line;  // the line that names DIR2
  } cases[] = {
      {"a tab before", "\tDIR2"},
      {"a tab after", "DIR2\t"},
      {"tabs and blanks on both sides", " \t DIR2 \t "},
      {"CR LF after a tab", "DIR2\t\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "DIR1", kListing);
    writeFile(dir / "DIR2", kListing);
    writeFile(dir / "DIR3", kListing);
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    writeFile(dir / "DIRS.LST",
              "; main board\n\tDIR1\n;\n; uploads\n" + c.line + "\n \t; the CD-ROM areas\nDIR3\n");
    RunResult r = runIn(dir);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // Nothing is said about the comments, nor about where the list ends.
    EXPECT_EQ(countOf(r.err, "DIRS.LST"), 0u) << r.err;
    EXPECT_NE(r.out.find("Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR2\nRemoving "
                         "DROP.ZIP\nProcessing DIR3\nRemoving DROP.ZIP\n"),
              std::string::npos)
        << r.out;
    for (const char* name : {"DIR1", "DIR2", "DIR3"}) {
      EXPECT_EQ(readFile(dir / name), kFiltered) << name;
      EXPECT_EQ(readFile(dir / (std::string(name) + ".BAK")), kListing) << name;
    }
    // No name made or looked for holds a tab.
    for (const std::string& name : dir.list())
      EXPECT_EQ(name.find('\t'), std::string::npos) << name;
    EXPECT_EQ(dir.list().size(), 8u);
  }
}

TEST(DirListLines, AListThatNamesNoDirFileIsAFailure) {
  const struct {
    const char* what;
    std::string list;
  } cases[] = {
      {"an empty file", ""},
      {"comments alone", "; DIR1 is gone\r\n;\r\n"},
      {"an empty first line", "\r\nDIR1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "DIR1", kListing);
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    writeFile(dir / "DIRS.LST", c.list);
    RunResult r = runIn(dir);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_EQ(countOf(r.err, "dirweed: DIRS.LST: names no DIR file\n"), 1u) << r.err;
    EXPECT_EQ(r.out.find("Processing"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(dir / "DIR1"), kListing);
    EXPECT_FALSE(fileExists(dir / "DIR1.BAK"));
  }
}

TEST(DirListLines, StandardInputAsTheDirListIsRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"REMOVE.LST", "-"}, std::vector<std::string>{"-", "-"}}) {
    SCOPED_TRACE(args[0]);
    ScratchDir dir;
    writeFile(dir / "DIR1", kListing);
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    // A file named "-" changes nothing: the name means standard input.
    writeFile(dir / "-", "DIR1\n");
    RunResult r = runIn(dir, args);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("dirweed: -: the DIR list must be a file; only the to-remove list may "
                         "be - (standard input)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Processing"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(dir / "DIR1"), kListing);
    EXPECT_FALSE(fileExists(dir / "DIR1.BAK"));
  }
}

}  // namespace
