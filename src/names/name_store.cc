#include "names/name_store.h"

#include <stdlib.h>

#include <cerrno>

#include <algorithm>
#include <vector>

namespace {

int64_t pageOffset(int64_t number) { return number * static_cast<int64_t>(kPageBytes); }

}  // namespace

Status NameStore::create() {
  nameFile_ = File::createTemp(platform_);
  return Status::from(nameFile_.isOpen(), nameFile_.error());
}

Status NameStore::index(uint64_t count) {
  pageCount_ = static_cast<int64_t>((count + kPageRecords - 1) / kPageRecords);
  if (pageCount_ == 0) pageCount_ = 1;
  Status done = indexNames(count);
  if (done) done = loadPage(0);
  if (!done) holdNothing();
  return done;
}

Status NameStore::loadPage(int64_t number) {
  currentPage_ = number;
  pageFill_ = 0;
  pageLost_ = true;
  const Status placed = nameFile_.seek(pageOffset(number));
  if (!placed) return placed;
  const Result<long> got = nameFile_.readFully(page_, kPageBytes);
  if (!got) return got.status();
  pageFill_ = static_cast<size_t>(got.value()) / sizeof(NameRecord);
  pageLost_ = false;
  return Status::ok();
}

// One pass over the sorted names: each goes into the filter, and each
// page's first one (as far as the index keeps them) into the index.
Status NameStore::indexNames(uint64_t count) {
  filter_.prepare(count);
  index_.prepare(pageCount_);
  const Status placed = nameFile_.seek(0);
  if (!placed) return placed;
  std::vector<NameRecord> chunk(32 * kPageRecords);
  uint64_t done = 0;
  while (done < count) {
    const Result<long> got = nameFile_.readFully(chunk.data(), chunk.size() * sizeof(NameRecord));
    if (!got) return got.status();
    const size_t records = static_cast<size_t>(got.value()) / sizeof(NameRecord);
    if (records == 0) break;
    for (size_t i = 0; i < records; ++i, ++done) {
      filter_.add(chunk[i].bytes);
      if (done % kPageRecords == 0 && index_.wants(static_cast<int64_t>(done / kPageRecords)))
        index_.add(chunk[i]);
    }
  }
  return Status::ok();
}

// The empty one-page set: every question answers kAbsent without file
// access.
void NameStore::holdNothing() {
  filter_.prepare(0);
  index_.prepare(0);
  pageCount_ = 1;
  currentPage_ = 0;
  pageFill_ = 0;
  pageLost_ = false;
}

// A record cut short means the file lost bytes it was written with.
Status NameStore::readFirstRecord(int64_t number, NameRecord* record) {
  const Status placed = nameFile_.seek(pageOffset(number));
  if (!placed) return placed;
  const Result<long> got = nameFile_.readFully(record, sizeof *record);
  if (!got) return got.status();
  if (got.value() != static_cast<long>(sizeof *record)) return Status::failure(EIO);
  return Status::ok();
}

// The page that would hold `name`: the current one when the name falls
// within it, else the last page whose first record is not above the name.
int64_t NameStore::findPage(const char* name) {
  int64_t low = 0;
  int64_t high = pageCount_ - 1;
  if (!pageLost_ && pageFill_ > 0) {
    if (compareRecords(name, &page_[0]) < 0)
      high = currentPage_ - 1;
    else if (compareRecords(name, &page_[pageFill_ - 1]) > 0)
      low = currentPage_ + 1;
    else
      return currentPage_;
  }
  // The index narrows the search to a few pages, none when it keeps every
  // page's first name.
  int64_t first = 0;
  int64_t last = 0;
  if (!index_.range(name, pageCount_, &first, &last)) return kAbsent;
  low = std::max(low, first);
  high = std::min(high, last);
  if (low > high) return kAbsent;
  if (low == high && low == first) return low;
  // Pages before `low` hold only smaller names; so the answer is the last
  // page in [low, high] that starts at or below the name, if any.
  int64_t found = kAbsent;
  while (low <= high) {
    int64_t middle = low + (high - low) / 2;
    NameRecord record;
    const Status read = readFirstRecord(middle, &record);
    if (!read) {
      error_ = read.error();
      return kLost;
    }
    if (compareRecords(name, &record) >= 0) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

int64_t NameStore::find(const char* key) {
  if (!filter_.mayHold(key)) return kAbsent;
  if (pageCount_ > 1 || pageLost_) {
    int64_t number = findPage(key);
    if (number == kAbsent) return kAbsent;
    if (number == kLost) return kLost;
    if (number != currentPage_ || pageLost_) {
      const Status loaded = loadPage(number);
      if (!loaded) {
        error_ = loaded.error();
        return kLost;
      }
    }
  }
  // With one page, it is already in memory: nothing to look for elsewhere.
  const void* found =
      pageFill_ == 0 ? nullptr : bsearch(key, page_, pageFill_, sizeof(NameRecord), compareRecords);
  if (!found) return kAbsent;
  return currentPage_ * static_cast<int64_t>(kPageRecords) +
         (static_cast<const NameRecord*>(found) - page_);
}
