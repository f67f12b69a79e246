// The view module's command table and the view settings of the active sheet: frozen
// panes, display switches, zoom and the formula bar preference.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "cmd/view_parts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::view {

namespace {
namespace view_detail {

using Freeze = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
using nlohmann::json;

// Reads through session.doc() without a check, so callers test has_doc() first.
std::size_t active_sheet(const Session& session) { return session.doc()->workbook->active_sheet; }

// The pair is the number of frozen rows and the number of frozen columns, and replaces the earlier
// freeze as a whole; nullopt clears it. The answer holds `freeze` as [rows, columns] or null.
Result set_freeze(Session& session, Freeze freeze) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const std::size_t index = active_sheet(session);
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(index);
    if (!s) return std::unexpected(s.error());
    (*s)->freeze = freeze;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  if (!freeze) return json{{"freeze", nullptr}};
  return json{{"freeze", {freeze->first, freeze->second}}};
}

Result freeze_panes(Session& session, const json& params) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const std::size_t index = active_sheet(session);
  const bool has_cell = params.is_object() && params.contains("cell");
  // Works as a toggle: with panes already frozen and no `cell` given, the command unfreezes. A
  // given `cell` moves the freeze instead.
  if (session.doc()->workbook->sheets[index]->freeze && !has_cell) return set_freeze(session, std::nullopt);
  auto cell = cell_param_on(session, params, "cell", index);
  if (!cell) return std::unexpected(cell.error());
  const CellRef at = cell->value_or(session.doc()->selection.active);
  // A1 has no row above it and no column to its left, so freezing there means no freeze at all.
  if (at.row == 0 && at.col == 0) return set_freeze(session, std::nullopt);
  // Zero-based positions double as counts: B2 is row 1, column 1, which freezes one row and one
  // column.
  return set_freeze(session, std::pair{at.row, at.col});
}

// Zero columns, so columns frozen before are released; freeze_first_column does the same to rows.
Result freeze_top_row(Session& session, const json&) { return set_freeze(session, std::pair{1u, 0u}); }
Result freeze_first_column(Session& session, const json&) { return set_freeze(session, std::pair{0u, 1u}); }
Result unfreeze(Session& session, const json&) { return set_freeze(session, std::nullopt); }

// Gives a reference so that sheet_flag can read the old value and write the new one through it. A
// key without a line of its own ends at the print headings, as "printHeadings" does, so a new flag
// needs a line here along with its row in kRows.
bool& flag_field(model::sheet::Sheet& s, std::string_view key) {
  if (key == "gridlines") return s.show_gridlines;
  if (key == "headings") return s.show_headings;
  if (key == "zeros") return s.show_zeros;
  if (key == "rtl") return s.right_to_left;
  if (key == "printGridlines") return s.print.gridlines;
  return s.print.headings;
}

Result sheet_flag(Session& session, std::string_view key, const json& params) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const std::size_t index = active_sheet(session);
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<bool, EngineError> {
    auto s = ctx.sheet_mut(index);
    if (!s) return std::unexpected(s.error());
    bool& field = flag_field(**s, key);
    // Without `on` the flag is flipped. The value is read from the sheet being edited, and the
    // final state goes back to the caller as `on`.
    field = bool_param(params, "on").value_or(!field);
    return field;
  });
  if (!r) return std::unexpected(r.error());
  return json{{"on", *r}};
}

