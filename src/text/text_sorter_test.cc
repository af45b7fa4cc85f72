#include "text/text_sorter.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fault_platform.h"
#include "support/memory_platform.h"
#include "text/run_merge.h"

namespace {

using Texts = std::vector<std::string>;

// A buffer so small that a few texts fill it: a list of thousands makes
// well over kMergeFanIn runs.
const size_t kTinyRun = 128;

// What the sorter should give: std::string orders its bytes as unsigned,
// as memcmp does.
Texts sortedDistinct(Texts texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// The memory the texts take when held, slots counted.
size_t heldBytes(const Texts& texts) {
  size_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size() + TextSorter::kTextOverhead;
  return bytes;
}

// Host paths of a few short folder and file names, so that many share
// prefixes and some repeat.
Texts randomPaths(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  const char* const folders[] = {"C:\\FILES\\", "C:\\FILES\\GAMES\\", "D:\\UPLOAD\\", "D:\\"};
  Texts texts;
  for (size_t i = 0; i < count; ++i) {
    std::string text = folders[random() % 4];
    const size_t letters = 1 + random() % 12;
    for (size_t j = 0; j < letters; ++j) text += static_cast<char>('A' + random() % 6);
    if (random() % 2) text += ".ZIP";
    texts.push_back(text);
  }
  return texts;
}

// `texts`, every one `times` times, shuffled so that copies land in
// different runs.
Texts repeated(const Texts& texts, int times, unsigned seed) {
  Texts all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), texts.begin(), texts.end());
  std::shuffle(all.begin(), all.end(), std::mt19937(seed));
  return all;
}

const std::string kLong(3000, 'x');

// Texts where byte order is easy to get wrong: one a prefix of another,
// the empty text, bytes above 0x7F, and texts longer than a tiny buffer,
// among enough others to make many runs.
Texts awkwardTexts() {
  Texts texts = randomPaths(3000, 7);
  const Texts awkward = {"",          "",          "C",      "C:",          "C:\\",
                         "C:\\A",     "C:\\A\\",   "C:\\AB", "C:\\A\x7f",   "C:\\A\x80",
                         "C:\\A\xff", "\xe9t\xe9", "\x01",   kLong,         kLong + "a",
                         kLong + "b", kLong,       "x",      kLong + "\xff"};
  for (size_t i = 0; i < awkward.size(); ++i)
    texts.insert(texts.begin() + static_cast<long>(i * texts.size() / awkward.size()), awkward[i]);
  return texts;
}

struct Sorted {
  bool added = true;    // every add() succeeded
  bool sorted = false;  // forEachSorted() returned true
  int error = 0;        // the first failure's error
  uint64_t count = 0;
  Texts texts;
};

// Adds `input` (stopping at a failure, after which forEachSorted must fail
// too), then collects what forEachSorted gives; `beforeSort` runs between.
Sorted sortAll(
    Platform& platform, size_t runBytes, const Texts& input,
    const std::function<void()>& beforeSort = [] {}) {
  Sorted result;
  TextSorter sorter(platform, runBytes);
  for (const std::string& text : input) {
    const Status added = sorter.add(text);
    if (!added) {
      result.added = false;
      result.error = added.code();
      break;
    }
  }
  beforeSort();
  const Status sorted = sorter.forEachSorted([&result](const std::string& text) {
    result.texts.push_back(text);
    return Status::ok();
  });
  result.sorted = sorted;
  if (result.added) result.error = sorted.code();
  result.count = sorter.count();
  return result;
}

enum class Premise {
  kFitsOneBuffer,  // half the buffer holds every text
  kManyPasses,     // more runs than kMergeFanIn merges at once, squared
};

struct Case {
  const char* name;
  Texts input;
  size_t runBytes;
  Premise premise;
};

std::vector<Case> cases() {
  return {
      {"empty", {}, TextSorter::kRunBytes, Premise::kFitsOneBuffer},
      {"one text", {"C:\\FILES\\A.ZIP"}, TextSorter::kRunBytes, Premise::kFitsOneBuffer},
      {"the empty text", {""}, TextSorter::kRunBytes, Premise::kFitsOneBuffer},
      {"one buffer", randomPaths(5000, 1), TextSorter::kRunBytes, Premise::kFitsOneBuffer},
      {"one buffer, awkward texts", awkwardTexts(), TextSorter::kRunBytes, Premise::kFitsOneBuffer},
      {"many runs", randomPaths(20000, 2), kTinyRun, Premise::kManyPasses},
      {"duplicates across runs", repeated(randomPaths(400, 3), 40, 4), kTinyRun,
       Premise::kManyPasses},
      {"many runs, awkward texts", repeated(awkwardTexts(), 4, 5), kTinyRun, Premise::kManyPasses},
  };
}

TEST(TextSorter, GivesEachDistinctTextOnceInByteOrder) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    if (c.premise == Premise::kFitsOneBuffer)
      ASSERT_LT(heldBytes(c.input), c.runBytes / 2);
    else
      ASSERT_GT(heldBytes(c.input), c.runBytes * kMergeFanIn * kMergeFanIn);
    const Texts expected = sortedDistinct(c.input);

    MemoryPlatform memory;
    Sorted result = sortAll(memory, c.runBytes, c.input);
    EXPECT_TRUE(result.added);
    EXPECT_TRUE(result.sorted);
    EXPECT_EQ(result.count, c.input.size());
    EXPECT_TRUE(result.texts == expected)
        << result.texts.size() << " texts, not " << expected.size();
    EXPECT_EQ(memory.openHandles(), 0);

    if (c.premise == Premise::kFitsOneBuffer) {
      // What fits in the buffer is sorted in memory: no temporary file.
      FaultPlatform noTemp(memory);
      noTemp.failFrom(Call::kCreateTemp, 1, ENOSPC);
      result = sortAll(noTemp, c.runBytes, c.input);
      EXPECT_TRUE(result.added && result.sorted);
      EXPECT_TRUE(result.texts == expected);
    }
  }
}

