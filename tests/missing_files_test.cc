// Entries whose file is gone from the download folders: said with
// --missing, removed with --remove-missing within the --max-missing guard,
// and the files no DIR file lists said with --orphans. The area here has
// 50 entries with headers and separators among them; its folder holds the
// files in other cases than the entries, and lacks 3 of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "names/entry_name.h"
#include "platform/host_path.h"
#include "support/dir_lst.h"
#include "support/host_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

const char* const kGone[] = {"FILE07.ARJ", "FILE23.ARJ", "FILE40.ZIP"};

std::string fileName(int number) {
  char name[16];
  snprintf(name, sizeof name, "FILE%02d.%s", number, number % 2 ? "ARJ" : "ZIP");
  return name;
}

bool isGone(const std::string& name) {
  for (const char* gone : kGone)
    if (name == gone) return true;
  return false;
}

// The area's lines: headers that start in column 1 like an entry, some
// with a DOS file name for their first word and a number after it, then 50
// entries, each with a description line, in two groups under a separator. `keepGone` false
// leaves out the entries whose file is gone, as a removal does.
std::string area(bool keepGone = true) {
  std::vector<std::string> rows = {
      "=====[ Utilities and Archivers ]=====", "PCBoard 15.3 Utilities", "NEW FILES THIS WEEK",
      "-------- 1995 --------", ""};
  for (int number = 1; number <= 50; ++number) {
    if (number == 26) {
      rows.push_back("----------------------------------------");
      rows.push_back("The best of 1994");
      rows.push_back("DISK1 2 of 4 follows");
    }
    const std::string name = fileName(number);
    if (!keepGone && isGone(name)) continue;
    rows.push_back(name + std::string(13 - name.size(), ' ') + "  12345  01-02-94  File " +
                   std::to_string(number));
    rows.push_back("                               | more about it");
  }
  return crlf(rows) + "\x1a";
}

// The download folder: every file of the area but the gone ones, named in
// lower or mixed case, and one file no entry lists.
void makeDownloads(const std::string& folder) {
  makeFolder(folder);
  for (int number = 1; number <= 50; ++number) {
    std::string name = fileName(number);
    if (isGone(name)) continue;
    for (size_t i = 0; i < name.size(); ++i)
      if (number % 3 != 0 || i % 2 == 0) name[i] = static_cast<char>(tolower(name[i]));
    writeFile(folder + "/" + name, "data");
  }
}

std::string missingLines() {
  std::string lines;
  for (const char* gone : kGone) lines += std::string("Missing ") + gone + "\n";
  return lines;
}

std::string removingLines() {
  std::string lines;
  for (const char* gone : kGone) lines += std::string("Removing ") + gone + "\n";
  return lines;
}

class MissingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_ / "REMOVE.LST", "");
    writeFile(dir_ / "DIR1", area());
    writeFile(dir_ / "DIRS.LST", "DIR1\r\n");
    makeDownloads(dir_ / "FILES");
    // The premises: the headers start entries by the line rule, and some
    // start with a DOS file name, so only the layout of the line tells
    // them from a file's entry.
    for (const char* header : {"-------- 1995 --------", "PCBoard 15.3 Utilities",
                               "NEW FILES THIS WEEK", "DISK1 2 of 4 follows"}) {
      EntryName name;
      ASSERT_TRUE(parseEntryName(header, &name)) << header;
      ASSERT_TRUE(isDosFileName(name.text, strlen(name.text))) << header;
    }
    for (const char* gone : kGone) ASSERT_EQ(countOf(area(), gone), 1u) << gone;
  }

  ScratchDir dir_;
};

