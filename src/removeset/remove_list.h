// The remove set built from the to-remove list. The names are not kept in
// memory: they go to the run's temporary file as fixed 13-byte records, each
// page of 128 records is sorted by itself, and a question is answered by a
// binary search in the one page held in memory, going on to the other pages
// in turn when the name is not there. Consecutive questions that hit the same
// page cost no file access, and the list may be longer than memory.
#ifndef DIRWEED_REMOVESET_REMOVE_LIST_H_
#define DIRWEED_REMOVESET_REMOVE_LIST_H_

#include <cstddef>
#include <cstdint>

#include "removeset/remove_set.h"

// One name as stored: its characters, then NULs. A 13-character name fills
// the record with no NUL, so records are compared over 13 bytes at most.
struct NameRecord {
  char bytes[kMaxNameLength];
};

const size_t kPageRecords = 128;
const size_t kPageBytes = kPageRecords * sizeof(NameRecord);

class RemoveList : public virtual RemoveSet {
 public:
  // Reads the list at `path`. Failures are reported here; after one that
  // loses names (no temporary file, an unreadable list) the set holds none.
  explicit RemoveList(const char* path);
  ~RemoveList() override;
  RemoveList(const RemoveList&) = delete;
  RemoveList& operator=(const RemoveList&) = delete;

  bool contains(const EntryName& name) override;
  bool takeLookupFailure() override;

  int64_t pageCount() const { return pageCount_; }
  int64_t currentPage() const { return currentPage_; }
  size_t pageFill() const { return pageFill_; }
  const NameRecord* page() const { return page_; }

 private:
  bool readNames(const char* path, uint64_t* count);
  bool sortPages();
  bool loadPage(int64_t number);
  void holdNothing();

  NameRecord page_[kPageRecords];
  int64_t pageCount_ = 1;
  int64_t currentPage_ = 0;
  size_t pageFill_ = 0;
  int nameFile_ = -1;
  bool lookupFailed_ = false;
  // The last load of the current page failed: what `page_` holds is not
  // that page, so the page is read again before it is searched.
  bool pageLost_ = false;
};

#endif  // DIRWEED_REMOVESET_REMOVE_LIST_H_
