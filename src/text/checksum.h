// XXH64 with seed 0: a fast 64-bit checksum of a byte stream, fed in any
// pieces. It tells a torn or damaged record from a whole one; it is no
// defence against anyone who means harm.
#ifndef DIRWEED_TEXT_CHECKSUM_H_
#define DIRWEED_TEXT_CHECKSUM_H_

#include <cstddef>
#include <cstdint>
#include <string>

class Checksum {
 public:
  // Takes the next `n` bytes of the stream. The value depends only on the
  // bytes, not on how they were cut into calls.
  void add(const void* data, size_t n);
  void add(const std::string& bytes) { add(bytes.data(), bytes.size()); }
  // The checksum of every byte added so far; more may be added after.
  uint64_t value() const;

 private:
  void stripe(const unsigned char* p);

  // The four lanes, set up for seed 0.
  uint64_t lane_[4] = {0x9E3779B185EBCA87ULL + 0xC2B2AE3D27D4EB4FULL, 0xC2B2AE3D27D4EB4FULL, 0,
                       0 - 0x9E3779B185EBCA87ULL};
  uint64_t total_ = 0;
  // The bytes of a stripe not yet whole.
  unsigned char pending_[32] = {};
  size_t pendingSize_ = 0;
};

// The checksum of `bytes` at once.
uint64_t checksumOf(const void* data, size_t n);
inline uint64_t checksumOf(const std::string& bytes) {
  return checksumOf(bytes.data(), bytes.size());
}

// 16 lower-case hex digits, the highest first.
std::string checksumHex(uint64_t value);
// The other way: false unless `text` is exactly 16 lower-case hex digits.
bool parseChecksumHex(const std::string& text, uint64_t* value);

#endif  // DIRWEED_TEXT_CHECKSUM_H_
