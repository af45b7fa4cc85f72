/*
 * Writes small lists of DIR files to disk, opens them with DirList and compares the paths given,
 * the exact text of the messages and whether a failure was counted. Messages travel from DirList
 * through a ListReporter to the reporter of a TestContext, where err() and failures() make them
 * visible. Refusals of a whole list come from the constructor, while the rules about lines act
 * only in next(), so some tests check right after construction and others must walk the list
 * first. Files and contexts are made anew inside the loops, so no message carries over from one
 * case to the next.
 */
#include "app/dir_list.h"
#include "app/list_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/scratch.h"
#include "support/test_context.h"
#include "support/texts.h"

namespace {

// Each path is copied into a string at once, because the pointer next() returns is valid only
// until the next call. What the list reports stays in the caller's context and is not looked at
// here.
std::vector<std::string> readAll(const Context& ctx, const std::string& path) {
  ListReporter report(ctx.reporter);
  DirList list(ctx.platform, report, path.c_str());
  std::vector<std::string> paths;
  while (const char* p = list.next()) paths.push_back(p);
  return paths;
}

struct ListCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> paths;
};

// Only the paths are compared here, so a case that gives none passes whatever is said about it.
// The one-character cases follow from counting the newline: "X" alone has length 1 and ends the
// list, "X\n" counts 2 and is a path.
TEST(DirList, LineRules) {
  const std::string hundred(100, 'a');
  const std::string eighty(80, 'b');
  // The literals are broken after \x1a and \xBF because the D that follows is a hexadecimal digit
  // and would be taken as part of the escape.
  const ListCase cases[] = {
      {"plain lines", "DIR1\nDIR2\n", {"DIR1", "DIR2"}},
      {"a long line is one path", hundred + "\nDIR2\n", {hundred, "DIR2"}},
      {"exactly 80 characters does not end the list", eighty + "\nDIR2\n", {eighty, "DIR2"}},
      {"an empty line ends the list", "DIR1\nDIR2\n\nDIR3\n", {"DIR1", "DIR2"}},
      {"an empty first line gives nothing", "\nDIR1\n", {}},
      {"a one-character last line is not returned", "DIR1\nX", {"DIR1"}},
      {"a one-character line with newline is", "X\nDIR1\n", {"X", "DIR1"}},
      {"a last line without newline", "DIR1\nDIR2", {"DIR1", "DIR2"}},
      {"CR LF arrives as a newline", "DIR1\r\nDIR2\r\n", {"DIR1", "DIR2"}},
      {"a CR LF empty line ends the list", "DIR1\r\n\r\nDIR2\r\n", {"DIR1"}},
      {"Ctrl-Z ends the list",
       "DIR1\nDIR2\x1a"
       "DIR3\n",
       {"DIR1", "DIR2"}},
      {"blanks around a path go, inner ones stay", "  DIR 1   \n", {"DIR 1"}},
      {"a UTF-8 byte-order mark first is skipped",
       "\xEF\xBB\xBF"
       "DIR1\r\nDIR2\r\n",
       {"DIR1", "DIR2"}},
      {"one later is part of the path",
       "DIR1\n\xEF\xBB\xBF"
       "DIR2\n",
       {"DIR1", "\xEF\xBB\xBF"
                "DIR2"}},
      {"an empty file", "", {}},
  };
  for (const ListCase& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DIRS.LST", c.bytes);
    TestContext tc;
    EXPECT_EQ(readAll(tc.ctx(), dir / "DIRS.LST"), c.paths) << c.what;
  }
}

// What a run of the list gives and says.
struct ReadOut {
  std::vector<std::string> paths;
  std::string err;
  // Set by failures alone; a warning leaves it false, though its text still lands in err.
  bool failed = false;
};

// The messages are collected after the walk, since next() reports lines as it meets them.
ReadOut readAllSaying(const std::string& path) {
  TestContext tc;
  ReadOut out;
  out.paths = readAll(tc.ctx(), path);
  out.err = tc.err();
  out.failed = tc.reporter().failures() > 0;
  return out;
}

