#include "dirfile/dir_cleaner.h"

#include <errno.h>
#include <stdio.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "names/list_report.h"
#include "names/remove_list.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "support/dir_cleaner_fixture.h"
#include "support/fault_platform.h"
#include "support/host_files.h"
#include "support/scratch.h"

namespace {

using namespace cleaner_fixture;

// Keeps what building a remove list had to say.
class ListMessages : public ListReport {
 public:
  void report(const ListMessage& message) override { messages.push_back(message); }
  std::vector<ListMessage> messages;
};

TEST(DirCleaner, RewritesTheDirFileAndKeepsTheBackup) {
  ScratchDir dir;
  writeFile(dir / "REMOVE.LST", "gone.zip\r\nNOSUCH.ZIP\r\nLast.Arj\r\n");
  writeFile(dir / "DIR1", kDir);
  ListMessages messages;
  RemoveList names(realHost(), messages, (dir / "REMOVE.LST").c_str());

  Outcome run = process(names, dir / "DIR1");
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.out, processing(dir / "DIR1") + "Removing GONE.ZIP\nRemoving LAST.ARJ\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir / "DIR1"), kKept + "\x1a");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK", "REMOVE.LST"}));
  EXPECT_FALSE(run.failed);
}

TEST(DirCleaner, OlderBackupIsReplacedWhateverItsMode) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIR1.BAK", "last run's backup");
  makeReadOnly(dir / "DIR1.BAK");
  OneName set;
  Outcome run = process(set, dir / "DIR1");
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.err, dir / "DIR1.BAK" + " was overwritten.\n");
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
}

