/*
 * Hashes a name once and derives seven bit positions from it, which add() sets and mayHold()
 * tests; both must be given the same bytes and size for a name to be found again.
 */
#include "removeset/name_filter.h"

namespace {

// FNV-1a, 64 bits: cheap, and good enough to spread short names.
uint64_t hashOf(const char* key, size_t size) {
  uint64_t hash = 14695981039346656037ULL;
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(key[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

void NameFilter::prepare(uint64_t names) {
  // A power of two lets `mask_` replace a division. For 1000 names, 10000 bits are wanted and
  // 16384 taken, or 256 words.
  uint64_t bits = 1024;
  while (bits < names * 10 && bits < kMaxBytes * 8) bits *= 2;
  words_.assign(static_cast<size_t>(bits / 64), 0);
  mask_ = bits - 1;
}

void NameFilter::add(const char* key, size_t size) {
  if (words_.empty()) return;
  const uint64_t hash = hashOf(key, size);
  // Double hashing: the probes are h1, h1 + h2, h1 + 2 h2, ...
  uint64_t probe = hash;
  // An odd step shares no factor with the bit count, so the probes land on different bits.
  const uint64_t step = (hash >> 32) | 1;
  for (int i = 0; i < kProbes; ++i, probe += step) {
    const uint64_t bit = probe & mask_;
    words_[bit / 64] |= uint64_t(1) << (bit % 64);
  }
}

bool NameFilter::mayHold(const char* key, size_t size) const {
  if (words_.empty()) return true;
  const uint64_t hash = hashOf(key, size);
  uint64_t probe = hash;
  const uint64_t step = (hash >> 32) | 1;
  for (int i = 0; i < kProbes; ++i, probe += step) {
    const uint64_t bit = probe & mask_;
    if (!(words_[bit / 64] & (uint64_t(1) << (bit % 64)))) return false;
  }
  return true;
}
