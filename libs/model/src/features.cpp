/*
 * Holds the rules behind several sheet features: icon-set thresholds, table column lookup,
 * protection passwords and splitting a range into lines. The record list MODEL_FEATURES_RECORDS is
 * expanded twice, for JSON writers and then readers, so a type added there needs both to compile.
 */
#include "model/features.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "json_traits.h"

namespace model::features {

std::vector<CfValueKind> default_icon_thresholds(std::string_view set) {
  std::size_t n = 3;
  // A leading digit sets the count, clamped to 3..5: '4' gives 4, '9' gives 5, and no digit leaves
  // 3.
  if (!set.empty() && set.front() >= '0' && set.front() <= '9') n = std::clamp<std::size_t>(set.front() - '0', 3, 5);
  std::vector<CfValueKind> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& k = out.emplace_back();
    // Three icons give 0, 33 and 67 percent; four give 0, 25, 50 and 75.
    k.v.emplace<CfValueKind::Percent>(CfValueKind::Percent{std::round(100.0 * double(i) / double(n))});
  }
  return out;
}

std::optional<std::size_t> Table::column_index(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (core::text::iequals_ascii(columns[i].name, name)) return i;
  return std::nullopt;
}

std::uint64_t legacy_fnv_hash(std::string_view text) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a 64-bit offset basis
  // Reading bytes as unsigned keeps those above 127 from sign-extending into the hash.
  for (unsigned char b : text) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::expected<bool, std::string> SheetProtection::check_password(std::string_view pw) const {
  // The newer record decides alone when present; the legacy hash counts only without it, and with
  // neither any password passes.
  if (password) return password->verify(pw);
  if (password_hash) return legacy_fnv_hash(pw) == *password_hash;
  return true;
}

#define MODEL_FEATURES_DEFINE_WRITER(T) \
  void to_json(nlohmann::ordered_json& j, const T& v) { jsonio::put(j, v); }
MODEL_FEATURES_RECORDS(MODEL_FEATURES_DEFINE_WRITER)
#undef MODEL_FEATURES_DEFINE_WRITER

std::vector<core::addr::RangeRef> category_lines(const core::addr::RangeRef& r) {
  // Widened to 64 bits so the + 1 cannot wrap; reversed ranges are rejected below before these
  // counts matter.
  const std::uint64_t rows = std::uint64_t(r.end.row) - r.start.row + 1, cols = std::uint64_t(r.end.col) - r.start.col + 1;
  std::vector<core::addr::RangeRef> out;
  if (r.end.row < r.start.row || r.end.col < r.start.col || rows < 2 || cols < 2) return out;
  // Lines run along the longer side, ties going to columns: 5 rows by 2 columns gives two column
  // ranges.
  if (rows >= cols)
    for (std::uint32_t c = r.start.col; c <= r.end.col; ++c) out.push_back({{r.start.row, c}, {r.end.row, c}});
  else
    for (std::uint32_t row = r.start.row; row <= r.end.row; ++row) out.push_back({{row, r.start.col}, {row, r.end.col}});
  return out;
}

}  // namespace model::features

#define MODEL_FEATURES_DEFINE_READER(T)                                                                      \
  template <>                                                                                                \
  std::expected<model::features::T, std::string> model::from_json<model::features::T>(                      \
      const nlohmann::ordered_json& j) {                                                                     \
    return model::jsonio::read<model::features::T>(j);                                                       \
  }
MODEL_FEATURES_RECORDS(MODEL_FEATURES_DEFINE_READER)
#undef MODEL_FEATURES_DEFINE_READER
