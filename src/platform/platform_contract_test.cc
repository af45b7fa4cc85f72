// What every host's platform promises the rest of the system, tested on
// the real host (these run on Linux and, cross-built, on Windows) and, where
// the case holds for any host, on the in-memory one the other tests use.
#include <errno.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_break.h"
#include "platform/platform.h"
#include "support/host_files.h"
#include "support/memory_platform.h"
#include "support/scratch.h"

namespace {

Platform& os() { return realHost(); }

// A host the contract is tested on, with the set-ups its tests need: the
// real one in a scratch folder, or the in-memory one.
class Bench {
 public:
  virtual ~Bench() = default;
  virtual Platform& platform() = 0;
  // An empty folder of its own.
  virtual const std::string& folder() = 0;
  virtual void writeFile(const std::string& path, const std::string& bytes) = 0;
  virtual std::string readFile(const std::string& path) = 0;
  virtual bool fileExists(const std::string& path) = 0;
  virtual void makeReadOnly(const std::string& path) = 0;
  virtual bool isReadOnly(const std::string& path) = 0;
  virtual void makeFolder(const std::string& path) = 0;
  // Makes the symbolic link `path` that holds `target`; false where this
  // host lets this process make none (Windows without the right to).
  virtual bool makeLink(const std::string& target, const std::string& path) = 0;
  // The names in the folder, sorted.
  virtual std::vector<std::string> list(const std::string& path) = 0;
};

class RealBench : public Bench {
 public:
  Platform& platform() override { return realHost(); }
  const std::string& folder() override { return scratch_.path(); }
  void writeFile(const std::string& path, const std::string& bytes) override {
    ::writeFile(path, bytes);
  }
  std::string readFile(const std::string& path) override { return ::readFile(path); }
  bool fileExists(const std::string& path) override { return ::fileExists(path); }
  void makeReadOnly(const std::string& path) override { ::makeReadOnly(path); }
  bool isReadOnly(const std::string& path) override { return ::isReadOnly(path); }
  void makeFolder(const std::string& path) override { ::makeFolder(path); }
  bool makeLink(const std::string& target, const std::string& path) override {
    std::error_code error;
    std::filesystem::create_symlink(target, path, error);
#ifndef _WIN32
    EXPECT_FALSE(error) << path << ": " << error.message();
#endif
    return !error;
  }
  std::vector<std::string> list(const std::string& path) override { return listFolder(path); }

 private:
  ScratchDir scratch_;
};

class MemoryBench : public Bench {
 public:
  MemoryBench() { memory_.makeFolders(folder_); }
  Platform& platform() override { return memory_; }
  const std::string& folder() override { return folder_; }
  void writeFile(const std::string& path, const std::string& bytes) override {
    memory_.writeFile(path, bytes);
  }
  std::string readFile(const std::string& path) override {
    std::optional<std::string> bytes = memory_.readFile(path);
    if (!bytes) ADD_FAILURE() << "cannot read " << path;
    return bytes.value_or("");
  }
  bool fileExists(const std::string& path) override { return memory_.exists(path); }
  void makeReadOnly(const std::string& path) override { memory_.setMode(path, 0444); }
  bool isReadOnly(const std::string& path) override {
    FileInfo info;
    EXPECT_TRUE(memory_.pathInfo(path.c_str(), true, &info)) << path;
    return (info.mode & 0222) == 0;
  }
  void makeFolder(const std::string& path) override { memory_.makeFolders(path); }
  bool makeLink(const std::string& target, const std::string& path) override {
    memory_.makeLink(target, path);
    return true;
  }
  std::vector<std::string> list(const std::string& path) override { return memory_.names(path); }

 private:
  MemoryPlatform memory_;
  std::string folder_ = "/scratch";
};

// The bench's folder, spelt as the tests spell a ScratchDir.
class BenchFolder {
 public:
  explicit BenchFolder(Bench& bench) : bench_(bench) {}
  const std::string& path() const { return bench_.folder(); }
  std::string operator/(const std::string& name) const { return path() + "/" + name; }
  std::vector<std::string> list() const { return bench_.list(path()); }

