// The data module: its command table, the block a data command works on, the header
// guess and the column names of parameters. Sorting lives in data_sort.cpp, the
// AutoFilter in data_filter.cpp.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "cmd/data_parts.h"
#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine::cmd::data {

namespace {
namespace data_detail {

using Json = nlohmann::json;

// A style table without entries can't be indexed, so the default style stands in. The result is a
// reference into the table and lasts no longer than the table does.
const model::style::Style& style_of(const model::style::StyleTable& styles, const model::sheet::Sheet& sheet,
                                    CellRef at) {
  return styles.size() ? styles.get(sheet.style_id(at)) : model::style::default_style();
}

// The command table stores handlers that take just the session and the parameters, so this and the
// similar wrappers below fix the direction or mode of a shared implementation.
std::expected<Json, EngineError> sort_ascending(Session& s, const Json& p) { return quick_sort(s, p, true); }
std::expected<Json, EngineError> sort_descending(Session& s, const Json& p) { return quick_sort(s, p, false); }

// Forwards to another command through the session, so both names share one implementation.
std::expected<Json, EngineError> flash_fill(Session& s, const Json& p) { return s.execute("edit.flashFill", p); }
std::expected<Json, EngineError> group(Session& s, const Json& p) { return group_cmd(s, p, true); }
std::expected<Json, EngineError> ungroup(Session& s, const Json& p) { return group_cmd(s, p, false); }
std::expected<Json, EngineError> hide_detail(Session& s, const Json& p) { return detail(s, p, true); }
std::expected<Json, EngineError> show_detail(Session& s, const Json& p) { return detail(s, p, false); }

constexpr std::string_view kSortRibbon = "Sort & Filter";
constexpr std::string_view kTools = "Data Tools";
constexpr std::string_view kOutline = "Outline";

// The rows of the module in their order.
constexpr CommandSpec kSpecs[] = {
    {std::nullopt, "data.sortAscending", "Sort A to Z", menu("Data", kSortRibbon), "{range?, column?: \"B\"}",
     has_doc, sort_ascending, true, true},
    {std::nullopt, "data.sortDescending", "Sort Z to A", menu("Data", kSortRibbon), "{range?, column?}", has_doc,
     sort_descending, true, true},
    {std::nullopt, "data.sort", "Sort\u2026", menu("Data", kSortRibbon),
     "{range?, header?: bool, keys: [{column: \"B\", order: asc|desc, by?: values|cellColor|fontColor, customList?: "
     "[..]}], orientation?: rows|columns, matchCase?}",
     has_doc, sort, true, true},
    {"Ctrl+Shift+L", "data.filter", "Filter", menu("Data", kSortRibbon),
     "{range?} toggles AutoFilter on the current region", has_doc, toggle_filter, true, true},
    {std::nullopt, "data.filterBy", "Filter Column", menu(),
     "{column: \"B\" (or 0-based offset), values?: [..], blanks?: bool, custom?: {op: \">\", value: \"10\", op2?, "
     "value2?, and?}, top?: {count, bottom?, percent?}, aboveAverage?: bool, clear?: bool}",
     has_doc, filter_by, true, true},
    {std::nullopt, "data.clearFilter", "Clear", menu("Data", kSortRibbon), "{}", has_doc, clear_filter, true, true},
    {std::nullopt, "data.reapply", "Reapply", menu("Data", kSortRibbon), "{}", has_doc, reapply, true, true},
    {std::nullopt, "data.flashFill", "Flash Fill", menu("Data", kTools), "{range?}", has_doc, flash_fill, true, true},
    {std::nullopt, "data.validation", "Data Validation\u2026", menu("Data", kTools),
     "{range?, type: any|whole|decimal|list|date|time|textLength|custom, operator?: "
     "between|notBetween|equal|notEqual|greater|less|greaterOrEqual|lessOrEqual, formula1, formula2?, ignoreBlank?, "
     "dropdown?, inputTitle?, inputMessage?, errorStyle?: stop|warning|information, errorTitle?, errorMessage?, "
     "clear?: bool}",
     has_doc, validation, true, true},
    {std::nullopt, "data.validate", "Check Value Against Validation", menu(), "{cell?, input} \u2192 {ok, message?}",
     has_doc, validate_cmd, false, false},
    {std::nullopt, "data.circleInvalid", "Circle Invalid Data", menu("Data", kTools, "Data Validation"),
     "{} \u2192 invalid cells", has_doc, circle_invalid, true, false},
    {"Alt+Shift+Right", "data.group", "Group", menu("Data", kOutline),
     "{rows?: \"2:5\" | cols?: \"B:C\" | by?: rows|cols (the selection's rows or columns; a block of cells groups rows "
     "by default)}",
     has_doc, group, true, true},
    {"Alt+Shift+Left", "data.ungroup", "Ungroup", menu("Data", kOutline), "{rows? | cols? | by?: rows|cols}", has_doc,
     ungroup, true, true},
    {std::nullopt, "data.hideDetail", "Hide Detail", menu("Data", kOutline),
     "{rows? | cols? | by?, level?: 1-7} (the innermost group, or the one at `level`, holding the lines or summarised "
     "by them)",
     has_doc, hide_detail, true, true},
    {std::nullopt, "data.showDetail", "Show Detail", menu("Data", kOutline), "{rows? | cols? | by?, level?: 1-7}",
     has_doc, show_detail, true, true},
    {std::nullopt, "data.showLevels", "Show Outline Levels", menu(),
     "{rows?: 1-8, cols?: 1-8} (1 shows only the top-level summaries, as the outline's level buttons)", has_doc,
     show_levels, true, true},
    {std::nullopt, "data.subtotal", "Subtotal", menu("Data", kOutline),
     "{range?, groupBy: \"A\", function?: sum|count|average|max|min|product, columns: [\"C\"], header?: true}",
     has_doc, subtotal, true, true},
    {std::nullopt, "data.textToColumns", "Text to Columns", menu("Data", kTools),
     "{range?, delimiters?: [\",\", \"\\t\", \" \", \";\"], other?: \"|\", fixedWidths?: [5, 10], treatConsecutive?: bool, "
     "textQualifier?: \"\\\"\", destination?: \"B1\", replace?: bool}",
     has_doc, text_to_columns, true, true},
    {std::nullopt, "data.removeDuplicates", "Remove Duplicates", menu("Data", kTools),
     "{range?, columns?: [\"A\",\"C\"], header?: bool}", has_doc, remove_duplicates, true, true},
};

}  // namespace data_detail
}  // namespace

