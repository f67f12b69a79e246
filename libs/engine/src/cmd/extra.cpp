// The extra command module: its rows in registry order, the adapters that serve as
// handlers for some of them, and the hidden-name state store.
#include "engine/extra.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/extra_parts.h"
#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::extra {

namespace {
namespace extra_detail {

using model::sheet::SheetViewMode;
using nlohmann::json;

// Stored values nest a few levels over the parameters they keep; deeper text is taken
// as malformed rather than handed to the recursive reader.
constexpr std::size_t kMaxStoredDepth = 512;

// The first name equal to `key` byte for byte, in list order.
const model::workbook::DefinedName* find_name(const model::workbook::Workbook& wb, std::string_view key) {
  // The result points into wb.names, so it goes stale once that list is changed.
  for (const auto& n : wb.names)
    if (n.name == key) return &n;
  return nullptr;
}

// Lets a string literal serve as a template argument, which functions_of needs. A literal can't be
// one itself, but C++20 accepts a class like this one with public, simple members; N is deduced
// from the literal.
template <std::size_t N>
struct Id {
  char text[N];
  // N counts the terminating null, which is copied too: "Text" gives N = 5. functions_of relies on
  // it when it reads the array as a C string. The constructor must stay implicit so that the
  // literal converts.
  constexpr Id(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Runs another command as a handler's whole work; its result or error is the handler's.
Result forward(Session& s, std::string_view id, const json& params) { return s.execute(id, params); }

// A row names a handler function, so a command that is another one under a second id gets a small
// adapter; the parameters pass through unchanged.
Result change_type(Session& s, const json& params) { return forward(s, "chart.set", params); }
Result remove_duplicates(Session& s, const json& params) { return forward(s, "data.removeDuplicates", params); }
Result nothing(Session&, const json&) { return json(); }
// Both directions share arrange; the flag is true for forward and false for backward.
Result bring_forward(Session& s, const json& params) { return arrange(s, params, true); }
Result send_backward(Session& s, const json& params) { return arrange(s, params, false); }

// The mode is a template argument because a handler takes just the session and the parameters.
// Each mode used in the table becomes a function of its own with that signature.
template <SheetViewMode Kind>
Result view_kind(Session& s, const json& params) {
  return set_view(s, params, Kind);
}

Result add_ins(Session&, const json&) {
  return json{{"addIns", json::array()}, {"hint", "Use tallymor-cli mcp or Automate \u203a scripts"}};
}

// The pattern of view_kind with a text: each category in the table becomes its own function. The
// caller's parameters are ignored; formulas.functions gets the category alone.
template <Id category>
Result functions_of(Session& s, const json&) {
  return forward(s, "formulas.functions", json{{"category", category.text}});
}

// Without a category the request is for Statistical. A given one is passed on unchecked, and other
// parameters are dropped.
Result more_functions(Session& s, const json& params) {
  auto category = str_param(params, "category");
  return forward(s, "formulas.functions", json{{"category", category ? std::string(*category) : "Statistical"}});
}

constexpr std::string_view kFunctionLibrary = "Function Library";

// The module's rows, in registry order.
const CommandSpec kRows[] = {
    {std::nullopt, "chart.addElement", "Add Chart Element", menu("Chart Design", "Chart Layouts"),
     "{chart?, element: title|legend|dataLabels|gridlines|axisTitles|smooth|trendline, on?: bool, position?: "
     "bottom|top|left|right; trendline: series?: index (default all), type?: "
     "linear|exponential|linearForecast|movingAverage|logarithmic|power|polynomial, order?: 2..6, period?: 2..255, "
     "forward?, backward?, displayEquation?, displayRSquared?}",
     has_doc, add_element, true, true},
    {std::nullopt, "chart.quickLayout", "Quick Layout", menu("Chart Design", "Chart Layouts"), "{chart?, layout: 1..6}",
     has_doc, quick_layout, true, true},
    {std::nullopt, "chart.changeColors", "Change Colors", menu("Chart Design", "Chart Styles"),
     "{chart?, palette: colorful|monochrome|accent1..accent6 | colors: [hex\u2026]}", has_doc,
     change_colors, true, true},
    {std::nullopt, "chart.selectData", "Select Data\u2026", menu("Chart Design", "Data"),
     "{chart?, range?: \"Sheet1!A1:D7\", byRows?: bool, categories?: \"Sheet1!A2:A7\" (Horizontal (Category) Axis "
     "Labels for every series; \"\" clears), removeSeries?: [index\u2026]}",
     has_doc, select_data, true, true},
    {std::nullopt, "chart.changeType", "Change Chart Type\u2026", menu("Chart Design", "Type"),
     "{chart?, type, subtype?}", has_doc, change_type, true, true},
    {std::nullopt, "chart.move", "Move Chart\u2026", menu("Chart Design", "Location"),
     "{chart?, sheet?: name (moves to that sheet), at?: \"B2\"}", has_doc, move_chart, true, true},
    {std::nullopt, "chart.formatSelection", "Format Selection", menu("Format", "Current Selection"),
     "{chart?, series?: index, color?: hex}", has_doc, format_series, true, true},
    {std::nullopt, "chart.shapeFill", "Shape Fill", menu("Format", "Shape Styles"),
     "{chart? | kind: shape, id?, series?, color: hex}", has_doc, shape_fill, true, true},
    {std::nullopt, "chart.shapeOutline", "Shape Outline", menu("Format", "Shape Styles"),
     "{kind: shape, id?, color: hex}", has_doc, shape_outline, true, true},
    {std::nullopt, "arrange.bringForward", "Bring Forward", menu("Page Layout", "Arrange"),
     "{kind: chart|image|shape, id, toFront?: bool}", has_doc, bring_forward, true, true},
    {std::nullopt, "arrange.sendBackward", "Send Backward", menu("Page Layout", "Arrange"),
     "{kind: chart|image|shape, id, toBack?: bool}", has_doc, send_backward, true, true},
    {std::nullopt, "arrange.selectionPane", "Selection Pane", menu("Page Layout", "Arrange"),
     "{} \u2192 objects on the sheet in stacking order", has_doc, selection_pane, false, false},
    {std::nullopt, "arrange.align", "Align", menu("Page Layout", "Arrange"),
     "{kind: chart|image|shape, ids: [..], align: left|center|right|top|middle|bottom}", has_doc,
     align, true, true},
    {std::nullopt, "arrange.group", "Group", menu("Page Layout", "Arrange"),
     "{kind, ids} (moves objects together: aligns their anchors to the first)", has_doc, group, true,
     true},
    {std::nullopt, "arrange.rotate", "Rotate", menu("Page Layout", "Arrange"),
     "{kind: shape, id, flip?: horizontal|vertical} (swaps width/height for 90\u00b0 turns)", has_doc,
     rotate, true, true},
    {std::nullopt, "view.normal", "Normal", menu("View", "Workbook Views"),
     "{sheet?} \u2192 {view} (per sheet, saved with the file)", has_doc, view_kind<SheetViewMode::Normal>, true, false},
    {std::nullopt, "view.pageLayout", "Page Layout", menu("View", "Workbook Views"),
     "{sheet?} \u2192 {view}: pages on paper with rulers; headers and footers are edited in place (per sheet, saved "
     "with the file)",
     has_doc, view_kind<SheetViewMode::PageLayout>, true, false},
    {std::nullopt, "view.pageBreakPreview", "Page Break Preview", menu("View", "Workbook Views"),
     "{sheet?} \u2192 {view} (per sheet, saved with the file)", has_doc, view_kind<SheetViewMode::PageBreakPreview>,
     true, false},
    {std::nullopt, "view.customViews", "Custom Views\u2026", menu("View", "Workbook Views"),
     "{save?: name, show?: name, delete?: name} \u2192 list", has_doc, custom_views, true, false},
    {std::nullopt, "view.split", "Split", menu("View", "Window"),
     "{} (toggles a split at the active cell; shown as frozen panes in this version)", has_doc, split, true, false},
    {std::nullopt, "view.newWindow", "New Window", menu("View", "Window"),
     "{} opens a second window on the same workbook (a linked copy)", has_doc, new_window, true, false},
    {std::nullopt, "view.arrangeAll", "Arrange All", menu("View", "Window"), "{}", has_doc, nothing, true, false},
    {std::nullopt, "view.hideWindow", "Hide", menu("View", "Window"), "{}", has_doc, hide_window, true, false},
    {std::nullopt, "view.unhideWindow", "Unhide\u2026", menu("View", "Window"), "{index?}", has_doc, unhide_window,
     true, false},
    {std::nullopt, "view.switchWindows", "Switch Windows", menu("View", "Window"), "{} \u2192 open windows", always,
     switch_windows, false, false},
    {std::nullopt, "view.ruler", "Ruler", menu("View", "Show"),
     "{on?} \u2192 {on}: rulers in Page Layout view (an application option)", has_doc, ruler, true, false},
    {std::nullopt, "view.macros", "Macros", menu("View", "Macros"), "{} \u2192 scripts", has_doc, all_scripts, false,
     false},
    {std::nullopt, "table.resize", "Resize Table", menu("Table Design", "Properties"),
     "{table?, range: \"A1:F20\"}", has_doc, table_resize, true, true},
    {std::nullopt, "table.removeDuplicates", "Remove Duplicates", menu("Table Design", "Tools"),
     "{table?, columns?}", has_doc, remove_duplicates, true, true},
    {std::nullopt, "data.fromTextCsv", "From Text/CSV", menu("Data", "Get & Transform Data"),
     "{path | text, delimiter?: \",\", sheet?: new sheet name} \u2192 imports into a new sheet as a table", has_doc,
     from_csv, true, true},
    {std::nullopt, "data.getData", "Get Data", menu("Data", "Get & Transform Data"),
     "{path | text} (CSV/TSV/JSON array of objects) \u2192 new sheet table", has_doc, from_csv, true,
     true},
    {std::nullopt, "data.fromTableRange", "From Table/Range", menu("Data", "Get & Transform Data"),
     "{range?} \u2192 copies the table/range to a new sheet as a table", has_doc, from_table_range, true,
     true},
    {std::nullopt, "data.queriesConnections", "Queries & Connections", menu("Data", "Queries & Connections"),
     "{} \u2192 imported tables", has_doc, queries, false, false},
    {std::nullopt, "automate.recordActions", "Record Actions", menu("Automate", "Scripting Tools"),
     "{stop?: bool, name?: script name when stopping}", has_doc, record, true, false},
    {std::nullopt, "automate.newScript", "New Script", menu("Automate", "Scripting Tools"),
     "{name, commands: [{command, params}] }", has_doc, new_script, true, true},
    {std::nullopt, "automate.allScripts", "All Scripts", menu("Automate", "Scripting Tools"), "{} \u2192 saved scripts",
     has_doc, all_scripts, false, false},
    {std::nullopt, "automate.runScript", "Run Script", menu(), "{name}", has_doc, run_script, true, true},
    {std::nullopt, "automate.deleteScript", "Delete Script", menu(), "{name}", has_doc, delete_script, true, true},
    {std::nullopt, "insert.checkbox", "Checkbox", menu("Insert", "Cell Controls"),
     "{range?} (TRUE/FALSE and empty cells draw as checkboxes, empty ones become FALSE, other values show as they "
     "are; click or Space toggles; Delete unchecks, then removes; Clear Formats removes and keeps the values)",
     has_doc, checkbox, true, true},
    {"Space", "cell.toggleCheckbox", "Toggle Checkbox", menu(), "{cell?}", has_doc, toggle_checkbox, true, true},
    {std::nullopt, "pageLayout.themeColors", "Colors", menu("Page Layout", "Themes"),
     "{name: theme name | colors: [12 hex]}", has_doc, theme_colors, true, true},
    {std::nullopt, "pageLayout.themeFonts", "Fonts", menu("Page Layout", "Themes"), "{major, minor}", has_doc,
     theme_fonts, true, true},
    {std::nullopt, "pageLayout.themeEffects", "Effects", menu("Page Layout", "Themes"),
     "{name} (chart effects preset; stored with the theme name)", has_doc, nothing, true, true},
    {std::nullopt, "pageLayout.background", "Background", menu("Page Layout", "Page Setup"),
     "{path? | clear?: bool} (sheet background picture)", has_doc, background, true, true},
    {std::nullopt, "home.drawBorder", "Draw Border", menu("Home", "Font"),
     "{range, edge: top|bottom|left|right|grid, style?, color?}", has_doc, draw_border, true, true},
    {std::nullopt, "home.newCellStyle", "New Cell Style\u2026", menu("Home", "Styles"),
     "{name, fromCell?: \"A1\" (default: active cell)}", has_doc, new_cell_style, true, true},
    {std::nullopt, "home.addIns", "Add-ins", menu("Home", "Add-ins"),
     "{} \u2192 Tallymor extends through MCP and scripts instead of add-ins", always, add_ins, false, false},
    {std::nullopt, "formulas.recentlyUsed", "Recently Used", menu("Formulas", kFunctionLibrary),
     "{} \u2192 recently used functions in this workbook", has_doc, recently_used, false, false},
    {std::nullopt, "formulas.financial", "Financial", menu("Formulas", kFunctionLibrary), "{}", always,
     functions_of<"Financial">, false, false},
    {std::nullopt, "formulas.logical", "Logical", menu("Formulas", kFunctionLibrary), "{}", always,
     functions_of<"Logical">, false, false},
    {std::nullopt, "formulas.text", "Text", menu("Formulas", kFunctionLibrary), "{}", always, functions_of<"Text">,
     false, false},
    {std::nullopt, "formulas.dateTime", "Date & Time", menu("Formulas", kFunctionLibrary), "{}", always,
     functions_of<"DateTime">, false, false},
    {std::nullopt, "formulas.lookupReference", "Lookup & Reference", menu("Formulas", kFunctionLibrary), "{}", always,
     functions_of<"Lookup">, false, false},
    {std::nullopt, "formulas.mathTrig", "Math & Trig", menu("Formulas", kFunctionLibrary), "{}", always,
     functions_of<"MathTrig">, false, false},
    {std::nullopt, "formulas.moreFunctions", "More Functions", menu("Formulas", kFunctionLibrary),
     "{category?: Statistical|Engineering|Information|Database|Compatibility|Web|Cube}", always, more_functions, false,
     false},
    {std::nullopt, "formulas.useInFormula", "Use in Formula", menu("Formulas", "Defined Names"),
     "{name} (inserts the name into the cell being edited)", has_doc, use_in_formula, true, true},
    {std::nullopt, "formulas.watchWindow", "Watch Window", menu("Formulas", "Formula Auditing"),
     "{add?: \"Sheet1!B5\", remove?: \"\u2026\"} \u2192 watched cells with current values", has_doc, watch_window, false,
     false},
};
// Adding or removing a row has to change this number too, or the build stops; that catches a row
// lost by accident.
static_assert(std::size(kRows) == 57);

}  // namespace extra_detail
}  // namespace

// The span refers to the static table, so it stays valid for the life of the program and the
// caller owns nothing.
std::span<const CommandSpec> specs() { return extra_detail::kRows; }

// Walks the text once and tracks how many brackets are open, without building anything. Brackets
// inside strings don't count, and siblings don't add up: [[],[]] reaches depth 2, which a limit of
// 2 allows and a limit of 1 refuses. Bracket kinds aren't paired up; judging malformed text is
// left to the parser.
bool nests_too_deep(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote doesn't end the string and
      // brackets behind it stay uncounted. A backslash at the very end just moves i past the size
      // and ends the loop.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth test above keeps stray closing brackets from wrapping the unsigned counter.
      --depth;
    }
  }
  return false;
}

