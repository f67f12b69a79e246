#pragma once
// The about box's credits: the contributor and model tables built into the program, how
// they are sorted, summarised and counted, and the Contributors page's view choices,
// kept in widget memory (under `toolkit_memory::kCreditsView`) from one frame to the
// next and never saved.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui::credits {

// How contributor names are shown: "Username", "Display name" or "Real name".
enum class Names : std::uint8_t { Username, DisplayName, RealName };
// "Grab bag" or "Table".
enum class Layout : std::uint8_t { GrabBag, Table };

inline constexpr std::uint8_t kSortName = 0, kSortDelta = 5, kSortFirst = 8, kSortLast = 9, kSortKeys = 10;

struct View {
  bool ascending = true;
  Layout kind = Layout::GrabBag;
  Names names = Names::Username;
  std::uint8_t sort = kSortFirst;  // a sort key, 0 to 9 (see `sort_label`)
  friend bool operator==(const View&, const View&) = default;
};

struct Contributor {
  std::string_view handle;
  std::string_view first;  // ISO 8601 UTC time of the first commit, may be empty
  std::string_view last;
  std::optional<std::string_view> display_name;
  std::optional<std::string_view> real_name;
  std::uint64_t prs = 0;
  std::uint64_t commits = 0;
  std::uint64_t lines_added = 0;
  std::uint64_t lines_deleted = 0;
  std::uint64_t assets_added = 0;
  std::uint64_t assets_removed = 0;

  // "@{}: {} PRs, {} commits, +{} / −{} lines (Δ {}), +{} / −{} binary assets, {} – {}".
  std::string summary() const;
};

struct ModelCredit {
  std::string_view company;
  std::string_view model;
  std::string_view version;
  std::uint64_t commits = 0;
  std::uint64_t lines_added = 0;
  std::uint64_t lines_deleted = 0;
};

// The built-in tables (build data) and the contributors' commit total.
std::span<const Contributor> contributors() noexcept;
std::uint64_t contributors_commits() noexcept;
std::span<const ModelCredit> models() noexcept;

// 1234567 → "1,234,567".
std::string group(std::uint64_t n);
// "+{}" from zero up, "−{}" (U+2212) below; a magnitude beyond 64 bits shows the largest
// 64-bit number. (`signed` itself is a keyword.)
std::string signed_text(__int128 n);
// The calendar date of a timestamp: its first 10 bytes when that cuts between
// characters, else the whole text; "—" when empty.
std::string date_shown(std::string_view timestamp);
// The name shown: the chosen display or real name when present, else "@" and the handle.
std::string shown_name(const Contributor& c, Names names);
// The labels of the ten sort keys ("Name (A–Z)" … "Last commit").
std::string_view sort_label(std::uint8_t key) noexcept;

// By the sort key alone.
std::weak_ordering compare(const Contributor& a, const Contributor& b, Names names, std::uint8_t key);
// Stable; ties by the name, then by the handle's bytes, ascending whatever the direction.
std::vector<const Contributor*> sorted(std::span<const Contributor> table, Names names, std::uint8_t key,
                                       bool ascending);
// A model's share of all commits: commits × 100 over the larger of the two totals, to a
// whole number and "%"; "0%" when both totals are 0.
std::string share(std::uint64_t commits, std::uint64_t contributors_total, std::uint64_t models_total);
// A table header click: the same column flips the direction; another becomes the sort
// key, ascending for names and dates, descending for counts.
View header_clicked(View v, std::uint8_t column) noexcept;

}  // namespace ui::credits
