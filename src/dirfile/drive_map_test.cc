// The drive map's own checks of a mapping, which hold on every host. What
// a mapped path resolves to (names found in other cases, on a file system
// that tells cases apart) is in posix_drive_map_test.cc.
#include "dirfile/drive_map.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fault_platform.h"

namespace {

TEST(DriveMap, AddRejectsMalformedMappings) {
  FaultPlatform platform;
  for (const char* mapping : {"C=/x", "CC:=/x", "C:=", "C:", "C:/x", ":=/x", "1:=/x", "C", ""}) {
    DriveMap map(platform);
    std::string problem;
    EXPECT_FALSE(map.add(mapping, &problem)) << mapping;
    EXPECT_NE(problem, "") << mapping;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << mapping;
    EXPECT_TRUE(map.empty()) << mapping;
  }
}

// The folder of a mapping is kept as messages show it, by the host's rules
// for separators and roots.
TEST(DriveMap, KeepsTheFolderTidiedByTheHostsRules) {
  FaultPlatform platform;
  struct Case {
    const char* folder;
    const char* kept;
  };
  const Case cases[] = {
      {"./c//", "c"},
      {".//c", "c"},
      {"c/./d/", "c/d"},
      {"/srv//pcb/", "/srv/pcb"},
      {"/", "/"},
      {".", "."},
#ifdef _WIN32
      {"C:\\PCB\\", "C:\\PCB"},
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {"c:\\.\\pcb", "c:\\pcb"},
      // A share's two separators are its root, not one doubled.
      {"\\\\server\\share\\", "\\\\server\\share"},
      {"//server//share/", "//server/share"},
#else
      {"//srv/pcb", "/srv/pcb"},
      // A backslash is part of a name here.
      {"C:\\PCB\\", "C:\\PCB\\"},
#endif
  };
  for (const Case& c : cases) {
    DriveMap map(platform);
    std::string problem;
    ASSERT_TRUE(map.add(std::string("C:=") + c.folder, &problem)) << c.folder << ": " << problem;
    // The second mapping of the drive names the folder the first one kept.
    EXPECT_FALSE(map.add("C:=elsewhere", &problem));
    EXPECT_EQ(problem, std::string("drive C: is mapped already, to ") + c.kept) << c.folder;
  }
}

// A path below the mapped folder is joined by "/", or by the separator the
// folder already ends in (a root).
TEST(DriveMap, JoinsAMissingPathBelowTheMappedFolder) {
  FaultPlatform platform;
  struct Case {
    const char* folder;
    const char* path;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"C:\\", "C:\\NO_SUCH_DIRWEED_AREA/DIR1"},
      {"C:/", "C:/NO_SUCH_DIRWEED_AREA/DIR1"},
#else
      {"/", "/NO_SUCH_DIRWEED_AREA/DIR1"},
#endif
  };
  for (const Case& c : cases) {
    DriveMap map(platform);
    std::string problem;
    ASSERT_TRUE(map.add(std::string("D:=") + c.folder, &problem)) << problem;
    std::string hostPath;
    PathProblem pathProblem;
    ASSERT_TRUE(map.resolve("D:\\NO_SUCH_DIRWEED_AREA\\DIR1", "listed", &hostPath, &pathProblem))
        << pathProblem.text;
    EXPECT_EQ(hostPath, c.path) << c.folder;
  }
}

}  // namespace
