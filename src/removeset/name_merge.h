// Merges the sorted pages of a name file into one sorted run, on disk, with
// a few fixed buffers: runs of 128 records are merged pairwise into a second
// temporary file and back, doubling in length each pass, so memory stays the
// same however long the list is.
#ifndef DIRWEED_REMOVESET_NAME_MERGE_H_
#define DIRWEED_REMOVESET_NAME_MERGE_H_

#include <cstdint>

#include "removeset/name_record.h"

// `*nameFile` holds `count` records, sorted page by page. On success it holds
// them all in order (it may then be another handle; the old one is closed).
// False when a call failed; errno tells why, and `*nameFile` is still open.
bool mergeSortedPages(int* nameFile, uint64_t count);

// Byte-wise comparison of two records, bounded to a record's 13 bytes.
int compareRecords(const void* a, const void* b);

#endif  // DIRWEED_REMOVESET_NAME_MERGE_H_
