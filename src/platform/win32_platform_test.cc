// What the Windows host does beyond the promises every host keeps: names
// in the OEM code page, long paths, drive-letter spellings, attributes, and
// the temporary file's place.
#include <windows.h>

#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/host_files.h"
#include "support/scratch.h"
#include "support/wide_names.h"

namespace {

Platform& platform() { return realHost(); }

// Byte 0x84 is a-umlaut in the code pages of DOS (437 and 850 alike).
TEST(Win32Platform, NamesAreReadInTheOemCodePage) {
  ScratchDir dir;
  const std::string name = "\x84RGER.ZIP";
  int fd = platform().createNew((dir / name).c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform().write(fd, "x", 1).value(), 1);
  EXPECT_TRUE(platform().close(fd));
  EXPECT_EQ(wideNames(dir.path()), (std::vector<std::wstring>{L"\u00e4RGER.ZIP"}));
  std::vector<std::string> names;
  ASSERT_TRUE(platform().listFolder(dir.path().c_str(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{name}));
  fd = platform().openRead((dir / name).c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform().close(fd));
}

// Every file's owner reads 0 here: whose it is, its owner's SID tells.
TEST(Win32Platform, AFileThisProcessMadeIsItsOwn) {
  ScratchDir dir;
  const int fd = platform().createNew((dir / "MINE").c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform().close(fd));
  FileInfo mine;
  ASSERT_TRUE(platform().pathInfo((dir / "MINE").c_str(), false, &mine));
  EXPECT_TRUE(platform().isOwnFile((dir / "MINE").c_str(), mine));
  errno = 0;
  EXPECT_FALSE(platform().isOwnFile((dir / "MISSING").c_str(), mine));
  EXPECT_EQ(errno, ENOENT);
}

TEST(Win32Platform, EverySpellingOfAPathNamesOneFile) {
  ScratchDir dir;
  makeFolder(dir / "MAIN");
  writeFile(dir / "MAIN/DIR1", "x");
  FileInfo plain;
  ASSERT_TRUE(platform().pathInfo((dir / "MAIN/DIR1").c_str(), true, &plain));
  std::string backslashed = dir.path() + "\\MAIN\\DIR1";
  std::string dotted = dir.path() + "\\MAIN\\.\\..\\MAIN\\DIR1";
  std::string lowered = dir.path() + "\\main\\dir1";
  std::string longForm = "\\\\?\\" + dir.path() + "\\MAIN\\DIR1";
  for (const std::string& path : {backslashed, dotted, lowered, longForm}) {
    FileInfo info;
    ASSERT_TRUE(platform().pathInfo(path.c_str(), true, &info)) << path;
    EXPECT_TRUE(info.sameFile(plain)) << path;
  }
}

// Past 260 characters the old calls fail; every call here still works.
TEST(Win32Platform, PathsLongerThanTheOldLimitWork) {
  ScratchDir dir;
  std::string folder = dir.path();
  while (folder.size() < 300) {
    folder += "\\AREA-" + std::string(40, 'F');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + widened(folder)).c_str(), nullptr));
  }
  const std::string file = folder + "\\DIR1";
  int fd = platform().createNew(file.c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform().write(fd, "abc", 3).value(), 3);
  EXPECT_TRUE(platform().close(fd));
  EXPECT_EQ(platform().hardLink(file.c_str(), (file + ".old").c_str()), Platform::kLinked);
  EXPECT_TRUE(platform().renameReplacing((file + ".old").c_str(), (folder + "\\DIR1.BAK").c_str()));
  std::vector<std::string> names;
  ASSERT_TRUE(platform().listFolder(folder.c_str(), &names));
  EXPECT_EQ(names.size(), 2u);
  fd = platform().openRead((folder + "\\DIR1.BAK").c_str()).value();
  ASSERT_GE(fd, 0);
  char got[4] = {};
  EXPECT_EQ(platform().read(fd, got, 3).value(), 3);
  EXPECT_STREQ(got, "abc");
  EXPECT_TRUE(platform().close(fd));
  std::string resolved;
  EXPECT_TRUE(platform().resolvePath(file.c_str(), &resolved));
  EXPECT_TRUE(platform().remove(file.c_str()));
  EXPECT_TRUE(platform().remove((folder + "\\DIR1.BAK").c_str()));
  // The scratch folder's own clean-up uses the old calls.
  while (folder.size() > dir.path().size()) {
    RemoveDirectoryW((L"\\\\?\\" + widened(folder)).c_str());
    folder.erase(folder.rfind('\\'));
  }
}

