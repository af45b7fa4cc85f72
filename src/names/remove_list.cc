#include "names/remove_list.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "names/name_merge.h"
#include "text/text_reader.h"

namespace {

const char kCreateText[] = "creating temp file";
const char kWriteText[] = "writing to temp file list";
const char kSortText[] = "sorting temp file list";
const char kReadText[] = "reading temp file list";
// How much of a list line is kept: enough for any name and its end, and to
// show the line in a warning.
const size_t kShownLine = 40;

int64_t pageOffset(int64_t number) {
  return number * static_cast<int64_t>(kPageBytes);
}

// The length of the token at the start of `line`: its run of bytes 0x21 to
// 0x7E.
size_t tokenLength(const std::string& line) {
  size_t run = 0;
  while (run < line.size() && line[run] >= 0x21 && line[run] <= 0x7E) ++run;
  return run;
}

// A line that starts with ";" is a comment: no DOS file name holds one. A
// "#" may start a DOS file name (#1GAME.ZIP), but is also how many write a
// comment (# old, ########); such a line is a comment unless its token is a
// DOS file name that makes a name.
bool isComment(const std::string& line) {
  if (line.empty()) return false;
  if (line[0] == ';') return true;
  if (line[0] != '#') return false;
  EntryName name;
  return !isDosFileName(line.data(), tokenLength(line)) || !parseEntryName(line.c_str(), &name);
}

// `text` as far as its first NUL: a list line may hold one, and a message
// shows the line up to it.
std::string upToNul(const std::string& text) { return std::string(text.c_str()); }

ListMessage warning(std::string text) {
  return ListMessage{ListMessage::Kind::kWarning, std::move(text), 0};
}

}  // namespace

RemoveList::RemoveList(Platform& platform, ListReport& report, const char* listPath,
                       bool trackMatches, size_t runRecords)
    : report_(report) {
  const bool fromInput = strcmp(listPath, kStandardInputList) == 0;
  // How messages name the list.
  const char* path = fromInput ? "standard input" : listPath;
  nameFile_ = File::createTemp(platform);
  if (!nameFile_) {
    systemError(kCreateText);
    return;
  }
  if (trackMatches) {
    marks_ = std::make_unique<MatchMarks>(platform);
    if (!marks_->open()) {
      systemError(kCreateText);
      return;
    }
  }
  uint64_t count = 0;
  {
    // The sorter's buffer lives only while the name file is built, so it
    // and the filter and index built next are never held at once.
    NameSorter sorter(platform, nameFile_, runRecords);
    if (!readNames(platform, fromInput ? nullptr : path, path, &sorter)) return;
    count = sorter.count();
    if (count == 0)
      report_.report(warning(std::string(path) + ": holds no names; nothing will be removed"));
    if (!sorter.merge()) {
      systemError(kSortText);
      holdNothing();
      return;
    }
  }
  pageCount_ = static_cast<int64_t>((count + kPageRecords - 1) / kPageRecords);
  if (pageCount_ == 0) pageCount_ = 1;
  if (!indexNames(count) || !loadPage(0)) {
    systemError(kReadText);
    holdNothing();
    return;
  }
  complete_ = true;
}

void RemoveList::systemError(const char* what) {
  const int error = errno;
  report_.report(ListMessage{ListMessage::Kind::kSystemError, what, error});
}

// One name per line: the token at the start of the line, the rest of the
// line ignored, so a sysop may write a comment after the name, or on a line
// of its own (see isComment). A null `file` reads standard input; `path`
// is how messages name the list.
bool RemoveList::readNames(Platform& platform, const char* file, const char* path,
                           NameSorter* sorter) {
  TextReader list(platform);
  if (!(file ? list.open(file) : list.openStandardInput())) {
    systemError(path);
    return false;
  }
  if (list.isUtf16()) {
    report_.report(ListMessage{
        ListMessage::Kind::kFailure,
        std::string(path) + ": is in UTF-16; save it as plain text (ANSI or UTF-8) and run again",
        0});
    holdNothing();
    return false;
  }
  std::string line;
  bool newline = false;
  for (uint64_t number = 1;; ++number) {
    // Enough of the line to tell a too-long token from a name, and to show
    // the line in a warning.
    TextReader::Result result = list.readLine(&line, kShownLine + 1, &newline);
    if (result == TextReader::kEnd) break;
    if (result == TextReader::kError) {
      // A half-read list must not remove half of what was asked.
      systemError(path);
      holdNothing();
      return false;
    }
    if (isComment(line)) continue;
    EntryName name;
    if (!parseEntryName(line.c_str(), &name)) {
      warnAboutLine(path, number, line);
      continue;
    }
    warnAboutNonDosName(path, number, line);
    if (!sorter->add(recordOf(name))) return failToStore();
  }
  return sorter->flush() || failToStore();
}

