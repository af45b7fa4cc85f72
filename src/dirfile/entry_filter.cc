#include "dirfile/entry_filter.h"

#include "report/messages.h"
#include "text/line_buffer.h"
#include "names/remove_set.h"

namespace {

// The DOS end-of-file marker. A line that starts with it ends a removed
// entry, so the marker at the end of a file never goes with the entry
// before it.
const char kCtrlZ = 0x1A;

// Asks the set about the current line when it starts an entry.
bool startsEntry(const LineBuffer& buffer, EntryName* name) {
  return buffer.firstChar() != ' ' && parseEntryName(buffer.lineText(), name);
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

void announce(const EntryName& name, RemovalListener* listener) {
  printRemoving(name.text);
  if (listener) listener->removed(name.text);
}

}  // namespace

bool keepRun(RemoveSet& set, LineBuffer& buffer, RemovalListener* listener) {
  bool result = true;
  for (;;) {
    EntryName name;
    if (startsEntry(buffer, &name) && set.contains(name)) {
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

bool dropRun(RemoveSet& set, LineBuffer& buffer, Removal removal, RemovalListener* listener) {
  for (;;) {
    if (buffer.firstChar() == kCtrlZ) break;
    EntryName name;
    if (startsEntry(buffer, &name)) {
      if (!set.contains(name)) break;
      announce(name, listener);
    } else if (removal == Removal::kOwnDescription && !isDescription(buffer)) {
      break;
    }
    if (!buffer.advanceDrop()) return false;
  }
  buffer.markLine();
  return buffer.advanceKeep();
}

bool findEntryToRemove(RemoveSet& set, LineBuffer& buffer) {
  for (;;) {
    EntryName name;
    if (startsEntry(buffer, &name) && set.contains(name)) return true;
    if (!buffer.advanceDrop()) return false;
  }
}
