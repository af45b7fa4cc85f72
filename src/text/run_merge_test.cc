/*
 * Checks the external merge against the same items sorted in memory, on files of an in-memory
 * platform. Sorted runs are written through a RunWriter, mergePasses reduces them to one, and a
 * RunReader reads that one back for comparison. The end offsets link these steps: what the writer
 * counts becomes the bounds the readers keep to. A second test gives a reader bytes that stop
 * inside an item and expects EIO.
 */
#include "text/run_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/memory_platform.h"

namespace {

using Items = std::vector<std::string>;

struct BytesOrder {
  struct Key {
    const char* item;
    size_t length;
  };
  static Key keyOf(const char* item, size_t length) { return Key{item, length}; }
  // Must agree with the std::sort in writeRuns, as a merge needs runs already in its own order.
  // Both compare std::string, so bytes count as unsigned and a NUL that pads a record takes part.
  static bool before(const Key& a, const Key& b) {
    return std::string(a.item, a.length) < std::string(b.item, b.length);
  }
};

// Writes `runs`, each sorted first, one after another on `file`; returns
// where each ends.
std::vector<uint64_t> writeRuns(File& file, std::vector<Items> runs, size_t recordSize) {
  // A long text, 101 bytes and its NUL, exceeds this and is written alone; shorter items collect
  // here.
  std::vector<char> buffer(64);
  RunWriter out(file, buffer.data(), buffer.size(), recordSize == 0);
  std::vector<uint64_t> ends;
  for (Items& run : runs) {
    std::sort(run.begin(), run.end());
    for (const std::string& item : run) EXPECT_TRUE(out.put(item.data(), item.size()));
    // written() includes bytes still in the buffer, so the offset is right before any flush.
    ends.push_back(out.written());
  }
  EXPECT_TRUE(out.flush());
  return ends;
}

// Every item of the one run on `file`, in the order it lies there.
Items readRun(File& file, uint64_t end, size_t recordSize) {
  // A long text makes the reader double its buffer from 16 to 128 bytes.
  std::vector<char> slice(16);
  RunReader reader;
  reader.start(file, 0, end, recordSize, slice.data(), slice.size());
  Items items;
  for (;;) {
    // A failed fill leaves no front item, so the loop ends after an error too.
    EXPECT_TRUE(reader.fill());
    if (reader.empty()) return items;
    items.emplace_back(reader.front(), reader.frontLength());
    reader.pop();
  }
}

// Ten runs merged two or three at a time take passes; every pass keeps the
// order, and leaves copies out only when asked to.
TEST(RunMerge, PassesMergeRunsIntoOneOrderedRun) {
  const std::string longText(100, 'q');  // longer than a reader's slice
  std::vector<Items> texts, records;
  Items allTexts, allRecords;
  for (int run = 0; run < 10; ++run) {
    Items t = {"", "A" + std::to_string(run), "B", "C\xff", longText + std::to_string(run % 3)};
    Items r;
    for (int i = 0; i < 7; ++i) r.push_back("R" + std::to_string((run * 7 + i * 13) % 50) + "xx");
    // One-digit numbers give four bytes, as in "R0xx"; a NUL pads them to the fixed size.
    for (std::string& record : r) record.resize(5, '\0');
    texts.push_back(t);
    records.push_back(r);
    allTexts.insert(allTexts.end(), t.begin(), t.end());
    allRecords.insert(allRecords.end(), r.begin(), r.end());
  }
  std::sort(allTexts.begin(), allTexts.end());
  std::sort(allRecords.begin(), allRecords.end());
  Items distinctTexts = allTexts;
  distinctTexts.erase(std::unique(distinctTexts.begin(), distinctTexts.end()), distinctTexts.end());

  const struct {
    const char* what;
    const std::vector<Items>& runs;
    size_t recordSize;
    size_t fanIn;
    bool distinct;
    const Items& expected;
  } cases[] = {
      {"texts, two at a time, each once", texts, 0, 2, true, distinctTexts},
      {"texts, three at a time, copies kept", texts, 0, 3, false, allTexts},
      {"records, two at a time, copies kept", records, 5, 2, false, allRecords},
      {"records, all at once", records, 5, kMergeFanIn, false, allRecords},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform memory;
    File first = File::createTemp(memory);
    ASSERT_TRUE(first);
    std::vector<uint64_t> ends = writeRuns(first, c.runs, c.recordSize);
    ASSERT_EQ(ends.size(), 10u);
    File second;
    File* from = &first;
    File* to = &second;
    std::vector<char> space(4 * 64);
    // Read two at a time, the long texts are longer than a reader's slice.
    ASSERT_GT(longText.size(), (space.size() - space.size() / 4) / 2);
    ASSERT_TRUE((mergePasses<BytesOrder>(
        memory, &from, &to, &ends, 1,
        MergeSpace{space.data(), space.size(), c.fanIn, c.recordSize, c.distinct})));
    ASSERT_EQ(ends.size(), 1u);
    // Two at a time, the runs go 10, 5, 3, 2, 1: four swaps, so the result is back on `first`.
    // Three at a time, 10, 4, 2, 1 leaves it on `second`. `from` follows it either way.
    EXPECT_EQ(readRun(*from, ends[0], c.recordSize), c.expected);
  }
}

TEST(RunMerge, ARunThatEndsInsideAnItemIsAnError) {
  const struct {
    const char* what;
    std::string bytes;
    size_t recordSize;
  } cases[] = {
      {"a text without its NUL", std::string("AB\0CD", 5), 0},
      {"a record cut short", "ABCDEFG", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform memory;
    File file = File::createTemp(memory);
    ASSERT_TRUE(file);
    ASSERT_TRUE(writeAll(file, c.bytes.data(), c.bytes.size()));
    std::vector<char> slice(16);
    RunReader reader;
    reader.start(file, 0, c.bytes.size(), c.recordSize, slice.data(), slice.size());
    ASSERT_TRUE(reader.fill());
    ASSERT_FALSE(reader.empty());  // the whole first item is read
    reader.pop();
    // The first fill read the whole run, so "CD" or "FG" is left with nothing more to read.
    EXPECT_TRUE(reader.fill().is(EIO));
  }
}

}  // namespace
