// The two loops that decide what of a DIR file is kept. A line starts an
// entry when its first byte is not a blank and it begins with a valid name;
// only such lines are asked about. `keepRun` copies until it meets an entry
// to remove; `dropRun` skips that entry and what goes with it. Each entry
// that goes is told to the listener, which announces it. Sizes, dates and
// descriptions are never interpreted.
#ifndef DIRWEED_DIRFILE_ENTRY_FILTER_H_
#define DIRWEED_DIRFILE_ENTRY_FILTER_H_

#include <string>

#include "text/line_buffer.h"

class NameLookup;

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
// every entry that goes. With `atListedEntry`, the current line is an entry
// the set was asked about already and holds (findEntryToRemove stopped
// there): it is not asked about again.
bool keepRun(NameLookup& set, LineBuffer& buffer, RemovalListener* listener = nullptr,
             bool atListedEntry = false);
bool dropRun(NameLookup& set, LineBuffer& buffer, Removal removal = Removal::kUpToNextKeptEntry,
             RemovalListener* listener = nullptr);

// Walks the lines, saying nothing, until one starts an entry the set holds.
// True when one does; false at the end of the input or after a failure
// (the buffer tells which).
bool findEntryToRemove(NameLookup& set, LineBuffer& buffer);

// Reads the whole of `in` as a DIR file, asking `set` about every entry
// and writing nothing (a set that never says "listed" hears of each one).
// False when the input could not be read through or a question went
// unanswered; `*why` then says why in words, or is empty for an unanswered
// question: the set knows why it could not answer.
bool askAboutEveryEntry(NameLookup& set, ByteSource& in, std::string* why);

// The whole walk of a DIR file: what it keeps goes to the output, and when
// it cannot go through the whole input, failureReason() says why in words
// for the sysop ("line 1,234 is longer than 16,383 bytes").
class DirFilter {
 public:
  DirFilter(NameLookup& set, Removal removal) : set_(set), removal_(removal) {}

  // Filters the rest of the walk of `buffer` (all of its input, for a new
  // buffer) into its output. True only when the whole input went through.
  // `atListedEntry` as for keepRun().
  bool filterRest(LineBuffer& buffer, RemovalListener* listener, bool atListedEntry = false);
  // Whether the walk of `buffer` so far went through the whole input.
  bool walkedWhole(const LineBuffer& buffer);
  const std::string& failureReason() const { return failureReason_; }

 private:
  bool fail(const std::string& reason);

  NameLookup& set_;
  const Removal removal_;
  std::string failureReason_;
};

#endif  // DIRWEED_DIRFILE_ENTRY_FILTER_H_