 private:
  Bench& bench_;
};

// The contract's cases, on each host: inside them, os() and the set-ups
// are the bench's.
class PlatformContract : public ::testing::TestWithParam<std::string> {
 protected:
  PlatformContract()
      : bench_(GetParam() == "memory" ? std::unique_ptr<Bench>(new MemoryBench)
                                      : std::unique_ptr<Bench>(new RealBench)),
        dir(*bench_) {}

  Platform& os() { return bench_->platform(); }
  void writeFile(const std::string& path, const std::string& bytes) {
    bench_->writeFile(path, bytes);
  }
  std::string readFile(const std::string& path) { return bench_->readFile(path); }
  bool fileExists(const std::string& path) { return bench_->fileExists(path); }
  void makeReadOnly(const std::string& path) { bench_->makeReadOnly(path); }
  bool isReadOnly(const std::string& path) { return bench_->isReadOnly(path); }
  void makeFolder(const std::string& path) { bench_->makeFolder(path); }
  bool makeLink(const std::string& target, const std::string& path) {
    return bench_->makeLink(target, path);
  }

  // Takes a lock on `path` through a handle of its own, closed again at
  // once: only `*held` keeps the lock then.
  Platform::LockResult lockAnew(const std::string& path, bool shared, int* held) {
    int fd = os().openAppend(path.c_str()).value();
    EXPECT_GE(fd, 0);
    Platform::LockResult result = os().lock(fd, held, shared);
    EXPECT_TRUE(os().close(fd));
    return result;
  }

  std::unique_ptr<Bench> bench_;
  BenchFolder dir;
};

INSTANTIATE_TEST_SUITE_P(Hosts, PlatformContract, ::testing::Values("real", "memory"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// The system copies a stretch of one file to another, or says it cannot
// and has written nothing; the source's own position stays.
TEST_P(PlatformContract, CopyRangeCopiesAStretchOrSaysItCannot) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>('A' + i % 26);
  writeFile(dir / "FROM", bytes);
  const int in = os().openRead((dir / "FROM").c_str()).value();
  const int out = os().createNew((dir / "TO").c_str()).value();
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  ASSERT_EQ(os().write(out, "head:", 5).value(), 5);
  const Result<int64_t> copy = os().copyRange(in, 10, out, 70000);
  const int64_t copied = copy.value();
  if (copied < 0) {
    EXPECT_EQ(copy.error().code(), ENOSYS);
  } else {
    EXPECT_EQ(copied, 70000);
    // The output's position moved on past the copy.
    ASSERT_EQ(os().write(out, ":tail", 5).value(), 5);
  }
  char first[3] = {};
  EXPECT_EQ(os().read(in, first, 3).value(), 3);
  EXPECT_EQ(std::string(first, 3), "ABC") << "the source's position moved";
  EXPECT_TRUE(os().close(in));
  EXPECT_TRUE(os().close(out));
  if (copied < 0)
    EXPECT_EQ(readFile(dir / "TO"), "head:");
  else
    EXPECT_EQ(readFile(dir / "TO"), "head:" + bytes.substr(10, 70000) + ":tail");
  // Past the end of the source the copy comes up short.
  const int again = os().openRead((dir / "FROM").c_str()).value();
  const int rest = os().createNew((dir / "REST").c_str()).value();
  const int64_t tail = os().copyRange(again, 99990, rest, 100).value();
  if (tail >= 0) {
    EXPECT_EQ(tail, 10);
  }
  os().close(again);
  os().close(rest);
}

TEST_P(PlatformContract, RenameNeverReplacesAnExistingTarget) {
  writeFile(dir / "DIR1", "new");
  writeFile(dir / "DIR1.BAK", "old");
  EXPECT_FALSE(os().renameNoReplace((dir / "DIR1").c_str(), (dir / "DIR1.BAK").c_str()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(dir / "DIR1"), "new");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "old");

  EXPECT_TRUE(os().renameNoReplace((dir / "DIR1").c_str(), (dir / "DIR2").c_str()));
  EXPECT_FALSE(fileExists(dir / "DIR1"));
  EXPECT_EQ(readFile(dir / "DIR2"), "new");
}

TEST_P(PlatformContract, RenameReplacingReplacesAReadOnlyFile) {
  writeFile(dir / "NEW", "new");
  writeFile(dir / "DIR1.BAK", "older backup");
  makeReadOnly(dir / "DIR1.BAK");
  EXPECT_TRUE(os().renameReplacing((dir / "NEW").c_str(), (dir / "DIR1.BAK").c_str()));
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "new");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1.BAK"}));
}

// The read-only old DIR file, replaced under its name while a second name
// holds it: it is still read-only once that second name has become the
// backup.
TEST_P(PlatformContract, ReadOnlyDirFileIsStillReadOnlyAsTheBackup) {
  writeFile(dir / "DIR1", "old");
  makeReadOnly(dir / "DIR1");
  writeFile(dir / "DIR1.BAK", "older");
  ASSERT_EQ(os().hardLink((dir / "DIR1").c_str(), (dir / "DIR1.old").c_str()), Platform::kLinked);
  writeFile(dir / "NEW", "new");
  EXPECT_TRUE(os().renameReplacing((dir / "NEW").c_str(), (dir / "DIR1").c_str()));
  EXPECT_TRUE(os().renameReplacing((dir / "DIR1.old").c_str(), (dir / "DIR1.BAK").c_str()));
  EXPECT_EQ(readFile(dir / "DIR1"), "new");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "old");
  EXPECT_TRUE(isReadOnly(dir / "DIR1.BAK"));
  EXPECT_FALSE(isReadOnly(dir / "DIR1"));
}

