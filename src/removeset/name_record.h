// One listed name as the name file stores it, and the file's pages.
#ifndef DIRWEED_REMOVESET_NAME_RECORD_H_
#define DIRWEED_REMOVESET_NAME_RECORD_H_

#include <cstddef>

#include "removeset/entry_name.h"

// One name as stored: its characters, then NULs. A 13-character name fills
// the record with no NUL, so records are compared over 13 bytes at most.
struct NameRecord {
  char bytes[kMaxNameLength];
};

const size_t kPageRecords = 128;
const size_t kPageBytes = kPageRecords * sizeof(NameRecord);

#endif  // DIRWEED_REMOVESET_NAME_RECORD_H_
