#pragma once
// What the data commands lend the rest of the program: the block a data command
// works on, the header guess, and the AutoFilter's evaluation and drop-down list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "core/value.h"
#include "engine/error.h"
#include "model/features.h"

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

using core::addr::CellRef;
using core::addr::RangeRef;

// "range", else the active cell's table (without its totals row), else a selected
// block cut to the used range, else the current region around the active cell.
std::expected<RangeRef, EngineError> data_range(const Session& session, const nlohmann::json& params);
// Whether the range's first row is a header: the table's flag, else votes of text over
// non-text and of a boldness change between the first two rows.
bool guess_header(const model::style::StyleTable& styles, const model::sheet::Sheet& sheet, RangeRef range);

// Applies the sheet's AutoFilter to the hidden flags of its data rows (nothing without one).
void apply_filter(Ctx& ctx, std::size_t sheet);
// Applies a filter's criteria to the hidden flags of the data rows below its header row.
void apply_rows(Ctx& ctx, std::size_t sheet, const model::features::AutoFilter& filter);
// One custom condition: `op` with operand `operand` against a cell of this kind,
// display text and number.
bool custom_ok(core::value::Kind kind, std::string_view text, double number, std::string_view op,
               std::string_view operand);
// The distinct display texts of a column's AutoFilter data rows in list order, each with
// whether the column's value criterion lets it through; empty without an AutoFilter.
std::vector<std::pair<std::string, bool>> filter_values(const model::workbook::Workbook& wb, std::size_t sheet,
                                                        std::uint32_t col);
// The same for the filter whose header cell is `header`: the AutoFilter's, else that of a
// table with filter buttons; empty when the cell heads neither.
std::vector<std::pair<std::string, bool>> filter_values(const model::workbook::Workbook& wb, std::size_t sheet,
                                                        CellRef header);
// Whether `header` lies in the header row of the sheet's AutoFilter.
bool heads_autofilter(const model::sheet::Sheet& sheet, CellRef header);
// The table with filter buttons whose header row holds `header`, if any.
const model::features::Table* filter_table_at(const model::sheet::Sheet& sheet, CellRef header);
// The list of `filter_values` for column `col` of any filter range and criteria.
std::vector<std::pair<std::string, bool>> values_in(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet,
                                                    const model::features::AutoFilter& filter, std::uint32_t col);

// ------------------------------------------------------------ data validation

// The parameter names of the comparison operators, of conditional formats and data
// validation alike; an operator's first name is the one given back.
inline constexpr std::pair<std::string_view, model::features::CfOperator> kOperatorNames[] = {
    {"between", model::features::CfOperator::Between},
    {"notBetween", model::features::CfOperator::NotBetween},
    {"equal", model::features::CfOperator::Equal},
    {"notEqual", model::features::CfOperator::NotEqual},
    {"greater", model::features::CfOperator::Greater},
    {"greaterThan", model::features::CfOperator::Greater},
    {"less", model::features::CfOperator::Less},
    {"lessThan", model::features::CfOperator::Less},
    {"greaterOrEqual", model::features::CfOperator::GreaterOrEqual},
    {"greaterThanOrEqual", model::features::CfOperator::GreaterOrEqual},
    {"lessOrEqual", model::features::CfOperator::LessOrEqual},
    {"lessThanOrEqual", model::features::CfOperator::LessOrEqual}};

inline constexpr std::string_view kValidationDefaultMessage =
    "This value doesn't match the data validation restrictions defined for this cell.";

// A refused entry: the governing rule and the message to show.
struct ValidationFailure {
  model::features::Validation rule;
  std::string message;
};
// Nothing when `input` may be typed into (row, col) of the sheet, else the rule it breaks.
std::optional<ValidationFailure> check_validation(const model::workbook::Workbook& wb, std::size_t sheet,
                                                  std::uint32_t row, std::uint32_t col, std::string_view input);
// The rule that governs `at`: the first of the sheet's list one of whose ranges holds it.
const model::features::Validation* governing_rule(const model::sheet::Sheet& sheet, CellRef at);
// The `data.validation` parameters that store `rule` again on its cells.
nlohmann::json validation_params(const model::features::Validation& rule);
// The same with the formulas as they read for the cell `at`, and "at" naming it.
nlohmann::json validation_params(const model::features::Validation& rule, CellRef at);
// A formula of `rule` written for the cell `from` as it reads for `to` (a list's source
// reads the same everywhere).
std::string move_rule_formula(const model::features::Validation& rule, std::string_view text, CellRef from,
                              CellRef to);
// How many rules reach into `ranges`, and whether some of their cells have none.
struct RulesIn {
  std::size_t rules = 0;
  bool uncovered = false;
};
RulesIn rules_in(const model::sheet::Sheet& sheet, const std::vector<RangeRef>& ranges);
// The items of a list rule, evaluated at the rule's first cell when the source is a reference or a name.
std::vector<std::string> list_items(const model::workbook::Workbook& wb, std::size_t sheet,
                                    const model::features::Validation& rule);
// Takes the cells of `ranges` out of every rule; rules left without a range are dropped.
void remove_validation_cells(std::vector<model::features::Validation>& rules, const std::vector<RangeRef>& ranges);
// What remains of `a` without `b`: above, below, left, right (each only when not empty).
std::vector<RangeRef> subtract_range(const RangeRef& a, const RangeRef& b);
// Whether `v` passes `op` with the bounds; a missing first bound (or second, for the
// two-bound operators) fails.
bool compare_op(model::features::CfOperator op, double v, std::optional<double> a, std::optional<double> b);

}  // namespace engine::cmd::data
