// Checkbox cells, cell styles, theme fronts, the background and the Formulas- and
// Data-tab lists, through Session::run.
#include "engine/command.h"
#include "engine/extra.h"
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace {

using core::value::Value;
using engine::cmd::extra::is_checkbox_cell;

// Looks only at sheet index 0, so the answer is about the first sheet even when another sheet is
// active.
bool checkbox(Agent& a, std::string_view cell) {
  auto c = at(cell);
  return is_checkbox_cell(a.wb(), 0, c.row, c.col);
}

TEST(InsertCheckbox, EmptyCellsBecomeFalseOthersKeepTheirValues) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "TRUE"}});
  a.ok("cell.set", {{"cell", "A3"}, {"input", "7"}});
  a.ok("cell.set", {{"cell", "A4"}, {"input", "=1=1"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "7"}});
  // Formatting A2 gives it a style but no value, so the range covers a formatted empty cell as
  // well as A5, which nothing has touched.
  a.ok("home.bold", {{"range", "A2"}});
  EXPECT_EQ(a.ok("insert.checkbox", {{"range", "A1:A5"}}), json());
  EXPECT_EQ(a.value("A1"), Value::boolean(true));
  EXPECT_EQ(a.value("A2"), Value::boolean(false));
  EXPECT_EQ(a.value("A3"), Value::number(7));
  EXPECT_TRUE(a.cell("A4")->formula);
  EXPECT_EQ(a.value("A4"), Value::boolean(true));
  EXPECT_EQ(a.value("A5"), Value::boolean(false));
  for (const char* c : {"A1", "A2", "A3", "A4", "A5"}) EXPECT_TRUE(checkbox(a, c)) << c;
  // B1 holds the same 7 as A3 but lies outside the range: the cell's style makes it a checkbox
  // cell, not its value.
  EXPECT_FALSE(checkbox(a, "B1"));
  // The rest of the look is kept.
  EXPECT_TRUE(a.wb().styles.get(a.cell("A2")->style).font.bold);
  // One undo takes back styles and values together. A5 goes back to having no record at all, not
  // to an empty one.
  a.ok("edit.undo");
  EXPECT_FALSE(checkbox(a, "A1"));
  EXPECT_EQ(a.cell("A5"), nullptr);
}

TEST(InsertCheckbox, SelectionSheetsAndTheSizeCap) {
  Agent a;
  // The next command gets no `range`, so it has to fall back on this selection.
  a.ok("selection.set", {{"range", "C3:D4"}});
  a.ok("insert.checkbox");
  EXPECT_TRUE(checkbox(a, "D4"));
  EXPECT_EQ(a.value("C3"), Value::boolean(false));

  // 100,010 cells refuse the whole command, even after a good range.
  auto before = a.doc().workbook;
  // F1 comes first on purpose: a command that applied its ranges one by one would already have
  // changed it when it met the oversized one.
  EXPECT_EQ(a.fails("insert.checkbox", {{"range", "F1,A1:J10001"}}),
            "invalid parameters for `insert.checkbox`: range too large");
  EXPECT_EQ(a.doc().workbook, before);
  // The cap counts all ranges together.
  EXPECT_EQ(a.fails("insert.checkbox", {{"range", "A1:J6000,L1:U6000"}}),
            "invalid parameters for `insert.checkbox`: range too large");
  // Exactly 10 x 10,000 = 100,000 cells still pass, so the cap is inclusive. The two ranges
  // refused just before hold 60,000 cells each and fail only as a sum of 120,000.
  a.ok("insert.checkbox", {{"range", "A1:J10000"}});
  EXPECT_TRUE(checkbox(a, "J10000"));

  // With a second sheet present, the prefix in `Sheet1!Z1` decides the target: Z1 changes on the
  // first sheet and gets no record on the second.
  a.ok("home.insertSheet", {{"name", "Two"}});
  a.ok("insert.checkbox", {{"range", "Sheet1!Z1"}});
  EXPECT_TRUE(checkbox(a, "Z1"));
  EXPECT_EQ(a.sheet(1).cells.get(at("Z1")), nullptr);
}

