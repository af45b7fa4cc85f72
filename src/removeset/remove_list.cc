#include "removeset/remove_list.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/error_report.h"
#include "platform/platform.h"
#include "platform/records.h"
#include "platform/text_reader.h"
#include "removeset/name_merge.h"

namespace {

const char kCreateText[] = "creating temp file";
const char kWriteText[] = "writing to temp file list";
const char kSortText[] = "sorting temp file list";
const char kReadText[] = "reading temp file list";

// Reads up to `size` bytes, going on after short counts; -1 on error.
long readFully(int fd, void* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    long n = host().read(fd, static_cast<char*>(buf) + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

int64_t pageOffset(int64_t number) {
  return number * static_cast<int64_t>(kPageBytes);
}

}  // namespace

RemoveList::RemoveList(const char* path) {
  nameFile_ = host().createTemp();
  if (nameFile_ < 0) {
    printError(kCreateText);
    return;
  }
  uint64_t count = 0;
  if (!readNames(path, &count)) return;
  pageCount_ = static_cast<int64_t>((count + kPageRecords - 1) / kPageRecords);
  if (pageCount_ == 0) pageCount_ = 1;
  if (!sortPages() || !mergeSortedPages(&nameFile_, count)) {
    printError(kSortText);
    holdNothing();
    return;
  }
  if (!loadPage(0)) {
    printError(kReadText);
    holdNothing();
    return;
  }
  complete_ = true;
}

RemoveList::~RemoveList() {
  if (nameFile_ >= 0) host().close(nameFile_);
}

// One name per line: the token at the start of the line, the rest of the
// line ignored, so a sysop may write a comment after the name.
bool RemoveList::readNames(const char* path, uint64_t* count) {
  TextReader list;
  if (!list.open(path)) {
    printError(path);
    return false;
  }
  std::string line;
  bool newline = false;
  for (;;) {
    // One byte past the longest name tells a too-long token from a name.
    TextReader::Result result = list.readLine(&line, kMaxNameLength + 1, &newline);
    if (result == TextReader::kEnd) break;
    if (result == TextReader::kError) {
      // A half-read list must not remove half of what was asked.
      printError(path);
      holdNothing();
      return false;
    }
    EntryName name;
    if (!parseEntryName(line.c_str(), &name)) continue;
    NameRecord record;
    memset(&record, 0, sizeof record);
    memcpy(record.bytes, name.text, strnlen(name.text, sizeof record.bytes));
    long put = host().write(nameFile_, &record, sizeof record);
    if (put == static_cast<long>(sizeof record)) {
      ++*count;
      continue;
    }
    if (put >= 0) errno = ENOSPC;  // a short write: the disk is full
    // A list that is only partly stored would remove only part of what
    // was asked.
    printError(kWriteText);
    holdNothing();
    return false;
  }
  return true;
}

// Sorts each page of the name file by itself, in place.
bool RemoveList::sortPages() {
  for (int64_t number = 0;; ++number) {
    if (!host().seek(nameFile_, pageOffset(number))) return false;
    long got = readFully(nameFile_, page_, kPageBytes);
    if (got < 0) return false;
    size_t n = static_cast<size_t>(got) / sizeof(NameRecord);
    if (n == 0) return true;
    sortRecords(page_, n, sizeof(NameRecord), compareRecords);
    size_t bytes = n * sizeof(NameRecord);
    if (!host().seek(nameFile_, pageOffset(number))) return false;
    if (host().write(nameFile_, page_, bytes) != static_cast<long>(bytes))
      return false;
    if (n < kPageRecords) return true;
  }
}

bool RemoveList::loadPage(int64_t number) {
  currentPage_ = number;
  pageFill_ = 0;
  pageLost_ = true;
  if (!host().seek(nameFile_, pageOffset(number))) return false;
  long got = readFully(nameFile_, page_, kPageBytes);
  if (got < 0) return false;
  pageFill_ = static_cast<size_t>(got) / sizeof(NameRecord);
  pageLost_ = false;
  return true;
}

// The empty one-page set: every question answers false without file access.
void RemoveList::holdNothing() {
  pageCount_ = 1;
  currentPage_ = 0;
  pageFill_ = 0;
  pageLost_ = false;
}

bool RemoveList::readFirstRecord(int64_t number, NameRecord* record) {
  return host().seek(nameFile_, pageOffset(number)) &&
         readFully(nameFile_, record, sizeof *record) ==
             static_cast<long>(sizeof *record);
}

// The page that would hold `name`: the current one when the name falls
// within it, else the last page whose first record is not above the name.
int64_t RemoveList::findPage(const char* name) {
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
  // Pages before `low` hold only smaller names; so the answer is the last
  // page in [low, high] that starts at or below the name, if any.
  int64_t found = kNowhere;
  while (low <= high) {
    int64_t middle = low + (high - low) / 2;
    NameRecord first;
    if (!readFirstRecord(middle, &first)) return kLost;
    if (compareRecords(name, &first) >= 0) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

bool RemoveList::contains(const EntryName& name) {
  if (pageCount_ == 1 && !pageLost_) {
    // One page, already in memory: nothing to look for elsewhere.
  } else {
    int64_t number = findPage(name.text);
    if (number == kNowhere) return false;
    if (number == kLost ||
        ((number != currentPage_ || pageLost_) && !loadPage(number))) {
      printError(kReadText);
      lookupFailed_ = true;
      return false;
    }
  }
  return searchRecords(name.text, page_, pageFill_, sizeof(NameRecord), compareRecords) !=
         nullptr;
}

bool RemoveList::takeLookupFailure() {
  bool failed = lookupFailed_;
  lookupFailed_ = false;
  return failed;
}
