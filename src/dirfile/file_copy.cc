/*
 * Copies in blocks of 256 KiB, adding each block to the checksums before writing it.
 */
#include "dirfile/file_copy.h"

#include <errno.h>

#include <memory>

#include "text/checksum.h"
#include "platform/file.h"

namespace {
const size_t kBlock = 256 * 1024;
}  // namespace

int64_t copyBytes(File& in, File* out, int64_t count, Checksum* a, Checksum* b) {
  std::unique_ptr<char[]> block(new char[kBlock]);
  int64_t done = 0;
  while (count < 0 || done < count) {
    size_t want = kBlock;
    if (count >= 0 && count - done < static_cast<int64_t>(want))
      want = static_cast<size_t>(count - done);
    const long got = in.readFully(block.get(), want);
    if (got < 0) return -1;
    // The input ended early: the result is then below `count`, which the caller must compare.
    if (got == 0) break;
    if (a) a->add(block.get(), static_cast<size_t>(got));
    if (b) b->add(block.get(), static_cast<size_t>(got));
    if (out) {
      // Cleared so that a short write that sets no error can be told apart and reported as a full
      // disk.
      errno = 0;
      if (out->write(block.get(), static_cast<size_t>(got)) != got) {
        if (errno == 0) errno = ENOSPC;
        return -1;
      }
    }
    done += got;
  }
  return done;
}
