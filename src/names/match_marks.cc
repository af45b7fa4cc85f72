/*
 * Marks reach the disk through one in-memory page. mark() and read() both call load(), which
 * writes a changed page back before replacing it. The last changed page stays in memory, where
 * read() still finds it. open() comes first, since the others use its file.
 */
#include "names/match_marks.h"

#include <string.h>

#include <cerrno>

Status MatchMarks::open() {
  file_ = File::createTemp(platform_);
  return Status::from(file_.isOpen(), file_.error());
}

Status MatchMarks::writeBack() {
  if (!dirty_) return Status::ok();
  const Status placed = file_.seek(page_ * static_cast<int64_t>(kPage));
  if (!placed) return placed;
  const Result<long> put = file_.write(marks_, kPage);
  if (!put) return put.status();
  // A short count means the disk is full.
  if (put.value() != static_cast<long>(kPage)) return Status::failure(ENOSPC);
  dirty_ = false;
  return Status::ok();
}

Status MatchMarks::load(int64_t page) {
  if (page == page_) return Status::ok();
  const Status written = writeBack();
  if (!written) return written;
  // Until the read succeeds no page counts as held, so after a failure the next call loads again
  // instead of taking zeros for marks.
  page_ = -1;
  // A short read leaves the rest zero, that is, unmarked.
  memset(marks_, 0, sizeof marks_);
  const Status placed = file_.seek(page * static_cast<int64_t>(kPage));
  if (!placed) return placed;
  // Past the end of the file (a page never marked) there is nothing to read.
  const Result<long> got = file_.readFully(marks_, kPage);
  if (!got) return got.status();
  page_ = page;
  return Status::ok();
}

Status MatchMarks::mark(int64_t record) {
  // Record 300 is byte 44 of page 2.
  const Status loaded = load(record / static_cast<int64_t>(kPage));
  if (!loaded) return loaded;
  unsigned char& slot = marks_[record % static_cast<int64_t>(kPage)];
  if (!slot) {
    slot = 1;
    dirty_ = true;
  }
  return Status::ok();
}

Status MatchMarks::read(int64_t first, size_t count, unsigned char* out) {
  for (size_t i = 0; i < count; ++i) {
    int64_t record = first + static_cast<int64_t>(i);
    const Status loaded = load(record / static_cast<int64_t>(kPage));
    if (!loaded) return loaded;
    out[i] = marks_[record % static_cast<int64_t>(kPage)];
  }
  return Status::ok();
}
