// Sheets as wholes through Session::run: insert, delete, rename, move and copy, hide,
// unhide, tab colour and activation, and the references that follow them.
#include "engine/command.h"
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace {

using model::sheet::Visibility;

// Sheets named as given, the first one active.
struct Book : Agent {
  // The workbook starts with one sheet, which takes the first name; the others are inserted before
  // position 99, which is past the end and so appends them in the given order. An inserted sheet
  // becomes active, hence the final switch back to index 0. These commands leave undo steps and
  // journal entries, so tests compare counts with a starting value.
  explicit Book(std::initializer_list<const char*> names) {
    bool first = true;
    for (const char* n : names) {
      if (first)
        ok("sheet.rename", {{"name", n}});
      else
        ok("home.insertSheet", {{"name", n}, {"before", 99}});
      first = false;
    }
    ok("sheet.activate", {{"sheet", 0}});
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& s : wb().sheets) out.push_back(s->name);
    return out;
  }
  // Gives the formula text without its leading "=", and an empty string for a missing cell or a
  // plain value.
  std::string formula(std::string_view a1, std::size_t s = 0) {
    const auto* c = cell(a1, s);
    return c && c->formula ? c->formula->text() : std::string();
  }
  // Adds the defined name straight to the workbook, without a command checking it, so a test can
  // plant formulas that do not parse. `scope` is a sheet index; without it the name belongs to the
  // whole workbook.
  void name(std::string n, std::string f, std::optional<std::uint64_t> scope = std::nullopt) {
    doc().workbook_mut().names.push_back({std::move(n), scope, std::move(f), "", false});
  }
};

TEST(SheetInsert, NamesPositionsAndScopes) {
  Book a{"Sheet1", "sheet3"};
  // Without `before` the new sheet goes right after the active one, here at index 1, and takes the
  // free name Sheet2. A position past the end is cut back, so 99 gives index 3.
  auto r = a.ok("home.insertSheet");
  EXPECT_EQ(r, (json{{"index", 1}, {"name", "Sheet2"}}));
  EXPECT_EQ(a.wb().active_sheet, 1u);
  EXPECT_EQ(a.ok("home.insertSheet", {{"before", 99}})["index"], 3);
  a.ok("home.insertSheet", {{"name", " Data "}});
  EXPECT_EQ(a.sheet(a.wb().active_sheet).name, " Data ");  // kept exactly
  // Names are compared without regard to case but with their blanks, so " data " clashes with "
  // Data ".
  EXPECT_EQ(a.fails("home.insertSheet", {{"name", " data "}}), "That name is already taken. Try a different one.");
  EXPECT_EQ(a.fails("home.insertSheet", {{"name", "History"}}), "\"History\" is a reserved name.");

  Book b{"A", "B", "C"};
  // The scope is the index of C. A sheet inserted at 1 pushes C from 2 to 3 and the scope follows;
  // one added at the end moves nothing.
  b.name("Local", "=C!$A$1", 2);
  b.ok("home.insertSheet", {{"before", 1}});
  EXPECT_EQ(b.wb().names[0].scope, 3u);
  b.ok("home.insertSheet", {{"before", 5}});
  EXPECT_EQ(b.wb().names[0].scope, 3u);
}