TEST(DirList, LineTooLongForAPathIsReportedAndPassedOver) {
  const std::string most(DirList::kMaxLine, 'p');
  // 4,095 times q, then r as byte 4,096 and s as the first byte too many. Were the surplus handed
  // out as a line of its own, it would turn up among the paths.
  const std::string over = std::string(DirList::kMaxLine - 1, 'q') + "rs";
  // The message shows 80 bytes, never half a UTF-8 character.
  const std::string accented = std::string(79, 'u') + "\xC3\xA9" + std::string(5000, 'v');
  // In `accented` the two bytes of the character lie at offsets 79 and 80. A cut at 80 would fall
  // on its second byte, so cutAt steps back to 79 and the message shows the 79 u only.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> paths;
    std::string said;  // after "LIST:", empty when nothing is
  } cases[] = {
      {"4,096 bytes are a path", most + "\nDIR2\n", {most, "DIR2"}, ""},
      {"CR bytes do not count", most + "\r\nDIR2\r\n", {most, "DIR2"}, ""},
      {"4,097 bytes are not, and the next line is read",
       "DIR1\n" + over + "\nDIR3\n",
       {"DIR1", "DIR3"},
       "2: \"" + std::string(80, 'q') + "...\" is longer than 4,096 bytes; the line is not used\n"},
      {"a last line without a newline",
       "DIR1\n" + over,
       {"DIR1"},
       "2: \"" + std::string(80, 'q') + "...\" is longer than 4,096 bytes; the line is not used\n"},
      {"a cut in a UTF-8 character",
       accented + "\nDIR2\n",
       {"DIR2"},
       "1: \"" + std::string(79, 'u') + "...\" is longer than 4,096 bytes; the line is not used\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "LIST", c.bytes);
    ReadOut out = readAllSaying(dir / "LIST");
    EXPECT_EQ(out.paths, c.paths);
    // `said` starts with the line number here, so the colon after the path is added on this side.
    EXPECT_EQ(out.err, c.said.empty() ? "" : "dirweed: " + (dir / "LIST") + ":" + c.said);
    EXPECT_EQ(out.failed, !c.said.empty());
  }
}

TEST(DirList, EveryLongLineIsReportedWithItsNumber) {
  ScratchDir dir;
  const std::string over(DirList::kMaxLine + 1, 'x');
  writeFile(dir / "LIST", over + "\n" + "DIR2\n" + over + "\n" + over + "\n" + "DIR5\n");
  ReadOut out = readAllSaying(dir / "LIST");
  EXPECT_EQ(out.paths, (std::vector<std::string>{"DIR2", "DIR5"}));
  const std::vector<std::string> said = lines(out.err);
  // Must stop the test on a mismatch, because the loop below indexes the three entries of
  // `numbers` by message.
  ASSERT_EQ(said.size(), 3u) << out.err;
  const char* numbers[] = {":1: ", ":3: ", ":4: "};
  for (size_t i = 0; i < said.size(); ++i)
    EXPECT_TRUE(startsWith(said[i], "dirweed: " + (dir / "LIST") + numbers[i])) << said[i];
  EXPECT_TRUE(out.failed);
}