// The span points at a constexpr table with static lifetime, so callers may keep it.
std::span<const CommandSpec> specs() { return data_detail::kSpecs; }

// Picks the block by falling through a fixed order: an explicit `range`, the table around the
// active cell, a selection of more than one cell, and last the region around the active cell. An
// explicit range is taken as given, without trimming to the used cells.
std::expected<RangeRef, EngineError> data_range(const Session& session, const nlohmann::json& params) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const DocState& doc = session.docs[session.active];
  const auto* sheet = doc.workbook->sheet(doc.workbook->active_sheet);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  if (params.is_object() && params.contains("range")) {
    auto ranges = target_ranges(session, params);
    if (!ranges) return std::unexpected(ranges.error());
    // Just the first of several ranges is used. An empty list gives a default RangeRef rather than
    // an error.
    return ranges->empty() ? RangeRef{} : ranges->front();
  }
  const CellRef active = doc.selection.active;
  if (const auto* t = sheet->table_at(active)) {
    std::uint32_t last = t->range.end.row;
    // The totals row is not data, so it is left off and won't be sorted or filtered along with the
    // rest. The test for zero keeps the unsigned row from wrapping.
    if (t->totals_row) last = last > 0 ? last - 1 : 0;
    // Falls back to the whole table if no data row is left. A table on rows 0 to 5 with header and
    // totals gives rows 0 to 4, header included. One on rows 0 to 1 has last = 0, below the first
    // data row 1, and is returned whole.
    if (last < t->range.start.row + (t->header_row ? 1u : 0u)) return t->range;
    return RangeRef{t->range.start, {last, t->range.end.col}};
  }
  if (!doc.selection.ranges.empty()) {
    // With several selected ranges, the last in the list counts.
    RangeRef sel = doc.selection.ranges.back();
    if (sel.rows() * sel.cols() > 1) {
      auto used = sheet->used_range();
      // Nothing on the sheet is in use, so there is nothing to trim the selection to, and the
      // active cell alone is returned.
      if (!used) return RangeRef::cell(active);
      // Trims the selection to the used cells, so that selecting a whole column doesn't mean going
      // through all its rows. Column B with A1:D20 in use becomes B1:B20.
      RangeRef cut{{std::max(sel.start.row, used->start.row), std::max(sel.start.col, used->start.col)},
                   {std::min(sel.end.row, used->end.row), std::min(sel.end.col, used->end.col)}};
      if (cut.start.row <= cut.end.row && cut.start.col <= cut.end.col) return cut;
      // The selection lies wholly outside the used cells, and the trimmed corners would be in the
      // wrong order, so it is returned as it was.
      return sel;
    }
  }
  return selection::current_region(*sheet, active.row, active.col);
}

