/*
 * Checks without a window how dialogs open, take edits and act on OK. Dialog::open builds title,
 * page, rows and values from an identifier, its arguments and the document; edits go straight into
 * the values or through field_changed, and accept turns them into engine commands. A dialog is
 * moved out of app.dialog and the slot is reset before accept runs, then put_back reopens or
 * closes it by the outcome's keep_open. Refusals reach the person through app.message and leave
 * the document alone, so tests compare the journal, undo history or sheet before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/session.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/dialogs/state.h"
#include "ui/ribbon/tab_controls.h"
#include "ribbon/home.h"
#include "ui/sheet_app.h"

namespace ui::dialogs {
namespace model_test {
namespace {

using nlohmann::json;

SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

// Gives direct write access to the active sheet, for setting up state without running a command.
// Changes made this way bypass the command layer.
model::sheet::Sheet& active(SheetApp& app) {
  auto* doc = app.session.doc_mut().value();
  auto& wb = doc->workbook_mut();
  return *wb.sheet_mut(wb.active_sheet);
}

// Replaces the whole selection with one range. The active cell is set on its own and may lie
// outside that range, which some tests use to tell which of the two a dialog reads. Both texts
// must be valid references, as the parse results are dereferenced unchecked.
void select(SheetApp& app, std::string_view range, std::string_view cell) {
  auto* doc = app.session.doc_mut().value();
  doc->selection.ranges = {*core::addr::RangeRef::parse(range)};
  doc->selection.active = *core::addr::CellRef::parse(cell);
}

// Lists the key of each row in order. Rows without a value, such as notes, give an empty key and
// so still show their place in the list.
std::vector<std::string> keys(const Dialog& d) {
  std::vector<std::string> out;
  for (const auto& f : d.fields) out.emplace_back(field_key(f));
  return out;
}

TEST(DialogOpen, ValuesTitlesAndPagesByIdentifier) {
  struct Case {
    std::string id;
    json args;
    std::optional<std::string> title;  // none: no dialog
    json values;                       // null: not checked
    std::string page;
  };
  // Identifiers and options match with exact case: "Sort" opens nothing, and the tab "sheet" falls
  // back to Margins. A flag needs a JSON boolean, so replace given as "yes" opens Find. "note"
  // cannot be opened by name; it is reached through "comment" with threaded set to false.
  const Case cases[] = {
      {"sort", {}, "Sort", {{"header", true}, {"levels", {{{"column", "A"}, {"order", "asc"}}}}, {"range", "A1"}}, ""},
      {"Sort", {}, std::nullopt, nullptr, ""},
      {"note", {}, std::nullopt, nullptr, ""},
      {"find", {{"replace", true}}, "Find and Replace", nullptr, "Replace"},
      {"find", {{"replace", "yes"}}, "Find and Replace", nullptr, "Find"},
      {"about", {{"tab", "Models"}}, "About Tallymor", nullptr, "Models"},
      {"about", {{"tab", "Credits"}}, "About Tallymor", nullptr, "About"},
      {"recommendedCharts", {{"tab", "All Charts"}}, "Insert Chart", nullptr, "All Charts"},
      {"solverResults", {{"message", "x"}}, "Solver Results", {{"message", "x"}}, ""},
      {"analysisToolPak", {{"tool", "Histogram"}}, "Data Analysis", {{"tool", ""}, {"pick", "Histogram"}}, ""},
      {"goalSeek", {}, "Goal Seek", {{"set", "A1"}, {"to", "0"}, {"changing", ""}}, ""},
      {"cfQuick", {}, "Conditional Formatting", nullptr, ""},
      {"cfQuick", {{"title", "Greater Than"}}, "Greater Than", nullptr, ""},
      {"defineName", {{"oldName", "Rate"}, {"name", "Rate"}}, "Edit Name", nullptr, ""},
      {"defineName", {{"oldName", 3}}, "New Name", nullptr, ""},
      {"insertPicture", {{"placement", "cell"}}, "Place Picture in Cell", nullptr, ""},
      {"insertPicture", {{"placement", "Cell"}}, "Place Picture over Cells", nullptr, ""},
      {"pageSetup", {}, "Page Setup",
       {{"left", 0.7}, {"right", 0.7}, {"top", 0.75}, {"bottom", 0.75}, {"header", 0.3}, {"footer", 0.3},
        {"scaling", "adjust"}, {"scale", 100}, {"fitWidth", 1}, {"fitHeight", 1}, {"titleRows", ""}, {"titleCols", ""}},
       "Margins"},
      {"pageSetup", {{"tab", "Sheet"}}, "Page Setup", nullptr, "Sheet"},
      {"pageSetup", {{"tab", "Page"}}, "Page Setup", nullptr, "Page"},
      {"pageSetup", {{"tab", "sheet"}}, "Page Setup", nullptr, "Margins"},
      {"unprotectWorkbook", {}, "Unprotect Workbook", {{"on", false}}, ""},
      {"protectWorkbook", {}, "Protect Structure and Windows", {{"on", true}}, ""},
  };
  for (const auto& c : cases) {
    SheetApp app = make_app();
    auto d = Dialog::open(app, c.id, c.args);
    // Presence is compared with an ASSERT first, so the dereferences below are reached with both a
    // dialog and an expected title.
    ASSERT_EQ(d.has_value(), c.title.has_value()) << c.id;
    if (!d) continue;
    EXPECT_EQ(d->title, *c.title) << c.id << c.args.dump();
    EXPECT_EQ(d->page, c.page) << c.id << c.args.dump();
    if (!c.values.is_null()) {
      EXPECT_EQ(*d->values, c.values) << c.id;
    }
  }
}

TEST(DialogOpen, PageSetupStartsFromTheSheetsSettings) {
  SheetApp app = make_app();
  // Narrow, then one margin typed: OK with nothing changed must write these back.
  ASSERT_TRUE(app.run("pageLayout.margins", {{"preset", "narrow"}}));
  // Sets the top margin alone. The left and right of the narrow preset stay, so the dialog must
  // read each margin from the sheet and cannot simply recognise a preset.
  ASSERT_TRUE(app.run("pageLayout.margins", {{"top", 1.1}}));
  ASSERT_TRUE(app.run("pageLayout.scaleToFit", {{"width", 2}}));
  // Print titles are given once with dollar signs and once without, and the dialog shows both in
  // the plain form, "2:3" and "B:AA".
  ASSERT_TRUE(app.run("pageLayout.printTitles", {{"rows", "$2:$3"}, {"cols", "B:AA"}}));
  auto d = Dialog::open(app, "pageSetup", json::object());
  ASSERT_TRUE(d);
  // Setting a width of 2 pages switches scaling to "fit" and leaves the height at 0, while scale
  // keeps its 100. The bottom, header and footer values were not touched by the one typed margin.
  EXPECT_EQ(*d->values, (json{{"left", 0.25}, {"right", 0.25}, {"top", 1.1}, {"bottom", 0.75}, {"header", 0.3},
                              {"footer", 0.3}, {"scaling", "fit"}, {"scale", 100}, {"fitWidth", 2}, {"fitHeight", 0},
                              {"titleRows", "2:3"}, {"titleCols", "B:AA"}}));
  // Three tabs hold every row once; each tab shows its own rows only.
  ASSERT_EQ(d->tabs.size(), 3u);
  // The tabs split a single list of fields by row counts. If the counts did not add up to the
  // number of fields, some rows would belong to no tab or a tab would run past the end.
  std::size_t rows = 0;
  for (const FormTab& t : d->tabs) rows += t.rows;
  EXPECT_EQ(rows, d->fields.size());
  d->page = "Sheet";
  std::vector<std::string> shown;
  // Rows without a key are skipped, so the list compares just the boxes that hold a value on the
  // Sheet tab.
  for (std::size_t i = 0; i < d->fields.size(); ++i)
    if (row_shown(*d, i) && !field_key(d->fields[i]).empty()) shown.emplace_back(field_key(d->fields[i]));
  EXPECT_EQ(shown, (std::vector<std::string>{"titleRows", "titleCols"}));
}

// OK runs the command of each part that changed (margins, scaling, print titles), each
// one undo step; a title that is no range is refused before anything runs.
TEST(DialogOk, PageSetupRunsEachChangedPart) {
  using Span = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  using Fit = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
  // The defaults for scale and left are the settings of a new sheet, so a case states them only
  // when its typing changes them.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, json>> typed;  // through the rows, in order
    std::vector<std::string> commands;                // run, in order
    Span rows, cols;
    Fit fit;
    std::uint16_t scale = 100;
    float left = 0.7f;
  };
  // Rows and columns are stored zero-based with both ends included: "1:1" gives {0, 0}, "2:3"
  // gives {1, 2}, and "a:b" gives {0, 1}. A sheet name, dollar signs and outer blanks are
  // accepted. Fit is width then height, so {1, 0} is one page wide with no limit set on the
  // height.
  const Case cases[] = {
      {"nothing typed", {}, {}, {}, {}, {}},
      {"rows to repeat", {{"titleRows", "1:1"}}, {"pageLayout.printTitles"}, Span{{0, 0}}, {}, {}},
      {"rows and columns, a sheet name and blanks", {{"titleRows", " Sheet1!$1:$2 "}, {"titleCols", "a:b"}},
       {"pageLayout.printTitles"}, Span{{0, 1}}, Span{{0, 1}}, {}},
      {"one page wide", {{"fitWidth", 1.0}, {"fitHeight", 0.0}}, {"pageLayout.scaleToFit"}, {}, {}, Fit{{1, 0}}},
      {"a scale", {{"scale", 80.0}}, {"pageLayout.scaleToFit"}, {}, {}, {}, 80},
      {"a margin and titles", {{"left", 1.0}, {"titleRows", "2:3"}}, {"pageLayout.margins", "pageLayout.printTitles"},
       Span{{1, 2}}, {}, {}, 100, 1.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetApp app = make_app();
    app.open_dialog("pageSetup", {{"tab", "Sheet"}});
    ASSERT_TRUE(app.dialog);
    Dialog d = std::move(*app.dialog);
    app.dialog.reset();
    // Typing goes through field_changed, the same way a row on the screen reports an edit, and not
    // straight into the values.
    for (const auto& [key, value] : c.typed) field_changed(d, key, value);
    // The journal length is noted after opening, so the commands collected below are exactly those
    // that accept ran.
    const std::size_t journal = app.session.journal.size();
    auto out = accept(app, d);
    EXPECT_FALSE(out.keep_open);
    EXPECT_FALSE(app.message);
    std::vector<std::string> ran;
    for (std::size_t i = journal; i < app.session.journal.size(); ++i) ran.push_back(app.session.journal[i].id);
    EXPECT_EQ(ran, c.commands);
    const auto& p = app.session.doc()->workbook->sheet(0)->print;
    EXPECT_EQ(p.title_rows, c.rows);
    EXPECT_EQ(p.title_cols, c.cols);
    EXPECT_EQ(p.fit_to, c.fit);
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.margins[0], c.left);
    // One undo step each: undoing them all gives the sheet's settings back.
    for (std::size_t i = 0; i < c.commands.size(); ++i) ASSERT_TRUE(app.run("edit.undo", json::object()));
    // Comparing with default settings proves that each command made one undo step: with one step
    // too many, an undo per command would leave something behind.
    EXPECT_EQ(app.session.doc()->workbook->sheet(0)->print, model::features::PrintSettings{});
  }

  SheetApp app = make_app();
  app.open_dialog("pageSetup", {{"tab", "Sheet"}});
  Dialog d = std::move(*app.dialog);
  app.dialog.reset();
  // The margin is a valid change that would run on its own. The journal staying the same length
  // shows that the titles are checked before the first command, so no half of the dialog is
  // applied.
  field_changed(d, "left", 2.0);
  field_changed(d, "titleRows", "1:x");
  const std::size_t journal = app.session.journal.size();
  auto out = accept(app, d);
  EXPECT_TRUE(out.keep_open);
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Page Setup");
  EXPECT_EQ(app.message->text, "\"1:x\" is not a range like 1:2.");
  EXPECT_EQ(app.session.journal.size(), journal);
  EXPECT_EQ(app.session.doc()->workbook->sheet(0)->print, model::features::PrintSettings{});
}

TEST(DialogOpen, UnknownAndActionIdsCloseTheOpenDialog) {
  SheetApp app = make_app();
  app.open_dialog("sort", json::object());
  ASSERT_TRUE(app.dialog);
  // Sort draws its own page and names no single command, unlike the solver page, whose command is
  // checked further down.
  EXPECT_FALSE(app.dialog->command);
  // An unknown identifier still closes what was open, so no dialog is left from the earlier
  // request.
  app.open_dialog("Sort", json::object());
  EXPECT_FALSE(app.dialog);
  app.open_dialog("sort", json::object());
  // Some identifiers open a task pane instead of a dialog. They close the open dialog as well, and
  // the pane's name can differ from the identifier: "selectionPane" gives "selection".
  app.open_dialog("watch", json::object());
  EXPECT_FALSE(app.dialog);
  EXPECT_EQ(app.task_pane, "watch");
  app.open_dialog("selectionPane", json::object());
  EXPECT_EQ(app.task_pane, "selection");
}

TEST(DialogOpen, SolverStartsFromItsDefaults) {
  SheetApp app = make_app();
  // The active cell becomes the objective, so C4 shows up in the values below, without dollar
  // signs.
  select(app, "C4", "C4");
  auto d = Dialog::open(app, "solver", json::object());
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->values, (json{{"objective", "C4"}, {"goal", "max"}, {"value", "0"}, {"variables", ""},
                              {"constraints", json::array()}, {"nonNegative", true}, {"method", "grg"},
                              {"newOp", "<="}}));
  EXPECT_EQ(d->command, "data.solver");
}

// After a solve the page opens from the model the solver saved on the active sheet, not
// from the defaults; another sheet keeps its own (none here).
TEST(DialogOpen, SolverStartsFromTheModelSavedOnTheSheet) {
  SheetApp app = make_app();
  // B4 is the objective 3*B1+2*B2, and the constraints below bound both variables, so the solve
  // can succeed and the model is stored.
  for (auto [cell, input] : {std::pair{"B1", "1"}, {"B2", "1"}, {"B4", "=3*B1+2*B2"}})
    ASSERT_TRUE(app.session.run("cell.set", json{{"cell", cell}, {"input", input}}));
  const json model = {{"objective", "$B$4"},
                      {"goal", "max"},
                      {"variables", "$B$1:$B$2"},
                      {"constraints", {"B1 <= 4", "B2 <= 3", "B2 int"}},
                      {"nonNegative", true},
                      {"method", "simplex"}};
  auto solved = app.session.run("data.solver", model);
  ASSERT_TRUE(solved) << solved.error();
  // Selecting another cell shows that the saved model wins: the objective comes back as B4 and not
  // as the active C4.
  select(app, "C4", "C4");
  auto d = Dialog::open(app, "solver", json::object());
  ASSERT_TRUE(d);
  // References come back without their dollar signs, and constraints as the same text lines. The
  // target was not in the saved model, so its box falls back to "0".
  EXPECT_EQ(*d->values, (json{{"objective", "B4"}, {"goal", "max"}, {"value", "0"}, {"variables", "B1:B2"},
                              {"constraints", {"B1 <= 4", "B2 <= 3", "B2 int"}}, {"nonNegative", true},
                              {"method", "simplex"}, {"newOp", "<="}}));
  // A target value comes back as the text its box shows.
  json target = model;
  target["goal"] = "value";
  // Sent to the command as the number 10 and expected back as the text "10".
  target["value"] = 10;
  target["method"] = "grg";
  target["constraints"] = json::array();
  ASSERT_TRUE(app.session.run("data.solver", target));
  d = Dialog::open(app, "solver", json::object());
  EXPECT_EQ((*d->values)["goal"], "value");
  EXPECT_EQ((*d->values)["value"], "10");
  EXPECT_EQ((*d->values)["method"], "grg");
  EXPECT_EQ((*d->values)["constraints"], json::array());
  // The commands above ran on the first sheet. On the inserted sheet there is no model, so the
  // objective follows the active cell A2, the variables are empty and the method is the default.
  ASSERT_TRUE(app.session.run("home.insertSheet", json::object()));
  select(app, "A2", "A2");
  d = Dialog::open(app, "solver", json::object());
  EXPECT_EQ((*d->values)["objective"], "A2");
  EXPECT_EQ((*d->values)["variables"], "");
  EXPECT_EQ((*d->values)["method"], "grg");
}

TEST(DialogOpen, SelectDataNeedsAChartOfTheActiveSheet) {
  // Three ways to name no chart: an id that no chart has, a negative one, and the right kind of
  // digits as text instead of a number.
  for (json chart : {json(3), json(-1), json("3")}) {
    SheetApp app = make_app();
    // A dialog is put in place first, so the test sees that a refusal also closes what was open
    // and does not leave it under the message.
    app.dialog = Dialog::custom("sort", "Sort", json::object());
    app.open_dialog("selectData", {{"chart", chart}});
    EXPECT_FALSE(app.dialog) << chart;
    ASSERT_TRUE(app.message) << chart;
    EXPECT_EQ(app.message->title, "Select Data");
    EXPECT_EQ(app.message->text, "Select a chart first.");
  }
  SheetApp app = make_app();
  model::features::Chart c;
  // Charts are found by id and not by position: this one sits at index 0 and is asked for as 3.
  c.id = 3;
  c.source = "Sheet1!A1:B4";
  c.series.push_back({});
  c.series.back().name = "Sales";
  c.series.back().categories = "Sheet1!A2:A4";
  active(app).charts.push_back(c);
  auto d = Dialog::open(app, "selectData", {{"chart", 3}});
  ASSERT_TRUE(d);
  // The chart stores its ranges without an equals sign and the boxes show them with one.
  // categories0 holds the opening value that later edits are compared with.
  EXPECT_EQ((*d->values)["range"], "=Sheet1!A1:B4");
  EXPECT_EQ((*d->values)["categories0"], "=Sheet1!A2:A4");
  EXPECT_EQ((*d->values)["names"], json::array({"Sales"}));
}

TEST(FormDialogs, ColumnWidthInCharacters) {
  // From 12 pixels up the cases fit (px - 5) / 7 rounded to two decimals: 64 gives 59 / 7 = 8.43
  // and 100 gives 95 / 7 = 13.57. Below 12 they fit px / 12, so 6 gives 0.5, and both forms meet
  // at 1 character.
  const std::pair<double, double> cases[] = {{100, 13.57}, {64, 8.43}, {12, 1}, {0, 0}, {6, 0.5}};
  for (auto [px, chars] : cases) EXPECT_DOUBLE_EQ(width_chars(px), chars) << px;
  SheetApp app = make_app();
  auto d = Dialog::open(app, "columnWidth", json::object());
  EXPECT_DOUBLE_EQ((*d->values)["chars"].get<double>(), 8.43);
  auto& col = active(app).cols;
  model::features::LineInfo hidden;
  // A hidden column opens with a width of 0, though its record here sets nothing but the hidden
  // flag.
  hidden.hidden = true;
  col.set(0, hidden);
  d = Dialog::open(app, "columnWidth", json::object());
  EXPECT_DOUBLE_EQ((*d->values)["chars"].get<double>(), 0);
  d = Dialog::open(app, "rowHeight", json::object());
  EXPECT_DOUBLE_EQ((*d->values)["height"].get<double>(), 20);
  d = Dialog::open(app, "defaultWidth", json::object());
  // The default width box works in the sheet's own unit and shows 64, while the column width box
  // shows the same width as 8.43 characters.
  EXPECT_EQ((*d->values)["width"], 64);
}

TEST(FormDialogs, RowsFollowTheArguments) {
  struct Case {
    std::string id;
    json args;
    std::vector<std::string> keys;
  };
  // The rule type and operator decide the input rows of cfQuick: "between" needs a second value,
  // an expression a formula, a time period a choice. Empty keys stand for rows that hold no value.
  // The order matters, since tests and tabs address rows by index.
  const Case cases[] = {
      {"cfQuick", {{"type", "cellIs"}, {"operator", "between"}}, {"value", "value2", "preset"}},
      {"cfQuick", {{"type", "cellIs"}}, {"value", "preset"}},
      {"cfQuick", {{"type", "expression"}}, {"formula", "preset"}},
      {"cfQuick", {{"type", "timePeriod"}}, {"period", "preset"}},
      {"cfQuick", {}, {"value", "preset"}},
      {"insertPaste", {}, {"shift"}},
      {"pasteSpecial", {}, {"what", "operation", "skipBlanks", "transpose", "link"}},
      {"textToColumns", {}, {"tab", "semicolon", "comma", "space", "other", "treatConsecutive", "destination"}},
      {"protectSheet", {},
       {"password", "", "formatCells", "formatColumns", "formatRows", "insertRows", "deleteRows", "sort", "autofilter"}},
      {"allowEditRanges", {}, {"", "action", "title", "range", "password", "newTitle", "removePassword"}},
  };
  for (const auto& c : cases) {
    SheetApp app = make_app();
    auto d = Dialog::open(app, c.id, c.args);
    ASSERT_TRUE(d) << c.id;
    EXPECT_EQ(keys(*d), c.keys) << c.id << c.args.dump();
  }
  SheetApp app = make_app();
  auto cf = Dialog::open(app, "cfQuick", {{"type", "containsText"}});
  // The type and operator from the arguments are kept among the values for build_params. An
  // operator that was not given is stored as null, and a default period is filled in even though
  // no period row is shown.
  EXPECT_EQ(*cf->values, (json{{"preset", "lightRedFillDarkRedText"}, {"period", "today"}, {"type", "containsText"},
                               {"operator", nullptr}}));
  // The range password is never a plain box.
  auto ae = Dialog::open(app, "allowEditRanges", json::object());
  // Index 4 is the password row in the list of keys checked above; a row added before it would
  // shift this index.
  EXPECT_TRUE(std::holds_alternative<PasswordField>(ae->fields[4]));
}

TEST(FormDialogs, DefaultsFromTheDocument) {
  SheetApp app = make_app();
  active(app).name = "Q1 Data";
  // The active cell F2 lies outside the selected B2:D9, so the checks below show which of the two
  // each default comes from.
  select(app, "B2:D9", "F2");
  auto dn = Dialog::open(app, "defineName", json::object());
  // The selection is written as an absolute reference with its sheet. The name is quoted because
  // it contains a blank; after the rename to Sheet1 below, the quotes are gone.
  EXPECT_EQ((*dn->values)["refersTo"], "='Q1 Data'!$B$2:$D$9");
  EXPECT_EQ((*dn->values)["scope"], "Workbook");
  auto sp = Dialog::open(app, "sparkline", json::object());
  // The data range comes from the selection and the location from the active cell. With no type in
  // the arguments, the type is null.
  EXPECT_EQ((*sp->values)["range"], "B2:D9");
  EXPECT_EQ((*sp->values)["location"], "F2");
  EXPECT_EQ((*sp->values)["type"], nullptr);
  auto rn = Dialog::open(app, "renameSheet", json::object());
  EXPECT_EQ((*rn->values)["name"], "Q1 Data");
  auto tc = Dialog::open(app, "textToColumns", json::object());
  EXPECT_EQ((*tc->values)["destination"], "F2");
  active(app).name = "Sheet1";
  select(app, "C4", "C4");
  dn = Dialog::open(app, "defineName", json::object());
  EXPECT_EQ((*dn->values)["refersTo"], "=Sheet1!$C$4");
  active(app).zoom = 85;
  auto z = Dialog::open(app, "zoom", json::object());
  EXPECT_EQ(*z->values, (json{{"percent", 85}}));
  active(app).comments[*core::addr::CellRef::parse("C4")] = {"Ann", "hello"};
  // The text already stored on the cell is loaded for editing, though the title remains "New
  // Note". The cell is kept in the values, so OK can write there after the selection has moved.
  auto note = Dialog::open(app, "comment", {{"threaded", false}});
  EXPECT_EQ(note->id, "note");
  EXPECT_EQ(note->title, "New Note");
  EXPECT_EQ(note->command, "review.newNote");
  EXPECT_EQ((*note->values)["text"], "hello");
  EXPECT_EQ((*note->values)["cell"], "C4");
  // The text "no" is not the boolean false, so the threaded comment dialog opens.
  auto comment = Dialog::open(app, "comment", {{"threaded", "no"}});
  EXPECT_EQ(comment->id, "comment");
  EXPECT_EQ(comment->command, "review.newComment");
  auto pic = Dialog::open(app, "insertPicture", json::object());
  // The picture dialog remembers where it was opened. OK relies on this to refuse when another
  // sheet is active by then.
  EXPECT_TRUE(pic->origin);
  EXPECT_EQ((*pic->values)["placement"], "overCells");
}

TEST(FormDialogs, NotesBuiltAtOpening) {
  SheetApp app = make_app();
  // Entries that are not text are skipped, so 5 is missing from the note. The first sheet name
  // becomes the default choice; with no list, both the note and the choice are empty.
  auto uh = Dialog::open(app, "unhideSheet", {{"sheets", {"Data", 5, "Old"}}});
  EXPECT_EQ(std::get<NoteField>(uh->fields[1]).text, "Hidden: Data, Old");
  EXPECT_EQ((*uh->values)["sheet"], "Data");
  uh = Dialog::open(app, "unhideSheet", json::object());
  EXPECT_EQ(std::get<NoteField>(uh->fields[1]).text, "Hidden: ");
  EXPECT_EQ((*uh->values)["sheet"], "");
  auto mv = Dialog::open(app, "moveSheet", {{"sheet", "Summary"}});
  EXPECT_EQ((*mv->values)["sheet"], "Summary");
  EXPECT_EQ(std::get<NoteField>(mv->fields[2]).text, "Sheets: Sheet1");
  // The note shows the file name alone while the values keep the full path, which the command
  // needs to open the file.
  auto op = Dialog::open(app, "openPassword", {{"path", "/tmp/x/Budget.xlsx"}});
  EXPECT_EQ(std::get<NoteField>(op->fields[0]).text, "'Budget.xlsx' is protected.");
  EXPECT_EQ(*op->values, (json{{"path", "/tmp/x/Budget.xlsx"}, {"password", ""}}));
  op = Dialog::open(app, "openPassword", json::object());
  EXPECT_EQ(std::get<NoteField>(op->fields[0]).text, "'This workbook' is protected.");
  auto ae = Dialog::open(app, "allowEditRanges", json::object());
  EXPECT_EQ(std::get<NoteField>(ae->fields[0]).text,
            "Ranges that stay editable when the sheet is protected:\nNo ranges yet.");
  ASSERT_TRUE(app.session.run("review.allowEditRanges",
                              {{"action", "add"}, {"title", "Budget"}, {"range", "A1:B9"}, {"password", "pw"}}))
      << "add";
  // The note's text is fixed when the dialog is built, so the new range appears only in a dialog
  // opened afterwards. The password is shown as a marker and not as its text.
  ae = Dialog::open(app, "allowEditRanges", json::object());
  EXPECT_EQ(std::get<NoteField>(ae->fields[0]).text,
            "Ranges that stay editable when the sheet is protected:\nBudget: A1:B9 (password)");
}

TEST(BuildParams, AdjustmentsByDialog) {
  struct Case {
    std::string id;
    json values;
    json params;
  };
  // Delimiters come out in the order tab, semicolon, comma, space whichever way they were ticked.
  // Column text is split at commas, trimmed and upper-cased, and keeps an empty part: "a,,b" gives
  // "A", "", "B". A stop that does not read as a number is dropped, as is a blank scope of
  // workbook. Ticking removePassword sends an empty password, whereas a blank password box sends
  // none. A zoom preset fills in percent only where none is present.
  const Case cases[] = {
      {"textToColumns", {{"comma", true}, {"tab", false}}, {{"comma", true}, {"tab", false}, {"delimiters", {","}}}},
      {"textToColumns", json::object(), {{"delimiters", json::array()}}},
      {"textToColumns", {{"tab", true}, {"semicolon", true}, {"space", true}},
       {{"tab", true}, {"semicolon", true}, {"space", true}, {"delimiters", {"\t", ";", " "}}}},
      {"subtotal", {{"columnsText", " c, d ,e"}}, {{"columnsText", " c, d ,e"}, {"columns", {"C", "D", "E"}}}},
      {"removeDuplicates", {{"columnsText", "a,,b"}}, {{"columnsText", "a,,b"}, {"columns", {"A", "", "B"}}}},
      {"subtotal", {{"columnsText", "  "}}, {{"columnsText", "  "}}},
      {"series", {{"stop", "12.5"}}, {{"stop", 12.5}}},
      {"series", {{"stop", ""}}, json::object()},
      {"series", {{"stop", "12%"}}, json::object()},
      {"series", {{"stop", " 3"}}, json::object()},
      {"series", {{"stop", "1e999"}}, {{"stop", nullptr}}},
      {"series", {{"stop", 4}}, json::object()},
      {"defineName", {{"scope", "Workbook"}, {"oldScope", "Workbook"}, {"name", "x"}}, {{"name", "x"}}},
      {"defineName", {{"scope", "Sheet1"}}, {{"scope", "Sheet1"}}},
      {"allowEditRanges", {{"password", " "}, {"title", ""}, {"range", "A1"}, {"removePassword", false}},
       {{"range", "A1"}}},
      {"allowEditRanges", {{"password", ""}, {"removePassword", true}}, {{"password", ""}}},
      {"cfQuick", {{"type", "cellIs"}, {"value", "5"}}, {{"rule", {{"type", "cellIs"}, {"value", "5"}}}}},
      {"moveSheet", {{"to", 1}, {"sheet", "Summary"}}, {{"to", 1}, {"sheet", "Summary"}}},
      {"zoom", {{"preset", "75"}}, {{"preset", "75"}, {"percent", 75.0}}},
      {"zoom", {{"preset", "75"}, {"percent", 120}}, {{"preset", "75"}, {"percent", 120}}},
  };
  for (const auto& c : cases) {
    // Builds the dialog directly from an identifier and values, so no defaults from a document mix
    // into the expected parameters.
    Dialog d = Dialog::form(c.id, "T", "x.y", {}, c.values);
    EXPECT_EQ(build_params(d), c.params) << c.id << " " << c.values.dump();
  }
}

TEST(FormFields, ReadingRules) {
  // The values deliberately mix types. Text boxes show a number as text, but a number box shows
  // the text "3" as 0, and a check box takes nothing but a JSON true as ticked.
  json v{{"n", 5}, {"s", "3"}, {"t", "true"}, {"c", true}, {"choice", "day"}};
  EXPECT_EQ(text_shown(v, "n"), "5");
  EXPECT_EQ(text_shown(v, "missing"), "");
  EXPECT_EQ(number_shown(v, "s"), 0);
  EXPECT_EQ(number_shown(v, "n"), 5);
  EXPECT_FALSE(check_shown(v, "t"));
  EXPECT_TRUE(check_shown(v, "c"));
  EXPECT_TRUE(choice_marked(v, "choice", "day"));
  EXPECT_FALSE(choice_marked(v, "choice", "Day"));
  Dialog d = Dialog::form("x", "X", "x.y", {}, v);
  // Text that is no number is stored as typed and not replaced, so OK can still see it and refuse
  // it.
  field_changed(d, "n", "5a");
  EXPECT_EQ((*d.values)["n"], "5a");
  // JSON has no infinity, so it is stored as null and not as a number.
  field_changed(d, "f", json(std::numeric_limits<double>::infinity()));
  EXPECT_EQ((*d.values)["f"], nullptr);
  // A zoom preset writes its number to the percentage the command reads; a later typed one wins.
  Dialog z = Dialog::form("zoom", "Zoom", "view.zoom", {}, json{{"percent", 100}});
  // The preset sets percent to 50 over the opening 100. Typing 130 then changes percent while the
  // preset still says "50", and build_params keeps the typed number because percent is already
  // there.
  field_changed(z, "preset", "50");
  EXPECT_EQ(build_params(z)["percent"], 50.0);
  field_changed(z, "percent", 130);
  EXPECT_EQ(build_params(z)["percent"], 130);
}

// A number reads the same in the digits of any script, as ICU gives their values, with
// the minus signs and decimal points of wide and Arabic typing; whole numbers stay whole.
TEST(FormFields, NumbersInTheDigitsOfEveryScript) {
  // Each entry is the zero of a script. Unicode places the ten decimal digits of a script in a
  // row, so adding d to the zero gives digit d; the ICU check in the loop confirms this for each
  // character used.
  const char32_t zeros[] = {U'0', 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0AE6, 0x0E50, 0x1040, 0xFF10};
  for (const char32_t zero : zeros)
    for (int n : {0, 7, 42, 1905}) {
      std::string text;
      for (char d : std::to_string(n)) {
        const char32_t c = zero + static_cast<char32_t>(d - '0');
        ASSERT_EQ(u_charDigitValue(static_cast<UChar32>(c)), d - '0');
        core::text::append_utf8(text, c);
      }
      const auto read = decimal_number(text);
      ASSERT_TRUE(read) << text;
      EXPECT_EQ(*read, n) << text;
      // A whole number must stay an integer in JSON. As a floating-point value 42 would compare
      // equal and pass the check above, but it could print or be sent differently.
      EXPECT_TRUE(read->is_number_integer()) << text;
    }
  struct Case {
    const char* text;
    std::optional<json> read;
  };
  // Digits, sign and point may be mixed: U+0663 U+066B U+0665 reads 3, point, 5, and U+06F1 e
  // U+06F2 reads 1e2 = 100. A stray letter, an empty text or a lone sign gives no number. A number
  // too large is different: it is read, but as null, which is how 1e999 also leaves build_params.
  const Case cases[] = {
      {"\u0663\u066B\u0665", 3.5},   {"\u2212\u0968", -2},        {"\uFF0D\uFF11\uFF0E\uFF15", -1.5},
      {"\u06F1e\u06F2", 100},        {"1.25", 1.25},                {"12a", std::nullopt},
      {"\u0663\u0664x", std::nullopt}, {"", std::nullopt},            {"-", std::nullopt},
      {"1e999", json(nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_number(c.text), c.read) << c.text;
}

// OK refuses a number box holding no number or one out of its range with the message of
// the command it would run, runs nothing and stays open; Page Setup's own OK too.
TEST(DialogOk, NumberBoxesOutOfRangeAreRefused) {
  struct Case {
    const char* dialog;
    const char* key;
    json typed;
    const char* message;
  };
  // Values just outside the range are paired with text that is no number, and both get the message
  // of the range. The upper end for moveSheet is 1 because a new workbook has one sheet. The row
  // height box is not in the points its message names, since 546 is accepted and 546.5 is refused.
  const Case cases[] = {
      {"columnWidth", "chars", 255.5, "Column width must be between 0 and 255 characters."},
      {"columnWidth", "chars", "12a", "Column width must be between 0 and 255 characters."},
      {"rowHeight", "height", -1, "Row height must be between 0 and 409 points."},
      {"rowHeight", "height", 546.5, "Row height must be between 0 and 409 points."},
      {"defaultWidth", "width", 885776, "Column width must be between 0 and 255 characters."},
      {"zoom", "percent", 9, "The number must be between 10 and 400."},
      {"series", "step", "", "Enter a number."},
      {"pageSetup", "left", 20.5, "The number must be between 0 and 20."},
      {"pageSetup", "fitWidth", 32768, "The number must be between 0 and 32767."},
      {"moveSheet", "to", 2, "The number must be between 0 and 1."},
  };
  for (const auto& c : cases) {
    SheetApp app = make_app();
    // Taken before the dialog opens. An equal count afterwards means that neither opening nor the
    // refused OK left an undo step.
    const auto undo = app.session.doc()->undo.size();
    app.open_dialog(c.dialog, json::object());
    ASSERT_TRUE(app.dialog) << c.dialog;
    Dialog d = std::move(*app.dialog);
    app.dialog.reset();
    field_changed(d, c.key, c.typed);
    auto out = accept(app, d);
    EXPECT_TRUE(out.keep_open) << c.dialog;
    ASSERT_TRUE(app.message) << c.dialog;
    EXPECT_EQ(app.message->text, c.message) << c.dialog << " " << c.typed;
    // accept leaves the dialog itself usable, so its title can still be read here and put_back
    // could reopen it.
    EXPECT_EQ(app.message->title, d.title);
    EXPECT_EQ(app.session.doc()->undo.size(), undo) << c.dialog;
  }
  // The ends of a range are in it.
  SheetApp app = make_app();
  app.open_dialog("rowHeight", json::object());
  Dialog d = std::move(*app.dialog);
  app.dialog.reset();
  // The highest accepted value is stored as typed, which also shows that the refusal of 546.5
  // above is no rounding effect.
  field_changed(d, "height", 546);
  EXPECT_FALSE(accept(app, d).keep_open);
  EXPECT_FALSE(app.message);
  EXPECT_EQ(app.session.doc()->workbook->sheet(0)->row_height(0), 546);
}

TEST(DialogOk, RefusalsStayOpenAndSuccessCloses) {
  SheetApp app = make_app();
  app.open_dialog("renameSheet", json::object());
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ((*app.dialog->values)["name"], "Sheet1");
  Dialog d = std::move(*app.dialog);
  app.dialog.reset();
  (*d.values)["name"] = "bad/name";
  auto out = accept(app, d);
  EXPECT_TRUE(out.keep_open);
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Rename Sheet");
  // The message shows the engine's error after clean_error, while the outcome keeps the raw text.
  EXPECT_EQ(app.message->text, clean_error(*out.error));
  // keep_open is true here, so the dialog returns to app.dialog with the refused name still in its
  // box, and the person can correct it.
  put_back(app, std::move(d), out.keep_open);
  ASSERT_TRUE(app.dialog);
  d = std::move(*app.dialog);
  app.dialog.reset();
  (*d.values)["name"] = "Totals";
  out = accept(app, d);
  EXPECT_FALSE(out.keep_open);
  // With keep_open false and no dialog to return to, put_back leaves the slot empty.
  put_back(app, std::move(d), out.keep_open);
  EXPECT_FALSE(app.dialog);
  EXPECT_EQ(app.session.doc()->workbook->sheet(0)->name, "Totals");
}

// Data Validation opens on the rule of the active cell, so OK unchanged stores the same
// rule; a List with no source is refused and the rule standing stays.
TEST(DialogOk, DataValidationReopensOnItsRule) {
  SheetApp app = make_app();
  ASSERT_TRUE(app.run("data.validation", {{"range", "B1:B5"},
                                          {"type", "list"},
                                          {"formula1", "Oslo,Krak\u00f3w,\u0391\u03b8\u03ae\u03bd\u03b1"},
                                          {"inputTitle", "City"},
                                          {"inputMessage", "Pick a city"},
                                          {"errorStyle", "warning"},
                                          {"errorMessage", "Not a city"}}));
  // Returns a copy of the list, so the rules stored before OK can be compared with those found
  // after it.
  const auto rules = [&app] { return app.session.doc()->workbook->sheet(0)->validations; };
  const auto stored = rules();
  // The active cell is in the middle of the rule's range, so the rule must be found by containment
  // and not by its first cell.
  select(app, "B1:B5", "B3");
  app.open_dialog("dataValidation", json::object());
  ASSERT_TRUE(app.dialog);
  const json& v = *app.dialog->values;
  EXPECT_EQ(v["type"], "list");
  EXPECT_EQ(v["formula1"], "Oslo,Krak\u00f3w,\u0391\u03b8\u03ae\u03bd\u03b1");
  EXPECT_EQ(v["inputMessage"], "Pick a city");
  EXPECT_EQ(v["errorStyle"], "warning");
  EXPECT_EQ(v["errorMessage"], "Not a city");
  Dialog d = std::move(*app.dialog);
  app.dialog.reset();
  auto out = accept(app, d);
  EXPECT_FALSE(out.keep_open) << out.error.value_or("");
  // Still one rule: OK on the same cells replaces the rule and does not add a second one over it.
  ASSERT_EQ(rules().size(), 1u);
  EXPECT_EQ(rules()[0], stored[0]);
  EXPECT_EQ(app.run("data.validate", {{"cell", "B3"}, {"input", "Oslo"}}).value()["ok"], true);

  // Outside any rule the dialog starts on Any value, for the cells it was opened on.
  select(app, "D1", "D1");
  app.open_dialog("dataValidation", json::object());
  ASSERT_TRUE(app.dialog);
  // Besides the defaults, the values record the active cell, the range and the sheet at opening.
  // OK works from these, so a later change of selection does not redirect the rule.
  EXPECT_EQ(*app.dialog->values, (json{{"type", "any"}, {"operator", "between"}, {"ignoreBlank", true},
                                       {"dropdown", true}, {"errorStyle", "stop"}, {"at", "D1"},
                                       {"range", "D1"}, {"sheet", "Sheet1"}}));
  app.dialog.reset();

  select(app, "B1:B5", "B1");
  app.open_dialog("dataValidation", json::object());
  d = std::move(*app.dialog);
  app.dialog.reset();
  (*d.values)["formula1"] = " ";
  // The source was replaced by a single blank, which counts as empty. The comparison of the rules
  // at the end shows that the old list survives the refusal.
  out = accept(app, d);
  EXPECT_TRUE(out.keep_open);
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->text, "A list needs a source: type its items separated by commas, or a range such as $D$1:$D$3.");
  EXPECT_EQ(rules(), stored);
}

// OK unchanged on Data Validation accepts and refuses exactly what the cells did before:
// relative and absolute rules reopened on part of their range (the active cell anywhere
// in it) and on a selection holding two rules, which changes only once the person ticks
// that the other rules go. What the engine's check answers is the measure.
TEST(DialogOk, DataValidationOkUnchangedKeepsWhatEachCellAccepts) {
  SheetApp app = make_app();
  auto run = [&](std::string_view id, const json& p) {
    auto r = app.run(id, p);
    ASSERT_TRUE(r) << id << " " << p.dump() << ": " << r.error();
  };
  // Fills K5:K8 and H1:H4 with 100 to 400. The date rules on L and E compare each cell with its
  // neighbour there, so each row has a different limit and a shifted reference shows up in the
  // answers.
  for (int r = 1; r <= 4; ++r) {
    run("cell.set", {{"cell", "K" + std::to_string(r + 4)}, {"value", r * 100}});
    run("cell.set", {{"cell", "H" + std::to_string(r)}, {"value", r * 100}});
  }
  run("cell.set", {{"cell", "P1"}, {"value", 10}});
  run("cell.set", {{"cell", "R1"}, {"value", "Oslo"}});
  run("cell.set", {{"cell", "R2"}, {"value", "Tromsø"}});
  // A relative formula is written for the first cell of its range and shifts for the others: =K5
  // on L5:L8 means K7 for L7. Dollar signs hold a reference still, so all of P2:P10 compare with
  // P1. The ranges on L, N and P start below row 1 to catch shifts counted from the wrong row.
  const json rules[] = {
      {{"range", "M1:M10"}, {"type", "custom"}, {"formula1", "=ISEVEN(M1)"}},
      {{"range", "N2:N20"}, {"type", "custom"}, {"formula1", "=AND(ISNUMBER(N2),N2<100)"}},
      {{"range", "L5:L8"}, {"type", "date"}, {"operator", "greaterOrEqual"}, {"formula1", "=K5"}},
      {{"range", "P2:P10"}, {"type", "whole"}, {"operator", "between"}, {"formula1", "1"}, {"formula2", "=$P$1"}},
      {{"range", "D1:D4"}, {"type", "whole"}, {"operator", "notBetween"}, {"formula1", "5"}, {"formula2", "17"}},
      {{"range", "E1:E4"}, {"type", "date"}, {"operator", "greaterOrEqual"}, {"formula1", "=H1"}},
      {{"range", "S1:S5"}, {"type", "list"}, {"formula1", "=$R$1:$R$2"}},
  };
  for (const json& r : rules) run("data.validation", r);
  struct Probe {
    const char* cells;
    std::vector<const char*> inputs;
  };
  // Inputs are picked on both sides of each limit, so a rule that moved by one row changes at
  // least some answers. Z9 has no rule and must go on accepting anything.
  const Probe probes[] = {
      {"M1 M2 M3 M4 M5 M10", {"3", "4", "7"}},
      {"N2 N6 N7 N9 N20", {"50", "150", "x"}},
      {"L5 L6 L7 L8", {"150", "250", "350", "450"}},
      {"P2 P5 P10", {"5", "11", "2.5"}},
      {"D1 D2 D4", {"3", "10", "20"}},
      {"E1 E2 E3 E4", {"150", "350"}},
      {"S1 S3 S5", {"Oslo", "tromsø", "Paris"}},
      {"Z9", {"anything"}},
  };
  // Asks the engine about each cell and input and returns one line per pair, such as "M3 3 no". A
  // failed command counts as "no" as well. Two lists are equal exactly when each probe gets the
  // same answer.
  auto answers = [&] {
    std::vector<std::string> out;
    for (const Probe& p : probes) {
      std::string_view rest = p.cells;
      while (!rest.empty()) {
        const std::string cell(rest.substr(0, rest.find(' ')));
        // Drops the cell and the blank after it. The last cell has no blank behind it, so min
        // stops the prefix from running past the end.
        rest.remove_prefix(std::min(rest.size(), cell.size() + 1));
        for (const char* in : p.inputs) {
          auto r = app.run("data.validate", {{"cell", cell}, {"input", in}});
          out.push_back(cell + " " + in + (r && (*r)["ok"] == true ? " yes" : " no"));
        }
      }
    }
    return out;
  };
  // This is the baseline, taken before any dialog opens. The worked lines below guard against a
  // baseline that is itself wrong: L6 compares with K6 = 200, so 150 is refused and 250 accepted;
  // D2 refuses 10 because it lies between 5 and 17; and "tromsø" matches the list entry in spite
  // of its case.
  const auto before = answers();
  // A few worked out by hand.
  for (const char* want : {"M3 3 no", "M4 7 no", "M4 4 yes", "N7 50 yes", "N7 150 no", "L6 150 no", "L6 250 yes",
                           "P5 11 no", "D2 10 no", "D2 20 yes", "E2 150 no", "S3 tromsø yes", "Z9 anything yes"})
    EXPECT_NE(std::find(before.begin(), before.end(), want), before.end()) << want;

  struct Case {
    const char* range;
    const char* active;
    json shown;     // formulas the dialog shows for the active cell (null: not looked at)
    bool mixed;     // cells of different settings: OK changes nothing until ticked
  };
  // The formula shown is rewritten for the active cell and has no equals sign, so the same rule
  // reads ISEVEN(M3) at M3 and ISEVEN(M4) at M4. L8:L9 is mixed because L9 has no rule at all.
  // Z8:Z9 is not, since both cells have none.
  const Case cases[] = {
      {"M3:M4", "M3", {{"formula1", "ISEVEN(M3)"}}, false},
      {"M3:M4", "M4", {{"formula1", "ISEVEN(M4)"}}, false},
      {"M1:M2", "M2", {{"formula1", "ISEVEN(M2)"}}, false},
      {"N6:N9", "N7", {{"formula1", "AND(ISNUMBER(N7),N7<100)"}}, false},
      {"L6:L7", "L7", {{"formula1", "K7"}}, false},
      {"P5:P10", "P5", {{"formula1", "1"}, {"formula2", "$P$1"}}, false},
      {"D2:D3", "D3", {{"formula1", "5"}, {"formula2", "17"}}, false},
      {"S2:S4", "S3", {{"formula1", "$R$1:$R$2"}}, false},
      {"D1:E2", "D1", {{"type", "whole"}}, true},
      {"D3:E4", "E4", {{"formula1", "H4"}}, true},
      {"L8:L9", "L8", {{"formula1", "K8"}}, true},
      {"Z8:Z9", "Z9", {{"type", "any"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " at " + c.active);
    select(app, c.range, c.active);
    app.open_dialog("dataValidation", json::object());
    ASSERT_TRUE(app.dialog);
    Dialog d = std::move(*app.dialog);
    app.dialog.reset();
    for (const auto& [key, want] : c.shown.items()) EXPECT_EQ((*d.values)[key], want) << key;
    // The extra tick box exists only for a mixed selection; its key in the values is what tells
    // the two kinds apart.
    EXPECT_EQ(d.values->contains(std::string(kReplaceRules)), c.mixed);
    // The person picks other cells meanwhile: the dialog keeps those it was opened on.
    select(app, "A1", "A1");
    // Clears a message left by the case before, so the one checked below belongs to this OK.
    app.message.reset();
    auto out = accept(app, d);
    if (c.mixed) {
      EXPECT_TRUE(out.keep_open);
      ASSERT_TRUE(app.message);
      EXPECT_NE(app.message->text.find(kReplaceRulesLabel), std::string::npos) << app.message->text;
    } else {
      EXPECT_FALSE(out.keep_open) << out.error.value_or("");
    }
    // Holds for both outcomes. A mixed selection was refused and changed nothing, and a uniform
    // one stored its rule again without shifting any reference.
    EXPECT_EQ(answers(), before);
  }

  // Ticked, the rule of the active cell goes to every cell selected.
  select(app, "D1:E2", "D1");
  app.open_dialog("dataValidation", json::object());
  ASSERT_TRUE(app.dialog);
  Dialog d = std::move(*app.dialog);
  app.dialog.reset();
  (*d.values)[std::string(kReplaceRules)] = true;
  app.message.reset();
  EXPECT_FALSE(accept(app, d).keep_open);
  // 10 lies between 5 and 17 and is refused, while 20 is accepted. Under its old rule E1 needed at
  // least 100, so the accepted 20 proves that the rule was replaced.
  for (const char* cell : {"E1", "E2"}) {
    EXPECT_EQ(app.run("data.validate", {{"cell", cell}, {"input", "10"}}).value()["ok"], false) << cell;
    EXPECT_EQ(app.run("data.validate", {{"cell", cell}, {"input", "20"}}).value()["ok"], true) << cell;
  }
  // E3 was outside the selection and keeps its limit from H3 = 300, so 350 passes and 250 does
  // not. The old rule's range was cut without moving its reference.
  EXPECT_EQ(app.run("data.validate", {{"cell", "E3"}, {"input", "350"}}).value()["ok"], true);
  EXPECT_EQ(app.run("data.validate", {{"cell", "E3"}, {"input", "250"}}).value()["ok"], false);
}

// Sort sorts the cells it was opened on, and New Note writes to its cell, though a cell
// picked on the sheet moved the selection meanwhile.
TEST(DialogOk, SortAndNoteKeepTheCellsTheyWereOpenedOn) {
  SheetApp app = make_app();
  const char* column[] = {"Town", "Oslo", "Bergen", "Molde"};
  for (int r = 0; r < 4; ++r) ASSERT_TRUE(app.run("cell.set", {{"cell", "A" + std::to_string(r + 1)}, {"value", column[r]}}));
  // A filled cell away from the list. If Sort followed the moved selection, it would work on D9
  // and leave the column unsorted.
  ASSERT_TRUE(app.run("cell.set", {{"cell", "D9"}, {"value", "x"}}));
  select(app, "A1:A4", "A1");
  app.open_dialog("sort", json::object());
  ASSERT_TRUE(app.dialog);
  Dialog d = std::move(*app.dialog);
  app.dialog.reset();
  EXPECT_EQ((*d.values)["range"], "A1:A4");
  select(app, "D9", "D9");
  EXPECT_FALSE(accept(app, d).keep_open);
  const auto& sheet = *app.session.doc()->workbook->sheet(0);
  std::vector<std::string> now;
  for (std::uint32_t r = 0; r < 4; ++r) now.push_back(sheet.value({r, 0}).display());
  // "Town" stays on top because the sort dialog starts with header set to true; the three names
  // below it are in ascending order.
  EXPECT_EQ(now, (std::vector<std::string>{"Town", "Bergen", "Molde", "Oslo"}));
  EXPECT_EQ(sheet.value({8, 3}).display(), "x");

  select(app, "B2", "B2");
  app.open_dialog("comment", {{"threaded", false}});
  ASSERT_TRUE(app.dialog);
  d = std::move(*app.dialog);
  app.dialog.reset();
  (*d.values)["text"] = "Z\u00fcrich \U0001F3B5";
  // The selection moves between typing and OK. The note must land on B2, where the dialog was
  // opened, and E5 must stay without one.
  select(app, "E5", "E5");
  EXPECT_FALSE(accept(app, d).keep_open);
  const auto& notes = app.session.doc()->workbook->sheet(0)->comments;
  ASSERT_TRUE(notes.contains(*core::addr::CellRef::parse("B2")));
  EXPECT_EQ(notes.at(*core::addr::CellRef::parse("B2")).text, "Z\u00fcrich \U0001F3B5");
  EXPECT_FALSE(notes.contains(*core::addr::CellRef::parse("E5")));
}

// What a reference box writes for cells picked on the sheet, by its kind; a pick on
// another sheet than the dialog's names that sheet.
TEST(DialogPick, TextByKind) {
  // The second member is the sheet's index and the third its name. The text names the sheet when
  // that index differs from the dialog's home sheet.
  const Pick cells{7, 1, "Q1 Data", *core::addr::RangeRef::parse("B2:D9")};
  const Pick one{7, 0, "Sheet1", *core::addr::RangeRef::parse("C4")};
  const Pick cols{7, 0, "Sheet1", *core::addr::RangeRef::parse("B:C")};
  struct Case {
    RefKind kind;
    const Pick& pick;
    std::optional<std::size_t> home;
    const char* text;
  };
  // Plain cells get a sheet name only for a pick on another sheet, and none when the dialog has no
  // home. Qualified references carry the name even on the home sheet. The row and column kinds
  // keep one side of the range: B2:D9 becomes "2:9", "B:D", or just "B" for a single column.
  const Case cases[] = {
      {RefKind::Cells, one, 0, "C4"},
      {RefKind::Cells, one, std::nullopt, "C4"},
      {RefKind::Cells, cells, 0, "'Q1 Data'!B2:D9"},
      {RefKind::Cells, cols, 0, "B:C"},
      {RefKind::Absolute, one, 0, "=$C$4"},
      {RefKind::Absolute, cells, 1, "=$B$2:$D$9"},
      {RefKind::Absolute, cells, 0, "='Q1 Data'!$B$2:$D$9"},
      {RefKind::Qualified, one, 0, "=Sheet1!$C$4"},
      {RefKind::Qualified, cells, 1, "='Q1 Data'!$B$2:$D$9"},
      {RefKind::Rows, cells, 1, "2:9"},
      {RefKind::Columns, cells, 1, "B:D"},
      {RefKind::Column, cells, 1, "B"},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_text(c.kind, c.pick, c.home), c.text) << c.text;
}

TEST(DialogOk, WhatIfRowsOpenTheirDialogsAndOkRunsThem) {
  SheetApp app = make_app();
  // B1 = 2, B2 = B1*10; a one-variable table down D2:D4 with the formula in E1.
  ASSERT_TRUE(app.session.run("cell.set", {{"cell", "B1"}, {"input", "2"}}));
  ASSERT_TRUE(app.session.run("cell.set", {{"cell", "B2"}, {"input", "=B1*10"}}));
  ASSERT_TRUE(app.session.run("cell.set", {{"cell", "E1"}, {"input", "=B2"}}));
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(app.session.run("cell.set", {{"cell", "D" + std::to_string(i + 1)}, {"input", std::to_string(i)}}));
  // Takes the rows from the ribbon menu itself, so the test also covers the link between each menu
  // entry and its dialog.
  auto rows = ribbon::menu_rows("data.whatIf");
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> opened;
  for (const auto& row : rows) {
    ribbon::run_menu_row(app, row);
    ASSERT_TRUE(app.dialog) << row.label;
    opened.push_back(app.dialog->id);
    // Cleared after each row, so the next ASSERT cannot pass on a dialog left open by the row
    // before.
    app.dialog.reset();
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"goalSeek", "scenarioManager", "dataTable"}));

  // The table range includes the formula in E1 and the inputs in D2:D4. The dialog takes this
  // range from the selection.
  select(app, "D1:E4", "D1");
  app.open_dialog("dataTable", json::object());
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ((*app.dialog->values)["range"], "D1:E4");
  (*app.dialog->values)["columnInput"] = "B1";
  (*app.dialog->values)["rowInput"] = "";
  Dialog d = std::move(*app.dialog);
  app.dialog.reset();
  auto out = accept(app, d);
  EXPECT_FALSE(out.error) << out.error.value_or("");
  auto e4 = app.session.run("cell.get", {{"cell", "E4"}});
  ASSERT_TRUE(e4);
  // Row 4 puts D4 = 3 into B1, and B2 = B1*10 gives 30. The empty row input makes this a table
  // with one variable.
  EXPECT_EQ((*e4)["value"], 30);

  // The scenario dialog works from the selected cell, so B1 is chosen before it opens.
  select(app, "B1", "B1");
  app.open_dialog("scenarioManager", json::object());
  ASSERT_TRUE(app.dialog);
  (*app.dialog->values)["name"] = "High";
  d = std::move(*app.dialog);
  app.dialog.reset();
  out = accept(app, d);
  EXPECT_FALSE(out.error) << out.error.value_or("");
  // Opened again because the list of scenarios is a note built at opening; the new name cannot
  // appear in the earlier dialog.
  app.open_dialog("scenarioManager", json::object());
  ASSERT_TRUE(app.dialog);
  const auto* note = std::get_if<NoteField>(&app.dialog->fields.front());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text, "Scenarios: High");
}

TEST(DialogOk, InsertPictureOnlyOnItsOwnSheet) {
  SheetApp app = make_app();
  // Opened while the first sheet is active, which becomes the dialog's origin. The second sheet is
  // then added and made active by direct write.
  auto d = Dialog::open(app, "insertPicture", json::object());
  auto& wb = app.session.doc_mut().value()->workbook_mut();
  model::sheet::Sheet other;
  other.name = "Other";
  wb.add_sheet(std::move(other));
  wb.active_sheet = 1;
  auto out = accept(app, *d);
  // The dialog stays open, so the person can go back to the first sheet and press OK again without
  // losing the chosen picture.
  EXPECT_TRUE(out.keep_open);
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->text,
            "Return to the original worksheet to insert this picture, or cancel and choose another cell.");
}

TEST(DialogOk, ReturnStack) {
  SheetApp app = make_app();
  // A dialog opened from a page that stays open comes back to it with its values.
  Dialog first = *Dialog::open(app, "sort", json::object());
  (*first.values)["header"] = false;
  app.open_dialog("nameManager", json::object());
  // The page asks to stay open, but the slot already holds the dialog opened from it. So Name
  // Manager remains on top and the sort page waits behind it.
  put_back(app, std::move(first), true);
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->id, "nameManager");
  Dialog second = std::move(*app.dialog);
  app.dialog.reset();
  // Closing the upper dialog brings back the waiting one with header still false: the dialog
  // itself was kept, not built anew from its defaults.
  put_back(app, std::move(second), false);
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->id, "sort");
  EXPECT_EQ((*app.dialog->values)["header"], false);
  // Go To hands over to Go To Special: cancelling that leaves nothing open.
  app.dialog.reset();
  Dialog go = *Dialog::open(app, "goTo", json::object());
  app.open_dialog("goToSpecial", json::object());
  // The same call as for the sort page above, but Go To is not kept behind its successor. Without
  // this exception, cancelling Go To Special would bring Go To back.
  put_back(app, std::move(go), true);
  ASSERT_TRUE(app.dialog);
  EXPECT_FALSE(app.dialog->return_to);
  Dialog special = std::move(*app.dialog);
  app.dialog.reset();
  put_back(app, std::move(special), false);
  EXPECT_FALSE(app.dialog);
}

}  // namespace
}  // namespace model_test
}  // namespace ui::dialogs