TEST(DirCleaner, SecondDirFileWithTheSameBackupNameIsLeftAlone) {
  ScratchDir dir;
  const std::string other = kKept + kGone;
  writeFile(dir / "DIR1.LST", kDir);
  writeFile(dir / "DIR1.TXT", other);
  OneName set;
  CleanerRun cleaner(set);
  Outcome first = cleaner.process(dir / "DIR1.LST");
  Outcome second = cleaner.process(dir / "DIR1.TXT");
  EXPECT_TRUE(first.done);
  EXPECT_FALSE(second.done);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(second.err, "dirweed: " + dir / "DIR1.TXT" + ": its backup " + dir / "DIR1.BAK" +
                            " was made from " + dir / "DIR1.LST" + " in this run; left as it is\n" +
                            "dirweed: " + dir / "DIR1.TXT" + ": left unchanged\n");
  EXPECT_TRUE(second.failed);
  EXPECT_EQ(readFile(dir / "DIR1.LST"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.TXT"), other);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
}

TEST(DirCleaner, LongDirectoryKeepsTheBackupBesideTheDirFile) {
  ScratchDir dir;
  const std::string folder = dir / std::string(70, 'd');
  makeFolder(folder);
  writeFile(folder + "/DIR1.LST", kDir);
  OneName set;
  EXPECT_TRUE(process(set, folder + "/DIR1.LST").done);
  EXPECT_EQ(readFile(folder + "/DIR1.BAK"), kDir);
  EXPECT_EQ(readFile(folder + "/DIR1.LST"), kCleaned);
}

TEST(DirCleaner, AnsiForms) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIR1.BAK", "old");
  OneName set;
  CleanerRun cleaner(set);
  cleaner.reporter().setStyle(Style::kAnsi);
  Outcome run = cleaner.process(dir / "DIR1");
  EXPECT_EQ(run.out, "\x1b[1m\x1b[32mProcessing " + dir / "DIR1" +
                         "\x1b[0m\n\x1b[1m\x1b[36mRemoving GONE.ZIP\x1b[0m\n");
  EXPECT_EQ(run.err, "\x1b[31m" + dir / "DIR1.BAK" + " was overwritten.\x1b[0m\n");
}

struct Failure {
  const char* what;
  std::string input;
  std::function<void(FaultPlatform&)> arm;
  std::string err;  // what is reported, after the scratch folder's path
  // Only where the host exchanges names and makes files without a name
  // (elsewhere the call is never made, or means another step).
  bool exchanging = false;
};

// Whether the host exchanges names and makes files without one here.
bool hostExchanges() {
  ScratchDir dir;
  writeFile(dir / "a", "a");
  writeFile(dir / "b", "b");
  const int unnamed = realHost().createUnnamed(dir.path().c_str()).value();
  if (unnamed >= 0) realHost().close(unnamed);
  return unnamed >= 0 &&
         realHost().exchange((dir / "a").c_str(), (dir / "b").c_str()) == Platform::kExchanged;
}

// Whatever fails, before or while the new file is put in place, the DIR
// file and its older backup are exactly as they were and nothing else is
// left in the folder.
TEST(DirCleaner, FailedRewriteLeavesTheDirFileAndItsOlderBackupAsTheyWere) {
  const std::string tooLong = kKept + " | " + std::string(20000, 'x') + "\r\n" + kGone;
  std::string twoBuffers;
  while (twoBuffers.size() < 600000) twoBuffers += kKept + kLast;
  const Failure cases[] = {
      {"a line longer than the buffer", tooLong, [](FaultPlatform&) {},
       std::string(kUnexpected) + "@/DIR1: line 3 is longer than 16,383 bytes\n"},
      {"a disk that fills up", kDir + kDir, [](FaultPlatform& p) { p.shortWriteFrom(1); },
       "@/DIR1: No space left on device\n"},
      {"a failed read", twoBuffers, [](FaultPlatform& p) { p.failAt(Call::kRead, 2); },
       std::string(kUnexpected) + "@/DIR1: Input/output error\n"},
      {"a failed flush to disk", kDir, [](FaultPlatform& p) { p.failAt(Call::kSync, 1); },
       "@/DIR1: Input/output error\n"},
      {"a failed flush of the old file", kDir,
       [](FaultPlatform& p) { p.failAt(Call::kSyncData, 1); }, "@/DIR1: Input/output error\n"},
      {"permissions that cannot be set", kDir,
       [](FaultPlatform& p) { p.failAt(Call::kCopyOwnerAndMode, 1); },
       "@/DIR1: Input/output error\n"},
      {"a new file that cannot be created", kDir,
       [](FaultPlatform& p) { p.failAt(Call::kCreateUnnamed, 1, 13 /* EACCES */); },
       "@/DIR1.dirweed-new: Permission denied\n"},
      {"a new file that cannot be created under its name", kDir,
       [](FaultPlatform& p) {
         p.withoutUnnamedFiles();
         p.failAt(Call::kCreateNew, 1, 13 /* EACCES */);
       },
       "@/DIR1.dirweed-new: Permission denied\n"},
      {"a new file that cannot be given its name", kDir,
       [](FaultPlatform& p) { p.failAt(Call::kNameUnnamed, 1); },
       "@/DIR1.dirweed-new: Input/output error\n", true},
      // The first lock is the DIR file's, the second the new file's.
      {"a lock on the new file that fails outright", kDir,
       [](FaultPlatform& p) { p.failAt(Call::kLock, 2); }, "@/DIR1: Input/output error\n"},
      {"the exchange of names", kDir, [](FaultPlatform& p) { p.failAt(Call::kExchange, 1); },
       "@/DIR1: Input/output error\n"},
      {"the rename over the older backup, after the exchange", kDir,
       [](FaultPlatform& p) { p.failAt(Call::kRename, 1); }, "@/DIR1.BAK: Input/output error\n",
       true},
      {"a hard link that fails", kDir,
       [](FaultPlatform& p) {
         p.withoutExchange();
         p.failAt(Call::kLink, 1);
       },
       "@/DIR1.dirweed-old: Input/output error\n"},
      {"the rename over the DIR name", kDir,
       [](FaultPlatform& p) {
         p.withoutExchange();
         p.failAt(Call::kRename, 1);
       },
       "@/DIR1: Input/output error\n"},
      {"the rename over the older backup, after the rename over the DIR name", kDir,
       [](FaultPlatform& p) {
         p.withoutExchange();
         p.failAt(Call::kRename, 2);
       },
       "@/DIR1.BAK: Input/output error\n"},
      {"without hard links, the rename aside", kDir,
       [](FaultPlatform& p) {
         p.withoutExchange();
         p.withoutHardLinks();
         p.failAt(Call::kRename, 1);
       },
       "rename (backup): Input/output error\n"},
      {"without hard links, the rename over the DIR name", kDir,
       [](FaultPlatform& p) {
         p.withoutExchange();
         p.withoutHardLinks();
         p.failAt(Call::kRename, 2);
       },
       "@/DIR1: Input/output error\n"},
  };
  const bool exchanging = hostExchanges();
  for (const Failure& c : cases) {
    if (c.exchanging && !exchanging) continue;
    ScratchDir dir;
    writeFile(dir / "DIR1", c.input);
    writeFile(dir / "DIR1.BAK", "older backup");
    FaultPlatform faults;
    c.arm(faults);
    OneName set;
    Outcome run = processWith(faults, set, dir / "DIR1");
    EXPECT_FALSE(run.done) << c.what;
    std::string err = c.err;
    for (size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, dir.path());
    EXPECT_EQ(run.err, err + "dirweed: " + dir / "DIR1" + ": left unchanged\n") << c.what;
    EXPECT_EQ(readFile(dir / "DIR1"), c.input) << c.what;
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup") << c.what;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"})) << c.what;
  }
}

