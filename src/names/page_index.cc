/*
 * Maps a name to the range of pages that may hold it, by binary search over the kept first names.
 */
#include "names/page_index.h"

#include <algorithm>

#include "names/name_merge.h"

void PageIndex::prepare(int64_t pages, size_t maxKeys) {
  // Ten pages with three keys give stride 4, keeping pages 0, 4 and 8.
  stride_ = 1;
  while ((pages + stride_ - 1) / stride_ > static_cast<int64_t>(maxKeys)) stride_ *= 2;
  keys_.clear();
  keys_.reserve(static_cast<size_t>((pages + stride_ - 1) / stride_));
}

bool PageIndex::range(const char* name, int64_t pages, int64_t* first, int64_t* last) const {
  // The last kept page whose first name is not above `name`.
  auto after = std::upper_bound(
      keys_.begin(), keys_.end(), name,
      [](const char* key, const NameRecord& record) { return compareRecords(key, &record) < 0; });
  if (after == keys_.begin()) return false;
  // There, kept entry 2 gives pages 8 to 9, cut at the end.
  const int64_t kept = static_cast<int64_t>(after - keys_.begin()) - 1;
  *first = kept * stride_;
  *last = std::min(pages - 1, *first + stride_ - 1);
  return true;
}