// Reads back what stash_set wrote: finds the name, strips the outer quotes, turns doubled quotes
// into single ones and parses the rest as JSON. A missing name, a formula that isn't a quoted
// string, too deep nesting and bad JSON all give an empty object, so a caller can't tell them from
// a key that was never stored.
nlohmann::json stash_get(const model::workbook::Workbook& wb, std::string_view key) {
  using nlohmann::json;
  const auto* name = extra_detail::find_name(wb, key);
  if (!name) return json::object();
  std::string_view f = name->formula;
  // The size test comes first: front and back need a non-empty text, and a lone quote would pass
  // as both the opening and the closing one, making size - 2 wrap around.
  if (f.size() < 2 || f.front() != '"' || f.back() != '"') return json::object();
  f = f.substr(1, f.size() - 2);
  std::string text;
  text.reserve(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    text += f[i];
    // The second quote of a pair is skipped once the first is copied, so ""a"" becomes "a"; a
    // quote that stands alone is kept.
    if (f[i] == '"' && i + 1 < f.size() && f[i + 1] == '"') ++i;
  }
  // Needs the text with its quotes already undoubled: otherwise the scan would take each doubled
  // quote for an empty string and count brackets that stand inside texts.
  if (nests_too_deep(text, extra_detail::kMaxStoredDepth)) return json::object();
  // The false turns exceptions off, so bad text gives a discarded value instead of a throw.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return json::object();
  // Valid JSON of another type, such as an array or a number, comes back as it is, so callers must
  // not take an object for granted.
  return value;
}

