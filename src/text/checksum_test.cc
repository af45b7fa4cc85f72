#include "text/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// The buffer of xxHash's own sanity check: each byte the top byte of a
// running product.
std::string sanityBuffer(size_t n) {
  std::string bytes;
  uint64_t generator = 2654435761U;
  for (size_t i = 0; i < n; ++i) {
    bytes += static_cast<char>(generator >> 56);
    generator *= 11400714785074694797ULL;
  }
  return bytes;
}

// Published XXH64 values for seed 0: short inputs for each tail path (8-,
// 4- and 1-byte steps), and inputs of 32 bytes and more for the stripes.
TEST(Checksum, MatchesPublishedValues) {
  const struct {
    std::string input;
    uint64_t expected;
  } cases[] = {
      {"", 0xEF46DB3751D8E999ULL},
      {"a", 0xD24EC4F1A98C6E5BULL},
      {"abc", 0x44BC2CF5AD770999ULL},
      {"abcd", 0xDE0327B0D25D92CCULL},
      {"abcdefgh", 0x3AD351775B4634B7ULL},
      {"0123456789abcdefghijklmnopqrstuvwxyz", 0x69196C1B3AF0BFF9ULL},
      {"The quick brown fox jumps over the lazy dog", 0x0B242D361FDA71BCULL},
      {std::string("\0\0\0\x80", 4), 0x822E51211BF08373ULL},
      {sanityBuffer(1), 0xE934A84ADB052768ULL},
      {sanityBuffer(4), 0x9136A0DCA57457EEULL},
      {sanityBuffer(14), 0x8282DCC4994E35C8ULL},
      {sanityBuffer(222), 0xB641AE8CB691C174ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checksumOf(c.input), c.expected) << c.input.size() << " bytes";
    EXPECT_EQ(checksumOf(c.input.data(), c.input.size()), c.expected);
  }
  // Bytes at any alignment give the same value.
  std::string shifted = "x" + sanityBuffer(222);
  EXPECT_EQ(checksumOf(shifted.data() + 1, 222), 0xB641AE8CB691C174ULL);
}

// However the input is cut into pieces, empty ones included, the value is
// that of the whole; and it can be read between pieces.
TEST(Checksum, PiecesGiveTheValueOfTheWhole) {
  std::mt19937 random(7);
  const std::string all = sanityBuffer(1000);
  for (size_t size : {0u, 1u, 7u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 222u, 1000u}) {
    const std::string whole = all.substr(0, size);
    const uint64_t expected = checksumOf(whole);
    for (int cutting = 0; cutting < 50; ++cutting) {
      Checksum sum;
      size_t at = 0;
      while (at < size) {
        size_t piece = random() % 40;
        if (piece > size - at) piece = size - at;
        sum.add(whole.data() + at, piece);
        at += piece;
        EXPECT_EQ(sum.value(), checksumOf(whole.data(), at)) << size << " at " << at;
      }
      EXPECT_EQ(sum.value(), expected) << size;
    }
  }
  Checksum byBytes;
  for (char c : all) byBytes.add(&c, 1);
  EXPECT_EQ(byBytes.value(), checksumOf(all));
}

TEST(Checksum, HexRoundTripAndItsStrictParser) {
  EXPECT_EQ(checksumHex(0xEF46DB3751D8E999ULL), "ef46db3751d8e999");
  EXPECT_EQ(checksumHex(0), "0000000000000000");
  EXPECT_EQ(checksumHex(0x0B242D361FDA71BCULL), "0b242d361fda71bc");
  for (uint64_t value : {0ULL, 1ULL, 0xFFFFFFFFFFFFFFFFULL, 0x0123456789ABCDEFULL}) {
    uint64_t back = 42;
    ASSERT_TRUE(parseChecksumHex(checksumHex(value), &back));
    EXPECT_EQ(back, value);
  }
  for (const char* bad : {"", "ef46db3751d8e99", "ef46db3751d8e9990", "EF46DB3751D8E999",
                          "ef46db3751d8e99g", " f46db3751d8e999", "ef46db3751d8e99\n"}) {
    uint64_t value = 42;
    EXPECT_FALSE(parseChecksumHex(bad, &value)) << bad;
    EXPECT_EQ(value, 42u) << bad;
  }
}

}  // namespace
