#include "names/page_index.h"

#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

NameRecord recordOf(const std::string& name) {
  NameRecord record;
  memset(&record, 0, sizeof record);
  memcpy(record.bytes, name.data(), name.size());
  return record;
}

// Ten pages whose first names are B00.ZIP, B01.ZIP, ... B09.ZIP.
PageIndex indexOf(size_t maxKeys) {
  PageIndex index;
  index.prepare(10, maxKeys);
  for (int page = 0; page < 10; ++page)
    if (index.wants(page)) index.add(recordOf("B0" + std::to_string(page) + ".ZIP"));
  return index;
}

TEST(PageIndex, NarrowsANameToThePagesItMayBeOn) {
  const struct {
    size_t maxKeys;
    const char* name;
    bool somewhere;
    int64_t first;
    int64_t last;
  } cases[] = {
      // Every page's first name kept: one page exactly.
      {10, "B00.ZIP", true, 0, 0},
      {10, "B03.ZZZ", true, 3, 3},
      {10, "B09.ZIP", true, 9, 9},
      {10, "ZZZ.ZIP", true, 9, 9},
      {10, "A.ZIP", false, 0, 0},
      // Every second page's kept: two pages to tell apart.
      {5, "B03.ZZZ", true, 2, 3},
      {5, "B04.ZIP", true, 4, 5},
      // Every fourth: the last group is short.
      {3, "B09.ZIP", true, 8, 9},
      {3, "B05.ZIP", true, 4, 7},
      {3, "A.ZIP", false, 0, 0},
  };
  for (const auto& c : cases) {
    const PageIndex index = indexOf(c.maxKeys);
    int64_t first = -1;
    int64_t last = -1;
    EXPECT_EQ(index.range(c.name, 10, &first, &last), c.somewhere)
        << c.name << " with " << c.maxKeys;
    if (c.somewhere) {
      EXPECT_EQ(first, c.first) << c.name << " with " << c.maxKeys;
      EXPECT_EQ(last, c.last) << c.name << " with " << c.maxKeys;
    }
  }
}

TEST(PageIndex, AnEmptyIndexHoldsNothing) {
  PageIndex index;
  index.prepare(0);
  int64_t first = 0;
  int64_t last = 0;
  EXPECT_FALSE(index.range("ANY.ZIP", 0, &first, &last));
}

}  // namespace
