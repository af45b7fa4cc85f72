/*
 * Runs the DIR-file filter on input held in memory and compares the text it keeps, the names it
 * removes and, when it fails, the reason it gives. Inputs are put together from a few fixed
 * entries plus filler that places a chosen line at the end of the first read, so the same walk is
 * tried with and without a refill in the middle of a line. A fake lookup holds the listed names
 * and records what it was asked and what went, while a listener gives a second account of the
 * removals. Later tests put over-long lines, failing reads and writes, and a lookup that cannot
 * answer through the same path, where the file must fail with the right words.
 */
#include "dirfile/entry_filter.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/reporter.h"
#include "support/fault_platform.h"
#include "support/filter_files.h"
#include "support/listed_lookup.h"
#include "support/memory_platform.h"
#include "support/test_context.h"
#include "text/line_buffer.h"

namespace {

// What the first read of a file asks for.
const size_t kFirstRead = LineBuffer::kLimit;

// A set whose name file could not be read back while it answered.
class UnreadableNames : public ListedLookup {
 public:
  // With no names listed every entry is kept, so the lookup failure is the one thing that can fail
  // the file.
  UnreadableNames() : ListedLookup({}) {}
  // filterRest() asks this after the walk and after finish(), so the failure shows up only once
  // all the output has been produced.
  bool takeLookupFailure() override { return true; }
};

// Filters `input` (as the backup DIR1.BAK) into a new DIR1.
Filtered filter(const std::string& input, NameLookup& set,
                Removal removal = Removal::kUpToNextKeptEntry) {
  return filterInMemory(set, input, removal);
}

// Says "Removing NAME" for each entry that goes, as the cleaner does.
class Announcer : public RemovalListener {
 public:
  explicit Announcer(Reporter& reporter) : reporter_(reporter) {}
  // The name arrives as the parser stored it, not as the line spells it: "gone.zip" is announced
  // as "GONE.ZIP".
  void removed(const char* name) override { reporter_.progress(Progress::kRemoving, name); }

 private:
  Reporter& reporter_;
};

// Whole 60-byte entry lines (CR LF included) adding up to `bytes`; the last
// line takes the remainder. `bytes` is at least 60.
std::string filler(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    // A remainder below 120 becomes one last line of 60 to 119 bytes, so no line is too short for
    // its fixed text. For 150 bytes the lines are 60 and 90 wide, not 60, 60 and 30. Fewer than 60
    // bytes in all would break this, and below 2 the subtraction further down would wrap round.
    size_t width = bytes - text.size() < 120 ? bytes - text.size() : 60;
    std::string line = "F" + std::to_string(100000 + i) + ".ZIP  1234  01-01-92  ";
    // Leaves room for the CR LF added next, so that each line is exactly `width` bytes.
    line.resize(width - 2, 'x');
    text += line + "\r\n";
  }
  return text;
}

// Two lines long; the expected line numbers of the over-long line test count on it.
const std::string kBefore = "BEFORE.ZIP   1234  01-01-92  The entry before\r\n"
                            "                             | and its description\r\n";
const std::string kGone = "GONE.ZIP    52341  02-03-93  The entry to remove\r\n"
                          "                             | line two\r\n"
                          "                             | line three\r\n"
                          "                             | line four\r\n";
const std::string kAfter = "AFTER.ZIP     999  03-04-94  The entry after\r\n"
                           "                             | its description\r\n";

struct FilterCase {
  const char* what;
  std::string input;
  std::set<std::string> listed;
  std::string output;
  // In the order of removal, with a name repeated for each entry that went under it.
  std::vector<std::string> removed;
  // A case about a refill holds only if the input takes that many reads
  // (that bring in bytes).
  int leastReads = 0;
};

// Each case filters cleanly to its output, removing exactly its names.
template <size_t N>
void expectFiltered(const FilterCase (&cases)[N]) {
  for (const FilterCase& c : cases) {
    ListedLookup set(c.listed);
    Filtered f = filter(c.input, set);
    // Without this a larger buffer would let the refill cases pass while no refill took place.
    // Cases that leave `leastReads` at 0 pass it trivially.
    EXPECT_GE(f.reads, c.leastReads) << c.what << ": the premise";
    EXPECT_TRUE(f.ok) << c.what;
    EXPECT_EQ(f.output, c.output) << c.what;
    // The lookup's record and the listener's are checked apart: an entry could be found listed and
    // dropped without being announced.
    EXPECT_EQ(set.removed, c.removed) << c.what;
    EXPECT_EQ(f.removed, c.removed) << c.what << ": as the listener heard them";
    EXPECT_FALSE(f.lineTooLong) << c.what;
  }
}

