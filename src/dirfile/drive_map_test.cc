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
  for (const char* mapping :
       {"C=/x", "CC:=/x", "C:=", "C:", "C:/x", ":=/x", "1:=/x", "C", ""}) {
    DriveMap map(platform);
    std::string problem;
    EXPECT_FALSE(map.add(mapping, &problem)) << mapping;
    EXPECT_NE(problem, "") << mapping;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << mapping;
    EXPECT_TRUE(map.empty()) << mapping;
  }
}

}  // namespace
