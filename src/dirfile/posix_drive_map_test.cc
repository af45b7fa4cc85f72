// What a mapped path resolves to on a file system that tells cases apart:
// names found in other cases, and the paths that cannot be resolved.
#include "dirfile/drive_map.h"

#include <errno.h>
#include "support/host_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // Why the path cannot be used: the failure the caller reports, in the
  // program's own words, without the "dirweed: " and the newline it adds.
  std::string problem;
  // The same from the system: what failed, and its error.
  std::string what;
  int error = 0;
};

Outcome resolveOne(const DriveMap& map, const std::string& path, const std::string& shown) {
  Outcome outcome;
  PathProblem problem;
  outcome.usable = map.resolve(path, shown.c_str(), &outcome.hostPath, &problem);
  outcome.problem = problem.text;
  outcome.what = problem.what;
  outcome.error = problem.error;
  return outcome;
}

Outcome resolveOne(const DriveMap& map, const std::string& path) {
  return resolveOne(map, path, path);
}

DriveMap mapOf(const std::string& mapping, Platform& platform = realHost()) {
  DriveMap map(platform);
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
      {"no separator after the colon reads from the root", "C:PCB\\MAIN\\DIR1", "Pcb/Main/DIR1"},
      {"upper case finds a lower-case file", "C:\\PCB\\MAIN\\DIR2.LST", "Pcb/Main/dir2.lst"},
      {"doubled separators and dot components", "C:\\\\PCB/.\\MAIN//./DIR2.LST",
       "Pcb/Main/dir2.lst"},
      {"dot-dot goes up one component", "C:\\PCB\\CONF\\..\\MAIN\\DIR1", "Pcb/Main/DIR1"},
      {"dot-dot stops at the mapped folder", "C:\\..\\..\\SECRET", "SECRET"},
      {"and names are found again after it", "C:\\..\\PCB\\MAIN\\DIR1", "Pcb/Main/DIR1"},
      {"the exact case wins over another", "C:\\PCB\\MAIN\\DIR3", "Pcb/Main/DIR3"},
      {"the exact case wins, lower case", "C:\\PCB\\MAIN\\dir3", "Pcb/Main/dir3"},
      {"a missing file is kept as written", "C:\\PCB\\MAIN\\NEW.LST", "Pcb/Main/NEW.LST"},
      {"below a missing folder all is kept as written", "C:\\PCB\\GONE\\DIR1", "Pcb/GONE/DIR1"},
      {"a file where a folder is needed", "C:\\PCB\\MAIN\\DIR1\\DIR2.LST",
       "Pcb/Main/DIR1/DIR2.LST"},
      {"the drive alone is the folder", "C:", ""},
      {"the drive's root is the folder", "C:\\", ""},
  };
  for (const FoundCase& c : cases) {
    Outcome got = resolveOne(map, c.path);
    const std::string expected = *c.below ? fixture.board() + "/" + c.below : fixture.board();
    EXPECT_TRUE(got.usable) << c.what;
    EXPECT_EQ(got.hostPath, expected) << c.what;
    EXPECT_EQ(got.problem, "") << c.what;
    EXPECT_EQ(got.what, "") << c.what;
    EXPECT_EQ(got.error, 0) << c.what;
  }
}

TEST(DriveMap, TwoNamesInOtherCasesAreAnError) {
  BoardFolder fixture;
  const DriveMap map = mapOf("C:=" + fixture.board());
  // The message shows the line as listed, blanks and all.
  Outcome got = resolveOne(map, "C:\\PCB\\MAIN\\Dir3", "  C:\\PCB\\MAIN\\Dir3 ");
  EXPECT_FALSE(got.usable);
  EXPECT_EQ(got.problem, "  C:\\PCB\\MAIN\\Dir3 : both \"DIR3\" and \"dir3\" in " +
                             fixture.board() +
                             "/Pcb/Main match \"Dir3\"; write the name in its exact case");
  EXPECT_EQ(got.error, 0);
}

TEST(DriveMap, ThreeNamesInOtherCasesAreAllNamed) {
  BoardFolder fixture;
  writeFile(fixture.board() + "/Pcb/Main/Dir3", "x");
  const DriveMap map = mapOf("C:=" + fixture.board());
  Outcome got = resolveOne(map, "C:\\PCB\\MAIN\\dIR3");
  EXPECT_FALSE(got.usable);
  EXPECT_EQ(got.problem, "C:\\PCB\\MAIN\\dIR3: \"DIR3\", \"Dir3\" and \"dir3\" in " +
                             fixture.board() +
                             "/Pcb/Main all match \"dIR3\"; write the name in its exact case");
  EXPECT_EQ(got.error, 0);
}

TEST(DriveMap, DriveThatIsNotMappedIsAnError) {
  BoardFolder fixture;
  const DriveMap map = mapOf("C:=" + fixture.board());
  Outcome got = resolveOne(map, "d:\\PCB\\DIR1", "d:\\PCB\\DIR1   ");
  EXPECT_FALSE(got.usable);
  EXPECT_EQ(got.problem,
            "d:\\PCB\\DIR1   : drive D: is not mapped (map it with --drive D:=FOLDER)");
  EXPECT_EQ(got.error, 0);
}

TEST(DriveMap, FolderThatCannotBeListedIsAnError) {
  BoardFolder fixture;
  FaultPlatform fault;
  fault.failAt(Call::kListFolder, 1, EACCES);
  const DriveMap map = mapOf("C:=" + fixture.board(), fault);
  Outcome got = resolveOne(map, "C:\\PCB\\MAIN\\DIR1");
  EXPECT_FALSE(got.usable);
  EXPECT_EQ(got.problem, "C:\\PCB\\MAIN\\DIR1: cannot look for \"PCB\" in " + fixture.board() +
                             ": Permission denied");
  EXPECT_EQ(got.error, 0);
}

