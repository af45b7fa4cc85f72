// A DIR file's rewrite where other programs and other users get in the way:
// names planted under a run's working names in a folder every user may
// write to, the leftovers of a killed run (trusted only through the journal
// that recorded them), an editor that saves by renaming while the new file
// takes the DIR name, two DIR files whose backup names are one file (a
// folder that ignores case, a bind mount), and the board holding the file
// open, or opening it while the run holds its lease. Runs the real binary,
// as root, with user 4242 as the other user; strace stops, delays or kills
// the run at the system call that matters.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_platform.h"
#include "support/folder_state.h"
#include "support/posix_files.h"
#include "support/rewrite_checks.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/seam_run.h"
#include "support/strace_log.h"
#include "support/texts.h"

namespace {

const uid_t kOtherUser = 4242;

// Most runs here are traced (strace), and LeakSanitizer cannot work in a
// traced process: it is turned off for the children.
const bool kNoLeakCheckForChildren = [] {
  withoutLeakCheck();
  return true;
}();

const std::string kOriginal =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "DROP.ZIP    2  01-01-94  gone",
          "   | its second line, gone too", "LAST.ZIP    3  01-01-94  kept"});
const std::string kFiltered =
    crlf({"KEEP.ZIP    1  01-01-94  kept", "LAST.ZIP    3  01-01-94  kept"});

