#pragma once
// The data module's pieces shared between data.cpp, data_sort.cpp and data_filter.cpp.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/command.h"
#include "engine/data.h"
#include "model/cell.h"
#include "model/features.h"

namespace engine::cmd::data {

inline constexpr std::string_view kMergedSort = "To do this, all the merged cells need to be the same size.";
inline constexpr std::string_view kNoFilter = "no filter";
// Rewriting this many cells recalculates the workbook whole instead of cell by cell.
inline constexpr std::size_t kFullRecalcCells = 200'000;
// The active document holds no formula and no table: a command that moves cells or
// writes values has nothing to recalculate or sync, so its large edits skip the whole
// recalculation's scan.
bool computes_nothing(const Session& session);

// A column named by letters (leading "$" skipped, A to XFD) or by a non-negative whole
// number counted from `first` (at most `last`); nothing for anything else.
std::optional<std::uint32_t> column_name(const nlohmann::json& value, std::uint32_t first,
                                         std::uint32_t last = core::addr::kLastCol);

// One sort level: "values", "cellColor" or "fontColor" (any other text ties every
// pair), an optional custom list, the key column (row sort) or row (column sort).
struct SortKey {
  std::string by = "values";
  std::optional<std::vector<std::string>> custom_list;
  std::uint32_t line = 0;
  bool descending = false;
};

// The far corner of a floating object before a sort: the cell under it and the offsets inside.
struct SortCorner {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  double x = 0;
  double y = 0;
};
// The anchor of an object after the lines first..last moved (line p to first + to[p - first]);
// `sheet` is the sheet after the move.
model::features::Anchor sorted_anchor(const model::sheet::Sheet& sheet, const model::features::Anchor& anchor,
                                      const SortCorner& corner, bool columns, std::uint32_t first, std::uint32_t last,
                                      const std::vector<std::uint32_t>& to);

std::expected<nlohmann::json, EngineError> do_sort(Session& session, RangeRef range, bool header,
                                                   const std::vector<SortKey>& keys, bool columns, bool match_case);
// With match case: at the first differing character the lower-case one comes first.
std::weak_ordering case_order(std::string_view a, std::string_view b);

std::expected<nlohmann::json, EngineError> quick_sort(Session& session, const nlohmann::json& params, bool ascending);
std::expected<nlohmann::json, EngineError> sort(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> toggle_filter(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> filter_by(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> clear_filter(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> reapply(Session& session, const nlohmann::json& params);

// The data range on the active sheet, with that sheet.
struct ActiveRange {
  RangeRef range;
  std::size_t sheet = 0;
  const model::sheet::Sheet* sheet_ptr = nullptr;
};
std::expected<ActiveRange, EngineError> active_data_range(const Session& session, const nlohmann::json& params);

// A cell moved from `from` to `dest` with its relative references (and array range) moved along.
model::cell::Cell moved_cell(core::addr::CellRef from, core::addr::CellRef dest, model::cell::Cell cell);

std::expected<nlohmann::json, EngineError> validation(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> validate_cmd(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> circle_invalid(Session& session, const nlohmann::json& params);

// The axis and the first and last line an outline command works on.
struct OutlineLines {
  bool columns = false;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
OutlineLines outline_lines(const Session& session, const nlohmann::json& params);
// Raises (group) or lowers the outline level of lines first..last.
void group_lines(model::features::LineMap& lines, std::uint32_t first, std::uint32_t last, bool group);
std::expected<nlohmann::json, EngineError> group_cmd(Session& session, const nlohmann::json& params, bool group);
std::expected<nlohmann::json, EngineError> detail(Session& session, const nlohmann::json& params, bool hide);
std::expected<nlohmann::json, EngineError> show_levels(Session& session, const nlohmann::json& params);

std::expected<nlohmann::json, EngineError> subtotal(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> text_to_columns(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> remove_duplicates(Session& session, const nlohmann::json& params);
// Splits rows of `width` key values each (row-major; null for an empty cell) into the
// first row of each key and the rows repeating an earlier one, both in row order.
// Keys compare by value: numbers by value, texts without regard to case. `row_hash`
// must give equal keys equal hashes; different keys may share one.
using RowHash = std::uint64_t (*)(const core::value::Value* const* row, std::size_t width);
std::uint64_t key_row_hash(const core::value::Value* const* row, std::size_t width);
void first_of_each_key(std::span<const core::value::Value* const> values, std::size_t width, RowHash row_hash,
                       std::vector<std::uint32_t>& kept, std::vector<std::uint32_t>& dropped);
// The fields of one text: delimiters outside the qualifier's stretches end a field.
std::vector<std::string> split_delimited(std::string_view text, std::u32string_view delimiters, bool consecutive,
                                         char32_t qualifier);

}  // namespace engine::cmd::data
