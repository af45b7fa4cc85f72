// The board's own lists: PCBoard's binary DIR.LST (records of 96 bytes, one
// per file area) read as a list of DIR files, and several lists in one run.
// The DIR.LST files are built here from the record layout: the DIR file's
// path (30 bytes), the download folder (30), the description (35) and the
// sort type (1), text padded with blanks or NUL bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/dir_lst.h"
#include "support/host_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const std::string kDir1 =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone",
          "                               | gone too", "LAST.ZIP    3  01-01-94  kept"});
const std::string kDir1Filtered =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "LAST.ZIP    3  01-01-94  kept"});

TEST(BoardLists, ADirLstIsReadRecordByRecord) {
  ScratchDir dir;
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
  // A path of exactly 30 characters fills its field: no padding, no NUL.
  const std::string longName = "AREA_WITH_A_LONG_NAME_DIR_0001";
  ASSERT_EQ(longName.size(), 30u);
  for (const std::string& name : {std::string("DIR1"), std::string("DIR2"), longName})
    writeFile(dir / name, kDir1);
  const std::string list = dirLstRecord("DIR1", "FILES1", "Main files", Pad::kBlanks) +
                           dirLstRecord("", "", "", Pad::kNuls, 0) +  // an area slot left empty
                           dirLstRecord(" DIR2 ", "FILES2", "Utilities", Pad::kNuls) +
                           dirLstRecord(longName, "FILES3", "Games", Pad::kNuls);
  ASSERT_EQ(list.size(), 4 * 96u);
  ASSERT_EQ(list.find('\n'), std::string::npos);
  writeFile(dir / "DIR.LST", list);

  RunResult r = runIn(dir, {"REMOVE.LST", "DIR.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR2\nRemoving DROP.ZIP\n"
                   "Processing " +
                       longName +
                       "\nRemoving DROP.ZIP\n"
                       "dirweed: 3 DIR files, 3 rewritten, 3 entries removed\n");
  EXPECT_EQ(countOf(r.err, "dirweed: DIR.LST: PCBoard directory list, 3 areas\n"), 1u) << r.err;
  for (const std::string& name : {std::string("DIR1"), std::string("DIR2"), longName}) {
    EXPECT_EQ(readFile(dir / name), kDir1Filtered) << name;
    EXPECT_EQ(readFile(dir / (name + ".BAK")), kDir1) << name;
  }
  EXPECT_EQ(readFile(dir / "DIR.LST"), list);
}

// A list that holds NUL bytes is no text list; cut short or with a byte too
// many, a DIR.LST is no DIR.LST either. Either way nothing is touched.
TEST(BoardLists, ABinaryListThatIsNoWholeDirLstIsRefused) {
  const std::string whole = dirLstRecord("DIR1", "FILES1", "Main files");
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"95 bytes", whole.substr(0, 95), "its 95 bytes are no whole number of 96-byte records"},
      {"97 bytes", whole + std::string(1, '\0'),
       "its 97 bytes are no whole number of 96-byte records"},
      {"records with a line end", whole + "\n" + whole.substr(0, 95), "that holds no line end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
    writeFile(dir / "DIR1", kDir1);
    writeFile(dir / "DIR.LST", c.bytes);
    RunResult r = runIn(dir, {"REMOVE.LST", "DIR.LST"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kNoAnsi) + kPlainBanner +
                         "dirweed: DIR.LST: holds NUL bytes, so it is no list of paths, and it "
                         "is no PCBoard DIR.LST either (" +
                         c.reason + "); no DIR file was touched\n");
    EXPECT_EQ(readFile(dir / "DIR1"), kDir1);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR.LST", "DIR1", "REMOVE.LST"}));
  }
}

