/*
 * Binary search over records already sorted by the same comparison, and a case-blind string
 * comparison.
 */
#include "platform/records.h"

#include <stdlib.h>

const void* searchRecords(const void* key, const void* base, size_t count,
                          size_t size, RecordCompare compare) {
  // Keeps a null base of an empty array away from bsearch.
  if (count == 0) return nullptr;
  return bsearch(key, base, count, size, compare);
}

int compareIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(upperAscii(*a));
    unsigned char y = static_cast<unsigned char>(upperAscii(*b));
    // Equal bytes that are zero end both strings, giving 0.
    if (x != y || x == 0) return x - y;
  }
}
