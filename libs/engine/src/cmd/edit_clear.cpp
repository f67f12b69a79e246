// The Clear menu: everything, formats, contents, comments and notes, or hyperlinks.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "cmd/edit_parts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/workbook.h"

namespace engine::cmd::edit {

namespace {
namespace edit_clear_detail {

using Json = nlohmann::json;
using model::cell::Cell;

// Limits how many positions one clear lists by area. Cells the clipped ranges hold are still
// listed past it, so what goes unlisted beyond the cap is empty positions.
constexpr std::uint64_t kChangedLimit = 1'000'000;

// The number format code alone makes a checkbox; the cell's value is not looked at.
bool is_checkbox(const model::workbook::Workbook& wb, const Cell& c) {
  return wb.styles.get(c.style).num_fmt.code() == "checkbox";
}

// Cuts a range to the part the sheet uses, so clearing whole columns costs no more than the used
// rows. With B2:D10 used, A1:C50 becomes B2:C10; an empty sheet or no overlap gives nothing.
std::optional<RangeRef> clip(const model::sheet::Sheet& s, const RangeRef& r) {
  auto used = s.used_range();
  if (!used) return std::nullopt;
  RangeRef out{{std::max(r.start.row, used->start.row), std::max(r.start.col, used->start.col)},
               {std::min(r.end.row, used->end.row), std::min(r.end.col, used->end.col)}};
  if (out.start.row > out.end.row || out.start.col > out.end.col) return std::nullopt;
  return out;
}

// Removes the entries of a cell-keyed map inside the range, recording their positions.
template <class Map>
void erase_inside(Map& map, const RangeRef& r, std::size_t sheet, Ctx& ctx) {
  // The walk relies on the map being ordered by row first: it can stop at the first key below the
  // range, but keys between the first and last row may still lie outside its columns.
  for (auto it = map.lower_bound(r.start); it != map.end() && it->first.row <= r.end.row;) {
    if (r.contains(it->first)) {
      ctx.changed.emplace_back(sheet, it->first);
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace edit_clear_detail
}  // namespace

// Runs one clear as a single transaction over the target ranges, with `kind` choosing what goes.
// The entry points at the end of the file differ only in that word.
Result clear(Session& session, const nlohmann::json& params, std::string_view kind) {
  using namespace edit_clear_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  const bool all = kind == "all", formats = kind == "formats", contents = kind == "contents";
  const bool comments = all || kind == "comments", links = all || kind == "hyperlinks";

  // Delete on a selection with a ticked box unticks every box; on boxes all clear it removes them.
  bool some_checked = false;
  // This looks over all ranges before anything changes, so one ticked box in the last range also
  // decides for boxes in the first.
  if (contents)
    if (const auto* s = (*docp)->workbook->sheet(*sheet))
      for (const auto& r : *ranges)
        if (auto c = clip(*s, r))
          for (auto item : s->cells.iter_range(*c))
            if (item.cell.value == core::value::Value(true) && is_checkbox(*(*docp)->workbook, item.cell)) some_checked = true;

  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(*sheet);
    if (!sp) return std::unexpected(sp.error());
    model::sheet::Sheet& s = **sp;
    std::uint64_t recorded = 0;
    for (const RangeRef& r : *ranges) {
      // Comments, links and merges are not cells: those inside the selection go even
      // where no stored cell makes the used range reach.
      if (comments) erase_inside(s.comments, r, *sheet, ctx);
      if (links) erase_inside(s.hyperlinks, r, *sheet, ctx);
      // A merge that is only partly inside the range stays.
      if (all || formats)
        std::erase_if(s.merges, [&](const RangeRef& m) { return r.contains(m.start) && r.contains(m.end); });
      auto clipped = clip(s, r);
      if (!clipped) continue;
      // The cells are copied out first because the loop below removes and replaces entries of the
      // store this walk reads.
      std::vector<std::pair<CellRef, Cell>> cells;
      if (all || formats || contents)
        for (auto item : s.cells.iter_range(*clipped)) cells.emplace_back(item.pos, item.cell);
      for (auto& [at, cell] : cells) {
        if (all) {
          s.remove_cell(at);
        } else if (formats) {
          s.set_style(at, 0);
        } else {
          // Clearing contents leaves an empty cell with its old style, so formatting survives.
          Cell out(core::value::Value(), {}, cell.style);
          if (is_checkbox(ctx.workbook, cell)) {
            if (some_checked)
              out.value = core::value::Value(false);
            else
              out.style = ctx.workbook.styles.derive(
                  cell.style, [](model::style::Style& st) { st.num_fmt = model::style::NumFmt::create("General"); });
          }
          s.set_cell(at, std::move(out));
        }
      }
      // The cap on recorded positions holds for the whole command, not each range.
      const std::uint64_t area = std::uint64_t(clipped->rows()) * clipped->cols();
      // With 999,990 positions recorded and an area of 25, take is 10. The inner min keeps the
      // unsigned subtraction from wrapping below zero.
      const std::uint64_t take = std::min(area, kChangedLimit - std::min(recorded, kChangedLimit));
      std::uint64_t here = 0;
      for (std::uint32_t row = clipped->start.row; here < take; ++row) {
        for (std::uint32_t col = clipped->start.col; here < take; ++col) {
          ctx.changed.emplace_back(*sheet, CellRef{row, col});
          ++here;
          if (col == clipped->end.col) break;
        }
        if (row == clipped->end.row) break;
      }
      recorded += here;
      // Past the cap, the cells that really changed still reach recalculation.
      if (here < area)
        for (const auto& [at, cell] : cells) {
          // This is the cell's place in the row by row order of the loop above. In B2:D4, C3 is 1
          // * 3 + 1 = 4; an index below `here` is already recorded.
          std::uint64_t index = std::uint64_t(at.row - clipped->start.row) * clipped->cols() + (at.col - clipped->start.col);
          if (index >= here) ctx.changed.emplace_back(*sheet, at);
        }
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

Result clear_all(Session& s, const nlohmann::json& p) { return clear(s, p, "all"); }
Result clear_formats(Session& s, const nlohmann::json& p) { return clear(s, p, "formats"); }
Result clear_contents(Session& s, const nlohmann::json& p) { return clear(s, p, "contents"); }
Result clear_comments(Session& s, const nlohmann::json& p) { return clear(s, p, "comments"); }
Result clear_hyperlinks(Session& s, const nlohmann::json& p) { return clear(s, p, "hyperlinks"); }

}  // namespace engine::cmd::edit
