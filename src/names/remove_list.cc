#include "names/remove_list.h"

#include <stdlib.h>
#include <string.h>

#include <cerrno>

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
                       bool trackMatches, size_t runRecords, bool warnIfEmpty)
    : report_(report), store_(platform) {
  const bool fromInput = strcmp(listPath, kStandardInputList) == 0;
  // How messages name the list.
  const char* path = fromInput ? "standard input" : listPath;
  const Status created = store_.create();
  if (!created) {
    systemError(kCreateText, created.error());
    return;
  }
  if (trackMatches) {
    marks_ = std::make_unique<MatchMarks>(platform);
    const Status opened = marks_->open();
    if (!opened) {
      systemError(kCreateText, opened.error());
      return;
    }
  }
  uint64_t count = 0;
  {
    // The sorter's buffer lives only while the name file is built, so it
    // and the filter and index built next are never held at once.
    NameSorter sorter(platform, store_.file(), runRecords);
    if (!readNames(platform, fromInput ? nullptr : path, path, &sorter)) return;
    count = sorter.count();
    if (count == 0 && warnIfEmpty)
      report_.report(warning(std::string(path) + ": holds no names; nothing will be removed"));
    const Status merged = sorter.merge();
    if (!merged) {
      systemError(kSortText, merged.error());
      holdNothing();
      return;
    }
  }
  const Status indexed = store_.index(count);
  if (!indexed) {
    systemError(kReadText, indexed.error());
    holdNothing();
    return;
  }
  complete_ = true;
}

void RemoveList::systemError(const char* what, SysError error) {
  report_.report(ListMessage{ListMessage::Kind::kSystemError, what, error.code()});
}

// One name per line: the token at the start of the line, the rest of the
// line ignored, so a sysop may write a comment after the name, or on a line
// of its own (see isComment). A null `file` reads standard input; `path`
// is how messages name the list.
bool RemoveList::readNames(Platform& platform, const char* file, const char* path,
                           NameSorter* sorter) {
  TextReader list(platform);
  const Status opened = file ? list.open(file) : list.openStandardInput();
  if (!opened) {
    systemError(path, opened.error());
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
      systemError(path, list.error());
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
    const Status stored = sorter->add(recordOf(name));
    if (!stored) return failToStore(stored.error());
  }
  const Status flushed = sorter->flush();
  return flushed || failToStore(flushed.error());
}

// A list that is only partly stored would remove only part of what was
// asked.
bool RemoveList::failToStore(SysError error) {
  systemError(kWriteText, error);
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

void RemoveList::holdNothing() { store_.holdNothing(); }

NameLookup::Lookup RemoveList::find(const EntryName& name) {
  // Once the name file failed, the DIR file being filtered fails whatever
  // else is asked: nothing more is read or reported for it (a failing disk
  // would fail every question, and say so for each) until the failure is
  // taken.
  if (lookupFailed_) return Lookup::kFailed;
  // A parsed name is NUL-padded: the store reads it as its record.
  const int64_t found = store_.find(name.text);
  if (found == NameStore::kAbsent) return Lookup::kNotListed;
  if (found == NameStore::kLost) {
    systemError(kReadText, store_.error());
    lookupFailed_ = true;
    return Lookup::kFailed;
  }
  if (marks_ && !marksLost_) {
    const Status marked = marks_->mark(found);
    if (!marked) {
      // The name is still found; only the list of unmatched names is lost.
      systemError(kWriteText, marked.error());
      marksLost_ = true;
      marksError_ = marked.error();
    }
  }
  return Lookup::kListed;
}

Status RemoveList::forEachUnmatched(const std::function<void(const char*)>& take) {
  if (!marks_) return Status::failure(EINVAL);
  if (marksLost_) return Status(marksError_);
  // Equal names lie side by side in the sorted file; a question found only
  // one of them, so a name counts as found when any of its records is.
  std::string previous;
  bool previousFound = false;
  bool any = false;
  for (int64_t number = 0; number < store_.pageCount(); ++number) {
    const Status loaded = store_.loadPage(number);
    if (!loaded) return loaded;
    const size_t fill = store_.pageFill();
    const NameRecord* page = store_.page();
    unsigned char found[kPageRecords];
    const Status read = marks_->read(number * static_cast<int64_t>(kPageRecords), fill, found);
    if (!read) return read;
    for (size_t i = 0; i < fill; ++i) {
      std::string name(page[i].bytes, strnlen(page[i].bytes, sizeof(NameRecord)));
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
  return Status::ok();
}

bool RemoveList::takeLookupFailure() {
  bool failed = lookupFailed_;
  lookupFailed_ = false;
  return failed;
}
