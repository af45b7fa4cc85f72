#include "platform/break_guard_platform.h"

#include <errno.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console_break.h"

namespace {

// A host that only notes which calls reach it, each succeeding.
class RecordingPlatform : public Platform {
 public:
  std::vector<std::string> calls;

  int openRead(const char*) override { return note("openRead", 3); }
  int createNew(const char*) override { return note("createNew", 3); }
  int openAppend(const char*) override { return note("openAppend", 3); }
  int createTemp() override { return note("createTemp", 3); }
  int openStandardInput() override { return note("openStandardInput", 3); }
  long read(int, void*, size_t n) override { return note("read", static_cast<long>(n)); }
  long write(int, const void*, size_t n) override { return note("write", static_cast<long>(n)); }
  bool seek(int, int64_t) override { return note("seek", true); }
  bool atEof(int) override { return note("atEof", true); }
  bool sync(int) override { return note("sync", true); }
  bool syncData(int) override { return note("syncData", true); }
  void startWriteback(int, int64_t, int64_t) override { note("startWriteback", 0); }
  int64_t copyRange(int, int64_t, int, int64_t length) override {
    return note("copyRange", length);
  }
  bool appendRecord(int, const void*, size_t, bool) override { return note("appendRecord", true); }
  bool close(int) override { return note("close", true); }
  bool fileInfo(int, FileInfo*) override { return note("fileInfo", true); }
  bool pathInfo(const char*, bool, FileInfo*) override { return note("pathInfo", true); }
  bool resolvePath(const char*, std::string*) override { return note("resolvePath", true); }
  bool readLink(const char*, std::string*) override { return note("readLink", true); }
  bool listFolderEach(const char*, const FolderTake& take) override {
    note("listFolderEach", 0);
    return take("F", FileInfo::kRegular, nullptr);
  }
  bool copyAttributes(int, int, const FileInfo&, AttributeCopy*) override {
    return note("copyAttributes", true);
  }
  bool makeFolder(const char*) override { return note("makeFolder", true); }
  LockResult lock(int, int* held, bool) override {
    *held = 4;
    return note("lock", kLocked);
  }
  LockHolder lockHolder(int) override { return note("lockHolder", LockHolder()); }
  LockResult lockByte(int, uint64_t, int* held) override {
    *held = 4;
    return note("lockByte", kLocked);
  }
  ByteLock byteLocked(int, uint64_t) override { return note("byteLocked", kByteFree); }
  bool pause(int) override { return note("pause", true); }
  LinkResult hardLink(const char*, const char*) override { return note("hardLink", kLinked); }
  bool renameNoReplace(const char*, const char*) override { return note("renameNoReplace", true); }
  bool renameReplacing(const char*, const char*) override { return note("renameReplacing", true); }
  ExchangeResult exchange(const char*, const char*) override {
    return note("exchange", kExchanged);
  }
  int createUnnamed(const char*) override { return note("createUnnamed", 3); }
  bool nameUnnamed(int, const char*) override { return note("nameUnnamed", true); }
  LeaseResult takeLease(int) override { return note("takeLease", kLeased); }
  bool leaseBroken(int) override { return note("leaseBroken", false); }
  void endLease(int) override { note("endLease", 0); }
  bool remove(const char*) override { return note("remove", true); }
  bool syncFolder(const char*) override { return note("syncFolder", true); }
  bool isOwnFile(const char*, const FileInfo&) override { return note("isOwnFile", true); }
  long writeStandard(int, const void*, size_t n, bool) override {
    return note("writeStandard", static_cast<long>(n));
  }