TEST(TextSorter, TakesTextsLongerThanItsBuffer) {
  const Texts input = awkwardTexts();
  ASSERT_GT(kLong.size(), kTinyRun);
  MemoryPlatform memory;
  const Sorted result = sortAll(memory, kTinyRun, input);
  EXPECT_TRUE(result.added && result.sorted);
  EXPECT_TRUE(result.texts == sortedDistinct(input));
  ASSERT_GE(result.texts.size(), 2u);
  EXPECT_EQ(result.texts[0], "");
  EXPECT_EQ(result.texts[1], "\x01");
  EXPECT_EQ(result.texts.back(), "\xe9t\xe9");
  EXPECT_TRUE(std::find(result.texts.begin(), result.texts.end(), kLong + "\xff") !=
              result.texts.end());
}

TEST(TextSorter, SortsThroughTemporaryFilesOnTheRealHost) {
  const Texts input = repeated(randomPaths(10000, 8), 3, 9);
  const size_t runBytes = 1024;
  ASSERT_GT(heldBytes(input), runBytes * kMergeFanIn * 4);
  const Sorted result = sortAll(realHost(), runBytes, input);
  EXPECT_TRUE(result.added && result.sorted);
  EXPECT_EQ(result.count, input.size());
  EXPECT_TRUE(result.texts == sortedDistinct(input));
}

TEST(TextSorter, StopsWhenTheCallerDoes) {
  struct Stop {
    const char* name;
    Texts input;
    size_t runBytes;
  };
  const Stop stops[] = {{"in memory", randomPaths(1000, 10), TextSorter::kRunBytes},
                        {"merging", randomPaths(20000, 11), kTinyRun}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    const Texts expected = sortedDistinct(stop.input);
    ASSERT_GT(expected.size(), 5u);
    MemoryPlatform memory;
    Texts seen;
    Status finished;
    {
      TextSorter sorter(memory, stop.runBytes);
      for (const std::string& text : stop.input) ASSERT_TRUE(sorter.add(text));
      finished = sorter.forEachSorted([&seen](const std::string& text) {
        seen.push_back(text);
        return seen.size() < 5 ? Status::ok() : Status::failure(ECANCELED);
      });
    }
    // The caller's own failure comes back as it gave it.
    EXPECT_TRUE(finished.is(ECANCELED));
    EXPECT_TRUE(seen == Texts(expected.begin(), expected.begin() + 5));
    EXPECT_EQ(memory.openHandles(), 0);
  }
}

TEST(TextSorter, RefusesATextWithANul) {
  MemoryPlatform memory;
  TextSorter sorter(memory);
  EXPECT_TRUE(sorter.add(std::string("C:\\A\0B", 6)).is(EINVAL));
  EXPECT_TRUE(sorter.add("C:\\B"));
  EXPECT_EQ(sorter.count(), 1u);
  Texts seen;
  EXPECT_TRUE(sorter.forEachSorted([&seen](const std::string& text) {
    seen.push_back(text);
    return Status::ok();
  }));
  EXPECT_EQ(seen, Texts{"C:\\B"});
}

TEST(TextSorter, ReportsATemporaryFileThatFails) {
  struct Fault {
    const char* name;
    std::function<void(FaultPlatform&)> beforeAdd;
    // Runs once every text is added: a fault of the merge alone.
    std::function<void(FaultPlatform&)> beforeSort;
    int error;
  };
  const auto none = [](FaultPlatform&) {};
  const Fault faults[] = {
      {"no temporary file", [](FaultPlatform& f) { f.failFrom(Call::kCreateTemp, 1, EMFILE); },
       none, EMFILE},
      {"a run's write fails", [](FaultPlatform& f) { f.failFrom(Call::kTempWrite, 3, ENOSPC); },
       none, ENOSPC},
      {"a run's write is short", [](FaultPlatform& f) { f.shortWriteFrom(2); }, none, ENOSPC},
      {"a merge pass's write fails", none,
       [](FaultPlatform& f) { f.failFrom(Call::kTempWrite, f.calls(Call::kTempWrite) + 1, EIO); },
       EIO},
      {"a run cannot be read back", none,
       [](FaultPlatform& f) { f.failFrom(Call::kTempRead, 1, EIO); }, EIO},
      {"a run cannot be found again", none,
       [](FaultPlatform& f) { f.failFrom(Call::kTempSeek, 1, EIO); }, EIO},
  };
  const Texts input = randomPaths(20000, 12);
  ASSERT_GT(heldBytes(input), kTinyRun * kMergeFanIn * 2);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    MemoryPlatform memory;
    FaultPlatform faulty(memory);
    fault.beforeAdd(faulty);
    const Sorted result = sortAll(faulty, kTinyRun, input, [&] { fault.beforeSort(faulty); });
    EXPECT_FALSE(result.sorted);
    EXPECT_EQ(result.error, fault.error);
    EXPECT_EQ(memory.openHandles(), 0);
  }
}

}  // namespace
