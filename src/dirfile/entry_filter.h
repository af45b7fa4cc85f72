// The two loops that decide what of a DIR file is kept. A line starts an
// entry when its first byte is not a blank and it begins with a valid name;
// only such lines are asked about. `keepRun` copies until it meets an entry
// to remove; `dropRun` skips that entry and what goes with it. Each entry
// that goes is announced with "Removing". Sizes, dates and descriptions are
// never interpreted.
#ifndef DIRWEED_DIRFILE_ENTRY_FILTER_H_
#define DIRWEED_DIRFILE_ENTRY_FILTER_H_

class LineBuffer;
class RemoveSet;

// Told of each entry the filter removes, after its "Removing" line.
class RemovalListener {
 public:
  virtual ~RemovalListener() = default;
  virtual void removed(const char* name) = 0;
};

// What a removed entry takes with it.
enum class Removal {
  // Every line up to the next entry that is kept: its description lines,
  // and any empty, separator, include or header lines after them.
  kUpToNextKeptEntry,
  // Only its own description lines: those that start with a blank and hold
  // more than blanks. Any other line ends the removal and is kept.
  kOwnDescription,
};

// Both return true while the walk goes on. `listener`, when given, hears of
// every entry that goes.
bool keepRun(RemoveSet& set, LineBuffer& buffer, RemovalListener* listener = nullptr);
bool dropRun(RemoveSet& set, LineBuffer& buffer, Removal removal = Removal::kUpToNextKeptEntry,
             RemovalListener* listener = nullptr);

// Walks the lines, saying nothing, until one starts an entry the set holds.
// True when one does; false at the end of the input or after a failure
// (the buffer tells which).
bool findEntryToRemove(RemoveSet& set, LineBuffer& buffer);

#endif  // DIRWEED_DIRFILE_ENTRY_FILTER_H_
