// One listed name as the name file stores it, and the file's pages.
#ifndef DIRWEED_NAMES_NAME_RECORD_H_
#define DIRWEED_NAMES_NAME_RECORD_H_

#include <cstddef>
#include <cstring>

#include "names/entry_name.h"

// One name as stored: its characters, then NULs. A 13-character name fills
// the record with no NUL, so records are compared over 13 bytes at most.
struct NameRecord {
  char bytes[kMaxNameLength];
};

// `name` as its record stores it: NUL-padded to the record's size (a
// parsed name already is; one made by hand may hold anything after its NUL).
inline NameRecord recordOf(const EntryName& name) {
  NameRecord record;
  std::memcpy(record.bytes, name.text, sizeof record.bytes);
  if (const void* nul = std::memchr(record.bytes, 0, sizeof record.bytes)) {
    char* after = static_cast<char*>(const_cast<void*>(nul));
    std::memset(after, 0, static_cast<size_t>(record.bytes + sizeof record.bytes - after));
  }
  return record;
}

const size_t kPageRecords = 128;
const size_t kPageBytes = kPageRecords * sizeof(NameRecord);

#endif  // DIRWEED_NAMES_NAME_RECORD_H_
