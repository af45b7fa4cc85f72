// What the new DIR file keeps of the old one beside its bytes: its owner
// and group, its ACL and its extended attributes. A run that cannot give
// it the owner or the ACL (a plain user on another user's file) leaves the
// DIR file as it is unless --allow-owner-change is given.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/posix_files.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

// A user and group no account on the host has.
const uid_t kPlainUser = 4242;
const gid_t kPlainGroup = 4242;

const std::string kOriginal =
    crlf({"KEEP.ZIP 1 kept", "DROP.ZIP 2 gone", "   | gone too", "LAST.ZIP 3 kept"});
const std::string kFiltered = crlf({"KEEP.ZIP 1 kept", "LAST.ZIP 3 kept"});

bool required(const char* variable) {
  const char* value = getenv(variable);
  return value && std::string(value) == "1";
}

// Runs a tool of the host (setfacl, getfattr, ...) in `cwd`.
RunResult tool(const std::string& cwd, const std::string& program,
               const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = cwd;
  return runBinary(program, args, options);
}

// Every extended attribute of `path` (the ACL among them), in hex: one
// text that is the same exactly when the attributes are.
std::string attributesOf(const std::string& path) {
  RunResult r = tool("/", "getfattr", {"-d", "-m", "-", "-e", "hex", "--absolute-names", path});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.out;
}

// The line "name=0x..." of an attributesOf() text; "" when it has none.
std::string attributeLine(const std::string& dump, const std::string& name) {
  const std::string head = "\n" + name + "=";
  const size_t at = dump.find(head);
  if (at == std::string::npos) return "";
  return dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
}

// A small board in `area`: DIR1 with an entry to remove, and the lists.
void writeBoard(const std::string& area) {
  writeFile(area + "/DIR1", kOriginal);
  writeFile(area + "/DIRS.LST", "DIR1\n");
  writeFile(area + "/REMOVE.LST", "DROP.ZIP\n");
}

// Sets an ACL or an extended attribute with the host's tool. "" when it
// did; else why the test cannot go on, with `unsupported` set when the file
// system (or the host) has no such attributes.
std::string setUp(const std::string& cwd, const std::string& program,
                  const std::vector<std::string>& args, bool* unsupported) {
  RunResult r = tool(cwd, program, args);
  if (r.exitStatus == 0) return "";
  *unsupported = r.exitStatus == 127 || r.err.find("not supported") != std::string::npos;
  std::string line = program;
  for (const std::string& arg : args) line += " " + arg;
  return line + (r.exitStatus == 127 ? ": not found" : ": " + r.err);
}

// Stops the test when the host cannot set the attributes up: a skip, or a
// failure where DIRWEED_REQUIRE_XATTR=1 says the host must.
#define SET_UP_ATTRIBUTE(cwd, program, ...)                                                     \
  do {                                                                                          \
    bool unsupported = false;                                                                   \
    const std::string problem = setUp(cwd, program, {__VA_ARGS__}, &unsupported);               \
    if (!problem.empty()) {                                                                     \
      if (!unsupported) FAIL() << problem;                                                      \
      if (required("DIRWEED_REQUIRE_XATTR")) FAIL() << problem << " (DIRWEED_REQUIRE_XATTR=1)"; \
      GTEST_SKIP() << "no ACLs or extended attributes here: " << problem;                       \
    }                                                                                           \
  } while (0)

// A run of dirweed as root, in `area`.
RunResult runAsRoot(const std::string& area, const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = area;
  return runBinary(dirweedBinary(), args, options);
}

// ---------------------------------------------------------------------------
// A plain user's run on a DIR file another user owns.

