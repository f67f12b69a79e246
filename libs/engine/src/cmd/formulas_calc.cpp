// AutoSum and the calculation commands.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cmd/formulas_parts.h"
#include "cmd/modules.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/transaction.h"

namespace engine::cmd::formulas {

namespace {
namespace calc_detail {

using model::workbook::CalcMode;

// Used by sum_block when the block's filled bottom row is also the last row of the grid.
constexpr std::string_view kNoRoom = "There's no room below the selection for the totals.";

// Row and column are unsigned and not checked here. Callers test for zero before subtracting one,
// since 0 - 1 would wrap to a huge index.
bool is_number(const model::sheet::Sheet& s, std::uint32_t row, std::uint32_t col) {
  return s.value(CellRef{row, col}).is_number();
}
bool is_empty(const model::sheet::Sheet& s, std::uint32_t row, std::uint32_t col) {
  return s.value(CellRef{row, col}).is_empty();
}

// The numbers running up from the cell above (r, c), one empty cell bridged.
std::optional<RangeRef> numbers_above(const model::sheet::Sheet& s, std::uint32_t r, std::uint32_t c) {
  if (r == 0 || !is_number(s, r - 1, c)) return std::nullopt;
  std::uint32_t top = r - 1;
  while (top > 0) {
    std::uint32_t up = top - 1;
    // An empty cell is accepted only if a number sits right above it, so the range never starts on
    // a blank, and two blanks in a row or any text end it. With numbers in rows 0, 1, 3 and 4, row
    // 2 empty and r = 5, top moves 4, 3, 2, 1, 0 and the range covers rows 0 to 4.
    if (is_number(s, up, c) || (is_empty(s, up, c) && up > 0 && is_number(s, up - 1, c)))
      top = up;
    else
      break;
  }
  return RangeRef{{top, c}, {r - 1, c}};
}

// The numbers running left from the cell before (r, c), no gap bridged.
std::optional<RangeRef> numbers_left(const model::sheet::Sheet& s, std::uint32_t r, std::uint32_t c) {
  // With numbers in columns 1 and 2 only and c = 3, left goes from 2 to 1 and the range covers
  // columns 1 to 2.
  if (c == 0 || !is_number(s, r, c - 1)) return std::nullopt;
  std::uint32_t left = c - 1;
  while (left > 0 && is_number(s, r, left - 1)) --left;
  return RangeRef{{r, left}, {r, c - 1}};
}

// The function name goes in as given, so SUM over A1:A4 gives "=SUM(A1:A4)".
std::string total_formula(std::string_view fn, RangeRef range) { return fmt::format("={}({})", fn, range.a1()); }

using Inputs = std::vector<std::pair<CellRef, std::string>>;

// Stores typed inputs on the active sheet as one edit.
std::expected<void, EngineError> write_inputs(Session& s, const Inputs& inputs) {
  // All cells go through one transaction, so a row of totals is a single edit. The first input or
  // sheet that fails ends the loop and its error is passed on.
  return edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    std::size_t sheet = ctx.workbook.active_sheet;
    for (const auto& [at, input] : inputs) {
      auto c = edit::input_to_cell(input, sheet, at.row, at.col, ctx.workbook);
      if (!c) return std::unexpected(c.error());
      auto sh = ctx.sheet_mut(sheet);
      if (!sh) return std::unexpected(sh.error());
      // An input that yields no cell clears the position, so an empty result doesn't leave the old
      // content behind.
      if (*c)
        (*sh)->set_cell(at, std::move(**c));
      else
        (*sh)->remove_cell(at);
      // Tells the transaction which cells were touched, removed ones included.
      ctx.changed.emplace_back(sheet, at);
    }
    return {};
  });
}

// Numbers above win over numbers to the left. With neither, "=SUM()" is queued for the user to
// complete and nothing is stored.
Result sum_one_cell(Session& s, const model::sheet::Sheet& sheet, CellRef at, const std::string& fn, bool enter) {
  auto range = numbers_above(sheet, at.row, at.col);
  if (!range) range = numbers_left(sheet, at.row, at.col);
  if (!range) {
    queue_edit(s, fmt::format("={}()", fn));
    return nullptr;
  }
  std::string text = total_formula(fn, *range);
  // With enter off, the formula is only offered as edit text; otherwise it is written to the cell
  // at once. The reply carries the formula in both cases.
  if (!enter) {
    queue_edit(s, text);
  } else if (auto done = write_inputs(s, {{at, text}}); !done) {
    return std::unexpected(done.error());
  }
  return Json{{"formula", std::move(text)}};
}

// Writes one total per column. A filled bottom row puts the totals below the block; an empty one
// receives them itself.
Result sum_block(Session& s, const model::sheet::Sheet& sheet, RangeRef block, const std::string& fn) {
  auto used = sheet.used_range();
  if (!used) return nullptr;
  std::uint32_t first_col = block.start.col;
  // Stops at the last used column, so selecting whole rows doesn't write totals out to the grid's
  // edge. A block wholly to the right of the used cells is left with no columns.
  std::uint32_t last_col = std::min(block.end.col, used->end.col);
  bool has_cols = first_col <= last_col;
  // One filled cell in the bottom row is enough to send every total to the row below, which keeps
  // that cell from being overwritten.
  bool last_filled = false;
  for (std::uint32_t c = first_col; has_cols && c <= last_col && !last_filled; ++c)
    last_filled = !is_empty(sheet, block.end.row, c);

  Inputs inputs;
  if (last_filled) {
    // Tested before adding one to the row, which would otherwise point past the grid.
    if (block.end.row >= core::addr::kLastRow) return std::unexpected(EngineError::msg(std::string(kNoRoom)));
    // For B2:C4 with a filled row 4, B5 gets the total of B2:B4 and C5 that of C2:C4. No has_cols
    // test is needed, as last_filled can only be true when there are columns.
    for (std::uint32_t c = first_col; c <= last_col; ++c)
      inputs.emplace_back(CellRef{block.end.row + 1, c},
                          total_formula(fn, RangeRef{{block.start.row, c}, {block.end.row, c}}));
  } else if (block.start.row < block.end.row) {
    // For B2:C5 with an empty row 5, B5 gets the total of B2:B4. The range stops one row short so
    // that the total doesn't include itself.
    for (std::uint32_t c = first_col; has_cols && c <= last_col; ++c)
      inputs.emplace_back(CellRef{block.end.row, c},
                          total_formula(fn, RangeRef{{block.start.row, c}, {block.end.row - 1, c}}));
  } else {
    // An empty row: each total sums the numbers above its own cell, as for one cell.
    for (std::uint32_t c = first_col; has_cols && c <= last_col; ++c)
      if (auto range = numbers_above(sheet, block.end.row, c))
        inputs.emplace_back(CellRef{block.end.row, c}, total_formula(fn, *range));
  }
  // No totals means no transaction, and so no empty edit.
  if (inputs.empty()) return nullptr;
  if (auto done = write_inputs(s, inputs); !done) return std::unexpected(done.error());
  return nullptr;
}

std::string_view mode_name(CalcMode m) {
  switch (m) {
    case CalcMode::Automatic: return "Automatic";
    case CalcMode::AutomaticExceptTables: return "AutomaticExceptTables";
    case CalcMode::Manual: return "Manual";
  }
  return "Automatic";
}

// The mode names start with a capital here, while calc_options accepts them with a small first
// letter, so a reply can't be sent back as it is.
Json settings_json(const model::workbook::CalcSettings& c) {
  return Json{{"iterative", c.iterative},
              {"maxChange", c.max_change},
              {"maxIterations", c.max_iterations},
              {"mode", mode_name(c.mode)}};
}

}  // namespace calc_detail
}  // namespace

