// The insert module's command table and the helpers its commands share.
#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/selection.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace insert_detail {

using nlohmann::json;

// Shown by find_table when no table is named and the active cell lies in none on the active sheet.
constexpr std::string_view kSelectTable = "select a cell in a table";

// A text box is a shape with a fixed kind. `with` overwrites any `kind` the caller sent, so this
// command can't create another shape.
Result insert_text_box(Session& session, const json& params) {
  return insert_shape(session, with(params, "kind", "textBox"));
}

// The command table stores handlers that take just a session and parameters. These small functions
// supply the option key that table_option also needs, one for each on/off command.
Result total_row(Session& s, const json& p) { return table_option(s, p, "totals"); }
Result banded_rows(Session& s, const json& p) { return table_option(s, p, "bandedRows"); }
Result banded_cols(Session& s, const json& p) { return table_option(s, p, "bandedCols"); }
Result header_row(Session& s, const json& p) { return table_option(s, p, "header"); }
Result first_col(Session& s, const json& p) { return table_option(s, p, "firstCol"); }
Result last_col(Session& s, const json& p) { return table_option(s, p, "lastCol"); }
// Notes and comments share one handler, and the last argument tells it which to make: false for a
// note, true for a comment.
Result new_note(Session& s, const json& p) { return comment(s, p, false); }
Result new_comment(Session& s, const json& p) { return comment(s, p, true); }

// Parameter text shared by the five table options other than the total row, which spells out its
// own.
constexpr std::string_view kOnOff = "{table?, on?}";