// A folder the plain user owns, holding the board, its state folder (for
// the journal) and its temporary folder, inside a scratch folder the plain
// user may enter. Needs root (to hand the folders over) and setpriv.
class PlainUser : public testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (geteuid() != 0)
      missing = "the test must run as root, to give files to another user";
    else if (tool("/", "setpriv", {"--version"}).exitStatus != 0)
      missing = "setpriv is not on PATH";
    if (missing.empty()) {
      ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
      for (const std::string& folder : {area_, state_, temp_}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
        ASSERT_EQ(chown(folder.c_str(), kPlainUser, kPlainGroup), 0) << folder;
      }
      // The scratch folder's parents must let the plain user through.
      if (runAsPlainUser({"/usr/bin/test", "-w", area_}).exitStatus != 0)
        missing = "user " + std::to_string(kPlainUser) + " cannot reach " + area_;
    }
    if (!missing.empty()) {
      if (required("DIRWEED_REQUIRE_OTHER_USER"))
        FAIL() << missing << " (DIRWEED_REQUIRE_OTHER_USER=1)";
      GTEST_SKIP() << missing;
    }
  }

  // `command` run as the plain user, in no group of root's, in the board's
  // folder.
  RunResult runAsPlainUser(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"--reuid",        std::to_string(kPlainUser),
                                     "--regid",        std::to_string(kPlainGroup),
                                     "--clear-groups", "--"};
    args.insert(args.end(), command.begin(), command.end());
    RunOptions options;
    options.cwd = area_;
    options.environment.push_back({"XDG_STATE_HOME", state_});
    options.environment.push_back({"TMPDIR", temp_});
    return runBinary("setpriv", args, options);
  }

  RunResult weedAsPlainUser(const std::vector<std::string>& options = {}) {
    std::vector<std::string> command = {dirweedBinary()};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("REMOVE.LST");
    command.push_back("DIRS.LST");
    return runAsPlainUser(command);
  }

  // The board with DIR1 as root's, which the plain user may read and write
  // (as the board's account could).
  void writeRootsBoard() {
    writeBoard(area_);
    ASSERT_EQ(chown(dir1().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(dir1().c_str(), 0666), 0);
  }

  std::string dir1() const { return area_ + "/DIR1"; }

  ScratchDir scratch_;
  std::string area_ = scratch_ / "area";
  std::string state_ = scratch_ / "state";
  std::string temp_ = scratch_ / "tmp";
};

// What a run of the plain user says of root's DIR file: without
// --allow-owner-change it leaves the file as it is; with it, the new file is
// the plain user's.
const char* const kOwnerRefused =
    "dirweed: DIR1: the new file cannot keep the owner (user 0, group 0) of the old one "
    "(Operation not permitted); --allow-owner-change permits it\n"
    "dirweed: DIR1: left unchanged\n";
const char* const kOwnerChanged =
    "dirweed: DIR1: the new file belongs to user 4242, group 4242, not to user 0, group 0 as "
    "the old one did; only root can keep the owner\n";