// Picks the target and hands it to sum_one_cell or sum_block. The target is the last selected
// range unless `range` is given.
Result auto_sum(Session& s, const Json& p) {
  using namespace calc_detail;
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  const auto wb = (*doc)->workbook;  // kept alive while the edit replaces the document's copy
  const auto* sheet = wb->sheet(wb->active_sheet);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  std::string fn = core::text::ascii_upper(str_param(p, "function").value_or("SUM"));
  // Only an explicit false turns this off; a missing parameter counts as true. It matters for a
  // single cell alone, since blocks are written directly.
  bool enter = bool_param(p, "enter") != std::optional<bool>(false);

  RangeRef target = last_selected(**doc);
  if (str_param(p, "range")) {
    auto ranges = target_ranges(s, p);
    if (!ranges) return std::unexpected(ranges.error());
    // Only the first range is used if several are given.
    target = ranges->empty() ? RangeRef{} : ranges->front();
  }
  if (target.start == target.end) return sum_one_cell(s, *sheet, target.start, fn, enter);
  return sum_block(s, *sheet, target, fn);
}

// Changes just the settings that are given and replies with the full set. An unknown mode leaves
// the current one in place.
Result calc_options(Session& s, const Json& p) {
  using calc_detail::CalcMode;
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  const auto before = (*doc)->workbook->calc;
  auto after = before;
  auto mode = str_param(p, "mode");
  if (mode == "automatic")
    after.mode = CalcMode::Automatic;
  else if (mode == "automaticExceptTables")
    after.mode = CalcMode::AutomaticExceptTables;
  else if (mode == "manual")
    after.mode = CalcMode::Manual;
  if (auto it = bool_param(p, "iterative")) after.iterative = *it;
  // Held to 1 to 32767: 0 becomes 1 and 40000 becomes 32767.
  if (auto n = u32_param(p, "maxIterations")) after.max_iterations = std::clamp<std::uint32_t>(*n, 1, 32767);
  // Infinity and NaN are ignored, and a negative value loses its sign, so -0.001 is stored as
  // 0.001.
  if (auto x = f64_param(p, "maxChange"); x && std::isfinite(*x)) after.max_change = std::fabs(*x);

  bool iteration_changed = after.iterative != before.iterative || after.max_iterations != before.max_iterations ||
                           after.max_change != before.max_change;
  // Asking for "automatic" recalculates even if that mode was already set. Changed iteration
  // settings do so unless the resulting mode is manual.
  bool recalc = mode == "automatic" || (iteration_changed && after.mode != CalcMode::Manual);
  // Nothing to store and nothing to compute: no edit, so no undo step either.
  if (after == before && !recalc) return calc_detail::settings_json(after);
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    ctx.workbook.calc = after;
    ctx.full_recalc = recalc;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return calc_detail::settings_json(after);
}

// Recalculates outside edit_transaction and replies with the number of cells evaluated.
Result calc_now(Session& s, const Json&) {
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  DocState& d = **doc;
  // The work is done on a copy which then replaces the shared workbook, so a holder of the old
  // pointer keeps an unchanged workbook.
  model::workbook::Workbook copy = *d.workbook;
  // Asked for by the user: values kept from a file give way to what this program computes.
  d.calc.recalc_all(copy, false);
  d.workbook = std::make_shared<model::workbook::Workbook>(std::move(copy));
  return Json{{"cells", d.calc.last_evaluated}};
}

}  // namespace engine::cmd::formulas