TEST(DirList, CommentsAndTabsAroundPaths) {
  // 4,198 bytes, over the limit for a path. It is passed over silently because next() looks for
  // the ";" before it judges the length.
  const std::string longComment = "; " + std::string(DirList::kMaxLine + 100, 'c');
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> paths;
    std::string said;  // after "dirweed: LIST", empty when nothing is
  } cases[] = {
      {"a ; line is passed over", "; main board\nDIR1\n", {"DIR1"}, ""},
      {"so is one indented by blanks and tabs",
       "DIR1\n \t; uploads\r\nDIR2\n",
       {"DIR1", "DIR2"},
       ""},
      {"a lone ; parts sections", "DIR1\n;\nDIR2\n", {"DIR1", "DIR2"}, ""},
      {"a comment longer than a path says nothing", longComment + "\nDIR1\n", {"DIR1"}, ""},
      {"a ; after the start is part of the path", "DIR;1\n", {"DIR;1"}, ""},
      {"tabs around a path go", "\tDIR1\t\r\n", {"DIR1"}, ""},
      {"blanks and tabs mixed go", " \t DIR1 \t \nDIR2\t\n", {"DIR1", "DIR2"}, ""},
      {"a tab inside a path stays", "DIR\t1\n", {"DIR\t1"}, ""},
      {"a line of blanks and tabs ends the list as an empty one",
       "DIR1\n \t \nDIR2\n",
       {"DIR1"},
       ":2: an empty line ends the list; 1 more line was not read\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "LIST", c.bytes);
    ReadOut out = readAllSaying(dir / "LIST");
    EXPECT_EQ(out.paths, c.paths);
    // Unlike in the long-line table, `said` brings its own leading colon.
    EXPECT_EQ(out.err, c.said.empty() ? "" : "dirweed: " + (dir / "LIST") + c.said);
    // Holds for the case with unread lines too: an empty line that cuts off others is a warning,
    // as long as a path was given before it.
    EXPECT_FALSE(out.failed);
  }
}