TEST(InsertCheckbox, ProtectedSheetRefuses) {
  Agent a;
  a.ok("review.protectSheet");
  // This refusal is a plain sentence without the "invalid parameters" prefix that range errors
  // carry.
  EXPECT_EQ(a.fails("insert.checkbox", {{"range", "A1"}}),
            "The cell or chart you're trying to change is on a protected sheet.");
}

TEST(ToggleCheckbox, WhichCellsChange) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "FALSE"}});
  a.ok("cell.set", {{"cell", "A3"}, {"input", "=1=1"}});
  a.ok("cell.set", {{"cell", "A4"}, {"input", "hello"}});
  // Inserting writes FALSE into the empty A2, so an empty checkbox cell cannot be had this way.
  // The test then overwrites A2 directly in the model, keeping its style and dropping the value.
  a.ok("insert.checkbox", {{"range", "A1:A4"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "TRUE"}});  // not a checkbox cell
  // An empty checkbox cell: a record with the checkbox style and no value.
  a.sheet_mut().cells.set(at("A2"), model::cell::Cell(Value(), {}, a.cell("A2")->style));

  // Toggled twice in a row, A1 goes FALSE, TRUE, FALSE, so both directions are covered.
  a.ok("cell.toggleCheckbox", {{"cell", "A1"}});
  EXPECT_EQ(a.value("A1"), Value::boolean(true));
  a.ok("cell.toggleCheckbox", {{"cell", "A1"}});
  EXPECT_EQ(a.value("A1"), Value::boolean(false));

  a.ok("selection.set", {{"range", "A2:B4"}});
  // Without `cell` the command works on the selection.
  a.ok("cell.toggleCheckbox");
  EXPECT_EQ(a.value("A2"), Value::boolean(true));  // empty checkbox cell: checked
  EXPECT_TRUE(a.cell("A3")->formula);              // formula: left alone
  // Text in a checkbox cell is neither converted nor overwritten.
  EXPECT_EQ(a.value("A4").as_text(), "hello");
  EXPECT_EQ(a.value("B1"), Value::boolean(true));
  EXPECT_TRUE(checkbox(a, "A2"));
  // Undo has to bring back the empty value and not FALSE; both toggle to TRUE, so the result of
  // the toggle alone would not tell them apart.
  a.ok("edit.undo");
  EXPECT_TRUE(a.value("A2").is_empty());
}

TEST(ToggleCheckbox, CellsWithoutARecordAreSkipped) {
  Agent a;
  a.ok("insert.checkbox", {{"range", "C1"}});
  // Row 5 takes the checkbox style as a whole: its cells count as checkbox cells but have no record.
  auto style = a.cell("C1")->style;
  model::features::LineInfo row;
  row.style = style;
  // Rows are keyed from zero, so key 4 is row 5, and D5 gets the checkbox style through its row.
  a.sheet_mut().rows.set(4, row);
  EXPECT_TRUE(checkbox(a, "D5"));
  auto before = a.doc().workbook;
  a.ok("cell.toggleCheckbox", {{"cell", "D5"}});
  // The toggle succeeds yet writes nothing: a style inherited from the row is not enough to create
  // a cell record.
  EXPECT_EQ(a.cell("D5"), nullptr);
  // A sheet index past the end gives false instead of failing.
  EXPECT_FALSE(is_checkbox_cell(a.wb(), 7, 0, 0));  // no such sheet
}