// Lets a string literal be a template argument, as in flag_row<"rtl">. N is deduced from the
// literal and includes its terminating zero, so it is 4 there; `text` has to be public for the
// type to be allowed as a template parameter.
template <std::size_t N>
struct Key {
  char text[N];
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <Key K>
Result flag_row(Session& session, const json& params) {
  // The view is built from a char pointer and so ends at the terminating zero; made from all N
  // characters it would carry the zero and match no key in flag_field.
  return sheet_flag(session, std::string_view(K.text), params);
}

// Outside the edit transaction: a zoom is a view change that never marks a document edited.
Result zoom(Session& session, const json& params) {
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  auto percent = f64_param(params, "percent");
  // NaN has to be refused here: clamp would let it through, and converting it to an integer is
  // undefined.
  if (!percent || std::isnan(*percent)) return std::unexpected(bad("view.zoom", "missing `percent`"));
  // Clamped before the conversion so that the value fits the integer type; the fraction is
  // dropped. 1000 becomes 400, 125.9 becomes 125.
  const auto z = static_cast<std::uint16_t>(std::trunc(std::clamp(*percent, 10.0, 400.0)));
  DocState& doc = **docp;
  const std::size_t index = doc.workbook->active_sheet;
  if (index >= doc.workbook->sheets.size()) return std::unexpected(EngineError::msg("no such sheet"));
  // The same zoom again leaves the workbook untouched.
  if (doc.workbook->sheets[index]->zoom != z) {
    // Has to be read before the write below, which would itself make the document look edited.
    const bool unchanged = !doc.changed();
    doc.workbook_mut().sheet_mut(index)->zoom = z;
    // Moves the saved mark along to the workbook with the new zoom, so an unedited document stays
    // unedited. Doing this without the test would make earlier, unsaved edits count as saved.
    if (unchanged) doc.saved = doc.workbook;
  }
  return json{{"zoom", z}};
}

Result zoom100(Session& session, const json&) { return zoom(session, json{{"percent", 100}}); }

Result zoom_selection(Session& session, const json& params) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const DocState& doc = *session.doc();
  const auto& s = *doc.workbook->sheets[doc.workbook->active_sheet];
  // With several ranges selected, the last one decides; with none, the active cell.
  RangeRef r = doc.selection.ranges.empty() ? RangeRef::cell(doc.selection.active) : doc.selection.ranges.back();
  // Measured from the left edge of the first column to the left edge of the column after the last.
  // The minimum of 1 keeps the division below from meeting a zero when the selection has no width;
  // the height works alike.
  const double w = std::max(1.0, s.col_left(r.end.col + 1) - s.col_left(r.start.col));
  const double h = std::max(1.0, s.row_top(r.end.row + 1) - s.row_top(r.start.row));
  // Must be in the same unit as col_left and row_top, since only the ratio is used.
  const double vw = f64_param(params, "viewWidth").value_or(1200.0);
  const double vh = f64_param(params, "viewHeight").value_or(700.0);
  // The smaller ratio wins so that both directions fit: a selection of 600 by 100 in a view of
  // 1200 by 700 gives 2 and 7, hence 200 percent.
  double p = std::min(vw / w, vh / h) * 100.0;
  // Comes before the clamp, which would pass NaN on to zoom and have it refused there.
  if (std::isnan(p)) p = 100.0;
  // Rounds down, as rounding up could push the edge of the selection out of view. At the lower
  // limit of 10 a very large selection still doesn't fit.
  p = std::floor(std::clamp(p, 10.0, 400.0));
  return zoom(session, json{{"percent", p}});
}

Result formula_bar(Session& session, const json& params) {
  // A preference of the session, not of a sheet: it needs no open workbook and no transaction,
  // which is why its row in kRows has `always` where the others have has_doc.
  session.prefs.formula_bar = bool_param(params, "on").value_or(!session.prefs.formula_bar);
  return json{{"on", session.prefs.formula_bar}};
}

constexpr std::string_view kHeaderFooterSynopsis =
    "{sheet?, header?: \"&C&P\", footer?: \"&CPage &P of &N\", differentFirst?: bool, differentOddEven?: bool, "
    "firstHeader?, firstFooter?, evenHeader?, evenFooter?} or one section: {sheet?, page?: odd|even|first, part: "
    "header|footer, section: left|center|right, text: \"Page &[Page] of &[Pages]\"} (field names or codes) \u2192 "
    "{header, footer, differentFirst, differentOddEven, firstHeader, firstFooter, evenHeader, evenFooter}";