// A list that is only partly stored would remove only part of what was
// asked.
bool RemoveList::failToStore() {
  systemError(kWriteText);
  holdNothing();
  return false;
}

// A line that holds text but gives no name was most likely meant to give
// one: an indented name, or one glued to a comment.
void RemoveList::warnAboutLine(const char* path, uint64_t number, const std::string& line) {
  if (line.find_first_not_of(" \t") == std::string::npos) return;
  const size_t run = tokenLength(line);
  const char* why = "it does not start with a name";
  if (line[0] == ' ' || line[0] == '\t')
    why = "it does not start in column 1";
  else if (run > kMaxNameLength)
    why = "the name is longer than 13 characters";
  else if (run > 0)
    why = "the name is shorter than 3 characters";
  const bool cut = line.size() > kShownLine;
  report_.report(warning(std::string(path) + ":" + std::to_string(number) + ": \"" +
                         upToNul(line.substr(0, kShownLine)) + (cut ? "..." : "") +
                         "\" gives no name (" + why + "); the line is not used"));
}

// A name no DOS file can have is still looked for as written, but the
// sysop is told: most often a comment or a second name is glued to it.
void RemoveList::warnAboutNonDosName(const char* path, uint64_t number, const std::string& line) {
  const size_t run = tokenLength(line);
  const char bad = firstNonDosCharacter(line.c_str(), run);
  if (!bad) return;
  const char* guess = "";
  if (bad == ';') guess = ": is a comment glued to the name?";
  if (bad == '*' || bad == '?') guess = ": it is taken as written, not as a wildcard";
  report_.report(warning(std::string(path) + ":" + std::to_string(number) + ": " +
                         line.substr(0, run) + " holds '" + bad +
                         "', which no DOS file name holds" + guess));
}

bool RemoveList::loadPage(int64_t number) {
  currentPage_ = number;
  pageFill_ = 0;
  pageLost_ = true;
  if (!nameFile_.seek(pageOffset(number))) return false;
  long got = nameFile_.readFully(page_, kPageBytes);
  if (got < 0) return false;
  pageFill_ = static_cast<size_t>(got) / sizeof(NameRecord);
  pageLost_ = false;
  return true;
}

// One pass over the sorted names: each goes into the filter, and each
// page's first one (as far as the index keeps them) into the index.
bool RemoveList::indexNames(uint64_t count) {
  filter_.prepare(count);
  index_.prepare(pageCount_);
  if (!nameFile_.seek(0)) return false;
  std::vector<NameRecord> chunk(32 * kPageRecords);
  uint64_t done = 0;
  while (done < count) {
    long got = nameFile_.readFully(chunk.data(), chunk.size() * sizeof(NameRecord));
    if (got < 0) return false;
    const size_t records = static_cast<size_t>(got) / sizeof(NameRecord);
    if (records == 0) break;
    for (size_t i = 0; i < records; ++i, ++done) {
      filter_.add(chunk[i].bytes);
      if (done % kPageRecords == 0 && index_.wants(static_cast<int64_t>(done / kPageRecords)))
        index_.add(chunk[i]);
    }
  }
  return true;
}

// The empty one-page set: every question answers false without file access.
void RemoveList::holdNothing() {
  filter_.prepare(0);
  index_.prepare(0);
  pageCount_ = 1;
  currentPage_ = 0;
  pageFill_ = 0;
  pageLost_ = false;
}

