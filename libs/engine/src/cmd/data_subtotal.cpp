// Subtotals: a summary row below every run of equal keys and a grand-total row below
// the list, with SUBTOTAL formulas, bold summary rows and an outline group per run.
// The whole result is one edit, so a refusal leaves the list untouched and one undo
// step takes it all back.
#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/data_parts.h"
#include "cmd/sheet_parts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/workbook.h"
#include "xlsx/import_limits.h"

namespace engine::cmd::data {

namespace {
namespace subtotal_detail {

using Json = nlohmann::json;
using core::value::Value;
using model::cell::Cell;

constexpr std::string_view kNoRows = "There are no rows below the header to subtotal.";

struct Function {
  int number;
  std::string_view word;
};

Function function_of(std::string_view name) {
  if (name == "average") return {1, "Average"};
  if (name == "count") return {3, "Count"};
  if (name == "max") return {4, "Max"};
  if (name == "min") return {5, "Min"};
  if (name == "product") return {6, "Product"};
  return {9, "Total"};
}

struct Group {
  std::uint32_t first;
  std::uint32_t last;
  std::string key;
};

std::string rows_text(std::uint32_t col, std::uint32_t first, std::uint32_t last) {
  const RangeRef r{{first, col}, {last, col}};
  return first == last ? r.start.a1() : r.a1();
}

}  // namespace subtotal_detail
}  // namespace

std::expected<nlohmann::json, EngineError> subtotal(Session& session, const nlohmann::json& params) {
  using namespace subtotal_detail;
  auto list = active_data_range(session, params);
  if (!list) return std::unexpected(list.error());
  const std::size_t si = list->sheet;
  const auto* sheet = list->sheet_ptr;
  const RangeRef l = list->range;
  if (l.start.row >= l.end.row) return std::unexpected(EngineError::msg(std::string(kNoRows)));
  std::uint32_t by = l.start.col;
  if (auto it = params.find("groupBy"); it != params.end())
    if (auto c = column_name(*it, l.start.col)) by = *c;
  const Function fn = function_of(str_param(params, "function").value_or("sum"));
  std::vector<std::uint32_t> columns;
  if (auto it = params.find("columns"); it != params.end() && it->is_array()) {
    for (const auto& c : *it)
      if (auto col = column_name(c, l.start.col)) columns.push_back(*col);
  } else {
    columns.push_back(l.end.col);
  }

  std::vector<Group> groups;
  for (std::uint32_t r = l.start.row + 1;; ++r) {
    std::string key = sheet->value({r, by}).scalar().display();
    if (groups.empty() || key != groups.back().key)
      groups.push_back({r, r, std::move(key)});
    else
      groups.back().last = r;
    if (r == l.end.row) break;
  }
  const auto count = static_cast<std::uint32_t>(groups.size());

  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    // Every row goes in first, one below each group and one below the list; then each
    // group's rows are where they end up: group i lies i rows lower.
    std::vector<std::uint32_t> points;
    points.reserve(count + 1);
    for (const Group& g : groups) points.push_back(g.last + 1);
    points.push_back(l.end.row + 1);
    if (auto r = sheet::insert_rows_in(ctx, si, points); !r) return r;
    auto sp = ctx.sheet_mut(si);
    if (!sp) return std::unexpected(sp.error());
    model::sheet::Sheet& s = **sp;
    auto put_text = [&](CellRef at, std::string text) {
      xlsx::import::cut_cell_text(text);  // a group label as long as a cell holds, and its word
      s.set_cell(at, Cell(Value::text(text), {}, s.style_id(at)));
      ctx.changed.emplace_back(si, at);
    };
    auto put_formula = [&](CellRef at, std::uint32_t col, std::uint32_t first, std::uint32_t last) {
      auto cell = edit::input_to_cell(fmt::format("=SUBTOTAL({},{})", fn.number, rows_text(col, first, last)), si,
                                      at.row, at.col, ctx.workbook);
      if (!cell) return std::expected<void, EngineError>(std::unexpect, cell.error());
      if (*cell) s.set_cell(at, std::move(**cell));
      ctx.changed.emplace_back(si, at);
      return std::expected<void, EngineError>();
    };
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t first = groups[i].first + i, last = groups[i].last + i, sum = last + 1;
      put_text({sum, by}, fmt::format("{} {}", groups[i].key, fn.word));
      for (std::uint32_t col : columns)
        if (auto r = put_formula({sum, col}, col, first, last); !r) return r;
      for (std::uint32_t c = l.start.col;; ++c) {
        const CellRef at{sum, c};
        const auto bold = ctx.workbook.styles.derive(s.style_id(at), [](model::style::Style& st) { st.font.bold = true; });
        if (model::cell::Cell* cell = s.cells.get_mut(at))
          cell->style = bold;
        else
          s.set_cell(at, Cell(Value(), {}, bold));
        if (c == l.end.col) break;
      }
      group_lines(s.rows, first, last, true);
    }
    const std::uint32_t grand = l.end.row + count + 1;
    put_text({grand, by}, fmt::format("Grand {}", fn.word));
    for (std::uint32_t col : columns)
      if (auto r = put_formula({grand, col}, col, l.start.row + 1, grand - 1); !r) return r;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  sheet::cancel_copy_mode(session);
  return Json{{"groups", count}};
}

}  // namespace engine::cmd::data