TEST_F(PlainUser, AnotherUsersDirFileIsLeftUnchangedUnlessAllowed) {
  ASSERT_NO_FATAL_FAILURE(writeRootsBoard());
  const struct stat before = statOf(dir1());
  ASSERT_EQ(before.st_uid, 0u) << "the DIR file must be another user's";

  RunResult refused = weedAsPlainUser();
  EXPECT_EQ(refused.exitStatus, 2) << refused.err;
  EXPECT_NE(refused.err.find(kOwnerRefused), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(dir1()), kOriginal);
  const struct stat still = statOf(dir1());
  EXPECT_EQ(still.st_ino, before.st_ino);
  EXPECT_EQ(still.st_uid, 0u);
  EXPECT_EQ(octal(still.st_mode), "0666");
  EXPECT_EQ(listFolder(area_), (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST"}));

  RunResult allowed = weedAsPlainUser({"--allow-owner-change"});
  EXPECT_EQ(allowed.exitStatus, 0) << allowed.err;
  EXPECT_NE(allowed.err.find(kOwnerChanged), std::string::npos) << allowed.err;
  EXPECT_EQ(readFile(dir1()), kFiltered);
  const struct stat made = statOf(dir1());
  EXPECT_EQ(made.st_uid, kPlainUser);
  EXPECT_EQ(octal(made.st_mode), "0666");
  // The backup is the old file, still root's.
  EXPECT_EQ(readFile(area_ + "/DIR1.BAK"), kOriginal);
  EXPECT_EQ(statOf(area_ + "/DIR1.BAK").st_ino, before.st_ino);
  EXPECT_EQ(listFolder(area_),
            (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
}

// The undo puts the old contents back through a new file too: a DIR file
// given to root since the plain user's run is left as it is.
TEST_F(PlainUser, AnUndoOfADirFileRootTookOverIsRefusedUnlessAllowed) {
  writeBoard(area_);
  ASSERT_EQ(chown(dir1().c_str(), kPlainUser, kPlainGroup), 0);
  ASSERT_EQ(chmod(dir1().c_str(), 0666), 0);
  RunResult weeded = weedAsPlainUser();
  ASSERT_EQ(weeded.exitStatus, 0) << weeded.err;
  ASSERT_EQ(readFile(dir1()), kFiltered);
  ASSERT_EQ(chown(dir1().c_str(), 0, 0), 0);

  RunResult refused = runAsPlainUser({dirweedBinary(), "--undo"});
  EXPECT_EQ(refused.exitStatus, 2) << refused.err;
  EXPECT_NE(refused.err.find(kOwnerRefused), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(dir1()), kFiltered);
  EXPECT_EQ(statOf(dir1()).st_uid, 0u);
  EXPECT_EQ(readFile(area_ + "/DIR1.BAK"), kOriginal);
  EXPECT_EQ(listFolder(area_),
            (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));

  RunResult allowed = runAsPlainUser({dirweedBinary(), "--allow-owner-change", "--undo"});
  EXPECT_EQ(allowed.exitStatus, 0) << allowed.err;
  EXPECT_NE(allowed.err.find(kOwnerChanged), std::string::npos) << allowed.err;
  EXPECT_EQ(readFile(dir1()), kOriginal);
  EXPECT_EQ(statOf(dir1()).st_uid, kPlainUser);
}

// A file of the plain user's own whose group is one the user is not in:
// the user may not give the new file that group.
TEST_F(PlainUser, AGroupTheUserIsNotInIsTheOwnersToo) {
  writeBoard(area_);
  ASSERT_EQ(chown(dir1().c_str(), kPlainUser, 0), 0);
  ASSERT_EQ(chmod(dir1().c_str(), 0664), 0);

  RunResult r = weedAsPlainUser();
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("dirweed: DIR1: the new file cannot keep the owner (user 4242, group 0) "
                       "of the old one (Operation not permitted)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readFile(dir1()), kOriginal);
  EXPECT_EQ(statOf(dir1()).st_gid, 0u);
  EXPECT_EQ(listFolder(area_), (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST"}));
}

// What a plain user may set goes over (a user attribute, the ACL on the
// user's own new file); what it may not is named, and is no failure.
TEST_F(PlainUser, AttributesTheUserMayNotSetAreNamed) {
  ASSERT_NO_FATAL_FAILURE(writeRootsBoard());
  SET_UP_ATTRIBUTE(area_, "setfattr", "-n", "user.note", "-v", "hello", "DIR1");
  // Only root may set a security attribute; any user may read it.
  SET_UP_ATTRIBUTE(area_, "setfattr", "-n", "security.dirweed", "-v", "label", "DIR1");
  SET_UP_ATTRIBUTE(area_, "setfacl", "-m", "u:1234:rw", "DIR1");
  const std::string before = attributesOf(dir1());

  RunResult r = weedAsPlainUser({"--allow-owner-change"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("dirweed: DIR1: extended attribute security.dirweed not kept (Operation "
                       "not permitted)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("user.note"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ACL"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir1()), kFiltered);
  const std::string after = attributesOf(dir1());
  EXPECT_EQ(attributeLine(after, "user.note"), "user.note=0x68656c6c6f") << after;
  EXPECT_EQ(attributeLine(after, "security.dirweed"), "") << after;
  // The ACL, byte for byte.
  ASSERT_NE(attributeLine(before, "system.posix_acl_access"), "") << before;
  EXPECT_EQ(attributeLine(after, "system.posix_acl_access"),
            attributeLine(before, "system.posix_acl_access"));
  EXPECT_EQ(octal(statOf(dir1()).st_mode), "0666");
}

// ---------------------------------------------------------------------------
// ACL and extended attributes, as root.

// An ACL shows its mask in the mode's group bits; the new file has the same
// ACL and the same mode, and every extended attribute root may set, byte
// for byte. A file without an ACL gets none from its folder's default ACL.
TEST(Ownership, AclAndExtendedAttributesAreKeptByteForByte) {
  if (geteuid() != 0) GTEST_SKIP() << "the test must run as root, to set trusted attributes";
  ScratchDir dir;
  writeBoard(dir.path());
  ASSERT_EQ(chmod((dir / "DIR1").c_str(), 0644), 0);
  SET_UP_ATTRIBUTE(dir.path(), "setfacl", "-m", "u:1234:rw", "DIR1");
  SET_UP_ATTRIBUTE(dir.path(), "setfattr", "-n", "user.note", "-v", "hello", "DIR1");
  SET_UP_ATTRIBUTE(dir.path(), "setfattr", "-n", "trusted.board", "-v", "0x00ff01", "DIR1");
  const std::string before = attributesOf(dir / "DIR1");
  const mode_t mode = statOf(dir / "DIR1").st_mode;
  // The premise: the mode shows the mask (rw), not the owning group's r.
  ASSERT_EQ(octal(mode), "0664");
  for (const char* name : {"system.posix_acl_access", "user.note", "trusted.board"})
    ASSERT_NE(attributeLine(before, name), "") << before;

  RunResult r = runAsRoot(dir.path(), {"REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err.find("dirweed: DIR1"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kFiltered);
  EXPECT_EQ(attributesOf(dir / "DIR1"), before);
  EXPECT_EQ(octal(statOf(dir / "DIR1").st_mode), octal(mode));
  RunResult acl = tool(dir.path(), "getfacl", {"-c", "DIR1"});
  EXPECT_NE(acl.out.find("user:1234:rw-\n"), std::string::npos) << acl.out;
  EXPECT_NE(acl.out.find("group::r--\n"), std::string::npos) << acl.out;
}

TEST(Ownership, AFoldersDefaultAclDoesNotComeOntoTheNewFile) {
  ScratchDir dir;
  writeBoard(dir.path());
  ASSERT_EQ(chmod((dir / "DIR1").c_str(), 0640), 0);
  SET_UP_ATTRIBUTE(dir.path(), "setfacl", "-d", "-m", "u:1234:rwx", ".");
  // The premise: a file made now in the folder gets an ACL.
  writeFile(dir / "PROBE", "");
  const std::string probe = attributesOf(dir / "PROBE");
  ASSERT_NE(attributeLine(probe, "system.posix_acl_access"), "") << probe;
  ASSERT_EQ(unlink((dir / "PROBE").c_str()), 0);
  const std::string before = attributesOf(dir / "DIR1");
  ASSERT_EQ(attributeLine(before, "system.posix_acl_access"), "") << before;

  RunResult r = runAsRoot(dir.path(), {"REMOVE.LST", "DIRS.LST"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kFiltered);
  EXPECT_EQ(attributesOf(dir / "DIR1"), before);
  EXPECT_EQ(octal(statOf(dir / "DIR1").st_mode), "0640");
}

TEST(Ownership, HelpListsTheOption) {
  ScratchDir dir;
  RunResult r = runAsRoot(dir.path(), {"--help"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("--allow-owner-change"), std::string::npos) << r.out;
}

}  // namespace