TEST(Win32Platform, NewFileTakesTheOldOnesAttributes) {
  ScratchDir dir;
  writeFile(dir / "OLD", "x");
  ASSERT_TRUE(SetFileAttributesA((dir / "OLD").c_str(), FILE_ATTRIBUTE_HIDDEN |
                                                            FILE_ATTRIBUTE_ARCHIVE |
                                                            FILE_ATTRIBUTE_READONLY));
  FileInfo old;
  ASSERT_TRUE(platform().pathInfo((dir / "OLD").c_str(), true, &old));
  int fd = platform().createNew((dir / "NEW").c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform().write(fd, "y", 1).value(), 1);
  int oldFd = platform().openRead((dir / "OLD").c_str()).value();
  ASSERT_GE(oldFd, 0);
  Platform::AttributeCopy copy;
  copy.ownerKept = false;
  EXPECT_TRUE(platform().copyAttributes(fd, oldFd, old, &copy));
  EXPECT_TRUE(copy.ownerKept);
  EXPECT_TRUE(copy.aclKept);
  EXPECT_TRUE(platform().close(oldFd));
  EXPECT_TRUE(platform().close(fd));
  DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
  EXPECT_EQ(GetFileAttributesA((dir / "NEW").c_str()) & kept, kept);
  EXPECT_EQ(readFile(dir / "NEW"), "y");
}

// The read-only attribute belongs to the file, not to one of its names:
// replacing one name of a read-only file leaves it read-only under its
// other name at once, before that name is renamed or removed.
TEST(Win32Platform, ReplacingOneNameOfAReadOnlyFileLeavesTheOtherReadOnly) {
  ScratchDir dir;
  writeFile(dir / "DIR1", "old");
  makeReadOnly(dir / "DIR1");
  ASSERT_EQ(platform().hardLink((dir / "DIR1").c_str(), (dir / "DIR1.old").c_str()),
            Platform::kLinked);
  writeFile(dir / "NEW", "new");
  EXPECT_TRUE(platform().renameReplacing((dir / "NEW").c_str(), (dir / "DIR1").c_str()));
  EXPECT_EQ(readFile(dir / "DIR1"), "new");
  EXPECT_FALSE(isReadOnly(dir / "DIR1"));
  EXPECT_EQ(readFile(dir / "DIR1.old"), "old");
  EXPECT_TRUE(isReadOnly(dir / "DIR1.old"));
  // Its other name goes as any read-only name does.
  EXPECT_TRUE(platform().remove((dir / "DIR1.old").c_str()));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1"}));
}

TEST(Win32Platform, TemporaryFileLivesInTheTemporaryFolderWhileOpen) {
  ScratchDir tmp;
  ScopedTempFolder inTmp(tmp.path());
  int fd = platform().createTemp().value();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(tmp.list().size(), 1u);
  EXPECT_TRUE(platform().close(fd));
  EXPECT_TRUE(tmp.list().empty());
}

TEST(Win32Platform, AFolderIsNoFileToRead) {
  ScratchDir dir;
  EXPECT_EQ(platform().openRead(dir.path().c_str()).error().code(), EISDIR);
}

// The environment is read wide and spelt as the lists' paths are: a value
// in the OEM code page, one set to nothing apart from one not set.
TEST(Win32Platform, EnvironmentIsSpeltInTheOemCodePage) {
  const wchar_t* name = L"DIRWEED_TEST_VARIABLE";
  std::string value;
  ASSERT_TRUE(SetEnvironmentVariableW(name, L"C:\\\u00c4RGER"));
  ASSERT_TRUE(platform().environment("DIRWEED_TEST_VARIABLE", &value));
  EXPECT_EQ(value, "C:\\\x8eRGER");
  ASSERT_TRUE(SetEnvironmentVariableW(name, L""));
  EXPECT_TRUE(platform().environment("DIRWEED_TEST_VARIABLE", &value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(SetEnvironmentVariableW(name, nullptr));
  EXPECT_FALSE(platform().environment("DIRWEED_TEST_VARIABLE", &value));
}

}  // namespace
