// The board's own DIR.LST names its DIR files as DOS paths; --drive maps
// them onto the host as it maps the paths of a text list.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

std::string record(const std::string& dirPath, const std::string& downloads) {
  std::string bytes = dirPath + std::string(30 - dirPath.size(), '\0') + downloads +
                      std::string(30 - downloads.size(), '\0') + std::string(35, ' ');
  return bytes + '\x02';
}

TEST(BoardLists, DosPathsOfADirLstAreMappedWithDrive) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "c").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "c/pcb").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "c/pcb/main").c_str(), 0700), 0);
  const std::string listing = crlf({"KEEP.ZIP  1  01-01-94  kept", "DROP.ZIP  2  01-01-94  gone"});
  // The host's names are in lower case; DOS's are in either.
  writeFile(dir / "c/pcb/main/dir1", listing);
  writeFile(dir / "c/pcb/main/dir2", listing);
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
  writeFile(dir / "DIR.LST",
            record("C:\\PCB\\MAIN\\DIR1", "C:\\PCB\\FILES1") + record("c:\\pcb\\main\\Dir2", ""));
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = runBinary(dirweedBinary(), {"--drive", "C:=c", "REMOVE.LST", "DIR.LST"}, options);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing C:\\PCB\\MAIN\\DIR1\nRemoving DROP.ZIP\n"
                   "Processing c:\\pcb\\main\\Dir2\nRemoving DROP.ZIP\n"
                   "dirweed: 2 DIR files, 2 rewritten, 2 entries removed\n");
  for (const char* name : {"c/pcb/main/dir1", "c/pcb/main/dir2"}) {
    EXPECT_EQ(readFile(dir / name), crlf({"KEEP.ZIP  1  01-01-94  kept"})) << name;
    EXPECT_EQ(readFile(dir / (std::string(name) + ".BAK")), listing) << name;
  }
}

}  // namespace