// Stores the value under a defined name as a quoted string formula, the form stash_get reads.
// {"a":1} becomes "{""a"":1}": 7 characters grow to 11 through two doubled quotes and the outer
// pair. key must not view a name inside wb.names, since matching entries are erased before it is
// copied.
void stash_set(model::workbook::Workbook& wb, std::string_view key, const nlohmann::json& value) {
  // Texts reach here checked as UTF-8; the replacing writer only keeps a stray byte from throwing.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string formula;
  // An estimate: the text, one doubled quote in eight characters and the outer pair. More quotes
  // just make the string grow.
  formula.reserve(text.size() + text.size() / 8 + 2);
  formula += '"';
  for (char c : text) {
    formula += c;
    if (c == '"') formula += '"';
  }
  formula += '"';
  // Erasing first leaves one entry for the key. Without it find_name, which takes the first match,
  // would go on returning the older value, as the new entry goes to the end of the list.
  model::workbook::erase_if(wb.names, [&](const model::workbook::DefinedName& n) { return n.name == key; });
  wb.names.push_back(model::workbook::DefinedName{std::string(key), std::nullopt, std::move(formula), {}, true});
}

// Carries the entries for two keys from before into the workbook in slot, whether they were added,
// changed or removed in between. slot may end up pointing at a fresh copy, so a reference taken
// from the old *slot can be out of date afterwards.
void keep_watch_list(const model::workbook::Workbook& before, std::shared_ptr<model::workbook::Workbook>& slot) {
  // Custom views are saved without an undo step, so an undo must not take them back either.
  for (std::string_view key : {kWatchKey, kCustomViewsKey}) {
    // Looked up again for each key, as the pass before may have replaced or changed the workbook
    // in slot.
    const auto* was = extra_detail::find_name(before, key);
    const auto* now = extra_detail::find_name(*slot, key);
    // Nothing to carry over when both lack the key or hold equal entries; skipping here also
    // avoids copying the workbook for no change.
    if ((!was && !now) || (was && now && *was == *now)) continue;
    std::optional<model::workbook::DefinedName> keep;
    // If keep stays empty, before had no such entry: the one in slot is then erased and none is
    // put back.
    if (was) keep = *was;
    // Copy on write: other holders of this workbook must not see its names change. The copy starts
    // with a single owner, so the second key can reuse it. now may point into the old workbook
    // from here on and must not be used again.
    if (slot.use_count() > 1) slot = std::make_shared<model::workbook::Workbook>(*slot);
    model::workbook::erase_if(slot->names, [&](const model::workbook::DefinedName& n) { return n.name == key; });
    if (keep) slot->names.push_back(std::move(*keep));
  }
}

}  // namespace engine::cmd::extra