// Whether `piece`, found last in `input`, starts within the first read and
// ends after it.
bool crossesFirstRead(const std::string& input, const std::string& piece) {
  // Takes the last match because the pieces under test stand at or near the end. A piece that ends
  // exactly at the end of the first read does not count as crossing it.
  const size_t at = input.rfind(piece);
  return at != std::string::npos && at < kFirstRead && at + piece.size() > kFirstRead;
}

TEST(EntryFilter, DropsListedEntriesWithTheirLines) {
  const std::string header = "          Files for the sysop\r\n"
                             "----------------------------------------\r\n";
  const std::string also = "ALSO.ARJ     4444  05-06-95  Listed too\r\n"
                           "                             | gone with it\r\n";
  // The two hyphen cases differ in parsing alone. The five hyphens before a blank pass as a name,
  // so the set is asked, does not hold it, and the drop ends there. Forty hyphens are no valid
  // name, so dropRun() skips the line like a description. The Ctrl-Z case relies on dropRun()
  // testing for the marker before anything else.
  const FilterCase cases[] = {
      {"no listed names: byte for byte",
       header + kBefore + kGone + kAfter,
       {},
       header + kBefore + kGone + kAfter,
       {}},
      {"an entry with three description lines",
       kBefore + kGone + kAfter,
       {"GONE.ZIP"},
       kBefore + kAfter,
       {"GONE.ZIP"}},
      {"two listed in a row",
       kBefore + kGone + also + kAfter,
       {"GONE.ZIP", "ALSO.ARJ"},
       kBefore + kAfter,
       {"GONE.ZIP", "ALSO.ARJ"}},
      {"an empty line goes with the listed entry",
       kBefore + kGone + "\r\n" + kAfter,
       {"GONE.ZIP"},
       kBefore + kAfter,
       {"GONE.ZIP"}},
      {"a five-hyphen separator ends the drop and stays",
       kBefore + kGone + "----- CD-ROM files -----\r\n" + kAfter,
       {"GONE.ZIP"},
       kBefore + "----- CD-ROM files -----\r\n" + kAfter,
       {"GONE.ZIP"}},
      {"a forty-hyphen line is no entry and goes",
       kBefore + kGone + std::string(40, '-') + "\r\n" + kAfter,
       {"GONE.ZIP"},
       kBefore + kAfter,
       {"GONE.ZIP"}},
      {"the listed entry is the first line", kGone + kAfter, {"GONE.ZIP"}, kAfter, {"GONE.ZIP"}},
      {"names match whatever their case",
       kBefore + "gone.zip  1  x\r\n | d\r\n" + kAfter,
       {"GONE.ZIP"},
       kBefore + kAfter,
       {"GONE.ZIP"}},
      {"the last entry, then CR LF and Ctrl-Z",
       kBefore + kGone + "\x1a",
       {"GONE.ZIP"},
       kBefore + "\x1a",
       {"GONE.ZIP"}},
      {"an empty file", "", {"GONE.ZIP"}, "", {}},
  };
  expectFiltered(cases);
}

TEST(EntryFilter, AnnouncesEveryEntryThatGoesInBothForms) {
  const std::string also = "ALSO.ARJ     4444  05-06-95  Listed too\r\n";
  const struct {
    Style style;
    // The ANSI form sets bold and cyan before each line and resets them before the newline, so the
    // colour never runs into the next line.
    std::string out;
  } cases[] = {
      {Style::kPlain, "Removing GONE.ZIP\nRemoving ALSO.ARJ\nRemoving GONE.ZIP\n"},
      {Style::kAnsi,
       "\x1b[1m\x1b[36mRemoving GONE.ZIP\x1b[0m\n\x1b[1m\x1b[36mRemoving ALSO.ARJ\x1b[0m\n"
       "\x1b[1m\x1b[36mRemoving GONE.ZIP\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    // Two in a row, and one in lower case, as the list may spell it.
    ListedLookup set({"GONE.ZIP", "ALSO.ARJ"});
    MemoryPlatform memory;
    TestContext tc(memory);
    tc.reporter().setStyle(c.style);
    Announcer announcer(tc.reporter());
    // Both places that announce are reached: keepRun() meets the first GONE.ZIP, dropRun() meets
    // ALSO.ARJ straight after it, and keepRun() meets the lower-case entry after the kept one.
    Filtered f = filterInMemory(set, kBefore + kGone + also + kAfter + "gone.zip 1 x\r\n",
                                Removal::kUpToNextKeptEntry, &announcer);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.removed, (std::vector<std::string>{"GONE.ZIP", "ALSO.ARJ", "GONE.ZIP"}));
    EXPECT_EQ(tc.out(), c.out) << "ANSI " << (c.style == Style::kAnsi);
    EXPECT_EQ(tc.err(), "");
  }
}

