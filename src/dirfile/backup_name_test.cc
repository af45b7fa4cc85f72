/*
 * Pins down, by tables of inputs and exact results, how a line of the DIR list becomes the name of
 * the file to open and the name of its backup. Two helpers build the expected refusal texts from
 * the path as given, so the wording is checked to the character. The work is on strings alone: no
 * path here has to exist on the host. The tests share no state and can run in any order.
 */
#include "dirfile/backup_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The reasons for a refusal, as the caller says them (with a newline of
// its own after them).
std::string cannotSplit(const std::string& path) {
  return "Unable to split '" + path + "' into components";
}

std::string hasBak(const std::string& path) {
  // The path is quoted with its blanks: "DIR1.BAK   " keeps all three before the closing quote,
  // although they are ignored when the extension is judged.
  return "File '" + path + "' already has extension '.BAK'.  Can't make backup.";
}

struct NameCase {
  const char* what;
  std::string path;
  std::string backup;  // empty: refused, with `problem`
  std::string problem;
};

// The rows also fix which rule wins. ".BAK" is refused for having no base name, not for being a
// backup, and a colon marks a drive in "C:DIR1" but belongs to the name in "AB:C.LST".
TEST(BackupName, Table) {
  // 72 characters with its two slashes, so past the 65 that its row speaks of.
  const std::string longDirectory = "/" + std::string(70, 'd') + "/";
  const NameCase cases[] = {
      {"no extension", "DIR1", "DIR1.BAK", ""},
      {"drive and directory", "C:\\PCB\\DIR1.LST", "C:\\PCB\\DIR1.BAK", ""},
      {"the extension is the last dot's", "A.B.LST", "A.B.BAK", ""},
      {"a dot in a directory is no extension", "/pcb/dirs.d/DIR1", "/pcb/dirs.d/DIR1.BAK", ""},
      {"slashes separate too", "/pcb/dirs/DIR1.LST", "/pcb/dirs/DIR1.BAK", ""},
      {"mixed separators", "C:/PCB\\DIR1.LST", "C:/PCB\\DIR1.BAK", ""},
      {"drive without directory", "C:DIR1", "C:DIR1.BAK", ""},
      {"a colon later is part of the name", "AB:C.LST", "AB:C.BAK", ""},
      {"trailing blanks", "DIR1.LST   ", "DIR1.BAK", ""},
      {"trailing blanks, no extension", "C:\\PCB\\DIR1   ", "C:\\PCB\\DIR1.BAK", ""},
      {"blanks before the extension", "DIR1  .LST", "DIR1.BAK", ""},
      {"leading blanks", "   DIR1.LST", "DIR1.BAK", ""},
      {"a base name longer than 8", "LONGDIRNAME.LST", "LONGDIRNAME.BAK", ""},
      {"an extension longer than 4", "DIR1.BAKUP", "DIR1.BAK", ""},
      // A cut directory would point the backup into another folder.
      {"a directory of more than 65 characters is kept whole", longDirectory + "DIR1.LST",
       longDirectory + "DIR1.BAK", ""},
      {"empty", "", "", cannotSplit("")},
      {"all blanks", "    ", "", cannotSplit("    ")},
      {"ends in a backslash", "C:\\PCB\\", "", cannotSplit("C:\\PCB\\")},
      {"ends in a slash", "/pcb/dirs/", "", cannotSplit("/pcb/dirs/")},
      {"ends in a separator, then blanks", "/pcb/dirs/   ", "", cannotSplit("/pcb/dirs/   ")},
      {"a drive alone", "C:", "", cannotSplit("C:")},
      {"a drive alone, then blanks", "C:  ", "", cannotSplit("C:  ")},
      {"dot", ".", "", cannotSplit(".")},
      {"dot dot", "..", "", cannotSplit("..")},
      {"dot dot after a directory", "C:\\PCB\\..", "", cannotSplit("C:\\PCB\\..")},
      {"dot dot, then blanks", "/pcb/..  ", "", cannotSplit("/pcb/..  ")},
      {"an extension alone", ".LST", "", cannotSplit(".LST")},
      {".BAK alone is no base name, not a backup", ".BAK", "", cannotSplit(".BAK")},
      {".BAK alone after a directory", "C:\\PCB\\.BAK", "", cannotSplit("C:\\PCB\\.BAK")},
      {"a backup already", "DIR1.BAK", "", hasBak("DIR1.BAK")},
      {"case is ignored", "DIR1.bak", "", hasBak("DIR1.bak")},
      {"trailing blanks after .BAK", "DIR1.BAK   ", "", hasBak("DIR1.BAK   ")},
      {"a backup in a directory", "C:\\PCB\\DIR1.Bak", "", hasBak("C:\\PCB\\DIR1.Bak")},
  };
  for (const NameCase& c : cases) {
    // Fresh strings for each row, so a result left from the row before cannot pass for this one's.
    std::string backup;
    std::string problem;
    const bool made = makeBackupName(c.path.c_str(), &backup, &problem);
    EXPECT_EQ(problem, c.problem) << c.what;
    // Success is not a column of its own: a row without a problem text must be made, a row with
    // one must be refused.
    EXPECT_EQ(made, c.problem.empty()) << c.what;
    // For a refused row this requires the backup name to be still empty.
    EXPECT_EQ(backup, c.backup) << c.what;
  }
}

// The name every file operation uses: blanks on either side are no part of
// it, so the DIR file and its backup are looked for in the same folder.
TEST(BackupName, FileNameDropsTheBlanksAroundThePath) {
  const struct {
    std::string path;
    std::string file;
  } cases[] = {
      {"DIR1", "DIR1"},
      {"  sub/DIR1", "sub/DIR1"},
      {"sub/DIR1   ", "sub/DIR1"},
      {"  sub/my DIR1  ", "sub/my DIR1"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileName(c.path.c_str()), c.file) << "'" << c.path << "'";
    // A path of blanks alone has no base name, so no backup name can be made from it.
    if (!c.file.empty()) {
      std::string backup;
      std::string problem;
      EXPECT_TRUE(makeBackupName(c.path.c_str(), &backup, &problem)) << problem;
      // Compares what stands up to the last '/': "sub/" for "sub/DIR1". Without a slash, rfind
      // gives npos, adding 1 wraps to 0, and both sides are empty.
      EXPECT_EQ(backup.substr(0, backup.rfind('/') + 1), c.file.substr(0, c.file.rfind('/') + 1))
          << "'" << c.path << "': the backup is in the DIR file's folder";
    }
  }
}

// The cut stops at the first character from the end that is not 0x20: "A \t " loses one blank, and
// the tab shields the blank before it.
TEST(BackupName, TrimTrailingSpaces) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},         {"   ", ""},    {"DIR1", "DIR1"}, {"DIR1   ", "DIR1"},
      {"A B  ", "A B"}, {"  A", "  A"}, {"A\t", "A\t"},   {"A \t ", "A \t"},
  };
  for (const auto& c : cases) {
    // The trim works in place and the row is const, so it gets a copy.
    std::string text = c.text;
    trimTrailingSpaces(&text);
    EXPECT_EQ(text, c.trimmed) << "'" << c.text << "'";
  }
}

}  // namespace
