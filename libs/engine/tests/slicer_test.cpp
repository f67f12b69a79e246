/*
 * Checks the slicer commands end to end: where a new slicer is placed, which values it lists, and
 * how choosing values hides rows. Most tests put a small table on a sheet through `sales`, run
 * commands by id on an `Agent`, then read the slicer, the sheet's AutoFilter and the hidden row
 * numbers. A slicer's selection is optional: no selection means no filtering, while an empty one
 * hides every data row. A toggle changes that selection and then a criterion in the AutoFilter,
 * which slicers on one sheet share. The listing functions `column_values` and `slicer_items` are
 * also called directly, without a command.
 */
#include "engine/command.h"
#include "engine/slicer.h"
#include "model/features.h"
#include "test_util.h"

namespace slicer_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;
namespace sl = engine::cmd::slicer;

// A table "Sales" at B2:D{n+2}: header Region, Year, Amount and one row per entry.
void sales(Agent& a, const std::vector<std::string>& regions, std::size_t sheet = 0) {
  json rows = json::array({json::array({"Region", "Year", "Amount"})});
  int n = 0;
  // Braced lists are evaluated left to right, so the year reads n before it is raised and the
  // amount after: the first entry gives 2020 and 10, the second 2021 and 20, the third 2020 and
  // 30.
  for (const auto& r : regions) rows.push_back(json::array({r, 2020 + n % 2, ++n * 10}));
  // No sheet is passed here, while the table below goes to `sheet`. For a sheet other than the
  // first, activate it before calling, or the values and the table part ways.
  a.ok("range.setValues", {{"range", "B2"}, {"values", rows}});
  model::features::Table t;
  t.id = 1;
  t.name = "Sales";
  // Cell positions count from 0 and the row comes first, so {1, 1} is B2. With 18 regions the last
  // row is 19, which is row 20 on the sheet.
  t.range = core::addr::RangeRef{{1, 1}, {static_cast<std::uint32_t>(1 + regions.size()), 3}};
  t.header_row = true;
  for (const char* c : {"Region", "Year", "Amount"}) t.columns.push_back({c});
  a.sheet_mut(sheet).tables.push_back(t);
}

// The numbers are sheet rows counted from 1, so the first data row of a `sales` table is 3.
std::vector<int> hidden(Agent& a) { return engine_test::hidden_rows(a.sheet()); }

// Returns a reference into the sheet's list and throws when the index is out of range. Call it
// again after a command instead of keeping the reference, since an insert can move the elements.
const model::features::Slicer& slicer(Agent& a, std::size_t i = 0) { return a.sheet().slicers.at(i); }

TEST(Slicer, RegistryRows) {
  const char* ids[] = {"insert.slicer", "table.insertSlicer", "slicer.toggle",
                       "slicer.selectAll", "slicer.clear", "slicer.delete"};
  // Keeps the spec of the id before, so the loop can check that the specs lie side by side in
  // memory. Adding a command between two of these, or moving one, breaks the check.
  const engine::cmd::CommandSpec* prev = nullptr;
  for (const char* id : ids) {
    const auto* spec = engine::cmd::find_command(id);
    ASSERT_NE(spec, nullptr) << id;
    EXPECT_TRUE(spec->journaled && spec->undoable) << id;
    EXPECT_FALSE(spec->shortcut) << id;
    if (prev) {
      EXPECT_EQ(spec, prev + 1) << id;  // one module, in this order
    }
    prev = spec;
  }
  EXPECT_EQ(engine::cmd::find_command("slicer.clear")->label, "Clear Slicer Filter");
  // The reason is worked out from the session passed in, so a session without a workbook is enough
  // to ask for it.
  engine::Session empty;
  EXPECT_EQ(engine::cmd::find_command("slicer.toggle")->info(empty).disabled_reason, "no workbook open");
}