// The failure comes from next() reaching the end with no path given, so the list has to be walked
// for it to appear.
TEST(DirList, ListThatGivesNoPathIsAFailure) {
  const struct {
    const char* what;
    std::string bytes;
    std::string warned;  // said before the failure, after "dirweed: LIST"
  } cases[] = {
      {"an empty file", "", ""},
      {"comments alone", "; nothing yet\n  ; still nothing\n", ""},
      {"an empty first line", "\nDIR1\n",
       ":1: an empty line ends the list; 1 more line was not read\n"},
      {"a line of tabs", "\t\t\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "LIST", c.bytes);
    ReadOut out = readAllSaying(dir / "LIST");
    EXPECT_TRUE(out.paths.empty());
    const std::string start = "dirweed: " + (dir / "LIST");
    // The order matters: next() warns about the lines left unread before it reports that the list
    // named nothing.
    EXPECT_EQ(out.err,
              (c.warned.empty() ? "" : start + c.warned) + start + ": names no DIR file\n");
    EXPECT_TRUE(out.failed);
  }
}

TEST(DirList, StandardInputIsRefused) {
  TestContext tc;
  ListReporter report(tc.reporter());
  DirList list(tc.ctx().platform, report, "-");
  // Asking a refused list for a path must be harmless. The constructor marks the list as over
  // before its first check, so next() returns null without reading.
  const char* first = list.next();
  EXPECT_FALSE(list.usable());
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(tc.err(), "dirweed: -: the DIR list must be a file; only the to-remove list may be - "
                      "(standard input)\n");
  EXPECT_GT(tc.reporter().failures(), 0u);
}

TEST(DirList, ADirectoryIsRefused) {
  ScratchDir dir;
  TestContext tc;
  ListReporter report(tc.reporter());
  DirList list(tc.ctx().platform, report, dir.path().c_str());
  EXPECT_FALSE(list.usable());
  EXPECT_EQ(list.next(), nullptr);
  // Reported as a system error (EISDIR), which prints the path and the system's text without the
  // "dirweed: " prefix.
  EXPECT_EQ(tc.err(), dir.path() + ": Is a directory\n");
  EXPECT_GT(tc.reporter().failures(), 0u);
}

// These bytes hold NULs as well, so the test also fixes the order of the checks: UTF-16 has to be
// recognised before the NUL check, or the message would speak of NUL bytes instead.
TEST(DirList, Utf16ListIsReportedAndUnusable) {
  const std::string paths = "DIR1\r\nDIR2\r\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"little-endian with its mark", "\xFF\xFE" + utf16(paths, false)},
      {"big-endian with its mark", "\xFE\xFF" + utf16(paths, true)},
      {"little-endian without a mark", utf16(paths, false)},
      {"big-endian without a mark", utf16(paths, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "DIRS.LST", c.bytes);
    TestContext tc;
    ListReporter report(tc.reporter());
    DirList list(tc.ctx().platform, report, (dir / "DIRS.LST").c_str());
    // Compared before next() is called, as the constructor itself reports the refusal.
    EXPECT_EQ(tc.err(),
              "dirweed: " + (dir / "DIRS.LST") +
                  ": is in UTF-16; save it as plain text (ANSI or UTF-8) and run again\n");
    EXPECT_GT(tc.reporter().failures(), 0u);
    EXPECT_FALSE(list.usable());
    EXPECT_EQ(list.next(), nullptr);
  }
}

TEST(DirList, PlainListIsUsable) {
  for (const std::string& bytes : {std::string("DIR1\n"),
                                   std::string("\xEF\xBB\xBF"
                                               "DIR1\n"),
                                   std::string("")}) {
    ScratchDir dir;
    writeFile(dir / "DIRS.LST", bytes);
    TestContext tc;
    ListReporter report(tc.reporter());
    DirList list(tc.ctx().platform, report, (dir / "DIRS.LST").c_str());
    EXPECT_TRUE(list.usable()) << bytes;
    // True even for the empty file, because nothing is walked: "names no DIR file" is reported
    // only once next() meets the end.
    EXPECT_EQ(tc.reporter().failures(), 0u) << bytes;
  }
}

// The path is looked up before it is opened, so a missing file is already reported by that lookup,
// and next() then gives nothing.
TEST(DirList, UnopenableListIsReportedAndEmpty) {
  ScratchDir dir;
  TestContext tc;
  std::vector<std::string> paths = readAll(tc.ctx(), dir / "MISSING.LST");
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(tc.err(), dir / "MISSING.LST" + ": No such file or directory\n");
  EXPECT_GT(tc.reporter().failures(), 0u);
}

TEST(DirList, ReadErrorEndsTheListAndIsAFailure) {
  ScratchDir dir;
  // Two blocks of the reader's buffer, so the second read can fail after
  // the first lines were returned.
  std::string bytes;
  // 10 lines of 5 bytes, 90 of 6 and 100 of 7 make 1,290 bytes. If the reader's first block grew
  // to that size or more, the assertion below would stop the test.
  for (int i = 0; i < 200; ++i) bytes += "DIR" + std::to_string(i) + "\n";
  ASSERT_GT(bytes.size(), TextReader::kStartBytes) << "the list takes more than one read";
  writeFile(dir / "DIRS.LST", bytes);
  // Opening the list reads it through once, for its kind; the failure is
  // set for the second read of the walk that follows.
  int openReads = 0;
  {
    // Counts the reads of opening alone, as this list is never walked; measuring them keeps the
    // test independent of how many the constructor makes.
    FaultPlatform counting;
    TestContext quiet(counting);
    ListReporter report(quiet.reporter());
    DirList list(counting, report, (dir / "DIRS.LST").c_str());
    ASSERT_TRUE(list.opened());
    openReads = counting.calls(Call::kRead);
  }
  FaultPlatform fault;
  fault.failAt(Call::kRead, openReads + 2);
  TestContext tc(fault);
  std::vector<std::string> paths = readAll(tc.ctx(), dir / "DIRS.LST");
  // Needed before front(), which is undefined on an empty vector.
  ASSERT_FALSE(paths.empty());
  // Fewer than the 200 written shows that the error really cut the walk short, while DIR0 shows
  // that paths read before it are kept.
  EXPECT_LT(paths.size(), 200u);
  EXPECT_EQ(paths.front(), "DIR0");
  EXPECT_EQ(tc.err(), dir / "DIRS.LST" + ": Input/output error\n");
  EXPECT_GT(tc.reporter().failures(), 0u);
}

}  // namespace
