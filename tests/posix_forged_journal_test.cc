// A journal someone else could have written is not used. The scene: the
// board's user (4242, through setpriv) may write the folder root's
// journal is in, moves it aside and writes one of its own: a finished run
// whose "DIR file" is a root-only file (its device and inode from stat),
// whose new file is empty and whose "backup" is a file of the user's. An
// undo trusting it would put the user's bytes at the head of root's file;
// a weeding run would take what the records name for its own leftovers.
// Both stop, before any file is touched, and say why. These tests hand
// files to another user and run only when asked.
//
// A record this program could not have written (one that names another
// backup than the DIR file's own) is not trusted either, even in a
// journal that is: the second test, which needs no other user.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/journal.h"
#include "support/host_files.h"
#include "support/other_user.h"
#include "support/posix_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"
#include "text/checksum.h"

namespace {

const uid_t kBoardUser = 4242;
const char kRun[] = "20261224T030000.000Z-4242-1-0badc0de";
const std::string kSecret = "root:$6$not-a-real-hash:19000:0:99999:7:::\n";
const std::string kPayload = "board:x:0:0::/root:/bin/sh\n";

std::string number(uint64_t value) { return std::to_string(value); }

// The fields of a file in a new or done record: device, inode, size and
// checksum of `bytes`.
std::vector<std::string> fileFields(const struct stat& st, const std::string& bytes) {
  return {number(st.st_dev), number(st.st_ino), number(bytes.size()),
          checksumHex(checksumOf(bytes))};
}

// A finished weeding run that rewrote `file` (whose bytes were `fileBytes`
// when it was "made", and whose identity is `fileStat`), its backup
// `backup` holding `backupBytes`.
std::string finishedRun(const std::string& file, const struct stat& fileStat,
                        const std::string& fileBytes, const std::string& backup,
                        const struct stat& backupStat, const std::string& backupBytes) {
  std::vector<std::string> files = {"1"};
  for (const std::string& f : fileFields(fileStat, fileBytes)) files.push_back(f);
  for (const std::string& f : fileFields(backupStat, backupBytes)) files.push_back(f);
  return encodeJournalRecord({"run", kRun, {"weed", "-", "REMOVE.LST", "DIRS.LST", ""}}) +
         encodeJournalRecord(
             {"intent",
              kRun,
              {"1", file, backup, "DIR1", number(backupStat.st_dev), number(backupStat.st_ino)}}) +
         encodeJournalRecord({"new", kRun, files}) + encodeJournalRecord({"done", kRun, files}) +
         encodeJournalRecord({"end", kRun, {}});
}

TEST(ForgedJournal, AJournalAnotherUserCouldWriteIsNotUsed) {
  SKIP_UNLESS_OTHER_USER_ASKED_AND_ABLE(kBoardUser);
  struct Case {
    const char* what;
    uid_t folderOwner;
    mode_t folderMode;
    const char* said;
  };
  const Case cases[] = {
      // The README's old example: --journal /srv/pcb/weed.journal.
      {"the board user's folder", kBoardUser, 0755, "srv/pcb is owned by user 4242"},
      {"a folder anyone may write", 0, 0777, "srv/pcb may be written by its group and others"},
  };
  for (const Case& c : cases) {
    for (bool undo : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (undo ? ", --undo" : ", a weeding run"));
      ScratchDir dir;
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
      // Root's own: a file no one else may read or write.
      const std::string secret = dir / "private/shadow";
      makeFolder(dir / "private");
      ASSERT_EQ(chmod((dir / "private").c_str(), 0700), 0);
      writeFile(secret, kSecret);
      ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
      // The board's folders, with a DIR file of their own for the run.
      makeFolder(dir / "srv");
      const std::string pcb = dir / "srv/pcb";
      makeFolder(pcb);
      ASSERT_EQ(chown(pcb.c_str(), c.folderOwner, c.folderOwner), 0);
      ASSERT_EQ(chmod(pcb.c_str(), c.folderMode), 0);
      writeFile(dir / "DIR1", crlf({"KEEP.ZIP    1  01-01-94  kept"}));
      writeFile(dir / "DIRS.LST", "DIR1\r\n");
      writeFile(dir / "REMOVE.LST", "KEEP.ZIP\r\n");

      // What the user writes, as the user: a payload, then the journal
      // that names it the root-only file's backup.
      const std::string forge = dir / "forge";
      makeFolder(forge);
      ASSERT_EQ(chmod(forge.c_str(), 0755), 0);
      writeFile(forge + "/payload", kPayload);
      ASSERT_EQ(chmod((forge + "/payload").c_str(), 0644), 0);
      RunResult copied = runAsUser(kBoardUser, pcb, {"cp", forge + "/payload", "payload"});
      ASSERT_EQ(copied.exitStatus, 0) << copied.err;
      const std::string journal = finishedRun(realPathOf(secret), statOf(secret), "",
                                              realPathOf(pcb + "/payload"),
                                              statOf(pcb + "/payload"), kPayload);
      writeFile(forge + "/journal", journal);
      ASSERT_EQ(chmod((forge + "/journal").c_str(), 0644), 0);
      copied = runAsUser(kBoardUser, pcb, {"cp", forge + "/journal", "weed.journal"});
      ASSERT_EQ(copied.exitStatus, 0) << copied.err;
      // The premises: the journal is the user's, and holds good records.
      ASSERT_EQ(statOf(pcb + "/weed.journal").st_uid, kBoardUser);
      ASSERT_EQ(statOf(pcb + "/payload").st_uid, kBoardUser);
      ASSERT_EQ(readFile(pcb + "/weed.journal"), journal);

      RunOptions options;
      options.cwd = dir.path();
      std::vector<std::string> args = {"--journal", pcb + "/weed.journal"};
      if (undo)
        args.push_back("--undo");
      else
        args.insert(args.end(), {"REMOVE.LST", "DIRS.LST"});
      const RunResult r = runBinary(dirweedBinary(), args, options);
      EXPECT_EQ(r.exitStatus, 2) << r.err;
      EXPECT_NE(r.err.find("weed.journal: not used as the journal"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(readFile(secret), kSecret);
      const struct stat after = statOf(secret);
      EXPECT_EQ(after.st_uid, 0u);
      EXPECT_EQ(after.st_mode & 07777, 0600u);
      EXPECT_EQ(readFile(dir / "DIR1"), crlf({"KEEP.ZIP    1  01-01-94  kept"}));
      EXPECT_EQ(readFile(pcb + "/weed.journal"), journal);
      EXPECT_FALSE(fileExists(pcb + "/weed.journal.lock"));
    }
  }
}

// A journal root alone may write, but whose records of a killed run were
// made to name, beside DIR1, a backup that is not DIR1's own, and as the
// old file a file planted under DIR1's working name: the run takes the
// planted file for nothing of its own, and DIR1 is not touched.
TEST(ForgedJournal, ARecordNamingAnotherBackupMakesNoLeftoverOfAPlantedFile) {
  ScratchDir dir;
  ScratchDir state;
  const std::string original = crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  gone"});
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIR1.dirweed-old", kPayload);
  writeFile(dir / "DIRS.LST", "DIR1\r\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
  const std::string file = realPathOf(dir / "DIR1");
  const struct stat planted = statOf(dir / "DIR1.dirweed-old");
  std::vector<std::string> files = {"1"};
  for (const std::string& f : fileFields(statOf(file), original)) files.push_back(f);
  for (const std::string& f : fileFields(planted, kPayload)) files.push_back(f);
  // Killed after its new record: no done, no end.
  writeFile(state / "journal",
            encodeJournalRecord({kJournalHeaderType, "-", {"1"}}) +
                encodeJournalRecord({"run", kRun, {"weed", "-", "REMOVE.LST", "DIRS.LST", ""}}) +
                encodeJournalRecord({"intent",
                                     kRun,
                                     {"1", file, realPathOf(dir.path()) + "/ELSE.BAK", "DIR1",
                                      number(planted.st_dev), number(planted.st_ino)}}) +
                encodeJournalRecord({"new", kRun, files}));

  RunOptions options;
  options.cwd = dir.path();
  const RunResult r = runBinary(
      dirweedBinary(), {"--journal", state / "journal", "REMOVE.LST", "DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("DIR1.dirweed-old is in the way"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), original);
  EXPECT_EQ(readFile(dir / "DIR1.dirweed-old"), kPayload);
  EXPECT_FALSE(fileExists(dir / "DIR1.BAK"));
}

// An ACL entry that lets another user write the journal's folder counts
// as a write bit of its: the run stops, naming the entry and its fix.
TEST(ForgedJournal, AnAclEntryOfAnotherUserOnTheJournalsFolderStopsTheRun) {
  ScratchDir dir;
  const std::string state = dir / "state";
  makeFolder(state);
  ASSERT_EQ(chmod(state.c_str(), 0700), 0);
  const std::string grant = "setfacl -m u:12345:rwx " + state + " 2>/dev/null";
  if (system(grant.c_str()) != 0) {
    const char* required = getenv("DIRWEED_REQUIRE_XATTR");
    if (required && std::string(required) == "1")
      FAIL() << "setfacl cannot give " << state << " an ACL (DIRWEED_REQUIRE_XATTR=1)";
    GTEST_SKIP() << "no setfacl, or no ACLs on the scratch folder's file system";
  }
  const std::string original = crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  gone"});
  writeFile(dir / "DIR1", original);
  writeFile(dir / "DIRS.LST", "DIR1\r\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\r\n");
  RunOptions options;
  options.cwd = dir.path();
  const RunResult r = runBinary(
      dirweedBinary(), {"--journal", state + "/journal", "REMOVE.LST", "DIRS.LST"}, options);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("may be written by user 12345 through its ACL"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("setfacl -x u:12345 " + realPathOf(state)), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), original);
  EXPECT_TRUE(listFolder(state).empty());
}

}  // namespace