// With --drive the board's paths are read only below the mapped drives: a
// record whose path names no drive, rooted or not, is refused by its
// number, and the file the host would find there is not touched. Without
// --drive the same record is a host path, used as given.
TEST(BoardLists, UnderDriveARecordWithoutADriveIsRefused) {
  ScratchDir dir;
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
  makeFolder(dir / "c");
  writeFile(dir / "c/DIR1", kDir1);
  writeFile(dir / "DIR4", kDir1);
  writeFile(dir / "DIR.LST",
            dirLstRecord("C:\\DIR1", "", "Main") + dirLstRecord("\\PCB\\DIR2", "", "") +
                dirLstRecord("/tmp/o/DIR3", "", "") + dirLstRecord("DIR4", "", ""));
  RunResult r = runIn(dir, {"--drive", "C:=c", "REMOVE.LST", "DIR.LST"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "Processing C:\\DIR1\nRemoving DROP.ZIP\n"
                   "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\n");
  const char* const refused[] = {"record 2: \\PCB\\DIR2", "record 3: /tmp/o/DIR3",
                                 "record 4: DIR4"};
  for (const char* what : refused)
    EXPECT_EQ(countOf(r.err, std::string("dirweed: DIR.LST: ") + what +
                                 " names no drive; with --drive, DIR.LST is read only below the "
                                 "mapped drives, so the area is skipped\n"),
              1u)
        << r.err;
  EXPECT_EQ(readFile(dir / "c/DIR1"), kDir1Filtered);
  EXPECT_EQ(readFile(dir / "DIR4"), kDir1);
  EXPECT_FALSE(fileExists(dir / "DIR4.BAK"));

  // Without --drive, as the host reads it.
  writeFile(dir / "DIR.LST", dirLstRecord("DIR4", "", ""));
  r = runIn(dir, {"REMOVE.LST", "DIR.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(dir / "DIR4"), kDir1Filtered);
}

TEST(BoardLists, SeveralListsAreWalkedInOrderAndAPathInTwoIsRewrittenOnce) {
  ScratchDir dir;
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
  for (const char* name : {"DIR1", "DIR2", "DIR3"}) writeFile(dir / name, kDir1);
  writeFile(dir / "DIRS.LST", "DIR1\r\nDIR2\r\n");
  writeFile(dir / "DIR.LST",
            dirLstRecord("DIR2", "FILES2", "Utilities") + dirLstRecord("DIR3", "FILES3", "Games"));
  RunResult r = runIn(dir, {"REMOVE.LST", "DIRS.LST", "DIR.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing DIR1\nRemoving DROP.ZIP\nProcessing DIR2\nRemoving DROP.ZIP\n"
                   "Processing DIR2\nProcessing DIR3\nRemoving DROP.ZIP\n"
                   "dirweed: 4 DIR files, 3 rewritten, 3 entries removed\n");
  EXPECT_EQ(countOf(r.err, "dirweed: DIR2: already rewritten in this run; not rewritten again\n"),
            1u)
      << r.err;
  for (const char* name : {"DIR1", "DIR2", "DIR3"}) {
    EXPECT_EQ(readFile(dir / name), kDir1Filtered) << name;
    // Rewritten once: the backup holds the file as it was before the run.
    EXPECT_EQ(readFile(dir / (std::string(name) + ".BAK")), kDir1) << name;
  }
}

// Every list is opened and looked through before any DIR file is touched:
// a later list that cannot be read keeps the earlier lists' files as they
// are too.
TEST(BoardLists, AListThatCannotBeReadKeepsEveryDirFileAsItIs) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {"a missing list",
       {"REMOVE.LST", "DIRS.LST", "MISSING.LST"},
       "MISSING.LST: No such file or directory\n"},
      {"a list in UTF-16",
       {"REMOVE.LST", "DIRS.LST", "WIDE.LST"},
       "dirweed: WIDE.LST: is in UTF-16; save it as plain text (ANSI or UTF-8) and run again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
    writeFile(dir / "DIR1", kDir1);
    writeFile(dir / "DIRS.LST", "DIR1\r\n");
    writeFile(dir / "WIDE.LST", std::string("\xff\xfe"
                                            "D\0I\0R\0"
                                            "1\0\r\0\n\0",
                                            14));
    RunResult r = runIn(dir, c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Processing"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(dir / "DIR1"), kDir1);
    EXPECT_FALSE(fileExists(dir / "DIR1.BAK"));
  }
}

}  // namespace