TEST_F(MissingFiles, EachEntryWhoseFileIsGoneIsSaidAndNothingChanges) {
  RunResult r = runIn(dir_, {"-q", "--missing", "--files", "FILES", "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing DIR1\n" + missingLines() +
                       "dirweed: 1 DIR file, 0 rewritten, 0 entries removed, 3 entries missing\n");
  EXPECT_EQ(readFile(dir_ / "DIR1"), area());
  EXPECT_FALSE(fileExists(dir_ / "DIR1.BAK"));
}

// However the folder is named, the entries whose file is gone go, each
// announced by its "Removing" line alone, with their description lines,
// and the headers stay.
TEST_F(MissingFiles, RemoveMissingTakesThemOutWhereverTheFolderIsNamed) {
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"--files", {"--remove-missing", "--files", "FILES", "REMOVE.LST", "DIRS.LST"}},
      {"--files-list",
       {"--remove-missing", "--files-list", "DLPATH.LST", "REMOVE.LST", "DIRS.LST"}},
      {"a DIR.LST's download folder on a mapped drive",
       {"--remove-missing", "--drive", "C:=.", "REMOVE.LST", "DIR.LST"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "REMOVE.LST", "");
    writeFile(dir / "DIR1", area());
    writeFile(dir / "DIRS.LST", "DIR1\r\n");
    writeFile(dir / "DLPATH.LST",
              "; the board's download paths\r\n\r\n  NOWHERE-ELSE-EMPTY\r\nFILES\r\n");
    makeFolder(dir / "NOWHERE-ELSE-EMPTY");
    writeFile(dir / "DIR.LST", dirLstRecord("C:\\DIR1", "C:\\FILES\\", "Utilities"));
    makeDownloads(dir / "FILES");
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runIn(dir, args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out,
              "Processing " + std::string(c.args.back() == "DIR.LST" ? "C:\\DIR1" : "DIR1") + "\n" +
                  removingLines() +
                  "dirweed: 1 DIR file, 1 rewritten, 3 entries removed, 3 entries missing\n");
    EXPECT_EQ(readFile(dir / "DIR1"), area(false));
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), area());
  }
}