// Where the old file cannot be flushed because this user may not write it
// (Windows flushes only through a handle that may), the rewrite goes on,
// and says that a power cut may take the last of it from the backup.
TEST(DirCleaner, AnOldFileThatMayNotBeFlushedIsStillRewrittenAndSaidSo) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  FaultPlatform faults;
  faults.failAt(Call::kSyncData, 1, 13 /* EACCES */);
  OneName set;
  Outcome run = processWith(faults, set, dir / "DIR1");
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.err, "dirweed: " + dir / "DIR1" +
                         ": may not be written by this user, so what was last written to it "
                         "cannot be flushed to disk; a power cut may take it from the backup\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
}

// A working name that cannot be looked at is reported with its own error,
// not with what a later look at the other name found.
TEST(DirCleaner, AWorkingNameThatCannotBeLookedAtIsReportedWithItsOwnError) {
  class HiddenNewFile : public FaultPlatform {
   public:
    Status pathInfo(const char* path, bool followLinks, FileInfo* info) override {
      const std::string name(path);
      const std::string suffix = ".dirweed-new";
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return Status::failure(EACCES);
      return FaultPlatform::pathInfo(path, followLinks, info);
    }
  };
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  HiddenNewFile platform;
  OneName set;
  Outcome run = processWith(platform, set, dir / "DIR1");
  EXPECT_FALSE(run.done);
  EXPECT_EQ(run.err, dir / "DIR1.dirweed-new" + ": Permission denied\n" +
                         "dirweed: " + dir / "DIR1" + ": left unchanged\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kDir);
}

// Without hard links the old file is renamed aside for a moment. When the
// new file cannot take the DIR name and the old one cannot go back, it is
// left under its working name, and the next run puts it back first.
TEST(DirCleaner, WithoutHardLinksAFailedRestoreIsPutRightByTheNextRun) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  OneName set;
  FaultPlatform faults;
  faults.withoutExchange();
  faults.withoutHardLinks();
  faults.failFrom(Call::kRename, 2);
  KnownLeftovers journal({}, {});
  CleanerOptions options;
  options.log = &journal;
  Outcome run = processWith(faults, set, dir / "DIR1", options);
  EXPECT_FALSE(run.done);
  EXPECT_EQ(run.err, dir / "DIR1" + ": Input/output error\nrename (restore): Input/output error\n" +
                         "dirweed: " + dir / "DIR1" + ": its contents are in " +
                         dir / "DIR1.dirweed-old; the next run puts them back\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"DIR1.dirweed-old"});
  EXPECT_EQ(readFile(dir / "DIR1.dirweed-old"), kDir);

  FaultPlatform noLinks;
  noLinks.withoutExchange();
  noLinks.withoutHardLinks();
  Outcome rerun = processWith(noLinks, set, dir / "DIR1", options);
  EXPECT_TRUE(rerun.done) << rerun.err;
  EXPECT_EQ(rerun.err, "dirweed: " + dir / "DIR1" + ": put back from " + dir / "DIR1.dirweed-old" +
                           ", where an interrupted run left it\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

TEST(DirCleaner, WithoutHardLinksTheRewriteEndsTheSame) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  writeFile(dir / "DIR1.BAK", "older backup");
  FaultPlatform faults;
  faults.withoutExchange();
  faults.withoutHardLinks();
  OneName set;
  Outcome run = processWith(faults, set, dir / "DIR1");
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

struct Leftover {
  const char* what;
  std::function<void(const ScratchDir&)> make;
  std::string note;  // after "dirweed: " and the scratch folder's path
  std::string backup;
  // The names whose files the journal knows: the old file, the new ones.
  std::vector<std::string> olds, news;
};

// What a run that was killed can leave, and how the next run deals with
// it before it rewrites the file, once the journal names those files.
TEST(DirCleaner, LeftoversOfAnInterruptedRunAreClearedOrFinished) {
  const Leftover cases[] = {
      {"an unfinished new file",
       [](const ScratchDir& d) {
         writeFile(d / "DIR1", kDir);
         writeFile(d / "DIR1.dirweed-new", "KEEP.ZIP  half written");
       },
       "/DIR1.dirweed-new: removed the unfinished new file an interrupted run left\n",
       kDir,
       {"DIR1"},
       {"DIR1.dirweed-new"}},
      {"the old file's second name, before the new file took the DIR name",
       [](const ScratchDir& d) {
         writeFile(d / "DIR1", kDir);
         realHost().hardLink((d / "DIR1").c_str(), (d / "DIR1.dirweed-old").c_str());
       },
       "/DIR1: removed @/DIR1.dirweed-old, a second name an earlier run left it\n",
       kDir,
       {"DIR1"},
       {}},
      {"the old file, after the new file took the DIR name",
       [](const ScratchDir& d) {
         writeFile(d / "DIR1", kCleaned);
         writeFile(d / "DIR1.BAK", "older backup");
         writeFile(d / "DIR1.dirweed-old", kDir);
       },
       "/DIR1: made the backup @/DIR1.BAK from what an interrupted run left; not rewritten "
       "again\n",
       kDir,
       {"DIR1.dirweed-old"},
       {"DIR1"}},
      {"the old file under the new file's name, after the names were exchanged",
       [](const ScratchDir& d) {
         writeFile(d / "DIR1", kCleaned);
         writeFile(d / "DIR1.dirweed-new", kDir);
       },
       "/DIR1: made the backup @/DIR1.BAK from what an interrupted run left; not rewritten "
       "again\n",
       kDir,
       {"DIR1.dirweed-new"},
       {"DIR1"}},
      {"the old file with no DIR file, as without hard links",
       [](const ScratchDir& d) { writeFile(d / "DIR1.dirweed-old", kDir); },
       "/DIR1: put back from @/DIR1.dirweed-old, where an interrupted run left it\n",
       kDir,
       {"DIR1.dirweed-old"},
       {}},
      {"the same, with the complete new file beside it",
       [](const ScratchDir& d) {
         writeFile(d / "DIR1.dirweed-old", kDir);
         writeFile(d / "DIR1.dirweed-new", kCleaned);
       },
       "/DIR1: put back from @/DIR1.dirweed-old, where an interrupted run left it\n"
       "dirweed: @/DIR1.dirweed-new: removed the unfinished new file an interrupted run left\n",
       kDir,
       {"DIR1.dirweed-old"},
       {"DIR1.dirweed-new"}},
  };
  for (const Leftover& c : cases) {
    ScratchDir dir;
    c.make(dir);
    std::vector<std::string> olds, news;
    for (const std::string& name : c.olds) olds.push_back(dir / name);
    for (const std::string& name : c.news) news.push_back(dir / name);
    KnownLeftovers journal(olds, news);
    OneName set;
    CleanerOptions options;
    options.log = &journal;
    Outcome run = process(set, dir / "DIR1", options);
    EXPECT_TRUE(run.done) << c.what << ": " << run.err;
    std::string note = c.note;
    for (size_t at; (at = note.find('@')) != std::string::npos;) note.replace(at, 1, dir.path());
    std::string expected = note.empty() ? "" : "dirweed: " + dir.path() + note;
    if (c.backup == kCleaned) expected += dir / "DIR1.BAK" + " was overwritten.\n";
    EXPECT_EQ(run.err, expected) << c.what;
    EXPECT_EQ(readFile(dir / "DIR1"), kCleaned) << c.what;
    EXPECT_EQ(readFile(dir / "DIR1.BAK"), c.backup) << c.what;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"})) << c.what;
    EXPECT_EQ(journal.clearedCount, 1) << c.what;
  }
}

// Under a working name, only what the journal names is this program's:
// a file another user put there, a second name of another file, a link or
// a folder are left alone, and so is the DIR file.
TEST(DirCleaner, WhatTheJournalDoesNotNameUnderAWorkingNameStopsTheRewrite) {
  struct Plant {
    const char* what;
    const char* name;
    std::function<void(const ScratchDir&, const std::string&)> make;
  };
  const Plant plants[] = {
      {"a file of someone else's", "DIR1.dirweed-old",
       [](const ScratchDir&, const std::string& at) { writeFile(at, kDir); }},
      {"a file of someone else's", "DIR1.dirweed-new",
       [](const ScratchDir&, const std::string& at) { writeFile(at, kCleaned); }},
      {"a second name of another file", "DIR1.dirweed-new",
       [](const ScratchDir& d, const std::string& at) {
         writeFile(d / "OTHER", "the board's own file");
         realHost().hardLink((d / "OTHER").c_str(), at.c_str());
       }},
#ifndef _WIN32
      {"a symbolic link", "DIR1.dirweed-old",
       [](const ScratchDir& d, const std::string& at) {
         writeFile(d / "OTHER", "the board's own file");
         ASSERT_EQ(symlink("OTHER", at.c_str()), 0);
       }},
#endif
      {"a folder", "DIR1.dirweed-old",
       [](const ScratchDir&, const std::string& at) { makeFolder(at); }},
  };
  for (const Plant& p : plants) {
    for (bool withJournal : {false, true}) {
      ScratchDir dir;
      writeFile(dir / "DIR1", kDir);
      p.make(dir, dir / p.name);
      // The journal knows the DIR file, as after a run killed at its start.
      KnownLeftovers journal({dir / "DIR1"}, {});
      OneName set;
      CleanerOptions options;
      if (withJournal) options.log = &journal;
      Outcome run = process(set, dir / "DIR1", options);
      EXPECT_FALSE(run.done) << p.what;
      EXPECT_EQ(run.err, "dirweed: " + dir / "DIR1" + ": " + dir / p.name +
                             " is in the way, and no run of this program left it there; remove "
                             "it if it is not yours (another program may have saved " +
                             dir / "DIR1" + " while a run was interrupted)\n" +
                             "dirweed: " + dir / "DIR1" + ": left unchanged\n")
          << p.what;
      EXPECT_TRUE(run.failed) << p.what;
      EXPECT_EQ(readFile(dir / "DIR1"), kDir) << p.what;
      EXPECT_FALSE(fileExists(dir / "DIR1.BAK")) << p.what;
      FileInfo left;
      EXPECT_EQ(presenceOf(realHost(), (dir / p.name).c_str(), &left), Presence::kPresent)
          << p.what;
      if (fileExists(dir / "OTHER")) {
        EXPECT_EQ(readFile(dir / "OTHER"), "the board's own file");
      }
    }
  }
}

// A number the journal knows proves nothing on its own: a file deleted
// since may have left it to another, planted under a working name. Only
// the bytes the journal recorded make it the old contents.
TEST(DirCleaner, AKnownNumberWithOtherBytesUnderAWorkingNameIsNotTrusted) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kCleaned);
  writeFile(dir / "DIR1.BAK", "the real backup");
  writeFile(dir / "DIR1.dirweed-old", kDir);
  KnownLeftovers journal({dir / "DIR1.dirweed-old"}, {dir / "DIR1"});
  // The same file, now holding someone else's bytes.
  writeFile(dir / "DIR1.dirweed-old", "someone else's listing");
  FileInfo planted;
  ASSERT_TRUE(realHost().pathInfo((dir / "DIR1.dirweed-old").c_str(), false, &planted));
  KnownFiles known;
  journal.knownFiles(RewriteNames(dir / "DIR1", dir / "DIR1.BAK"), &known);
  ASSERT_EQ(known.olds.count({planted.device, planted.inode}), 1u) << "the premise: one number";
  OneName set;
  CleanerOptions options;
  options.log = &journal;
  Outcome run = process(set, dir / "DIR1", options);
  EXPECT_FALSE(run.done);
  EXPECT_NE(run.err.find(dir / "DIR1.dirweed-old" + " is in the way"), std::string::npos)
      << run.err;
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "the real backup");
  EXPECT_EQ(readFile(dir / "DIR1.dirweed-old"), "someone else's listing");
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
}

