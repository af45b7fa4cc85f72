// After a run: the files in the run's download folders that no DIR file of
// the run lists, as the DIR files stand then, said as "Orphan PATH" lines
// in sorted order, with the host's path and the name as spelt on disk. The
// names the DIR files list go to a name store, the orphans' paths to a
// sorter on the run's temporary storage: memory stays bounded however many
// files there are. A file whose name is no DOS file name, and that has no
// 8.3 alias that is one, cannot be listed by any entry; it is an orphan
// without a lookup.
#ifndef DIRWEED_APP_ORPHAN_SEARCH_H_
#define DIRWEED_APP_ORPHAN_SEARCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "report/context.h"

class OrphanSearch {
 public:
  explicit OrphanSearch(const Context& ctx) : ctx_(ctx) {}

  // Says the orphans of `folders` (host paths; one named twice is listed
  // once) among the files no DIR file of `dirFiles` (host paths) lists.
  // False when something could not be read, said: a DIR file that cannot
  // be read says no orphan at all (a file it lists would be taken for
  // one); a folder that cannot be listed is said, and the others are
  // still searched.
  bool run(const std::vector<std::string>& dirFiles, const std::vector<std::string>& folders);
  // The orphans said.
  uint64_t count() const { return count_; }
  // Whether the orphans said are all there are: false when the search gave
  // up, or a folder could not be listed.
  bool said() const { return said_; }

 private:
  const Context ctx_;
  uint64_t count_ = 0;
  bool said_ = false;
};

#endif  // DIRWEED_APP_ORPHAN_SEARCH_H_