// One row per command, filled by position: shortcut or nullopt, command id, label, menu place,
// parameter text, availability check, handler and two flags. An empty menu() is used for commands
// without a menu place. Two ids may share a handler, as insert.table and home.formatAsTable do.
// The two flags are both true except for insert.chartRecommendations, which passes false for both.
// The parameter text is written by hand, so it has to be updated along with its handler.
const CommandSpec kRows[] = {
    {"Cmd+T", "insert.table", "Table", menu("Insert", "Tables"),
     "{range?, header?: true, style?: \"TableStyleMedium2\", name?}", has_doc, insert_table, true, true},
    {std::nullopt, "home.formatAsTable", "Format as Table", menu("Home", "Styles"),
     "{range?, style: \"TableStyleMedium2\", header?}", has_doc, insert_table, true, true},
    {std::nullopt, "table.totalRow", "Total Row", menu("Table", "Table Style Options"), "{table?, on?: bool}", has_doc,
     total_row, true, true},
    {std::nullopt, "table.bandedRows", "Banded Rows", menu("Table", "Table Style Options"), kOnOff, has_doc,
     banded_rows, true, true},
    {std::nullopt, "table.bandedColumns", "Banded Columns", menu("Table", "Table Style Options"), kOnOff, has_doc,
     banded_cols, true, true},
    {std::nullopt, "table.headerRow", "Header Row", menu("Table", "Table Style Options"), kOnOff, has_doc, header_row,
     true, true},
    {std::nullopt, "table.firstColumn", "First Column", menu("Table", "Table Style Options"), kOnOff, has_doc,
     first_col, true, true},
    {std::nullopt, "table.lastColumn", "Last Column", menu("Table", "Table Style Options"), kOnOff, has_doc, last_col,
     true, true},
    {std::nullopt, "table.style", "Table Styles", menu("Table", "Table Styles"), "{table?, style}", has_doc,
     table_style, true, true},
    {std::nullopt, "table.rename", "Table Name", menu("Table", "Properties"), "{table?, name}", has_doc, table_rename,
     true, true},
    {std::nullopt, "table.convertToRange", "Convert to Range", menu("Table", "Tools"), "{table?}", has_doc,
     table_convert, true, true},
    {std::nullopt, "table.totalFunction", "Totals Function", menu(),
     "{table?, column: \"Sales\", function: sum|average|count|countNums|max|min|stdDev|var|none}", has_doc,
     table_total_fn, true, true},
    {std::nullopt, "insert.chart", "Insert Chart", menu("Insert", "Charts"),
     "{range?, type?: column|bar|line|pie|doughnut|area|scatter|bubble|radar|combo|histogram|waterfall|funnel|"
     "treemap|sunburst|boxWhisker|stock, subtype?: clustered|stacked|stacked100|markers, title?, at?: \"H2\", "
     "width?, height?}",
     has_doc, insert_chart, true, true},
    {std::nullopt, "insert.recommendedCharts", "Recommended Charts", menu("Insert", "Charts"),
     "{range?, type?, subtype?} (no type: the first of insert.chartRecommendations; the ribbon button opens the "
     "dialog)",
     has_doc, recommended_charts, true, true},
    {std::nullopt, "insert.chartRecommendations", "Chart Recommendations", menu(),
     "{range?} \u2192 [{type, subtype, label}] chart types that suit the data's shape, best first", has_doc,
     chart_recommendations, false, false},
    {std::nullopt, "chart.set", "Chart Properties", menu("Chart Design"),
     "{chart?: id, type?, title?, legend?: none|bottom|top|left|right, dataLabels?, gridlines?, style?, xTitle?, "
     "yTitle?, at?, width?, height?, dx?, dy?}",
     has_doc, chart_set, true, true},
    {std::nullopt, "chart.switchRowColumn", "Switch Row/Column", menu("Chart Design", "Data"), "{chart?}", has_doc,
     chart_switch, true, true},
    {std::nullopt, "chart.delete", "Delete Chart", menu(), "{chart?}", has_doc, chart_delete, true, true},
    {std::nullopt, "insert.sparkline", "Sparklines", menu("Insert", "Sparklines"),
     "{range: \"B2:M2\", location: \"N2\", type?: line|column|winLoss, markers?}", has_doc, insert_sparkline, true,
     true},
    {std::nullopt, "insert.picture", "Picture", menu("Insert", "Illustrations"),
     "{path? | base64?: \"...\", mime?, at?: \"B2\", width?, height?, alt?, mode?: moveOnly|moveAndSize|absolute, "
     "placement?: cell|overCells}",
     has_doc, insert_picture, true, true},
    {std::nullopt, "insert.shape", "Shapes", menu("Insert", "Illustrations"),
     "{kind: rectangle|roundedRectangle|ellipse|triangle|line|arrow|textBox, at?, width?, height?, text?, fill?, "
     "line?}",
     has_doc, insert_shape, true, true},
    {std::nullopt, "insert.icons", "Icons", menu("Insert", "Illustrations"),
     "{name: chart|table|sum|filter|lock|comment|picture|book|folder|search|calc|check|\u2026 , at?, size?: 48, "
     "color?: hex}",
     has_doc, insert_icon, true, true},
    {std::nullopt, "insert.textBox", "Text Box", menu("Insert", "Text"), "{at?, width?, height?, text?}", has_doc,
     insert_text_box, true, true},
    {std::nullopt, "shape.setText", "Edit Text Box", menu(), "{id: textBox id, text: string}", has_doc,
     shape_set_text, true, true},
    {std::nullopt, "object.delete", "Delete Object", menu(), "{kind: chart|image|shape, id}", has_doc, delete_object,
     true, true},
    {std::nullopt, "object.move", "Move Object", menu(),
     "{kind: chart|image|shape, id, at?: \"C3\", dx?, dy?, width?, height?}", has_doc, move_object, true, true},
    {std::nullopt, "object.setAnchorMode", "Object Properties", menu(),
     "{kind: chart|image|shape, id, mode: moveAndSize|moveOnly|absolute}", has_doc, set_anchor_mode, true, true},
    {"Cmd+K", "insert.link", "Link", menu("Insert", "Links"),
     "{cell?, target: \"https://\u2026\" | \"Sheet2!A1\" | \"mailto:\u2026\", text?, tooltip?, remove?: bool}", has_doc,
     insert_link, true, true},
    {"Shift+F2", "review.newNote", "New Note", menu("Review", "Notes"), "{cell?, text, author?}", has_doc, new_note,
     true, true},
    {"Cmd+Shift+F2", "review.newComment", "New Comment", menu("Review", "Comments"), "{cell?, text, author?}",
     has_doc, new_comment, true, true},
    {std::nullopt, "review.replyComment", "Reply", menu(), "{cell?, text, author?}", has_doc, reply_comment, true,
     true},
    {std::nullopt, "review.resolveComment", "Resolve Thread", menu(), "{cell?, resolved?: true}", has_doc,
     resolve_comment, true, true},
    {std::nullopt, "review.deleteComment", "Delete Comment", menu("Review", "Comments"), "{cell?}", has_doc,
     delete_comment, true, true},
    {std::nullopt, "review.showNote", "Show/Hide Note", menu("Review", "Notes"), "{cell?}", has_doc, show_note, true,
     true},
    {std::nullopt, "insert.symbol", "Symbol", menu("Insert", "Symbols"),
     "{char: \"\u20ac\"} (inserted at the end of the active cell's text)", has_doc, insert_symbol, true, true},
    {std::nullopt, "home.conditionalFormat", "Conditional Formatting", menu("Home", "Styles"),
     "{range?, rule: {type: cellIs|expression|containsText|beginsWith|endsWith|blanks|noBlanks|errors|noErrors|"
     "duplicate|unique|top10|aboveAverage|timePeriod|colorScale|dataBar|iconSet, operator?, value?, value2?, formula?, "
     "text?, rank?, bottom?, percent?, below?, period?, colors?: [..], color?, set?, style?: {font..fill..}|preset: "
     "lightRedFill|redText|yellowFill|greenFill|redBorder|lightRedFillDarkRedText\u2026}}",
     has_doc, add_cf, true, true},
    {std::nullopt, "home.clearRules", "Clear Rules", menu("Home", "Styles", "Conditional Formatting"),
     "{range?|sheet: true}", has_doc, clear_cf, true, true},
    {std::nullopt, "home.manageRules", "Manage Rules\u2026", menu("Home", "Styles", "Conditional Formatting"),
     "{delete?: index, moveUp?: index, moveDown?: index}", has_doc, manage_cf, true, true},
};

}  // namespace insert_detail
}  // namespace

