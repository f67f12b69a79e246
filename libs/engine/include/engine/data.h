#pragma once
// What the data commands lend the rest of the program: the block a data command
// works on, the header guess, and the AutoFilter's evaluation and drop-down list.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "core/value.h"
#include "engine/error.h"

namespace engine {
class Session;
}
namespace engine::cmd {
struct Ctx;
}
namespace model::sheet {
class Sheet;
}
namespace model::style {
class StyleTable;
}
namespace model::workbook {
class Workbook;
}

namespace engine::cmd::data {

using core::addr::RangeRef;

// "range", else the active cell's table (without its totals row), else a selected
// block cut to the used range, else the current region around the active cell.
std::expected<RangeRef, EngineError> data_range(const Session& session, const nlohmann::json& params);
// Whether the range's first row is a header: the table's flag, else votes of text over
// non-text and of a boldness change between the first two rows.
bool guess_header(const model::style::StyleTable& styles, const model::sheet::Sheet& sheet, RangeRef range);

// Applies the sheet's AutoFilter to the hidden flags of its data rows (nothing without one).
void apply_filter(Ctx& ctx, std::size_t sheet);
// One custom condition: `op` with operand `operand` against a cell of this kind,
// display text and number.
bool custom_ok(core::value::Kind kind, std::string_view text, double number, std::string_view op,
               std::string_view operand);
// The distinct display texts of a column's AutoFilter data rows in list order, each with
// whether the column's value criterion lets it through; empty without an AutoFilter.
std::vector<std::pair<std::string, bool>> filter_values(const model::workbook::Workbook& wb, std::size_t sheet,
                                                        std::uint32_t col);

}  // namespace engine::cmd::data