// Killed between its two renames on a file system without links, a run
// leaves the old contents aside and the new file unplaced; if a DIR file
// of that name was made afterwards (an upload), which listing is right is
// the sysop's to say: nothing is touched.
TEST(DirCleaner, OldContentsAsideAndAnotherDirFileStopTheRewrite) {
  ScratchDir dir;
  writeFile(dir / "DIR1.dirweed-old", kDir);
  writeFile(dir / "DIR1.dirweed-new", kCleaned);
  writeFile(dir / "DIR1", kUpload);
  writeFile(dir / "DIR1.BAK", "older backup");
  KnownLeftovers journal({dir / "DIR1.dirweed-old"}, {dir / "DIR1.dirweed-new"});
  OneName set;
  CleanerOptions options;
  options.log = &journal;
  Outcome run = process(set, dir / "DIR1", options);
  EXPECT_FALSE(run.done);
  EXPECT_EQ(run.err, "dirweed: " + dir / "DIR1" + ": an interrupted run left its old contents in " +
                         dir / "DIR1.dirweed-old" + ", and " + dir / "DIR1" +
                         " is another file now; compare the two and remove one by hand\n" +
                         "dirweed: " + dir / "DIR1" + ": left unchanged\n");
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(readFile(dir / "DIR1.dirweed-old"), kDir);
  EXPECT_EQ(readFile(dir / "DIR1"), kUpload);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup");
}

