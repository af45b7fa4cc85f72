// The two loops that decide what of a DIR file is kept. A line starts an
// entry when its first byte is not a blank and it begins with a valid name;
// only such lines are asked about. `keepRun` copies until it meets an entry
// to remove; `dropRun` skips that entry and everything after it up to the
// next entry to keep. Sizes, dates and descriptions are never interpreted.
#ifndef DIRWEED_DIRFILE_ENTRY_FILTER_H_
#define DIRWEED_DIRFILE_ENTRY_FILTER_H_

class LineBuffer;
class RemoveSet;

// Both return true while the walk goes on.
bool keepRun(RemoveSet& set, LineBuffer& buffer);
bool dropRun(RemoveSet& set, LineBuffer& buffer);

#endif  // DIRWEED_DIRFILE_ENTRY_FILTER_H_