TEST(ToggleCheckbox, VisitsEveryStoredCellOfARange) {
  Agent a;
  // Only three cells of column A are stored, while `A:A` spans 1,048,576. The size cap of
  // insert.checkbox does not apply to toggling, so even the last row has to be reached.
  a.ok("insert.checkbox", {{"range", "A100000:A100001"}});
  a.ok("insert.checkbox", {{"range", "A1048576"}});
  a.ok("cell.toggleCheckbox", {{"cell", "A:A"}});
  // Cells far past the first 100,000 of the range are toggled too.
  EXPECT_EQ(a.value("A100000"), Value::boolean(true));
  EXPECT_EQ(a.value("A100001"), Value::boolean(true));
  EXPECT_EQ(a.value("A1048576"), Value::boolean(true));
  // XFD is the last column, so this is the same check along a whole row.
  a.ok("insert.checkbox", {{"range", "XFD1"}});
  a.ok("cell.toggleCheckbox", {{"cell", "1:1"}});
  EXPECT_EQ(a.value("XFD1"), Value::boolean(true));
  // A cell in two ranges is toggled twice.
  a.ok("cell.toggleCheckbox", {{"cell", "A100000,A100000:A100001"}});
  // A100000 is in both ranges and goes TRUE, FALSE, TRUE; A100001 is in one and ends FALSE.
  EXPECT_EQ(a.value("A100000"), Value::boolean(true));
  EXPECT_EQ(a.value("A100001"), Value::boolean(false));
}

TEST(ToggleCheckbox, RefusalsAndNoWorkbook) {
  Agent a;
  // The message speaks of `range` although the parameter passed is `cell`.
  EXPECT_EQ(a.fails("cell.toggleCheckbox", {{"cell", "Nope!A1"}}), "invalid parameters for `range`: no sheet named `Nope`");
  // A bare session has no workbook. The parameters are empty too, but the refusal is about the
  // workbook.
  engine::Session s;
  for (const char* id : {"insert.checkbox", "cell.toggleCheckbox"})
    EXPECT_EQ(s.run(id, json::object()).error(),
              std::string("command `") + id + "` is not available right now: no workbook open");
}

}  // namespace

