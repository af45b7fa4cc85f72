/*
 * Sizes the bit table and sets each added name's bits in it.
 */
#include "names/name_filter.h"

void NameFilter::prepare(uint64_t names) {
  // 1000 names need 10,000 bits, rounded up to 16,384.
  uint64_t bits = 1024;
  while (bits < names * 10 && bits < kMaxBytes * 8) bits *= 2;
  words_.assign(static_cast<size_t>(bits / 64), 0);
  mask_ = bits - 1;
}

void NameFilter::add(const char* key) {
  if (words_.empty()) return;
  const uint64_t hash = hashOf(key);
  // Double hashing: the probes are h1, h1 + h2, h1 + 2 h2, ...
  uint64_t probe = hash;
  // An odd step keeps the probes on distinct bits.
  const uint64_t step = (hash >> 32) | 1;
  for (int i = 0; i < kProbes; ++i, probe += step) {
    const uint64_t bit = probe & mask_;
    words_[bit / 64] |= uint64_t(1) << (bit % 64);
  }
}