TEST(Slicer, InsertDefaultsFromTheActiveCell) {
  Agent a;
  sales(a, std::vector<std::string>(18, "East"));  // B2:D20
  // C5 lies in the second column of the table, which is why the slicer below falls on Year.
  a.ok("selection.set", {{"cell", "C5"}});
  // The table holds id 1, and the slicers inserted here are expected to get 2 and then 3.
  EXPECT_EQ(a.ok("insert.slicer"), (json{{"slicer", 2}}));
  const auto& s = slicer(a);
  EXPECT_EQ(s.id, 2u);
  EXPECT_EQ(s.table, "Sales");
  EXPECT_EQ(s.column, "Year");
  EXPECT_EQ(s.caption, "Year");
  // The default place is the table's top row with one column left free: the table ends at D, E
  // stays empty, F2 is the anchor.
  EXPECT_EQ(s.anchor.cell, at("F2"));
  EXPECT_EQ(s.anchor.dx, 4.f);
  EXPECT_EQ(s.anchor.dy, 4.f);
  EXPECT_EQ(s.anchor.width, 168.f);
  EXPECT_EQ(s.anchor.height, 200.f);
  EXPECT_EQ(s.anchor.mode, model::features::AnchorMode::MoveOnly);
  EXPECT_EQ(s.columns, 1u);
  EXPECT_FALSE(s.selected);
  EXPECT_FALSE(a.sheet().autofilter);  // a new slicer filters nothing
  // Named table and column are matched without regard to case and stored as the table spells them.
  EXPECT_EQ(a.ok("table.insertSlicer", {{"table", "sales"}, {"column", "AMOUNT"}, {"at", "H10"}}),
            (json{{"slicer", 3}}));
  EXPECT_EQ(slicer(a, 1).column, "Amount");
  EXPECT_EQ(slicer(a, 1).anchor.cell, at("H10"));
  // One undo takes back one insert: the slicer at H10 goes and the one on Year stays.
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().slicers.size(), 1u);
}

TEST(Slicer, InsertNumbersAreHeld) {
  struct Case {
    json params;
    std::uint32_t columns;
    float width, height;
  };
  // Columns are held to 1 through 10, width and height to 60 through 10000. So 25 columns become
  // 10 and a height of 59.5 becomes 60, while 250.5 passes unchanged. Values of the wrong kind are
  // not held to a limit but replaced by the default.
  const Case cases[] = {
      {json::object(), 1, 168, 200},
      {{{"columns", 0}, {"width", 10}, {"height", 20000}}, 1, 60, 10000},
      {{{"columns", 25}, {"width", 20000}, {"height", 59.5}}, 10, 10000, 60},
      {{{"columns", 3}, {"width", 250.5}, {"height", 300}}, 3, 250.5, 300},
      {{{"columns", -2}, {"width", "wide"}}, 1, 168, 200},  // not a count, not a number: defaults
  };
  for (const auto& c : cases) {
    // A fresh agent for each case keeps the new slicer at index 0.
    Agent a;
    sales(a, {"East"});
    // The table name goes into a copy, so a failure message prints just the parameters of the
    // case.
    json p = c.params;
    p["table"] = "Sales";
    a.ok("insert.slicer", p);
    EXPECT_EQ(slicer(a).columns, c.columns) << c.params.dump();
    EXPECT_EQ(slicer(a).anchor.width, c.width) << c.params.dump();
    EXPECT_EQ(slicer(a).anchor.height, c.height) << c.params.dump();
  }
}

TEST(Slicer, InsertBesideALastColumnTableStaysOnTheSheet) {
  Agent a;
  model::features::Table t;
  t.name = "Edge";
  t.range = rng("XFC1:XFD3");
  t.header_row = true;
  t.columns = {{"P"}, {"Q"}};
  a.sheet_mut().tables.push_back(t);
  a.ok("insert.slicer", {{"table", "Edge"}});
  // The table ends in the last column, XFD, so the usual two columns further would leave the
  // sheet; the anchor is held at XFD.
  EXPECT_EQ(slicer(a).anchor.cell, at("XFD1"));
  // The active cell outside the table: the first column.
  EXPECT_EQ(slicer(a).column, "P");
}