// Returns a view of the static table, with nothing copied, so the span stays valid while the
// program runs.
std::span<const CommandSpec> specs() { return insert_detail::kRows; }

// Returns a copy of the parameters with one key set, leaving the caller's object as it was. An
// existing value under the key is replaced: {"text": "Hi"} with kind set to "textBox" becomes
// {"kind": "textBox", "text": "Hi"}.
nlohmann::json with(const nlohmann::json& params, std::string_view key, const nlohmann::json& value) {
  // Parameters that aren't an object, such as null or an array, are swapped for an empty object,
  // because setting a string key on an array or a number would throw.
  nlohmann::json out = params.is_object() ? params : nlohmann::json::object();
  out[std::string(key)] = value;
  return out;
}

// Pass the workbook being edited, as add_shape does, so that the id is drawn from the state the
// object will be stored in.
std::uint32_t new_object_id(const model::workbook::Workbook& wb) { return wb.next_object_id(); }

// Finds the cells an insert command works on, trying three sources in turn: the `range` parameter,
// a last selected range of more than one cell, and the region around the active cell.
std::expected<core::addr::RangeRef, EngineError> block(const Session& session, const nlohmann::json& params) {
  // The presence of the key decides, so a `range` that can't be read is reported as an error and
  // the selection isn't used in its place.
  if (params.is_object() && params.contains("range")) {
    auto ranges = target_ranges(session, params);
    if (!ranges) return std::unexpected(ranges.error());
    // Only the first range counts. An empty list gives a default RangeRef, not an error.
    return ranges->empty() ? core::addr::RangeRef{} : ranges->front();
  }
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto* sheet = doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet));
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  const auto& ranges = doc->selection.ranges;
  // A single selected cell is taken as a position and not as a block, so it goes on to the region
  // search. If B2 and then D4:E6 are selected, the last range D4:E6 is returned; if only B2 is,
  // the region around the active cell is used.
  if (!ranges.empty() && (ranges.back().rows() > 1 || ranges.back().cols() > 1)) return ranges.back();
  const auto at = doc->selection.active;
  return selection::current_region(*sheet, at.row, at.col);
}

// Locates a table by the `table` parameter or, without it, by the active cell. The answer is a
// pair of positions, sheet and then table, so it holds only until sheets or tables are added,
// removed or reordered.
std::expected<TableAt, EngineError> find_table(const Session& session, const nlohmann::json& params) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  // A name is looked up through the workbook and can lead to a table on a sheet other than the
  // active one. An unknown name is an error and never falls back to the table under the active
  // cell.
  if (auto name = str_param(params, "table")) {
    auto hit = wb.table(*name);
    if (!hit) return std::unexpected(bad("table", fmt::format("no table named `{}`", *name)));
    return TableAt{hit->first, hit->second};
  }
  const auto index = static_cast<std::size_t>(wb.active_sheet);
  const auto* sheet = wb.sheet(index);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  // Tables are tried in their stored order and the first whose range contains the active cell is
  // taken. Only the active sheet is searched here.
  for (std::size_t k = 0; k < sheet->tables.size(); ++k)
    if (sheet->tables[k].range.contains(doc->selection.active)) return TableAt{index, k};
  return std::unexpected(EngineError::unavailable("table", std::string(insert_detail::kSelectTable)));
}

// Appends the shape to the active sheet as one edit and replies with its new id. The shape is
// taken by value, and whatever id the caller set is replaced.
Result add_shape(Session& session, model::features::Shape shape) {
  return edit_transaction(session, [&](Ctx& ctx) -> Result {
    auto sheet = ctx.sheet_mut(static_cast<std::size_t>(ctx.workbook.active_sheet));
    if (!sheet) return std::unexpected(sheet.error());
    // The id is assigned before the shape is stored, using the workbook of this edit, so the
    // stored shape already carries it.
    shape.id = new_object_id(ctx.workbook);
    (*sheet)->shapes.push_back(std::move(shape));
    // Read back from the stored shape, because the local one has been moved from by now.
    return nlohmann::json{{"shape", (*sheet)->shapes.back().id}};
  });
}

// Narrows a length to float. Converting a double beyond float's range is undefined, so the value
// is limited first: 1e300 becomes the largest float and -1e300 its negative. NaN fails both
// comparisons in the clamp and comes out as NaN, so callers that can't accept it must test for it.
float to_length(double v) noexcept {
  // Every float fits a double exactly, so the limit converts back to the same float without
  // rounding past it.
  constexpr double kTop = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(v, -kTop, kTop));
}

}  // namespace engine::cmd::insert
