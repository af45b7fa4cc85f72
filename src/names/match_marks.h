// Which names of the sorted name file a DIR file held: one byte per record,
// in a temporary file of its own, so that the marks take no more memory than
// the names do, however long the list. The marks of one page are held in
// memory and written back when another page's are needed.
#ifndef DIRWEED_NAMES_MATCH_MARKS_H_
#define DIRWEED_NAMES_MATCH_MARKS_H_

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

class MatchMarks {
 public:
  // The file is made on `platform` by open().
  explicit MatchMarks(Platform& platform) : platform_(platform) {}
  MatchMarks(const MatchMarks&) = delete;
  MatchMarks& operator=(const MatchMarks&) = delete;

  // Creates the file.
  Status open();
  // Marks record number `record`.
  Status mark(int64_t record);
  // The marks of `count` records from `first` on, into `out`; records never
  // marked read as 0.
  Status read(int64_t first, size_t count, unsigned char* out);

 private:
  static const size_t kPage = 128;
  Status load(int64_t page);
  Status writeBack();

  Platform& platform_;
  File file_;
  int64_t page_ = -1;
  unsigned char marks_[kPage] = {};
  bool dirty_ = false;
};

#endif  // DIRWEED_NAMES_MATCH_MARKS_H_
