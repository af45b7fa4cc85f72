#include "names/remove_list.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dirfile/dir_cleaner.h"
#include "names/list_report.h"
#include "platform/platform.h"
#include "report/context.h"
#include "report/reporter.h"
#include "support/fault_platform.h"
#include "support/test_context.h"
#include "support/scratch.h"
#include "support/texts.h"

// The tests below count names in pages of 128, the page the set holds in
// memory.
static_assert(kPageRecords == 128, "the tests build pages of 128 names");

namespace {

using Lookup = NameLookup::Lookup;

// Every message the list gave, in order, each written as the program says
// it: "dirweed: TEXT\n" for a warning or a failure, "TEXT: REASON\n" for a
// failed call (the reporter also shows control bytes as \xNN; the text
// here holds them as the list did).
class Recorded : public ListReport {
 public:
  void report(const ListMessage& message) override {
    if (message.kind == ListMessage::Kind::kSystemError) {
      said_ += message.text + ": " + errorText(message.error) + "\n";
    } else {
      said_ += "dirweed: " + message.text + "\n";
    }
    if (message.kind != ListMessage::Kind::kWarning) failed_ = true;
  }
  // What was said since the last take, which forgets it.
  std::string take() {
    std::string said;
    said.swap(said_);
    return said;
  }
  // Whether any message since the last forget() fails the run.
  bool failed() const { return failed_; }
  void forget() {
    said_.clear();
    failed_ = false;
  }

 private:
  std::string said_;
  bool failed_ = false;
};

// What one step made the list say.
struct Output {
  std::string said;
};

// The name a DIR-file line starting with `name` gives.
EntryName dirToken(const std::string& name) {
  EntryName token;
  std::string line = name + "   12345  01-01-93  Some description";
  if (!parseEntryName(line.c_str(), &token)) {
    ADD_FAILURE() << "no name in DIR line: " << line;
    token.text[0] = '\0';
  }
  return token;
}

struct Answer {
  Lookup lookup;
  bool found;  // the lookup is kListed
  Output output;
};

// Asks the set about the DIR-file entry named `name`; `report` is where
// the set tells its messages.
Answer askSet(RemoveList& list, Recorded& report, const std::string& name) {
  EntryName token = dirToken(name);
  Answer answer;
  report.take();
  answer.lookup = list.find(token);
  answer.found = answer.lookup == Lookup::kListed;
  answer.output.said = report.take();
  return answer;
}

// The names held in the page in memory, in order.
std::vector<std::string> pageNames(const RemoveList& list) {
  std::vector<std::string> names;
  for (size_t i = 0; i < list.pageFill(); ++i)
    names.push_back(
        std::string(list.page()[i].bytes, strnlen(list.page()[i].bytes, sizeof(NameRecord))));
  return names;
}

// Distinct names that sort in the order of `i`: N00000.ZIP, N00001.ZIP, ...
std::string numbered(int i) {
  char name[16];
  snprintf(name, sizeof name, "N%05d.ZIP", i);
  return name;
}

std::vector<std::string> numberedNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(numbered(i));
  return names;
}

// The listed names the set holds no mark for, in the order it gives them.
std::vector<std::string> unmatched(RemoveList& list) {
  std::vector<std::string> names;
  EXPECT_TRUE(list.forEachUnmatched([&](const char* name) { names.push_back(name); }));
  return names;
}

// What a failed build said: the step named in "STEP: REASON\n", with the
// reason checked against `reason`.
std::string failedStep(const std::string& said, const std::string& reason) {
  const std::string tail = ": " + reason + "\n";
  if (said.size() <= tail.size() ||
      said.compare(said.size() - tail.size(), tail.size(), tail) != 0 ||
      said.find('\n') != said.size() - 1) {
    ADD_FAILURE() << "not one report of \"" << reason << "\": " << said;
    return said;
  }
  return said.substr(0, said.size() - tail.size());
}

// Each test runs on a platform that counts the calls and can fail one, and
// records what the set says.
class RemoveListTest : public testing::Test {
 protected:
  void TearDown() override { list.reset(); }

  // Writes `bytes` as the to-remove list and builds the set from it, on
  // `platform` (the fixture's unless given).
  Output build(const std::string& bytes) { return build(bytes, fault); }
  Output build(const std::string& bytes, Platform& platform) {
    writeFile(listPath(), bytes);
    return buildFrom(listPath(), platform);
  }
  Output buildFrom(const std::string& path) { return buildFrom(path, fault); }
  Output buildFrom(const std::string& path, Platform& platform) {
    report.take();
    list.reset();
    list.reset(new RemoveList(platform, report, path.c_str()));
    return Output{report.take()};
  }
  // The same with the names sorted in memory `runRecords` at a time, so
  // that a short list is sorted in several runs and merged.
  Output buildInRuns(const std::string& bytes, size_t runRecords, bool trackMatches = false) {
    return buildInRuns(bytes, runRecords, trackMatches, fault);
  }
  Output buildInRuns(const std::string& bytes, size_t runRecords, bool trackMatches,
                     Platform& platform) {
    writeFile(listPath(), bytes);
    report.take();
    list.reset();
    list.reset(new RemoveList(platform, report, listPath().c_str(), trackMatches, runRecords));
    return Output{report.take()};
  }
  std::string listPath() const { return dir / "REMOVE.LST"; }
  // Asks the set built last.
  Answer ask(RemoveList& names, const std::string& name) { return askSet(names, report, name); }
  bool failureReported() const { return report.failed(); }
  void resetFailures() { report.forget(); }