// The limits 10..400 in the synopsis of view.zoom repeat the clamps in zoom and zoom_selection, so
// the three change together. Handlers of the on/off sheet flags are instances of flag_row, whose
// key has to be spelled as in flag_field.
const CommandSpec kRows[] = {
    {std::nullopt, "view.freezePanes", "Freeze Panes", menu("View", "Window", "Freeze Panes"),
     "{cell?: \"B2\" (rows above and columns left of it freeze)}", has_doc, freeze_panes, true, true},
    {std::nullopt, "view.freezeTopRow", "Freeze Top Row", menu("View", "Window", "Freeze Panes"), "{}", has_doc,
     freeze_top_row, true, true},
    {std::nullopt, "view.freezeFirstColumn", "Freeze First Column", menu("View", "Window", "Freeze Panes"), "{}",
     has_doc, freeze_first_column, true, true},
    {std::nullopt, "view.unfreezePanes", "Unfreeze Panes", menu("View", "Window", "Freeze Panes"), "{}", has_doc,
     unfreeze, true, true},
    {std::nullopt, "view.gridlines", "Gridlines", menu("View", "Show"), "{on?}", has_doc, flag_row<"gridlines">, true,
     true},
    {std::nullopt, "view.headings", "Headings", menu("View", "Show"), "{on?}", has_doc, flag_row<"headings">, true,
     true},
    {std::nullopt, "view.showZeros", "Show Zeros", menu(), "{on?}", has_doc, flag_row<"zeros">, true, true},
    {std::nullopt, "view.rightToLeft", "Sheet Right-to-Left", menu("Page Layout", "Sheet Options"), "{on?}", has_doc,
     flag_row<"rtl">, true, true},
    {std::nullopt, "view.zoom", "Zoom", menu("View", "Zoom"), "{percent: 10..400}", has_doc, zoom, true, true},
    {std::nullopt, "view.zoom100", "100%", menu("View", "Zoom"), "{}", has_doc, zoom100, true, true},
    {std::nullopt, "view.formulaBar", "Formula Bar", menu("View", "Show"), "{on?: bool}", always, formula_bar, false,
     false},
    {std::nullopt, "view.zoomToSelection", "Zoom to Selection", menu("View", "Zoom"), "{viewWidth?, viewHeight?}",
     has_doc, zoom_selection, true, true},
    {std::nullopt, "pageLayout.orientation", "Orientation", menu("Page Layout", "Page Setup"),
     "{orientation: portrait|landscape}", has_doc, orientation, true, true},
    {std::nullopt, "pageLayout.size", "Size", menu("Page Layout", "Page Setup"),
     "{paper: Letter|Legal|A4|A3|A5|Tabloid|Executive}", has_doc, paper, true, true},
    {std::nullopt, "pageLayout.margins", "Margins", menu("Page Layout", "Page Setup"),
     "{preset?: normal|wide|narrow, left?, right?, top?, bottom?, header?, footer? (inches)}", has_doc, margins, true,
     true},
    {std::nullopt, "pageLayout.printArea", "Set Print Area", menu("Page Layout", "Page Setup", "Print Area"),
     "{range?, clear?: bool}", has_doc, print_area, true, true},
    {std::nullopt, "pageLayout.printTitles", "Print Titles", menu("Page Layout", "Page Setup"),
     "{rows?: \"1:1\", cols?: \"A:A\"}", has_doc, print_titles, true, true},
    {std::nullopt, "pageLayout.scaleToFit", "Scale to Fit", menu("Page Layout", "Scale to Fit"),
     "{scale?: 100, width?: pages, height?: pages}", has_doc, scale_fit, true, true},
    {std::nullopt, "pageLayout.printGridlines", "Print Gridlines", menu("Page Layout", "Sheet Options"), "{on?}",
     has_doc, flag_row<"printGridlines">, true, true},
    {std::nullopt, "pageLayout.printHeadings", "Print Headings", menu("Page Layout", "Sheet Options"), "{on?}",
     has_doc, flag_row<"printHeadings">, true, true},
    {std::nullopt, "pageLayout.breaks", "Breaks", menu("Page Layout", "Page Setup"),
     "{insert?: bool, remove?: bool, reset?: bool, cell?}", has_doc, breaks, true, true},
    {std::nullopt, "pageLayout.headerFooter", "Header & Footer", menu("Insert", "Text"), kHeaderFooterSynopsis,
     has_doc, header_footer, true, true},
    {std::nullopt, "pageLayout.theme", "Themes", menu("Page Layout", "Themes"),
     "{name: Tarnel|Slate|Meadow|Ember|Ocean|Orchid|Graphite, colors?: [12 hex], majorFont?, minorFont?}", has_doc,
     theme, true, true},
};

}  // namespace view_detail
}  // namespace

// The span refers to a table with static storage, so it stays valid for the whole run.
std::span<const CommandSpec> specs() { return view_detail::kRows; }

}  // namespace engine::cmd::view
