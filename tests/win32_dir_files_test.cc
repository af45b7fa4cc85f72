// The whole job through the built binary where Windows has ways of its own:
// the standard streams are in text mode, and the names in the lists and on
// the command line are bytes in the console's OEM code page, as DOS wrote
// them, while the file system holds UTF-16 names.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/wide_names.h"

namespace {

void writeWide(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  EXPECT_EQ(fclose(f), 0);
}

std::string readWide(const std::wstring& path) {
  std::string bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) {
    ADD_FAILURE() << "cannot read a file";
    return bytes;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

// Every LF a run writes reaches the file as CR LF, on both streams (the
// runner's `out` and `err` have them made LF again).
TEST(DirFiles, StandardStreamsAreWrittenInTextMode) {
  ScratchDir dir;
  writeFile(dir / "DIR1", crlf({"KEEP.ZIP 1 keep", "DROP.ZIP 2 drop"}));
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunOptions options;
  options.cwd = dir.path();
  StartedBinary child(dirweedBinary(), {"REMOVE.LST", "DIRS.LST"}, options);
  RunResult r = child.finish(120);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(child.stdoutPath()), "Processing DIR1\r\nRemoving DROP.ZIP\r\n"
                                          "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\r\n");
  std::string banner = std::string(kNoAnsi) + kPlainBanner;
  for (size_t at = banner.find('\n'); at != std::string::npos; at = banner.find('\n', at + 2))
    banner.insert(at, 1, '\r');
  EXPECT_EQ(readFile(child.stderrPath()), banner);
  EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP 1 keep"}));
}

// A DIR file whose name the DIR list spells with a byte of code page 437
// (0x8E, "Ä"), and a to-remove list named on the command line with one
// (0x94, "ö"): the files are the ones of those names, the backup takes the
// DIR file's name, and the messages give the bytes back as they came.
TEST(DirFiles, NamesAreBytesOfTheOemCodePage) {
  if (GetOEMCP() != 437) GTEST_SKIP() << "the console's code page is " << GetOEMCP() << ", not 437";
  ScratchDir dir;
  const std::wstring folder = widened(dir.path()) + L"\\";
  const std::string original = crlf({"KEEP.ZIP 1 keep", "DROP.ZIP 2 drop", "   | gone too"});
  writeWide(folder + L"\u00c4REA.DIR", original);
  writeWide(folder + L"\u00f6LD.LST", "DROP.ZIP\r\n");
  writeFile(dir / "DIRS.LST", "\x8e"
                              "REA.DIR\r\n");
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = runBinary(dirweedBinary(),
                          {"\x94"
                           "LD.LST",
                           "DIRS.LST"},
                          options);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing \x8e"
                   "REA.DIR\nRemoving DROP.ZIP\n"
                   "dirweed: 1 DIR file, 1 rewritten, 1 entry removed\n");
  EXPECT_EQ(readWide(folder + L"\u00c4REA.DIR"), crlf({"KEEP.ZIP 1 keep"}));
  EXPECT_EQ(readWide(folder + L"\u00c4REA.BAK"), original);
  EXPECT_EQ(wideNames(dir.path()), (std::vector<std::wstring>{L"DIRS.LST", L"\u00c4REA.BAK",
                                                              L"\u00c4REA.DIR", L"\u00f6LD.LST"}));
}

}  // namespace
