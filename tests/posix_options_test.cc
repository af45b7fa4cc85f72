// The options where POSIX and Windows differ: a mapped drive's names that
// differ only in case, which a POSIX file system keeps apart, and a DOS path
// without --drive, which on POSIX is one file name.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/folder_state.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

RunResult run(const ScratchDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = dir.path();
  options.environment.push_back({"NO_COLOR", std::nullopt});
  return runBinary(dirweedBinary(), args, options);
}

TEST(Options, MappedDrivePathsAreFoundInAnyCase) {
  for (const char* form : {"--drive", "--drive="}) {
    ScratchDir dir;
    mkdir((dir / "root").c_str(), 0755);
    mkdir((dir / "root/pcb").c_str(), 0755);
    mkdir((dir / "root/pcb/Main").c_str(), 0755);
    const std::string main = dir / "root/pcb/Main";
    const std::string one = crlf({"KEEP.ZIP 1 x", "DROP.ZIP 2 x", "   | desc"});
    const std::string two = crlf({"DROP.ZIP 2 x", "KEEP.ZIP 1 x"});
    // DIR3 exists under its exact name, so its twin in lower case is no
    // question.
    const std::string three = crlf({"DROP.ZIP 3 x", "THREE.ZIP 3 x"});
    const std::string twin = crlf({"DROP.ZIP 9 twin"});
    writeFile(main + "/dir1.lst", one);
    writeFile(main + "/DIR2", two);
    writeFile(main + "/DIR3", three);
    writeFile(main + "/dir3", twin);
    writeFile(dir / "DIRS.LST",
              "C:\\PCB\\MAIN\\DIR1.LST\r\nc:/pcb/main/dir2\r\nc:\\Pcb/MAIN\\DIR3\r\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    std::vector<std::string> options;
    if (std::string(form) == "--drive") {
      options = {"--drive", "C:=" + (dir / "root")};
    } else {
      options = {"--drive=c:=" + (dir / "root")};
    }
    RunResult r = run(dir, withRunLists(options));
    EXPECT_EQ(r.exitStatus, 0) << form << ": " << r.err;
    EXPECT_EQ(r.out, "Processing C:\\PCB\\MAIN\\DIR1.LST\nRemoving DROP.ZIP\n"
                     "Processing c:/pcb/main/dir2\nRemoving DROP.ZIP\n"
                     "Processing c:\\Pcb/MAIN\\DIR3\nRemoving DROP.ZIP\n"
                     "dirweed: 3 DIR files, 3 rewritten, 3 entries removed\n")
        << form;
    EXPECT_EQ(readFile(main + "/dir1.lst"), crlf({"KEEP.ZIP 1 x"}));
    EXPECT_EQ(readFile(main + "/dir1.BAK"), one);
    EXPECT_EQ(readFile(main + "/DIR2"), crlf({"KEEP.ZIP 1 x"}));
    EXPECT_EQ(readFile(main + "/DIR2.BAK"), two);
    EXPECT_EQ(readFile(main + "/DIR3"), crlf({"THREE.ZIP 3 x"}));
    EXPECT_EQ(readFile(main + "/DIR3.BAK"), three);
    EXPECT_EQ(readFile(main + "/dir3"), twin);
    EXPECT_EQ(listFolder(main), (std::vector<std::string>{"DIR2", "DIR2.BAK", "DIR3", "DIR3.BAK",
                                                          "dir1.BAK", "dir1.lst", "dir3"}));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIRS.LST", "REMOVE.LST", "root"}));
  }
}

// Two names that both match a listed component in other cases: which one
// was meant cannot be told, so neither is touched.
TEST(Options, MappedNameMatchingTwoFilesIsAFailure) {
  const struct {
    const char* what;
    std::vector<std::string> files;  // below the folder "root"
    const char* listed;
    const char* failure;  // how the failure line starts
  } cases[] = {
      {"two files",
       {"PCB/DIR1", "PCB/dir1"},
       "C:\\PCB\\Dir1",
       "dirweed: C:\\PCB\\Dir1: both \"DIR1\" and \"dir1\" in "},
      {"two folders",
       {"PCB/DIR1", "pcb/DIR1"},
       "C:\\Pcb\\DIR1",
       "dirweed: C:\\Pcb\\DIR1: both \"PCB\" and \"pcb\" in "},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    mkdir((dir / "root").c_str(), 0755);
    for (const std::string& file : c.files) {
      mkdir((dir / ("root/" + file.substr(0, file.find('/')))).c_str(), 0755);
      writeFile(dir / ("root/" + file), crlf({"DROP.ZIP 1 " + file}));
    }
    writeFile(dir / "DIRS.LST", std::string(c.listed) + "\r\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
    const FolderState before = stateOf(dir);
    RunResult r = run(dir, withRunLists({"--drive", "C:=" + (dir / "root")}));
    EXPECT_EQ(r.exitStatus, 2) << c.what;
    EXPECT_EQ(r.out, std::string("Processing ") + c.listed +
                         "\ndirweed: 1 DIR file, 0 rewritten, 0 entries removed, 1 failed\n")
        << c.what;
    bool reported = false;
    for (const std::string& line : lines(r.err)) reported = reported || startsWith(line, c.failure);
    EXPECT_TRUE(reported) << c.what << ":\n" << r.err;
    EXPECT_EQ(stateOf(dir), before) << c.what;
  }
}

// Without --drive a DOS path is what it always was: one file name, its
// backslashes and colon included, in the current folder.
TEST(Options, WithoutDriveADosPathIsAPlainFileName) {
  ScratchDir dir;
  const std::string original = crlf({"KEEP.ZIP 1 x", "DROP.ZIP 2 x"});
  writeFile(dir / "C:\\PCB\\DIR1", original);
  writeFile(dir / "DIRS.LST", "C:\\PCB\\DIR1\r\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunResult r = run(dir, kRunLists);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing C:\\PCB\\DIR1\nRemoving DROP.ZIP\n"
                   "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\n");
  EXPECT_EQ(readFile(dir / "C:\\PCB\\DIR1"), crlf({"KEEP.ZIP 1 x"}));
  EXPECT_EQ(readFile(dir / "C:\\PCB\\DIR1.BAK"), original);
}

}  // namespace
