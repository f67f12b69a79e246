// The credits built into this copy: the project's contributors and the models credited.
// Build data, refreshed from the repository's history by hand.
#include "ui/credits.h"

namespace ui::credits {

namespace credits_data_detail {

constexpr Contributor kContributors[] = {
    {"maintainers", "2026-12-13T07:51:21Z", "2026-12-14T10:50:16Z", "Seed maintainers", std::nullopt, 161, 693,
     208820, 9337, 0, 0},
};

constexpr std::uint64_t total_commits() {
  std::uint64_t n = 0;
  for (const auto& c : kContributors) n += c.commits;
  return n;
}

constexpr std::uint64_t kCommits = total_commits();

}  // namespace credits_data_detail

std::span<const Contributor> contributors() noexcept { return credits_data_detail::kContributors; }
std::uint64_t contributors_commits() noexcept { return credits_data_detail::kCommits; }
std::span<const ModelCredit> models() noexcept { return {}; }

}  // namespace ui::credits
