#pragma once
// Table column names follow the texts of their header cells; table style names
// give the colours of a table's parts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "model/features.h"
#include "model/style.h"

namespace engine::cmd {
struct Ctx;
}
namespace model::workbook {
class Workbook;
}

namespace engine::tables {

// Brings every table's column names in step with its header cells and rewrites
// structured references to renamed columns; sets full_recalc when a name changed.
void sync_headers(cmd::Ctx& ctx);

// The colours of a table style's parts; absent colours are not drawn.
struct TableLook {
  std::optional<model::style::Color> header_font;
  std::optional<model::style::Color> header_fill;
  std::optional<model::style::Color> band_fill;
  std::optional<model::style::Color> body_fill;
  std::optional<model::style::Color> rule;
  std::optional<model::style::Color> total_rule;
  bool header_bold = true;
  friend bool operator==(const TableLook&, const TableLook&) = default;
};

// ("Light" | "Medium" | "Dark", number >= 1) of a name such as "TableStyleMedium2";
// anything unrecognised is Medium 2.
std::pair<std::string_view, std::uint32_t> parse_style_name(std::string_view name);
TableLook look(std::string_view style_name);
// The style a cell shows because it lies in `table`: its own style with the table's
// fills, fonts and rules laid over it.
model::style::Style table_cell_style(const model::workbook::Workbook& wb, std::size_t sheet,
                                     const model::features::Table& table, std::uint32_t row, std::uint32_t col);

}  // namespace engine::tables