// With only their own description lines going, removed entries leave every
// other line in place: empty lines, separators, include lines, headers.
TEST(EntryFilter, KeepTextRemovesOnlyTheEntryAndItsDescription) {
  const std::string header = "New uploads this week\r\n";
  const std::string separator = std::string(40, '-') + "\r\n";
  const std::string include = "%C:\\PCB\\GEN\\NOTE\r\n";
  // Starts with a blank as a description does, but isDescription() finds nothing besides blanks,
  // CR and LF, so the line ends the removal.
  const std::string blanks = "      \r\n";
  // In the last case the empty line ends the first removal, and keepRun() then carries the
  // separator, include and header lines through to the second GONE.ZIP. That entry goes with its
  // own description, hence two removals of one name.
  const FilterCase cases[] = {
      {"an empty line ends the removal",
       kBefore + kGone + "\r\n" + kAfter,
       {"GONE.ZIP"},
       kBefore + "\r\n" + kAfter,
       {"GONE.ZIP"}},
      {"a line of blanks ends it",
       kBefore + kGone + blanks + kAfter,
       {"GONE.ZIP"},
       kBefore + blanks + kAfter,
       {"GONE.ZIP"}},
      {"a separator ends it",
       kGone + separator + kAfter,
       {"GONE.ZIP"},
       separator + kAfter,
       {"GONE.ZIP"}},
      {"an include line ends it",
       kGone + include + kAfter,
       {"GONE.ZIP"},
       include + kAfter,
       {"GONE.ZIP"}},
      {"a header line that starts an entry ends it",
       kGone + header + kAfter,
       {"GONE.ZIP"},
       header + kAfter,
       {"GONE.ZIP"}},
      {"a listed entry right after goes too",
       kGone + kGone + kAfter,
       {"GONE.ZIP"},
       kAfter,
       {"GONE.ZIP", "GONE.ZIP"}},
      {"all of them, in one file",
       kBefore + kGone + "\r\n" + separator + include + header + kGone + kAfter,
       {"GONE.ZIP"},
       kBefore + "\r\n" + separator + include + header + kAfter,
       {"GONE.ZIP", "GONE.ZIP"}},
  };
  // expectFiltered() always uses the wider removal, so these cases need a loop of their own.
  for (const FilterCase& c : cases) {
    ListedLookup set(c.listed);
    Filtered f = filter(c.input, set, Removal::kOwnDescription);
    EXPECT_TRUE(f.ok) << c.what;
    EXPECT_EQ(f.output, c.output) << c.what;
    EXPECT_EQ(set.removed, c.removed) << c.what;
  }
}