namespace {

using engine_test::Agent;
using nlohmann::json;

TEST(NewCellStyle, CopiesTheEffectiveStyleAndReplacesByNameIgnoringCase) {
  Agent a;
  a.ok("home.bold", {{"range", "B2"}});
  a.ok("selection.set", {{"range", "B2"}});
  // No `fromCell` here, so the style comes from the selected B2, which is bold.
  EXPECT_EQ(a.ok("home.newCellStyle", {{"name", "heading"}}), (json{{"name", "heading"}}));
  a.ok("home.italic", {{"range", "C3"}});
  a.ok("home.newCellStyle", {{"name", "Other"}, {"fromCell", "A1"}});
  EXPECT_EQ(a.ok("home.newCellStyle", {{"name", "Heading"}, {"fromCell", "C3"}}), (json{{"name", "Heading"}}));
  const auto& styles = a.wb().cell_styles;
  ASSERT_EQ(styles.size(), 2u);
  // Replacing drops the old entry and appends the new one: "heading" stood first, and "Heading"
  // now stands after "Other" with the new spelling.
  EXPECT_EQ(styles[0].first, "Other");
  EXPECT_EQ(styles[1].first, "Heading");
  EXPECT_TRUE(styles[1].second.font.italic);
  // The new definition replaces the old one and is not merged with it, so the bold taken from B2
  // is gone.
  EXPECT_FALSE(styles[1].second.font.bold);
  // Undo restores the old entry's spelling, look and place in the list.
  a.ok("edit.undo");
  ASSERT_EQ(a.wb().cell_styles.size(), 2u);
  EXPECT_EQ(a.wb().cell_styles[0].first, "heading");
  EXPECT_TRUE(a.wb().cell_styles[0].second.font.bold);

  // A name that is not text counts as missing.
  EXPECT_EQ(a.fails("home.newCellStyle", {{"name", 5}}), "invalid parameters for `home.newCellStyle`: missing `name`");
  EXPECT_NE(a.fails("home.newCellStyle", {{"name", "x"}, {"fromCell", "nope"}}).find("fromCell"), std::string::npos);
}

TEST(ThemeFronts, ColorsAndFontsGoThroughTheThemeCommand) {
  Agent a;
  const auto before = a.wb().theme;
  json twelve = json::array();
  // The last digit is i % 10, so the colours run from #102030 to #102039 and then repeat #102030
  // and #102031. Index 1 must therefore hold 0x102031, which also shows that the order is kept.
  for (int i = 0; i < 12; ++i) twelve.push_back("#10203" + std::to_string(i % 10));
  EXPECT_EQ(a.ok("pageLayout.themeColors", {{"colors", twelve}}), json());
  EXPECT_EQ(a.wb().theme.name, before.name);
  EXPECT_EQ(a.wb().theme.colors[1], 0x102031u);
  // One outer command: one journal entry and one undo step, under its own label.
  EXPECT_EQ(a.session.journal.back().id, "pageLayout.themeColors");
  ASSERT_EQ(a.doc().undo.size(), 1u);
  EXPECT_EQ(a.doc().undo.back().label, "Colors");
  // A "name" of any type is passed on unchanged.
  a.ok("pageLayout.themeColors", {{"name", nullptr}});
  // The message names `pageLayout.theme`, the command this front hands its parameters to, so the
  // refusal comes from there.
  EXPECT_EQ(a.fails("pageLayout.themeColors", {{"name", "Nope"}}),
            "invalid parameters for `pageLayout.theme`: unknown theme `Nope`");

  // Only the major font is given: the minor font and the colours set earlier must stay as they
  // are.
  a.ok("pageLayout.themeFonts", {{"major", "Georgia"}});
  EXPECT_EQ(a.wb().theme.major_font, "Georgia");
  EXPECT_EQ(a.wb().theme.minor_font, before.minor_font);
  EXPECT_EQ(a.wb().theme.colors[1], 0x102031u);
  EXPECT_EQ(a.ok("pageLayout.themeEffects", {{"name", "Glow"}}), json());
}

TEST(Background, ClearRemovesOnlyTheBackgroundPictures) {
  Agent a;
  model::features::Image bg, other;
  bg.alt = "Sheet background";
  // The trailing space makes this a different text, so it shows that the alt text is compared
  // exactly.
  other.alt = "Sheet background ";
  // Background pictures stand on both sides of the other one, so removing just the first match
  // would not pass.
  a.sheet_mut().images = {bg, other, bg};
  EXPECT_EQ(a.ok("pageLayout.background", {{"clear", true}}), json());
  ASSERT_EQ(a.sheet().images.size(), 1u);
  EXPECT_EQ(a.sheet().images[0].alt, "Sheet background ");
}

TEST(Background, SettingOneRunsInsertPicture) {
  Agent a;
  // A missing file is insert.picture's own refusal.
  auto r = a.session.run("pageLayout.background", {{"path", "/nowhere/x.png"}});
  ASSERT_FALSE(r);
  // "unknown command" would mean that the call never reached a registered picture command.
  EXPECT_EQ(r.error().find("unknown command"), std::string::npos) << r.error();
  // {"clear": "yes"} is no clear: an insertion without bytes asks for the picture dialog.
  EXPECT_EQ(a.ok("pageLayout.background", {{"clear", "yes"}}), json());
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  const auto* open = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests[0].v);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->dialog, "insertPicture");
  // Asking for the dialog changes nothing yet: no picture and no undo step.
  EXPECT_TRUE(a.sheet().images.empty());
  EXPECT_TRUE(a.doc().undo.empty());
}

