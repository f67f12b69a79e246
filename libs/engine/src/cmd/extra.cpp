// Checkbox cells: cells whose number format is "checkbox" show TRUE and FALSE as a box
// that a click or Space toggles.
#include "engine/extra.h"

#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::extra {

namespace {
namespace extra_detail {

using nlohmann::json;
using Result = std::expected<json, EngineError>;
using core::addr::RangeRef;
using core::value::Value;

constexpr std::string_view kCheckboxCode = "checkbox";
// Cells one range of a checkbox command may hold (inserting) or visit (toggling).
constexpr std::uint64_t kMaxCells = 100'000;

// The first 100,000 cells of a range in row-major order, as at most two rectangles.
std::vector<RangeRef> first_cells(const RangeRef& r) {
  const std::uint64_t width = r.cols();
  if (r.rows() * width <= kMaxCells) return {r};
  const auto full = static_cast<std::uint32_t>(kMaxCells / width);
  const auto rest = static_cast<std::uint32_t>(kMaxCells % width);
  std::vector<RangeRef> out;
  if (full > 0) out.push_back({r.start, CellRef{r.start.row + full - 1, r.end.col}});
  if (rest > 0) out.push_back({CellRef{r.start.row + full, r.start.col}, CellRef{r.start.row + full, r.start.col + rest - 1}});
  return out;
}

Result checkbox(Session& s, const json& params) {
  auto ranges = target_ranges(s, params);
  if (!ranges) return std::unexpected(ranges.error());
  auto sheet_index = target_sheet(s, params);
  if (!sheet_index) return std::unexpected(sheet_index.error());
  // The cap counts every range of the command: many ranges under it each would
  // otherwise make cells without bound.
  std::uint64_t cells = 0;
  for (const auto& r : *ranges) cells += r.rows() * r.cols();
  if (cells > kMaxCells) return std::unexpected(bad("insert.checkbox", "range too large"));
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(*sheet_index);
    if (!sheet) return std::unexpected(sheet.error());
    auto& styles = ctx.workbook.styles;
    std::unordered_map<model::style::StyleId, model::style::StyleId> derived;
    for (const auto& r : *ranges) {
      for (std::uint32_t row = r.start.row; row <= r.end.row; ++row) {
        for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) {
          CellRef at{row, col};
          auto from = (*sheet)->style_id(at);
          auto [it, fresh] = derived.try_emplace(from, 0);
          if (fresh)
            it->second = styles.derive(from, [](model::style::Style& st) {
              st.num_fmt = model::style::NumFmt::create(kCheckboxCode);
            });
          model::cell::Cell cell;
          if (const auto* old = (*sheet)->cells.get(at)) cell = *old;
          if (cell.value.is_empty() && !cell.formula) cell.value = Value::boolean(false);
          cell.style = it->second;
          (*sheet)->cells.set(at, std::move(cell));
          ctx.changed.emplace_back(*sheet_index, at);
        }
      }
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

Result toggle_checkbox(Session& s, const json& params) {
  auto sheet_index = target_sheet(s, params);
  if (!sheet_index) return std::unexpected(sheet_index.error());
  auto ranges = target_ranges(s, params);
  if (!ranges) return std::unexpected(ranges.error());
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(*sheet_index);
    if (!sheet) return std::unexpected(sheet.error());
    for (const auto& r : *ranges) {
      std::vector<CellRef> stored;
      for (const RangeRef& part : first_cells(r))
        for (auto item : (*sheet)->cells.iter_range(part)) stored.push_back(item.pos);
      for (CellRef at : stored) {
        const auto* cell = (*sheet)->cells.get(at);
        if (!cell || cell->formula || !is_checkbox_cell(ctx.workbook, *sheet_index, at.row, at.col)) continue;
        Value next;
        if (cell->value.is_bool())
          next = Value::boolean(!cell->value.as_bool());
        else if (cell->value.is_empty())
          next = Value::boolean(true);
        else
          continue;
        (*sheet)->cells.set(at, model::cell::Cell(std::move(next), {}, cell->style));
        ctx.changed.emplace_back(*sheet_index, at);
      }
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

const CommandSpec kRows[] = {
    {std::nullopt, "insert.checkbox", "Checkbox", menu("Insert", "Cell Controls"),
     "{range?} (TRUE/FALSE and empty cells draw as checkboxes, empty ones become FALSE, other values show as they "
     "are; click or Space toggles; Delete unchecks, then removes; Clear Formats removes and keeps the values)",
     has_doc, checkbox, true, true},
    {"Space", "cell.toggleCheckbox", "Toggle Checkbox", menu(), "{cell?}", has_doc, toggle_checkbox, true, true},
};

}  // namespace extra_detail
}  // namespace

std::span<const CommandSpec> specs() { return extra_detail::kRows; }

bool is_checkbox_cell(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row, std::uint32_t col) {
  const auto* s = wb.sheet(sheet);
  if (!s) return false;
  return wb.styles.get(s->style_id(CellRef{row, col})).num_fmt.code() == extra_detail::kCheckboxCode;
}

}  // namespace engine::cmd::extra
