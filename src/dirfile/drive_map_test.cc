#include "dirfile/drive_map.h"

#include <errno.h>
#include "support/host_files.h"

#include <gtest/gtest.h>

#include <string>

#include "report/reporter.h"
#include "support/fault_platform.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

// A board folder whose names are in other cases than a DOS list writes
// them, and a file beside it that no mapped path may reach:
//   Board/Pcb/Main/DIR1, dir2.lst, DIR3, dir3
//   Board/Pcb/Conf/
//   Secret
class BoardFolder {
 public:
  BoardFolder() {
    for (const char* folder : {"Board", "Board/Pcb", "Board/Pcb/Main", "Board/Pcb/Conf"})
      makeFolder(scratch_ / folder);
    for (const char* file : {"DIR1", "dir2.lst", "DIR3", "dir3"})
      writeFile(board() + "/Pcb/Main/" + file, "x");
    writeFile(scratch_ / "Secret", "x");
  }
  std::string board() const { return scratch_ / "Board"; }

 private:
  ScratchDir scratch_;
};

struct Outcome {
  bool usable = false;
  std::string hostPath;
  std::string messages;  // standard error
  bool failure = false;
};

Outcome resolveOne(const DriveMap& map, const std::string& path, const std::string& shown) {
  Outcome outcome;
  resetFailures();
  testing::internal::CaptureStderr();
  outcome.usable = map.resolve(path, shown.c_str(), &outcome.hostPath);
  outcome.messages = testing::internal::GetCapturedStderr();
  outcome.failure = failureReported();
  return outcome;
}

Outcome resolveOne(const DriveMap& map, const std::string& path) {
  return resolveOne(map, path, path);
}

DriveMap mapOf(const std::string& mapping) {
  DriveMap map;
  std::string problem;
  EXPECT_TRUE(map.add(mapping, &problem)) << mapping << ": " << problem;
  return map;
}

struct FoundCase {
  const char* what;
  const char* path;
  const char* below;  // the host path below the board folder; "" for the folder
};

TEST(DriveMap, FindsEachComponentBelowTheMappedFolder) {
  BoardFolder fixture;
  // The mapping's letter in lower case; the list's in either.
  const DriveMap map = mapOf("c:=" + fixture.board());
  const FoundCase cases[] = {
      {"backslashes, names in another case", "C:\\PCB\\MAIN\\DIR1", "Pcb/Main/DIR1"},
      {"forward slashes, lower-case drive", "c:/pcb/main/dir1", "Pcb/Main/DIR1"},
      {"no separator after the colon reads from the root", "C:PCB\\MAIN\\DIR1",
       "Pcb/Main/DIR1"},
      {"upper case finds a lower-case file", "C:\\PCB\\MAIN\\DIR2.LST", "Pcb/Main/dir2.lst"},
      {"doubled separators and dot components", "C:\\\\PCB/.\\MAIN//./DIR2.LST",
       "Pcb/Main/dir2.lst"},
      {"dot-dot goes up one component", "C:\\PCB\\CONF\\..\\MAIN\\DIR1", "Pcb/Main/DIR1"},
      {"dot-dot stops at the mapped folder", "C:\\..\\..\\SECRET", "SECRET"},
      {"and names are found again after it", "C:\\..\\PCB\\MAIN\\DIR1", "Pcb/Main/DIR1"},
      {"the exact case wins over another", "C:\\PCB\\MAIN\\DIR3", "Pcb/Main/DIR3"},
      {"the exact case wins, lower case", "C:\\PCB\\MAIN\\dir3", "Pcb/Main/dir3"},
      {"a missing file is kept as written", "C:\\PCB\\MAIN\\NEW.LST", "Pcb/Main/NEW.LST"},
      {"below a missing folder all is kept as written", "C:\\PCB\\GONE\\DIR1",
       "Pcb/GONE/DIR1"},
      {"a file where a folder is needed", "C:\\PCB\\MAIN\\DIR1\\DIR2.LST",
       "Pcb/Main/DIR1/DIR2.LST"},
      {"the drive alone is the folder", "C:", ""},
      {"the drive's root is the folder", "C:\\", ""},
  };
  for (const FoundCase& c : cases) {
    Outcome got = resolveOne(map, c.path);
    const std::string expected =
        *c.below ? fixture.board() + "/" + c.below : fixture.board();
    EXPECT_TRUE(got.usable) << c.what;
    EXPECT_EQ(got.hostPath, expected) << c.what;
    EXPECT_EQ(got.messages, "") << c.what;
    EXPECT_FALSE(got.failure) << c.what;
  }
}

TEST(DriveMap, TwoNamesInOtherCasesAreAnError) {
  BoardFolder fixture;
  const DriveMap map = mapOf("C:=" + fixture.board());
  // The message shows the line as listed, blanks and all.
  Outcome got = resolveOne(map, "C:\\PCB\\MAIN\\Dir3", "  C:\\PCB\\MAIN\\Dir3 ");
  EXPECT_FALSE(got.usable);
  EXPECT_EQ(got.messages, "dirweed:   C:\\PCB\\MAIN\\Dir3 : both \"DIR3\" and \"dir3\" in " +
                              fixture.board() +
                              "/Pcb/Main match \"Dir3\"; write the name in its exact case\n");
  EXPECT_TRUE(got.failure);
}

