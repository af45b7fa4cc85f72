// Copying the bytes of one open file to another, as they are, with their
// checksums: for what a rewrite keeps whole and for an undo.
#ifndef DIRWEED_DIRFILE_FILE_COPY_H_
#define DIRWEED_DIRFILE_FILE_COPY_H_

#include <cstdint>

#include "platform/sys_error.h"

class Checksum;
class File;

// Reads `count` bytes of `in` (all that is left when negative) from where
// it stands, into each checksum given and to `out` unless it is null.
// Returns the count read; a failure says why, with -1 for its count (a
// short write is ENOSPC).
Result<int64_t> copyBytes(File& in, File* out, int64_t count, Checksum* a, Checksum* b = nullptr);

#endif  // DIRWEED_DIRFILE_FILE_COPY_H_
