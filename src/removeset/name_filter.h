// A Bloom filter over the listed names, in front of the name file: a name
// it says no to is surely not listed, and needs no look into the file. It
// takes about ten bits a name, and never more than 1 MiB however long the
// list; past about 840,000 names it says yes to more unlisted names, which
// the name file then answers.
#ifndef DIRWEED_REMOVESET_NAME_FILTER_H_
#define DIRWEED_REMOVESET_NAME_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

class NameFilter {
 public:
  static const size_t kMaxBytes = 1 << 20;

  // Sizes the filter for `names` names; it then holds none.
  void prepare(uint64_t names);
  // `key` is a name as its record stores it: `size` bytes, NUL-padded.
  void add(const char* key, size_t size);
  // False only when the name was never added. True before prepare().
  bool mayHold(const char* key, size_t size) const;

 private:
  static const int kProbes = 7;
  std::vector<uint64_t> words_;
  uint64_t mask_ = 0;  // bits - 1; the bit count is a power of two
};

#endif  // DIRWEED_REMOVESET_NAME_FILTER_H_