// A path no mapping concerns is used as the DIR list gives it: every path
// where there is no mapping, and one without a drive where there is.
TEST(DriveMap, PathsNoMappingConcernsAreUsedAsListed) {
  BoardFolder fixture;
  const struct {
    const char* what;
    std::string mappings;  // "" for none
    std::vector<std::string> paths;
  } cases[] = {
      {"without mappings",
       "",
       {"C:\\PCB\\MAIN\\DIR1", "c:/pcb/main/dir1", fixture.board() + "/PCB/MAIN/DIR1", "Z:", ""}},
      {"paths without a drive",
       "C:=" + fixture.board(),
       {"PCB\\MAIN\\DIR1", "pcb/main/dir1", fixture.board() + "/PCB/MAIN/DIR1", "\\PCB\\MAIN\\DIR1",
        "x/C:DIR1", "1:\\PCB\\DIR1", ":DIR1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DriveMap map = c.mappings.empty() ? DriveMap(realHost()) : mapOf(c.mappings);
    EXPECT_EQ(map.empty(), c.mappings.empty());
    for (const std::string& path : c.paths) {
      Outcome got = resolveOne(map, path);
      EXPECT_TRUE(got.usable) << path;
      EXPECT_EQ(got.hostPath, path);
      EXPECT_EQ(got.problem, "") << path;
      EXPECT_EQ(got.error, 0) << path;
    }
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
  EXPECT_EQ(relative.problem, "");
  EXPECT_EQ(relative.error, 0);
}

TEST(DriveMap, AddRejectsALetterMappedTwice) {
  BoardFolder fixture;
  DriveMap map(realHost());
  std::string problem;
  ASSERT_TRUE(map.add("C:=" + fixture.board(), &problem));
  EXPECT_FALSE(map.add("c:=/elsewhere", &problem));
  EXPECT_EQ(problem, "drive C: is mapped already, to " + fixture.board());
  // The first mapping holds; another letter may still be added.
  EXPECT_EQ(resolveOne(map, "C:\\PCB\\MAIN\\DIR1").hostPath, fixture.board() + "/Pcb/Main/DIR1");
  EXPECT_TRUE(map.add("D:=/elsewhere", &problem));
  EXPECT_EQ(resolveOne(map, "D:\\DIR1").hostPath, "/elsewhere/DIR1");
}

// A resolved path that cannot be looked at is the path's failure: the
// mapped folder missing in the program's words, anything else as the
// system's error for the path as listed and as the host has it.
TEST(DriveMap, ReachableTellsWhyAResolvedPathCannotBeLookedAt) {
  BoardFolder fixture;
  const std::string missing = fixture.board() + "/Gone";
  FaultPlatform denying;
  denying.failAt(Call::kPathInfo, 1, EACCES);
  const struct {
    const char* what;
    std::string folder;  // what C: is mapped to
    Platform* platform;
    std::string path;
    std::string below;  // the host path below the folder
    std::string problem;
    int error;
  } cases[] = {
      {"a file that is there", fixture.board(), &realHost(), "C:\\PCB\\MAIN\\DIR1",
       "/Pcb/Main/DIR1", "", 0},
      {"a missing file", fixture.board(), &realHost(), "C:\\PCB\\MAIN\\NEW.LST",
       "/Pcb/Main/NEW.LST", "", ENOENT},
      {"a file where a folder is needed", fixture.board(), &realHost(),
       "C:\\PCB\\MAIN\\DIR1\\DIR2.LST", "/Pcb/Main/DIR1/DIR2.LST", "", ENOTDIR},
      {"a lookup the host refuses", fixture.board(), &denying, "C:\\PCB\\MAIN\\DIR1",
       "/Pcb/Main/DIR1", "", EACCES},
      {"the mapped folder does not exist", missing, &realHost(), "C:\\PCB\\DIR1", "/PCB/DIR1",
       "C:\\PCB\\DIR1: drive C: is mapped to " + missing + ", which does not exist", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DriveMap map = mapOf("C:=" + c.folder, *c.platform);
    // Resolved on the real host, so that only the look in question fails.
    const Outcome resolved = resolveOne(mapOf("C:=" + c.folder), c.path);
    ASSERT_TRUE(resolved.usable);
    ASSERT_EQ(resolved.hostPath, c.folder + c.below);
    PathProblem problem;
    const bool reachable = map.reachable(c.path, c.path.c_str(), resolved.hostPath, &problem);
    const bool expected = c.problem.empty() && c.error == 0;
    EXPECT_EQ(reachable, expected);
    EXPECT_EQ(problem.text, c.problem);
    if (!expected && c.problem.empty()) {
      EXPECT_EQ(problem.what, c.path + " (" + resolved.hostPath + ")");
      EXPECT_EQ(problem.error, c.error);
    } else {
      EXPECT_EQ(problem.what, "");
      EXPECT_EQ(problem.error, 0);
    }
  }
  // A path on no mapped drive is opened as listed.
  PathProblem problem;
  EXPECT_TRUE(
      mapOf("C:=" + fixture.board()).reachable("D:\\DIR1", "D:\\DIR1", "D:\\DIR1", &problem));
  EXPECT_TRUE(mapOf("C:=" + fixture.board()).reachable("DIR1", "DIR1", "DIR1", &problem));
  EXPECT_EQ(problem.text, "");
  EXPECT_EQ(problem.error, 0);
}

}  // namespace
