/*
 * Holds the Home tab's menu rows as constant tables and turns picks and clicks into commands. A
 * menu row goes through run_menu_row, which opens a dialog or runs a command with the row's JSON
 * arguments. The border, fill and font colour split buttons share a HomeState: the picked
 * functions store a choice, and the main functions send the stored choice again. Style and palette
 * queries read the active workbook and fall back to defaults, so they also give a result with no
 * document open.
 */
#include "home.h"

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"

namespace ui::ribbon {

using json = nlohmann::json;

namespace home_detail {
namespace {

// The second word is what home.borders receives and what HomeState keeps for the main button, so
// it must be one the command accepts. The first is only the label.
constexpr BorderPreset kPresets[] = {
    {"Bottom Border", "bottom"},
    {"Top Border", "top"},
    {"Left Border", "left"},
    {"Right Border", "right"},
    {"No Border", "none"},
    {"All Borders", "all"},
    {"Outside Borders", "outside"},
    {"Thick Outside Borders", "thickOutside"},
    {"Bottom Double Border", "doubleBottom"},
    {"Thick Bottom Border", "thickBottom"},
    {"Top and Bottom Border", "topBottom"},
    {"Top and Thick Bottom Border", "topThickBottom"},
    {"Top and Double Bottom Border", "topDoubleBottom"},
    {"Inside Borders", "inside"},
};

// A row is a label, an id and the arguments as JSON text; a "-" label stands for a separator. The
// special pastes share one command and differ only in their arguments, so Transpose is a paste of
// "all" with a flag added.
constexpr MenuItem kPaste[] = {
    {"Paste", "edit.paste", ""},
    {"Paste Values", "edit.pasteSpecial", R"({"what": "values"})"},
    {"Paste Formulas", "edit.pasteSpecial", R"({"what": "formulas"})"},
    {"Paste Formatting", "edit.pasteSpecial", R"({"what": "formats"})"},
    {"Transpose", "edit.pasteSpecial", R"({"what": "all", "transpose": true})"},
    {"Paste Link", "edit.pasteSpecial", R"({"what": "all", "link": true})"},
    {"-", "", ""},
    {"Paste Special…", "dialog:pasteSpecial", ""},
};

constexpr MenuItem kUnderline[] = {
    {"Underline", "home.underline", R"({"style": "single"})"},
    {"Double Underline", "home.underline", R"({"style": "double"})"},
};

// The angle is a word in five rows but the number 0 for Horizontal, so the command has to take
// both JSON types.
constexpr MenuItem kOrientation[] = {
    {"Angle Counterclockwise", "home.orientation", R"({"angle": "counterclockwise"})"},
    {"Angle Clockwise", "home.orientation", R"({"angle": "clockwise"})"},
    {"Vertical Text", "home.orientation", R"({"angle": "vertical"})"},
    {"Rotate Text Up", "home.orientation", R"({"angle": "up"})"},
    {"Rotate Text Down", "home.orientation", R"({"angle": "down"})"},
    {"Horizontal", "home.orientation", R"({"angle": 0})"},
    {"-", "", ""},
    {"Format Cell Alignment…", "dialog:formatCells", R"({"tab": "Alignment"})"},
};

constexpr MenuItem kMerge[] = {
    {"Merge & Center", "home.mergeCenter", ""},
    {"Merge Across", "home.mergeAcross", ""},
    {"Merge Cells", "home.mergeCells", ""},
    {"Unmerge Cells", "home.unmergeCells", ""},
};

// The j delimiter is needed because the dollar code contains a parenthesis followed by a quote,
// which would end a plain raw string early. The backslashes belong to JSON: \\( in the text
// reaches the command as \(. Each code has four sections split by semicolons, for positive,
// negative, zero and text, and the yen code has no decimals.
constexpr MenuItem kAccounting[] = {
    {"$ English (United States)", "home.numberFormat",
     R"j({"code": "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"})j"},
    {"£ English (United Kingdom)", "home.numberFormat",
     R"j({"code": "_-[$£-809]* #,##0.00_-;-[$£-809]* #,##0.00_-;_-[$£-809]* \"-\"??_-;_-@_-"})j"},
    {"€ Euro", "home.numberFormat",
     R"j({"code": "_-[$€-x-euro2] * #,##0.00_-;-[$€-x-euro2] * #,##0.00_-;_-[$€-x-euro2] * \"-\"??_-;_-@_-"})j"},
    {"¥ Japanese", "home.numberFormat",
     R"j({"code": "_-[$¥-411]* #,##0_-;-[$¥-411]* #,##0_-;_-[$¥-411]* \"-\"_-;_-@_-"})j"},
    {"-", "", ""},
    {"More Accounting Formats…", "dialog:formatCells", R"({"tab": "Number"})"},
};

constexpr MenuItem kInsert[] = {
    {"Insert Cells…", "dialog:insertCells", ""},
    {"Insert Sheet Rows", "home.insertRows", ""},
    {"Insert Sheet Columns", "home.insertColumns", ""},
    {"Insert Sheet", "home.insertSheet", ""},
};

constexpr MenuItem kDelete[] = {
    {"Delete Cells…", "dialog:deleteCells", ""},
    {"Delete Sheet Rows", "home.deleteRows", ""},
    {"Delete Sheet Columns", "home.deleteColumns", ""},
    {"Delete Sheet", "home.deleteSheet", ""},
};

// Rows that first need a value, such as a height or a new name, open a dialog, while those that
// can act on the current selection name a command directly.
constexpr MenuItem kFormat[] = {
    {"Row Height…", "dialog:rowHeight", ""},
    {"AutoFit Row Height", "home.autofitRowHeight", ""},
    {"Column Width…", "dialog:columnWidth", ""},
    {"AutoFit Column Width", "home.autofitColumnWidth", ""},
    {"Default Width…", "dialog:defaultWidth", ""},
    {"-", "", ""},
    {"Hide Rows", "home.hideRows", ""},
    {"Hide Columns", "home.hideColumns", ""},
    {"Unhide Rows", "home.unhideRows", ""},
    {"Unhide Columns", "home.unhideColumns", ""},
    {"Hide Sheet", "sheet.hide", ""},
    {"Unhide Sheet…", "sheet.unhide", ""},
    {"-", "", ""},
    {"Rename Sheet", "dialog:renameSheet", ""},
    {"Move or Copy Sheet…", "dialog:moveSheet", ""},
    {"-", "", ""},
    {"Protect Sheet…", "dialog:protectSheet", ""},
    {"Lock Cell", "home.lockCell", ""},
    {"Format Cells…", "dialog:formatCells", ""},
};

// The function name is repeated in the arguments because the label itself is not passed on; keep
// the two in step.
constexpr MenuItem kAutoSum[] = {
    {"SUM", "formulas.autoSum", R"({"function": "SUM"})"},
    {"AVERAGE", "formulas.autoSum", R"({"function": "AVERAGE"})"},
    {"COUNT", "formulas.autoSum", R"({"function": "COUNT"})"},
    {"MAX", "formulas.autoSum", R"({"function": "MAX"})"},
    {"MIN", "formulas.autoSum", R"({"function": "MIN"})"},
    {"-", "", ""},
    {"More Functions…", "dialog:insertFunction", ""},
};

constexpr MenuItem kFill[] = {
    {"Down", "edit.fillDown", ""}, {"Right", "edit.fillRight", ""}, {"Up", "edit.fillUp", ""},
    {"Left", "edit.fillLeft", ""}, {"Series…", "dialog:series", ""}, {"Flash Fill", "edit.flashFill", ""},
};

constexpr MenuItem kClear[] = {
    {"Clear All", "edit.clearAll", ""},
    {"Clear Formats", "edit.clearFormats", ""},
    {"Clear Contents", "edit.clearContents", ""},
    {"Clear Comments and Notes", "edit.clearComments", ""},
    {"Clear Hyperlinks", "edit.clearHyperlinks", ""},
};

// Clear here runs data.clearFilter and has nothing to do with the edit.clear commands in kClear.
constexpr MenuItem kSortFilter[] = {
    {"Sort A to Z", "data.sortAscending", ""},
    {"Sort Z to A", "data.sortDescending", ""},
    {"Custom Sort…", "dialog:sort", ""},
    {"-", "", ""},
    {"Filter", "data.filter", ""},
    {"Clear", "data.clearFilter", ""},
    {"Reapply", "data.reapply", ""},
};

// Find and Replace open the same dialog and differ by the replace flag. The rows after the
// separator skip the Go To Special dialog and run its command with a fixed kind.
constexpr MenuItem kFind[] = {
    {"Find…", "dialog:find", ""},
    {"Replace…", "dialog:find", R"({"replace": true})"},
    {"Go To…", "dialog:goTo", ""},
    {"Go To Special…", "dialog:goToSpecial", ""},
    {"-", "", ""},
    {"Formulas", "edit.goToSpecial", R"({"kind": "formulas"})"},
    {"Notes", "edit.goToSpecial", R"({"kind": "notes"})"},
    {"Conditional Formatting", "edit.goToSpecial", R"({"kind": "conditionalFormats"})"},
    {"Constants", "edit.goToSpecial", R"({"kind": "constants"})"},
    {"Data Validation", "edit.goToSpecial", R"({"kind": "dataValidation"})"},
};

// The dialog rows pass the rule type, the operator where there is one, and the dialog's title.
// Duplicate Values needs no operand, so it sends a complete rule straight to the command.
constexpr MenuItem kHighlight[] = {
    {"Greater Than…", "dialog:cfQuick", R"({"type": "cellIs", "operator": "greater", "title": "Greater Than…"})"},
    {"Less Than…", "dialog:cfQuick", R"({"type": "cellIs", "operator": "less", "title": "Less Than…"})"},
    {"Between…", "dialog:cfQuick", R"({"type": "cellIs", "operator": "between", "title": "Between…"})"},
    {"Equal To…", "dialog:cfQuick", R"({"type": "cellIs", "operator": "equal", "title": "Equal To…"})"},
    {"Text that Contains…", "dialog:cfQuick", R"({"type": "containsText", "title": "Text that Contains"})"},
    {"A Date Occurring…", "dialog:cfQuick", R"({"type": "timePeriod", "title": "A Date Occurring"})"},
    {"Duplicate Values…", "home.conditionalFormat", R"({"rule": {"type": "duplicate"}})"},
};

// The four ranked rows are all of type top10 with rank 10; the bottom and percent flags choose the
// end and the unit. Below Average likewise is the aboveAverage type with a flag, not a type of its
// own.
constexpr MenuItem kTopBottom[] = {
    {"Top 10 Items", "home.conditionalFormat", R"({"rule": {"type": "top10", "rank": 10}})"},
    {"Top 10%", "home.conditionalFormat", R"({"rule": {"type": "top10", "rank": 10, "percent": true}})"},
    {"Bottom 10 Items", "home.conditionalFormat", R"({"rule": {"type": "top10", "rank": 10, "bottom": true}})"},
    {"Bottom 10%", "home.conditionalFormat",
     R"({"rule": {"type": "top10", "rank": 10, "bottom": true, "percent": true}})"},
    {"Above Average", "home.conditionalFormat", R"({"rule": {"type": "aboveAverage"}})"},
    {"Below Average", "home.conditionalFormat", R"({"rule": {"type": "aboveAverage", "below": true}})"},
};

constexpr MenuItem kDataBars[] = {
    {"Blue", "home.conditionalFormat", R"({"rule": {"type": "dataBar", "color": "#638EC6"}})"},
    {"Green", "home.conditionalFormat", R"({"rule": {"type": "dataBar", "color": "#63BE7B"}})"},
    {"Red", "home.conditionalFormat", R"({"rule": {"type": "dataBar", "color": "#F8696B"}})"},
    {"Orange", "home.conditionalFormat", R"({"rule": {"type": "dataBar", "color": "#FFB628"}})"},
    {"Light Blue", "home.conditionalFormat", R"({"rule": {"type": "dataBar", "color": "#008AEF"}})"},
    {"Purple", "home.conditionalFormat", R"({"rule": {"type": "dataBar", "color": "#D6007B"}})"},
};

// Colours are listed in the order the label names them, so the first two rows hold the same three
// colours reversed. A scale has either two or three colours.
constexpr MenuItem kColorScales[] = {
    {"Green - Yellow - Red", "home.conditionalFormat",
     R"({"rule": {"type": "colorScale", "colors": ["#63BE7B", "#FFEB84", "#F8696B"]}})"},
    {"Red - Yellow - Green", "home.conditionalFormat",
     R"({"rule": {"type": "colorScale", "colors": ["#F8696B", "#FFEB84", "#63BE7B"]}})"},
    {"Green - White - Red", "home.conditionalFormat",
     R"({"rule": {"type": "colorScale", "colors": ["#63BE7B", "#FCFCFF", "#F8696B"]}})"},
    {"Blue - White - Red", "home.conditionalFormat",
     R"({"rule": {"type": "colorScale", "colors": ["#5A8AC6", "#FCFCFF", "#F8696B"]}})"},
    {"White - Green", "home.conditionalFormat", R"({"rule": {"type": "colorScale", "colors": ["#FCFCFF", "#63BE7B"]}})"},
    {"White - Red", "home.conditionalFormat", R"({"rule": {"type": "colorScale", "colors": ["#FCFCFF", "#F8696B"]}})"},
};

// The set values are the icon set names used by the Office Open XML spreadsheet format, so they
// stay as they are even when a label is reworded.
constexpr MenuItem kIconSets[] = {
    {"3 Arrows", "home.conditionalFormat", R"({"rule": {"type": "iconSet", "set": "3Arrows"}})"},
    {"3 Traffic Lights", "home.conditionalFormat", R"({"rule": {"type": "iconSet", "set": "3TrafficLights1"}})"},
    {"3 Symbols", "home.conditionalFormat", R"({"rule": {"type": "iconSet", "set": "3Symbols"}})"},
    {"4 Ratings", "home.conditionalFormat", R"({"rule": {"type": "iconSet", "set": "4Rating"}})"},
    {"5 Arrows", "home.conditionalFormat", R"({"rule": {"type": "iconSet", "set": "5Arrows"}})"},
    {"5 Quarters", "home.conditionalFormat", R"({"rule": {"type": "iconSet", "set": "5Quarters"}})"},
};

// Both rows run the same command; the sheet flag widens it from the selected cells to the whole
// sheet.
constexpr MenuItem kClearRules[] = {
    {"Clear Rules from Selected Cells", "home.clearRules", ""},
    {"Clear Rules from Entire Sheet", "home.clearRules", R"({"sheet": true})"},
};

// Each entry views one of the arrays above without copying it, so those arrays must be declared
// first and stay at namespace scope.
constexpr CfSubmenu kCf[] = {
    {"Highlight Cells Rules", kHighlight, false},
    {"Top/Bottom Rules", kTopBottom, true},
    {"Data Bars", kDataBars, false},
    {"Color Scales", kColorScales, false},
    {"Icon Sets", kIconSets, false},
    {"Clear Rules", kClearRules, true},
};

}  // namespace
}  // namespace home_detail

// The result refers either to the default style or into the workbook's style table, so read it at
// once and do not keep it across a change to the workbook.
const model::style::Style& active_style(const SheetApp& app) {
  const engine::DocState* doc = app.session.doc();
  if (!doc || !doc->workbook) return model::style::default_style();
  const model::workbook::Workbook& wb = *doc->workbook;
  // The active sheet index can be out of range and a sheet slot can be null, so both are checked
  // before the sheet is used.
  if (wb.active_sheet >= wb.sheets.size() || !wb.sheets[wb.active_sheet]) return model::style::default_style();
  // An empty style table has no entry to return, whatever id the cell gives.
  if (wb.styles.size() == 0) return model::style::default_style();
  return wb.styles.get(wb.sheets[wb.active_sheet]->style_id(doc->selection.active));
}

// At most one toggle in each alignment group comes on, since each compares the same field with a
// different value. A horizontal alignment other than left, center or right leaves all three of its
// buttons off.
HomeToggles toggles_of(const model::style::Style& s) noexcept {
  using model::style::HAlign;
  using model::style::VAlign;
  HomeToggles t;
  t.bold = s.font.bold;
  t.italic = s.font.italic;
  t.strike = s.font.strike;
  t.top = s.align.v == VAlign::Top;
  t.middle = s.align.v == VAlign::Center;
  t.bottom = s.align.v == VAlign::Bottom;
  t.left = s.align.h == HAlign::Left;
  t.center = s.align.h == HAlign::Center;
  t.right = s.align.h == HAlign::Right;
  t.wrap = s.align.wrap;
  return t;
}

// This and the accessors below return views of constant arrays that last for the whole program, so
// callers may keep the spans and must not expect to change the rows.
std::span<const BorderPreset> border_presets() { return home_detail::kPresets; }
std::span<const MenuItem> paste_menu() { return home_detail::kPaste; }
std::span<const MenuItem> underline_menu() { return home_detail::kUnderline; }
std::span<const MenuItem> orientation_menu() { return home_detail::kOrientation; }
std::span<const MenuItem> merge_menu() { return home_detail::kMerge; }
std::span<const MenuItem> accounting_menu() { return home_detail::kAccounting; }
std::span<const MenuItem> insert_menu() { return home_detail::kInsert; }
std::span<const MenuItem> delete_menu() { return home_detail::kDelete; }
std::span<const MenuItem> format_menu() { return home_detail::kFormat; }
std::span<const MenuItem> autosum_menu() { return home_detail::kAutoSum; }
std::span<const MenuItem> fill_menu() { return home_detail::kFill; }
std::span<const MenuItem> clear_menu() { return home_detail::kClear; }
std::span<const MenuItem> sort_filter_menu() { return home_detail::kSortFilter; }
std::span<const MenuItem> find_menu() { return home_detail::kFind; }
std::span<const CfSubmenu> cf_submenus() { return home_detail::kCf; }

// A row for which row_action gives no action is ignored. Otherwise the row's text becomes a JSON
// value, and the action's dialog flag decides between open_dialog and run_or_alert, both of which
// get the same id and arguments.
void run_menu_row(SheetApp& app, const MenuItem& row) {
  auto a = row_action(row);
  if (!a) return;
  // The false argument turns parse errors into a discarded value instead of an exception. That
  // value is replaced by an empty object, so the dialog or command is always given valid JSON.
  json args = json::parse(a->args, nullptr, false);
  if (args.is_discarded()) args = json::object();
  if (a->dialog)
    app.open_dialog(a->id, args);
  else
    app.run_or_alert(a->id, args);
}

// The fixed key makes callers with the same Memory share one HomeState, which is how a pick from a
// menu reaches the main button later.
HomeState& home_state(platform::Memory& memory) { return memory.get_or_insert<HomeState>("ribbon/home_state", {}); }

// Stores first, because borders_main sends whatever st.border holds. Unlike the colour pickers,
// this keeps "none" too, so the main button then repeats No Border.
void border_picked(SheetApp& app, HomeState& st, std::string_view preset) {
  st.border = std::string(preset);
  borders_main(app, st);
}

void fill_picked(SheetApp& app, HomeState& st, std::string_view text) {
  // "none" is sent to the command but not remembered. After picking red and then "none", the
  // cell's fill command gets "none", while the next click on the main button applies red again.
  if (text != "none") st.fill = std::string(text);
  app.run_or_alert("home.fillColor", json{{"color", text}});
}

void font_colour_picked(SheetApp& app, HomeState& st, std::string_view text) {
  if (text != "none") st.font_color = std::string(text);
  // For text, "none" is sent as "auto", so the command gets an automatic colour rather than a
  // missing one. As with the fill, the stored colour stays as it was.
  app.run_or_alert("home.fontColor", json{{"color", text == "none" ? std::string_view("auto") : text}});
}

void borders_main(SheetApp& app, const HomeState& st) { app.run_or_alert("home.borders", json{{"preset", st.border}}); }
void fill_main(SheetApp& app, const HomeState& st) { app.run_or_alert("home.fillColor", json{{"color", st.fill}}); }
void font_colour_main(SheetApp& app, const HomeState& st) {
  app.run_or_alert("home.fontColor", json{{"color", st.font_color}});
}

// Held text is used for one click only; the click after that runs edit.paste.
void paste_clicked(SheetApp& app, HomeState& st) {
  if (st.held_paste) {
    std::string text = std::move(*st.held_paste);
    // Moving the string out leaves the optional still engaged, so without this reset the next
    // click would take the held-text path again. It comes before the paste so that paste_external
    // already sees the slot empty.
    st.held_paste.reset();
    app.paste_external(text);
    return;
  }
  app.run_or_alert("edit.paste", json::object());
}

void format_painter_clicked(SheetApp& app, bool double_click, bool was_on) {
  // The double click is tested first because the first click of the pair may already have switched
  // the painter on, and the was_on test would then switch it off. A plain click starts a normal
  // painter when it was off and ends it, sticky or not, when it was on.
  if (double_click)
    app.run_or_alert("edit.formatPainter", json{{"sticky", true}});
  else if (!was_on)
    app.run_or_alert("edit.formatPainter", json::object());
  else
    app.session.format_painter.reset();
}

// Returns the twelve colours by value, so the palette keeps its own copy and does not depend on
// the workbook staying open.
ThemeColors palette_theme(const SheetApp& app) {
  const engine::DocState* doc = app.session.doc();
  if (doc && doc->workbook) return doc->workbook->theme.colors;
  return model::style::Theme{}.colors;
}

}  // namespace ui::ribbon
