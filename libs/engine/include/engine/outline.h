#pragma once
// Outline groups, recomputed from the row or column settings whenever they are needed.
#include <cstdint>
#include <vector>

#include "model/features.h"

namespace engine::outline {

struct OutlineGroup {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint8_t level = 0;  // 1 to 7
  bool hidden = false;     // every line of the group is hidden
  friend bool operator==(const OutlineGroup&, const OutlineGroup&) = default;
};

// The groups of one axis's settings, in the order they end (inner groups before the
// outer groups ending on the same line). A gap of one line ends every group; levels
// above 7 count as 7.
std::vector<OutlineGroup> groups(const model::features::LineMap& lines);

}  // namespace engine::outline