TEST_P(PlatformContract, CreateNewIsExclusive) {
  int fd = os().createNew((dir / "NEW").c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os().write(fd, "abc", 3).value(), 3);
  EXPECT_TRUE(os().close(fd));
  EXPECT_EQ(os().createNew((dir / "NEW").c_str()).error().code(), EEXIST);
  EXPECT_EQ(readFile(dir / "NEW"), "abc");
}

TEST_P(PlatformContract, HardLinkGivesASecondNameAndNeverReplaces) {
  writeFile(dir / "DIR1", "dir");
  writeFile(dir / "TAKEN", "taken");
  EXPECT_EQ(os().hardLink((dir / "DIR1").c_str(), (dir / "SECOND").c_str()), Platform::kLinked);
  FileInfo a, b;
  ASSERT_TRUE(os().pathInfo((dir / "DIR1").c_str(), false, &a));
  ASSERT_TRUE(os().pathInfo((dir / "SECOND").c_str(), false, &b));
  EXPECT_TRUE(a.sameFile(b));
  EXPECT_EQ(os().hardLink((dir / "DIR1").c_str(), (dir / "TAKEN").c_str()), Platform::kLinkFailed);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(dir / "TAKEN"), "taken");
}

TEST_P(PlatformContract, RemoveDeletesAReadOnlyFile) {
  writeFile(dir / "RO", "x");
  makeReadOnly(dir / "RO");
  EXPECT_TRUE(os().remove((dir / "RO").c_str()));
  EXPECT_TRUE(dir.list().empty());
  EXPECT_FALSE(os().remove((dir / "RO").c_str()));
  EXPECT_EQ(errno, ENOENT);
}

