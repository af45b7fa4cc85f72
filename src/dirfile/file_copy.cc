/*
 * Passes bytes through one heap block to the optional checksums and output, until the count is met
 * or the input ends.
 */
#include "dirfile/file_copy.h"

#include <cerrno>
#include <memory>

#include "text/checksum.h"
#include "platform/file.h"

namespace {
const size_t kBlock = 256 * 1024;
}  // namespace

Result<int64_t> copyBytes(File& in, File* out, int64_t count, Checksum* a, Checksum* b) {
  std::unique_ptr<char[]> block(new char[kBlock]);
  int64_t done = 0;
  while (count < 0 || done < count) {
    size_t want = kBlock;
    // Never reads past `count`: 300 KiB goes as 256, then 44.
    if (count >= 0 && count - done < static_cast<int64_t>(want))
      want = static_cast<size_t>(count - done);
    const Result<long> read = in.readFully(block.get(), want);
    if (!read) return Result<int64_t>(read.error(), -1);
    const long got = read.value();
    // Input that ends before `count` is no error; the smaller total tells the caller.
    if (got == 0) break;
    // Summed before the write, so after a failed write the sums cover bytes the output may lack.
    if (a) a->add(block.get(), static_cast<size_t>(got));
    if (b) b->add(block.get(), static_cast<size_t>(got));
    if (out) {
      const Result<long> put = out->write(block.get(), static_cast<size_t>(got));
      if (!put) return Result<int64_t>(put.error(), -1);
      if (put.value() != got) return Result<int64_t>(SysError(ENOSPC), -1);
    }
    done += got;
  }
  return done;
}
