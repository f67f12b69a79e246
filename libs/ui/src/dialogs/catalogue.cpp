/*
 * Builds the form dialogs that are described as data: an id, a title, the command to run, a list
 * of fields and a JSON object of starting values. form_dialog picks the form by id, reading the
 * caller's JSON arguments, the active sheet and a Context taken from the selection. Values and
 * fields are joined by key, and a value may have no field, in which case it only rides along in
 * the values. The helpers before it prepare the larger forms, data validation and page setup, and
 * the texts that list what a workbook already holds.
 */
#include "catalogue.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/addr.h"
#include "engine/data.h"
#include "engine/params.h"
#include "formula/printer.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::detail {

using nlohmann::json;

// The pointer leads into `args`, so it is good only while `args` lives unchanged. A key that holds
// JSON null still gives a non-null pointer; only a missing key, or `args` that is no object, gives
// nullptr.
const json* member(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// A value of another type counts as absent, so a number or null lets a caller's value_or default
// apply. An empty string counts as present and keeps that default from applying.
std::optional<std::string> text_arg(const json& args, std::string_view key) {
  const json* m = member(args, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

// Gives a copy of the value whatever its type, with JSON null standing for a missing key. Forms
// use it to hand an argument on without checking it.
json arg_or_null(const json& args, std::string_view key) {
  const json* m = member(args, key);
  return m ? *m : json(nullptr);
}

namespace {

using engine::cmd::kColWidthRange;
using engine::cmd::kMaxColWidth;
using engine::cmd::kMaxRowHeight;
using engine::cmd::kRowHeightRange;
// A margin's inches, as the margins command keeps them.
constexpr double kMostMargin = 20;

// The Data Validation dialog starts on the rule of the active cell, its formulas as they
// read for that cell, so OK without a change stores it again; with no rule, on Any value.
// It keeps the cells it was opened for; a selection of cells with different settings is
// marked, and OK replaces them only once the person says so.
json validation_values(const model::sheet::Sheet* sheet, const engine::DocState* doc) {
  // These are the settings for a cell without a rule. They are also the base the rule's own
  // parameters are laid over, so a key the rule does not give keeps its value from here.
  json v{{"type", "any"}, {"operator", "between"}, {"ignoreBlank", true}, {"dropdown", true}, {"errorStyle", "stop"}};
  if (!sheet || !doc) return v;
  const auto& sel = doc->selection;
  if (const auto* rule = engine::cmd::data::governing_rule(*sheet, sel.active))
    v.update(engine::cmd::data::validation_params(*rule, sel.active));
  // The keys for the place are set after the update, so nothing from the rule's parameters can
  // replace the cell, range and sheet the dialog was opened for.
  v["at"] = sel.active.a1();
  // A selection may hold no ranges at all; the active cell then stands as the one range, so the
  // lists below are never empty.
  const std::vector<core::addr::RangeRef> cells =
      sel.ranges.empty() ? std::vector{core::addr::RangeRef::cell(sel.active)} : sel.ranges;
  std::string range;
  // Joins every selected range, not just the last: A1:B2 and D4:E5 become "A1:B2,D4:E5".
  for (const auto& r : cells) range += (range.empty() ? "" : ",") + r.a1();
  v["range"] = range;
  v["sheet"] = sheet->name;
  const auto in = engine::cmd::data::rules_in(*sheet, cells);
  // Cells without a rule count as one more setting. One rule over part of the cells gives 1 + 1 =
  // 2 and marks the selection as mixed; one rule over all of them gives 1, and no rule anywhere
  // gives 0 + 1 = 1, so neither is marked. The key is left out when there is nothing to confirm,
  // and validation_rows goes by its presence.
  if (in.rules + (in.uncovered ? 1 : 0) > 1) v[std::string(kReplaceRules)] = false;
  return v;
}

// Takes the values made by validation_values, because they decide whether the form needs its two
// extra rows. The other nine rows are the same for every rule type, which is why one label names
// the first formula as minimum, source and formula at once.
std::vector<Field> validation_rows(const json& values) {
  std::vector<Field> rows{
      ChoiceField{"type", "Allow",
                  {{"any", "Any value"}, {"whole", "Whole number"}, {"decimal", "Decimal"}, {"list", "List"},
                   {"date", "Date"}, {"time", "Time"}, {"textLength", "Text length"}, {"custom", "Custom"}}},
      ChoiceField{"operator", "Data",
                  {{"between", "between"},
                   {"notBetween", "not between"},
                   {"equal", "equal to"},
                   {"notEqual", "not equal to"},
                   {"greater", "greater than"},
                   {"less", "less than"},
                   {"greaterOrEqual", "greater than or equal to"},
                   {"lessOrEqual", "less than or equal to"}}},
      TextField{"formula1", "Minimum / Source / Formula:", RefKind::Absolute},
      TextField{"formula2", "Maximum:", RefKind::Absolute},
      CheckField{"ignoreBlank", "Ignore blank"},
      CheckField{"dropdown", "In-cell dropdown"},
      TextField{"inputMessage", "Input message:"},
      ChoiceField{"errorStyle", "Error style", {{"stop", "Stop"}, {"warning", "Warning"}, {"information", "Information"}}},
      TextField{"errorMessage", "Error message:"}};
  // Tests that the key exists, not what it holds: it starts as false, so testing the value would
  // hide the very box that lets the person agree.
  if (values.contains(std::string(kReplaceRules))) {
    // The note and its box go in front of the first row, so the warning about mixed settings is
    // read before the settings themselves.
    rows.insert(rows.begin(), {NoteField{std::string(kMixedRules)},
                               CheckField{kReplaceRules, kReplaceRulesLabel}});
  }
  return rows;
}

// JSON has no way to write NaN or infinity, so such a size becomes null instead of a number.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Null when there is no document or no workbook. A non-null result therefore also means that
// session.doc() is non-null, and the callers rely on this when they check only the sheet before
// reading the selection.
const model::sheet::Sheet* active_sheet(const SheetApp& app) {
  const auto* doc = app.session.doc();
  if (!doc || !doc->workbook) return nullptr;
  return doc->workbook->sheet(doc->workbook->active_sheet);
}

// Uses the last range of a multiple selection, as context() does, where the validation form keeps
// them all. With no sheet the result is JSON null, as there is no name to qualify the reference
// with.
json refers_to_selection(const SheetApp& app) {
  const auto* sheet = active_sheet(app);
  if (!sheet) return nullptr;
  const auto& s = app.session.doc()->selection;
  return qualified_reference(sheet->name, s.ranges.empty() ? core::addr::RangeRef::cell(s.active) : s.ranges.back());
}

// One listed range: "Title: A1:B9 (password, unlocked)".
std::string allow_edit_line(const json& r) {
  // Entries come in more than one shape: a plain string is shown as it is, and anything else that
  // is no object is shown as its JSON text, so no entry drops out of the list.
  if (r.is_string()) return r.get<std::string>();
  if (!r.is_object()) return r.dump();
  // A missing key or one of another type reads as empty text, so an incomplete entry still gives a
  // line: with no title, the range A1:B9 shows as ": A1:B9".
  auto text = [&](const char* k) {
    auto it = r.find(k);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto flag = [&](const char* k) {
    auto it = r.find(k);
    return it != r.end() && it->is_boolean() && it->get<bool>();
  };
  std::string line = text("title") + ": " + text("range");
  // The unlocked state is shown only for a range with a password; without one, the flag is
  // ignored.
  if (flag("password")) line += flag("unlocked") ? " (password, unlocked)" : " (password)";
  return line;
}

// Runs the same command the dialog later sends, here with no arguments, to fetch the ranges, and
// puts one on each line. The text for no ranges appears for an empty array and also when the run
// gives no array.
std::string allow_edit_list(SheetApp& app) {
  auto r = app.session.run("review.allowEditRanges", json::object());
  std::string out;
  if (r && r->is_array())
    for (const auto& e : *r) {
      if (!out.empty()) out += "\n";
      out += allow_edit_line(e);
    }
  return out.empty() ? "No ranges yet." : out;
}

// Prefers "path" and turns to "name" only when no path string was given. Only the last part is
// kept, so "/data/Budget.xlsx" gives "Budget.xlsx"; a path that ends in a separator has no last
// part and gives the general wording.
std::string protected_file_name(const json& args) {
  std::string path = text_arg(args, "path").value_or(text_arg(args, "name").value_or(""));
  std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? "This workbook" : name;
}

// Lines as a print title box shows them: "1:2" for rows, "A:B" for columns; empty for none.
std::string title_lines(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& span, bool columns) {
  return span ? line_span(span->first, span->second, columns) : std::string();
}

// Page Setup: the sheet's scaling, margins and print titles in three tabs, each starting
// from what the sheet holds, so that OK alone changes nothing. The button that opens it
// names the tab ("Sheet" from Print Titles); the margins otherwise.
Dialog page_setup(const model::sheet::Sheet* sheet, const json& args) {
  using F = std::vector<Field>;
  // With no sheet the form still opens, filled from a default PrintSettings.
  const auto settings = sheet ? sheet->print : model::features::PrintSettings{};
  // The margins are read by position further down, in the order left, right, top, bottom, header,
  // footer. Another order in the stored array would put values under the wrong labels.
  const auto& m = settings.margins;
  // Margins are stored as floats: shown as the inches they were typed in.
  auto in = [](float v) { return std::round(static_cast<double>(v) * 1e4) / 1e4; };
  // A sheet that isn't set to fit still needs numbers for the two page fields. They start at one
  // by one, while the scaling choice stays on "adjust".
  const auto fit = settings.fit_to.value_or(std::pair<std::uint16_t, std::uint16_t>{1, 1});
  F page{ChoiceField{"scaling", "Scaling", {{"adjust", "Adjust to % of normal size"}, {"fit", "Fit to pages"}}},
         NumberField{"scale", "Adjust to (% of normal size):", 5, 10, 400},
         NumberField{"fitWidth", "Fit to pages wide:", 1, 0, 32767},
         NumberField{"fitHeight", "By pages tall (0 = automatic):", 1, 0, 32767}};
  F margins{NumberField{"left", "Left margin (in):", 0.05, 0, kMostMargin},   NumberField{"right", "Right margin (in):", 0.05, 0, kMostMargin},
            NumberField{"top", "Top margin (in):", 0.05, 0, kMostMargin},     NumberField{"bottom", "Bottom margin (in):", 0.05, 0, kMostMargin},
            NumberField{"header", "Header (in):", 0.05, 0, kMostMargin},      NumberField{"footer", "Footer (in):", 0.05, 0, kMostMargin}};
  F titles{NoteField{"Print titles"}, TextField{"titleRows", "Rows to repeat at top:", RefKind::Rows},
           TextField{"titleCols", "Columns to repeat at left:", RefKind::Columns}};
  // Each tab claims a run of the flat field list by count: the first 4, the next 6, the last 3,
  // the note included. The sizes are taken before `page` is moved from, since its size can't be
  // relied on afterwards.
  std::vector<FormTab> tabs{{"Page", page.size()}, {"Margins", margins.size()}, {"Sheet", titles.size()}};
  F fields = std::move(page);
  // The parts must be appended in the order of the tabs, because the counts are all that ties a
  // field to its tab. A field added to a part is counted by itself; a new part needs its own tab
  // entry and its place in this loop.
  for (F* part : {&margins, &titles}) fields.insert(fields.end(), part->begin(), part->end());
  // The scaling choice is derived from whether fit_to is set, not stored as such. For the margins,
  // a float 0.7 widens to about 0.69999999; times 10000 and rounded it is 7000, which gives back
  // 0.7.
  Dialog d = Dialog::form("pageSetup", "Page Setup", "pageLayout.pageSetup", std::move(fields),
                          {{"scaling", settings.fit_to ? "fit" : "adjust"},
                           {"scale", settings.scale},
                           {"fitWidth", fit.first},
                           {"fitHeight", fit.second},
                           {"left", in(m[0])},
                           {"right", in(m[1])},
                           {"top", in(m[2])},
                           {"bottom", in(m[3])},
                           {"header", in(m[4])},
                           {"footer", in(m[5])},
                           {"titleRows", title_lines(settings.title_rows, false)},
                           {"titleCols", title_lines(settings.title_cols, true)}});
  d.tabs = std::move(tabs);
  const auto tab = text_arg(args, "tab");
  // Only an exact match with one of the tab names is taken. An unknown name, or "sheet" with a
  // small s, opens the margins just as no name does.
  d.page = tab && std::ranges::any_of(d.tabs, [&](const FormTab& t) { return t.name == *tab; }) ? *tab : "Margins";
  return d;
}

}  // namespace

// Turns a column's pixels into the character count shown to the person, to two decimals. Up to 12
// pixels the width is a plain share of one character, so 6 gives 0.5. Above that, 5 pixels are
// taken off and 7 count as one character: 64 gives 59 / 7 = 8.428…, shown as 8.43. Both rules give
// 1 at 12, so there is no jump between them. NaN fails the comparison and comes out as NaN, which
// finite_or_null then catches.
double width_chars_impl(double w) {
  if (w <= 12) return std::round(w / 12 * 100) / 100;
  return std::trunc((w - 5) / 7 * 100 + 0.5) / 100;
}

// Records the selection as text for the forms that start from it: `sel` is the last selected
// range, or the active cell when there are no ranges, and `cell` is always the active cell.
// Without a document both keep their defaults.
Context context(const SheetApp& app) {
  Context c;
  const auto* doc = app.session.doc();
  if (!doc) return c;
  const auto& s = doc->selection;
  c.sel = s.ranges.empty() ? s.active.a1() : s.ranges.back().a1();
  c.cell = s.active.a1();
  return c;
}

// The ids that form_dialog answers to, in the order of its branches. The size is written out, so a
// new form needs the number raised along with its id and its branch; a number too high would leave
// empty ids at the end. The id "note" is not among them, as it comes out of the "comment" branch.
const std::string_view kFormIds[36] = {
    "insertCells", "deleteCells", "insertPaste", "rowHeight", "columnWidth", "defaultWidth", "series",
    "pasteSpecial", "goToSpecial", "cfQuick", "renameSheet", "moveSheet", "unhideSheet", "insertLink",
    "insertPicture", "sparkline", "chartTitle", "comment", "pageSetup", "headerFooter", "zoom",
    "removeDuplicates", "textToColumns", "subtotal", "scenarioManager", "dataTable", "dataValidation",
    "forecastSheet", "defineName", "pivotCalculatedField", "protectSheet", "unprotectSheet",
    "protectWorkbook", "unprotectWorkbook", "allowEditRanges", "openPassword",
};

// Goes through the ids in turn and returns the first match, or nothing for an id it doesn't know.
// `app` can't be const, because two of the forms run a command to list what exists already. `c`
// should come from context() on the same selection, since some branches mix it with the live
// selection read through `doc`.
std::optional<Dialog> form_dialog(SheetApp& app, std::string_view id, const json& args, const Context& c) {
  using F = std::vector<Field>;
  const auto* sheet = active_sheet(app);
  const auto* doc = app.session.doc();
  // Gives the dialog the id that was asked for. The branches whose dialog id can differ, or whose
  // form is built elsewhere, call Dialog::form themselves.
  auto make = [&](std::string title, std::string_view command, F fields, json values) {
    return Dialog::form(std::string(id), std::move(title), command, std::move(fields), values);
  };

  // Home, cells and sheets.
  if (id == "insertCells")
    return make("Insert", "home.insertCells",
                F{ChoiceField{"shift", "Insert",
                              {{"right", "Shift cells right"}, {"down", "Shift cells down"}, {"row", "Entire row"},
                               {"column", "Entire column"}}}},
                {{"shift", "down"}});
  if (id == "deleteCells")
    return make("Delete", "home.deleteCells",
                F{ChoiceField{"shift", "Delete",
                              {{"left", "Shift cells left"}, {"up", "Shift cells up"}, {"row", "Entire row"},
                               {"column", "Entire column"}}}},
                {{"shift", "up"}});
  // Offers only the two shifts; unlike the insert form above, there is no choice of an entire row
  // or column.
  if (id == "insertPaste")
    return make("Insert Paste", "home.insertCopiedCells",
                F{ChoiceField{"shift", "Insert", {{"right", "Shift cells right"}, {"down", "Shift cells down"}}}},
                {{"shift", "down"}});
  if (id == "rowHeight") {
    // Checking `sheet` is enough before using `doc`, because active_sheet returns a sheet only
    // when there is a document. The height is that of the active cell's row, even when several
    // rows are selected.
    double h = sheet ? double(sheet->row_height(doc->selection.active.row)) : 20.0;
    return make("Row Height", "home.rowHeight", F{NumberField{"height", "Row height (pixels):", 1, 0, kMaxRowHeight, kRowHeightRange}},
                {{"height", finite_or_null(h)}});
  }
  if (id == "columnWidth") {
    // The sheet keeps pixels while this form works in characters, so the width is converted first.
    // The fallback 8.43 is what the conversion gives for 64 pixels, the width the next form starts
    // with.
    double chars = sheet ? width_chars(sheet->col_width(doc->selection.active.col)) : 8.43;
    return make("Column Width", "home.columnWidth", F{NumberField{"chars", "Column width (characters):", 1, 0, 255, kColWidthRange}},
                {{"chars", finite_or_null(chars)}});
  }
  if (id == "defaultWidth")
    return make("Standard Width", "home.defaultWidth", F{NumberField{"width", "Standard column width (pixels):", 1, 0, kMaxColWidth, kColWidthRange}},
                {{"width", 64}});
  // The stop value is a text field with no starting value, so it can be left blank, while the step
  // is a number that starts at 1.
  if (id == "series")
    return make("Series", "edit.fillSeries",
                F{ChoiceField{"direction", "Series in", {{"columns", "Columns"}, {"rows", "Rows"}}},
                  ChoiceField{"type", "Type", {{"linear", "Linear"}, {"growth", "Growth"}, {"date", "Date"}}},
                  ChoiceField{"dateUnit", "Date unit",
                              {{"day", "Day"}, {"weekday", "Weekday"}, {"month", "Month"}, {"year", "Year"}}},
                  NumberField{"step", "Step value:"}, TextField{"stop", "Stop value:"}},
                {{"direction", "columns"}, {"type", "linear"}, {"dateUnit", "day"}, {"step", 1}});
  if (id == "pasteSpecial")
    return make("Paste Special", "edit.pasteSpecial",
                F{ChoiceField{"what", "Paste",
                              {{"all", "All"},
                               {"formulas", "Formulas (F)"},
                               {"values", "Values (V)"},
                               {"formats", "Formats (T)"},
                               {"comments", "Comments and notes (C)"},
                               {"validation", "Validation"},
                               {"allExceptBorders", "All except borders"},
                               {"columnWidths", "Column widths"},
                               {"formulasAndNumberFormats", "Formulas and number formats"},
                               {"valuesAndNumberFormats", "Values and number formats"}}},
                  ChoiceField{"operation", "Operation",
                              {{"none", "None"}, {"add", "Add"}, {"subtract", "Subtract"}, {"multiply", "Multiply"},
                               {"divide", "Divide"}}},
                  CheckField{"skipBlanks", "Skip blanks"}, CheckField{"transpose", "Transpose (E)"},
                  CheckField{"link", "Paste Link"}},
                {{"what", "all"}, {"operation", "none"}});
  if (id == "goToSpecial")
    return make("Go To Special", "edit.goToSpecial",
                F{ChoiceField{"kind", "Select",
                              {{"blanks", "Blanks"},
                               {"constants", "Constants"},
                               {"formulas", "Formulas"},
                               {"notes", "Notes"},
                               {"errors", "Errors"},
                               {"numbers", "Numbers"},
                               {"text", "Text"},
                               {"currentRegion", "Current region"},
                               {"lastCell", "Last cell"},
                               {"visible", "Visible cells only"},
                               {"conditionalFormats", "Conditional formats"},
                               {"dataValidation", "Data validation"}}}},
                {{"kind", "blanks"}});
  if (id == "cfQuick") {
    // The rule type decides which fields are asked for, so it is settled before any row is added.
    // Without a type the form compares cell values.
    std::string type = text_arg(args, "type").value_or("cellIs");
    // Kept as JSON rather than text, so that a missing operator travels on as null instead of an
    // empty string.
    json op = arg_or_null(args, "operator");
    F rows;
    if (type == "cellIs") {
      rows.push_back(TextField{"value", "Format cells that are (value):"});
      // Only "between" needs a second bound; with any other operator the form has the one value
      // field.
      if (op.is_string() && op.get<std::string>() == "between") rows.push_back(TextField{"value2", "and:"});
    } else if (type == "timePeriod") {
      rows.push_back(ChoiceField{"period", "Format cells that contain a date occurring:",
                                 {{"yesterday", "Yesterday"},
                                  {"today", "Today"},
                                  {"tomorrow", "Tomorrow"},
                                  {"last7Days", "In the last 7 days"},
                                  {"lastWeek", "Last week"},
                                  {"thisWeek", "This week"},
                                  {"nextWeek", "Next week"},
                                  {"lastMonth", "Last month"},
                                  {"thisMonth", "This month"},
                                  {"nextMonth", "Next month"}}});
    } else if (type == "containsText") {
      rows.push_back(TextField{"text", "Format cells that contain the text:"});
    } else {
      // Every type not named above ends here and asks for a formula. The type itself is passed on
      // as it was given.
      rows.push_back(TextField{"formula", "Format values where this formula is true:"});
    }
    rows.push_back(ChoiceField{"preset", "with",
                               {{"lightRedFillDarkRedText", "Light Red Fill with Dark Red Text"},
                                {"yellowFillDarkYellowText", "Yellow Fill with Dark Yellow Text"},
                                {"greenFillDarkGreenText", "Green Fill with Dark Green Text"},
                                {"lightRedFill", "Light Red Fill"},
                                {"redText", "Red Text"},
                                {"redBorder", "Red Border"}}});
    // Type and operator have no field, so the values are what carries them. The period is filled
    // in for every type, though only "timePeriod" shows a field for it.
    return make(text_arg(args, "title").value_or("Conditional Formatting"), "home.conditionalFormat", std::move(rows),
                {{"preset", "lightRedFillDarkRedText"}, {"period", "today"}, {"type", type}, {"operator", op}});
  }
  if (id == "renameSheet")
    return make("Rename Sheet", "sheet.rename", F{TextField{"name", "Name:"}},
                {{"name", sheet ? json(sheet->name) : json(nullptr)}});
  // Positions count from 0 and the upper limit is the number of sheets, not the last index. With
  // three sheets, 0 puts the sheet first and 3 puts it after the last one.
  if (id == "moveSheet") {
    std::string names;
    double count = 0;
    if (doc && doc->workbook)
      for (const auto& s : doc->workbook->sheets) {
        names += (names.empty() ? "" : ", ") + s->name;
        ++count;
      }
    json v{{"to", 0}, {"copy", false}};
    // The key is added only when the caller named a sheet; otherwise it is absent from the values,
    // not null.
    if (const json* s = member(args, "sheet")) v["sheet"] = *s;
    return make("Move or Copy", "sheet.move",
                F{NumberField{"to", "Before sheet (position, 0 = first):", 1, 0, count}, CheckField{"copy", "Create a copy"},
                  NoteField{"Sheets: " + names}},
                v);
  }
  // The hidden sheets come from the caller's "sheets" argument, not from the workbook, and entries
  // that are not strings are skipped. The first name is filled in, so OK alone shows that sheet;
  // with none the field starts empty.
  if (id == "unhideSheet") {
    std::vector<std::string> hidden;
    if (const json* s = member(args, "sheets"); s && s->is_array())
      for (const auto& e : *s)
        if (e.is_string()) hidden.push_back(e.get<std::string>());
    std::string joined;
    for (const auto& h : hidden) joined += (joined.empty() ? "" : ", ") + h;
    return make("Unhide", "sheet.unhide", F{TextField{"sheet", "Unhide sheet:"}, NoteField{"Hidden: " + joined}},
                {{"sheet", hidden.empty() ? std::string() : hidden.front()}});
  }

  // Insert, page layout and view.
  if (id == "insertLink")
    return make("Insert Hyperlink", "insert.link",
                F{TextField{"text", "Display:"}, TextField{"target", "Link to (web address, e-mail or Sheet!A1):"},
                  TextField{"tooltip", "ScreenTip:"}},
                {{"target", "https://"}});
  // This form has no fields: path, placement and cell are held in the values alone. A placement
  // other than "cell" gets the title for pictures over cells but is kept as it was given.
  if (id == "insertPicture") {
    std::string placement = text_arg(args, "placement").value_or("overCells");
    Dialog d = make(placement == "cell" ? "Place Picture in Cell" : "Place Picture over Cells", "insert.picture", F{},
                    {{"path", ""}, {"placement", placement}, {"at", c.cell}});
    return d;
  }
  // The data range starts as the last selected range and the location as the active cell. The
  // sparkline type has no field and is null when the caller gave none.
  if (id == "sparkline")
    return make("Create Sparklines", "insert.sparkline",
                F{TextField{"range", "Data Range:", RefKind::Cells}, TextField{"location", "Location Range:", RefKind::Cells},
                  CheckField{"markers", "Markers"}},
                {{"range", c.sel}, {"location", c.cell}, {"type", arg_or_null(args, "type")}});
  if (id == "chartTitle")
    return make("Chart Title", "chart.set",
                F{TextField{"title", "Title:"}, TextField{"xTitle", "Horizontal axis title:"},
                  TextField{"yTitle", "Vertical axis title:"}},
                {{"chart", arg_or_null(args, "chart")}});
  if (id == "comment") {
    const json* t = member(args, "threaded");
    // Only an explicit false makes this a note. A missing "threaded", or one that is not a
    // boolean, leaves it a comment.
    bool note = t && t->is_boolean() && !t->get<bool>();
    std::string text;
    // Text already on the active cell is filled in, so the person goes on from it. Notes and
    // comments are looked up in the same map, whichever of the two was asked for.
    if (sheet)
      if (auto it = sheet->comments.find(doc->selection.active); it != sheet->comments.end()) text = it->second.text;
    // Dialog::form is called directly because the dialog's id changes with the kind, where `make`
    // would use "comment" for both. Title, command and label change with it.
    Dialog d = Dialog::form(note ? "note" : "comment", note ? "New Note" : "New Comment",
                            note ? "review.newNote" : "review.newComment",
                            F{TextField{"text", note ? "Note:" : "Start a conversation:"}},
                            // The cell it was opened on, whatever is picked on the sheet meanwhile.
                            json{{"text", text}, {"cell", c.cell}});
    return d;
  }
  if (id == "pageSetup") return page_setup(sheet, args);
  // By the codes named in the label, the starting footer is centred and reads "Page 2 of 5" on the
  // second of five pages.
  if (id == "headerFooter")
    return make("Header & Footer", "pageLayout.headerFooter",
                F{TextField{"header", "Header (&L left, &C center, &R right; &P page, &N pages, &D date, &A sheet):"},
                  TextField{"footer", "Footer:"}},
                {{"header", ""}, {"footer", "&CPage &P of &N"}});
  // Only the percentage has a starting value, because a sheet's zoom need not be one of the
  // presets: 90 can be shown in the number field but not in the choice.
  if (id == "zoom")
    return make("Zoom", "view.zoom",
                F{ChoiceField{"preset", "Magnification",
                              {{"200", "200%"}, {"100", "100%"}, {"75", "75%"}, {"50", "50%"}, {"25", "25%"}}},
                  NumberField{"percent", "Custom (%):", 1, 10, 400}},
                {{"percent", sheet ? int(sheet->zoom) : 100}});

  // Data, formulas and review.
  if (id == "removeDuplicates")
    return make("Remove Duplicates", "data.removeDuplicates",
                F{CheckField{"header", "My data has headers"},
                  TextField{"columnsText", "Columns (blank = all, e.g. A,C):"}},
                {{"header", true}});
  if (id == "textToColumns")
    return make("Convert Text to Columns", "data.textToColumns",
                F{CheckField{"tab", "Tab"}, CheckField{"semicolon", "Semicolon"}, CheckField{"comma", "Comma"},
                  CheckField{"space", "Space"}, TextField{"other", "Other:"},
                  CheckField{"treatConsecutive", "Treat consecutive delimiters as one"},
                  TextField{"destination", "Destination:", RefKind::Cells}},
                {{"tab", true}, {"comma", true}, {"destination", c.cell}});
  if (id == "subtotal")
    return make("Subtotal", "data.subtotal",
                F{TextField{"groupBy", "At each change in (column letter):", RefKind::Column},
                  ChoiceField{"function", "Use function",
                              {{"sum", "Sum"}, {"count", "Count"}, {"average", "Average"}, {"max", "Max"},
                               {"min", "Min"}, {"product", "Product"}}},
                  TextField{"columnsText", "Add subtotal to (columns, e.g. C,D):"}},
                {{"groupBy", "A"}, {"function", "sum"}});
  // Two commands are involved: data.scenarioManager is run now to list the names, and
  // data.scenarioAdd is what the form itself sends. Entries without a text name are left out of
  // the list, and a run that gives no scenarios shows "none yet".
  if (id == "scenarioManager") {
    std::string names;
    if (auto r = app.session.run("data.scenarioManager", json::object()); r && r->contains("scenarios"))
      for (const auto& e : (*r)["scenarios"])
        if (e.is_object() && e.contains("name") && e["name"].is_string())
          names += (names.empty() ? "" : ", ") + e["name"].get<std::string>();
    return make("Scenario Manager", "data.scenarioAdd",
                F{NoteField{"Scenarios: " + (names.empty() ? std::string("none yet") : names)},
                  TextField{"name", "Scenario name:"}, TextField{"changing", "Changing cells:", RefKind::Cells},
                  TextField{"comment", "Comment:"}},
                {{"changing", c.sel}});
  }
  if (id == "dataTable")
    return make("Data Table", "data.dataTable",
                F{TextField{"range", "Table range:", RefKind::Cells}, TextField{"rowInput", "Row input cell:", RefKind::Cells},
                  TextField{"columnInput", "Column input cell:", RefKind::Cells}},
                {{"range", c.sel}});
  if (id == "dataValidation") {
    // The values must come first, as the rows depend on whether they hold the mark for mixed
    // settings. They also carry the cell, range and sheet, for which there are no fields.
    json v = validation_values(sheet, doc);
    return make("Data Validation", "data.validation", validation_rows(v), v);
  }
  // The first three fields have no starting value, since leaving them blank has the meaning their
  // labels give. Confidence and seasonality are text fields, so their values are the strings "95"
  // and "auto"; seasonality takes a word as well as a number.
  if (id == "forecastSheet")
    return make("Create Forecast Worksheet", "data.forecastSheet",
                F{TextField{"timeline", "Timeline range (blank: first column of the selection):", RefKind::Cells},
                  TextField{"values", "Values range (blank: second column of the selection):", RefKind::Cells},
                  TextField{"end", "Forecast end (date or number; blank: a third of the history):"},
                  CheckField{"confidenceInterval", "Confidence interval"},
                  TextField{"confidence", "Confidence level (%):"},
                  TextField{"seasonality", "Seasonality (auto, 0 for none, or a season length):"},
                  ChoiceField{"fillMissing", "Fill missing points using",
                              {{"interpolate", "Interpolation"}, {"zeros", "Zeros"}}},
                  ChoiceField{"aggregate", "Aggregate duplicates using",
                              {{"average", "Average"}, {"count", "Count"}, {"counta", "CountA"}, {"max", "Max"},
                               {"median", "Median"}, {"min", "Min"}, {"sum", "Sum"}}},
                  CheckField{"statistics", "Include forecast statistics"},
                  ChoiceField{"chart", "Chart", {{"line", "Line chart"}, {"column", "Column chart"}}}},
                {{"confidenceInterval", true}, {"confidence", "95"}, {"seasonality", "auto"},
                 {"fillMissing", "interpolate"}, {"aggregate", "average"}, {"chart", "line"}});
  if (id == "defineName") {
    json v = json::object();
    if (auto n = text_arg(args, "name")) v["name"] = *n;
    v["scope"] = text_arg(args, "scope").value_or("Workbook");
    if (auto n = text_arg(args, "comment")) v["comment"] = *n;
    // A reference given by the caller wins, even an empty one. Otherwise the name starts on the
    // current selection, qualified with its sheet, or on null when there is no sheet.
    if (auto n = text_arg(args, "refersTo"))
      v["refersTo"] = *n;
    else
      v["refersTo"] = refers_to_selection(app);
    // An old name turns the form into an edit. Old name and old scope have no fields, so they
    // still tell which name is meant after the person types a new one: changing "Rate" to
    // "TaxRate" leaves oldName as "Rate".
    auto old_name = text_arg(args, "oldName");
    if (old_name) v["oldName"] = *old_name;
    if (auto n = text_arg(args, "oldScope")) v["oldScope"] = *n;
    return make(old_name ? "Edit Name" : "New Name", "formulas.defineName",
                F{TextField{"name", "Name:"}, TextField{"scope", "Scope (Workbook or sheet name):"},
                  TextField{"comment", "Comment:"}, TextField{"refersTo", "Refers to:", RefKind::Qualified}},
                v);
  }
  // The pivot has no field and is only carried along. Name and formula start from the arguments,
  // so the form can open already filled in.
  if (id == "pivotCalculatedField")
    return make("Insert Calculated Field", "pivot.calculatedField",
                F{TextField{"name", "Name:"}, TextField{"formula", "Formula:"}},
                {{"name", arg_or_null(args, "name")},
                 {"formula", arg_or_null(args, "formula")},
                 {"pivot", arg_or_null(args, "pivot")}});
  // No starting values are given, so the form itself proposes neither a password nor any of the
  // permissions.
  if (id == "protectSheet")
    return make("Protect Sheet", "review.protectSheet",
                F{PasswordField{"password", "Password (optional):"}, NoteField{"Allow all users of this sheet to:"},
                  CheckField{"formatCells", "Format cells"}, CheckField{"formatColumns", "Format columns"},
                  CheckField{"formatRows", "Format rows"}, CheckField{"insertRows", "Insert rows"},
                  CheckField{"deleteRows", "Delete rows"}, CheckField{"sort", "Sort"},
                  CheckField{"autofilter", "Use AutoFilter"}},
                json::object());
  if (id == "unprotectSheet")
    return make("Unprotect Sheet", "review.unprotectSheet", F{PasswordField{"password", "Password:"}}, json::object());
  // Protecting and unprotecting the workbook run the same command. The value "on", which has no
  // field, tells the two apart: true here and false in the next form. For sheets there are two
  // separate commands instead.
  if (id == "protectWorkbook")
    return make("Protect Structure and Windows", "review.protectWorkbook",
                F{PasswordField{"password", "Password (optional):"},
                  NoteField{"Protect workbook for: Structure (sheets can't be added, moved, renamed, hidden or "
                            "deleted)."}},
                {{"on", true}});
  if (id == "unprotectWorkbook")
    return make("Unprotect Workbook", "review.protectWorkbook", F{PasswordField{"password", "Password:"}},
                {{"on", false}});
  // One form serves all four actions, so some fields matter only to one of them, as their labels
  // say. The list in the note is fetched when the dialog is built and is plain text from then on.
  if (id == "allowEditRanges")
    return make("Allow Edit Ranges", "review.allowEditRanges",
                F{NoteField{"Ranges that stay editable when the sheet is protected:\n" + allow_edit_list(app)},
                  ChoiceField{"action", "Action",
                              {{"add", "New"}, {"modify", "Modify"}, {"delete", "Delete"},
                               {"unlock", "Unlock with password"}}},
                  TextField{"title", "Title:"}, TextField{"range", "Refers to cells:", RefKind::Cells},
                  // A password is never shown as typed.
                  PasswordField{"password", "Range password:"}, TextField{"newTitle", "New title (Modify):"},
                  CheckField{"removePassword", "Remove the password (Modify)"}},
                {{"action", "add"}, {"range", c.sel}});
  if (id == "openPassword") {
    // Starts from everything the caller passed, not just the path, so that opening the file again
    // with a password keeps the other arguments of the first try.
    json v = args.is_object() ? args : json::object();
    // Set after the copy, so a password that came with the arguments is cleared and the field
    // starts empty.
    v["password"] = "";
    return make("Password", "file.open",
                F{NoteField{"'" + protected_file_name(args) + "' is protected."},
                  PasswordField{"password", "Password:"}},
                v);
  }
  return std::nullopt;
}

}  // namespace ui::dialogs::detail

namespace ui::dialogs {
// The same conversion under a name outside `detail`; the column width form above calls it by this
// name too.
double width_chars(double pixels) { return detail::width_chars_impl(pixels); }
}  // namespace ui::dialogs
