// Copying the bytes of one open file to another, as they are, with their
// checksums: for what a rewrite keeps whole and for an undo; and a handle
// that is closed on every way out.
#ifndef DIRWEED_DIRFILE_FILE_COPY_H_
#define DIRWEED_DIRFILE_FILE_COPY_H_

#include <cstdint>

class Checksum;

// Reads `count` bytes of `in` (all that is left when negative) from where
// it stands, into each checksum given and to `out` unless it is
// LineBuffer::kNoOutput. Returns the count read, or -1 (errno set).
int64_t copyBytes(int in, int out, int64_t count, Checksum* a, Checksum* b = nullptr);

// A handle of the host's, closed when this goes (or before, by close()).
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }
  void close();

 private:
  int fd_;
};

#endif  // DIRWEED_DIRFILE_FILE_COPY_H_
