#pragma once
// Series resolution: a stored chart's series texts (references, formulas, literal lists)
// evaluated against the workbook into the plain data layout draws. Never fails and never
// stores anything; every list is bounded.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/data.h"
#include "core/addr.h"
#include "core/value.h"

namespace model::workbook {
class Workbook;
}
namespace model::sheet {
class Sheet;
}

namespace chart::resolve {

inline constexpr std::size_t kMaxSeries = 255;
inline constexpr std::size_t kMaxTrendlines = 16;
inline constexpr std::size_t kMaxValues = 100000;
inline constexpr int kMaxDepth = 4;
inline constexpr std::size_t kMaxNamePieces = 8;

ChartData resolve(const model::workbook::Workbook& wb, std::size_t sheet, const model::features::Chart& chart);

// A reference text ("B2:B9", "'My sheet'!A:A", "=Data!$A$1"): its sheet and range.
std::optional<std::pair<std::size_t, core::addr::RangeRef>> parse_ref(
    std::span<const std::shared_ptr<const model::sheet::Sheet>> sheets, std::size_t sheet, std::string_view text);

// The values of a list text: a formula, or parenthesised lists of them (flattened).
std::vector<core::value::Value> eval_list_in(const model::workbook::Workbook& wb, std::size_t sheet,
                                             std::string_view text, int depth);

// One entry per value: the number when it is a finite one, else absent.
std::vector<std::optional<double>> nums(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view text);

// The plain text of a value (General numbers, "TRUE", error literals).
std::string value_text(const core::value::Value& v);

// The labels of a categories list: numbers in date- or otherwise formatted cells of a
// referenced range render through their cell's format.
std::vector<std::string> category_texts(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view text,
                                        std::span<const core::value::Value> values);

}  // namespace chart::resolve