TEST(RecentlyUsed, NewestFirstFromTheJournal) {
  Agent a;
  EXPECT_EQ(a.ok("formulas.recentlyUsed"), json::array());
  a.ok("cell.set", {{"cell", "B1"}, {"input", "=SUM(A1)"}});
  a.ok("cell.set", {{"cell", "B2"}, {"input", "=IF(A1,MAX(B1),SUM(C1))"}});
  a.ok("cell.set", {{"cell", "B3"}, {"input", "plain"}});
  // B3 is no formula and adds nothing. B2 is the newest formula and gives IF, MAX, SUM in reading
  // order; the SUM of the older B1 is a repeat and is listed once.
  EXPECT_EQ(a.ok("formulas.recentlyUsed"), (json{"IF", "MAX", "SUM"}));
}

TEST(RecentlyUsed, StopsOnceTenNamesAreFound) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=PI()"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "=ABS(1)+INT(1)+SIN(1)+COS(1)+TAN(1)+EXP(1)+LN(1)+SQRT(1)"}});
  a.ok("cell.set", {{"cell", "A3"}, {"input", "==SUM(1)+MIN(1)+MAX(1)"}});
  auto names = a.ok("formulas.recentlyUsed");
  // The limit is checked between formulas, not inside one. A3 gives 3 names, A2 adds its 8 for a
  // total of 11, and only then does the search stop, so PI from A1 is left out.
  EXPECT_EQ(names.size(), 11u);
  EXPECT_EQ(names[0], "SUM");
  EXPECT_EQ(names[10], "SQRT");
}

TEST(UseInFormula, AsksTheInterfaceToEditWithTheName) {
  Agent a;
  EXPECT_EQ(a.ok("formulas.useInFormula", {{"name", "Rate"}}), json());
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  const auto* edit = std::get_if<engine::UiRequest::StartEdit>(&a.session.ui_requests[0].v);
  ASSERT_NE(edit, nullptr);
  // The equals sign is put in front of the name. No name `Rate` was defined, so the command does
  // not check that it exists.
  EXPECT_EQ(edit->text, std::optional<std::string>("=Rate"));
  // The command only posts a request to the interface, so the document gets no undo step and does
  // not count as changed.
  EXPECT_TRUE(a.doc().undo.empty());
  EXPECT_FALSE(a.doc().changed());
  EXPECT_EQ(a.fails("formulas.useInFormula"), "invalid parameters for `formulas.useInFormula`: missing `name`");
}

TEST(QueriesConnections, ListsEveryTable) {
  Agent a;
  EXPECT_EQ(a.ok("data.queriesConnections"), json::array());
  a.ok("cell.set", {{"cell", "A1"}, {"input", "h"}});
  a.ok("insert.table", {{"range", "A1:C1"}, {"header", true}});
  a.ok("insert.table", {{"range", "E1:F4"}, {"header", true}});
  auto list = a.ok("data.queriesConnections");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["range"], "A1:C1");
  // The header row is not counted: A1:C1 is only a header and gives 0, E1:F4 has four rows and
  // gives 3.
  EXPECT_EQ(list[0]["rows"], 0);
  EXPECT_EQ(list[0]["sheet"], "Sheet1");
  EXPECT_EQ(list[1]["rows"], 3);
  EXPECT_EQ(list[1]["name"], a.sheet().tables[1].name);
}

TEST(FileProperties, SetsTextsOnlyAndReturnsAllSix) {
  Agent a;
  // The number given for `author` is ignored without an error, and the field stays empty.
  auto r = a.ok("file.properties", {{"title", "T"}, {"author", 5}});
  EXPECT_EQ(r, (json{{"author", ""}, {"company", ""}, {"description", ""}, {"keywords", ""}, {"subject", ""},
                     {"title", "T"}}));
  // An empty text is a real value and clears the title, unlike a field that is left out.
  a.ok("file.properties", {{"keywords", "a; b"}, {"title", ""}});
  EXPECT_EQ(a.wb().props.keywords, "a; b");
  EXPECT_EQ(a.wb().props.title, "");
  // The last call changed two fields in one step, so a single undo brings the title back.
  a.ok("edit.undo");
  EXPECT_EQ(a.wb().props.title, "T");
}

}  // namespace
