// The name lookup built from the to-remove list. The names are not kept in
// memory: they go to a name store on the run's temporary storage (see
// name_store.h), a few reads per question however long the list.
#ifndef DIRWEED_NAMES_REMOVE_LIST_H_
#define DIRWEED_NAMES_REMOVE_LIST_H_

#include <cstddef>
#include <string>
#include <cstdint>
#include <functional>
#include <memory>

#include "names/list_report.h"
#include "names/match_marks.h"
#include "names/name_lookup.h"
#include "names/name_merge.h"
#include "names/name_store.h"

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
  // short list in several runs). Without `warnIfEmpty`, a list that holds
  // no names is no warning: the run has other work (its missing entries).
  RemoveList(Platform& platform, ListReport& report, const char* path, bool trackMatches = false,
             size_t runRecords = NameSorter::kRunRecords, bool warnIfEmpty = true);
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
  // matches; a failure when the names or marks could not be read back.
  Status forEachUnmatched(const std::function<void(const char*)>& take);

  int64_t pageCount() const { return store_.pageCount(); }
  int64_t currentPage() const { return store_.currentPage(); }
  size_t pageFill() const { return store_.pageFill(); }
  const NameRecord* page() const { return store_.page(); }

 private:
  bool readNames(Platform& platform, const char* file, const char* path, NameSorter* sorter);
  bool failToStore(SysError error);
  // Tells `report_` of the failed call `what` and of why it failed.
  void systemError(const char* what, SysError error);
  void holdNothing();
  void warnAboutLine(const char* path, uint64_t number, const std::string& line);
  void warnAboutNonDosName(const char* path, uint64_t number, const std::string& line);

  ListReport& report_;
  NameStore store_;
  bool lookupFailed_ = false;
  bool complete_ = false;
  // The names found, when asked to track them; null otherwise.
  std::unique_ptr<MatchMarks> marks_;
  bool marksLost_ = false;
  SysError marksError_;  // why they were lost
};

#endif  // DIRWEED_NAMES_REMOVE_LIST_H_
