// A set of names kept on disk, not in memory: fixed 13-byte records,
// sorted into one name file (see name_merge.h), read in pages of 128
// records. One page is held in memory. A question whose name falls between
// the first and the last record of that page is answered from it with no
// file access (DIR files are often sorted by name, so most questions stay
// on one page); any other is answered by a binary search over the pages by
// their first records, a few reads however many names there are. A Bloom
// filter and an index of the pages' first names, both of a fixed bound,
// stand in front of the file.
#ifndef DIRWEED_NAMES_NAME_STORE_H_
#define DIRWEED_NAMES_NAME_STORE_H_

#include <cstddef>
#include <cstdint>

#include "names/name_filter.h"
#include "names/name_merge.h"
#include "names/name_record.h"
#include "names/page_index.h"
#include "platform/file.h"

class NameStore {
 public:
  // What find() answers besides a record's number.
  static const int64_t kAbsent = -1;  // not in the set
  static const int64_t kLost = -2;    // the name file could not be read (see error())

  explicit NameStore(Platform& platform) : platform_(platform) {}
  NameStore(const NameStore&) = delete;
  NameStore& operator=(const NameStore&) = delete;

  // Makes the empty name file, on the run's temporary storage.
  Status create();
  // The name file, for a NameSorter to fill (which may put another file in
  // its place).
  File& file() { return nameFile_; }
  // After the name file holds `count` sorted records: builds the filter and
  // the index and loads the first page. A failure when the file cannot be
  // read back; the store then holds nothing.
  Status index(uint64_t count);
  // Holds no names: every question answers kAbsent with no file access.
  void holdNothing();

  // The number, in sorted order, of a record that holds `key` (13 bytes,
  // NUL-padded, as a record stores a name); kAbsent or kLost.
  int64_t find(const char* key);
  // Why the last find() answered kLost.
  SysError error() const { return error_; }
  // Loads page `number` (0 to pageCount() - 1), for a walk of every record.
  Status loadPage(int64_t number);

  int64_t pageCount() const { return pageCount_; }
  int64_t currentPage() const { return currentPage_; }
  size_t pageFill() const { return pageFill_; }
  const NameRecord* page() const { return page_; }

 private:
  Status readFirstRecord(int64_t number, NameRecord* record);
  Status indexNames(uint64_t count);
  int64_t findPage(const char* name);

  Platform& platform_;
  File nameFile_;
  NameRecord page_[kPageRecords];
  int64_t pageCount_ = 1;
  int64_t currentPage_ = 0;
  size_t pageFill_ = 0;
  // Which names surely are not held, and on which page a name would be.
  NameFilter filter_;
  PageIndex index_;
  // The last load of the current page failed: what `page_` holds is not
  // that page, so the page is read again before it is searched.
  bool pageLost_ = false;
  SysError error_;
};

#endif  // DIRWEED_NAMES_NAME_STORE_H_
