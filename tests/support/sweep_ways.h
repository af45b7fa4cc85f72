// The ways the kill and fault sweeps of the seam run the scene, as test
// parameters: whether the file system lacks hard links (names tunnel, as
// on FAT under Windows), whether the run weeds by the entries whose file
// is gone instead of by the list, and the shard of the sweep's points.
#ifndef DIRWEED_SUPPORT_SWEEP_WAYS_H_
#define DIRWEED_SUPPORT_SWEEP_WAYS_H_

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

using SweepWay = std::tuple<bool, bool, int>;

// Every way, each in `shards` shards. Weeding by missing files makes other
// calls before the rewrite, not another rewrite: it is swept with hard
// links only.
inline std::vector<SweepWay> sweepWays(int shards) {
  std::vector<SweepWay> all;
  for (const auto& way :
       {std::make_pair(false, false), std::make_pair(true, false), std::make_pair(false, true)})
    for (int shard = 0; shard < shards; ++shard) all.emplace_back(way.first, way.second, shard);
  return all;
}

// "WithHardLinks_ByMissingFiles_Shard2" and the like.
inline std::string sweepWayName(const testing::TestParamInfo<SweepWay>& info) {
  return std::string(std::get<0>(info.param) ? "WithoutHardLinks" : "WithHardLinks") +
         (std::get<1>(info.param) ? "_ByMissingFiles" : "") + "_Shard" +
         std::to_string(std::get<2>(info.param));
}

#endif  // DIRWEED_SUPPORT_SWEEP_WAYS_H_