TEST(Slicer, InsertRefusals) {
  Agent a;
  sales(a, {"East"});
  model::features::Table bare;
  bare.name = "Bare";
  bare.range = rng("H1:H3");
  a.sheet_mut().tables.push_back(bare);
  // A1 lies in neither table, so the first call below has no table to fall back on.
  a.ok("selection.set", {{"cell", "A1"}});
  auto before = a.doc().workbook;
  EXPECT_EQ(a.fails("insert.slicer"), "Select a cell inside a table first, or pass `table`.");
  EXPECT_EQ(a.fails("insert.slicer", {{"table", "Nope"}}), "Select a cell inside a table first, or pass `table`.");
  // Both rows name insert.slicer.
  EXPECT_EQ(a.fails("table.insertSlicer", {{"table", "Sales"}, {"column", "Cost"}}),
            "invalid parameters for `insert.slicer`: table has no column `Cost`");
  EXPECT_EQ(a.fails("insert.slicer", {{"table", "Bare"}}),
            "invalid parameters for `insert.slicer`: the table has no columns");
  // Only the refusal is checked here, not its wording.
  EXPECT_FALSE(a.fails("insert.slicer", {{"table", "Sales"}, {"at", "nowhere"}}).empty());
  // A refused insert must leave the workbook equal to the copy taken before the first attempt.
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(Slicer, ColumnValuesAreDistinctInFirstOrder) {
  Agent a;
  // "EAST" and "West" fold into the spellings met first, the blank cell gives no item, and "ärger"
  // folds into "Ärger", so case is ignored beyond plain ASCII too.
  sales(a, {"East", "west", "EAST", "", "West", "Ärger", "ärger"});
  EXPECT_EQ(sl::column_values(a.wb(), 0, "SALES", "region"), (std::vector<std::string>{"East", "west", "Ärger"}));
  // Numbers are items in their formatted form.
  EXPECT_EQ(sl::column_values(a.wb(), 0, "Sales", "Year"), (std::vector<std::string>{"2020", "2021"}));
  // An unknown column, table or sheet index gives an empty list, not an error, so callers can't
  // tell these from a column without values.
  EXPECT_TRUE(sl::column_values(a.wb(), 0, "Sales", "Cost").empty());
  EXPECT_TRUE(sl::column_values(a.wb(), 0, "Other", "Region").empty());
  EXPECT_TRUE(sl::column_values(a.wb(), 7, "Sales", "Region").empty());
  // A totals row is not an item.
  a.sheet_mut().tables[0].totals_row = true;
  // B9 is the table's last row and held "ärger". As the totals row it is skipped, and "Ärger"
  // still comes from B8.
  a.ok("cell.set", {{"cell", "B9"}, {"input", "Total"}});
  a.sheet_mut().tables[0].range = rng("B2:D9");
  EXPECT_EQ(sl::column_values(a.wb(), 0, "Sales", "Region"), (std::vector<std::string>{"East", "west", "Ärger"}));
}

TEST(Slicer, ColumnValuesFollowEachCellsFormat) {
  Agent a;
  sales(a, {"East", "East", "East", "West"});  // B3:B6, years 2020 and 2021 in C3:C6
  // This format puts angle brackets round the text, so B4 reads <East> and becomes an item apart
  // from East, though the stored text is the same.
  a.ok("home.numberFormat", {{"range", "B4"}, {"code", "\"<\"@\">\""}});
  a.ok("home.numberFormat", {{"range", "C5:C6"}, {"code", "0.00"}});
  // The formula's result is East, so B6 folds into the first item, and West, which it replaces,
  // drops out of the list.
  a.ok("cell.set", {{"cell", "B6"}, {"input", "=\"East\""}});
  EXPECT_EQ(sl::column_values(a.wb(), 0, "Sales", "Region"), (std::vector<std::string>{"East", "<East>"}));
  EXPECT_EQ(sl::column_values(a.wb(), 0, "Sales", "Year"),
            (std::vector<std::string>{"2020", "2021", "2020.00", "2021.00"}));
  // With formulas shown, B6 reads as its formula text and no longer matches East, which adds a
  // third item.
  a.sheet_mut().show_formulas = true;
  EXPECT_EQ(sl::column_values(a.wb(), 0, "Sales", "Region"), (std::vector<std::string>{"East", "<East>", "=\"East\""}));
  // A computed General number reads as its cell shows it, not with every stored digit.
  a.sheet_mut().show_formulas = false;
  // The stored sum differs slightly from 215 but is shown as 215, so C3 and C4 give one item.
  a.ok("cell.set", {{"cell", "C3"}, {"input", "=215+1E-12"}});
  a.ok("cell.set", {{"cell", "C4"}, {"input", "215"}});
  EXPECT_EQ(sl::column_values(a.wb(), 0, "Sales", "Year"), (std::vector<std::string>{"215", "2020.00", "2021.00"}));
}

TEST(Slicer, ItemsFollowTheSelection) {
  model::features::Slicer s;
  const std::vector<std::string> values{"East", "West", "North"};
  using Items = std::vector<sl::SlicerItem>;
  EXPECT_EQ(sl::slicer_items(values, s), (Items{{"East", true}, {"West", true}, {"North", true}}));
  // Whole texts are compared without regard to case: "west" turns on West, and "Westward", which
  // matches no value, adds no item.
  s.selected = std::vector<std::string>{"west", "Westward"};
  EXPECT_EQ(sl::slicer_items(values, s), (Items{{"East", false}, {"West", true}, {"North", false}}));
  // An empty selection is not the same as none: here every item is off, while above, with no
  // selection set, every item was on.
  s.selected = std::vector<std::string>{};
  EXPECT_EQ(sl::slicer_items(values, s), (Items{{"East", false}, {"West", false}, {"North", false}}));
}

TEST(Slicer, SingleToggleFiltersAndAClickOnTheOnlyItemClears) {
  Agent a;
  sales(a, {"East", "West", "East", "North"});  // rows 3..6
  a.ok("insert.slicer", {{"table", "Sales"}});
  EXPECT_EQ(a.ok("slicer.toggle", {{"value", "east"}}), json());
  // The selection keeps the text as the caller passed it, not as the cell spells it.
  EXPECT_EQ(slicer(a).selected, (std::vector<std::string>{"east"}));
  ASSERT_TRUE(a.sheet().autofilter);
  EXPECT_EQ(a.sheet().autofilter->range, rng("B2:D6"));
  ASSERT_EQ(a.sheet().autofilter->criteria.size(), 1u);
  // The criterion's first member is a column offset within the filter's range, so Region, the
  // leftmost column, is 0.
  EXPECT_EQ(a.sheet().autofilter->criteria[0].first, 0u);
  EXPECT_EQ(hidden(a), (std::vector<int>{4, 6}));
  // Without `multi` the clicked value replaces the selection, so East's rows 3 and 5 are hidden
  // and row 4 comes back.
  a.ok("slicer.toggle", {{"value", "West"}});
  EXPECT_EQ(slicer(a).selected, (std::vector<std::string>{"West"}));
  EXPECT_EQ(hidden(a), (std::vector<int>{3, 5, 6}));
  a.ok("slicer.toggle", {{"value", "WEST"}});
  EXPECT_FALSE(slicer(a).selected);
  EXPECT_TRUE(a.sheet().autofilter->criteria.empty());
  EXPECT_TRUE(hidden(a).empty());
  // Undo brings back the selection and the rows it hid together.
  a.ok("edit.undo");
  EXPECT_EQ(slicer(a).selected, (std::vector<std::string>{"West"}));
  EXPECT_EQ(hidden(a), (std::vector<int>{3, 5, 6}));
}

TEST(Slicer, MultiToggleAddsAndRemoves) {
  Agent a;
  sales(a, {"A", "B", "C"});  // rows 3..5
  a.ok("insert.slicer", {{"table", "Sales"}});
  // With no selection yet, a multi toggle starts from the full set, so clicking B takes it out and
  // leaves A and C.
  a.ok("slicer.toggle", {{"value", "B"}, {"multi", true}});
  EXPECT_EQ(slicer(a).selected, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(hidden(a), (std::vector<int>{4}));
  a.ok("slicer.toggle", {{"value", "b"}, {"multi", true}});
  EXPECT_FALSE(slicer(a).selected);  // the full set again means no filter
  EXPECT_TRUE(hidden(a).empty());
  // From one item, removing it leaves an empty selection that hides every data row.
  a.ok("slicer.toggle", {{"value", "A"}});
  a.ok("slicer.toggle", {{"value", "a"}, {"multi", true}});
  EXPECT_EQ(slicer(a).selected, std::vector<std::string>{});
  EXPECT_EQ(hidden(a), (std::vector<int>{3, 4, 5}));
  // "multi" only counts as a boolean.
  a.ok("slicer.toggle", {{"value", "C"}, {"multi", 1}});
  EXPECT_EQ(slicer(a).selected, (std::vector<std::string>{"C"}));
}

TEST(Slicer, ToggleRefusals) {
  Agent a;
  sales(a, {"East", "2020"});
  auto before = a.doc().workbook;
  EXPECT_EQ(a.fails("slicer.toggle", {{"value", "East"}}), "invalid parameters for `slicer`: no slicer on this sheet");
  a.ok("insert.slicer", {{"table", "Sales"}});
  // Taken again after the insert, because the cases below need a slicer present and must not
  // change it.
  before = a.doc().workbook;
  struct Case {
    json params;
    std::string message;
  };
  const Case cases[] = {
      {json::object(), "invalid parameters for `slicer.toggle`: missing `value`"},
      {{{"value", 2020}}, "invalid parameters for `slicer.toggle`: missing `value`"},
      {{{"value", "South"}}, "invalid parameters for `slicer.toggle`: value is not in the column"},
      {{{"value", "Eas"}}, "invalid parameters for `slicer.toggle`: value is not in the column"},
      {{{"slicer", 99}, {"value", "East"}}, "invalid parameters for `slicer`: no slicer on this sheet"},
      {{{"slicer", 99999999999LL}, {"value", "East"}}, "invalid parameters for `slicer`: no slicer on this sheet"},
  };
  for (const auto& c : cases) EXPECT_EQ(a.fails("slicer.toggle", c.params), c.message) << c.params.dump();
  EXPECT_EQ(a.doc().workbook, before);
  // The text "2020" is accepted where the number 2020 was refused above, so that refusal was about
  // the type and not about the value.
  a.ok("slicer.toggle", {{"value", "2020"}});
}

TEST(Slicer, PicksTheSlicerByIdentifierElseTheLast) {
  Agent a;
  sales(a, {"East", "West"});
  const auto first = a.ok("insert.slicer", {{"table", "Sales"}})["slicer"].get<std::uint32_t>();
  const auto second = a.ok("insert.slicer", {{"table", "Sales"}, {"column", "Year"}})["slicer"].get<std::uint32_t>();
  EXPECT_EQ(second, first + 1);
  a.ok("slicer.toggle", {{"slicer", first}, {"value", "West"}});
  EXPECT_TRUE(slicer(a, 0).selected);
  EXPECT_FALSE(slicer(a, 1).selected);
  // A text is not an identifier: the last slicer is meant.
  a.ok("slicer.toggle", {{"slicer", std::to_string(first)}, {"value", "2020"}});
  EXPECT_EQ(slicer(a, 1).selected, (std::vector<std::string>{"2020"}));
  // The two slicers work on different columns and keep one criterion each in the same AutoFilter.
  EXPECT_EQ(a.sheet().autofilter->criteria.size(), 2u);
}

TEST(Slicer, OnlyTheActiveSheetsSlicersAreFound) {
  Agent a;
  a.ok("home.insertSheet", {{"name", "Sheet2"}, {"before", 1}});
  a.ok("sheet.activate", {{"sheet", 1}});
  // Sheet index 1 was activated just before, so the cell values land beside the table.
  sales(a, {"East"}, 1);
  a.ok("sheet.activate", {{"sheet", 0}});
  a.ok("insert.slicer", {{"sheet", "Sheet2"}, {"table", "Sales"}});
  EXPECT_EQ(a.sheet(1).slicers.size(), 1u);
  // Insert follows the `sheet` parameter, but toggle looks only on the active sheet, so naming
  // Sheet2 does not help until it is activated.
  EXPECT_EQ(a.fails("slicer.toggle", {{"value", "East"}, {"sheet", "Sheet2"}}),
            "invalid parameters for `slicer`: no slicer on this sheet");
  a.ok("sheet.activate", {{"sheet", 1}});
  a.ok("slicer.toggle", {{"value", "East"}});
  EXPECT_TRUE(a.sheet(1).slicers[0].selected);
}

TEST(Slicer, ClearLeavesAnAutoFilterWithoutItsCriterion) {
  for (const char* id : {"slicer.clear", "slicer.selectAll"}) {
    Agent a;
    sales(a, {"East", "West"});
    a.ok("insert.slicer", {{"table", "Sales"}});
    // Nothing is filtered yet, and clearing still creates an AutoFilter over the table's range,
    // with no criteria.
    EXPECT_EQ(a.ok(id), json());
    ASSERT_TRUE(a.sheet().autofilter) << id;
    EXPECT_EQ(a.sheet().autofilter->range, rng("B2:D4"));
    EXPECT_TRUE(a.sheet().autofilter->criteria.empty());
    a.ok("slicer.toggle", {{"value", "West"}});
    EXPECT_EQ(hidden(a), (std::vector<int>{3}));
    a.ok(id, {{"slicer", slicer(a).id}});
    EXPECT_FALSE(slicer(a).selected);
    EXPECT_TRUE(a.sheet().autofilter->criteria.empty());
    EXPECT_TRUE(hidden(a).empty());
  }
}

TEST(Slicer, TheFilterItMakesLeavesTheTotalsRowShown) {
  Agent a;
  sales(a, {"East", "West", "Total"});  // B2:D5, the last row the totals row
  a.sheet_mut().tables[0].totals_row = true;
  a.ok("insert.slicer", {{"table", "Sales"}});
  EXPECT_EQ(sl::column_values(a.wb(), 0, "Sales", "Region"), (std::vector<std::string>{"East", "West"}));
  a.ok("slicer.toggle", {{"value", "East"}});
  // The range stops at row 4, one above the totals row, so row 5 is not tested against East and
  // stays visible.
  EXPECT_EQ(a.sheet().autofilter->range, rng("B2:D4"));
  EXPECT_EQ(hidden(a), (std::vector<int>{4}));
}

TEST(Slicer, AnExistingAutoFilterIsUsedWithItsOwnColumnOffset) {
  Agent a;
  sales(a, {"East", "West", "East"});
  // An AutoFilter from column C: the Region column (B) lies left of it and counts as its first.
  a.sheet_mut().autofilter = model::features::AutoFilter{rng("C2:D5"), {}};
  a.ok("insert.slicer", {{"table", "Sales"}, {"column", "Amount"}});
  // Amounts are 10, 20 and 30 in rows 3 to 5, so choosing 20 hides rows 3 and 5. The existing
  // range is kept as it is, and offsets count from C, which makes Amount 1.
  a.ok("slicer.toggle", {{"value", "20"}});
  ASSERT_EQ(a.sheet().autofilter->range, rng("C2:D5"));
  EXPECT_EQ(a.sheet().autofilter->criteria.at(0).first, 1u);
  EXPECT_EQ(hidden(a), (std::vector<int>{3, 5}));
  a.ok("insert.slicer", {{"table", "Sales"}, {"column", "Region"}});
  a.ok("slicer.toggle", {{"value", "East"}});
  // The new criterion stands after the Amount one although its offset is lower: the list is not
  // sorted by column.
  EXPECT_EQ(a.sheet().autofilter->criteria.at(1).first, 0u);
}

TEST(Slicer, DeleteDropsItsCriterionAndKeepsOthers) {
  Agent a;
  sales(a, {"East", "West", "East", "West"});  // years 2020 2021 2020 2021
  const auto region = a.ok("insert.slicer", {{"table", "Sales"}})["slicer"];
  const auto year = a.ok("insert.slicer", {{"table", "Sales"}, {"column", "Year"}})["slicer"];
  a.ok("slicer.toggle", {{"slicer", region}, {"value", "East"}});
  a.ok("slicer.toggle", {{"slicer", year}, {"value", "2021"}});
  // Criteria combine, so a row must pass both: East stands in rows 3 and 5 and 2021 in rows 4 and
  // 6, which leaves no row visible.
  EXPECT_EQ(hidden(a), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(a.ok("slicer.delete", {{"slicer", year}}), json());
  ASSERT_EQ(a.sheet().slicers.size(), 1u);
  EXPECT_EQ(a.sheet().autofilter->criteria.size(), 1u);
  // With the Year criterion gone, Region alone decides, and rows 3 and 5 come back.
  EXPECT_EQ(hidden(a), (std::vector<int>{4, 6}));
  a.ok("slicer.delete");
  EXPECT_TRUE(a.sheet().slicers.empty());
  EXPECT_TRUE(a.sheet().autofilter);  // the AutoFilter itself stays
  EXPECT_TRUE(hidden(a).empty());
  EXPECT_EQ(a.fails("slicer.delete"), "invalid parameters for `slicer`: no slicer on this sheet");
}

TEST(Slicer, ASlicerWhoseTableIsGoneChangesNoFilter) {
  Agent a;
  sales(a, {"East", "West"});
  a.ok("insert.slicer", {{"table", "Sales"}});
  a.ok("slicer.toggle", {{"value", "East"}});
  // The rename bypasses the commands, so the slicer still refers to "Sales", a name no table has
  // now.
  a.sheet_mut().tables[0].name = "Renamed";
  const auto filter = a.sheet().autofilter;
  EXPECT_EQ(a.fails("slicer.toggle", {{"value", "West"}}),
            "invalid parameters for `slicer.toggle`: value is not in the column");
  // The slicer's own selection is cleared, but its criterion stays in the AutoFilter, so row 4
  // remains hidden to the end of the test.
  a.ok("slicer.clear");
  EXPECT_FALSE(slicer(a).selected);
  EXPECT_EQ(a.sheet().autofilter, filter);
  a.ok("slicer.delete");  // the filter is re-applied as it stands
  EXPECT_EQ(a.sheet().autofilter, filter);
  EXPECT_EQ(hidden(a), (std::vector<int>{4}));
}

}  // namespace slicer_test