// A backup made by hand as a second name of the DIR file: the rewrite
// leaves it holding the old contents and no working name behind.
TEST(DirCleaner, BackupThatIsAHardLinkOfTheDirFile) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  ASSERT_EQ(realHost().hardLink((dir / "DIR1").c_str(), (dir / "DIR1.BAK").c_str()),
            Platform::kLinked);
  OneName set;
  Outcome run = process(set, dir / "DIR1");
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

// Appends an upload to the DIR file while the filter reads it, the first
// `times` times it is asked about a name.
class UploadWhileReading : public OneName {
 public:
  UploadWhileReading(std::string path, int times) : path_(std::move(path)), left_(times) {}
  Lookup find(const EntryName& name) override {
    if (left_ > 0 && std::string(name.text) == "KEEP.ZIP") {
      --left_;
      append(path_, kUpload);
    }
    return OneName::find(name);
  }

 private:
  std::string path_;
  int left_;
};

TEST(DirCleaner, DirFileThatChangesWhileItIsReadIsReadAgain) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  UploadWhileReading set(dir / "DIR1", 1);
  Outcome run = process(set, dir / "DIR1");
  EXPECT_TRUE(run.done) << run.err;
  EXPECT_EQ(run.err,
            "dirweed: " + dir / "DIR1" + ": changed while it was read; reading it again\n");
  EXPECT_EQ(readFile(dir / "DIR1"), kCleaned + kUpload);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir + kUpload);
}

