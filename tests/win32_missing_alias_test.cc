// A DIR file written under DOS names a long-named file by the 8.3 alias
// Windows keeps for it: that entry is not missing, and the file is no
// orphan.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/host_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"
#include "support/wide_names.h"

namespace {

// The 8.3 alias of the file at `path`, or "" where the volume keeps none.
std::string aliasOf(const std::string& path) {
  wchar_t alias[MAX_PATH];
  const DWORD got = GetShortPathNameW(widened(path).c_str(), alias, MAX_PATH);
  if (got == 0 || got >= MAX_PATH) return "";
  std::wstring shortPath(alias);
  const size_t slash = shortPath.find_last_of(L"\\/");
  const std::wstring name = shortPath.substr(slash == std::wstring::npos ? 0 : slash + 1);
  std::string ascii;
  for (wchar_t c : name) ascii += static_cast<char>(c);
  return ascii;
}

TEST(Win32MissingAlias, AnEntryThatNamesAFileByItsAliasFindsIt) {
  ScratchDir dir;
  makeFolder(dir / "FILES");
  writeFile(dir / "FILES/Long file name.zip", "data");
  const std::string alias = aliasOf(dir / "FILES/Long file name.zip");
  if (alias.empty() || alias == "Long file name.zip")
    GTEST_SKIP() << "this volume keeps no 8.3 aliases";
  writeFile(dir / "DIR1", crlf({alias + "  1234  01-02-94  listed by its alias",
                                "GONE.ZIP      12  01-02-94  no file"}));
  writeFile(dir / "DIRS.LST", "DIR1\r\n");
  writeFile(dir / "EMPTY.LST", "");
  RunResult r =
      runIn(dir, {"-q", "--missing", "--orphans", "--files", "FILES", "EMPTY.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Processing DIR1\nMissing GONE.ZIP\n"
                   "dirweed: 1 DIR file, 0 rewritten, 0 entries removed, 1 entry missing, "
                   "0 orphans\n");
}

}  // namespace
