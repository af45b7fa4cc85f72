// The text of the two lists through the built binary: comment lines of the
// to-remove list and names that start with "#", a UTF-8 byte-order mark at
// the start of either list, and a list saved in UTF-16, which ends the run
// before any DIR file is touched.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/folder_state.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

// What standard error starts with on a run without a terminal.
std::string opening() { return std::string(kNoAnsi) + kPlainBanner; }

RunResult run(const ScratchDir& dir, std::vector<std::string> options = {}) {
  RunOptions how;
  how.cwd = dir.path();
  how.environment.push_back({"NO_COLOR", std::nullopt});
  options.push_back("REMOVE.LST");
  options.push_back("DIRS.LST");
  return runBinary(dirweedBinary(), options, how);
}


std::string utf16Refused(const std::string& list) {
  return "dirweed: " + list +
         ": is in UTF-16; save it as plain text (ANSI or UTF-8) and run again\n";
}

// Two DIR files, each with an entry the list names.
void writeBoard(const ScratchDir& dir) {
  writeFile(dir / "DIR1", crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "   | gone too"}) + "\x1a");
  writeFile(dir / "DIR2", crlf({"DROP.ZIP 3 gone", "OTHER.ZIP 4 kept"}));
}

const std::string kRemoveList = crlf({"; this month", "DROP.ZIP  superseded"});
const std::string kDirList = crlf({"DIR1", "DIR2"});

TEST(ListText, NameThatStartsWithHashIsRemovedAndHashCommentsAreNot) {
  ScratchDir dir;
  const std::string original = crlf({
      "=====[  Games  ]=====",
      "#1GAME.ZIP      12000  01-01-94  Game number one",
      "                               | uploaded twice",
      "#N4@J1PS).ZIP   13000  02-02-94  Kept: its listing is a comment",
      "GAME.ZIP        14000  03-03-94  Kept: listed after a ;",
      "#OLD            15000  04-04-94  Gone: the token is a DOS name",
      "LAST.ZIP        16000  05-05-94  Kept",
  });
  writeFile(dir / "GAMES.DIR", original);
  writeFile(dir / "DIRS.LST", "GAMES.DIR\r\n");
  writeFile(dir / "REMOVE.LST", crlf({"# games uploaded twice", "#", "##########", "#1game.zip",
                                      "#N4@J1PS).ZIP", ";GAME.ZIP", "#OLD   a name too"}));
  RunResult r = run(dir);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing GAMES.DIR\nRemoving #1GAME.ZIP\nRemoving #OLD\n"
                   "dirweed: 1 DIR file, 1 rewritten, 2 entries removed\n");
  EXPECT_EQ(r.err, opening()) << "comments are not warned about";
  EXPECT_EQ(readFile(dir / "GAMES.DIR"),
            crlf({
                "=====[  Games  ]=====",
                "#N4@J1PS).ZIP   13000  02-02-94  Kept: its listing is a comment",
                "GAME.ZIP        14000  03-03-94  Kept: listed after a ;",
                "LAST.ZIP        16000  05-05-94  Kept",
            }));
  EXPECT_EQ(readFile(dir / "GAMES.BAK"), original);
}

// As a Windows editor saves "UTF-8": the byte-order mark first is skipped,
// so the first name is found and the first path opened.
TEST(ListText, Utf8ByteOrderMarkOnEitherListIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char* what;
    bool onRemoveList;
    bool onDirList;
  } cases[] = {
      {"the to-remove list", true, false},
      {"the DIR list", false, true},
      {"both", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeBoard(dir);
    writeFile(dir / "REMOVE.LST", (c.onRemoveList ? mark : "") + crlf({"DROP.ZIP", "NONE.ZIP"}));
    writeFile(dir / "DIRS.LST", (c.onDirList ? mark : "") + kDirList);
    RunResult r = run(dir);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR2\nRemoving DROP.ZIP\n"
                     "dirweed: 2 DIR files, 2 rewritten, 2 entries removed\n");
    EXPECT_EQ(r.err, opening());
    EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP 1 kept"}) + "\x1a");
    EXPECT_EQ(readFile(dir / "DIR2"), crlf({"OTHER.ZIP 4 kept"}));
    EXPECT_TRUE(fileExists(dir / "DIR1.BAK"));
    EXPECT_TRUE(fileExists(dir / "DIR2.BAK"));
  }
}

struct Utf16Case {
  const char* what;
  bool bigEndian;
  bool marked;
};

const Utf16Case kUtf16Cases[] = {
    {"little-endian with its mark", false, true},
    {"big-endian without a mark", true, false},
};

std::string inUtf16(const std::string& text, const Utf16Case& c) {
  const std::string mark = c.bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  return (c.marked ? mark : "") + utf16(text, c.bigEndian);
}

// Read as bytes, no name of a UTF-16 list would match, and every DIR file
// would be rewritten (its older backup replaced) for nothing.
TEST(ListText, Utf16RemoveListEndsTheRunBeforeAnyDirFile) {
  for (const Utf16Case& c : kUtf16Cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeBoard(dir);
    writeFile(dir / "DIR2.BAK", "older backup");
    writeFile(dir / "REMOVE.LST", inUtf16(kRemoveList, c));
    writeFile(dir / "DIRS.LST", kDirList);
    const FolderState before = stateOf(dir);
    RunResult r = run(dir);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, opening() + utf16Refused("REMOVE.LST"));
    EXPECT_EQ(stateOf(dir), before) << describe(stateOf(dir));
  }
}

// A UTF-16 DIR list ends the run as soon as it is found, before the
// to-remove list is read: with --unmatched, no name is reported as not
// found either.
TEST(ListText, Utf16DirListEndsTheRunBeforeAnything) {
  for (const Utf16Case& c : kUtf16Cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeBoard(dir);
    writeFile(dir / "DIR2.BAK", "older backup");
    writeFile(dir / "REMOVE.LST", kRemoveList);
    writeFile(dir / "DIRS.LST", inUtf16(kDirList, c));
    const FolderState before = stateOf(dir);
    RunResult r = run(dir, {"--unmatched"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, opening() + utf16Refused("DIRS.LST"));
    EXPECT_EQ(stateOf(dir), before) << describe(stateOf(dir));
  }
}

}  // namespace
