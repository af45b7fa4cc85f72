/*
 * Computes XXH64 piece by piece and turns the result into hex and back. add() runs whole 32-byte
 * stripes through four lanes and holds the 0 to 31 bytes left over in pending_. value() merges the
 * lanes, the total length and that tail into a local hash, changing no member, which is why adding
 * may go on afterwards.
 */
#include "text/checksum.h"

#include <cstring>

namespace {

// The algorithm fixes these primes and every rotation below; changing one changes the checksums,
// and recorded ones no longer match.
const uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
const uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
const uint64_t kPrime3 = 0x165667B19E3779F9ULL;
const uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
const uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// `bits` must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
inline uint64_t rotateLeft(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// Little-endian loads, whatever the host's byte order and the alignment;
// the compiler makes each one a single load on a little-endian machine.
inline uint64_t load64(const unsigned char* p) {
  // Each byte is widened before its shift, as a shift by 32 or more is undefined on an int.
  return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 |
         static_cast<uint64_t>(p[2]) << 16 | static_cast<uint64_t>(p[3]) << 24 |
         static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[5]) << 40 |
         static_cast<uint64_t>(p[6]) << 48 | static_cast<uint64_t>(p[7]) << 56;
}

inline uint32_t load32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t round(uint64_t lane, uint64_t input) {
  lane += input * kPrime2;
  lane = rotateLeft(lane, 31);
  return lane * kPrime1;
}

inline uint64_t mergeLane(uint64_t hash, uint64_t lane) {
  hash ^= round(0, lane);
  return hash * kPrime1 + kPrime4;
}

}  // namespace

void Checksum::stripe(const unsigned char* p) {
  lane_[0] = round(lane_[0], load64(p));
  lane_[1] = round(lane_[1], load64(p + 8));
  lane_[2] = round(lane_[2], load64(p + 16));
  lane_[3] = round(lane_[3], load64(p + 24));
}

void Checksum::add(const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  total_ += n;
  // Bytes held from earlier calls come first in the stream, so their stripe is completed before
  // anything else. With 20 held and 50 new, 12 complete it, 32 go straight through the lanes and 6
  // are held.
  if (pendingSize_ > 0) {
    size_t take = 32 - pendingSize_ < n ? 32 - pendingSize_ : n;
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    n -= take;
    if (pendingSize_ < 32) return;
    stripe(pending_);
    pendingSize_ = 0;
  }
  // Whole stripes straight from the caller's bytes, the lanes in registers.
  if (n >= 32) {
    uint64_t a = lane_[0], b = lane_[1], c = lane_[2], d = lane_[3];
    // Rounds down to whole stripes: 70 bytes give 64.
    const unsigned char* end = p + (n & ~static_cast<size_t>(31));
    for (; p < end; p += 32) {
      a = round(a, load64(p));
      b = round(b, load64(p + 8));
      c = round(c, load64(p + 16));
      d = round(d, load64(p + 24));
    }
    lane_[0] = a;
    lane_[1] = b;
    lane_[2] = c;
    lane_[3] = d;
    n &= 31;
  }
  // Nothing is pending at this point, so the rest goes to the front.
  if (n > 0) {
    std::memcpy(pending_, p, n);
    pendingSize_ = n;
  }
}

uint64_t Checksum::value() const {
  uint64_t hash;
  // Asks for the total, not the pending size: after exactly 32 bytes nothing is pending, yet the
  // lanes hold the data.
  if (total_ >= 32) {
    hash = rotateLeft(lane_[0], 1) + rotateLeft(lane_[1], 7) + rotateLeft(lane_[2], 12) +
           rotateLeft(lane_[3], 18);
    for (uint64_t lane : lane_) hash = mergeLane(hash, lane);
  } else {
    hash = kPrime5;  // the seed, 0, plus the fifth prime
  }
  hash += total_;
  const unsigned char* p = pending_;
  size_t left = pendingSize_;
  // At most 31 bytes are left: three steps of 8, one of 4 and three single bytes.
  for (; left >= 8; p += 8, left -= 8) {
    hash ^= round(0, load64(p));
    hash = rotateLeft(hash, 27) * kPrime1 + kPrime4;
  }
  if (left >= 4) {
    hash ^= static_cast<uint64_t>(load32(p)) * kPrime1;
    hash = rotateLeft(hash, 23) * kPrime2 + kPrime3;
    p += 4;
    left -= 4;
  }
  for (; left > 0; ++p, --left) {
    hash ^= *p * kPrime5;
    hash = rotateLeft(hash, 11) * kPrime1;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

uint64_t checksumOf(const void* data, size_t n) {
  Checksum sum;
  sum.add(data, n);
  return sum.value();
}

std::string checksumHex(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, lowest digit first, so small values keep their leading zeros. `i` is
  // signed so that the loop can end below 0.
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

bool parseChecksumHex(const std::string& text, uint64_t* value) {
  if (text.size() != 16) return false;
  // Collected apart, so `*value` stays untouched when a later character is refused.
  uint64_t parsed = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return false;
    // Sixteen digits of 4 bits fill the 64 bits exactly, so no digit is shifted out.
    parsed = parsed << 4 | static_cast<uint64_t>(digit);
  }
  *value = parsed;
  return true;
}