  // Builds the set from `bytes`, in runs of `runRecords`, again and again,
  // each time on a fresh platform that `arm` sets to fail at its `n`-th call
  // of `kind`, for n = 1, 2, ... until a build no longer makes n such calls.
  // Each failed build reports once, with `reason`, the step it broke, and
  // leaves an empty, inert set. Returns the steps reported.
  template <class Arm>
  std::set<std::string> sweep(const std::string& bytes, size_t runRecords, Call kind,
                              const std::string& reason, Arm arm) {
    std::set<std::string> steps;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("failing call " + std::to_string(n));
      FaultPlatform local;
      arm(local, n);
      resetFailures();
      Output built = buildInRuns(bytes, runRecords, false, local);
      const bool complete = list->complete();
      const int made = local.calls(kind);
      if (complete) {
        // Past the build's last such call: the fault never struck.
        EXPECT_LT(made, n);
        EXPECT_EQ(built.said, "");
        list.reset();
        return steps;
      }
      steps.insert(failedStep(built.said, reason));
      EXPECT_TRUE(failureReported());
      EXPECT_FALSE(list->complete());
      expectEmptyAndInert(numbered(0), local);
      list.reset();
      if (HasFailure()) return steps;
    }
  }

  // An empty one-page set whose questions all answer kNotListed, say
  // nothing and touch no file of `platform`, the one it was built on.
  void expectEmptyAndInert(const std::string& name) { expectEmptyAndInert(name, fault); }
  void expectEmptyAndInert(const std::string& name, FaultPlatform& platform) {
    EXPECT_EQ(list->pageCount(), 1);
    EXPECT_EQ(list->currentPage(), 0);
    EXPECT_EQ(list->pageFill(), 0u);
    platform.resetCounts();
    Answer answer = ask(*list, name);
    EXPECT_EQ(answer.lookup, Lookup::kNotListed);
    EXPECT_EQ(answer.output.said, "");
    EXPECT_EQ(platform.fileCalls(), 0);
    EXPECT_FALSE(list->takeLookupFailure());
  }

  ScratchDir dir;
  FaultPlatform fault;
  Recorded report;
  std::unique_ptr<RemoveList> list;
};

TEST_F(RemoveListTest, EmptyListIsOneEmptyPage) {
  Output built = build("");
  EXPECT_EQ(built.said, "dirweed: " + listPath() + ": holds no names; nothing will be removed\n");
  EXPECT_FALSE(failureReported()) << "a warning only";
  EXPECT_TRUE(list->complete());
  expectEmptyAndInert("FILE.ZIP");
}

struct LineCase {
  const char* what;
  std::string bytes;
  size_t records;
  std::vector<std::string> found;  // as they start a DIR-file line
  std::vector<std::string> missed;
};