TEST(SheetDelete, ReferencesBecomeRefErrorsAndStayThere) {
  Book a{"Sheet1", "Sheet2", "Sheet3"};
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=Sheet2!A1+1"}});
  // The deleted sheet lies inside this span but is not one of its ends, so the text stays as it
  // is.
  a.ok("cell.set", {{"cell", "A2"}, {"input", "=SUM(Sheet1:Sheet3!B1)"}});
  a.name("Kept", "=Sheet2!$A$1+");  // does not parse: kept
  a.name("Ref", "=Sheet2!$A$1");
  // A name scoped to the deleted sheet disappears with it. The next one belongs to Sheet3, whose
  // index falls from 2 to 1, and its scope falls likewise.
  a.name("Gone", "=1", 1);
  a.name("Moves", "=1", 2);
  auto& s = a.sheet_mut(0);
  model::features::CondFormat cf;
  cf.ranges = {rng("A1:A3")};
  cf.rule.v = model::features::CfRule::Expression{"Sheet2!$A$1>1", {}};
  s.cond_formats.push_back(cf);
  model::features::Validation val;
  val.ranges = {rng("B1")};
  val.kind = model::features::ValidationKind::List;
  val.f1 = "=Sheet2!$A$1:$A$3";
  s.validations.push_back(val);
  model::features::Chart chart;
  chart.series.push_back({std::string("Sheet2!$A$1"), std::nullopt, "Sheet2!$B$1:$B$3", std::nullopt});
  s.charts.push_back(chart);
  s.sparklines.push_back({at("C1"), "Sheet2!A1:E1"});
  s.hyperlinks[at("D1")] = {"#Sheet2!A1", std::nullopt};
  // The first chart was stored by value before this line, so it has no pivot. Index 0 checks the
  // series references and index 1 the pivot link.
  chart.pivot = "Sheet2!PivotTable1";
  s.charts.push_back(chart);

  a.ok("home.deleteSheet", {{"sheet", "sheet2"}});
  EXPECT_EQ(a.names(), (std::vector<std::string>{"Sheet1", "Sheet3"}));
  EXPECT_EQ(a.formula("A1"), "#REF!+1");
  EXPECT_EQ(a.formula("A2"), "SUM(Sheet1:Sheet3!B1)");
  const auto& names = a.wb().names;
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].formula, "=Sheet2!$A$1+");
  EXPECT_EQ(names[1].formula, "=#REF!");
  EXPECT_EQ(names[2].scope, 1u);
  // Read anew after the command: undo holds on to the earlier workbook, so the reference `s` may
  // still belong to that one.
  const auto& after = a.sheet(0);
  EXPECT_EQ(std::get<model::features::CfRule::Expression>(after.cond_formats[0].rule.v).formula, "#REF!>1");
  EXPECT_EQ(after.validations[0].f1, "=#REF!");
  EXPECT_EQ(after.charts[0].series[0].values, "#REF!");
  EXPECT_EQ(after.charts[0].series[0].name, "#REF!");
  EXPECT_EQ(after.sparklines[0].source, "#REF!");
  // The first "#" marks a link within the workbook and is kept; the reference after it becomes
  // #REF!.
  EXPECT_EQ(after.hyperlinks.at(at("D1")).target, "##REF!");
  EXPECT_FALSE(after.charts[1].pivot);  // its pivot table went with the sheet

  // A new sheet under the old name does not pick the references up again.
  a.ok("home.insertSheet", {{"name", "Sheet2"}});
  EXPECT_EQ(a.formula("A1"), "#REF!+1");
  EXPECT_EQ(a.sheet(0).charts[0].series[0].values, "#REF!");

  // Here the deleted sheet is the end of the span, so the end draws back to its neighbour:
  // Sheet1:Sheet3 becomes Sheet1:Sheet2.
  Book b{"Sheet1", "Sheet2", "Sheet3"};
  b.ok("cell.set", {{"cell", "A2"}, {"input", "=SUM(Sheet1:Sheet3!B1)"}});
  b.ok("home.deleteSheet", {{"sheet", 2}});
  EXPECT_EQ(b.formula("A2"), "SUM(Sheet1:Sheet2!B1)");
}

