/*
 * Passes reads, writes, end queries and writeback hints straight to the borrowed File, adding no
 * buffering of its own.
 */
#include "text/byte_stream.h"

#include "platform/file.h"

Result<long> FileSource::read(void* buf, size_t n) { return file_.read(buf, n); }
bool FileSource::atEnd() { return file_.atEof(); }
Result<long> FileSink::write(const void* buf, size_t n) { return file_.write(buf, n); }
void FileSink::startWriteback(int64_t offset, int64_t length) {
  file_.startWriteback(offset, length);
}