TEST_F(RemoveListTest, OneNamePerLine) {
  const std::string longLine = "A.ZIP " + std::string(300, 'X') + "\r\nB.ZIP\r\n";
  const LineCase cases[] = {
      {"lower case in the list finds upper case",
       "readme.txt\r\n",
       1,
       {"README.TXT", "ReadMe.Txt"},
       {}},
      {"upper case in the list finds lower case", "FILE.ZIP\r\n", 1, {"file.zip"}, {}},
      {"a comment after the name is ignored",
       "FILE.ZIP  old version, see README.TXT\r\n",
       1,
       {"FILE.ZIP"},
       {"README.TXT", "VERSION,", "OLD", "SEE"}},
      {"a long comment is swallowed whole",
       longLine,
       2,
       {"A.ZIP", "B.ZIP"},
       {"XXXXXXXXXXXXX", "XXXXX"}},
      {"16 printable characters give no name",
       "ABCDEFGHIJKLMNOP\r\n",
       0,
       {},
       {"ABCDEFGHIJKLM", "NOP"}},
      {"14 characters then a blank give no name", "ABCDEFGHIJKLMN x\r\n", 0, {}, {"ABCDEFGHIJKLM"}},
      {"a leading blank gives no name", " FILE.ZIP\r\n", 0, {}, {"FILE.ZIP"}},
      {"a leading tab gives no name", "\tFILE.ZIP\r\n", 0, {}, {"FILE.ZIP"}},
      {"a 13-character name fills its record",
       "ABCDEFGHI.ZIP\r\n",
       1,
       {"ABCDEFGHI.ZIP"},
       {"ABCDEFGHI.ZI", "ABCDEFGHI.Z"}},
      {"a 13-character name beside its own prefix",
       "ABCDEFGHI.ZIP\r\nABCDEFGHI.ZI\r\n",
       2,
       {"ABCDEFGHI.ZIP", "ABCDEFGHI.ZI"},
       {"ABCDEFGHI.Z"}},
      {"the same name twice is one extra record",
       "DUP.ZIP\r\nOTHER.ARC\r\nDUP.ZIP\r\n",
       3,
       {"DUP.ZIP", "OTHER.ARC"},
       {}},
      {"empty and short lines give nothing", "\r\nAB\r\n\r\nGOOD.ZIP\r\n", 1, {"GOOD.ZIP"}, {}},
      {"a last line without newline counts", "ONE.ZIP\r\nTWO.ZIP", 2, {"ONE.ZIP", "TWO.ZIP"}, {}},
      {"plain LF lines", "ONE.ZIP\nTWO.ZIP\n", 2, {"ONE.ZIP", "TWO.ZIP"}, {}},
      {"Ctrl-Z ends the list", "ONE.ZIP\r\n\x1aTWO.ZIP\r\n", 1, {"ONE.ZIP"}, {"TWO.ZIP"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    Output built = build(c.bytes);
    // Lines that give no name may be warned about (see below); nothing else.
    for (size_t at = 0; at < built.said.size(); at = built.said.find('\n', at) + 1)
      EXPECT_EQ(built.said.compare(at, 9, "dirweed: "), 0) << built.said;
    EXPECT_EQ(list->pageCount(), 1);
    EXPECT_EQ(list->pageFill(), c.records);
    for (const std::string& name : c.found) {
      Answer answer = ask(*list, name);
      EXPECT_TRUE(answer.found) << name;
      EXPECT_EQ(answer.output.said, "") << "the set answers, and says nothing";
    }
    for (const std::string& name : c.missed) {
      Answer answer = ask(*list, name);
      EXPECT_EQ(answer.lookup, Lookup::kNotListed) << name;
      EXPECT_EQ(answer.output.said, "") << name;
    }
  }
  EXPECT_FALSE(failureReported());
}

// A line that holds text but gives no name was most likely meant to give
// one; it is warned about, without failing the run. Comments and empty
// lines are not.
TEST_F(RemoveListTest, LinesThatGiveNoNameAreWarnedAbout) {
  const struct {
    const char* what;
    std::string line;
    std::string warning;  // after "dirweed: REMOVE.LST:2: "; empty: none
  } cases[] = {
      {"an indented name", "  PKZ110.EXE  old",
       "\"  PKZ110.EXE  old\" gives no name (it does "
       "not start in column 1); the line is not used"},
      {"a tab first", "\tPKZ110.EXE",
       "\"\tPKZ110.EXE\" gives no name (it does not start in column 1); the line is not used"},
      {"an escape sequence first, passed on as it is", "\x1B[2JWIPED",
       "\"\x1B[2JWIPED\" gives no name (it does not start with a name); the line is not used"},
      {"a name glued to a comment", "LHA213.EXE;old",
       "\"LHA213.EXE;old\" gives no name (the name is longer than 13 characters); the line is "
       "not used"},
      {"a name too short", "AB",
       "\"AB\" gives no name (the name is shorter than 3 "
       "characters); the line is not used"},
      {"a long line is shown cut", "X" + std::string(60, 'y'),
       "\"X" + std::string(39, 'y') +
           "...\" gives no name (the name is longer than 13 "
           "characters); the line is not used"},
      {"a comment with ;", "; the old archivers", ""},
      {"a comment with #", "# the old archivers", ""},
      {"a comment that looks like a name", "#N4@J1PS).ZIP", ""},
      {"a # name too short", "#A", ""},
      {"another", ";OLDSTUFF", ""},
      {"an empty line", "", ""},
      {"a line of blanks", "     ", ""},
  };
  for (const auto& c : cases) {
    resetFailures();
    Output built = build(crlf({"GOOD.ZIP", c.line, "ALSO.ZIP"}));
    const std::string expected =
        c.warning.empty() ? "" : "dirweed: " + listPath() + ":2: " + c.warning + "\n";
    EXPECT_EQ(built.said, expected) << c.what;
    EXPECT_FALSE(failureReported()) << c.what;
    EXPECT_EQ(list->pageFill(), 2u) << c.what;
  }
}

// A name no DOS file can have is still looked for as written, with a
// warning that guesses what went wrong where it can.
TEST_F(RemoveListTest, NamesNoDosFileCanHaveAreWarnedAboutAndKept) {
  const struct {
    std::string line;
    const char* name;
    std::string warning;  // after "dirweed: REMOVE.LST:2: "
  } cases[] = {
      {"DEL.ZIP;OLD", "DEL.ZIP;OLD",
       "DEL.ZIP;OLD holds ';', which no DOS file name holds: is a comment glued to the name?"},
      {"GAME*.ZIP  all of them", "GAME*.ZIP",
       "GAME*.ZIP holds '*', which no DOS file name holds: it is taken as written, not as a "
       "wildcard"},
      {"a,b.zip", "A,B.ZIP", "a,b.zip holds ',', which no DOS file name holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    resetFailures();
    Output built = build(crlf({"GOOD.ZIP", c.line}));
    EXPECT_EQ(built.said, "dirweed: " + listPath() + ":2: " + c.warning + "\n");
    EXPECT_FALSE(failureReported());
    EXPECT_TRUE(list->complete());
    EXPECT_TRUE(ask(*list, c.name).found);
  }
}

// ";" cannot stand in a DOS file name, so a line that starts with it is a
// comment. "#" can: a line that starts with it gives a name when its token
// is a DOS file name (and a name by the usual rule), and is a comment
// otherwise. Neither kind of comment is warned about.
TEST_F(RemoveListTest, CommentLinesAndNamesThatStartWithHash) {
  const struct {
    std::string line;
    const char* name;   // the name the line gives; null: a comment
    const char* asked;  // a DIR-file name the list must then not hold
  } cases[] = {
      {"#1GAME.ZIP", "#1GAME.ZIP", nullptr},
      {"#1game.zip  listed twice by mistake", "#1GAME.ZIP", nullptr},
      {"#DUPES.ZIP", "#DUPES.ZIP", nullptr},
      {"#ABC", "#ABC", nullptr},
      {"#.Z", "#.Z", nullptr},
      {"#~{}.$$$", "#~{}.$$$", nullptr},
      {"# old", nullptr, nullptr},
      {"#", nullptr, nullptr},
      {"#A", nullptr, nullptr},
      {"#\tPKZ110.EXE", nullptr, "PKZ110.EXE"},
      {"##########", nullptr, "##########"},
      {"#N4@J1PS).ZIP", nullptr, "#N4@J1PS).ZIP"},
      {"#GAME.ZIP;old", nullptr, "#GAME.ZIP;OLD"},
      {"#GAME.ZIPX", nullptr, "#GAME.ZIPX"},
      {"#GAME+.ZIP", nullptr, "#GAME+.ZIP"},
      {"#TOOLONG1.ZIP", nullptr, "#TOOLONG1.ZIP"},
      {"#PKZ110.EXE" + std::string(40, 'x'), nullptr, "#PKZ110.EXE"},
      {"; old", nullptr, nullptr},
      {";", nullptr, nullptr},
      {";OLDSTUFF.ZIP", nullptr, ";OLDSTUFF.ZIP"},
      {";1GAME.ZIP", nullptr, ";1GAME.ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    resetFailures();
    Output built = build(crlf({"GOOD.ZIP", c.line, "ALSO.ZIP"}));
    EXPECT_EQ(built.said, "");
    EXPECT_FALSE(failureReported());
    EXPECT_EQ(list->pageFill(), c.name ? 3u : 2u);
    if (c.name) {
      EXPECT_TRUE(ask(*list, c.name).found);
    }
    if (c.asked) {
      EXPECT_FALSE(ask(*list, c.asked).found);
    }
    EXPECT_TRUE(ask(*list, "GOOD.ZIP").found);
    EXPECT_TRUE(ask(*list, "ALSO.ZIP").found);
  }
}

// The list as a Windows editor may save it: with a UTF-8 byte-order mark,
// which is skipped, so the first line gives its name (or is a comment).
TEST_F(RemoveListTest, Utf8ByteOrderMarkIsSkipped) {
  const struct {
    const char* what;
    std::string bytes;
    const char* first;  // the name the first line gives; null: a comment
  } cases[] = {
      {"a name first",
       "\xEF\xBB\xBF"
       "FIRST.ZIP\r\nSECOND.ZIP\r\n",
       "FIRST.ZIP"},
      {"a # name first",
       "\xEF\xBB\xBF"
       "#1GAME.ZIP\r\nSECOND.ZIP\r\n",
       "#1GAME.ZIP"},
      {"a comment first",
       "\xEF\xBB\xBF"
       "; names to go\r\nSECOND.ZIP\r\n",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Output built = build(c.bytes);
    EXPECT_EQ(built.said, "");
    EXPECT_EQ(list->pageFill(), c.first ? 2u : 1u);
    if (c.first) {
      EXPECT_TRUE(ask(*list, c.first).found);
    }
    EXPECT_TRUE(ask(*list, "SECOND.ZIP").found);
  }
  EXPECT_FALSE(failureReported());
}


// Read as bytes, a UTF-16 list would give no name: it fails, as a list
// that cannot be read does, and says how to fix it.
TEST_F(RemoveListTest, Utf16ListFailsAndHoldsNoNames) {
  const std::string names = crlf({"FILE.ZIP", "OTHER.ZIP"});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"little-endian with its mark", "\xFF\xFE" + utf16(names, false)},
      {"big-endian without a mark", utf16(names, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetFailures();
    Output built = build(c.bytes);
    EXPECT_EQ(built.said, "dirweed: " + listPath() +
                              ": is in UTF-16; save it as plain text (ANSI or UTF-8) and run "
                              "again\n");
    EXPECT_TRUE(failureReported());
    EXPECT_FALSE(list->complete());
    expectEmptyAndInert("FILE.ZIP");
  }
}

TEST_F(RemoveListTest, FullPageIsOnePageAnsweredWithoutFileAccess) {
  build(crlf(numberedNames(128)));
  EXPECT_EQ(list->pageCount(), 1);
  EXPECT_EQ(list->currentPage(), 0);
  EXPECT_EQ(list->pageFill(), 128u);

  // Below, inside and above the one page: no file access.
  fault.resetCounts();
  EXPECT_FALSE(ask(*list, "MISSING.ZIP").found);
  EXPECT_TRUE(ask(*list, numbered(64)).found);
  EXPECT_FALSE(ask(*list, "ZZZ.ZIP").found);
  EXPECT_EQ(fault.fileCalls(), 0);
  EXPECT_EQ(list->currentPage(), 0);
}

TEST_F(RemoveListTest, NameFileIsSortedAsAWhole) {
  // Listed in descending order: the pages come out of the merge in order,
  // page 0 holding the smallest 128 names.
  std::vector<std::string> names = numberedNames(300);
  std::vector<std::string> sorted = names;
  std::reverse(names.begin(), names.end());
  build(crlf(names));
  EXPECT_EQ(list->pageCount(), 3);

  auto expectedPage = [&](size_t first, size_t count) {
    return std::vector<std::string>(sorted.begin() + first, sorted.begin() + first + count);
  };
  EXPECT_EQ(list->currentPage(), 0);
  EXPECT_EQ(pageNames(*list), expectedPage(0, 128));

  fault.resetCounts();
  EXPECT_TRUE(ask(*list, numbered(100)).found);
  EXPECT_EQ(fault.fileCalls(), 0);

  EXPECT_TRUE(ask(*list, numbered(200)).found);
  EXPECT_EQ(list->currentPage(), 1);
  EXPECT_EQ(pageNames(*list), expectedPage(128, 128));

  EXPECT_TRUE(ask(*list, numbered(290)).found);
  EXPECT_EQ(list->currentPage(), 2);
  EXPECT_EQ(pageNames(*list), expectedPage(256, 44));

  // The next name on the same page costs no file access.
  fault.resetCounts();
  Answer again = ask(*list, numbered(280));
  EXPECT_TRUE(again.found);
  EXPECT_EQ(fault.fileCalls(), 0);
  EXPECT_EQ(list->currentPage(), 2);

  // A name that sorts between two pages is on neither.
  EXPECT_FALSE(ask(*list, "N00127A.ZIP").found);
  EXPECT_FALSE(ask(*list, "A.ZIP").found);
}

TEST_F(RemoveListTest, SeventyThousandNamesAreAllFound) {
  const int kNames = 70000;  // more than a 16-bit count holds
  build(crlf(numberedNames(kNames)));

  int missed = 0;
  std::string firstMissed;
  report.take();
  for (int i = 0; i < kNames; ++i) {
    EntryName token = dirToken(numbered(i));
    if (list->find(token) != Lookup::kListed && missed++ == 0) firstMissed = token.text;
  }
  EXPECT_EQ(missed, 0) << "first missed: " << firstMissed;
  // As many names not listed, some of which the filter in front of the
  // name file lets through: each is answered from the file, and no.
  int wronglyFound = 0;
  for (int i = 0; i < kNames; ++i) {
    EntryName token = dirToken("U" + numbered(i).substr(1));
    wronglyFound += list->find(token) != Lookup::kNotListed;
  }
  EXPECT_EQ(wronglyFound, 0);
  EXPECT_EQ(report.take(), "");

  // A name not listed is looked for by a binary search over the pages: a
  // read for each halving of the pages and a couple more, not one per page.
  const int64_t pages = list->pageCount();
  ASSERT_GE(pages, 256) << "the premise: the names fill hundreds of pages";
  int halvings = 0;
  for (int64_t left = pages; left > 0; left /= 2) ++halvings;
  for (const char* name : {"NOTLISTED.ZIP", "N00000A.ZIP", "N35000A.ZIP", "A.ZIP"}) {
    fault.resetCounts();
    EXPECT_FALSE(ask(*list, name).found) << name;
    EXPECT_LE(fault.calls(Call::kTempRead), halvings + 2) << name << ", " << pages << " pages";
  }
  EXPECT_FALSE(failureReported());
}

TEST_F(RemoveListTest, TempFileCannotBeCreated) {
  writeFile(listPath(), crlf({"FILE.ZIP"}));
  fault.failAt(Call::kCreateTemp, 1);
  Output built = buildFrom(listPath());
  EXPECT_EQ(built.said, "creating temp file: Input/output error\n");
  EXPECT_TRUE(failureReported());
  EXPECT_FALSE(list->complete());
  // The list is not even opened, and nothing is touched afterwards.
  EXPECT_EQ(fault.fileCalls(), 1);
  expectEmptyAndInert("FILE.ZIP");
}

TEST_F(RemoveListTest, ListCannotBeOpened) {
  Output built = buildFrom(dir / "MISSING.LST");
  EXPECT_EQ(built.said, dir / "MISSING.LST" + ": No such file or directory\n");
  EXPECT_TRUE(failureReported());
  EXPECT_FALSE(list->complete());
  EXPECT_EQ(fault.calls(Call::kCreateTemp), 1);
  expectEmptyAndInert("FILE.ZIP");
}

TEST_F(RemoveListTest, ReadErrorInTheListLeavesNoNames) {
  // Several blocks of the reader, so the second read fails after the first
  // names were taken.
  writeFile(listPath(), crlf(numberedNames(200)));
  fault.failAt(Call::kRead, 2);
  Output built = buildFrom(listPath());
  EXPECT_EQ(built.said, listPath() + ": Input/output error\n");
  EXPECT_TRUE(failureReported());
  EXPECT_FALSE(list->complete());
  expectEmptyAndInert(numbered(0));
}

// A list sorted in memory in several runs (tests lower the run size so a
// few hundred names need several). Each order ends as one name file sorted
// as a whole, equal names side by side, every record kept.
TEST_F(RemoveListTest, SeveralRunsMergeIntoOneSortedNameFile) {
  // Names that differ only past their eighth byte, and prefixes of each
  // other, beside the numbered ones.
  const std::vector<std::string> tricky = {"ABCDEFGHIJKLM", "ABCDEFGHIJKLL", "ABCDEFGHIJKL",
                                           "ABCDEFGH.ZIP",  "ABCDEFGH.ZIQ",  "ABCDEFGH.Z",
                                           "ABCDEFGH",      "ABCDEFG",       "ABC",
                                           "ABD",           "~~~",           "!!!"};
  std::vector<std::string> distinct = numberedNames(300);
  distinct.insert(distinct.end(), tricky.begin(), tricky.end());
  // Every third of the 240 largest names is listed again at the end, so
  // the two copies of each start in different runs.
  std::vector<std::string> descending = distinct;
  std::sort(descending.begin(), descending.end(), std::greater<std::string>());
  for (int i = 0; i < 80; ++i) descending.push_back(descending[static_cast<size_t>(i) * 3]);
  std::vector<std::string> shuffled = descending;
  std::mt19937 random(1993);
  std::shuffle(shuffled.begin(), shuffled.end(), random);

  std::vector<std::string> sorted = descending;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> sortedDistinct = distinct;
  std::sort(sortedDistinct.begin(), sortedDistinct.end());

  const struct {
    const char* what;
    const std::vector<std::string>& names;
    size_t runRecords;
  } cases[] = {
      {"descending, runs of 8", descending, 8},     {"random order, runs of 8", shuffled, 8},
      {"descending, runs of 16", descending, 16},   {"random order, runs of 16", shuffled, 16},
      {"random order, runs of 100", shuffled, 100}, {"random order, one run", shuffled, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetFailures();
    Output built = buildInRuns(crlf(c.names), c.runRecords, true);
    EXPECT_EQ(built.said, "");
    EXPECT_FALSE(failureReported());
    ASSERT_TRUE(list->complete());

    // Every record is kept, the first page holds the smallest names with
    // their copies beside them, and the whole file gives the distinct names
    // in order, each once.
    const size_t records = c.names.size();
    EXPECT_EQ(list->pageCount(), static_cast<int64_t>((records + kPageRecords - 1) / kPageRecords));
    EXPECT_EQ(pageNames(*list), std::vector<std::string>(sorted.begin(), sorted.begin() + 128));
    EXPECT_EQ(unmatched(*list), sortedDistinct);
    EXPECT_TRUE(ask(*list, "~~~").found);  // the largest name, on the last page
    EXPECT_EQ(list->currentPage(), list->pageCount() - 1);
    EXPECT_EQ(list->pageFill(), records - static_cast<size_t>(list->currentPage()) * kPageRecords);

    // Every listed name is found and nothing else.
    for (const std::string& name : sortedDistinct) EXPECT_TRUE(ask(*list, name).found) << name;
    for (const std::string& name :
         {std::string("N00000A.ZIP"), std::string("N00300.ZIP"), std::string("U00001.ZIP"),
          std::string("ABCDEFGHIJ"), std::string("ABCDEFGH.ZI"), std::string("ABB"),
          std::string("AAA")})
      EXPECT_FALSE(ask(*list, name).found) << name;
    EXPECT_EQ(unmatched(*list), std::vector<std::string>());
    EXPECT_FALSE(list->takeLookupFailure());
  }
}

TEST_F(RemoveListTest, NameFileFailureWhileSortingLeavesNoNames) {
  const struct {
    const char* what;
    Call kind;
    std::set<std::string> steps;
  } cases[] = {
      {"seek", Call::kTempSeek, {"sorting temp file list", "reading temp file list"}},
      {"read", Call::kTempRead, {"sorting temp file list", "reading temp file list"}},
      {"create", Call::kCreateTemp, {"creating temp file", "sorting temp file list"}},
  };
  // 200 names, descending, in runs of 16: the merge has work to do.
  std::vector<std::string> names = numberedNames(200);
  std::reverse(names.begin(), names.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sweep(crlf(names), 16, c.kind, "Input/output error",
                    [&](FaultPlatform& platform, int n) { platform.failAt(c.kind, n); }),
              c.steps);
  }
}

// A list that is only partly stored would remove only part of what was
// asked: one name that cannot be stored fails the whole list.
TEST_F(RemoveListTest, NameThatCannotBeStoredFailsTheWholeList) {
  const std::string shortList = crlf({"ONE.ZIP", "TWO.ZIP", "THREE.ZIP", "FOUR.ZIP", "FIVE.ZIP"});
  const std::string longList = crlf(numberedNames(200));
  const std::set<std::string> storing = {"writing to temp file list"};
  const std::set<std::string> storingAndMerging = {"writing to temp file list",
                                                   "sorting temp file list"};
  auto failed = [](FaultPlatform& platform, int n) {
    platform.failAt(Call::kTempWrite, n, ENOSPC);
  };
  auto torn = [](FaultPlatform& platform, int n) { platform.shortWriteFrom(n); };
  {
    SCOPED_TRACE("a failed write, one run");
    EXPECT_EQ(sweep(shortList, NameSorter::kRunRecords, Call::kTempWrite, "No space left on device",
                    failed),
              storing);
  }
  {
    SCOPED_TRACE("a torn write, one run");
    EXPECT_EQ(sweep(shortList, NameSorter::kRunRecords, Call::kTempWrite, "No space left on device",
                    torn),
              storing);
  }
  {
    SCOPED_TRACE("a failed write, several runs");
    EXPECT_EQ(sweep(longList, 16, Call::kTempWrite, "No space left on device", failed),
              storingAndMerging);
  }
  {
    SCOPED_TRACE("a torn write, several runs");
    EXPECT_EQ(sweep(longList, 16, Call::kTempWrite, "No space left on device", torn),
              storingAndMerging);
  }
}

TEST_F(RemoveListTest, PageFailureWhileAnsweringIsRememberedOnce) {
  // 300 names in order: page 1 holds N00128 to N00255, page 2 the rest.
  // Finding the page needs no file access; loading it fails.
  struct LookupCase {
    const char* what;
    Call kind;
    int n;
    int wanted;
  };
  const LookupCase cases[] = {
      {"seek of a middle page", Call::kTempSeek, 1, 200},
      {"read of a middle page", Call::kTempRead, 1, 200},
      {"seek of the last page", Call::kTempSeek, 1, 280},
      {"read of the last page", Call::kTempRead, 1, 280},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    FaultPlatform local;
    build(crlf(numberedNames(300)), local);
    resetFailures();
    local.resetCounts();
    local.failAt(c.kind, c.n);

    Answer failed = ask(*list, numbered(c.wanted));
    EXPECT_EQ(failed.lookup, Lookup::kFailed);
    EXPECT_EQ(failed.output.said, "reading temp file list: Input/output error\n");
    EXPECT_TRUE(failureReported());
    EXPECT_TRUE(list->takeLookupFailure());
    EXPECT_FALSE(list->takeLookupFailure());

    // The fault has passed: the page that could not be read is read again,
    // so the same name and the others are found, with no further report.
    Answer retried = ask(*list, numbered(c.wanted));
    EXPECT_TRUE(retried.found);
    EXPECT_EQ(retried.output.said, "");
    EXPECT_TRUE(ask(*list, numbered(0)).found);
    EXPECT_TRUE(ask(*list, numbered(299)).found);
    EXPECT_FALSE(list->takeLookupFailure());
    list.reset();
  }
}

// The marks of the names found go to a file of their own; when it cannot
// be written the names are still found, once said, and only the list of
// unmatched names is lost.
TEST_F(RemoveListTest, MarksThatCannotBeWrittenLoseOnlyTheUnmatchedNames) {
  FaultPlatform local;
  buildInRuns(crlf(numberedNames(300)), NameSorter::kRunRecords, true, local);
  ASSERT_TRUE(list->complete());
  resetFailures();
  local.resetCounts();
  local.failFrom(Call::kTempWrite, 1);
  // The second name's marks lie on another page of marks: the first
  // page's are written back to make room.
  Answer first = ask(*list, numbered(0));
  Answer second = ask(*list, numbered(200));
  ASSERT_GT(local.calls(Call::kTempWrite), 0) << "the marks were never written";
  EXPECT_EQ(first.lookup, Lookup::kListed);
  EXPECT_EQ(second.lookup, Lookup::kListed);
  EXPECT_EQ(first.output.said + second.output.said,
            "writing to temp file list: Input/output error\n");
  EXPECT_TRUE(failureReported());
  // Answers go on as before, with nothing more said; the failure was no
  // lookup's.
  Answer third = ask(*list, numbered(299));
  EXPECT_EQ(third.lookup, Lookup::kListed);
  EXPECT_EQ(third.output.said, "");
  EXPECT_FALSE(list->takeLookupFailure());
  // The walk of the unmatched names, at the end of the run, fails for the
  // reason the marks were lost, whatever failed since.
  FileInfo none;
  ASSERT_TRUE(presenceOf(local, (dir / "none").c_str(), &none).error().is(ENOENT));
  const Status unmatched = list->forEachUnmatched([](const char*) {});
  EXPECT_FALSE(unmatched);
  EXPECT_EQ(unmatched.code(), EIO);
  list.reset();
}

// A name file that fails for good (a failing disk under TMPDIR): the first
// question that needs it reports the failure, and the questions after it
// answer at once and say nothing, until the failure is taken for the file
// being filtered; the next file's first such question reports it again.
TEST_F(RemoveListTest, NameFileThatFailsForGoodIsReportedOncePerFile) {
  const Call kinds[] = {Call::kTempRead, Call::kTempSeek};
  for (Call kind : kinds) {
    SCOPED_TRACE(callName(kind));
    FaultPlatform local;
    build(crlf(numberedNames(1000)), local);
    ASSERT_TRUE(list->complete());
    ASSERT_GT(list->pageCount(), 2);
    resetFailures();
    local.failFrom(kind, 1);

    for (int file = 0; file < 2; ++file) {
      SCOPED_TRACE("file " + std::to_string(file + 1));
      // Names on every page but the one in memory, each asked twice.
      std::string err;
      for (int i = 999; i >= 128; i -= 7) {
        for (int again = 0; again < 2; ++again) {
          Answer answer = ask(*list, numbered(i));
          EXPECT_EQ(answer.lookup, Lookup::kFailed) << i;
          err += answer.output.said;
        }
      }
      EXPECT_EQ(err, "reading temp file list: Input/output error\n");
      EXPECT_TRUE(failureReported());
      EXPECT_TRUE(list->takeLookupFailure());
      EXPECT_FALSE(list->takeLookupFailure());
    }
    list.reset();
  }
}

// The same seen from a run over a DIR file whose entries lie on many pages
// of the name file: one report of the failure, one of the file that fails,
// and the DIR file left as it was, with no backup and no new file.
TEST_F(RemoveListTest, NameFileThatFailsForGoodLeavesTheDirFileUnchanged) {
  std::string listing;
  for (int i = 0; i < 1000; ++i) listing += numbered(i) + "   1234  01-01-93  entry\r\n";
  const Call kinds[] = {Call::kTempRead, Call::kTempSeek};
  for (Call kind : kinds) {
    SCOPED_TRACE(callName(kind));
    ScratchDir area;
    writeFile(area / "DIR1", listing);
    FaultPlatform local;
    build(crlf(numberedNames(1000)), local);
    ASSERT_TRUE(list->complete());
    // The entries of the first page are answered from memory: the fault
    // strikes in the middle of the file, with hundreds of questions left.
    ASSERT_GT(list->pageCount(), 2);
    local.failFrom(kind, 1);
    resetFailures();
    TestContext tc(local);
    DirCleaner cleaner(tc.ctx(), *list);
    const bool done = cleaner.processDirFile((area / "DIR1").c_str());
    const std::string err = tc.err();
    EXPECT_FALSE(done);
    // The list tells of its failure once; the cleaner of the file it fails.
    EXPECT_EQ(report.take(), "reading temp file list: Input/output error\n");
    EXPECT_TRUE(failureReported());
    EXPECT_EQ(err, (area / "DIR1") + ": the remove list could not be read back\n" +
                       "dirweed: " + (area / "DIR1") + ": left unchanged\n");
    EXPECT_EQ(readFile(area / "DIR1"), listing);
    EXPECT_EQ(area.list(), std::vector<std::string>{"DIR1"});
    list.reset();
  }
}

}  // namespace
