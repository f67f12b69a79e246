#pragma once
// The engine's texts of a cell: what the grid shows, the formatted value, the text
// offered for editing, the clipboard text of a range; the selection statistics; and
// the process-wide cache of parsed number formats.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "numfmt/numfmt.h"

namespace core::value {
class Value;
}
namespace model::workbook {
class Workbook;
}
namespace model::sheet {
class Sheet;
}

namespace engine::display {

using core::addr::CellRef;
using core::addr::RangeRef;

// The shared parsed format of a code (bounded cache, cleared whole when full).
numfmt::NumberFormat parsed(std::string_view code);
std::size_t parsed_cache_size();

std::string cell_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::uint32_t row,
                      std::uint32_t col);
std::string value_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::uint32_t row,
                       std::uint32_t col);
// value_text over many positions of one sheet: each style's format is parsed once.
class ValueTexts {
 public:
  ValueTexts(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet);
  std::string operator()(std::uint32_t row, std::uint32_t col);
  // The same, given the cell's value as `Sheet::value_ref` finds it.
  std::string operator()(std::uint32_t row, std::uint32_t col, const core::value::Value* value);
  // A value (none: empty) in the number format of style `style`.
  std::string in_style(const core::value::Value* value, std::uint32_t style);

 private:
  const model::workbook::Workbook& wb_;
  const model::sheet::Sheet& sheet_;
  std::vector<std::optional<numfmt::NumberFormat>> by_style_;
};

std::string edit_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::uint32_t row,
                      std::uint32_t col);
bool formula_hidden(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::uint32_t row,
                    std::uint32_t col);

// Clipboard text of a range: tab-separated, one line per visible row.
struct RangeText {
  std::string text;
  bool truncated = false;  // the range held more cells or text than the clipboard takes
};
inline constexpr std::uint64_t kClipboardCells = 2'000'000;
// The clipboard's text stops before the row that would take it past 256 MiB.
inline constexpr std::uint64_t kClipboardTextBytes = 268'435'456;
RangeText range_text(const model::workbook::Workbook& wb, std::size_t sheet, RangeRef range);

struct Stats {
  std::uint64_t count = 0;
  std::uint64_t numeric = 0;
  double sum = 0;
  double min = 0;
  double max = 0;
  std::optional<double> average;

  nlohmann::json to_json() const;
};
Stats stats(const model::sheet::Sheet& sheet, const std::vector<RangeRef>& ranges);

}  // namespace engine::display