TEST(DirCleaner, DirFileThatNeverStopsChangingIsLeftAsItIs) {
  ScratchDir dir;
  writeFile(dir / "DIR1", kDir);
  UploadWhileReading set(dir / "DIR1", 1000);
  Outcome run = process(set, dir / "DIR1");
  EXPECT_FALSE(run.done);
  EXPECT_NE(run.err.find("dirweed: " + dir / "DIR1" +
                         ": changed each time it was read; left as "
                         "it is\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(run.failed);
  const std::string now = readFile(dir / "DIR1");
  EXPECT_EQ(now.substr(0, kDir.size()), kDir);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"DIR1"});
}

// Does something to the DIR file at the last step, when no check before it
// can see: just before the names are exchanged, or, where they cannot be,
// just before the old file gets its second name.
class AtTheLastStep : public FaultPlatform {
 public:
  AtTheLastStep(bool exchange, std::function<void()> action) : action_(std::move(action)) {
    if (!exchange) withoutExchange();
  }
  Reasoned<ExchangeResult> exchange(const char* a, const char* b) override {
    act();
    return FaultPlatform::exchange(a, b);
  }
  Reasoned<LinkResult> hardLink(const char* from, const char* to) override {
    act();
    return FaultPlatform::hardLink(from, to);
  }

