// The in-memory host the filter and cleaner tests run on: what a power cut
// keeps of it, and the file-system rules it keeps as POSIX does.
#include <errno.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/break_guard_platform.h"
#include "support/memory_platform.h"

namespace {

using Names = std::vector<std::string>;

// Makes `path` hold `bytes` through the platform's own calls: created,
// written, and flushed when `flush`; the name is not made durable.
void create(MemoryPlatform& memory, const std::string& path, const std::string& bytes, bool flush) {
  const int fd = memory.createNew(path.c_str()).value();
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(memory.write(fd, bytes.data(), bytes.size()).value(), static_cast<long>(bytes.size()));
  if (flush) {
    ASSERT_TRUE(memory.sync(fd));
  }
  ASSERT_TRUE(memory.close(fd));
}

uint32_t linksOf(MemoryPlatform& memory, const std::string& path) {
  FileInfo info;
  EXPECT_TRUE(memory.pathInfo(path.c_str(), false, &info)) << path;
  return info.links;
}

TEST(MemoryPlatform, SyncedFileInASyncedFolderSurvivesAPowerCut) {
  MemoryPlatform memory;
  memory.makeFolders("/bbs/dirs");
  create(memory, "/bbs/dirs/DIR1", "entries\r\n", true);
  ASSERT_TRUE(memory.syncFolder("/bbs/dirs"));
  // A folder made and flushed whose own name never was: gone, with all in it.
  ASSERT_TRUE(memory.makeFolder("/bbs/new"));
  create(memory, "/bbs/new/DIR2", "more", true);
  ASSERT_TRUE(memory.syncFolder("/bbs/new"));
  ASSERT_EQ(memory.names("/bbs"), (Names{"dirs", "new"}));
  memory.powerCut();
  EXPECT_EQ(memory.readFile("/bbs/dirs/DIR1"), "entries\r\n");
  EXPECT_EQ(memory.names("/bbs/dirs"), (Names{"DIR1"}));
  EXPECT_EQ(memory.names("/bbs"), (Names{"dirs"}));
}

// A flushed file whose name was never flushed is gone; a flushed name whose
// bytes were never flushed names an empty file.
TEST(MemoryPlatform, NameAndBytesLastOnlyWhenEachWasFlushed) {
  MemoryPlatform memory;
  memory.makeFolders("/d");
  create(memory, "/d/NAME-ONLY", "bytes", false);
  ASSERT_TRUE(memory.syncFolder("/d"));
  create(memory, "/d/DATA-ONLY", "data", true);
  ASSERT_EQ(memory.names("/d"), (Names{"DATA-ONLY", "NAME-ONLY"}));
  ASSERT_EQ(memory.readFile("/d/NAME-ONLY"), "bytes");
  memory.powerCut();
  EXPECT_EQ(memory.names("/d"), (Names{"NAME-ONLY"}));
  EXPECT_EQ(memory.readFile("/d/NAME-ONLY"), "");
}

// The rewrite's last steps, cut before the folder was flushed: the old
// file is back under its name, the new one under its working name, and a
// removed backup is back.
TEST(MemoryPlatform, UnsyncedRenameAndRemoveAreUndone) {
  MemoryPlatform memory;
  memory.writeFile("/d/DIR1", "old");
  memory.writeFile("/d/DIR1.BAK", "older");
  create(memory, "/d/DIR1.dirweed-new", "new", true);
  ASSERT_TRUE(memory.syncFolder("/d"));
  ASSERT_TRUE(memory.remove("/d/DIR1.BAK"));
  ASSERT_TRUE(memory.renameReplacing("/d/DIR1.dirweed-new", "/d/DIR1"));
  ASSERT_EQ(memory.readFile("/d/DIR1"), "new");
  memory.powerCut();
  EXPECT_EQ(memory.names("/d"), (Names{"DIR1", "DIR1.BAK", "DIR1.dirweed-new"}));
  EXPECT_EQ(memory.readFile("/d/DIR1"), "old");
  EXPECT_EQ(memory.readFile("/d/DIR1.BAK"), "older");
  EXPECT_EQ(memory.readFile("/d/DIR1.dirweed-new"), "new");

  ASSERT_TRUE(memory.renameReplacing("/d/DIR1.dirweed-new", "/d/DIR1"));
  ASSERT_TRUE(memory.syncFolder("/d"));
  memory.powerCut();
  EXPECT_EQ(memory.names("/d"), (Names{"DIR1", "DIR1.BAK"}));
  EXPECT_EQ(memory.readFile("/d/DIR1"), "new");
}

TEST(MemoryPlatform, UnflushedBytesAreLost) {
  MemoryPlatform memory;
  memory.writeFile("/state/journal", "begin\n");
  int fd = memory.openAppend("/state/journal").value();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(memory.appendRecord(fd, "kept\n", 5, true));
  ASSERT_TRUE(memory.appendRecord(fd, "lost\n", 5, false));
  ASSERT_EQ(memory.readFile("/state/journal"), "begin\nkept\nlost\n");
  memory.powerCut();
  EXPECT_EQ(memory.readFile("/state/journal"), "begin\nkept\n");

  // An ordinary write too, until sync() flushes it.
  fd = memory.openAppend("/state/journal").value();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(memory.write(fd, "more\n", 5).value(), 5);
  memory.powerCut();
  EXPECT_EQ(memory.readFile("/state/journal"), "begin\nkept\n");
  fd = memory.openAppend("/state/journal").value();
  ASSERT_EQ(memory.write(fd, "more\n", 5).value(), 5);
  ASSERT_TRUE(memory.sync(fd));
  memory.powerCut();
  EXPECT_EQ(memory.readFile("/state/journal"), "begin\nkept\nmore\n");
}

// A reader's flush keeps the bytes another handle wrote, not the file's
// name: that is its folder's.
TEST(MemoryPlatform, SyncDataThroughAReaderKeepsWhatAWriterLeftUnflushed) {
  MemoryPlatform memory;
  memory.writeFile("/pcb/DIR1", "old\r\n");
  const int writer = memory.openAppend("/pcb/DIR1").value();
  ASSERT_GE(writer, 0);
  ASSERT_EQ(memory.write(writer, "upload\r\n", 8).value(), 8);
  ASSERT_EQ(memory.flushedBytes("/pcb/DIR1"), "old\r\n");
  const int reader = memory.openRead("/pcb/DIR1").value();
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(memory.syncData(reader));
  EXPECT_EQ(memory.flushedBytes("/pcb/DIR1"), "old\r\nupload\r\n");
  ASSERT_TRUE(memory.renameNoReplace("/pcb/DIR1", "/pcb/DIR1.BAK"));
  memory.powerCut();
  EXPECT_EQ(memory.names("/pcb"), (Names{"DIR1"}));
  EXPECT_EQ(memory.readFile("/pcb/DIR1"), "old\r\nupload\r\n");
}

// A killed process: its handles and locks go, its changes stay, and reach
// the disk once the system writes everything back.
TEST(MemoryPlatform, EndProcessKeepsTheChangesAndWriteBackMakesThemLast) {
  MemoryPlatform memory;
  memory.writeFile("/d/DIR1", "old");
  create(memory, "/d/DIR1.dirweed-new", "new", false);
  const int fd = memory.openRead("/d/DIR1").value();
  int held = -1;
  ASSERT_EQ(memory.lock(fd, &held), Platform::kLocked);
  const int unnamed = memory.createUnnamed("/d").value();
  ASSERT_GE(unnamed, 0);
  memory.endProcess();
  EXPECT_EQ(memory.openHandles(), 0);
  const int again = memory.openRead("/d/DIR1").value();
  ASSERT_EQ(memory.lock(again, &held), Platform::kLocked) << "the killed process's lock is gone";
  memory.endProcess();
  EXPECT_EQ(memory.names("/d"), (Names{"DIR1", "DIR1.dirweed-new"}));
  memory.writeBack();
  memory.powerCut();
  EXPECT_EQ(memory.names("/d"), (Names{"DIR1", "DIR1.dirweed-new"}));
  EXPECT_EQ(memory.readFile("/d/DIR1.dirweed-new"), "new");
}

// A folder on a device of its own: its files tell another device, and no
// name moves between devices.
TEST(MemoryPlatform, AMountedDeviceKeepsItsFilesToItself) {
  MemoryPlatform memory;
  memory.mountDevice("/state");
  memory.writeFile("/state/dirweed/journal", "records\n");
  memory.writeFile("/pcb/DIR1", "entries\r\n");
  FileInfo journal, dir, mount;
  ASSERT_TRUE(memory.pathInfo("/state/dirweed/journal", false, &journal));
  ASSERT_TRUE(memory.pathInfo("/pcb/DIR1", false, &dir));
  ASSERT_TRUE(memory.pathInfo("/state", false, &mount));
  EXPECT_NE(journal.device, dir.device);
  EXPECT_EQ(journal.device, mount.device);
  EXPECT_FALSE(memory.renameNoReplace("/pcb/DIR1", "/state/DIR1"));
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(memory.hardLink("/pcb/DIR1", "/state/DIR1"), Platform::kLinkFailed);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(memory.exchange("/pcb/DIR1", "/state/dirweed/journal"), Platform::kExchangeFailed);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(memory.readFile("/pcb/DIR1"), "entries\r\n");
}

// The process is gone: every handle with it, its locks, and the files
// that had no name.
TEST(MemoryPlatform, PowerCutClosesEveryHandleAndDropsTheLocks) {
  MemoryPlatform memory;
  memory.writeFile("/d/F", "x");
  const int fd = memory.openRead("/d/F").value();
  ASSERT_GE(fd, 0);
  int held = -1;
  ASSERT_EQ(memory.lock(fd, &held), Platform::kLocked);
  const int unnamed = memory.createUnnamed("/d").value();
  ASSERT_GE(unnamed, 0);
  ASSERT_GE(memory.createTemp().value(), 0);
  ASSERT_EQ(memory.openHandles(), 4);
  memory.powerCut();
  EXPECT_EQ(memory.openHandles(), 0);
  EXPECT_FALSE(memory.close(fd));
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(memory.nameUnnamed(unnamed, "/d/NAMED"));
  const int again = memory.openRead("/d/F").value();
  EXPECT_EQ(memory.lock(again, &held), Platform::kLocked);
  EXPECT_EQ(memory.names("/d"), (Names{"F"}));
}

TEST(MemoryPlatform, ExchangeSwapsTwoNamesOrChangesNothing) {
  MemoryPlatform memory;
  memory.writeFile("/d/DIR1", "new");
  memory.writeFile("/d/DIR1.old", "old");
  FileInfo before;
  ASSERT_TRUE(memory.pathInfo("/d/DIR1", false, &before));
  EXPECT_EQ(memory.exchange("/d/DIR1", "/d/DIR1.old"), Platform::kExchanged);
  EXPECT_EQ(memory.readFile("/d/DIR1"), "old");
  EXPECT_EQ(memory.readFile("/d/DIR1.old"), "new");
  FileInfo after;
  ASSERT_TRUE(memory.pathInfo("/d/DIR1.old", false, &after));
  EXPECT_TRUE(after.sameFile(before));

  EXPECT_EQ(memory.exchange("/d/DIR1", "/d/NONE"), Platform::kExchangeFailed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(memory.names("/d"), (Names{"DIR1", "DIR1.old"}));
  EXPECT_EQ(memory.readFile("/d/DIR1"), "old");
}

// Anything under the target name keeps a no-replace rename out: a file, a
// folder, a link that leads nowhere.
TEST(MemoryPlatform, RenameNoReplaceRefusesEveryKindOfTarget) {
  MemoryPlatform memory;
  memory.writeFile("/d/NEW", "new");
  memory.writeFile("/d/FILE", "file");
  memory.makeFolders("/d/FOLDER");
  memory.makeLink("/nowhere", "/d/DANGLING");
  for (const char* taken : {"/d/FILE", "/d/FOLDER", "/d/DANGLING"}) {
    errno = 0;
    EXPECT_FALSE(memory.renameNoReplace("/d/NEW", taken)) << taken;
    EXPECT_EQ(errno, EEXIST) << taken;
  }
  EXPECT_EQ(memory.names("/d"), (Names{"DANGLING", "FILE", "FOLDER", "NEW"}));
  EXPECT_EQ(memory.readFile("/d/NEW"), "new");
  EXPECT_EQ(memory.readFile("/d/FILE"), "file");
  EXPECT_TRUE(memory.renameNoReplace("/d/NEW", "/d/FOLDER/NEW"));
  EXPECT_EQ(memory.readFile("/d/FOLDER/NEW"), "new");
  EXPECT_FALSE(memory.exists("/d/NEW"));
}

// renameReplacing replaces a link itself, never what it points to.
TEST(MemoryPlatform, RenameReplacingReplacesALinkItself) {
  MemoryPlatform memory;
  memory.writeFile("/d/TARGET", "target");
  memory.makeLink("TARGET", "/d/LINK");
  memory.writeFile("/d/NEW", "new");
  ASSERT_EQ(memory.readFile("/d/LINK"), "target");
  EXPECT_TRUE(memory.renameReplacing("/d/NEW", "/d/LINK"));
  FileInfo info;
  ASSERT_TRUE(memory.pathInfo("/d/LINK", false, &info));
  EXPECT_EQ(info.kind, FileInfo::kRegular);
  EXPECT_EQ(memory.readFile("/d/LINK"), "new");
  EXPECT_EQ(memory.readFile("/d/TARGET"), "target");
}

TEST(MemoryPlatform, HardLinksCountTheNamesAndOutliveAPowerCutOnlyWhenFlushed) {
  MemoryPlatform memory;
  memory.writeFile("/d/DIR1", "dir");
  EXPECT_EQ(linksOf(memory, "/d/DIR1"), 1u);
  ASSERT_EQ(memory.hardLink("/d/DIR1", "/d/DIR1.old"), Platform::kLinked);
  ASSERT_EQ(memory.hardLink("/d/DIR1", "/d/DIR1.keep"), Platform::kLinked);
  EXPECT_EQ(linksOf(memory, "/d/DIR1"), 3u);
  EXPECT_EQ(memory.hardLink("/d/DIR1", "/d/DIR1.old"), Platform::kLinkFailed);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(linksOf(memory, "/d/DIR1"), 3u);
  ASSERT_TRUE(memory.syncFolder("/d"));
  ASSERT_TRUE(memory.remove("/d/DIR1.keep"));
  EXPECT_EQ(linksOf(memory, "/d/DIR1.old"), 2u);

  // The last name goes; the open file is still there, with none.
  const int fd = memory.openRead("/d/DIR1").value();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(memory.remove("/d/DIR1"));
  ASSERT_TRUE(memory.remove("/d/DIR1.old"));
  FileInfo open;
  ASSERT_TRUE(memory.fileInfo(fd, &open));
  EXPECT_EQ(open.links, 0u);
  char got[3] = {};
  EXPECT_EQ(memory.read(fd, got, 3).value(), 3);
  EXPECT_EQ(std::string(got, 3), "dir");

  // The three names flushed come back, counted.
  memory.powerCut();
  EXPECT_EQ(memory.names("/d"), (Names{"DIR1", "DIR1.keep", "DIR1.old"}));
  EXPECT_EQ(linksOf(memory, "/d/DIR1"), 3u);
}

// Locks between handles of this one process: one exclusive holder or any
// number of shared ones, each kept by its own handle until that closes.
TEST(MemoryPlatform, LocksKeepOtherHandlesOut) {
  MemoryPlatform memory;
  memory.writeFile("/d/DIR1", "x");
  const int first = memory.openRead("/d/DIR1").value();
  const int second = memory.openRead("/d/DIR1").value();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  int held = -1;
  int other = -1;
  ASSERT_EQ(memory.lock(first, &held), Platform::kLocked);
  EXPECT_EQ(memory.lock(second, &other), Platform::kBusy);
  EXPECT_EQ(memory.lock(second, &other, true), Platform::kBusy);
  EXPECT_EQ(other, -1);
  ASSERT_TRUE(memory.close(first));
  EXPECT_EQ(memory.lock(second, &other), Platform::kBusy) << "the held handle keeps it";
  ASSERT_TRUE(memory.close(held));
  ASSERT_EQ(memory.lock(second, &other, true), Platform::kLocked);
  ASSERT_TRUE(memory.close(second));

  // Each lock taken through a handle of its own, closed at once: only the
  // one the lock gave keeps it.
  const auto lockAnew = [&memory](bool shared, int* held) {
    const int fd = memory.openAppend("/d/DIR1").value();
    EXPECT_GE(fd, 0);
    const Platform::LockResult result = memory.lock(fd, held, shared);
    EXPECT_TRUE(memory.close(fd));
    return result;
  };
  int shared = -1;
  int exclusive = -1;
  EXPECT_EQ(lockAnew(true, &shared), Platform::kLocked);
  EXPECT_EQ(lockAnew(false, &exclusive), Platform::kBusy);
  EXPECT_TRUE(memory.close(other));
  EXPECT_EQ(lockAnew(false, &exclusive), Platform::kBusy);
  EXPECT_TRUE(memory.close(shared));
  ASSERT_EQ(lockAnew(false, &exclusive), Platform::kLocked);
  EXPECT_EQ(lockAnew(true, &shared), Platform::kBusy);
  // A lock is the file's: another file's is free meanwhile.
  memory.writeFile("/d/DIR2", "y");
  const int two = memory.openRead("/d/DIR2").value();
  int twoHeld = -1;
  EXPECT_EQ(memory.lock(two, &twoHeld), Platform::kLocked);
  for (int fd : {two, twoHeld, exclusive}) EXPECT_TRUE(memory.close(fd));
  EXPECT_EQ(memory.openHandles(), 0);
}

TEST(MemoryPlatform, UnnamedFileGetsANameOnlyWhereNothingIs) {
  MemoryPlatform memory;
  memory.writeFile("/d/TAKEN", "taken");
  const int fd = memory.createUnnamed("/d").value();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(memory.write(fd, "new", 3).value(), 3);
  EXPECT_EQ(memory.names("/d"), (Names{"TAKEN"}));
  EXPECT_FALSE(memory.nameUnnamed(fd, "/d/TAKEN"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(memory.readFile("/d/TAKEN"), "taken");
  EXPECT_TRUE(memory.nameUnnamed(fd, "/d/NEW"));
  EXPECT_TRUE(memory.close(fd));
  EXPECT_EQ(memory.readFile("/d/NEW"), "new");

  // Closed without a name, it leaves nothing behind.
  const int gone = memory.createUnnamed("/d").value();
  ASSERT_GE(gone, 0);
  EXPECT_TRUE(memory.close(gone));
  EXPECT_EQ(memory.names("/d"), (Names{"NEW", "TAKEN"}));
  EXPECT_EQ(memory.createUnnamed("/d/TAKEN").error().code(), ENOTDIR);
}

// The new file takes the old one's mode; a power cut keeps it once the
// new file is flushed.
TEST(MemoryPlatform, CopyAttributesCarriesTheModeOver) {
  MemoryPlatform memory;
  memory.writeFile("/d/DIR1", "old");
  memory.setMode("/d/DIR1", 0444);
  const int from = memory.openRead("/d/DIR1").value();
  const int to = memory.createNew("/d/NEW").value();
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  FileInfo old;
  ASSERT_TRUE(memory.fileInfo(from, &old));
  FileInfo fresh;
  ASSERT_TRUE(memory.fileInfo(to, &fresh));
  ASSERT_EQ(fresh.mode, 0600u);
  Platform::AttributeCopy copy;
  copy.ownerKept = false;
  ASSERT_TRUE(memory.copyAttributes(to, from, old, &copy));
  EXPECT_TRUE(copy.ownerKept);
  EXPECT_TRUE(copy.aclKept);
  EXPECT_TRUE(copy.lost.empty());
  ASSERT_TRUE(memory.fileInfo(to, &fresh));
  EXPECT_EQ(fresh.mode, 0444u);
  ASSERT_TRUE(memory.sync(to));
  ASSERT_TRUE(memory.syncFolder("/d"));
  memory.powerCut();
  FileInfo kept;
  ASSERT_TRUE(memory.pathInfo("/d/NEW", false, &kept));
  EXPECT_EQ(kept.mode, 0444u);
}

// The errno of each way a call on a path can fail; none changes a name.
TEST(MemoryPlatform, PathFailuresSetPosixErrors) {
  MemoryPlatform memory;
  memory.writeFile("/d/F", "x");
  memory.makeLink("LOOP2", "/d/LOOP1");
  memory.makeLink("LOOP1", "/d/LOOP2");
  FileInfo info;
  std::string text;
  std::vector<std::string> list;
  char byte = 0;
  const struct {
    const char* what;
    std::function<bool()> fails;
    int error;
  } cases[] = {
      {"open a missing file", [&] { return memory.openRead("/d/NONE").value() < 0; }, ENOENT},
      {"open below a missing folder", [&] { return memory.openRead("/d/NONE/F").value() < 0; },
       ENOENT},
      {"open below a file", [&] { return memory.openRead("/d/F/G").value() < 0; }, ENOTDIR},
      {"create where a file is", [&] { return memory.createNew("/d/F").value() < 0; }, EEXIST},
      {"create in a missing folder", [&] { return memory.createNew("/none/F").value() < 0; },
       ENOENT},
      {"append through a link loop", [&] { return memory.openAppend("/d/LOOP1/J").value() < 0; },
       ELOOP},
      {"append to a link", [&] { return memory.openAppend("/d/LOOP1").value() < 0; }, ELOOP},
      {"append to a folder", [&] { return memory.openAppend("/d").value() < 0; }, EISDIR},
      {"status through a link loop", [&] { return !memory.pathInfo("/d/LOOP1", true, &info); },
       ELOOP},
      {"read a link that is none", [&] { return !memory.readLink("/d/F", &text); }, EINVAL},
      {"list a file", [&] { return !memory.listFolder("/d/F", &list); }, ENOTDIR},
      {"list a missing folder", [&] { return !memory.listFolder("/none", &list); }, ENOENT},
      {"make a folder twice", [&] { return !memory.makeFolder("/d"); }, EEXIST},
      {"make a folder in a missing one", [&] { return !memory.makeFolder("/a/b"); }, ENOENT},
      {"remove a folder", [&] { return !memory.remove("/d"); }, EISDIR},
      {"remove a missing file", [&] { return !memory.remove("/d/NONE"); }, ENOENT},
      {"rename a missing file", [&] { return !memory.renameReplacing("/d/NONE", "/d/G"); }, ENOENT},
      {"rename a folder into itself", [&] { return !memory.renameNoReplace("/d", "/d/sub"); },
       EINVAL},
      {"replace a folder by a file", [&] { return !memory.renameReplacing("/d/F", "/d/../d"); },
       EISDIR},
      {"sync a file as a folder", [&] { return !memory.syncFolder("/d/F"); }, ENOTDIR},
      {"read a handle never opened", [&] { return memory.read(999, &byte, 1).value() < 0; }, EBADF},
      {"write a handle opened for reading",
       [&] {
         const int fd = memory.openRead("/d/F").value();
         const bool failed = memory.write(fd, "y", 1).value() < 0;
         const int error = errno;
         memory.close(fd);
         errno = error;
         return failed;
       },
       EBADF},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
  EXPECT_EQ(memory.names("/d"), (Names{"F", "LOOP1", "LOOP2"}));
  EXPECT_EQ(memory.readFile("/d/F"), "x");
  EXPECT_EQ(memory.openHandles(), 0);
}

// A relative path starts in the current folder; links are followed where
// asked, and resolvePath() names what they lead to.
TEST(MemoryPlatform, RelativePathsAndLinks) {
  MemoryPlatform memory;
  memory.writeFile("DIR1", "dir");
  EXPECT_EQ(memory.readFile(std::string(MemoryPlatform::kCurrentFolder) + "/DIR1"), "dir");
  memory.writeFile("/bbs/real/DIR2", "two");
  memory.makeLink("/bbs/real", "/bbs/alias");
  memory.makeLink("DIR2", "/bbs/real/SAME");
  FileInfo link;
  FileInfo file;
  ASSERT_TRUE(memory.pathInfo("/bbs/alias/SAME", false, &link));
  ASSERT_TRUE(memory.pathInfo("/bbs/alias/SAME", true, &file));
  EXPECT_EQ(link.kind, FileInfo::kLink);
  EXPECT_EQ(file.kind, FileInfo::kRegular);
  EXPECT_EQ(file.size, 3);
  std::string resolved;
  ASSERT_TRUE(memory.resolvePath("/bbs/alias/./SAME", &resolved));
  EXPECT_EQ(resolved, "/bbs/real/DIR2");
  ASSERT_TRUE(memory.resolvePath("../work/DIR1", &resolved));
  EXPECT_EQ(resolved, "/work/DIR1");
  std::string target;
  ASSERT_TRUE(memory.readLink("/bbs/alias/SAME", &target));
  EXPECT_EQ(target, "DIR2");
  EXPECT_FALSE(memory.resolvePath("/bbs/alias/NONE", &resolved));
  EXPECT_EQ(errno, ENOENT);
}

TEST(MemoryPlatform, StandardStreamsAreTheTestsToSetAndRead) {
  MemoryPlatform memory;
  memory.setStandardInput("DIR1\nDIR2\n");
  const int in = memory.openStandardInput().value();
  ASSERT_GE(in, 0);
  char got[16] = {};
  EXPECT_EQ(memory.read(in, got, sizeof got).value(), 10);
  EXPECT_EQ(std::string(got, 10), "DIR1\nDIR2\n");
  EXPECT_EQ(memory.read(in, got, sizeof got).value(), 0);
  EXPECT_TRUE(memory.close(in));
  EXPECT_EQ(memory.writeStandard(1, "out", 3, false).value(), 3);
  EXPECT_EQ(memory.writeStandard(2, "dirweed: note\n", 14, true).value(), 14);
  EXPECT_EQ(memory.standardOutputText(), "out");
  EXPECT_EQ(memory.standardErrorText(), "dirweed: note\n");
}

// A pending break is a rule of the real hosts; this one leaves it to a
// wrapper and goes on working. The break is its own: the process has none.
TEST(MemoryPlatform, PendingBreakRefusesNothing) {
  MemoryPlatform memory;
  memory.writeFile("/d/F", "x");
  memory.requestBreak();
  ASSERT_TRUE(memory.breakPending());
  EXPECT_FALSE(realHost().breakPending());
  const int fd = memory.openRead("/d/F").value();
  const int made = memory.createNew("/d/NEW").value();
  EXPECT_TRUE(memory.pause(10000));
  EXPECT_GE(fd, 0);
  EXPECT_GE(made, 0);
  // The guard refuses new work for the host's break, and lets a close go.
  BreakGuardPlatform guard(memory);
  EXPECT_TRUE(guard.breakPending());
  EXPECT_EQ(guard.openRead("/d/F").error().code(), EINTR);
  EXPECT_TRUE(guard.close(fd));
}

// The run's environment is the host's: none at first, then what the test
// set, an empty value included.
TEST(MemoryPlatform, EnvironmentIsWhatTheTestSet) {
  MemoryPlatform memory;
  std::string value = "untouched";
  EXPECT_FALSE(memory.environment("HOME", &value));
  EXPECT_EQ(value, "untouched");
  memory.setVariable("HOME", std::string("/home/sysop"));
  memory.setVariable("NO_COLOR", std::string());
  ASSERT_TRUE(memory.environment("HOME", &value));
  EXPECT_EQ(value, "/home/sysop");
  ASSERT_TRUE(memory.environment("NO_COLOR", &value));
  EXPECT_EQ(value, "");
  memory.setVariable("HOME", std::nullopt);
  EXPECT_FALSE(memory.environment("HOME", &value));
}

}  // namespace

namespace {

uint64_t numberOf(MemoryPlatform& memory, const std::string& path) {
  FileInfo info;
  EXPECT_TRUE(memory.pathInfo(path.c_str(), false, &info)) << path;
  EXPECT_FALSE(info.numbered) << path;
  return info.inode;
}

// The pair a rewrite without hard links makes: the DIR file renamed aside,
// the new file renamed to its name, which then has the old file's number.
TEST(MemoryPlatform, TunnelledNamesGiveAFileArrivingUnderANameTheNumberOfTheOneThatLeft) {
  MemoryPlatform memory;
  memory.tunnelNames();
  memory.makeFolders("/d");
  create(memory, "/d/DIR1", "old", true);
  create(memory, "/d/DIR1.new", "new", true);
  const uint64_t old = numberOf(memory, "/d/DIR1");
  const uint64_t fresh = numberOf(memory, "/d/DIR1.new");
  ASSERT_NE(old, fresh);
  ASSERT_TRUE(memory.renameNoReplace("/d/DIR1", "/d/DIR1.old"));
  ASSERT_TRUE(memory.renameReplacing("/d/DIR1.new", "/d/DIR1"));
  EXPECT_EQ(numberOf(memory, "/d/DIR1"), old);
  EXPECT_EQ(numberOf(memory, "/d/DIR1.old"), old);
  // A file made under the name the new file left takes its number; the
  // name has none to give a second time.
  create(memory, "/d/DIR1.new", "again", false);
  EXPECT_EQ(numberOf(memory, "/d/DIR1.new"), fresh);
  ASSERT_TRUE(memory.remove("/d/DIR1.new"));
  // Replacing counts as the name's leaving: the file that arrives over
  // another takes that one's number.
  create(memory, "/d/BAK", "older backup", true);
  const uint64_t older = numberOf(memory, "/d/BAK");
  ASSERT_TRUE(memory.renameReplacing("/d/DIR1.old", "/d/BAK"));
  EXPECT_EQ(numberOf(memory, "/d/BAK"), older);
  // A hard link tunnels nothing, and a power cut forgets what names left.
  ASSERT_TRUE(memory.remove("/d/DIR1"));
  EXPECT_EQ(memory.hardLink("/d/BAK", "/d/DIR1"), Platform::kLinked);
  EXPECT_EQ(numberOf(memory, "/d/DIR1"), older);
  ASSERT_TRUE(memory.remove("/d/DIR1"));
  memory.powerCut();
  create(memory, "/d/DIR1", "after the cut", false);
  EXPECT_NE(numberOf(memory, "/d/DIR1"), older);
}

}  // namespace
