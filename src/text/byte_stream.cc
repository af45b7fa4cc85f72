/*
 * Passes each call straight to the open file, so counts, errors and the position are the file's
 * own.
 */
#include "text/byte_stream.h"

#include "platform/file.h"

long FileSource::read(void* buf, size_t n) { return file_.read(buf, n); }
bool FileSource::atEnd() { return file_.atEof(); }
long FileSink::write(const void* buf, size_t n) { return file_.write(buf, n); }
void FileSink::startWriteback(int64_t offset, int64_t length) {
  file_.startWriteback(offset, length);
}