TEST(SheetDelete, ActiveSheetAndRefusals) {
  struct Case {
    std::size_t active, deleted, expected;
  };
  // In turn: deleting the active last sheet activates the one before it; deleting a sheet ahead of
  // the active one lowers the index so that the same sheet stays active; deleting a later one
  // changes nothing; deleting an active middle sheet activates the one that takes its place.
  for (const Case& c : {Case{2, 2, 1}, Case{2, 0, 1}, Case{0, 1, 0}, Case{1, 1, 1}}) {
    Book a{"A", "B", "C"};
    a.ok("sheet.activate", {{"sheet", c.active}});
    a.ok("home.deleteSheet", {{"sheet", c.deleted}});
    EXPECT_EQ(a.wb().active_sheet, c.expected) << c.active << " " << c.deleted;
  }
  Book a{"A", "B"};
  // From here A is the only visible sheet, and deleting either sheet is refused with the same
  // message.
  a.ok("sheet.hide", {{"sheet", "B"}});
  const std::string last = "A workbook must contain at least one visible worksheet.";
  EXPECT_EQ(a.fails("home.deleteSheet", {{"sheet", "B"}}), last);
  EXPECT_EQ(a.fails("home.deleteSheet", {{"sheet", "A"}}), last);
  EXPECT_EQ(a.fails("home.deleteSheet", {{"sheet", "Zed"}}), "invalid parameters for `sheet`: no sheet named `Zed`");
  // One undo step brings the sheet and its references back.
  Book b{"A", "B"};
  b.ok("cell.set", {{"cell", "A1"}, {"input", "=B!A1"}});
  b.ok("home.deleteSheet", {{"sheet", "B"}});
  b.ok("edit.undo");
  EXPECT_EQ(b.names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(b.formula("A1"), "B!A1");
}

TEST(SheetRename, RewritesEveryReference) {
  Book a{"Sheet1", "Other"};
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=Sheet1!B1*2"}, {"sheet", "Other"}});
  // The renamed sheet is an end of this span. Its new name needs quotes, and they enclose the pair
  // as one, 'My Data:Other', not the single name.
  a.ok("cell.set", {{"cell", "A2"}, {"input", "=SUM(Sheet1:Other!C1)"}, {"sheet", "Other"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "4"}});
  a.name("Rate", "=Sheet1!$B$1");
  // This does not parse, so there is no reference to rewrite and the text keeps the old sheet
  // name.
  a.name("Broken", "=Sheet1!$B$1+");
  auto& s = a.sheet_mut(1);
  model::features::Chart chart;
  chart.series.push_back({std::nullopt, std::string("Sheet1!$A$2:$A$5"), "Sheet1!$B$2:$B$5", "Sheet1!$C$2:$C$5"});
  chart.pivot = "Sheet1!PivotTable1";
  s.charts.push_back(chart);
  model::features::PivotTable pivot;
  pivot.source = "Sheet1!$A$1:$C$9";
  s.pivots.push_back(pivot);
  s.sparklines.push_back({at("C1"), "Sheet1!A1:E1"});
  s.hyperlinks[at("D1")] = {"#Sheet1!A1", std::nullopt};
  // This points to a web address. The part after "#" only looks like a sheet reference and must
  // come through unchanged.
  s.hyperlinks[at("D2")] = {"https://example.com/#Sheet1!A1", std::nullopt};

  // The sheet is found regardless of case. The blanks around the new name are trimmed, whereas
  // `home.insertSheet` keeps them.
  a.ok("sheet.rename", {{"sheet", "sheet1"}, {"name", "  My Data "}});
  EXPECT_EQ(a.sheet(0).name, "My Data");
  EXPECT_EQ(a.formula("A1", 1), "'My Data'!B1*2");
  EXPECT_EQ(a.formula("A2", 1), "SUM('My Data:Other'!C1)");
  EXPECT_EQ(a.value("A1", 1), core::value::Value::number(8));
  EXPECT_EQ(a.wb().names[0].formula, "='My Data'!$B$1");
  EXPECT_EQ(a.wb().names[1].formula, "=Sheet1!$B$1+");
  const auto& after = a.sheet(1);
  EXPECT_EQ(after.charts[0].series[0].values, "'My Data'!$B$2:$B$5");
  EXPECT_EQ(after.charts[0].series[0].categories, "'My Data'!$A$2:$A$5");
  EXPECT_EQ(after.charts[0].series[0].bubble_sizes, "'My Data'!$C$2:$C$5");
  EXPECT_EQ(after.charts[0].pivot, "'My Data'!PivotTable1");
  EXPECT_EQ(after.pivots[0].source, "'My Data'!$A$1:$C$9");
  EXPECT_EQ(after.sparklines[0].source, "'My Data'!A1:E1");
  EXPECT_EQ(after.hyperlinks.at(at("D1")).target, "#'My Data'!A1");
  EXPECT_EQ(after.hyperlinks.at(at("D2")).target, "https://example.com/#Sheet1!A1");

  // A new sheet under the old name is not what the formulas read.
  a.ok("home.insertSheet", {{"name", "Sheet1"}, {"before", 99}});
  // The formula now reads 'My Data'!B1, which holds 4, so its value stays 8. Had it gone back to
  // the old name it would show 200.
  a.ok("cell.set", {{"cell", "B1"}, {"input", "100"}, {"sheet", "Sheet1"}});
  EXPECT_EQ(a.value("A1", 1), core::value::Value::number(8));
}

TEST(SheetRename, NameChecks) {
  struct Case {
    const char* name;
    const char* error;  // nullptr: accepted
  };
  // 31 characters are accepted and 32 refused. Clashes ignore case, so "other" is taken, but a
  // sheet does not clash with itself, which lets Sheet1 become SHEET1.
  const Case cases[] = {
      {"   ", "A sheet name can't be blank."},
      {"history", "\"History\" is a reserved name."},
      {"a/b", "A sheet name can't contain any of these characters: : \\ / ? * [ ]"},
      {"'quoted", "A sheet name can't begin or end with an apostrophe."},
      {"other", "That name is already taken. Try a different one."},
      {"1234567890123456789012345678901", nullptr},
      {"12345678901234567890123456789012", "A sheet name can't be longer than 31 characters."},
      {"SHEET1", nullptr},
  };
  for (const Case& c : cases) {
    Book a{"Sheet1", "Other"};
    if (c.error) {
      EXPECT_EQ(a.fails("sheet.rename", {{"sheet", 0}, {"name", c.name}}), c.error) << c.name;
      EXPECT_EQ(a.sheet(0).name, "Sheet1");
    } else {
      a.ok("sheet.rename", {{"sheet", 0}, {"name", c.name}});
      EXPECT_EQ(a.sheet(0).name, c.name);
    }
  }
  // A number is not taken as a name and is reported as if `name` were absent.
  Book a{"Sheet1"};
  EXPECT_EQ(a.fails("sheet.rename", {{"name", 5}}), "invalid parameters for `sheet.rename`: missing `name`");
}

TEST(SheetMove, MovesAndRepointsScopes) {
  Book a{"A", "B", "C"};
  a.name("a", "=1", 0);
  a.name("b", "=1", 1);
  a.name("c", "=1", 2);
  // Position 5 is cut back to the last place, giving B, C, A. Each scope follows its sheet: A goes
  // from 0 to 2, B from 1 to 0 and C from 2 to 1. The active sheet A stays active at its new
  // index.
  a.ok("sheet.move", {{"sheet", "A"}, {"to", 5}});
  EXPECT_EQ(a.names(), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(a.wb().active_sheet, 2u);
  EXPECT_EQ(a.wb().names[0].scope, 2u);
  EXPECT_EQ(a.wb().names[1].scope, 0u);
  EXPECT_EQ(a.wb().names[2].scope, 1u);
  // `to` must be a whole number of zero or more; a negative number, a fraction and a string all
  // count as missing.
  for (const json& to : {json(-1), json(1.5), json("2")})
    EXPECT_EQ(a.fails("sheet.move", {{"to", to}}), "invalid parameters for `sheet.move`: missing `to`");
}

TEST(SheetMove, CopiesNameTheCopyAndCarryScopedNames) {
  Book a{"Sheet1", "Other"};
  a.name("Local", "=Sheet1!$A$1", 0);
  auto& s = a.sheet_mut(0);
  model::features::Table t;
  t.name = "Table1";
  t.range = rng("A1:B3");
  s.tables.push_back(t);
  // The copy lands at index 1 and becomes active. It comes without the table, which stays on the
  // original alone.
  a.ok("sheet.move", {{"sheet", "Sheet1"}, {"to", 1}, {"copy", true}});
  EXPECT_EQ(a.names(), (std::vector<std::string>{"Sheet1", "Sheet1 (2)", "Other"}));
  EXPECT_EQ(a.wb().active_sheet, 1u);
  EXPECT_TRUE(a.sheet(1).tables.empty());
  EXPECT_EQ(a.sheet(0).tables.size(), 1u);
  // The name scoped to Sheet1 is duplicated for the copy, and the duplicate refers to the copy's
  // own cells.
  ASSERT_EQ(a.wb().names.size(), 2u);
  EXPECT_EQ(a.wb().names[1].scope, 1u);
  EXPECT_EQ(a.wb().names[1].formula, "='Sheet1 (2)'!$A$1");
  // "(2)" is already taken, so a second copy of Sheet1 is numbered "(3)". Copying "Sheet1 (2)"
  // adds a suffix to the full name instead of counting its number up.
  a.ok("sheet.move", {{"sheet", "Sheet1"}, {"to", 9}, {"copy", true}});
  a.ok("sheet.move", {{"sheet", "Sheet1 (2)"}, {"to", 9}, {"copy", true}});
  EXPECT_EQ(a.names().back(), "Sheet1 (2) (2)");
  EXPECT_EQ(a.names()[3], "Sheet1 (3)");

  // 31 characters: cut to 27 before " (2)", and a blank left at the cut goes too.
  Book b{"Regional sales by quarter 2024", "abcdefghijklmnopqrstuvwxyz ABCD"};
  b.ok("sheet.move", {{"sheet", 0}, {"to", 9}, {"copy", true}});
  b.ok("sheet.move", {{"sheet", 1}, {"to", 9}, {"copy", true}});
  // The original has 30 characters. Cut to 27 it ends in "quarter 2", and the four characters of
  // the suffix bring it to exactly 31.
  EXPECT_EQ(b.names()[2], "Regional sales by quarter 2 (2)");
  EXPECT_EQ(b.names()[3], "abcdefghijklmnopqrstuvwxyz (2)");
}

TEST(SheetVisibility, HideUnhideAndStepping) {
  Book a{"A", "B", "C"};
  a.ok("sheet.activate", {{"sheet", "B"}});
  // Without a sheet given, the active one is hidden. The visible sheet before it takes over, and
  // when there is none, as with A next, the first visible one after it does.
  a.ok("sheet.hide");
  EXPECT_EQ(a.wb().active_sheet, 0u);
  a.ok("sheet.hide", {{"sheet", "A"}});
  EXPECT_EQ(a.wb().active_sheet, 2u);
  EXPECT_EQ(a.fails("sheet.hide", {{"sheet", "C"}}), "A workbook must contain at least one visible worksheet.");

  Book b{"A", "B", "C", "D"};
  b.ok("sheet.hide", {{"sheet", "B"}});
  // Set directly on the sheet, since `sheet.hide` gives the ordinary Hidden state, as the end of
  // this block shows.
  b.sheet_mut(3).visibility = Visibility::VeryHidden;
  const std::size_t undo = b.doc().undo.size();
  // Earlier requests are cleared so that the count below covers `sheet.unhide` alone. Called
  // without a sheet, it only asks for a dialog listing hidden and very hidden sheets, and records
  // no undo step.
  b.session.ui_requests.clear();
  b.ok("sheet.unhide");
  ASSERT_EQ(b.session.ui_requests.size(), 1u);
  const auto& dialog = std::get<engine::UiRequest::OpenDialog>(b.session.ui_requests[0].v);
  EXPECT_EQ(dialog.dialog, "unhideSheet");
  EXPECT_EQ(*dialog.params, (json{{"sheets", {"B", "D"}}}));
  EXPECT_EQ(b.doc().undo.size(), undo);
  b.ok("sheet.next");  // A -> C, skipping hidden B
  EXPECT_EQ(b.wb().active_sheet, 2u);
  b.ok("sheet.next");  // D is very hidden: C stays
  EXPECT_EQ(b.wb().active_sheet, 2u);
  // Going back also skips hidden B, from C to A. At the first visible sheet a further step stays
  // where it is, with no wrap to the end.
  b.ok("sheet.previous");
  EXPECT_EQ(b.wb().active_sheet, 0u);
  b.ok("sheet.previous");
  EXPECT_EQ(b.wb().active_sheet, 0u);
  // A very hidden sheet can be unhidden by name, in either case, and becomes active.
  b.ok("sheet.unhide", {{"sheet", "d"}});
  EXPECT_EQ(b.sheet(3).visibility, Visibility::Visible);
  EXPECT_EQ(b.wb().active_sheet, 3u);
  b.ok("sheet.hide", {{"sheet", "D"}});
  b.sheet_mut(3).visibility = Visibility::VeryHidden;
  // Hiding a sheet that is very hidden brings it to the ordinary Hidden state.
  b.ok("sheet.hide", {{"sheet", "D"}});
  EXPECT_EQ(b.sheet(3).visibility, Visibility::Hidden);

  Book c{"A"};
  EXPECT_EQ(c.fails("sheet.unhide"), "No sheets are hidden.");
}

TEST(SheetActivate, ByNameOrIndexWithoutUndo) {
  Book a{"A", "B", "C"};
  const std::size_t undo = a.doc().undo.size(), journal = a.session.journal.size();
  EXPECT_EQ(a.ok("sheet.activate", {{"sheet", "b"}}), (json{{"sheet", 1}, {"name", "B"}}));
  EXPECT_EQ(a.doc().undo.size(), undo);
  // Switching sheets can be replayed from the journal but is not something to undo.
  EXPECT_EQ(a.session.journal.size(), journal + 1);
  EXPECT_EQ(a.fails("sheet.activate", {{"sheet", 7}}), "invalid parameters for `sheet`: no such sheet");
  // The selection of each sheet is kept across switches.
  a.ok("selection.set", {{"range", "C3"}});
  a.ok("sheet.activate", {{"sheet", 0}});
  a.ok("sheet.activate", {{"sheet", 1}});
  EXPECT_EQ(a.doc().selection.active, at("C3"));
}

TEST(SheetTabColor, SetsAndClears) {
  Book a{"A"};
  a.ok("sheet.tabColor", {{"color", "#FF0000"}});
  ASSERT_TRUE(a.sheet(0).tab_color);
  EXPECT_EQ(a.sheet(0).tab_color->rgb_value(), 0xFF0000u);
  // "none", a missing colour and an unreadable one all clear the tab. Green is set before each
  // round so that there is a colour to remove.
  for (const json& params : {json{{"color", "none"}}, json::object(), json{{"color", "nonsense"}}}) {
    a.ok("sheet.tabColor", {{"color", "#00FF00"}});
    a.ok("sheet.tabColor", params);
    EXPECT_FALSE(a.sheet(0).tab_color) << params.dump();
  }
}

TEST(SheetStructureProtection, RefusesEveryChangeToTheSheetList) {
  struct Case {
    const char* id;
    json params;
  };
  const Case cases[] = {
      {"home.insertSheet", json::object()},
      {"home.deleteSheet", {{"sheet", "B"}}},
      {"sheet.rename", {{"name", "New"}}},
      {"sheet.move", {{"to", 1}}},
      {"sheet.move", {{"to", 1}, {"copy", true}}},
      {"sheet.hide", {{"sheet", "B"}}},
      {"sheet.unhide", {{"sheet", "C"}}},
      {"sheet.tabColor", {{"color", "#FF0000"}}},
  };
  for (const Case& c : cases) {
    Book a{"A", "B", "C"};
    // C has to be hidden before protection is switched on, because hiding is itself refused
    // afterwards; the unhide case then has a hidden sheet to name.
    a.ok("sheet.hide", {{"sheet", "C"}});
    a.ok("review.protectWorkbook", {{"on", true}});
    // Comparing the pointers shows that a refused command leaves the very same workbook in place,
    // not an equal copy.
    auto before = a.doc().workbook;
    EXPECT_EQ(a.fails(c.id, c.params), "The workbook is protected and cannot be changed.") << c.id;
    EXPECT_EQ(a.doc().workbook, before) << c.id;
  }
  // Moving between sheets is not a change to the workbook's structure.
  Book a{"A", "B"};
  a.ok("review.protectWorkbook", {{"on", true}});
  a.ok("sheet.activate", {{"sheet", 1}});
  a.ok("sheet.previous");
  EXPECT_EQ(a.wb().active_sheet, 0u);
}

TEST(SheetRename, ProtectedSheetsStillFollow) {
  Book a{"A", "B"};
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=B!A1"}});
  // Protection covers A, the sheet holding the formula. Its reference to the other sheet is still
  // rewritten by a rename and by a deletion.
  a.ok("review.protectSheet");
  a.ok("sheet.rename", {{"sheet", "B"}, {"name", "C"}});
  EXPECT_EQ(a.formula("A1"), "C!A1");
  a.ok("home.deleteSheet", {{"sheet", "C"}});
  EXPECT_EQ(a.formula("A1"), "#REF!");
}

}  // namespace

namespace {

// Lists up to n identifiers in registry order, beginning with `first`. The result is empty when
// `first` is not registered and shorter than n when the registry ends sooner. The views point at
// the registry's own text.
std::vector<std::string_view> ids_from(std::string_view first, std::size_t n) {
  std::vector<std::string_view> out;
  const auto rows = engine::cmd::registry();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == first)
      for (std::size_t k = i; k < rows.size() && out.size() < n; ++k) out.push_back(rows[k].id);
  return out;
}

TEST(SheetModules, RowsInRegistryOrder) {
  EXPECT_EQ(ids_from("home.insertRows", 18),
            (std::vector<std::string_view>{"home.insertRows", "home.insertColumns", "home.deleteRows",
                                           "home.deleteColumns", "sheet.moveColumns", "home.insertCells",
                                           "home.insertCopiedCells", "home.deleteCells", "home.insertSheet",
                                           "home.deleteSheet", "sheet.rename", "sheet.move", "sheet.tabColor",
                                           "sheet.hide", "sheet.unhide", "sheet.activate", "sheet.next",
                                           "sheet.previous"}));
  // The last two identifiers are view commands, which fixes that the view rows come directly after
  // the review rows. The next list starts at the first of these two.
  EXPECT_EQ(ids_from("review.protectSheet", 13),
            (std::vector<std::string_view>{
                "review.protectSheet", "review.unprotectSheet", "review.protectWorkbook", "review.workbookStatistics",
                "review.allowEditRanges", "review.checkAccessibility", "review.previousComment", "review.nextComment",
                "review.showComments", "review.showAllNotes", "review.convertToComments", "view.freezePanes",
                "view.freezeTopRow"}));
  const auto view = ids_from("view.freezePanes", 23);
  // Stops the test before the fixed indexes below could reach past a shorter list.
  ASSERT_EQ(view.size(), 23u);
  EXPECT_EQ(view[10], "view.formulaBar");
  EXPECT_EQ(view[22], "pageLayout.theme");
  EXPECT_EQ(engine::cmd::find_command("view.showZeros")->menu.size, 0);
}

// Undo steps carry the label without its trailing ellipsis.
TEST(SheetModules, UndoLabels) {
  Book a{"A", "B"};
  a.ok("sheet.move", {{"to", 1}, {"copy", true}});
  EXPECT_EQ(a.doc().undo.back().label, "Move or Copy Sheet");
  a.ok("sheet.unhide", {{"sheet", 0}});  // already visible: only activates
  a.ok("sheet.hide", {{"sheet", "B"}});
  a.ok("sheet.unhide", {{"sheet", "B"}});
  EXPECT_EQ(a.doc().undo.back().label, "Unhide Sheet");
  // The copy of A was inserted at index 1, so B now stands at 2, and unhiding it made it active.
  EXPECT_EQ(a.wb().active_sheet, 2u);
}

}  // namespace

