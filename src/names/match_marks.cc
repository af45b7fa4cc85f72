/*
 * Reaches a byte per record through a single 128-byte page: mark() and read() both go through
 * load(), which saves a changed page before it replaces it.
 */
#include "names/match_marks.h"

#include <string.h>

bool MatchMarks::open() {
  file_ = File::createTemp(platform_);
  return file_.isOpen();
}

bool MatchMarks::writeBack() {
  if (!dirty_) return true;
  if (!file_.seek(page_ * static_cast<int64_t>(kPage))) return false;
  if (file_.write(marks_, kPage) != static_cast<long>(kPage)) return false;
  dirty_ = false;
  return true;
}

bool MatchMarks::load(int64_t page) {
  if (page == page_) return true;
  if (!writeBack()) return false;
  // No page counts as loaded until the read succeeds; after a failure the next call reads again
  // instead of taking the zeroed buffer for real marks.
  page_ = -1;
  memset(marks_, 0, sizeof marks_);
  if (!file_.seek(page * static_cast<int64_t>(kPage))) return false;
  // Past the end of the file (a page never marked) there is nothing to read.
  if (file_.readFully(marks_, kPage) < 0) return false;
  page_ = page;
  return true;
}

bool MatchMarks::mark(int64_t record) {
  // Record 300 is byte 44 of page 2.
  if (!load(record / static_cast<int64_t>(kPage))) return false;
  unsigned char& slot = marks_[record % static_cast<int64_t>(kPage)];
  if (!slot) {
    slot = 1;
    dirty_ = true;
  }
  return true;
}

bool MatchMarks::read(int64_t first, size_t count, unsigned char* out) {
  for (size_t i = 0; i < count; ++i) {
    int64_t record = first + static_cast<int64_t>(i);
    if (!load(record / static_cast<int64_t>(kPage))) return false;
    out[i] = marks_[record % static_cast<int64_t>(kPage)];
  }
  return true;
}