TEST(EntryFilter, LastLineWithoutNewlineIsExaminedLikeAnyOther) {
  const std::string small = kBefore;
  // Ends 100 bytes before the end of the first read.
  const std::string bigFiller = filler(kFirstRead - 100);
  // Crosses the end of the first read: the refill brings in its end.
  const std::string straddling = "GONE.ZIP 1234 " + std::string(200, 'w');
  const std::string goneEntry = "GONE.ZIP 1\r\n";
  // Leaves 112 bytes of the first read: 12 for the listed line, then 100 of the 203-byte
  // description, whose other 103 bytes come with the refill.
  const std::string beforeGone = filler(kFirstRead - 100 - goneEntry.size());
  const std::string straddlingDescription = " | " + std::string(200, 'd');
  const std::string lastListed = "GONE.ZIP   1234  01-01-92  no newline";
  const std::string lastKept = "KEEP.ZIP   1234  01-01-92  no newline";
  // Files ending exactly where the first read, a full one, ends.
  const std::string exactFiller = filler(kFirstRead - lastListed.size());
  // The premises: what is to cross the end of the first read does.
  ASSERT_TRUE(crossesFirstRead(bigFiller + straddling, straddling));
  // Here the line cut by the read boundary is one being dropped, where the check before it is
  // about a line that starts an entry.
  ASSERT_TRUE(
      crossesFirstRead(beforeGone + goneEntry + straddlingDescription, straddlingDescription));
  ASSERT_TRUE(crossesFirstRead(bigFiller + kGone + "\x1a", kGone));
  // A read that fills the buffer does not show that the input has ended, so the last line, without
  // a line end, must still be examined once the next read brings nothing.
  ASSERT_EQ(exactFiller.size() + lastListed.size(), kFirstRead);
  // The strings with a NUL give their length (21 and 14 bytes), since building them from the
  // literal alone would stop at the NUL. A trailing 2 is `leastReads`, for the cases that must go
  // through a refill.
  const FilterCase cases[] = {
      {"listed", small + lastListed, {"GONE.ZIP"}, small, {"GONE.ZIP"}},
      {"unlisted", small + lastKept, {"GONE.ZIP"}, small + lastKept, {}},
      {"unlisted after a removed entry", kGone + lastKept, {"GONE.ZIP"}, lastKept, {"GONE.ZIP"}},
      {"a description line of a removed entry",
       small + kGone + " | last, no newline",
       {"GONE.ZIP"},
       small,
       {"GONE.ZIP"}},
      {"listed, after a refill", bigFiller + straddling, {"GONE.ZIP"}, bigFiller, {"GONE.ZIP"}, 2},
      {"a description line, after a refill",
       beforeGone + goneEntry + straddlingDescription,
       {"GONE.ZIP"},
       beforeGone,
       {"GONE.ZIP"},
       2},
      {"listed, ending exactly at a full read",
       exactFiller + lastListed,
       {"GONE.ZIP"},
       exactFiller,
       {"GONE.ZIP"}},
      {"unlisted, ending exactly at a full read",
       exactFiller + lastListed,
       {},
       exactFiller + lastListed,
       {}},
      {"a NUL in a listed first line does not swallow the file",
       std::string("GONE.ZIP\0junk\r\n | d\r\n", 21) + kAfter,
       {"GONE.ZIP"},
       kAfter,
       {"GONE.ZIP"}},
      {"a NUL in a kept line stays",
       std::string("KEEP.ZIP a\0b\r\n", 14) + kGone + kAfter,
       {"GONE.ZIP"},
       std::string("KEEP.ZIP a\0b\r\n", 14) + kAfter,
       {"GONE.ZIP"}},
      {"Ctrl-Z line after a removed entry, past a refill",
       bigFiller + kGone + "\x1a",
       {"GONE.ZIP"},
       bigFiller + "\x1a",
       {"GONE.ZIP"},
       2},
  };
  expectFiltered(cases);
}

TEST(EntryFilter, AsksOncePerLineThatStartsAnEntry) {
  // The tab line and "AB short" do not begin with a blank, yet neither begins with a valid name.
  // They are therefore not asked about, and go with the listed entry above them.
  const std::string input = kBefore + kGone + "\tTAB.ZIP\r\nAB short\r\n" + kAfter +
                            "----- end -----\r\n" + kGone;
  ListedLookup set({"GONE.ZIP"});
  Filtered f = filter(input, set);
  EXPECT_TRUE(f.ok);
  // AFTER.ZIP appears once although it ends a drop and starts a keep: dropRun() steps past the
  // entry that stopped it before keepRun() looks at the buffer again.
  EXPECT_EQ(set.asked,
            (std::vector<std::string>{"BEFORE.ZIP", "GONE.ZIP", "AFTER.ZIP", "-----", "GONE.ZIP"}));
  EXPECT_EQ(f.output, kBefore + kAfter + "----- end -----\r\n");
}

