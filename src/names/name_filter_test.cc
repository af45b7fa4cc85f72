#include "names/name_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A NUL-padded 13-byte record of the name PREFIX, seven digits, ".ZIP".
std::string keyOf(char prefix, int i) {
  std::string name = prefix + std::to_string(10000000 + i).substr(1) + ".ZIP";
  name.resize(13, '\0');
  return name;
}

// Every name added is let through, at every size (the filter must never
// lose a listed name); most names never added are stopped.
TEST(NameFilter, LetsEveryAddedNameThroughAndStopsMostOthers) {
  for (int names : {1, 10, 1000, 100000, 1200000}) {
    NameFilter filter;
    filter.prepare(static_cast<uint64_t>(names));
    for (int i = 0; i < names; ++i) filter.add(keyOf('L', i).data());
    int lost = 0;
    for (int i = 0; i < names; ++i) lost += !filter.mayHold(keyOf('L', i).data());
    EXPECT_EQ(lost, 0) << names << " names";
    int through = 0;
    const int others = 100000;
    for (int i = 0; i < others; ++i) through += filter.mayHold(keyOf('U', i).data());
    // About one in a hundred while the filter has ten bits a name; more past
    // its bound of 1 MiB.
    EXPECT_LT(through, names > 800000 ? others / 20 : others / 50) << names << " names";
  }
}

TEST(NameFilter, BeforeItIsSizedItLetsEverythingThrough) {
  NameFilter filter;
  EXPECT_TRUE(filter.mayHold(keyOf('A', 1).data()));
}

}  // namespace