 private:
  void act() {
    if (!action_) return;
    auto action = std::move(action_);
    action_ = nullptr;
    action();
  }
  std::function<void()> action_;
};

// A write that comes at the last moment is not lost: an upload the board
// appends or a save by an editor that renames its file over the DIR file.
// Either way the DIR file is read again, with names exchanged or not.
TEST(DirCleaner, WriteAtTheLastMomentIsReadAgain) {
  const struct {
    const char* what;
    std::function<void(const std::string& path)> write;
  } cases[] = {
      {"an upload appended", [](const std::string& path) { append(path, kUpload); }},
      {"a save by rename",
       [](const std::string& path) {
         writeFile(path + ".edit", kDir + kUpload);
         ASSERT_TRUE(realHost().renameReplacing((path + ".edit").c_str(), path.c_str()));
       }},
  };
  for (bool exchange : {true, false}) {
    for (const auto& c : cases) {
      ScratchDir dir;
      writeFile(dir / "DIR1", kDir);
      writeFile(dir / "DIR1.BAK", "older backup");
      const std::string path = dir / "DIR1";
      bool written = false;
      AtTheLastStep platform(exchange, [&] {
        c.write(path);
        written = true;
      });
      OneName set;
      Outcome run = processWith(platform, set, path);
      const std::string what = std::string(c.what) + (exchange ? ", exchanged" : ", renamed");
      ASSERT_TRUE(written) << what;
      EXPECT_TRUE(run.done) << what << ": " << run.err;
      EXPECT_NE(run.err.find("changed while it was read; reading it again"), std::string::npos)
          << what << ": " << run.err;
      EXPECT_EQ(readFile(dir / "DIR1"), kCleaned + kUpload) << what;
      EXPECT_EQ(readFile(dir / "DIR1.BAK"), kDir + kUpload) << what;
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"})) << what;
    }
  }
}

// A break while the file is filtered: the rewrite unwinds on its failure
// path; the DIR file and its older backup stay, the new file goes, and
// nothing but the break itself is reported.
class BreakAtTheFirstQuestion : public OneName {
 public:
  explicit BreakAtTheFirstQuestion(FaultPlatform& host) : host_(host) {}
  Lookup find(const EntryName& name) override {
    host_.requestBreak();
    return OneName::find(name);
  }

 private:
  FaultPlatform& host_;
};

TEST(DirCleaner, BreakDuringTheRewriteLeavesEverythingAsItWas) {
  ScratchDir dir;
  std::string big;
  while (big.size() < 100000) big += kKept + kGone;
  writeFile(dir / "DIR1", big);
  writeFile(dir / "DIR1.BAK", "older backup");
  FaultPlatform host;
  BreakAtTheFirstQuestion set(host);
  Outcome run = processWith(host, set, dir / "DIR1");
  ASSERT_TRUE(host.breakPending());
  EXPECT_FALSE(run.done);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir / "DIR1"), big);
  EXPECT_EQ(readFile(dir / "DIR1.BAK"), "older backup");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DIR1", "DIR1.BAK"}));
}

}  // namespace
