/*
 * Writes small list files into scratch folders, reads them through DirList and checks the paths,
 * the error text and the failure flag. Opening and the UTF-16 check happen in the constructor, so
 * tests that expect their messages start capturing before a DirList exists. The failure flag
 * outlives each list and is reset before it is checked.
 */
#include "app/dirlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/error_report.h"
#include "support/fault_platform.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

std::vector<std::string> readAll(const std::string& path) {
  DirList list(path.c_str());
  // The pointer from next() leads into a line buffer that the following call refills, so each path
  // is copied at once.
  std::vector<std::string> paths;
  while (const char* p = list.next()) paths.push_back(p);
  return paths;
}

struct ListCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> paths;
};

TEST(DirList, LineRules) {
  const std::string hundred(100, 'a');
  const std::string eighty(80, 'b');
  // Escapes such as "\x1a" "DIR3" are split because a hex escape takes every hex digit after it,
  // and the D would join the number. Length counts the newline: "X\n" is 2 and is returned, a
  // final "X" is 1 and ends the list.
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
      {"Ctrl-Z ends the list", "DIR1\nDIR2\x1a" "DIR3\n", {"DIR1", "DIR2"}},
      {"trailing and inner blanks stay", "DIR 1   \n", {"DIR 1   "}},
      {"a UTF-8 byte-order mark first is skipped", "\xEF\xBB\xBF" "DIR1\r\nDIR2\r\n",
       {"DIR1", "DIR2"}},
      {"one later is part of the path", "DIR1\n\xEF\xBB\xBF" "DIR2\n",
       {"DIR1", "\xEF\xBB\xBF" "DIR2"}},
      {"an empty file", "", {}},
  };
  for (const ListCase& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DIRS.LST", c.bytes);
    EXPECT_EQ(readAll(dir / "DIRS.LST"), c.paths) << c.what;
  }
}


// The cases without a mark show that detection cannot rest on the mark alone. The message must
// come from the constructor, as capture ends before next() is called.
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
    // Without this reset, the failure of the first encoding could satisfy the check for the later
    // ones.
    resetFailures();
    testing::internal::CaptureStderr();
    DirList list((dir / "DIRS.LST").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "dirweed: " + (dir / "DIRS.LST") +
                       ": is in UTF-16; save it as plain text (ANSI or UTF-8) and run again\n");
    EXPECT_TRUE(failureReported());
    EXPECT_FALSE(list.usable());
    EXPECT_EQ(list.next(), nullptr);
  }
}

// Usable does not mean that there are paths: an empty file passes too.
TEST(DirList, PlainListIsUsable) {
  for (const std::string& bytes : {std::string("DIR1\n"), std::string("\xEF\xBB\xBF" "DIR1\n"),
                                   std::string("")}) {
    ScratchDir dir;
    writeFile(dir / "DIRS.LST", bytes);
    resetFailures();
    DirList list((dir / "DIRS.LST").c_str());
    EXPECT_TRUE(list.usable()) << bytes;
    EXPECT_FALSE(failureReported()) << bytes;
  }
}

// The open error comes from printError, so its expected text lacks the "dirweed: " that the UTF-16
// note has.
TEST(DirList, UnopenableListIsReportedAndEmpty) {
  ScratchDir dir;
  resetFailures();
  testing::internal::CaptureStderr();
  std::vector<std::string> paths = readAll(dir / "MISSING.LST");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(err, dir / "MISSING.LST" + ": No such file or directory\n");
  EXPECT_TRUE(failureReported());
}

TEST(DirList, ReadErrorEndsTheListAndIsAFailure) {
  ScratchDir dir;
  // Two blocks of the reader's buffer, so the second read can fail after
  // the first lines were returned.
  std::string bytes;
  // Ten lines of 5 bytes, ninety of 6 and a hundred of 7 make 1,290 bytes.
  for (int i = 0; i < 200; ++i) bytes += "DIR" + std::to_string(i) + "\n";
  writeFile(dir / "DIRS.LST", bytes);
  FaultPlatform fault;
  fault.failAt(Call::kRead, 2);
  setHost(&fault);
  resetFailures();
  testing::internal::CaptureStderr();
  std::vector<std::string> paths = readAll(dir / "DIRS.LST");
  std::string err = testing::internal::GetCapturedStderr();
  // The fault platform is a local, and the ASSERT below can leave the test early, so it is taken
  // out first.
  setHost(nullptr);
  // front() on an empty vector is undefined, hence ASSERT here and not EXPECT.
  ASSERT_FALSE(paths.empty());
  EXPECT_LT(paths.size(), 200u);
  EXPECT_EQ(paths.front(), "DIR0");
  EXPECT_EQ(err, dir / "DIRS.LST" + ": Input/output error\n");
  EXPECT_TRUE(failureReported());
}

}  // namespace