TEST(EntryFilter, LineLongerThanTheBufferFailsTheFile) {
  // Shaped like a description line, so that after a listed entry it would have been dropped; the
  // file must fail even when the long line would not be kept.
  const std::string tooLong = " | " + std::string(20000, 'x') + "\r\n";
  // One byte over the limit with no line end, so the input ends inside the line.
  const std::string unended = kBefore + std::string(LineBuffer::kMaxLine + 1, 'x');
  struct LongCase {
    const char* what;
    std::string input;
    const char* reason;
  } cases[] = {
      {"in the middle", kBefore + tooLong + kAfter, "line 3 is longer than 16,383 bytes"},
      {"in a removed entry", kGone + tooLong + kAfter, "line 5 is longer than 16,383 bytes"},
      {"the first line", tooLong + kAfter, "line 1 is longer than 16,383 bytes"},
      {"one byte over the longest line", std::string(LineBuffer::kMaxLine - 1, 'x') + "\r\n",
       "line 1 is longer than 16,383 bytes"},
      // The input ends inside the line: no line of that number is ended.
      {"the last line, with no line end", unended,
       "the line at the end of the file has no line end and is longer than 16,383 bytes"},
  };
  for (const LongCase& c : cases) {
    ListedLookup set({"GONE.ZIP"});
    Filtered f = filter(c.input, set);
    EXPECT_FALSE(f.ok) << c.what;
    EXPECT_TRUE(f.lineTooLong) << c.what;
    EXPECT_EQ(f.reason, c.reason) << c.what;
  }
}

struct FaultCase {
  const char* what;
  // Sets the fault on a fresh platform before the filter makes its first call there.
  std::function<void(FaultPlatform&)> arm;
  std::string reason;
  // Whether the walk stopped at a line it could not end: the line cut off
  // where the read failed.
  bool lineTooLong;
};

TEST(EntryFilter, IoFailuresFailTheFileAndNameTheCause) {
  // Two and a half full reads: a read in the middle is neither the first
  // nor the last.
  const std::string input = filler(2 * kFirstRead + kFirstRead / 2) + kGone + kAfter;
  {
    ListedLookup set({"GONE.ZIP"});
    // At least three reads are needed for the failing second read to be neither the first nor the
    // last.
    ASSERT_GE(filter(input, set).reads, 3) << "the premise";
  }
  // Short writes must be reported in the same words as a full disk. The read faults name no error
  // code and are expected to come out as an I/O error.
  const FaultCase cases[] = {
      {"a short write", [](FaultPlatform& p) { p.shortWriteFrom(1); }, "No space left on device",
       false},
      {"a short last write", [](FaultPlatform& p) { p.shortWriteFrom(2); },
       "No space left on device", false},
      {"a failed write", [](FaultPlatform& p) { p.failAt(Call::kWrite, 2, ENOSPC); },
       "No space left on device", false},
      {"a file too large", [](FaultPlatform& p) { p.failAt(Call::kWrite, 1, EFBIG); },
       "File too large", false},
      {"a failed first read", [](FaultPlatform& p) { p.failAt(Call::kRead, 1); },
       "Input/output error", true},
      {"a failed read in the middle", [](FaultPlatform& p) { p.failAt(Call::kRead, 2); },
       "Input/output error", true},
  };
  for (const FaultCase& c : cases) {
    // New platforms for each case, so that a fault armed for one does not reach the next.
    MemoryPlatform memory;
    FaultPlatform faults(memory);
    c.arm(faults);
    ListedLookup set({"GONE.ZIP"});
    Filtered f = filterInMemory(memory, faults, set, input);
    EXPECT_FALSE(f.ok) << c.what;
    EXPECT_EQ(f.reason, c.reason) << c.what;
    // After a failed read this flag is set as well, yet the reason above stays the I/O error:
    // walkedWhole() goes by the kind of failure, not by the cut-off line.
    EXPECT_EQ(f.lineTooLong, c.lineTooLong) << c.what;
  }
}

TEST(EntryFilter, SetThatCouldNotAnswerFailsTheFile) {
  UnreadableNames set;
  Filtered f = filter(kBefore + kAfter, set);
  EXPECT_FALSE(f.ok);
  // This reason is given only when the walk itself went well; a read, write or line-length failure
  // would keep its own words.
  EXPECT_EQ(f.reason, "the remove list could not be read back");
  // The output is complete although the file fails, so the result flag, not the output, tells the
  // caller that the answers cannot be relied on.
  EXPECT_EQ(f.output, kBefore + kAfter);
}

}  // namespace