// A failed rewrite removes the second name it gave a read-only DIR file:
// the DIR file itself stays read-only.
TEST_P(PlatformContract, RemovingOneNameOfAReadOnlyFileLeavesTheOtherReadOnly) {
  writeFile(dir / "DIR1", "old");
  makeReadOnly(dir / "DIR1");
  ASSERT_EQ(os().hardLink((dir / "DIR1").c_str(), (dir / "DIR1.old").c_str()), Platform::kLinked);
  EXPECT_TRUE(os().remove((dir / "DIR1.old").c_str()));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1"}));
  EXPECT_TRUE(isReadOnly(dir / "DIR1"));
}

TEST(HostPlatform, TemporaryFileIsReadAndWrittenAndGoneAfterClose) {
  ScratchDir tmp;
  ScopedTempFolder inTmp(tmp.path());
  int fd = os().createTemp().value();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os().write(fd, "0123456789", 10).value(), 10);
  EXPECT_TRUE(os().seek(fd, 4));
  char got[4] = {};
  EXPECT_EQ(os().read(fd, got, 3).value(), 3);
  EXPECT_EQ(std::string(got), "456");
  EXPECT_TRUE(os().close(fd));
  EXPECT_TRUE(tmp.list().empty());
}

TEST_P(PlatformContract, EndOfFileQueryAndStatus) {
  writeFile(dir / "F", "abcd");
  int fd = os().openRead((dir / "F").c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(os().atEof(fd));
  char buf[8];
  EXPECT_EQ(os().read(fd, buf, 4).value(), 4);
  EXPECT_TRUE(os().atEof(fd));
  EXPECT_EQ(os().read(fd, buf, 4).value(), 0);
  FileInfo open;
  ASSERT_TRUE(os().fileInfo(fd, &open));
  EXPECT_TRUE(os().close(fd));

  FileInfo info;
  ASSERT_TRUE(os().pathInfo((dir / "F").c_str(), true, &info));
  EXPECT_EQ(info.kind, FileInfo::kRegular);
  EXPECT_EQ(info.size, 4);
  EXPECT_TRUE(info.unchangedSince(open));
  writeFile(dir / "F", "abcde");
  ASSERT_TRUE(os().pathInfo((dir / "F").c_str(), true, &info));
  EXPECT_FALSE(info.unchangedSince(open));
  ASSERT_TRUE(os().pathInfo(dir.path().c_str(), true, &info));
  EXPECT_EQ(info.kind, FileInfo::kDirectory);
  EXPECT_FALSE(os().pathInfo((dir / "NONE").c_str(), true, &info));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(os().openRead((dir / "NONE").c_str()).error().code(), ENOENT);

  std::string resolved;
  ASSERT_TRUE(os().resolvePath((dir / "F").c_str(), &resolved));
  FileInfo again;
  ASSERT_TRUE(os().pathInfo(resolved.c_str(), true, &again));
  EXPECT_TRUE(again.sameFile(open));
}

TEST_P(PlatformContract, ListFolderGivesEveryNameButDotAndDotDot) {
  writeFile(dir / "DIR1", "x");
  writeFile(dir / "DIR2.BAK", "y");
  makeFolder(dir / "Sub");
  std::vector<std::string> names;
  ASSERT_TRUE(os().listFolder(dir.path().c_str(), &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DIR1", "DIR2.BAK", "Sub"}));
  EXPECT_FALSE(os().listFolder((dir / "NONE").c_str(), &names));
  EXPECT_EQ(errno, ENOENT);
}

// Each name comes once, with what it is itself: a link to a folder, or to
// nothing, is a link, not what it points to.
TEST_P(PlatformContract, ListFolderEachGivesEachNameOnceWithItsKind) {
  writeFile(dir / "DIR1", "x");
  makeFolder(dir / "Sub");
  const bool withLinks = makeLink("Sub", dir / "TO_SUB") && makeLink("NOWHERE", dir / "DANGLING");
  std::map<std::string, std::vector<FileInfo::Kind>> seen;
  ASSERT_TRUE(os().listFolderEach(dir.path().c_str(),
                                  [&](const char* name, FileInfo::Kind kind, const char*) {
                                    seen[name].push_back(kind);
                                    return true;
                                  }));
  std::map<std::string, std::vector<FileInfo::Kind>> expected = {{"DIR1", {FileInfo::kRegular}},
                                                                 {"Sub", {FileInfo::kDirectory}}};
  if (withLinks) {
    expected["TO_SUB"] = {FileInfo::kLink};
    expected["DANGLING"] = {FileInfo::kLink};
  }
  EXPECT_EQ(seen, expected);
}

// A callback that says stop gets no further name, and the call fails with
// the callback's own errno, not one of the listing's.
TEST_P(PlatformContract, ListFolderEachStopsWhereTheCallbackSays) {
  for (const char* name : {"A", "B", "C"}) writeFile(dir / name, "x");
  ASSERT_EQ(dir.list().size(), 3u) << "a stop after the first name must leave names unlisted";
  std::vector<std::string> given;
  errno = 0;
  EXPECT_FALSE(
      os().listFolderEach(dir.path().c_str(), [&](const char* name, FileInfo::Kind, const char*) {
        given.push_back(name);
        errno = EXDEV;
        return false;
      }));
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(given.size(), 1u);
}

TEST_P(PlatformContract, ListFolderEachFailsOnAMissingFolder) {
  bool called = false;
  errno = 0;
  EXPECT_FALSE(
      os().listFolderEach((dir / "NONE").c_str(), [&](const char*, FileInfo::Kind, const char*) {
        called = true;
        return true;
      }));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(called);
}

// The lock keeps a second holder out, and outlives the handle it was taken
// through: only closing the lock's own handle lets the next one in.
TEST_P(PlatformContract, LockKeepsASecondHolderOutUntilItsOwnHandleCloses) {
  writeFile(dir / "F", "x");
  int first = os().openRead((dir / "F").c_str()).value();
  int second = os().openRead((dir / "F").c_str()).value();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  int held = -1;
  int other = -1;
  ASSERT_EQ(os().lock(first, &held), Platform::kLocked);
  ASSERT_GE(held, 0);
  EXPECT_EQ(os().lock(second, &other), Platform::kBusy);
  EXPECT_TRUE(os().close(first));
  EXPECT_EQ(os().lock(second, &other), Platform::kBusy);
  EXPECT_TRUE(os().close(held));
  EXPECT_EQ(os().lock(second, &other), Platform::kLocked);
  EXPECT_TRUE(os().close(other));
  EXPECT_TRUE(os().close(second));
}

// Shared locks keep out the exclusive one, and it keeps them out; each
// lasts until the handle that holds it closes.
TEST_P(PlatformContract, SharedLocksAndTheExclusiveLockKeepEachOtherOut) {
  const std::string path = dir / "J.lock";
  int first = -1, second = -1, exclusive = -1;
  ASSERT_EQ(lockAnew(path, true, &first), Platform::kLocked);
  ASSERT_EQ(lockAnew(path, true, &second), Platform::kLocked);
  EXPECT_EQ(lockAnew(path, false, &exclusive), Platform::kBusy);
  EXPECT_TRUE(os().close(first));
  EXPECT_EQ(lockAnew(path, false, &exclusive), Platform::kBusy);
  EXPECT_TRUE(os().close(second));
  ASSERT_EQ(lockAnew(path, false, &exclusive), Platform::kLocked);
  int fd = os().openAppend(path.c_str()).value();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os().lockHolder(fd).pid, 0) << "this process's own lock";
  EXPECT_EQ(lockAnew(path, true, &first), Platform::kBusy);
  EXPECT_TRUE(os().close(exclusive));
  ASSERT_EQ(lockAnew(path, true, &first), Platform::kLocked);
  EXPECT_TRUE(os().close(first));
  EXPECT_EQ(os().lockHolder(fd).pid, 0) << "no lock";
  EXPECT_TRUE(os().close(fd));
}

// A byte's lock keeps out a lock of that byte, whichever handle asks for
// it, and nothing else: not another byte, not the locks of the whole file.
// It lasts until its own handle closes, and a look at it takes nothing.
TEST_P(PlatformContract, AByteLockKeepsOutOnlyALockOfThatByte) {
  const std::string path = dir / "J.lock";
  const uint64_t byte = uint64_t{1} << 40;
  const uint64_t next = byte + 1;
  int fd = os().openAppend(path.c_str()).value();
  int look = os().openRead(path.c_str()).value();
  ASSERT_GE(fd, 0);
  ASSERT_GE(look, 0);
  EXPECT_EQ(os().byteLocked(look, byte), Platform::kByteFree);
  int held = -1;
  ASSERT_EQ(os().lockByte(fd, byte, &held), Platform::kLocked);
  ASSERT_GE(held, 0);
  EXPECT_TRUE(os().close(fd));
  EXPECT_EQ(os().byteLocked(look, byte), Platform::kByteHeld);
  EXPECT_EQ(os().byteLocked(look, byte), Platform::kByteHeld) << "a look takes nothing";
  EXPECT_EQ(os().byteLocked(look, next), Platform::kByteFree);

  int other = os().openAppend(path.c_str()).value();
  ASSERT_GE(other, 0);
  int second = -1;
  EXPECT_EQ(os().lockByte(other, byte, &second), Platform::kBusy);
  EXPECT_EQ(second, -1);
  int nextHeld = -1;
  EXPECT_EQ(os().lockByte(other, next, &nextHeld), Platform::kLocked);
  int shared = -1;
  int exclusive = -1;
  ASSERT_EQ(lockAnew(path, false, &exclusive), Platform::kLocked) << "the whole file's lock";
  EXPECT_TRUE(os().close(exclusive));
  ASSERT_EQ(lockAnew(path, true, &shared), Platform::kLocked);
  EXPECT_EQ(os().byteLocked(look, byte), Platform::kByteHeld);

  EXPECT_TRUE(os().close(held));
  EXPECT_EQ(os().byteLocked(look, byte), Platform::kByteFree);
  EXPECT_EQ(os().lockByte(other, byte, &second), Platform::kLocked);
  for (int handle : {second, nextHeld, shared, other, look}) EXPECT_TRUE(os().close(handle));
}

// Every write through an append handle lands at the end, whole, wherever
// the file position was moved for reading.
TEST_P(PlatformContract, AppendHandleWritesAtTheEndAndReads) {
  writeFile(dir / "J", "old\n");
  int fd = os().openAppend((dir / "J").c_str()).value();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(os().seek(fd, 0));
  char got[4] = {};
  EXPECT_EQ(os().read(fd, got, 3).value(), 3);
  EXPECT_EQ(std::string(got, 3), "old");
  EXPECT_TRUE(os().appendRecord(fd, "one\n", 4, false));
  ASSERT_TRUE(os().seek(fd, 1));
  EXPECT_TRUE(os().appendRecord(fd, "two\n", 4, true));
  EXPECT_TRUE(os().close(fd));
  EXPECT_EQ(readFile(dir / "J"), "old\none\ntwo\n");

  fd = os().openAppend((dir / "NEW").c_str()).value();
  ASSERT_GE(fd, 0);
  FileInfo info;
  ASSERT_TRUE(os().fileInfo(fd, &info));
  EXPECT_EQ(info.kind, FileInfo::kRegular);
  EXPECT_EQ(info.size, 0);
  EXPECT_TRUE(os().close(fd));
  EXPECT_LT(os().openAppend(dir.path().c_str()).value(), 0) << "a folder";
  EXPECT_EQ(os().openAppend((dir / "NONE/J").c_str()).error().code(), ENOENT);

  // A handle that cannot write reports the failure.
  fd = os().openRead((dir / "J").c_str()).value();
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_FALSE(os().appendRecord(fd, "x\n", 2, false));
  EXPECT_NE(errno, 0);
  EXPECT_TRUE(os().close(fd));
  EXPECT_EQ(readFile(dir / "J"), "old\none\ntwo\n");
}

// What another handle wrote and did not flush is flushed through a handle
// open only for reading, while the writer still holds the file open.
TEST_P(PlatformContract, SyncDataFlushesThroughAHandleOpenForReading) {
  writeFile(dir / "DIR1", "old\r\n");
  const int writer = os().openAppend((dir / "DIR1").c_str()).value();
  ASSERT_GE(writer, 0);
  ASSERT_EQ(os().write(writer, "upload\r\n", 8).value(), 8);
  const int reader = os().openRead((dir / "DIR1").c_str()).value();
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(os().syncData(reader)) << errorText(errno);
  EXPECT_TRUE(os().close(reader));
  EXPECT_TRUE(os().close(writer));
  EXPECT_EQ(readFile(dir / "DIR1"), "old\r\nupload\r\n");
}

TEST_P(PlatformContract, MakeFolderMakesOneFolderWhereNothingIs) {
  ASSERT_TRUE(os().makeFolder((dir / "A").c_str()));
  FileInfo info;
  ASSERT_TRUE(os().pathInfo((dir / "A").c_str(), false, &info));
  EXPECT_EQ(info.kind, FileInfo::kDirectory);
  EXPECT_FALSE(os().makeFolder((dir / "A").c_str()));
  EXPECT_EQ(errno, EEXIST);
  writeFile(dir / "F", "x");
  EXPECT_FALSE(os().makeFolder((dir / "F").c_str()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(os().makeFolder((dir / "B/C").c_str()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A", "F"}));
}

TEST(HostPlatform, PauseEndsOnABreak) {
  EXPECT_TRUE(os().pause(1));
  requestBreak();
  EXPECT_FALSE(os().pause(10000));
  EXPECT_EQ(errno, EINTR);
  clearBreak();
}

// A pending break fails what starts new work and lets through what cleans
// up after it.
TEST(HostPlatform, PendingBreakFailsNewWorkButNotTheCleanUp) {
  ScratchDir dir;
  writeFile(dir / "F", "abcd");
  int fd = os().openRead((dir / "F").c_str()).value();
  ASSERT_GE(fd, 0);
  writeFile(dir / "GONE", "x");
  writeFile(dir / "FROM", "y");
  int journal = os().openAppend((dir / "LOG").c_str()).value();
  ASSERT_GE(journal, 0);
  requestBreak();
  char buf[4];
  EXPECT_EQ(os().read(fd, buf, sizeof buf).error().code(), EINTR);
  EXPECT_LT(os().openRead((dir / "F").c_str()).value(), 0);
  EXPECT_LT(os().createNew((dir / "NEW").c_str()).value(), 0);
  EXPECT_EQ(os().hardLink((dir / "F").c_str(), (dir / "F2").c_str()), Platform::kLinkFailed);
  int held = -1;
  EXPECT_EQ(os().lock(fd, &held), Platform::kLockFailed);
  EXPECT_EQ(os().lock(fd, &held, true), Platform::kLockFailed);
  EXPECT_EQ(os().openAppend((dir / "J").c_str()).error().code(), EINTR);
  EXPECT_FALSE(os().makeFolder((dir / "SUB").c_str()));
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(os().writeStandard(2, "x", 1, false).value(), -1);
  // What was done is still recorded.
  EXPECT_TRUE(os().appendRecord(journal, "done\n", 5, true));
  EXPECT_TRUE(os().close(journal));
  EXPECT_TRUE(os().remove((dir / "GONE").c_str()));
  EXPECT_TRUE(os().renameReplacing((dir / "FROM").c_str(), (dir / "TO").c_str()));
  EXPECT_TRUE(os().syncFolder(dir.path().c_str()));
  EXPECT_TRUE(os().close(fd));
  clearBreak();
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"F", "LOG", "TO"}));
  EXPECT_EQ(readFile(dir / "LOG"), "done\n");
}

}  // namespace