// The board most tests start from: DIR1, the one file of the DIR list,
// holding kOriginal, and a to-remove list of DROP.ZIP.
void writeBoard(const ScratchDir& dir) {
  writeFile(dir / "DIR1", kOriginal);
  writeFile(dir / "DIRS.LST", "DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
}

const std::string kOlderBackup = crlf({"last month's listing"});

// ---------------------------------------------------------------------------
// What the host must have.

bool required(const char* variable) {
  const char* value = getenv(variable);
  return value && std::string(value) == "1";
}

// Stops the test when `problem` says what the host lacks: a skip, or a
// failure where `variable`=1 says the host must have it.
#define NEED(problem, variable)                                                  \
  do {                                                                           \
    const std::string missing_ = (problem);                                      \
    if (!missing_.empty()) {                                                     \
      if (required(variable)) FAIL() << missing_ << " (" << (variable) << "=1)"; \
      GTEST_SKIP() << missing_;                                                  \
    }                                                                            \
  } while (0)

// The full path of `program` on PATH (or in the system folders, where
// mkfs.ext4 lives), or "".
std::string toolPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string folders = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  std::istringstream split(folders);
  for (std::string folder; std::getline(split, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string noOtherUser() {
  if (geteuid() != 0) return "not root: no file of another user can be made";
  if (toolPath("setpriv").empty()) return "setpriv is not on PATH";
  return "";
}

std::string noStrace() { return toolPath("strace").empty() ? "strace is not on PATH" : ""; }

// ---------------------------------------------------------------------------
// Running things.

// A helper program, never under DIRWEED_TEST_WRAPPER (that is for dirweed).
RunOptions toolOptions(const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  options.environment.push_back({"DIRWEED_TEST_WRAPPER", std::nullopt});
  return options;
}

RunResult runTool(const std::string& cwd, const std::string& program,
                  const std::vector<std::string>& args) {
  return runBinary(program, args, toolOptions(cwd));
}

// `words` run as the other user, in `folder`: setpriv drops to that user
// after the child has gone into the folder, so the user needs no way
// through the folders above it.
RunResult runAsOtherUser(const std::string& folder, const std::vector<std::string>& words) {
  const std::string id = std::to_string(kOtherUser);
  std::vector<std::string> args = {"--reuid=" + id, "--regid=" + id, "--clear-groups"};
  args.insert(args.end(), words.begin(), words.end());
  return runTool(folder, toolPath("setpriv"), args);
}

// What runs the binary under strace: the calls that put a new DIR file in
// place are logged to `log`, with each of `injections` (the part after
// "-e inject=") applied.
std::string underStrace(const std::string& log, const std::vector<std::string>& injections) {
  // The wrapper is split at blanks.
  if (log.find(' ') != std::string::npos) ADD_FAILURE() << "a blank in " << log;
  std::string words = toolPath("strace") + " -f -o " + log +
                      " -e trace=renameat2,rename,link,linkat";
  for (const std::string& injection : injections) words += " -e inject=" + injection;
  return words;
}

// The wrapper of a run through the platform double: none, or strace
// refusing the exchange of names as a file system that lacks it does.
std::optional<std::string> seamWrapper(bool withoutExchange, const std::string& log) {
  if (!withoutExchange) return std::nullopt;
  return underStrace(log, {"renameat2:error=EINVAL"});
}

// A run of dirweed in `cwd`, its journal in `stateFolder`, under `wrapper`
// if one is given.
RunOptions boardRun(const std::string& cwd, const std::string& stateFolder,
                    const std::string& wrapper = "") {
  RunOptions options;
  options.cwd = cwd;
  if (!wrapper.empty()) options.environment.push_back({"DIRWEED_TEST_WRAPPER", wrapper});
  return withStateFolder(options, stateFolder);
}

// Sets (or, without a value, takes away) an environment variable of this
// process, for the children it starts, while the object lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    const char* old = getenv(name);
    if (old) old_ = std::string(old);
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The line of an strace log that shows the call `call` (as "renameat2("),
// or "" when the log has none.
std::string traceLine(const std::string& log, const std::string& call) {
  for (const std::string& line : lines(log)) {
    // Each line starts with the process id, padded with blanks.
    const size_t start = line.find_first_not_of(' ', line.find(' '));
    if (start != std::string::npos && line.compare(start, call.size(), call) == 0) return line;
  }
  return "";
}

// ---------------------------------------------------------------------------
// Looking at names.

// What a name is, beyond what FolderState keeps: which inode, whose, what
// kind, where a link points.
struct Identity {
  ino_t inode = 0;
  uid_t owner = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  std::string target;
  bool operator==(const Identity& o) const {
    return inode == o.inode && owner == o.owner && mode == o.mode && links == o.links &&
           target == o.target;
  }
};

Identity identityOf(const std::string& path) {
  const struct stat st = statOf(path);
  return Identity{st.st_ino, st.st_uid, st.st_mode, st.st_nlink,
                  S_ISLNK(st.st_mode) ? linkTarget(path) : std::string()};
}

std::string describe(const Identity& id) {
  char mode[8];
  snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(id.mode));
  return "inode " + std::to_string(id.inode) + ", user " + std::to_string(id.owner) + ", mode " +
         mode + ", " + std::to_string(id.links) + " names" +
         (id.target.empty() ? "" : ", -> " + id.target);
}

// Every name in `folder` with its identity, one a line.
std::string identities(const std::string& folder) {
  std::string text;
  for (const std::string& name : listFolder(folder))
    text += name + ": " + describe(identityOf(folder + "/" + name)) + "\n";
  return text;
}

// ---------------------------------------------------------------------------
// A board whose file area is an upload folder: sticky and writable by all,
// as such a folder is. The DIR file, its older backup and another DIR file
// of the board's are root's; a root-only file lies outside the folder.

struct UploadFolder {
  ScratchDir dir;
  ScratchDir state;  // the journal, apart, so that `dir` holds only the board
  std::string pub = dir / "pub";
  std::string x = dir / "pub/DIR1";

  UploadFolder() {
    EXPECT_EQ(mkdir(pub.c_str(), 0755), 0);
    // chmod, not mkdir's mode: the umask would take bits away.
    EXPECT_EQ(chmod(pub.c_str(), 01777), 0);
    writeFile(x, kOriginal);
    writeFile(pub + "/DIR1.BAK", kOlderBackup);
    writeFile(pub + "/DIR2", crlf({"OTHER.ZIP   9  01-01-94  another area"}));
    writeFile(dir / "secret", "root's alone\n");
    EXPECT_EQ(chmod((dir / "secret").c_str(), 0600), 0);
    writeFile(dir / "DIRS.LST", "pub/DIR1\n");
    writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  }
  RunResult run() {
    return runBinary(dirweedBinary(), kRunLists, boardRun(dir.path(), state.path()));
  }
};

// What another user may put under a working name, and how.
enum class PlantKind {
  kOwnFile,          // a file of the other user's
  kLinkToBoardFile,  // a second name of another DIR file of the board's
  kLinkToDirFile,    // a second name of the DIR file itself
  kSymlinkToBackup,  // the other user's symbolic link to the older backup
  kSymlinkOutside,   // the other user's symbolic link to a root-only file
};

struct Plant {
  const char* what;
  PlantKind kind;
};

const Plant kPlants[] = {
    {"a file of user 4242", PlantKind::kOwnFile},
    {"a hard link to another DIR file of the board", PlantKind::kLinkToBoardFile},
    {"a hard link to the DIR file itself", PlantKind::kLinkToDirFile},
    {"user 4242's symbolic link to the older backup", PlantKind::kSymlinkToBackup},
    {"user 4242's symbolic link to a root-only file outside", PlantKind::kSymlinkOutside},
};

// Puts the plant under `name` in the upload folder and checks that it is
// what it stands for. The hard links are made by root: the kernel's
// protection of links (fs.protected_hardlinks) keeps user 4242 from linking
// a root-only file, and the run cannot tell who made a name anyway.
testing::AssertionResult plant(const UploadFolder& board, PlantKind kind, const std::string& name) {
  const std::string path = board.pub + "/" + name;
  RunResult made;
  made.exitStatus = 0;
  std::string linked;
  switch (kind) {
    case PlantKind::kOwnFile:
      made = runAsOtherUser(board.pub, {"sh", "-c", "printf 'mine\\n' > " + name});
      break;
    case PlantKind::kLinkToBoardFile:
      linked = board.pub + "/DIR2";
      break;
    case PlantKind::kLinkToDirFile:
      linked = board.x;
      break;
    case PlantKind::kSymlinkToBackup:
      made = runAsOtherUser(board.pub, {"ln", "-s", "DIR1.BAK", name});
      break;
    case PlantKind::kSymlinkOutside:
      made = runAsOtherUser(board.pub, {"ln", "-s", board.dir / "secret", name});
      break;
  }
  if (!linked.empty() && link(linked.c_str(), path.c_str()) != 0)
    return testing::AssertionFailure() << "cannot link " << path;
  if (made.exitStatus != 0)
    return testing::AssertionFailure() << "user 4242 could not make " << path << ": " << made.err;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return testing::AssertionFailure() << path << " is not there";
  const bool symlinked = kind == PlantKind::kSymlinkToBackup || kind == PlantKind::kSymlinkOutside;
  if (symlinked != S_ISLNK(st.st_mode))
    return testing::AssertionFailure() << path << " is " << describe(identityOf(path));
  if (linked.empty() && st.st_uid != kOtherUser)
    return testing::AssertionFailure()
           << path << " is not user 4242's: " << describe(identityOf(path));
  if (!linked.empty() && (st.st_ino != statOf(linked).st_ino || st.st_nlink != 2))
    return testing::AssertionFailure() << path << " is not a second name of " << linked;
  return testing::AssertionSuccess();
}

// Whatever another user put under a working name before the run, and
// whatever it points to, is left as it is: the journal records no run that
// left it there. Once it is gone, the run weeds the file as ever.
TEST(HostileFolder, SomethingUnderAWorkingNameThatNoRunLeftIsReportedAndLeftAlone) {
  NEED(noOtherUser(), "DIRWEED_REQUIRE_OTHER_USER");
  for (const char* suffix : {".dirweed-new", ".dirweed-old"}) {
    for (const Plant& p : kPlants) {
      SCOPED_TRACE(std::string(p.what) + " as DIR1" + suffix);
      UploadFolder board;
      const std::string name = std::string("DIR1") + suffix;
      ASSERT_TRUE(plant(board, p.kind, name));
      ASSERT_EQ(statOf(board.pub).st_mode & 07777, 01777u) << "not an upload folder";
      const FolderState before = stateOf(board.dir);
      const std::string namesBefore = identities(board.pub);

      RunResult r = board.run();
      EXPECT_EQ(r.exitStatus, 2) << r.err;
      EXPECT_NE(r.err.find("dirweed: pub/DIR1: pub/" + name +
                           " is in the way, and no run of this program left it there; remove "
                           "it if it is not yours"),
                std::string::npos)
          << r.err;
      EXPECT_TRUE(endsWith(r.err, "dirweed: pub/DIR1: left unchanged\n"
                                  "dirweed: pub/DIR1: not rewritten (see above)\n"))
          << r.err;
      EXPECT_EQ(stateOf(board.dir), before) << describe(stateOf(board.dir));
      EXPECT_EQ(identities(board.pub), namesBefore);

      ASSERT_EQ(unlink((board.pub + "/" + name).c_str()), 0);
      RunResult again = board.run();
      EXPECT_EQ(again.exitStatus, 0) << again.err;
      EXPECT_TRUE(holds(board.x, "filtered", kFiltered));
      EXPECT_TRUE(holds(board.pub + "/DIR1.BAK", "original", kOriginal));
      EXPECT_EQ(listFolder(board.pub), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIR2"}));
      EXPECT_EQ(readFile(board.dir / "secret"), "root's alone\n");
    }
  }
}

// A name planted under a working name after the run looked (while it wrote
// the new file) is not replaced when the run comes to give that name: the
// run gives the DIR file up and leaves the plant, and what it points to, as
// they are.
TEST(HostileFolder, SomethingPlantedUnderAWorkingNameWhileTheRunWritesIsNotReplaced) {
  NEED(noOtherUser(), "DIRWEED_REQUIRE_OTHER_USER");
  struct Case {
    const char* what;
    Call heldAt;
    bool withoutExchange;  // strace makes the exchange of names fail as unsupported
    const char* name;
  };
  const Case cases[] = {
      {"the new file's working name, just before the new file takes it", Call::kNameUnnamed, false,
       "DIR1.dirweed-new"},
      {"the old file's working name, just before its second name is made", Call::kLink, true,
       "DIR1.dirweed-old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.withoutExchange) NEED(noStrace(), "DIRWEED_REQUIRE_STRACE");
    UploadFolder board;
    ScratchDir flags;
    Seam seam;
    seam.event = Seam::kHold;
    seam.kind = c.heldAt;
    seam.n = 1;
    seam.holdFlag = flags / "held";
    const std::string log = flags / "trace";
    ScopedVariable wrapper("DIRWEED_TEST_WRAPPER", seamWrapper(c.withoutExchange, log));
    StartedThroughSeam run(kRunLists, board.dir.path(), seam);
    ASSERT_TRUE(waitForFile(seam.holdFlag, "", 60)) << readFile(run.stderrPath());
    const std::string planted = board.pub + "/" + c.name;
    ASSERT_EQ(runAsOtherUser(board.pub, {"ln", "-s", board.dir / "secret", c.name}).exitStatus, 0);
    ASSERT_EQ(statOf(planted).st_uid, kOtherUser);
    const Identity plantBefore = identityOf(planted);
    ASSERT_EQ(unlink(seam.holdFlag.c_str()), 0);
    RunResult r = run.finish(kHangSeconds);

    EXPECT_EQ(r.exitStatus, 2) << r.err;
    if (c.withoutExchange) {
      EXPECT_NE(traceLine(readFile(log), "renameat2(").find("(INJECTED)"), std::string::npos)
          << "the exchange was not refused:\n"
          << readFile(log);
    }
    EXPECT_NE(r.err.find("pub/" + std::string(c.name)), std::string::npos)
        << "the report does not name the plant: " << r.err;
    EXPECT_TRUE(endsWith(r.err, "dirweed: pub/DIR1: left unchanged\n"
                                "dirweed: pub/DIR1: not rewritten (see above)\n"))
        << r.err;
    EXPECT_EQ(identityOf(planted), plantBefore) << describe(identityOf(planted));
    EXPECT_TRUE(holds(board.x, "original", kOriginal));
    EXPECT_TRUE(holds(board.pub + "/DIR1.BAK", "the older backup", kOlderBackup));
    EXPECT_EQ(readFile(board.dir / "secret"), "root's alone\n");
    EXPECT_EQ(listFolder(board.pub),
              (std::vector<std::string>{"DIR1", "DIR1.BAK", c.name, "DIR2"}));
  }
}

// ---------------------------------------------------------------------------
// A run killed in the middle of putting the new file in place.

// strace kills the run at a call between the moment its working names are
// made and the end. A second run with the same journal recognises what the
// first left, by the inodes the journal recorded, and finishes the rewrite
// or clears it. A run with another journal (another user's) does not know
// those files: it reports them and touches nothing.
TEST(HostileFolder, AKilledRunsLeftoverIsTrustedOnlyThroughItsOwnJournal) {
  NEED(noStrace(), "DIRWEED_REQUIRE_STRACE");
  struct Case {
    const char* what;
    std::vector<std::string> injections;
    const char* killedAt;  // the call, as strace shows it
    // What the killed run left: the DIR file and each working name.
    const std::string* dirFile;
    const std::string* newName;  // null: nothing there
    const std::string* oldName;
    const char* reported;  // the working name a run with another journal names
  };
  const Case cases[] = {
      {"at the exchange of names",
       {"renameat2:signal=SIGKILL:when=1"},
       "renameat2(AT_FDCWD, \"DIR1.dirweed-new\", AT_FDCWD, \"DIR1\", RENAME_EXCHANGE",
       &kOriginal,
       &kFiltered,
       nullptr,
       "DIR1.dirweed-new"},
      {"after the exchange, before the backup takes the old file",
       {"rename:signal=SIGKILL:when=1"},
       "rename(\"DIR1.dirweed-new\", \"DIR1.BAK\")",
       &kFiltered,
       &kOriginal,
       nullptr,
       "DIR1.dirweed-new"},
      {"without exchange: the old file has its second name, the new one is not in place",
       {"renameat2:error=EINVAL", "rename:signal=SIGKILL:when=1"},
       "rename(\"DIR1.dirweed-new\", \"DIR1\")",
       &kOriginal,
       &kFiltered,
       &kOriginal,
       "DIR1.dirweed-new"},
      {"without exchange: the new file in place, the old one not yet the backup",
       {"renameat2:error=EINVAL", "rename:signal=SIGKILL:when=2"},
       "rename(\"DIR1.dirweed-old\", \"DIR1.BAK\")",
       &kFiltered,
       nullptr,
       &kOriginal,
       "DIR1.dirweed-old"},
  };
  for (const Case& c : cases) {
    for (const bool ownJournal : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (ownJournal ? ", the same journal" : ", another journal"));
      ScratchDir dir;
      ScratchDir state;
      ScratchDir logs;
      writeFile(dir / "DIR1", kOriginal);
      writeFile(dir / "DIR1.BAK", kOlderBackup);
      writeFile(dir / "DIRS.LST", "DIR1\n");
      writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
      const std::string log = logs / "trace";
      RunResult killed =
          runBinary(dirweedBinary(), kRunLists,
                    boardRun(dir.path(), state.path(), underStrace(log, c.injections)));
      // strace ends itself with the signal that ended the binary.
      ASSERT_EQ(killed.signal, SIGKILL) << killed.err << readFile(log);
      // The premise: the run was killed at that very call.
      const std::string trace = readFile(log);
      const size_t end = trace.find("+++ killed by SIGKILL +++");
      ASSERT_NE(end, std::string::npos) << trace;
      // The line before the end's holds the call; the last is the end
      // line's process id.
      const std::vector<std::string> calls = lines(trace.substr(0, end));
      ASSERT_GE(calls.size(), 2u) << trace;
      ASSERT_NE(calls[calls.size() - 2].find(c.killedAt), std::string::npos) << trace;
      ASSERT_TRUE(holds(dir / "DIR1", "what the killed run left", *c.dirFile));
      for (const auto& working : {std::make_pair("DIR1.dirweed-new", c.newName),
                                  std::make_pair("DIR1.dirweed-old", c.oldName)}) {
        if (working.second)
          ASSERT_TRUE(holds(dir / working.first, "what the killed run left", *working.second));
        else
          ASSERT_FALSE(fileExists(dir / working.first)) << working.first;
      }
      ASSERT_TRUE(holds(dir / "DIR1.BAK", "the older backup", kOlderBackup));

      ScratchDir otherState;
      const FolderState before = stateOf(dir);
      RunResult r = runBinary(dirweedBinary(), kRunLists,
                              boardRun(dir.path(), ownJournal ? state.path() : otherState.path()));
      if (ownJournal) {
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(holds(dir / "DIR1", "filtered", kFiltered));
        EXPECT_TRUE(holds(dir / "DIR1.BAK", "original", kOriginal));
        EXPECT_EQ(dir.list(),
                  (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
      } else {
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_NE(r.err.find("dirweed: DIR1: " + std::string(c.reported) +
                             " is in the way, and no run of this program left it there"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(endsWith(r.err, "dirweed: DIR1: left unchanged\n"
                                    "dirweed: DIR1: not rewritten (see above)\n"))
            << r.err;
        EXPECT_EQ(stateOf(dir), before) << describe(stateOf(dir));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// An editor that saves by renaming.

// While strace holds the run (for 3 s) at the step that puts its new file
// in place, an editor saves the DIR file the way most do: the new text is
// written to a file of its own, which is renamed over the DIR name. The run
// notices that the DIR name no longer names what it read and reads the file
// again: the editor's text stays, less the entries the list removes.
TEST(HostileFolder, AnEditorsSaveByRenameWhileTheNewFileTakesTheNameIsKept) {
  NEED(noStrace(), "DIRWEED_REQUIRE_STRACE");
  struct Case {
    const char* what;
    std::vector<std::string> injections;
    const char* delayed;    // the call held back, as strace shows it
    const char* heldAfter;  // the working name that is there once the run is held
  };
  const Case cases[] = {
      {"at the exchange of names",
       {"renameat2:delay_enter=3000000:when=1"},
       "renameat2(",
       "DIR1.dirweed-new"},
      // The exchange is refused as by a file system that lacks it, and the
      // run is held right after the old file got its second name.
      {"without exchange, after the old file's second name is made",
       {"renameat2:error=EINVAL", "link:delay_exit=3000000:when=1"},
       "link(",
       "DIR1.dirweed-old"},
  };
  const std::string edited =
      crlf({"KEEP.ZIP    1  01-01-94  kept, and described better", "DROP.ZIP    2  01-01-94  gone",
            "   | its second line, gone too", "LAST.ZIP    3  01-01-94  kept",
            "EDIT.ZIP    4  02-02-94  added by hand"});
  const std::string editedFiltered =
      crlf({"KEEP.ZIP    1  01-01-94  kept, and described better", "LAST.ZIP    3  01-01-94  kept",
            "EDIT.ZIP    4  02-02-94  added by hand"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ScratchDir state;
    ScratchDir logs;
    writeBoard(dir);
    const std::string log = logs / "trace";
    StartedBinary run(dirweedBinary(), kRunLists,
                      boardRun(dir.path(), state.path(), underStrace(log, c.injections)));
    ASSERT_TRUE(waitWhileRunning(run, 60, [&] { return fileExists(dir / c.heldAfter); }))
        << readFile(run.stderrPath()) << readFile(log);
    writeFile(dir / "DIR1.tmp", edited);
    ASSERT_EQ(rename((dir / "DIR1.tmp").c_str(), (dir / "DIR1").c_str()), 0);
    RunResult r = run.finish(kHangSeconds);

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(traceLine(readFile(log), c.delayed).find("(DELAYED)"), std::string::npos)
        << readFile(log);
    // The premise: the save came before the run's check, not after it.
    EXPECT_NE(r.err.find("dirweed: DIR1: changed while it was read; reading it again\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(holds(dir / "DIR1", "the edited text, filtered", editedFiltered));
    EXPECT_TRUE(holds(dir / "DIR1.BAK", "the edited text", edited));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
  }
}

// ---------------------------------------------------------------------------
// Two DIR files, one backup.

// Undoes a mount when the object goes, however the test ends; declared
// after the scratch folder that holds the mount point, so that it goes
// first.
class MountGuard {
 public:
  explicit MountGuard(const std::string& point) : point_(point) {}
  ~MountGuard() {
    if (!mounted_) return;
    if (umount2(point_.c_str(), 0) != 0 && umount2(point_.c_str(), MNT_DETACH) != 0)
      ADD_FAILURE() << "cannot unmount " << point_;
  }
  MountGuard(const MountGuard&) = delete;
  MountGuard& operator=(const MountGuard&) = delete;
  void mounted() { mounted_ = true; }

 private:
  std::string point_;
  bool mounted_ = false;
};

// The run's report that `second` is left alone because its backup is the
// one `first` got; its backup's name as the run spells it goes to `*backup`.
testing::AssertionResult skippedForSharedBackup(const std::string& err, const std::string& first,
                                                const std::string& second, std::string* backup) {
  const std::string head = "dirweed: " + second + ": its backup ";
  const std::string tail = " was made from " + first + " in this run; left as it is";
  for (const std::string& line : lines(err)) {
    if (startsWith(line, head) && endsWith(line, tail) && line.size() > head.size() + tail.size()) {
      *backup = line.substr(head.size(), line.size() - head.size() - tail.size());
      return testing::AssertionSuccess();
    }
  }
  return testing::AssertionFailure() << "no line \"" << head << "..." << tail << "\" in:\n" << err;
}

bool sameInode(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

const std::string kSecondOriginal =
    crlf({"OTHER.ZIP   5  01-01-94  kept", "DROP.ZIP    6  01-01-94  listed here too"});

// Two DIR files in one folder whose backups are one file, as the DIR list
// names them from the run's folder.
struct SharedBackup {
  std::string first;   // rewritten, with the backup
  std::string second;  // left as it is, so that the first one's backup survives
  std::string backup;  // the shared backup, as the run names it
};

// Writes the DIR files `first` and `second` into `area` (which the DIR
// list reaches as `names` says) and the lists into `dir`, runs there, and
// checks that only the first is rewritten and that its backup, DIR1.BAK,
// survives.
void expectOnlyTheFirstRewritten(const ScratchDir& dir, const std::string& area,
                                 const std::string& first, const std::string& second,
                                 const SharedBackup& names) {
  writeFile(area + "/" + first, kOriginal);
  writeFile(area + "/" + second, kSecondOriginal);
  writeFile(dir / "DIRS.LST", names.first + "\n" + names.second + "\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  RunResult r = runBinary(dirweedBinary(), kRunLists, inFolder(dir.path()));

  EXPECT_EQ(r.exitStatus, 2) << r.err;
  std::string backup;
  EXPECT_TRUE(skippedForSharedBackup(r.err, names.first, names.second, &backup));
  EXPECT_EQ(backup, names.backup);
  EXPECT_TRUE(holds(area + "/" + first, "filtered", kFiltered));
  EXPECT_TRUE(holds(area + "/DIR1.BAK", "the first file's original", kOriginal));
  EXPECT_TRUE(holds(area + "/" + second, "the second file's original", kSecondOriginal));
  std::vector<std::string> expected = {first, second, "DIR1.BAK"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listFolder(area), expected) << identities(area);
}

// The file systems a folder that ignores case is made on here: ext4 with
// casefold, where the kernel has it, and FAT through FUSE (fusefat), which
// has no hard links, no exchange of names and no files without a name, so
// that the rewrite moves the old file aside by a rename.
enum class CaseBlindKind { kExt4Casefold, kFatThroughFuse };

std::string nameOf(CaseBlindKind kind) {
  return kind == CaseBlindKind::kExt4Casefold ? "ext4 with casefold" : "FAT through fusefat";
}

void PrintTo(CaseBlindKind kind, std::ostream* out) { *out << nameOf(kind); }

// A tool's message without the line end it came with.
std::string told(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? "(nothing on standard error)" : text;
}

// A folder that ignores case, mnt/area in `dir`, on a file system of `kind`
// made in an image beside it and mounted while the object lives. However
// the test ends, the file system is unmounted and a FUSE daemon's end is
// waited for; declared after the scratch folder that holds it all, so that
// it goes first.
class CaseBlindFolder {
 public:
  CaseBlindFolder(CaseBlindKind kind, const ScratchDir& dir)
      : kind_(kind), dir_(dir.path()), mnt_(dir / "mnt"), area_(dir / "mnt/area") {}
  ~CaseBlindFolder() { unmount(); }
  CaseBlindFolder(const CaseBlindFolder&) = delete;
  CaseBlindFolder& operator=(const CaseBlindFolder&) = delete;

  // Makes the file system, mounts it and makes the folder: "" when the
  // folder is there, else what the host lacks.
  std::string make() {
    if (geteuid() != 0) return "not root: nothing can be mounted";
    if (mkdir(mnt_.c_str(), 0755) != 0) return "cannot make " + mnt_ + ": " + strerror(errno);
    const std::string problem = kind_ == CaseBlindKind::kExt4Casefold ? mountExt4() : mountFat();
    if (!problem.empty()) return problem;
    if (mkdir(area_.c_str(), 0755) != 0)
      return "cannot make a folder in the mounted file system: " + std::string(strerror(errno));
    if (kind_ == CaseBlindKind::kExt4Casefold) {
      RunResult folded = runTool(dir_, toolPath("chattr"), {"+F", area_});
      if (folded.exitStatus != 0) return "chattr +F is refused: " + told(folded.err);
    }
    return "";
  }
  const std::string& area() const { return area_; }

 private:
  // An empty image of `megabytes` in the scratch folder: "" or what failed.
  std::string makeImage(const std::string& image, int megabytes) {
    writeFile(image, "");
    if (truncate(image.c_str(), static_cast<off_t>(megabytes) << 20) != 0)
      return "cannot size " + image + ": " + strerror(errno);
    return "";
  }

  std::string mountExt4() {
    const std::string mkfs = toolPath("mkfs.ext4");
    if (mkfs.empty() || toolPath("chattr").empty())
      return "mkfs.ext4 or chattr is not on PATH (e2fsprogs)";
    const std::string image = dir_ + "/casefold.img";
    const std::string sized = makeImage(image, 32);
    if (!sized.empty()) return sized;
    RunResult made = runTool(dir_, mkfs, {"-q", "-F", "-O", "casefold", image});
    if (made.exitStatus != 0)
      return "mkfs.ext4 cannot make a casefold file system: " + told(made.err);
    const std::string mount = toolPath("mount");
    if (mount.empty()) return "mount is not on PATH";
    RunResult mounted = runTool(dir_, mount, {"-o", "loop", image, mnt_});
    if (mounted.exitStatus != 0)
      return "the kernel does not mount an ext4 casefold loop file system: " + told(mounted.err);
    mounted_ = true;
    return "";
  }

  std::string mountFat() {
    std::string mkfs = toolPath("mkfs.vfat");
    if (mkfs.empty()) mkfs = toolPath("mkfs.fat");
    const std::string fusefat = toolPath("fusefat");
    if (mkfs.empty()) return "mkfs.vfat is not on PATH (dosfstools)";
    if (fusefat.empty()) return "fusefat is not on PATH";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
      return std::string("/dev/fuse cannot be used: ") + strerror(errno);
    const std::string image = dir_ + "/fat.img";
    const std::string sized = makeImage(image, 8);
    if (!sized.empty()) return sized;
    RunResult made = runTool(dir_, mkfs, {image});
    if (made.exitStatus != 0) return "mkfs.vfat cannot make a FAT file system: " + told(made.err);
    // In the foreground, so that the daemon is this test's child and its
    // end can be waited for. Should the test process be killed (a
    // deadline, a broken pipe) before it unmounts, the daemon gets SIGTERM,
    // on which it unmounts the file system itself.
    RunOptions options = toolOptions(dir_);
    const pid_t test = getpid();
    options.beforeExec = [test] {
      if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != test) _exit(126);
    };
    daemon_ = std::make_unique<StartedBinary>(
        fusefat, std::vector<std::string>{"-f", "-o", "rw+", image, mnt_}, options);
    const dev_t outside = statOf(dir_).st_dev;
    const bool up = waitWhileRunning(*daemon_, 30, [&] {
      struct stat st;
      return stat(mnt_.c_str(), &st) == 0 && st.st_dev != outside;
    });
    if (!up) {
      const bool ran = daemon_->running();
      RunResult ended = daemon_->finish(ran ? 0.5 : 0);
      daemon_.reset();
      // Killed while it may have been mounting: whatever it left goes.
      if (ran) umount2(mnt_.c_str(), MNT_DETACH);
      return "fusefat -o rw+ does not mount the image" +
             (ran ? std::string(" within 30 s") : ": " + told(ended.err));
    }
    mounted_ = true;
    return "";
  }

  void unmount() {
    if (mounted_ && umount2(mnt_.c_str(), 0) != 0 && umount2(mnt_.c_str(), MNT_DETACH) != 0)
      ADD_FAILURE() << "cannot unmount " << mnt_ << ": " << strerror(errno);
    if (daemon_) {
      // Unmounted, the daemon ends by itself.
      RunResult ended = daemon_->finish(30);
      if (ended.hung) ADD_FAILURE() << "fusefat did not end once " << mnt_ << " was unmounted";
    }
    mounted_ = false;
  }

  CaseBlindKind kind_;
  std::string dir_;
  std::string mnt_;
  std::string area_;
  std::unique_ptr<StartedBinary> daemon_;  // fusefat, for FAT
  bool mounted_ = false;
};

// Whether `folder` ignores case: a file made as PROBE is read as probe, and
// the folder lists it once, as it was spelled.
testing::AssertionResult ignoresCase(const std::string& folder) {
  writeFile(folder + "/PROBE", "probe\n");
  const bool seen = fileExists(folder + "/probe") && readFile(folder + "/probe") == "probe\n";
  const std::vector<std::string> names = listFolder(folder);
  unlink((folder + "/PROBE").c_str());
  if (!seen) return testing::AssertionFailure() << folder << " tells PROBE from probe";
  if (names != std::vector<std::string>{"PROBE"})
    return testing::AssertionFailure() << folder << " lists " << names.size() << " names";
  return testing::AssertionSuccess();
}

// Whether the file system under `folder` lacks all that a rewrite uses
// where it can: a second name of a file, the exchange of two names, a file
// made without a name.
testing::AssertionResult lacksLinksExchangeAndUnnamedFiles(const std::string& folder) {
  const std::string a = folder + "/A";
  const std::string b = folder + "/B";
  writeFile(a, "a\n");
  writeFile(b, "b\n");
  std::string had;
  if (link(a.c_str(), (folder + "/C").c_str()) == 0) had += " a hard link;";
  if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
    had += " an exchange of names;";
  const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (unnamed >= 0) {
    had += " a file without a name;";
    close(unnamed);
  }
  const std::vector<std::string> names = listFolder(folder);
  for (const std::string& name : names) unlink((folder + "/" + name).c_str());
  if (!had.empty()) return testing::AssertionFailure() << folder << " made" << had;
  if (names != std::vector<std::string>{"A", "B"})
    return testing::AssertionFailure() << folder << " lists " << names.size() << " names";
  return testing::AssertionSuccess();
}

// In a folder that ignores case, DIR1.LST and dir1.txt back up to DIR1.BAK
// and dir1.BAK: one file. The first is rewritten; the second is left as it
// is, so that the first one's backup survives. Each file system that
// ignores case runs the case where the host can make it; where it cannot,
// the other one runs it.
class TwoDirFilesWhoseBackupsAreOneFile : public testing::TestWithParam<CaseBlindKind> {};

TEST_P(TwoDirFilesWhoseBackupsAreOneFile, InAFolderThatIgnoresCase) {
  const CaseBlindKind kind = GetParam();
  ScratchDir dir;
  CaseBlindFolder folder(kind, dir);
  const std::string problem = folder.make();
  if (!problem.empty()) {
    const CaseBlindKind other = kind == CaseBlindKind::kExt4Casefold
                                    ? CaseBlindKind::kFatThroughFuse
                                    : CaseBlindKind::kExt4Casefold;
    ScratchDir otherDir;
    CaseBlindFolder otherFolder(other, otherDir);
    const std::string otherProblem = otherFolder.make();
    if (otherProblem.empty())
      GTEST_SKIP() << "no " << nameOf(kind) << " here (" << problem << "); " << nameOf(other)
                   << " runs the case";
    NEED("no folder that ignores case can be made here: " + nameOf(kind) + ": " + problem + "; " +
             nameOf(other) + ": " + otherProblem,
         "DIRWEED_REQUIRE_LOOP");
  }
  const std::string area = folder.area();
  // The premises: the folder really ignores case and, on FAT, the rewrite
  // can only move the old file aside.
  ASSERT_TRUE(ignoresCase(area));
  if (kind == CaseBlindKind::kFatThroughFuse) {
    ASSERT_TRUE(lacksLinksExchangeAndUnnamedFiles(area));
  }

  expectOnlyTheFirstRewritten(dir, area, "DIR1.LST", "dir1.txt",
                              {"mnt/area/DIR1.LST", "mnt/area/dir1.txt", "mnt/area/dir1.BAK"});
}

INSTANTIATE_TEST_SUITE_P(HostileFolder, TwoDirFilesWhoseBackupsAreOneFile,
                         testing::Values(CaseBlindKind::kExt4Casefold,
                                         CaseBlindKind::kFatThroughFuse),
                         [](const testing::TestParamInfo<CaseBlindKind>& info) {
                           return info.param == CaseBlindKind::kExt4Casefold ? "OnExt4Casefold"
                                                                             : "OnFatThroughFuse";
                         });

// A bind mount shows the folder twice: area/DIR1.LST and bnd/DIR1.TXT are
// in one folder, and their backups area/DIR1.BAK and bnd/DIR1.BAK are one
// file. The second is left as it is.
TEST(HostileFolder, TwoDirFilesWhoseBackupsAreOneFileThroughABindMount) {
  NEED(geteuid() == 0 ? "" : "not root: nothing can be mounted", "DIRWEED_REQUIRE_MOUNT");
  ScratchDir dir;
  const std::string area = dir / "area";
  const std::string bnd = dir / "bnd";
  ASSERT_EQ(mkdir(area.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(bnd.c_str(), 0755), 0);
  MountGuard guard(bnd);
  const bool bound = mount(area.c_str(), bnd.c_str(), nullptr, MS_BIND, nullptr) == 0;
  const int error = errno;
  if (bound) guard.mounted();
  NEED(bound ? "" : std::string("mount --bind is refused: ") + strerror(error),
       "DIRWEED_REQUIRE_MOUNT");
  writeFile(area + "/PROBE", "");
  ASSERT_TRUE(sameInode(area + "/PROBE", bnd + "/PROBE")) << "bnd does not show area";
  ASSERT_EQ(unlink((area + "/PROBE").c_str()), 0);
  expectOnlyTheFirstRewritten(dir, area, "DIR1.LST", "DIR1.TXT",
                              {"area/DIR1.LST", "bnd/DIR1.TXT", "bnd/DIR1.BAK"});
}

// ---------------------------------------------------------------------------
// The board writing to the DIR file.

// Whether process `pid` has the file `path` open for writing as its handle
// `fd`.
bool openForWriting(int pid, int fd, const std::string& path) {
  const std::string entry = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char* real = realpath(path.c_str(), nullptr);
  const std::string resolved = real ? real : path;
  free(real);
  if (linkTarget(entry) != resolved) return false;
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  for (std::string line; std::getline(info, line);) {
    unsigned flags = 0;
    if (sscanf(line.c_str(), "flags: %o", &flags) == 1) return (flags & O_ACCMODE) != O_RDONLY;
  }
  return false;
}

// A process (the board, in the middle of an upload) holds the DIR file open
// for writing: the run does not replace it under the writer, whose writes
// would go on into the backup. It waits as long as --wait says, then gives
// the file up and leaves it as it was.
TEST(HostileFolder, AWriterThatHoldsTheFileOpenIsWaitedForThenTheFileIsLeftAlone) {
  struct Case {
    const char* wait;
    const char* waiting;  // the note that the run waits, if it does
    const char* gaveUp;
  };
  const Case cases[] = {
      {"1", "dirweed: DIR1: another process has it open for writing; waiting up to 1 s\n",
       "dirweed: DIR1: another process has had it open for writing for 1 s\n"},
      {"0", nullptr, "dirweed: DIR1: another process has it open for writing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--wait ") + c.wait);
    ScratchDir dir;
    writeBoard(dir);
    StartedBinary writer("sh", {"-c", "exec 3>>DIR1 && exec sleep 60"}, toolOptions(dir.path()));
    ASSERT_TRUE(waitWhileRunning(writer, 30, [&] {
      return openForWriting(writer.pid(), 3, dir / "DIR1");
    })) << "the writer never opened DIR1";
    const FolderState before = stateOf(dir);

    RunResult r = runBinary(dirweedBinary(), {"--wait", c.wait, "REMOVE.LST", "DIRS.LST"},
                            inFolder(dir.path()));
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    if (c.waiting)
      EXPECT_EQ(countOf(r.err, c.waiting), 1u) << r.err;
    else
      EXPECT_EQ(countOf(r.err, "waiting"), 0u) << r.err;
    EXPECT_NE(r.err.find(c.gaveUp), std::string::npos) << r.err;
    EXPECT_TRUE(endsWith(r.err, "dirweed: DIR1: left unchanged\n"
                                "dirweed: DIR1: not rewritten (see above)\n"))
        << r.err;
    EXPECT_EQ(stateOf(dir), before) << describe(stateOf(dir));
    // The premise: the writer held the file all along.
    EXPECT_TRUE(openForWriting(writer.pid(), 3, dir / "DIR1"));
  }
}

// The read lease on the file at `path`, as /proc/locks lists it: the
// process that holds it, or 0 when none is held.
int leaseHolder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  std::ifstream table("/proc/locks");
  for (std::string line; std::getline(table, line);) {
    char kind[16];
    char state[16];
    char access[16];
    int pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    if (sscanf(line.c_str(), "%*d: %15s %15s %15s %d %x:%x:%llu", kind, state, access, &pid, &major,
               &minor, &inode) != 7)
      continue;
    if (std::string(kind) == "LEASE" && std::string(state) == "ACTIVE" &&
        std::string(access) == "READ" && makedev(major, minor) == st.st_dev && inode == st.st_ino)
      return pid;
  }
  return 0;
}

int leaseBreakSeconds() {
  std::ifstream in("/proc/sys/fs/lease-break-time");
  int seconds = 0;
  in >> seconds;
  return seconds;
}

// How long the test lets the writer's open take before it counts as kept
// waiting by the lease; the kernel keeps it waiting up to the lease-break
// time (45 s as a rule) unless the lease is let go.
const double kOpenDeadline = 10;

// The run is held inside its lease on the DIR file (the lease tells of a
// writer that opens the file), at each step from just before the new file
// gets its name to the replacement itself. The board opens the file and
// appends an upload's line: the open goes through while the run is still
// held, since the run lets the lease go as soon as the kernel tells it;
// the run then reads the file again, so that the line is in the result.
//
// The run is held by the platform double, from inside the process: a run
// stopped by strace (or SIGSTOP) runs no signal handler, and so could let
// no lease go until it went on.
TEST(HostileFolder, AWriterThatOpensTheFileDuringTheLeaseGetsItAtOnceAndItsLineIsKept) {
  struct Case {
    const char* what;
    Call heldAt;
    bool withoutExchange;  // strace makes the exchange of names fail as unsupported
  };
  const Case cases[] = {
      {"just before the new file gets its working name", Call::kNameUnnamed, false},
      {"at the exchange of names", Call::kExchange, false},
      {"without exchange, just before the old file's second name is made", Call::kLink, true},
  };
  ASSERT_GT(leaseBreakSeconds(), kOpenDeadline)
      << "the kernel lets a writer through a lease before the test's deadline";
  const std::string line = crlf({"NEW.ZIP     4  03-03-94  uploaded"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.withoutExchange) NEED(noStrace(), "DIRWEED_REQUIRE_STRACE");
    ScratchDir dir;
    ScratchDir flags;
    writeBoard(dir);
    Seam seam;
    seam.event = Seam::kHold;
    seam.kind = c.heldAt;
    seam.n = 1;
    seam.holdFlag = flags / "held";
    const std::string log = flags / "trace";
    ScopedVariable wrapper("DIRWEED_TEST_WRAPPER", seamWrapper(c.withoutExchange, log));
    StartedThroughSeam run(kRunLists, dir.path(), seam);
    ASSERT_TRUE(waitForFile(seam.holdFlag, "", 60)) << readFile(run.stderrPath());
    // The premise: the run holds a lease on the file now.
    const int holder = leaseHolder(dir / "DIR1");
    ASSERT_NE(holder, 0) << "no read lease on DIR1";
    ASSERT_NE(holder, getpid());

    StartedBinary writer("sh", {"-c", "printf 'NEW.ZIP     4  03-03-94  uploaded\\r\\n' >> DIR1"},
                         toolOptions(dir.path()));
    const auto start = Clock::now();
    while (writer.running() && secondsSince(start) < kOpenDeadline) sleepFor(0.005);
    const bool appended = !writer.running();
    const bool stillHeld = run.running() && fileExists(seam.holdFlag);
    EXPECT_TRUE(appended) << "the writer's open waited " << kOpenDeadline
                          << " s for the run's lease";
    EXPECT_TRUE(stillHeld) << "the run was not held all along";
    ASSERT_EQ(unlink(seam.holdFlag.c_str()), 0);
    RunResult w = writer.finish(kHangSeconds);
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    RunResult r = run.finish(kHangSeconds);

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    if (c.withoutExchange) {
      EXPECT_NE(traceLine(readFile(log), "renameat2(").find("(INJECTED)"), std::string::npos)
          << "the exchange was not refused:\n"
          << readFile(log);
    }
    EXPECT_NE(r.err.find("dirweed: DIR1: changed while it was read; reading it again\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(holds(dir / "DIR1", "filtered, with the upload's line", kFiltered + line));
    EXPECT_TRUE(holds(dir / "DIR1.BAK", "the original, with the upload's line", kOriginal + line));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
  }
}

// The run is stopped by strace at the exchange of names, inside its
// lease, and the board opens the file to append an upload's line. A
// stopped run cannot let the lease go, so the open waits until the run
// goes on: the lease's break reaches the run after the exchange. The run
// then puts the old file back under the DIR name, where the writer's line
// goes, and reads it again.
TEST(HostileFolder, AWriterThatOpensTheFileWhileTheRunIsStoppedAtTheExchangeHasItsLineKept) {
  NEED(noStrace(), "DIRWEED_REQUIRE_STRACE");
  ScratchDir dir;
  ScratchDir state;
  ScratchDir logs;
  writeBoard(dir);
  const std::string log = logs / "trace";
  StartedBinary run(dirweedBinary(), kRunLists,
                    boardRun(dir.path(), state.path(),
                             underStrace(log, {"renameat2:delay_enter=3000000:when=1"})));
  // The new file gets its working name just before the exchange.
  ASSERT_TRUE(waitWhileRunning(run, 60, [&] { return fileExists(dir / "DIR1.dirweed-new"); }))
      << readFile(run.stderrPath()) << readFile(log);
  ASSERT_NE(leaseHolder(dir / "DIR1"), 0) << "no read lease on DIR1";
  StartedBinary writer("sh", {"-c", "printf 'NEW.ZIP     4  03-03-94  uploaded\\r\\n' >> DIR1"},
                       toolOptions(dir.path()));
  RunResult w = writer.finish(kHangSeconds);
  EXPECT_EQ(w.exitStatus, 0) << w.err;
  RunResult r = run.finish(kHangSeconds);

  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The premise: the lease's break came after the delayed exchange.
  const std::string trace = readFile(log);
  const size_t exchanged = trace.find(traceLine(trace, "renameat2("));
  const size_t broken = trace.find("--- SIGRT");
  ASSERT_NE(traceLine(trace, "renameat2(").find("(DELAYED)"), std::string::npos) << trace;
  ASSERT_NE(broken, std::string::npos) << "no lease break reached the run:\n" << trace;
  EXPECT_GT(broken, exchanged) << trace;
  EXPECT_NE(r.err.find("dirweed: DIR1: changed while it was read; reading it again\n"),
            std::string::npos)
      << r.err;
  const std::string line = crlf({"NEW.ZIP     4  03-03-94  uploaded"});
  EXPECT_TRUE(holds(dir / "DIR1", "filtered, with the upload's line", kFiltered + line));
  EXPECT_TRUE(holds(dir / "DIR1.BAK", "the original, with the upload's line", kOriginal + line));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "DIRS.LST", "REMOVE.LST"}));
}

// An attempt that gave up before its new file had a name (a writer held the
// DIR file open) left nothing: a file of the user's own put under the new
// file's working name afterwards is not taken for its leftover.
TEST(HostileFolder, AFileOfTheUsersOwnAfterAnAttemptThatLeftNothingIsNotRemoved) {
  ScratchDir dir;
  writeBoard(dir);
  {
    StartedBinary writer("sh", {"-c", "exec 3>>DIR1 && exec sleep 60"}, toolOptions(dir.path()));
    ASSERT_TRUE(waitWhileRunning(writer, 30, [&] {
      return openForWriting(writer.pid(), 3, dir / "DIR1");
    })) << "the writer never opened DIR1";
    RunResult gaveUp =
        runBinary(dirweedBinary(), {"--wait", "0", "REMOVE.LST", "DIRS.LST"}, inFolder(dir.path()));
    ASSERT_EQ(gaveUp.exitStatus, 2) << gaveUp.err;
    ASSERT_NE(gaveUp.err.find("open for writing"), std::string::npos) << gaveUp.err;
    kill(writer.pid(), SIGKILL);
    writer.finish(10);
  }
  ASSERT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIRS.LST", "REMOVE.LST"}));
  writeFile(dir / "DIR1.dirweed-new", "the sysop's own notes");
  RunResult r = runBinary(dirweedBinary(), kRunLists, inFolder(dir.path()));
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("DIR1.dirweed-new is in the way"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "DIR1.dirweed-new"), "the sysop's own notes");
  EXPECT_TRUE(holds(dir / "DIR1", "the original", kOriginal));
}

// ---------------------------------------------------------------------------
// A folder where names may be made but never taken away.

// Takes the append-only attribute off the folder again, whatever happens.
class AppendOnlyFolder {
 public:
  explicit AppendOnlyFolder(const std::string& path) : path_(path) {
    set_ = runBinary("/bin/sh", {"-c", "chattr +a \"$0\" 2>&1", path}, RunOptions()).exitStatus ==
           0;
  }
  ~AppendOnlyFolder() {
    if (set_) runBinary("/bin/sh", {"-c", "chattr -a \"$0\"", path_}, RunOptions());
  }
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};

// The new file gets its name, but the exchange of names is refused and the
// name cannot be taken away again: the run says which file it leaves, and
// the DIR file is as it was. The next run, which may not remove it either,
// says so too, and a run after the attribute is gone clears it.
TEST(HostileFolder, AWorkingFileThatCannotBeRemovedIsNamed) {
  ScratchDir dir;
  makeFolder(dir / "area");
  writeFile(dir / "area/DIR1", kOriginal);
  writeFile(dir / "DIRS.LST", "area/DIR1\n");
  writeFile(dir / "REMOVE.LST", "DROP.ZIP\n");
  {
    AppendOnlyFolder appendOnly(dir / "area");
    NEED(appendOnly.set() ? "" : "chattr +a does not work here", "DIRWEED_REQUIRE_XATTR");
    // The premise: a name made there cannot be taken away.
    writeFile(dir / "area/PROBE", "probe");
    ASSERT_NE(unlink((dir / "area/PROBE").c_str()), 0) << "the folder is not append-only";

    RunResult r = runBinary(dirweedBinary(), kRunLists, inFolder(dir.path()));
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("dirweed: area/DIR1.dirweed-new: an unfinished new file that cannot "
                         "be removed (Operation not permitted); remove it by hand\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(holds(dir / "area/DIR1", "the original", kOriginal));
    EXPECT_FALSE(fileExists(dir / "area/DIR1.BAK"));

    RunResult again = runBinary(dirweedBinary(), kRunLists, inFolder(dir.path()));
    EXPECT_EQ(again.exitStatus, 2) << again.err;
    EXPECT_NE(again.err.find("area/DIR1.dirweed-new: Operation not permitted"), std::string::npos)
        << again.err;
    EXPECT_TRUE(holds(dir / "area/DIR1", "the original", kOriginal));
  }
  RunResult after = runBinary(dirweedBinary(), kRunLists, inFolder(dir.path()));
  EXPECT_EQ(after.exitStatus, 0) << after.err;
  EXPECT_NE(after.err.find("area/DIR1.dirweed-new: removed the unfinished new file an "
                           "interrupted run left"),
            std::string::npos)
      << after.err;
  EXPECT_TRUE(holds(dir / "area/DIR1", "filtered", kFiltered));
  EXPECT_TRUE(holds(dir / "area/DIR1.BAK", "the original", kOriginal));
  EXPECT_EQ(listFolder(dir / "area"), (std::vector<std::string>{"DIR1", "DIR1.BAK", "PROBE"}));
}

}  // namespace
