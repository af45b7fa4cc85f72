// The name lookup built from the to-remove list. The names are not kept in
// memory: they go to the run's temporary file as fixed 13-byte records,
// which are sorted into one ordered name file (see name_merge.h), read in
// pages of 128 records.
// One page is held in memory. A question whose name falls between the first
// and the last record of that page is answered from it with no file access
// (DIR files are often sorted by name, so most questions stay on one page);
// any other is answered by a binary search over the pages by their first
// records, a few reads however long the list.
#ifndef DIRWEED_NAMES_REMOVE_LIST_H_
#define DIRWEED_NAMES_REMOVE_LIST_H_

#include <cstddef>
#include <string>
#include <cstdint>
#include <functional>
#include <memory>

#include "names/list_report.h"
#include "names/match_marks.h"
#include "names/name_filter.h"
#include "names/name_lookup.h"
#include "names/name_merge.h"
#include "names/name_record.h"
#include "names/page_index.h"
#include "platform/file.h"

// The to-remove list given as this name is standard input, read once, as a
// file is: in bounded memory, however many names it gives.
constexpr char kStandardInputList[] = "-";

class RemoveList : public NameLookup {
 public:
  // Reads the list at `path` (standard input for kStandardInputList; its
  // messages then name it "standard input") through `platform`, on which
  // its temporary files are made too. Every message, while the list is read
  // and later while it answers, goes to `report`, which must outlive the
  // set. After a failure (told to `report`) the set holds no names and
  // complete() is false. A list in UTF-16 is such a failure: its names
  // would be read as bytes and never match. With `trackMatches`, the set
  // remembers which names it found, for forEachUnmatched(). `runRecords`
  // bounds the names sorted in memory at once (tests lower it to sort a
  // short list in several runs).
  RemoveList(Platform& platform, ListReport& report, const char* path,
             bool trackMatches = false, size_t runRecords = NameSorter::kRunRecords);
  RemoveList(const RemoveList&) = delete;
  RemoveList& operator=(const RemoveList&) = delete;

  // After a question the name file could not answer (reported once), every
  // question answers kFailed without a look, until takeLookupFailure().
  Lookup find(const EntryName& name) override;
  bool takeLookupFailure() override;
  // True when every name of the list was read and stored.
  bool complete() const { return complete_; }
  // Calls `take` with each listed name that no question found, in sorted
  // order, once however often it is listed. Only for a set that tracks its
  // matches; false when the names or marks could not be read back.
  bool forEachUnmatched(const std::function<void(const char*)>& take);

  int64_t pageCount() const { return pageCount_; }
  int64_t currentPage() const { return currentPage_; }
  size_t pageFill() const { return pageFill_; }
  const NameRecord* page() const { return page_; }

 private:
  // Where `findPage` may send a question.
  static const int64_t kNowhere = -1;  // on no page: not listed
  static const int64_t kLost = -2;     // the name file could not be read

  bool readNames(Platform& platform, const char* file, const char* path, NameSorter* sorter);
  bool failToStore();
  // Tells `report_` of the failed call `what` and of the errno it left.
  void systemError(const char* what);
  bool loadPage(int64_t number);
  bool readFirstRecord(int64_t number, NameRecord* record);
  bool indexNames(uint64_t count);
  int64_t findPage(const char* name);
  void holdNothing();
  void warnAboutLine(const char* path, uint64_t number, const std::string& line);
  void warnAboutNonDosName(const char* path, uint64_t number, const std::string& line);

  NameRecord page_[kPageRecords];
  int64_t pageCount_ = 1;
  int64_t currentPage_ = 0;
  size_t pageFill_ = 0;
  ListReport& report_;
  File nameFile_;
  bool lookupFailed_ = false;
  bool complete_ = false;
  // In front of the name file: which names surely are not listed, and on
  // which page a name would be. Both have a fixed bound on their size.
  NameFilter filter_;
  PageIndex index_;
  // The names found, when asked to track them; null otherwise.
  std::unique_ptr<MatchMarks> marks_;
  bool marksLost_ = false;
  // The last load of the current page failed: what `page_` holds is not
  // that page, so the page is read again before it is searched.
  bool pageLost_ = false;
};

#endif  // DIRWEED_NAMES_REMOVE_LIST_H_
