// Runs the entry filter from one file into a new one, as a rewrite does
// between the locked DIR file and its working name, for the filter's tests.
// The files are held in memory: what is checked is the bytes that go in
// and come out, the same on every host.
#ifndef DIRWEED_SUPPORT_FILTER_FILES_H_
#define DIRWEED_SUPPORT_FILTER_FILES_H_

#include <string>
#include <vector>

#include "dirfile/entry_filter.h"

class MemoryPlatform;
class NameLookup;
class Platform;

struct Filtered {
  bool ok = false;                   // the filter's result
  std::string output;                // what the new file holds
  std::string reason;                // the filter's failureReason()
  bool lineTooLong = false;          // the walk stopped at a line it could not end
  std::vector<std::string> removed;  // the names told to the listener, in order
  int reads = 0;                     // the reads of the input that brought in bytes
};

// Writes `input` to `memory` as /work/DIR1.BAK and filters it into the new
// file /work/DIR1; both are opened, read and written through `platform`,
// which is `memory` or a double around it (one that fails a call, say).
// `listener`, when given, hears of every entry that goes too. The test
// fails when the files cannot be opened, or when the input was changed.
Filtered filterInMemory(MemoryPlatform& memory, Platform& platform, NameLookup& set,
                        const std::string& input, Removal removal = Removal::kUpToNextKeptEntry,
                        RemovalListener* listener = nullptr);
// The same on a memory host of its own.
Filtered filterInMemory(NameLookup& set, const std::string& input,
                        Removal removal = Removal::kUpToNextKeptEntry,
                        RemovalListener* listener = nullptr);

#endif  // DIRWEED_SUPPORT_FILTER_FILES_H_
