// Merging cells, and the row and column commands: heights, widths, autofit, hiding.
// Sizes are screen units of 1/96 inch; every line command works on the active sheet
// and honours the protection's row and column allowances.
#include <algorithm>
#include <cmath>
#include <tuple>

#include <nlohmann/json.hpp>

#include "cmd/format_parts.h"
#include "cmd/modules.h"
#include "engine/display.h"
#include "engine/params.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine::cmd::format {

namespace {
namespace format_lines_detail {

using core::addr::CellRef;
using core::addr::kLastCol;
using core::addr::kLastRow;
using Span = std::pair<std::uint32_t, std::uint32_t>;
using model::features::LineInfo;
using model::features::LineMap;

// Shared by all ranges of one command. A merge larger than what is left is still made; its covered
// cells simply keep their contents.
constexpr std::uint64_t kMaxClearCells = 1'000'000;
constexpr float kMaxFitWidth = 1785.0f;  // 255 characters of 7 units

// Corners are inclusive and must be in order. Columns 0-1 and 1-2 overlap; 0-1 and 2-3 merely
// touch and do not.
bool meets(const RangeRef& a, const RangeRef& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// Across makes one merge per row of a range, Cells and Center one per range. Unmerge stops once
// the old merges are removed.
enum class Mode { Center, Across, Cells, Unmerge };

Result merge(Session& s, const Json& p, Mode mode) {
  auto sheet = target_sheet(s, p);
  if (!sheet) return std::unexpected(sheet.error());
  auto ranges = target_ranges(s, p);
  if (!ranges) return std::unexpected(ranges.error());
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  // The exact comparison with stored merges, the overlap test and the row loop that stops on
  // equality all rely on ordered corners.
  for (auto& r : *ranges) r = normalized(r);
  const auto& wb = *s.docs[s.active].workbook;
  if (mode == Mode::Center) {
    // Merge & Center undoes itself when every target is already merged.
    const auto* sh = *sheet < wb.sheets.size() ? wb.sheets[*sheet].get() : nullptr;
    bool all_merged = ranges->empty() || (sh && !sh->merges.empty());
    // A target counts as merged when the list holds exactly that range. A range inside a larger
    // merge does not match, so it replaces the larger one instead of being undone.
    for (const auto& r : *ranges)
      if (all_merged && sh) all_merged = std::find(sh->merges.begin(), sh->merges.end(), r) != sh->merges.end();
    if (all_merged) mode = Mode::Unmerge;
  }
  // The centring belongs to the same step, so a sheet that refuses it refuses the merge.
  if (mode == Mode::Center)
    if (auto ok = check_format_cells(s, *sheet); !ok) return std::unexpected(ok.error());

  if (mode == Mode::Across) {
    // One merge per row: no more than a whole column's rows in one command.
    std::uint64_t rows = 0;
    for (const auto& t : *ranges)
      if (t.cols() > 1) rows += t.rows();
    if (rows > core::addr::kMaxRows) return std::unexpected(bad("home.mergeAcross", "selection too large"));
  }

  auto r = edit_transaction(s, [&](Ctx& c) -> std::expected<void, EngineError> {
    auto m = c.sheet_mut(*sheet);
    if (!m) return std::unexpected(m.error());
    model::sheet::Sheet& sh = **m;
    std::vector<RangeRef> touched;
    std::uint64_t clear_budget = kMaxClearCells;
    for (const RangeRef& t : *ranges) {
      // Old merges are noted before they are erased, since their area can reach beyond the target
      // and its dependants must recalculate too.
      touched.push_back(t);
      for (const auto& old : sh.merges)
        if (meets(old, t)) touched.push_back(old);
      // Removing whatever overlaps keeps merges disjoint, also within one command: a later range
      // replaces the merges just made for an earlier one it meets.
      std::erase_if(sh.merges, [&](const RangeRef& old) { return meets(old, t); });
      if (mode == Mode::Unmerge) continue;
      if (mode == Mode::Across) {
        if (t.cols() > 1)
          for (std::uint32_t row = t.start.row;; ++row) {
            sh.merges.push_back({{row, t.start.col}, {row, t.end.col}});
            if (row == t.end.row) break;
          }
        continue;
      }
      // A single cell drops the merge it touched but is not recorded as a merge itself.
      if (t.start == t.end) continue;
      sh.merges.push_back(t);
      const std::uint64_t cells = t.rows() * t.cols();
      // Large merges keep their cells; the budget counts the whole command.
      if (cells > clear_budget) continue;
      clear_budget -= cells;
      std::vector<std::pair<CellRef, model::cell::Cell>> cleared;
      // Collected first and written after the walk, so the store does not change while it is
      // iterated. The top-left cell is left alone; the others keep just their style.
      for (auto item : sh.cells.iter_range(t))
        if (item.pos != t.start) cleared.emplace_back(item.pos, model::cell::Cell({}, {}, item.cell.style));
      for (const auto& [at, cell] : cleared) {
        sh.cell_pictures.erase(at);
        c.changed.emplace_back(*sheet, at);
      }
      sh.cells.put_all(std::move(cleared));
    }
    // Dependants of every cell under the old and new merges recalculate; arrays that
    // spill into them, or were blocked, spill again or block.
    std::sort(touched.begin(), touched.end(), [](const RangeRef& a, const RangeRef& b) {
      return std::tie(a.start, a.end) < std::tie(b.start, b.end);
    });
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::uint32_t last_row = 0, last_col = 0;
    for (const auto& t : touched) {
      for (auto item : sh.cells.iter_range(t)) c.changed.emplace_back(*sheet, item.pos);
      // An anchor can lie outside the touched range while its spill crosses it, so the anchor is
      // what gets queued.
      for (const auto& [anchor, spill] : sh.spill_ranges)
        if (meets(spill, t)) c.changed.emplace_back(*sheet, anchor);
      last_row = std::max(last_row, t.end.row);
      last_col = std::max(last_col, t.end.col);
    }
    // A blocked array shows as a Spill error in its anchor. Arrays grow down and to the right, so
    // an anchor that could reach a touched range lies no lower than the last touched row and no
    // further right than the last touched column. Ranges ending at row 4, column 3 and at row 11,
    // column 0 give a scan from 0,0 to 11,3.
    if (!ranges->empty())
      for (auto item : sh.cells.iter_range({{0, 0}, {last_row, last_col}}))
        if (item.cell.formula && item.cell.value.is_error() &&
            item.cell.value.as_error() == core::value::CellError::Spill)
          c.changed.emplace_back(*sheet, item.pos);
    // Tested again because the toggle may have turned Center into Unmerge. The alignment goes to
    // the whole ranges, not just to their first cells.
    if (mode == Mode::Center) {
      model::style::HAlign center = model::style::HAlign::Center;
      return style_pass(c, *sheet, *ranges, [center](model::style::Style& st) { st.align.h = center; });
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

// ---- Rows and columns ----

// Row commands need the protection's row allowance, column commands its column one.
std::expected<void, EngineError> check_lines(const Session& s, bool rows) {
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *s.docs[s.active].workbook;
  // An active index past the last sheet passes here and is left to the sheet lookup inside the
  // transaction.
  if (wb.active_sheet >= wb.sheets.size()) return {};
  const auto& prot = wb.sheets[wb.active_sheet]->protection;
  if (prot && !(rows ? prot->format_rows : prot->format_columns))
    return std::unexpected(EngineError::msg(std::string(kProtectedSheet)));
  return {};
}

// Spans, then the allowance, then `body` on the active sheet in one transaction.
template <class F>
Result run_lines(Session& s, const Json& p, bool rows, F&& body) {
  auto spans = line_targets(s, p, rows);
  if (!spans) return std::unexpected(spans.error());
  if (auto ok = check_lines(s, rows); !ok) return std::unexpected(ok.error());
  auto r = edit_transaction(s, [&](Ctx& c) -> std::expected<void, EngineError> {
    const std::size_t sheet = c.workbook.active_sheet;
    auto m = c.sheet_mut(sheet);
    if (!m) return std::unexpected(m.error());
    // The spans arrive as given, possibly unsorted and overlapping; the bodies pass them through
    // union_of themselves.
    return body(c, sheet, **m, *spans);
  });
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

// The lines of all spans once, in order: repeated or overlapping spans cost nothing more.
std::vector<Span> union_of(std::vector<Span> spans) {
  std::erase_if(spans, [](const Span& s) { return s.second < s.first; });
  std::sort(spans.begin(), spans.end());
  std::vector<Span> out;
  for (const Span& s : spans) {
    // Adjacent spans join as well as overlapping ones: {2,4}, {5,7}, {6,6}, {9,9} become {2,7},
    // {9,9}. The 64-bit sum keeps a span ending at the largest 32-bit value from wrapping to 0.
    if (!out.empty() && std::uint64_t(s.first) <= std::uint64_t(out.back().second) + 1)
      out.back().second = std::max(out.back().second, s.second);
    else
      out.push_back(s);
  }
  return out;
}

// Visits the span in rising order, at most limit + 1 lines of it: {10,500} with a limit of 5 calls
// f for 10 to 15.
template <class F>
void each_line(const Span& span, std::uint32_t limit, F&& f) {
  if (span.second < span.first) return;
  const std::uint32_t last = std::min<std::uint64_t>(span.second, std::uint64_t(span.first) + limit);
  for (std::uint32_t i = span.first;; ++i) {
    f(i);
    // Leaving before the increment ends the loop even when the last line is the largest 32-bit
    // number.
    if (i == last) break;
  }
}

Result hide(Session& s, const Json& p, bool hiding, bool rows) {
  return run_lines(s, p, rows, [&](Ctx& c, std::size_t sheet, model::sheet::Sheet& sh, const std::vector<Span>& spans) {
    auto& map = rows ? sh.rows : sh.cols;
    const std::uint32_t last_line = rows ? kLastRow : kLastCol;
    std::vector<Span> lines = spans;
    for (Span& span : lines)
      if (!hiding && span.first == span.second) {
        span.first = span.first > 0 ? span.first - 1 : 0;
        span.second = std::min(span.second + 1, last_line);
      }
    for (const Span& span : union_of(std::move(lines))) {
      if (hiding) {
        // The size is left alone, so showing the line later brings its old size back.
        map.update(span.first, span.second, [](LineInfo& i) { i.hidden = true; });
      } else {
        // Only existing records can be hidden: never create one to show a line.
        map.update(span.first, span.second, [](LineInfo& i) {
          i.hidden = false;
          // row_height and col_width store size 0 together with the hidden flag. Keeping that 0
          // would leave the line without extent once shown, so the size returns to unset.
          if (i.size == 0.0f) i.size.reset();
        }, LineMap::Gaps::Skip);
      }
      if (rows) c.visibility.emplace_back(sheet, span.first, span.second);
    }
    return std::expected<void, EngineError>();
  });
}

// The widest estimated text of each column's stored cells, measured before anything changes.
float needed_width(const Ctx& c, const model::sheet::Sheet& sh, display::ValueTexts& texts, RangeRef used,
                   std::uint32_t col) {
  const auto& styles = c.workbook.styles;
  // Used for the button allowance below. Zooms above 100% count as 1: the button takes 33.3 units
  // at 50%, and 16.7 at 100% or 200%.
  float zoom = std::clamp(sh.zoom / 100.0f, 0.1f, 1.0f);
  float widest = 0;
  for (auto item : sh.cells.iter_range({{used.start.row, col}, {used.end.row, col}})) {
    const CellRef at = item.pos;
    // Text in a merge has several cells to spread over, so it does not decide this column's width.
    if (const RangeRef* mg = sh.merge_at(at); mg && mg->start != mg->end) continue;
    const auto& st = styles.size() ? styles.get(sh.style_id(at)) : model::style::default_style();
    std::string text;
    if (sh.show_formulas && item.cell.formula && !display::formula_hidden(c.workbook, sh, at.row, at.col))
      text = "=" + item.cell.formula->text();
    else
      text = texts(at.row, at.col);
    // Padding plus indent: an indent of 2 gives 6 + 18 = 24 units.
    float extra = 6.0f + 9.0f * st.align.indent;
    // The sheet's filter and the tables feed one flag, so a header cell under both gets the button
    // allowance once.
    bool header = sh.autofilter && sh.autofilter->range.start.row == at.row &&
                  at.col >= sh.autofilter->range.start.col && at.col <= sh.autofilter->range.end.col;
    for (const auto& t : sh.tables)
      header = header || (t.header_row && t.filter_button && t.range.start.row == at.row &&
                          at.col >= t.range.start.col && at.col <= t.range.end.col);
    if (header) extra += (50.0f / 3.0f) / zoom;
    std::string_view rest = text;
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      // The carriage return of a CRLF pair is not text to measure; one without a newline after it
      // stays in.
      if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
      widest = std::max(widest, approx_text_width(st.font.size, line, st.font.bold) + extra);
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return widest;
}

}  // namespace format_lines_detail
}  // namespace

// Running it again on the same separate, multi-cell ranges unmerges them. The centring stays, as
// unmerging leaves styles alone.
Result merge_center(Session& s, const Json& p) { return format_lines_detail::merge(s, p, format_lines_detail::Mode::Center); }
Result merge_across(Session& s, const Json& p) { return format_lines_detail::merge(s, p, format_lines_detail::Mode::Across); }
Result merge_cells(Session& s, const Json& p) { return format_lines_detail::merge(s, p, format_lines_detail::Mode::Cells); }
Result unmerge_cells(Session& s, const Json& p) {
  return format_lines_detail::merge(s, p, format_lines_detail::Mode::Unmerge);
}

// Spans come back in the order given, neither sorted nor joined. A range over rows 1-8 and columns
// 1-3 gives {1,8} or {1,3}, depending on `rows`.
std::expected<std::vector<std::pair<std::uint32_t, std::uint32_t>>, EngineError> line_targets(const Session& s,
                                                                                               const Json& p, bool rows) {
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  const std::string_view key = rows ? "rows" : "cols";
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  auto add = [&](RangeRef r) {
    r = normalized(r);
    spans.emplace_back(rows ? r.start.row : r.start.col, rows ? r.end.row : r.end.col);
  };
  if (auto text = str_param(p, key)) {
    std::string_view rest = *text;
    while (true) {
      auto comma = rest.find(',');
      std::string_view piece = rest.substr(0, comma);
      auto r = RangeRef::parse(piece);
      // One bad piece refuses the whole list, so no command runs on part of it.
      if (!r) return std::unexpected(bad(std::string(key), "not a range: `" + std::string(piece) + "`"));
      add(*r);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else {
    for (const auto& r : s.docs[s.active].selection.ranges) add(r);
  }
  return spans;
}

Result row_height(Session& s, const Json& p) {
  using namespace format_lines_detail;
  auto height = f64_param(p, "height");
  if (!height) return std::unexpected(bad("home.rowHeight", "missing `height`"));
  // The negated form also refuses NaN, for which both comparisons are false.
  if (!(*height >= 0 && *height <= kMaxRowHeight)) return std::unexpected(EngineError::msg(std::string(kRowHeightRange)));
  const auto h = static_cast<float>(*height);
  return run_lines(s, p, true, [&](Ctx& c, std::size_t sheet, model::sheet::Sheet& sh, const std::vector<Span>& spans) {
    for (const Span& span : union_of(spans)) {
      sh.rows.update(span.first, span.second, [&](LineInfo& rec) {
        rec.size = h;
        // Height 0 hides the row, and a positive height shows a hidden one.
        rec.hidden = h == 0;
        // Marks the height as set by hand; autofit_rows clears the flag again.
        rec.custom = true;
      });
      if (span.first <= span.second) c.visibility.emplace_back(sheet, span.first, span.second);
    }
    return std::expected<void, EngineError>();
  });
}

Result col_width(Session& s, const Json& p) {
  using namespace format_lines_detail;
  double width;
  if (auto w = f64_param(p, "width")) {
    width = *w;
  } else if (auto chars = f64_param(p, "chars")) {
    // Characters to units: 10 gives 75 and 0.5 gives 6. The two formulas meet at 1 character,
    // where both yield 12. Negative counts become 0, which hides the column.
    width = *chars <= 0 ? 0 : *chars < 1 ? std::round(*chars * 12) : std::round(*chars * 7 + 5);
  } else {
    return std::unexpected(bad("home.columnWidth", "missing `width`"));
  }
  if (!(width >= 0 && width <= kMaxColWidth)) return std::unexpected(EngineError::msg(std::string(kColWidthRange)));
  const auto w = static_cast<float>(width);
  return run_lines(s, p, false, [&](Ctx&, std::size_t, model::sheet::Sheet& sh, const std::vector<Span>& spans) {
    for (const Span& span : union_of(spans))
      sh.cols.update(span.first, span.second, [&](LineInfo& rec) {
        rec.size = w;
        rec.hidden = w == 0;
      });
    return std::expected<void, EngineError>();
  });
}

Result default_width(Session& s, const Json& p) {
  using namespace format_lines_detail;
  auto width = f64_param(p, "width");
  if (!width) return std::unexpected(bad("home.defaultWidth", "missing `width`"));
  if (auto ok = check_lines(s, false); !ok) return std::unexpected(ok.error());
  // Out-of-range input is clamped here, not refused as in col_width: -5 becomes 0.
  const auto w = static_cast<float>(std::clamp(*width, 0.0, double(kMaxColWidth)));
  auto r = edit_transaction(s, [&](Ctx& c) -> std::expected<void, EngineError> {
    auto m = c.sheet_mut(c.workbook.active_sheet);
    if (!m) return std::unexpected(m.error());
    (*m)->default_col_width = w;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

Result autofit_rows(Session& s, const Json& p) {
  using namespace format_lines_detail;
  return run_lines(s, p, true, [&](Ctx& c, std::size_t sheet, model::sheet::Sheet& sh, const std::vector<Span>& spans) {
    // At most 100,001 rows a span, and no more than that for the whole command.
    std::uint64_t budget = kMaxFitRows + 1;
    for (const Span& span : union_of(spans)) {
      if (budget == 0) break;
      // Rows 0-59,999 and 70,000-199,999: the first span takes 60,000 of the 100,001 and leaves
      // 40,001, so the second stops at row 110,000 and the budget is 0.
      const std::uint32_t last = std::min<std::uint64_t>(
          span.second, std::uint64_t(span.first) + std::min<std::uint64_t>(kMaxFitRows, budget - 1));
      budget -= std::uint64_t(last) - span.first + 1;
      sh.rows.update(span.first, last, [](LineInfo& i) {
        i.hidden = false;
        i.custom = false;
      }, LineMap::Gaps::Skip);
      // Clearing the flags computes no height; the rows are queued here to be fitted.
      each_line({span.first, last}, kMaxFitRows, [&](std::uint32_t r) { c.rows.emplace_back(sheet, r); });
      c.visibility.emplace_back(sheet, span.first, last);
    }
    return std::expected<void, EngineError>();
  });
}

Result autofit_cols(Session& s, const Json& p) {
  using namespace format_lines_detail;
  return run_lines(s, p, false, [&](Ctx& c, std::size_t, model::sheet::Sheet& sh, const std::vector<Span>& spans) {
    auto used = sh.used_range();
    if (!used) return std::expected<void, EngineError>();
    display::ValueTexts texts(c.workbook, sh);
    std::vector<std::pair<std::uint32_t, float>> widths;
    for (const Span& span : union_of(spans))
      each_line(span, kLastCol, [&](std::uint32_t col) {
        // Columns outside the used range have no text to measure and keep their width.
        if (col < used->start.col || col > used->end.col) return;
        // A result of 0 means no text was measured, and the column keeps its width. Otherwise 63.2
        // becomes 64, within 8 to 1785.
        float w = needed_width(c, sh, texts, *used, col);
        // Whole units, rounded up, so the widest text always fits.
        if (w > 0) widths.emplace_back(col, std::ceil(std::clamp(w, 8.0f, kMaxFitWidth)));
      });
    // Applied after all measuring, so no measurement sees a width this command has changed.
    for (const auto& [col, w] : widths)
      sh.cols.update(col, col, [&](LineInfo& rec) {
        rec.size = w;
        rec.hidden = false;
      });
    return std::expected<void, EngineError>();
  });
}

Result hide_rows(Session& s, const Json& p) { return format_lines_detail::hide(s, p, true, true); }
Result hide_cols(Session& s, const Json& p) { return format_lines_detail::hide(s, p, true, false); }
Result unhide_rows(Session& s, const Json& p) { return format_lines_detail::hide(s, p, false, true); }
Result unhide_cols(Session& s, const Json& p) { return format_lines_detail::hide(s, p, false, false); }

}  // namespace engine::cmd::format
