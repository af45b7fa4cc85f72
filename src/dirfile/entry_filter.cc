#include "dirfile/entry_filter.h"

#include <cerrno>
#include <string>

#include "names/name_lookup.h"
#include "platform/platform.h"
#include "text/line_buffer.h"

namespace {

// The DOS end-of-file marker. A line that starts with it ends a removed
// entry, so the marker at the end of a file never goes with the entry
// before it.
const char kCtrlZ = 0x1A;

// Asks the set about the current line when it starts an entry.
bool startsEntry(const LineBuffer& buffer, EntryName* name) {
  if (buffer.firstChar() == ' ' || !parseEntryName(buffer.lineText(), name)) return false;
  name->line = buffer.lineText();
  name->lineSize = static_cast<size_t>(buffer.lineSize());
  name->lineOffset = buffer.lineOffset();
  return true;
}

// A description line: it starts with a blank and holds more than blanks
// before its line end.
bool isDescription(const LineBuffer& buffer) {
  if (buffer.firstChar() != ' ') return false;
  const char* text = buffer.lineText();
  for (int i = 0; i < buffer.lineSize(); ++i)
    if (text[i] != ' ' && text[i] != '\r' && text[i] != '\n') return true;
  return false;
}

// Whether the entry named `name` goes. A name the lookup could not answer
// for stays; the walk goes on, and the file fails when it is done (see
// takeLookupFailure()).
bool listed(NameLookup& set, const EntryName& name) {
  return set.find(name) == NameLookup::Lookup::kListed;
}

void announce(const EntryName& name, RemovalListener* listener) {
  if (listener) listener->removed(name.text);
}

// 1,234: the sysop finds the line by its number in an editor.
std::string grouped(int64_t number) {
  std::string digits = std::to_string(number);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

bool keepRun(NameLookup& set, LineBuffer& buffer, RemovalListener* listener, bool atListedEntry) {
  bool result = true;
  for (bool first = true;; first = false) {
    EntryName name;
    if (startsEntry(buffer, &name) && ((first && atListedEntry) || listed(set, name))) {
      announce(name, listener);
      break;
    }
    result = buffer.advanceKeep();
    if (!result) break;
  }
  // Write what was kept up to the entry, then step past its first line.
  if (result) result = buffer.flushPending() && buffer.advanceDrop();
  return result;
}

bool dropRun(NameLookup& set, LineBuffer& buffer, Removal removal, RemovalListener* listener) {
  for (;;) {
    if (buffer.firstChar() == kCtrlZ) break;
    EntryName name;
    if (startsEntry(buffer, &name)) {
      if (!listed(set, name)) break;
      announce(name, listener);
    } else if (removal == Removal::kOwnDescription && !isDescription(buffer)) {
      break;
    }
    if (!buffer.advanceDrop()) return false;
  }
  buffer.markLine();
  return buffer.advanceKeep();
}

bool findEntryToRemove(NameLookup& set, LineBuffer& buffer) {
  for (;;) {
    EntryName name;
    if (startsEntry(buffer, &name) && listed(set, name)) return true;
    if (!buffer.advanceDrop()) return false;
  }
}

bool askAboutEveryEntry(NameLookup& set, ByteSource& in, std::string* why) {
  LineBuffer buffer(in, nullptr);
  if (!buffer.lineTooLong()) findEntryToRemove(set, buffer);
  DirFilter filter(set, Removal::kUpToNextKeptEntry);
  if (filter.walkedWhole(buffer) && !set.takeLookupFailure()) return true;
  *why = filter.failureReason();
  return false;
}

bool DirFilter::filterRest(LineBuffer& buffer, RemovalListener* listener, bool atListedEntry) {
  failureReason_.clear();
  if (!buffer.lineTooLong()) {
    while (keepRun(set_, buffer, listener, atListedEntry) &&
           dropRun(set_, buffer, removal_, listener)) {
      atListedEntry = false;
    }
  }
  bool finished = buffer.finish();
  bool ok = walkedWhole(buffer) && finished;
  if (!ok && failureReason_.empty()) fail(errorText(buffer.error() ? buffer.error() : EIO));
  // A question the set could not answer leaves the filter half-done.
  if (set_.takeLookupFailure() && ok) ok = fail("the remove list could not be read back");
  return ok;
}

bool DirFilter::walkedWhole(const LineBuffer& buffer) {
  using Failure = LineBuffer::Failure;
  const auto limit = [] { return grouped(LineBuffer::kMaxLine) + " bytes"; };
  switch (buffer.failure()) {
    case Failure::kReadFailed:
    case Failure::kWriteFailed:
      // A read error fails the file even at the end of the input: the line
      // carried over then was never examined.
      return fail(errorText(buffer.error()));
    case Failure::kUnendedLastLine:
      return fail("the line at the end of the file has no line end and is longer than " + limit());
    case Failure::kLineTooLong:
      return fail("line " + grouped(buffer.lineNumber()) + " is longer than " + limit());
    case Failure::kNone:
      break;
  }
  if (!buffer.readWhole()) return fail("the file could not be read to its end");
  return true;
}

bool DirFilter::fail(const std::string& reason) {
  failureReason_ = reason;
  return false;
}
