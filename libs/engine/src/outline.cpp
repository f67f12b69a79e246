/*
 * Turns the outline levels stored on runs of lines into groups, in one pass over the map in line
 * order. A line of level 3 belongs to open groups at levels 1, 2 and 3, and a group counts as
 * hidden when all its lines are.
 */
#include "engine/outline.h"

#include <algorithm>
#include <array>
#include <optional>

namespace engine::outline {

std::vector<OutlineGroup> groups(const model::features::LineMap& lines) {
  struct Open {
    std::uint32_t first;
    bool hidden;
  };
  constexpr std::uint8_t kMaxLevel = 7;
  std::array<std::optional<Open>, kMaxLevel + 1> open{};  // by level; slot 0 unused
  std::vector<OutlineGroup> out;
  std::optional<std::uint32_t> prev;
  auto close_above = [&](std::uint8_t level, std::uint32_t last) {
    for (std::uint8_t l = kMaxLevel; l > level; --l)
      if (open[l]) {
        out.push_back({open[l]->first, last, l, open[l]->hidden});
        open[l].reset();
      }
  };
  // The later lines of a run change nothing the first one did not.
  for (const auto& [n, run] : lines) {
    const auto& info = run.info;
    if (info.outline == 0) continue;
    const auto level = static_cast<std::uint8_t>(std::min<unsigned>(info.outline, kMaxLevel));
    if (prev) close_above(*prev == UINT32_MAX || n != *prev + 1 ? 0 : level, *prev);
    for (std::uint8_t l = 1; l <= level; ++l) {
      if (open[l])
        open[l]->hidden = open[l]->hidden && info.hidden;
      else
        open[l] = Open{n, info.hidden};
    }
    prev = run.last;
  }
  if (prev) close_above(0, *prev);
  return out;
}

}  // namespace engine::outline
