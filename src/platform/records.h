// Searching arrays of fixed-size records, and the character
// helpers the name rules use. Thin wrappers of the C library, so the name
// code reads the same as it would on any host.
#ifndef DIRWEED_PLATFORM_RECORDS_H_
#define DIRWEED_PLATFORM_RECORDS_H_

#include <cstddef>

using RecordCompare = int (*)(const void*, const void*);

// The matching record, or null.
const void* searchRecords(const void* key, const void* base, size_t count,
                          size_t size, RecordCompare compare);

// ASCII upper-casing: a to z only, every other byte unchanged.
inline char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// Case-blind comparison of ASCII strings, as strcasecmp.
int compareIgnoringCase(const char* a, const char* b);

#endif  // DIRWEED_PLATFORM_RECORDS_H_