 private:
  template <typename T>
  T note(const char* name, T result) {
    calls.push_back(name);
    return result;
  }
};

// One call through the guard: whether it succeeded as the recording host
// makes every call succeed.
struct GuardedCall {
  const char* name;
  std::function<bool(Platform&)> succeeds;
};

const std::vector<GuardedCall>& newWork() {
  static const std::vector<GuardedCall> calls = {
      {"openRead", [](Platform& p) { return p.openRead("A") >= 0; }},
      {"createNew", [](Platform& p) { return p.createNew("A") >= 0; }},
      {"openAppend", [](Platform& p) { return p.openAppend("A") >= 0; }},
      {"createTemp", [](Platform& p) { return p.createTemp() >= 0; }},
      {"openStandardInput", [](Platform& p) { return p.openStandardInput() >= 0; }},
      {"read", [](Platform& p) { char b[4]; return p.read(3, b, 4) == 4; }},
      {"write", [](Platform& p) { return p.write(3, "abcd", 4) == 4; }},
      {"seek", [](Platform& p) { return p.seek(3, 0); }},
      {"atEof", [](Platform& p) { return p.atEof(3); }},
      {"sync", [](Platform& p) { return p.sync(3); }},
      {"syncData", [](Platform& p) { return p.syncData(3); }},
      {"copyRange", [](Platform& p) { return p.copyRange(3, 0, 4, 8) == 8; }},
      {"fileInfo", [](Platform& p) { FileInfo i; return p.fileInfo(3, &i); }},
      {"pathInfo", [](Platform& p) { FileInfo i; return p.pathInfo("A", false, &i); }},
      {"isOwnFile", [](Platform& p) { return p.isOwnFile("A", FileInfo()); }},
      {"resolvePath", [](Platform& p) { std::string r; return p.resolvePath("A", &r); }},
      {"readLink", [](Platform& p) { std::string t; return p.readLink("A", &t); }},
      {"listFolderEach",
       [](Platform& p) {
         std::vector<std::string> names;
         const bool listed = p.listFolderEach("D", [&](const char* name, FileInfo::Kind, const char*) {
           names.push_back(name);
           return true;
         });
         // A refused listing hands out no name.
         EXPECT_EQ(names, listed ? std::vector<std::string>{"F"} : std::vector<std::string>{});
         return listed;
       }},
      {"copyAttributes",
       [](Platform& p) {
         Platform::AttributeCopy copy;
         return p.copyAttributes(3, 4, FileInfo(), &copy);
       }},
      {"makeFolder", [](Platform& p) { return p.makeFolder("D"); }},
      {"lock",
       [](Platform& p) {
         int held = 7;
         const bool locked = p.lock(3, &held, false) == Platform::kLocked;
         // A refused lock leaves no handle to close.
         EXPECT_EQ(held, locked ? 4 : -1);
         return locked;
       }},
      {"lockByte",
       [](Platform& p) {
         int held = 7;
         const bool locked = p.lockByte(3, 1u << 20, &held) == Platform::kLocked;
         EXPECT_EQ(held, locked ? 4 : -1);
         return locked;
       }},
      {"byteLocked", [](Platform& p) { return p.byteLocked(3, 1u << 20) == Platform::kByteFree; }},
      {"pause", [](Platform& p) { return p.pause(10); }},
      {"hardLink", [](Platform& p) { return p.hardLink("A", "B") == Platform::kLinked; }},
      {"renameNoReplace", [](Platform& p) { return p.renameNoReplace("A", "B"); }},
      {"createUnnamed", [](Platform& p) { return p.createUnnamed("D") >= 0; }},
      {"nameUnnamed", [](Platform& p) { return p.nameUnnamed(3, "A"); }},
      {"takeLease", [](Platform& p) { return p.takeLease(3) == Platform::kLeased; }},
      {"writeStandard", [](Platform& p) { return p.writeStandard(1, "ab", 2, false) == 2; }},
  };
  return calls;
}

// What releases, undoes or finishes work, or records it.
const std::vector<GuardedCall>& finishing() {
  static const std::vector<GuardedCall> calls = {
      {"close", [](Platform& p) { return p.close(3); }},
      {"remove", [](Platform& p) { return p.remove("A"); }},
      {"renameReplacing", [](Platform& p) { return p.renameReplacing("A", "B"); }},
      {"exchange", [](Platform& p) { return p.exchange("A", "B") == Platform::kExchanged; }},
      {"syncFolder", [](Platform& p) { return p.syncFolder("D"); }},
      {"appendRecord", [](Platform& p) { return p.appendRecord(3, "r\n", 2, true); }},
      {"endLease", [](Platform& p) { p.endLease(3); return true; }},
      {"leaseBroken", [](Platform& p) { return !p.leaseBroken(3); }},
      {"lockHolder", [](Platform& p) { return p.lockHolder(3).pid == 0; }},
      {"startWriteback", [](Platform& p) { p.startWriteback(3, 0, 8); return true; }},
      {"writeStandard", [](Platform& p) { return p.writeStandard(2, "ab", 2, true) == 2; }},
  };
  return calls;
}

class BreakGuard : public ::testing::Test {
 protected:
  void TearDown() override { clearBreak(); }

  RecordingPlatform inner;
  BreakGuardPlatform guard{inner};
};

TEST_F(BreakGuard, WithoutABreakEveryCallReachesTheHost) {
  ASSERT_FALSE(breakPending());
  for (const auto& calls : {newWork(), finishing()}) {
    for (const GuardedCall& call : calls) {
      inner.calls.clear();
      EXPECT_TRUE(call.succeeds(guard)) << call.name;
      EXPECT_EQ(inner.calls, std::vector<std::string>{call.name});
    }
  }
}

TEST_F(BreakGuard, APendingBreakFailsNewWorkBeforeTheHost) {
  requestBreak();
  for (const GuardedCall& call : newWork()) {
    inner.calls.clear();
    errno = 0;
    EXPECT_FALSE(call.succeeds(guard)) << call.name;
    EXPECT_EQ(errno, EINTR) << call.name;
    EXPECT_TRUE(inner.calls.empty()) << call.name << " reached the host";
  }
}

TEST_F(BreakGuard, APendingBreakLetsWhatFinishesWorkThrough) {
  requestBreak();
  for (const GuardedCall& call : finishing()) {
    inner.calls.clear();
    EXPECT_TRUE(call.succeeds(guard)) << call.name;
    EXPECT_EQ(inner.calls, std::vector<std::string>{call.name});
  }
}

// Nothing to write starts no work: the host answers as it would.
TEST_F(BreakGuard, AWriteOfNothingIsTheHostsToAnswer) {
  requestBreak();
  EXPECT_EQ(guard.write(3, "", 0), 0);
  EXPECT_EQ(guard.writeStandard(1, "", 0, false), 0);
  EXPECT_EQ(guard.copyRange(3, 0, 4, 0), 0);
  EXPECT_EQ(inner.calls, (std::vector<std::string>{"write", "writeStandard", "copyRange"}));
}

TEST(RealHost, IsGuardedAgainstAPendingBreak) {
  requestBreak();
  errno = 0;
  const int fd = realHost().openRead(".");
  const int error = errno;
  clearBreak();
  if (fd >= 0) realHost().close(fd);
  EXPECT_LT(fd, 0);
  EXPECT_EQ(error, EINTR);
}

}  // namespace