// Adds the active sheet and its index to the block. data_range must run first: it makes sure a
// document is open before session.docs is indexed here. The sheet pointer is borrowed from the
// workbook.
std::expected<ActiveRange, EngineError> active_data_range(const Session& session, const nlohmann::json& params) {
  auto range = data_range(session, params);
  if (!range) return std::unexpected(range.error());
  const auto& wb = *session.docs[session.active].workbook;
  const auto* sheet = wb.sheet(wb.active_sheet);
  if (!sheet) return std::unexpected(EngineError::msg("no such sheet"));
  return ActiveRange{*range, wb.active_sheet, sheet};
}

// True when the active document has an empty calculation graph and no tables on any sheet, so a
// recalculation would have nothing to do. Without an active document the answer is false, which
// leaves callers on the ordinary path.
bool computes_nothing(const Session& session) {
  if (session.active >= session.docs.size()) return false;
  const DocState& doc = session.docs[session.active];
  // A whole recalculation also syncs every table's header names.
  if (doc.calc.graph.size() != 0 || !doc.workbook) return false;
  return std::none_of(doc.workbook->sheets.begin(), doc.workbook->sheets.end(),
                      [](const auto& s) { return !s->tables.empty(); });
}

// Compares the first two rows column by column and settles for the first column that hints at a
// header. Without any hint the first row counts as data.
bool guess_header(const model::style::StyleTable& styles, const model::sheet::Sheet& sheet, RangeRef range) {
  // A table states whether it has a header row, so nothing needs guessing.
  if (const auto* t = sheet.table_at(range.start)) return t->header_row;
  // A single row has nothing below it to compare with, and reading r + 1 would leave the range.
  if (range.start.row >= range.end.row) return false;
  const std::uint32_t r = range.start.row;
  for (std::uint32_t c = range.start.col;; ++c) {
    const core::value::Value top = sheet.value({r, c});
    const core::value::Value below = sheet.value({r + 1, c});
    // Text above a number or other non-text value is a hint, such as "Year" over 2020. Text over
    // text, or over a blank cell, says nothing, and the bold test decides.
    if (top.is_text() && !below.is_empty() && !below.is_text()) return true;
    bool bold_top = data_detail::style_of(styles, sheet, {r, c}).font.bold;
    bool bold_below = data_detail::style_of(styles, sheet, {r + 1, c}).font.bold;
    // A difference either way counts, so a plain row above a bold one is taken for a header too.
    if (bold_top != bold_below) return true;
    // The loop has no condition of its own and ends here, after the last column, which is part of
    // the range.
    if (c == range.end.col) break;
  }
  return false;
}

// Letters name a column of the sheet, while a number is a zero-based offset from `first`. With
// first = 1, both "$C" and 1 mean column index 2. Other kinds of JSON value, such as fractions,
// booleans and null, give nothing.
std::optional<std::uint32_t> column_name(const nlohmann::json& value, std::uint32_t first, std::uint32_t last) {
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    while (!text.empty() && text.front() == '$') text.remove_prefix(1);
    // Longer text is turned away before conversion, as column names have at most three letters. A
    // lone "$" is empty by now and fails here too.
    if (text.empty() || text.size() > 3) return std::nullopt;
    for (char c : text)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
    return core::addr::letters_to_col(text);
  }
  std::uint64_t n = 0;
  if (value.is_number_unsigned())
    n = value.get<std::uint64_t>();
  else if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    n = static_cast<std::uint64_t>(value.get<std::int64_t>());
  else
    return std::nullopt;
  // `last` is inclusive: with first = 1 and last = 3, the offset 2 gives column 3 and the offset 3
  // is refused.
  if (n + first > last) return std::nullopt;
  return static_cast<std::uint32_t>(n + first);
}

}  // namespace engine::cmd::data
