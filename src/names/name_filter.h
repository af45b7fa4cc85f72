// A Bloom filter over the listed names, in front of the name file: a name
// it says no to is surely not listed, and needs no look into the file. It
// takes about ten bits a name, and never more than 1 MiB however long the
// list; past about 840,000 names it says yes to more unlisted names, which
// the name file then answers.
#ifndef DIRWEED_NAMES_NAME_FILTER_H_
#define DIRWEED_NAMES_NAME_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class NameFilter {
 public:
  static const size_t kMaxBytes = 1 << 20;

  // Sizes the filter for `names` names; it then holds none.
  void prepare(uint64_t names);
  // The bytes of a key: a name as its record stores it, NUL-padded.
  static const size_t kKeyBytes = 13;

  // `key` is a name of kKeyBytes bytes, NUL-padded.
  void add(const char* key);
  // False only when the name was never added. True before prepare().
  // Asked for every entry of every DIR file, so it is kept inline.
  bool mayHold(const char* key) const {
    if (words_.empty()) return true;
    const uint64_t hash = hashOf(key);
    uint64_t probe = hash;
    const uint64_t step = (hash >> 32) | 1;
    for (int i = 0; i < kProbes; ++i, probe += step) {
      const uint64_t bit = probe & mask_;
      if (!(words_[bit / 64] & (uint64_t(1) << (bit % 64)))) return false;
    }
    return true;
  }

 private:
  static const int kProbes = 7;
  // Spreads a name over 64 bits: its 13 bytes as two overlapping words,
  // each multiplied by an odd constant, folded and mixed again. Read in
  // place: a copy to the stack first would cost more than the hash.
  static uint64_t hashOf(const char* key) {
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, key, 8);
    std::memcpy(&high, key + kKeyBytes - 8, 8);
    uint64_t hash = (low * 0x9E3779B97F4A7C15ULL) ^ (high * 0xC2B2AE3D27D4EB4FULL);
    hash ^= hash >> 31;
    hash *= 0xBF58476D1CE4E5B9ULL;
    hash ^= hash >> 29;
    return hash;
  }
  std::vector<uint64_t> words_;
  uint64_t mask_ = 0;  // bits - 1; the bit count is a power of two
};

#endif  // DIRWEED_NAMES_NAME_FILTER_H_
