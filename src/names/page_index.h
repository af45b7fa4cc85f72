// The first name of each page of the sorted name file, in memory, so that
// finding the page a name would be on needs no file access. Bounded: past
// kMaxKeys pages it keeps every n-th page's first name only, and the few
// pages between two kept ones are told apart by their first records in the
// file.
#ifndef DIRWEED_NAMES_PAGE_INDEX_H_
#define DIRWEED_NAMES_PAGE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "names/name_record.h"

class PageIndex {
 public:
  // 65,536 names of 13 bytes: 832 KiB, enough for 8 million listed names
  // with every page's name kept.
  static const size_t kMaxKeys = 65536;

  // Sizes the index for a file of `pages` pages, keeping at most `maxKeys`
  // names; it then holds none.
  void prepare(int64_t pages, size_t maxKeys = kMaxKeys);
  // Whether page `page`'s first name belongs in the index.
  bool wants(int64_t page) const { return page % stride_ == 0; }
  void add(const NameRecord& first) { keys_.push_back(first); }
  // The pages [*first, *last] of a file of `pages` pages on which `name`
  // may be; false when it sorts before the first page. False too when the
  // index is empty.
  bool range(const char* name, int64_t pages, int64_t* first, int64_t* last) const;

 private:
  std::vector<NameRecord> keys_;
  int64_t stride_ = 1;
};

#endif  // DIRWEED_NAMES_PAGE_INDEX_H_