namespace {

// Enough formulas for the rewrite to be shared among threads, and texts repeated across
// sheets so that rewritten formulas are shared: every cell still ends right.
TEST(SheetRename, LargeAndRepeatedFormulaSets) {
  Book a{"Data", "One", "Two"};
  // Rows repeat their reference every 500 and their addend every 3, so each sheet holds 1,500
  // different texts, 30 times each, and both sheets hold the same ones. The cells are set
  // directly, with empty values, instead of through 90,000 commands.
  for (std::size_t s : {1, 2}) {
    auto& sheet = a.sheet_mut(s);
    for (std::uint32_t r = 0; r < 45'000; ++r)
      sheet.set_cell(core::addr::CellRef{r, 0},
                     model::cell::Cell(core::value::Value(),
                                       model::cell::Formula::create("Data!A" + std::to_string(r % 500 + 1) + "+" +
                                                                    std::to_string(r % 3))));
  }
  // This has the same text as the formula in A1 but spans B1:B2 as an array. If the rewrite shared
  // one result by text alone, the cell would lose its range.
  a.sheet_mut(2).set_cell(at("B1"), model::cell::Cell(core::value::Value(),
                                                      model::cell::Formula::create("Data!A1+0", rng("B1:B2"))));
  a.ok("sheet.rename", {{"sheet", "Data"}, {"name", "Src"}});
  for (std::size_t s : {1, 2})
    for (std::uint32_t r : {0u, 1u, 499u, 500u, 22'222u, 44'999u})
      EXPECT_EQ(a.formula(core::addr::CellRef{r, 0}.a1(), s),
                "Src!A" + std::to_string(r % 500 + 1) + "+" + std::to_string(r % 3));
  EXPECT_EQ(a.cell("B1", 2)->formula->array(), rng("B1:B2"));
  EXPECT_EQ(a.formula("B1", 2), "Src!A1+0");
  // Deleting Src moves the other sheets down to 0 and 1, hence the indexes below.
  a.ok("home.deleteSheet", {{"sheet", "Src"}});
  EXPECT_EQ(a.formula("A45000", 0), "#REF!+2");
  EXPECT_EQ(a.formula("A1", 1), "#REF!+0");
}

}  // namespace
