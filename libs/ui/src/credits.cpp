// Sorting, counting and summarising the credits.
#include "ui/credits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text.h"

namespace ui::credits {

namespace credits_detail {

constexpr std::string_view kMinus = "\u2212";

// Indexed by the sort key, so the order must follow the cases of compare: index 5 is "Line delta"
// here and the delta comparison there.
constexpr std::string_view kSortLabels[kSortKeys] = {
    "Name (A\u2013Z)", "Merged PRs", "Commits", "Lines added", "Lines deleted", "Line delta",
    "Binary assets added", "Binary assets removed", "First commit", "Last commit"};

// Leading @ signs and letter case are dropped so that the handle "@Zed" sorts beside a display
// name "zed".
std::string sort_name(const Contributor& c, Names names) {
  std::string s = shown_name(c, names);
  std::size_t at = 0;
  while (at < s.size() && s[at] == '@') ++at;
  return core::text::to_lower(std::string_view(s).substr(at));
}

std::weak_ordering by_number(std::uint64_t a, std::uint64_t b) { return a <=> b; }

// Empty timestamps after every dated one.
std::weak_ordering by_time(std::string_view a, std::string_view b) {
  // Two empty strings fall through and compare equal. Dated ones compare as text, which is date
  // order as long as the timestamps share one year-first format.
  if (a.empty() != b.empty()) return a.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  return a <=> b;
}

// The difference of two unsigned 64-bit counts can reach about 1.8e19 either way, beyond a signed
// 64-bit integer.
__int128 delta(const Contributor& c) { return static_cast<__int128>(c.lines_added) - static_cast<__int128>(c.lines_deleted); }

}  // namespace credits_detail

using namespace credits_detail;

std::string group(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 has 6 left at i = 1 and
    // 3 at i = 4, giving 1,234,567. Testing i first prevents a leading comma on 123456.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string signed_text(__int128 n) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Adding one before negating keeps the lowest __int128 value from overflowing: -5 becomes 4,
  // then 5. The result is capped at the 64-bit maximum that group accepts, and zero shows as +0.
  unsigned __int128 mag = n < 0 ? static_cast<unsigned __int128>(-(n + 1)) + 1 : static_cast<unsigned __int128>(n);
  std::uint64_t shown = mag > kMax ? kMax : static_cast<std::uint64_t>(mag);
  return (n < 0 ? std::string(kMinus) : std::string("+")) + group(shown);
}

std::string date_shown(std::string_view ts) {
  if (ts.empty()) return "\u2014";
  // The cut must fall before a lead byte (or the end), never inside a character.
  if (ts.size() >= 10 && (ts.size() == 10 || (static_cast<unsigned char>(ts[10]) & 0xC0) != 0x80))
    return std::string(ts.substr(0, 10));
  return std::string(ts);
}

// Falls back to the handle when the chosen kind of name isn't set.
std::string shown_name(const Contributor& c, Names names) {
  if (names == Names::DisplayName && c.display_name) return std::string(*c.display_name);
  if (names == Names::RealName && c.real_name) return std::string(*c.real_name);
  return "@" + std::string(c.handle);
}

std::string_view sort_label(std::uint8_t key) noexcept { return key < kSortKeys ? kSortLabels[key] : std::string_view(); }

std::string Contributor::summary() const {
  std::string s = "@" + std::string(handle) + ": " + group(prs) + " PRs, " + group(commits) + " commits, +" +
                  group(lines_added) + " / " + std::string(kMinus) + group(lines_deleted) + " lines (\u0394 " +
                  signed_text(delta(*this)) + "), +" + group(assets_added) + " / " + std::string(kMinus) +
                  group(assets_removed) + " binary assets, " + date_shown(first) + " \u2013 " + date_shown(last);
  return s;
}

// An unknown key makes all rows equivalent, which leaves the order in sorted to its tie-breaks.
std::weak_ordering compare(const Contributor& a, const Contributor& b, Names names, std::uint8_t key) {
  switch (key) {
    case 0: return sort_name(a, names) <=> sort_name(b, names);
    case 1: return by_number(a.prs, b.prs);
    case 2: return by_number(a.commits, b.commits);
    case 3: return by_number(a.lines_added, b.lines_added);
    case 4: return by_number(a.lines_deleted, b.lines_deleted);
    case 5: {
      auto x = delta(a), y = delta(b);
      return x < y ? std::weak_ordering::less : x > y ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }
    case 6: return by_number(a.assets_added, b.assets_added);
    case 7: return by_number(a.assets_removed, b.assets_removed);
    case 8: return by_time(a.first, b.first);
    case 9: return by_time(a.last, b.last);
    default: return std::weak_ordering::equivalent;
  }
}

// The result points into table, so it is usable only while those elements stay alive and in place.
std::vector<const Contributor*> sorted(std::span<const Contributor> table, Names names, std::uint8_t key,
                                       bool ascending) {
  std::vector<const Contributor*> out;
  out.reserve(table.size());
  for (const auto& c : table) out.push_back(&c);
  std::stable_sort(out.begin(), out.end(), [&](const Contributor* a, const Contributor* b) {
    auto primary = compare(*a, *b, names, key);
    // Direction applies to the chosen column alone; ties run by ascending name, then handle. In
    // descending order empty timestamps therefore come first.
    if (primary != 0) return ascending ? primary < 0 : primary > 0;
    auto by_name = compare(*a, *b, names, kSortName);
    if (by_name != 0) return by_name < 0;
    return a->handle < b->handle;
  });
  return out;
}

// Measures against the larger total. Converting to long double before multiplying by 100 avoids
// 64-bit overflow. 1 of 3 gives 33%, and 1 of 200 rounds from 0.5 up to 1%.
std::string share(std::uint64_t commits, std::uint64_t contributors_total, std::uint64_t models_total) {
  std::uint64_t d = std::max(contributors_total, models_total);
  if (d == 0) return "0%";
  long double pct = static_cast<long double>(commits) * 100.0L / static_cast<long double>(d);
  return std::to_string(static_cast<std::uint64_t>(std::llround(pct))) + "%";
}

View header_clicked(View v, std::uint8_t column) noexcept {
  if (column >= kSortKeys) return v;
  if (v.sort == column) {
    v.ascending = !v.ascending;
  } else {
    v.sort = column;
    // A newly chosen column starts with names from A and dates from the earliest, but counts from
    // the largest.
    v.ascending = column == kSortName || column == kSortFirst || column == kSortLast;
  }
  return v;
}

}  // namespace ui::credits