bool RemoveList::readFirstRecord(int64_t number, NameRecord* record) {
  return nameFile_.seek(pageOffset(number)) &&
         nameFile_.readFully(record, sizeof *record) == static_cast<long>(sizeof *record);
}

// The page that would hold `name`: the current one when the name falls
// within it, else the last page whose first record is not above the name.
int64_t RemoveList::findPage(const char* name) {
  int64_t low = 0;
  int64_t high = pageCount_ - 1;
  if (!pageLost_ && pageFill_ > 0) {
    if (compareRecords(name, &page_[0]) < 0)
      high = currentPage_ - 1;
    else if (compareRecords(name, &page_[pageFill_ - 1]) > 0)
      low = currentPage_ + 1;
    else
      return currentPage_;
  }
  // The index narrows the search to a few pages, none when it keeps every
  // page's first name.
  int64_t first = 0;
  int64_t last = 0;
  if (!index_.range(name, pageCount_, &first, &last)) return kNowhere;
  low = std::max(low, first);
  high = std::min(high, last);
  if (low > high) return kNowhere;
  if (low == high && low == first) return low;
  // Pages before `low` hold only smaller names; so the answer is the last
  // page in [low, high] that starts at or below the name, if any.
  int64_t found = kNowhere;
  while (low <= high) {
    int64_t middle = low + (high - low) / 2;
    NameRecord first;
    if (!readFirstRecord(middle, &first)) return kLost;
    if (compareRecords(name, &first) >= 0) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

NameLookup::Lookup RemoveList::find(const EntryName& name) {
  // Once the name file failed, the DIR file being filtered fails whatever
  // else is asked: nothing more is read or reported for it (a failing disk
  // would fail every question, and say so for each) until the failure is
  // taken.
  if (lookupFailed_) return Lookup::kFailed;
  // A parsed name is NUL-padded: the filter reads it as its record.
  if (!filter_.mayHold(name.text)) return Lookup::kNotListed;
  if (pageCount_ == 1 && !pageLost_) {
    // One page, already in memory: nothing to look for elsewhere.
  } else {
    int64_t number = findPage(name.text);
    if (number == kNowhere) return Lookup::kNotListed;
    if (number == kLost ||
        ((number != currentPage_ || pageLost_) && !loadPage(number))) {
      systemError(kReadText);
      lookupFailed_ = true;
      return Lookup::kFailed;
    }
  }
  const void* found = pageFill_ == 0 ? nullptr
                                     : bsearch(name.text, page_, pageFill_, sizeof(NameRecord),
                                               compareRecords);
  if (!found) return Lookup::kNotListed;
  if (marks_ && !marksLost_) {
    const int64_t index = static_cast<const NameRecord*>(found) - page_;
    if (!marks_->mark(currentPage_ * static_cast<int64_t>(kPageRecords) + index)) {
      // The name is still found; only the list of unmatched names is lost.
      systemError(kWriteText);
      marksLost_ = true;
    }
  }
  return Lookup::kListed;
}

bool RemoveList::forEachUnmatched(const std::function<void(const char*)>& take) {
  if (!marks_ || marksLost_) return false;
  // Equal names lie side by side in the sorted file; a question found only
  // one of them, so a name counts as found when any of its records is.
  std::string previous;
  bool previousFound = false;
  bool any = false;
  for (int64_t number = 0; number < pageCount_; ++number) {
    if (!loadPage(number)) return false;
    unsigned char found[kPageRecords];
    if (!marks_->read(number * static_cast<int64_t>(kPageRecords), pageFill_, found))
      return false;
    for (size_t i = 0; i < pageFill_; ++i) {
      std::string name(page_[i].bytes, strnlen(page_[i].bytes, sizeof(NameRecord)));
      if (any && name == previous) {
        previousFound = previousFound || found[i];
        continue;
      }
      if (any && !previousFound) take(previous.c_str());
      previous = name;
      previousFound = found[i] != 0;
      any = true;
    }
  }
  if (any && !previousFound) take(previous.c_str());
  return true;
}

bool RemoveList::takeLookupFailure() {
  bool failed = lookupFailed_;
  lookupFailed_ = false;
  return failed;
}