TEST(DriveMap, ThreeNamesInOtherCasesAreAllNamed) {
  BoardFolder fixture;
  writeFile(fixture.board() + "/Pcb/Main/Dir3", "x");
  const DriveMap map = mapOf("C:=" + fixture.board());
  Outcome got = resolveOne(map, "C:\\PCB\\MAIN\\dIR3");
  EXPECT_FALSE(got.usable);
  EXPECT_EQ(got.messages, "dirweed: C:\\PCB\\MAIN\\dIR3: \"DIR3\", \"Dir3\" and \"dir3\" in " +
                              fixture.board() +
                              "/Pcb/Main all match \"dIR3\"; write the name in its exact case\n");
  EXPECT_TRUE(got.failure);
}

TEST(DriveMap, DriveThatIsNotMappedIsAnError) {
  BoardFolder fixture;
  const DriveMap map = mapOf("C:=" + fixture.board());
  Outcome got = resolveOne(map, "d:\\PCB\\DIR1", "d:\\PCB\\DIR1   ");
  EXPECT_FALSE(got.usable);
  EXPECT_EQ(got.messages,
            "dirweed: d:\\PCB\\DIR1   : drive D: is not mapped (map it with --drive D:=FOLDER)\n");
  EXPECT_TRUE(got.failure);
}

TEST(DriveMap, FolderThatCannotBeListedIsAnError) {
  BoardFolder fixture;
  const DriveMap map = mapOf("C:=" + fixture.board());
  FaultPlatform fault;
  fault.failAt(Call::kListFolder, 1, EACCES);
  setHost(&fault);
  Outcome got = resolveOne(map, "C:\\PCB\\MAIN\\DIR1");
  setHost(nullptr);
  EXPECT_FALSE(got.usable);
  EXPECT_EQ(got.messages, "dirweed: C:\\PCB\\MAIN\\DIR1: cannot look for \"PCB\" in " +
                              fixture.board() + ": Permission denied\n");
  EXPECT_TRUE(got.failure);
}

TEST(DriveMap, WithoutMappingsEveryPathIsUsedAsListed) {
  BoardFolder fixture;
  const DriveMap map;
  EXPECT_TRUE(map.empty());
  for (const std::string& path :
       {std::string("C:\\PCB\\MAIN\\DIR1"), std::string("c:/pcb/main/dir1"),
        fixture.board() + "/PCB/MAIN/DIR1", std::string("Z:"), std::string("")}) {
    Outcome got = resolveOne(map, path);
    EXPECT_TRUE(got.usable) << path;
    EXPECT_EQ(got.hostPath, path);
    EXPECT_EQ(got.messages, "") << path;
  }
}

TEST(DriveMap, PathsWithoutADriveAreUsedAsListed) {
  BoardFolder fixture;
  const DriveMap map = mapOf("C:=" + fixture.board());
  EXPECT_FALSE(map.empty());
  for (const std::string& path :
       {std::string("PCB\\MAIN\\DIR1"), std::string("pcb/main/dir1"),
        fixture.board() + "/PCB/MAIN/DIR1", std::string("\\PCB\\MAIN\\DIR1"),
        std::string("x/C:DIR1"), std::string("1:\\PCB\\DIR1"), std::string(":DIR1")}) {
    Outcome got = resolveOne(map, path);
    EXPECT_TRUE(got.usable) << path;
    EXPECT_EQ(got.hostPath, path);
    EXPECT_EQ(got.messages, "") << path;
  }
}

TEST(DriveMap, MappedFolderIsUsedAsGiven) {
  BoardFolder fixture;
  // Not folded: "BOARD" is not the folder "Board", so nothing below it is
  // found and the path stays as written.
  const std::string upper = fixture.board().substr(0, fixture.board().size() - 5) + "BOARD";
  EXPECT_EQ(resolveOne(mapOf("C:=" + upper), "C:\\PCB\\MAIN\\DIR1").hostPath,
            upper + "/PCB/MAIN/DIR1");
  // A separator at its end is not doubled.
  EXPECT_EQ(resolveOne(mapOf("C:=" + fixture.board() + "/"), "C:\\PCB\\MAIN\\DIR1").hostPath,
            fixture.board() + "/Pcb/Main/DIR1");
  // A relative folder stays relative; a missing one leaves the path to the
  // caller's open, like any missing component.
  Outcome relative = resolveOne(mapOf("C:=no-such-board"), "C:\\PCB\\DIR1");
  EXPECT_TRUE(relative.usable);
  EXPECT_EQ(relative.hostPath, "no-such-board/PCB/DIR1");
  EXPECT_EQ(relative.messages, "");
}

TEST(DriveMap, AddRejectsMalformedMappings) {
  for (const char* mapping : {"C=/x", "CC:=/x", "C:=", "C:/x", ":=/x", "1:=/x", "C", ""}) {
    DriveMap map;
    std::string problem;
    EXPECT_FALSE(map.add(mapping, &problem)) << mapping;
    EXPECT_NE(problem, "") << mapping;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << mapping;
    EXPECT_TRUE(map.empty()) << mapping;
  }
}

TEST(DriveMap, AddRejectsALetterMappedTwice) {
  BoardFolder fixture;
  DriveMap map;
  std::string problem;
  ASSERT_TRUE(map.add("C:=" + fixture.board(), &problem));
  EXPECT_FALSE(map.add("c:=/elsewhere", &problem));
  EXPECT_EQ(problem, "drive C: is mapped already, to " + fixture.board());
  // The first mapping holds; another letter may still be added.
  EXPECT_EQ(resolveOne(map, "C:\\PCB\\MAIN\\DIR1").hostPath, fixture.board() + "/Pcb/Main/DIR1");
  EXPECT_TRUE(map.add("D:=/elsewhere", &problem));
  EXPECT_EQ(resolveOne(map, "D:\\DIR1").hostPath, "/elsewhere/DIR1");
}

}  // namespace
