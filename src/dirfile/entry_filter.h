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

// What a removed entry takes with it.
enum class Removal {
  // Every line up to the next entry that is kept: its description lines,
  // and any empty, separator, include or header lines after them.
  kUpToNextKeptEntry,
  // Only its own description lines: those that start with a blank and hold
  // more than blanks. Any other line ends the removal and is kept.
  kOwnDescription,
};

// Both return true while the walk goes on.
bool keepRun(RemoveSet& set, LineBuffer& buffer);
bool dropRun(RemoveSet& set, LineBuffer& buffer, Removal removal = Removal::kUpToNextKeptEntry);

#endif  // DIRWEED_DIRFILE_ENTRY_FILTER_H_