// A folder that cannot be searched would find every entry missing: the
// DIR file is left exactly as it is, and the run fails.
TEST_F(MissingFiles, RemoveMissingLeavesTheDirFileAsItIsWhenTheFolderIsWrong) {
  makeFolder(dir_ / "EMPTY");
  writeFile(dir_ / "NOAREA.LST", dirLstRecord("DIR1", "", "Utilities"));
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string said;
    int missing;  // found, though none is removed
  } cases[] = {
      {"a folder that does not exist",
       {"--remove-missing", "--files", "NOFOLDER", "REMOVE.LST", "DIRS.LST"},
       "dirweed: DIR1: download folder NOFOLDER: No such file or directory\n",
       0},
      {"an empty folder",
       {"--remove-missing", "--files", "EMPTY", "REMOVE.LST", "DIRS.LST"},
       "dirweed: DIR1: entries with no file in the download folders: 50 of 50 (100.0%), more "
       "than --max-missing 10% allows; is a folder or a drive mapping wrong?\n",
       50},
      {"3 of 50 missing, over a limit of 5%",
       {"--remove-missing", "--max-missing", "5", "--files", "FILES", "REMOVE.LST", "DIRS.LST"},
       "dirweed: DIR1: entries with no file in the download folders: 3 of 50 (6.0%), more "
       "than --max-missing 5% allows; is a folder or a drive mapping wrong?\n",
       3},
      {"no folder known",
       {"--remove-missing", "REMOVE.LST", "NOAREA.LST"},
       "dirweed: DIR1: no download folder is known for it; name one with --files FOLDER\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runIn(dir_, args);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_EQ(r.out, "Processing DIR1\ndirweed: 1 DIR file, 0 rewritten, 0 entries removed, "
                     "1 failed, " +
                         std::to_string(c.missing) + " entries missing\n");
    EXPECT_EQ(countOf(r.err, c.said), 1u) << r.err;
    EXPECT_EQ(readFile(dir_ / "DIR1"), area());
    EXPECT_FALSE(fileExists(dir_ / "DIR1.BAK"));
  }
  // At the limit, not over it: 3 of 50 is 6%.
  RunResult r = runIn(dir_, {"-q", "--remove-missing", "--max-missing", "6", "--files", "FILES",
                             "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(dir_ / "DIR1"), area(false));
}

// A dry run says what would go and changes nothing; the run itself can be
// undone like any other.
TEST_F(MissingFiles, RemoveMissingHasItsDryRunAndItsUndo) {
  const std::vector<std::string> lists = {"--files", "FILES", "REMOVE.LST", "DIRS.LST"};
  std::vector<std::string> dry = {"-q", "-n", "--remove-missing"};
  dry.insert(dry.end(), lists.begin(), lists.end());
  RunResult r = runIn(dir_, dry);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing DIR1\n" + removingLines() +
                       "dirweed: 1 DIR file, 1 would be rewritten, 3 entries would be removed, "
                       "3 entries missing\n");
  EXPECT_EQ(readFile(dir_ / "DIR1"), area());
  EXPECT_FALSE(fileExists(dir_ / "DIR1.BAK"));

  std::vector<std::string> real = {"-q", "--remove-missing"};
  real.insert(real.end(), lists.begin(), lists.end());
  r = runIn(dir_, real);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(dir_ / "DIR1"), area(false));

  r = runIn(dir_, {"-q", "--undo"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(countOf(r.out, "Restoring "), 3u) << r.out;
  EXPECT_EQ(readFile(dir_ / "DIR1"), area());
}

// The files no DIR file of the run lists, as the DIR files stand after it:
// sorted, with the path as the host has it and the name as spelt on disk.
// A file another area lists is no orphan; a name no DOS file can have is
// one without a lookup; a subfolder is no file.
TEST_F(MissingFiles, OrphansAreTheFilesNoDirFileLists) {
  writeFile(dir_ / "FILES/zz-extra.zip", "data");
  writeFile(dir_ / "FILES/Read me first.txt", "data");
  writeFile(dir_ / "FILES/OTHER.ZIP", "data");
  writeFile(dir_ / "FILES/REMOVED.ZIP", "data");
  makeFolder(dir_ / "FILES/SUBDIR");
  writeFile(dir_ / "DIR1", area().substr(0, area().size() - 1) +
                               crlf({"REMOVED.ZIP     1  01-01-94  listed before the run"}));
  writeFile(dir_ / "REMOVE.LST", "REMOVED.ZIP\r\n");
  writeFile(dir_ / "DIR2", crlf({"OTHER.ZIP       1  01-01-94  listed by another area"}));
  writeFile(dir_ / "DIRS.LST", "DIR1\r\nDIR2\r\n");
  // The folder named twice, two ways: searched once, under the first name.
  RunResult r = runIn(dir_, {"-q", "--orphans", "--files", "FILES", "--files", "./FILES/",
                             "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const auto in = [](const char* name) { return "Orphan " + hostPathIn("FILES", name) + "\n"; };
  EXPECT_EQ(r.out, "Processing DIR1\nRemoving REMOVED.ZIP\nProcessing DIR2\n" + in("REMOVED.ZIP") +
                       in("Read me first.txt") + in("zz-extra.zip") +
                       "dirweed: 2 DIR files, 1 rewritten, 1 entry removed, 3 orphans\n");
}

// A DIR file of the run that cannot be read may list any file of the
// folders: no file is called an orphan then.
TEST_F(MissingFiles, NoOrphanIsListedWhenADirFileCannotBeRead) {
  writeFile(dir_ / "FILES/zz-extra.zip", "data");
  const struct {
    const char* what;
    std::string list;
    std::vector<std::string> options;
    const char* said;
  } cases[] = {
      {"a DIR file that is not there",
       "DIR1\r\nNODIR\r\n",
       {},
       "dirweed: NODIR: cannot be read to find the orphans (No such file or directory); no "
       "orphan is listed\n"},
      {"a drive that is not mapped",
       "DIR1\r\nD:\\PCB\\DIR2\r\n",
       {"--drive", "C:=."},
       "dirweed: --orphans: not every DIR file of the run could be found (see above); no orphan "
       "is listed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir_ / "DIRS.LST", c.list);
    std::vector<std::string> args = {"-q", "--orphans", "--files", "FILES"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"REMOVE.LST", "DIRS.LST"});
    RunResult r = runIn(dir_, args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(countOf(r.out, "Orphan "), 0u) << r.out;
    // Nor a count of them, which would say there are none.
    EXPECT_EQ(countOf(r.out, "orphan"), 0u) << r.out;
    EXPECT_EQ(countOf(r.err, c.said), 1u) << r.err;
  }
}

// A listing in another layout (no size and date after the names) would
// pass for one with no missing entry: it is warned about.
TEST_F(MissingFiles, AListingWithNoEntryLaidOutAsOneIsWarnedAbout) {
  writeFile(dir_ / "DIR1",
            crlf({"FILE07.ARJ  File 7, its size and date left out", "FILE08.ZIP  File 8"}));
  RunResult r = runIn(dir_, {"-q", "--missing", "--files", "FILES", "REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing DIR1\ndirweed: 1 DIR file, 0 rewritten, 0 entries removed, "
                   "0 entries missing\n");
  EXPECT_EQ(r.err, "dirweed: DIR1: no line of it is laid out as a file's entry (a name, its size, "
                   "its date), so none was looked up\n");
}

// An area whose download folder cannot be found on this host is said, and
// fails the run, when only the orphans are looked for too.
// Under --drive, so is one whose folder names no drive: DIR.LST is read
// only below the mapped drives.
TEST_F(MissingFiles, AnAreaFolderThatCannotBeMappedFailsTheOrphanSearch) {
  const struct {
    const char* folder;
    std::string said;
  } cases[] = {
      {"D:\\PCB\\DL1\\", "drive D: is not mapped"},
      {"FILES", "download folder FILES (DIR.LST record 1) names no drive; with --drive, DIR.LST "
                "is read only below the mapped drives"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    writeFile(dir_ / "DIR.LST", dirLstRecord("C:\\DIR1", c.folder, "Utilities"));
    RunResult r = runIn(dir_, {"-q", "--orphans", "--drive", "C:=.", "REMOVE.LST", "DIR.LST"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(countOf(r.err, "dirweed: C:\\DIR1: "), 1u) << r.err;
    EXPECT_EQ(countOf(r.err, c.said), 1u) << r.err;
    EXPECT_EQ(countOf(r.err, "; its folder is not searched for orphans\n"), 1u) << r.err;
    EXPECT_EQ(countOf(r.out, "Orphan "), 0u) << r.out;
    // No count: the folder not searched may hold any number of them.
    EXPECT_EQ(r.out, "Processing C:\\DIR1\ndirweed: 1 DIR file, 0 rewritten, 0 entries removed\n");
  }
}

// A download folder that cannot be listed is said; the files of the others
// are still listed, but they are not counted: "1 orphan" would say that is
// all there are.
TEST_F(MissingFiles, NoOrphanCountWhenAFolderCannotBeListed) {
  writeFile(dir_ / "FILES/zz-extra.zip", "data");
  writeFile(dir_ / "A-FILE", "not a folder");
  const struct {
    const char* what;
    const char* folder;
  } cases[] = {
      {"a folder that is not there", "NOWHERE"},
      {"a file, not a folder", "A-FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = runIn(dir_, {"-q", "--no-journal", "-n", "--orphans", "--files", "FILES",
                               "--files", c.folder, "REMOVE.LST", "DIRS.LST"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(countOf(r.out, "Orphan " + hostPathIn("FILES", "zz-extra.zip") + "\n"), 1u) << r.out;
    EXPECT_EQ(countOf(r.out, "orphan"), 0u) << r.out;
    // The system's reason, whatever the host calls it.
    EXPECT_EQ(countOf(r.err, std::string(c.folder) + ": "), 1u) << r.err;
  }
}

TEST_F(MissingFiles, FolderOptionsWithoutASearchAreRefused) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--files", "FILES", "REMOVE.LST", "DIRS.LST"},
       "dirweed: --files goes with --missing, --remove-missing or --orphans\n"},
      {{"--missing", "--max-missing", "5", "--files", "FILES", "REMOVE.LST", "DIRS.LST"},
       "dirweed: --max-missing goes with --remove-missing\n"},
      {{"--orphans", "REMOVE.LST", "DIRS.LST"},
       "dirweed: --orphans: no download folder is known; name one with --files FOLDER or "
       "--files-list FILE, or give the board's DIR.LST\n"},
      {{"--missing", "--files-list", "NOLIST", "REMOVE.LST", "DIRS.LST"},
       "NOLIST: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    RunResult r = runIn(dir_, c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(countOf(r.err, c.said), 1u) << r.err;
    EXPECT_EQ(readFile(dir_ / "DIR1"), area());
  }
}

}  // namespace
