// The pivot commands as an agent drives them: insert, lookup, description, refresh,
// change of source, layout, delete, field placement and value settings.
#include "engine/pivot.h"
#include "pivot_test_util.h"

namespace pivot_commands_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using pivot_test::text;

// Region/Product/Date/Sales in A1:D5.
void fill(Agent& a) {
  // Later expectations rest on these figures: East is 10 + 30 = 40, North 40, West 20, and the
  // grand total 100.
  const char* rows[][4] = {{"Region", "Product", "Date", "Sales"},
                           {"East", "A", "2024-01-05", "10"},
                           {"West", "B", "2024-02-05", "20"},
                           {"East", "B", "2024-03-05", "30"},
                           {"North", "A", "2024-04-05", "40"}};
  pivot_test::put_rows(a, rows);
}

// Inserts the standard report of Sales by Region at H3, on which many tests build. It expects
// success and returns the command's reply.
json insert_h3(Agent& a, json extra = json::object()) {
  json p = {{"source", "A1:D5"}, {"destination", "Sheet1!H3"}, {"rows", {"Region"}}, {"values", {"Sales"}}};
  // A key in `extra` replaces the whole default value, so passing `rows` drops Region instead of
  // adding to it.
  for (auto& [k, v] : extra.items()) p[k] = v;
  return a.ok("insert.pivotTable", p);
}

// Follows one report through the reply, the cells, the selection and the two listing commands.
TEST(PivotInsert, FromARangeToACell) {
  Agent a;
  fill(a);
  json r = insert_h3(a);
  // Five rows make up H3:I7: the header in row 3, three regions in rows 4 to 6 and the grand total
  // in row 7.
  EXPECT_EQ(r, (json{{"anchor", "H3"},
                     {"fields", {"Region", "Product", "Date", "Sales"}},
                     {"id", 1},
                     {"name", "PivotTable1"},
                     {"range", "H3:I7"},
                     {"sheet", "Sheet1"},
                     {"source", "Sheet1!$A$1:$D$5"}}));
  EXPECT_EQ(text(a, "H3"), "Row Labels");
  EXPECT_EQ(text(a, "I3"), "Sum of Sales");
  EXPECT_EQ(text(a, "H4"), "East");
  EXPECT_EQ(text(a, "I7"), "100");
  EXPECT_EQ(a.doc().selection.active, at("H3"));

  json list = a.ok("pivot.list");
  ASSERT_EQ(list.size(), 1u);
  // Comparing the dumped text pins the key names and the defaults a client sees, such as compact
  // layout and subtotals on top.
  EXPECT_EQ(list[0].dump(),
            R"({"anchor":"H3","calculatedFields":[],"columns":[],"filters":[],"grandTotalsCols":true,)"
            R"("grandTotalsRows":true,"id":1,"layout":"compact","name":"PivotTable1","range":"H3:I7",)"
            R"("rows":[{"collapsed":[],"field":"Region","group":"none","sort":"asc"}],"sheet":"Sheet1",)"
            R"("showHeaders":true,"source":"Sheet1!$A$1:$D$5","style":"PivotStyleLight16","subtotals":"top",)"
            R"("values":[{"field":"Sales","func":"sum","name":"Sum of Sales","numberFormat":null,"showAs":"normal"}]})");

  json f = a.ok("pivot.fields");
  EXPECT_EQ(f["records"], 4);
  // Samples are distinct and sorted, so four records give three regions.
  EXPECT_EQ(f["fields"][0]["samples"], (json{"East", "North", "West"}));
  EXPECT_EQ(f["fields"][0]["areas"], (json{"rows"}));
  EXPECT_EQ(f["fields"][3]["areas"], (json{"values"}));
  EXPECT_EQ(f["fields"][3]["numeric"], true);
  EXPECT_EQ(f["fields"][2]["date"], true);
  EXPECT_EQ(a.ok("pivot.fieldList"), f);
}

// A source of more rows than one thread reads at a time, on the report's own sheet and
// onto a new sheet: the report creation writes is the one a refresh writes again, and undo
// and redo take it back and put it again.
TEST(PivotInsert, LargeSourceReportEqualsItsRefresh) {
  Agent a;
  auto& s = a.sheet_mut();
  const char* header[] = {"Region", "Product", "Sales"};
  for (std::uint32_t c = 0; c < 3; ++c) s.set_value({0, c}, core::value::Value(header[c]));
  // Mixes text, an error value and a number in one row field, so grouping has to handle different
  // value kinds.
  const core::value::Value regions[] = {core::value::Value("East"), core::value::Value("west"),
                                        core::value::Value(core::value::CellError::NA), core::value::Value(7.0)};
  constexpr std::uint32_t kRows = 40'000;
  for (std::uint32_t r = 1; r <= kRows; ++r) {
    // Leaves a wholly blank row now and then; the size checked below has no room for a group made
    // of these rows.
    if (r % 997 == 0) continue;
    s.set_value({r, 0}, regions[r % 4]);
    // Products are P0 to P12, plus a blank in every fifth row, which makes 14 different items.
    if (r % 5) s.set_value({r, 1}, core::value::Value("P" + std::to_string(r % 13)));
    // Numbers are multiples of 0.25, which doubles hold exactly, so sums don't depend on the order
    // of adding. Every eleventh row holds text in the value column instead.
    s.set_value({r, 2}, r % 11 ? core::value::Value(double(r % 101) / 4) : core::value::Value("n/a"));
  }
  // Reads the displayed text of a range row by row, so two states of a report can be compared as
  // plain lists.
  auto cells = [&](std::size_t sheet, const std::string& range) {
    std::vector<std::string> out;
    const auto r = *core::addr::RangeRef::parse(range);
    for (std::uint32_t row = r.start.row; row <= r.end.row; ++row)
      for (std::uint32_t col = r.start.col; col <= r.end.col; ++col)
        out.push_back(a.wb().sheets[sheet]->value({row, col}).display());
    return out;
  };
  for (const char* destination : {"Sheet1!H3", "new"}) {
    json made = a.ok("insert.pivotTable", {{"source", "A1:C" + std::to_string(kRows + 1)},
                                           {"destination", destination},
                                           {"rows", {"Region", "Product"}},
                                           {"values", {"Sales", json{{"field", "Sales"}, {"func", "count"}}}}});
    // Taken after the insert, because a report on a new sheet changes both the active sheet and
    // the sheet indexes.
    const std::size_t at_sheet = a.wb().active_sheet;
    const std::string range = made["range"];
    const auto created = cells(at_sheet, range);
    // That is 3 columns by 62 rows, 186 cells: each of the four regions has its own line and 14
    // product lines.
    EXPECT_EQ(created.size(), 3u * (1 + 4 * (1 + 14) + 1)) << destination;  // header, groups, total
    EXPECT_EQ(a.ok("pivot.refresh")["range"], range) << destination;
    EXPECT_EQ(cells(at_sheet, range), created) << destination;
    // The first undo takes back the refresh, the second the insert along with any sheet it added.
    a.ok("edit.undo");
    a.ok("edit.undo");
    EXPECT_TRUE(a.wb().sheets[0]->pivots.empty()) << destination;
    a.ok("edit.redo");
    EXPECT_EQ(cells(at_sheet, range), created) << destination;
    // Leaves only the source behind, so the next destination starts from the same workbook.
    a.ok("edit.undo");
  }
}

// Covers an insert with no destination, which makes a sheet of its own, and then the inserts that
// must be refused.
TEST(PivotInsert, NewSheetNamesAndRefusals) {
  Agent a;
  fill(a);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "Region"}});
  // With neither source nor destination given, the data comes from around the active cell and the
  // report goes to a new sheet.
  json r = a.ok("insert.pivotTable", {{"rows", {"Region"}}, {"values", {json{{"field", "Sales"}, {"func", "average"}}}}});
  EXPECT_EQ(r["sheet"], "Sheet2");
  EXPECT_EQ(r["anchor"], "A3");
  EXPECT_EQ(a.wb().sheets.size(), 2u);
  // The new sheet goes in front of the active one and becomes active itself, so it takes index 0.
  EXPECT_EQ(a.wb().sheets[0]->name, "Sheet2");
  EXPECT_EQ(a.wb().active_sheet, 0u);
  EXPECT_EQ(a.doc().selection.active, at("A3"));
  EXPECT_EQ(text(a, "B3", 0), "Average of Sales");
  // Adding the sheet and writing the report are one step in the history.
  a.ok("edit.undo");
  EXPECT_EQ(a.wb().sheets.size(), 1u);
  EXPECT_TRUE(a.wb().sheets[0]->pivots.empty());
  a.ok("edit.redo");
  // Structure protection stops an insert that needs a new sheet, but not one that goes to an
  // existing sheet, as the next two inserts show.
  a.doc().workbook_mut().protected_structure = true;
  a.session.run("sheet.activate", {{"sheet", "Sheet1"}});
  EXPECT_EQ(a.fails("insert.pivotTable", {{"source", "Sheet1!A1:D5"}}), "The workbook is protected and cannot be changed.");
  json ok = a.ok("insert.pivotTable", {{"source", "Sheet1!A1:D5"}, {"destination", "Sheet1!H3"}, {"name", " Mine "}});
  EXPECT_EQ(ok["name"], "Mine");
  // Names are compared without case and across the workbook: the PivotTable1 that clashes here is
  // on Sheet2.
  EXPECT_EQ(a.fails("insert.pivotTable", {{"source", "Sheet1!A1:D5"}, {"destination", "Sheet1!H30"}, {"name", "pivottable1"}}),
            "A PivotTable with that name already exists.");
  EXPECT_EQ(a.fails("insert.pivotTable", {{"source", "Sheet1!A1:D5"}, {"destination", "Nowhere!H3"}}),
            "invalid parameters for `insert.pivotTable`: no sheet named `Nowhere`");
  EXPECT_EQ(a.fails("insert.pivotTable", {{"source", "Sheet1!A1:D5"}, {"destination", "Sheet1!banana"}}),
            "invalid parameters for `insert.pivotTable`: not a cell: `Sheet1!banana`");
  EXPECT_EQ(a.fails("insert.pivotTable", {{"source", "Sheet1!A1:D5"}, {"destination", "Sheet1!H30"}, {"values", {42}}}),
            "invalid parameters for `insert.pivotTable`: fields are names or {field, func?, name?}");
  EXPECT_EQ(a.fails("insert.pivotTable",
                    {{"source", "Sheet1!A1:D5"}, {"destination", "Sheet1!H30"}, {"values", {json{{"name", "x"}}}}}),
            "invalid parameters for `insert.pivotTable`: a field object needs `field`");
}

// A new sheet in the middle shifts the indexes of later sheets, so whatever is stored by sheet
// index has to move along.
TEST(PivotInsert, NewSheetKeepsNamesAndSelectionsInStep) {
  Agent a;
  fill(a);
  a.ok("home.insertSheet", {{"name", "Other"}});
  a.ok("sheet.activate", {{"sheet", "Other"}});
  // Scoped to index 1, which is Other at this point; the insert must turn that into 2.
  a.doc().workbook_mut().names.push_back({"Local", 1, "=Other!$A$1", "", false});
  a.ok("selection.set", {{"range", "C7"}});
  json r = a.ok("insert.pivotTable", {{"source", "Sheet1!A1:D5"}, {"rows", {"Region"}}});
  EXPECT_EQ(r["sheet"], "Sheet2");
  std::vector<std::string> names;
  for (const auto& s : a.wb().sheets) names.push_back(s->name);
  // The place depends on the active sheet, Other, and not on the source sheet.
  EXPECT_EQ(names, (std::vector<std::string>{"Sheet1", "Sheet2", "Other"}));
  EXPECT_EQ(a.wb().names.back().scope, 2u);
  a.ok("sheet.activate", {{"sheet", "Other"}});
  // Other gets back its own selection, not one that belonged to its old index.
  EXPECT_EQ(a.doc().selection.active, at("C7"));
  a.ok("sheet.activate", {{"sheet", "Sheet2"}});
  EXPECT_EQ(a.doc().selection.active, at("A3"));
}

// A refused insert must leave no report behind, and with `replace` the same place can be used.
TEST(PivotInsert, DataInTheWayAndGrouping) {
  Agent a;
  fill(a);
  // I5 lies inside H3:I7, where the report would go.
  a.ok("cell.set", {{"cell", "I5"}, {"input", "keep"}});
  const json before = a.ok("pivot.list");
  EXPECT_EQ(a.fails("insert.pivotTable",
                    {{"source", "A1:D5"}, {"destination", "H3"}, {"rows", {"Region"}}, {"values", {"Sales"}}}),
            "There's already data in Sheet1!I5. Do you want to replace it? (Run again with replace: true to overwrite.)");
  EXPECT_EQ(a.ok("pivot.list"), before);
  json r = insert_h3(a, {{"replace", true}, {"rows", {json{{"field", "Date"}, {"group", "months"}}, json{{"field", "Region"}, {"group", "days"}}}}});
  json list = a.ok("pivot.list");
  EXPECT_EQ(list[0]["rows"][0]["group"], "months");
  // Region holds text, so a date grouping asked for on it falls back to none, without an error.
  EXPECT_EQ(list[0]["rows"][1]["group"], "none");
  EXPECT_EQ(text(a, "H4"), "Jan");
}

// Shows where the source comes from when none is passed, how it is written back, and how ids are
// given out.
TEST(PivotInsert, DefaultSourcesAndIds) {
  Agent a;
  fill(a);
  // A single cell inside the data grows to the whole block around it.
  a.ok("selection.set", {{"range", "B3"}});
  EXPECT_EQ(a.ok("insert.pivotTable", {{"destination", "H3"}})["source"], "Sheet1!$A$1:$D$5");
  a.ok("selection.set", {{"range", "A1:D100"}});  // cut to the used range
  // A `source` of spaces counts as absent, and `range` is not taken in its place; the selection is
  // used.
  EXPECT_EQ(a.ok("insert.pivotTable", {{"source", "  "}, {"range", "Q1:Q2"}, {"destination", "H20"}})["source"],
            "Sheet1!$A$1:$D$5");
  a.ok("selection.set", {{"range", "F30"}});
  EXPECT_EQ(a.fails("insert.pivotTable", {{"destination", "H40"}}),
            "The reference isn't valid. Select a cell in a range with labeled columns, or pass `source`.");
  // A table over the same cells changes the default source: the report then refers to the table by
  // name, not by address.
  model::features::Table t;
  t.id = 7;
  t.name = "Sales";
  t.range = engine_test::rng("A1:D5");
  t.header_row = true;
  a.sheet_mut().tables.push_back(t);
  a.ok("selection.set", {{"range", "C4"}});
  json r = a.ok("insert.pivotTable", {{"destination", "H40"}});
  EXPECT_EQ(r["source"], "Sales");
  EXPECT_EQ(r["id"], 8);  // past every object id
  a.ok("sheet.rename", {{"sheet", "Sheet1"}, {"name", "Data 2024"}});
  // A leading equals sign is accepted, a reference without a sheet gets the active one, and a
  // sheet name with a space is quoted.
  EXPECT_EQ(a.ok("insert.pivotTable", {{"source", "=A1:C5"}, {"destination", "H60"}})["source"],
            "'Data 2024'!$A$1:$C$5");
  EXPECT_EQ(a.fails("insert.pivotTable", {{"source", "Other!A1:C9"}, {"destination", "H80"}}),
            "The reference isn't valid.");
  // The top id taken: the smallest free one, so numbers still find one PivotTable each.
  a.sheet_mut().pivots[0].id = 4294967295u;
  // The first report gave up id 1 when its id was overwritten, so 1 is the smallest free number.
  EXPECT_EQ(a.ok("insert.pivotTable", {{"source", "A1:D5"}, {"destination", "H100"}})["id"], 1);
}

// `pivot` may be an id or a name in any case. Without it the active cell decides, and after that a
// report on the active sheet.
TEST(PivotLookup, ByNameIdAndActiveCell) {
  Agent a;
  fill(a);
  insert_h3(a);
  insert_h3(a, {{"destination", "Sheet1!K3"}});
  EXPECT_EQ(a.fails("pivot.refresh", {{"pivot", "7"}}), "invalid parameters for `pivot`: no PivotTable `7`");
  EXPECT_EQ(a.fails("pivot.refresh", {{"pivot", -1}}), "invalid parameters for `pivot`: no PivotTable `-1`");
  EXPECT_EQ(a.ok("pivot.refresh", {{"pivot", 2}})["range"], "K3:L7");
  EXPECT_EQ(a.ok("pivot.refresh", {{"pivot", "pivottable1"}})["range"], "H3:I7");
  a.ok("selection.set", {{"range", "H4"}});
  EXPECT_EQ(a.ok("pivot.fields")["name"], "PivotTable1");
  a.ok("selection.set", {{"range", "A20"}});
  // A null `pivot` counts as absent. The active cell is in neither report, so the later one is
  // used, even though PivotTable1 was the last to be refreshed.
  EXPECT_EQ(a.ok("pivot.fields", {{"pivot", nullptr}})["name"], "PivotTable2");
  a.ok("home.insertSheet");
  // The fallback stays on the active sheet, which is now a new one without reports.
  EXPECT_EQ(a.fails("pivot.refresh"),
            "command `pivot` is not available right now: select a cell in a PivotTable (or pass `pivot`)");
}

// Refreshes one report and then all of them, including what happens when a report outgrows its old
// range.
TEST(PivotRefreshCommands, RefreshAndRefreshAll) {
  Agent a;
  fill(a);
  insert_h3(a);
  a.ok("cell.set", {{"cell", "D2"}, {"input", "15"}});
  EXPECT_EQ(a.ok("pivot.refresh"), (json{{"range", "H3:I7"}, {"records", 4}}));
  EXPECT_EQ(text(a, "I4"), "45");

  // A fourth region grows the report into H8.
  a.ok("cell.set", {{"cell", "H8"}, {"input", "9"}});
  // Turns the second East row into Zed. Four regions need rows 4 to 7, which pushes the grand
  // total down to the occupied H8.
  a.ok("cell.set", {{"cell", "A4"}, {"input", "Zed"}});
  const json list = a.ok("pivot.list");
  const json history = a.ok("history.list");
  // The refusal must come before anything is written: the list, the history and H8 are compared
  // with their state before the call.
  EXPECT_EQ(a.fails("pivot.refresh"),
            "There's already data in Sheet1!H8. Do you want to replace it? (Run again with replace: true to overwrite.)");
  EXPECT_EQ(a.ok("pivot.list"), list);
  EXPECT_EQ(a.ok("history.list"), history);
  EXPECT_EQ(text(a, "H8"), "9");
  EXPECT_EQ(a.ok("pivot.refresh", {{"replace", true}})["range"], "H3:I8");
  EXPECT_EQ(text(a, "H8"), "Grand Total");

  insert_h3(a, {{"destination", "K3"}});
  a.ok("cell.set", {{"cell", "M4"}, {"input", "x"}});
  a.ok("cell.set", {{"cell", "D2"}, {"input", "16"}});
  // Set in the model without a refresh, so the report on the sheet is still K:L and the next
  // refresh wants K:N, across the value in M4.
  a.sheet_mut().pivots[1].columns = {model::features::PivotField{"Product", {}, {}, {}}};  // now four columns wide
  json all = a.ok("data.refreshAll");
  // One refused report doesn't stop the others; it is listed by name with its own message.
  ASSERT_EQ(all["errors"].size(), 1u);
  EXPECT_EQ(all["refreshed"], 1);
  EXPECT_EQ(all["errors"][0]["pivot"], "PivotTable2");
  EXPECT_EQ(all["errors"][0]["error"],
            "There's already data in Sheet1!M4. Do you want to replace it? (Run again with replace: true to overwrite.)");
  EXPECT_EQ(text(a, "I4"), "16");
  EXPECT_EQ(text(a, "L4"), "15");  // the refused report stays as it was
  EXPECT_EQ(text(a, "M4"), "x");
  EXPECT_EQ(a.ok("data.refreshAll", {{"replace", true}}), (json{{"errors", json::array()}, {"refreshed", 2}}));
}

// Fields the new source lacks leave the report, and the reply names them.
TEST(PivotRefreshCommands, ChangeSourceDropsMissingFields) {
  Agent a;
  fill(a);
  a.ok("cell.set", {{"cell", "A10"}, {"input", "REGION"}});
  a.ok("cell.set", {{"cell", "B10"}, {"input", "Units"}});
  a.ok("cell.set", {{"cell", "A11"}, {"input", "East"}});
  a.ok("cell.set", {{"cell", "B11"}, {"input", "3"}});
  insert_h3(a, {{"columns", {"Product"}}, {"values", {"Sales", "Date"}}, {"filters", {"Date"}}});
  EXPECT_EQ(a.fails("pivot.changeSource"), "invalid parameters for `pivot.changeSource`: missing `source`");
  json r = a.ok("pivot.changeSource", {{"source", "A10:B11"}});
  // One entry for each placement, in the order columns, values, filters; Date was both a value and
  // a filter, so it is listed twice.
  EXPECT_EQ(r["dropped"], (json{"Product", "Sales", "Date", "Date"}));
  EXPECT_EQ(r["source"], "Sheet1!$A$10:$B$11");
  json p = a.ok("pivot.list")[0];
  // Matches the new header REGION without case, and the report keeps its own spelling.
  EXPECT_EQ(p["rows"][0]["field"], "Region");
  EXPECT_TRUE(p["values"].empty());
  EXPECT_EQ(a.fails("pivot.changeSource", {{"source", "Gone!A1:B2"}}), "The reference isn't valid.");
}

// A report outlives the sheet it reads from: refresh fails, but the report can still be found by
// name and given a new source.
TEST(PivotRefreshCommands, ChangeSourceAfterTheSourceSheetIsDeleted) {
  Agent a;
  fill(a);
  a.ok("home.insertSheet");
  a.ok("insert.pivotTable", {{"source", "Sheet1!A1:D5"}, {"destination", "Sheet2!B3"}, {"rows", {"Region"}}});
  a.ok("sheet.activate", {{"sheet", "Sheet1"}});
  a.ok("home.insertSheet", {{"name", "Data"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "Region"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "East"}});
  a.ok("home.deleteSheet", {{"sheet", "Sheet1"}});
  EXPECT_EQ(a.fails("pivot.refresh", {{"pivot", "PivotTable1"}}), "The reference isn't valid.");
  json r = a.ok("pivot.changeSource", {{"pivot", "PivotTable1"}, {"source", "Data!A1:A2"}});
  // Region exists in the new source as well, so nothing is dropped.
  EXPECT_EQ(r["dropped"], json::array());
  EXPECT_EQ(a.ok("pivot.refresh", {{"pivot", "PivotTable1"}})["records"], 1);
}

// The calls build on each other, so a value checked late may have been set several calls earlier.
TEST(PivotRefreshCommands, LayoutTotalsAndStyle) {
  Agent a;
  fill(a);
  insert_h3(a);
  EXPECT_EQ(a.fails("pivot.layout", {{"layout", "Grid"}}),
            "invalid parameters for `pivot.layout`: unknown layout `grid` (compact|outline|tabular)");
  // The style command shares its checks with pivot.layout, so the message carries that name. The
  // limit lies between 64 characters, accepted below, and 65.
  EXPECT_EQ(a.fails("pivot.style", {{"style", std::string(65, 'x')}}),
            "invalid parameters for `pivot.layout`: style name too long");
  EXPECT_EQ(a.fails("pivot.layout", {{"subtotals", "both"}}),
            "invalid parameters for `pivot.layout`: unknown subtotals `both` (top|bottom|none)");
  EXPECT_EQ(a.fails("pivot.grandTotals", {{"mode", "both"}}),
            "invalid parameters for `pivot.grandTotals`: unknown mode `both` (off|on|rows|columns)");
  EXPECT_EQ(a.ok("pivot.layout", {{"layout", "TABULAR"}}), (json{{"layout", "tabular"}, {"range", "H3:I7"}}));
  // Changing to tabular without naming subtotals moves them from top to bottom; the next call
  // shows that an explicit value wins.
  EXPECT_EQ(a.ok("pivot.list")[0]["subtotals"], "bottom");
  a.ok("pivot.layout", {{"layout", "tabular"}, {"subtotals", "top"}});
  EXPECT_EQ(a.ok("pivot.list")[0]["subtotals"], "top");
  // Booleans work too: false means none and true means top.
  a.ok("pivot.layout", {{"subtotals", false}});
  EXPECT_EQ(a.ok("pivot.list")[0]["subtotals"], "none");
  a.ok("pivot.layout", {{"subtotals", true}});
  EXPECT_EQ(a.ok("pivot.list")[0]["subtotals"], "top");
  a.ok("pivot.subtotals", {{"mode", "BOTTOM"}});
  EXPECT_EQ(a.ok("pivot.list")[0]["subtotals"], "bottom");
  EXPECT_EQ(a.ok("pivot.style", {{"style", std::string(64, 'x')}})["layout"], "tabular");
  // A style that is not a string is ignored and the old one stays.
  a.ok("pivot.style", {{"style", 5}});
  EXPECT_EQ(a.ok("pivot.list")[0]["style"], std::string(64, 'x'));
  a.ok("pivot.grandTotals", {{"mode", "Columns"}});
  json p = a.ok("pivot.list")[0];
  EXPECT_EQ(p["grandTotalsRows"], false);
  EXPECT_EQ(p["grandTotalsCols"], true);
  // `mode` outranks the single flags, so `rows` false has no effect here.
  a.ok("pivot.grandTotals", {{"mode", "on"}, {"rows", false}});
  EXPECT_EQ(a.ok("pivot.list")[0]["grandTotalsRows"], true);
  // Without `mode`, a single flag changes only itself.
  a.ok("pivot.grandTotals", {{"cols", false}});
  p = a.ok("pivot.list")[0];
  EXPECT_EQ(p["grandTotalsRows"], true);
  EXPECT_EQ(p["grandTotalsCols"], false);
  // The flag for columns governs the row below the data, since that row holds the total of each
  // column. Turning it off takes the range from row 7 to row 6.
  EXPECT_EQ(a.ok("pivot.list")[0]["range"], "H3:I6");  // no grand-total row
}

// A chart refers to its report by a text link of sheet and name, so delete, undo and sheet renames
// all have to keep that link right.
TEST(PivotRefreshCommands, DeleteUnlinksChartsAndUndoes) {
  Agent a;
  fill(a);
  insert_h3(a);
  a.ok("home.insertSheet", {{"name", "Charts"}});
  model::features::Chart c;
  c.pivot = engine::pivot::chart_link("Sheet1", "PivotTable1");
  // Added straight to the model with no series; the refresh below fills them from the report.
  a.sheet_mut(1).charts.push_back(c);
  a.ok("sheet.activate", {{"sheet", "Sheet1"}});
  a.ok("pivot.refresh");
  ASSERT_EQ(a.sheet(1).charts[0].series.size(), 1u);
  // The series stops at I6, because the grand total in I7 is not a data point.
  EXPECT_EQ(a.sheet(1).charts[0].series[0].values, "Sheet1!$I$4:$I$6");
  EXPECT_EQ(a.ok("pivot.delete"), json::object());
  EXPECT_TRUE(a.sheet(0).pivots.empty());
  EXPECT_FALSE(a.sheet(1).charts[0].pivot.has_value());
  EXPECT_EQ(text(a, "H3"), "");
  // One undo brings back the report, its cells and the link of a chart on another sheet.
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet(0).pivots.size(), 1u);
  EXPECT_EQ(a.sheet(1).charts[0].pivot, "Sheet1!PivotTable1");
  EXPECT_EQ(text(a, "H3"), "Row Labels");
  // A renamed sheet takes its chart links along.
  a.ok("sheet.rename", {{"sheet", "Sheet1"}, {"name", "My Data"}});
  EXPECT_EQ(a.sheet(1).charts[0].pivot, "'My Data'!PivotTable1");
  a.ok("sheet.rename", {{"sheet", "My Data"}, {"name", "A1"}});
  // Only a name that needs it gets quotes in the link: My Data has a space, A1 does not.
  EXPECT_EQ(a.sheet(1).charts[0].pivot, "A1!PivotTable1");
}

// One report is changed step by step, so the order of the calls matters; the counts at the end
// depend on what came before.
TEST(PivotFields, AddRemoveMove) {
  Agent a;
  fill(a);
  insert_h3(a, {{"values", json::array()}});
  struct Area {
    std::string given;
    std::string error;
  } areas[] = {{"Rows", ""}, {"ROW", ""}, {"cols", ""}, {"Data", ""}, {"Filter", ""},
               {"col", "unknown area `col` (rows|columns|values|filters)"},
               {"", "unknown area `` (rows|columns|values|filters)"},
               {"ROWZ", "unknown area `rowz` (rows|columns|values|filters)"}};
  for (const auto& c : areas) {
    if (c.error.empty()) continue;
    // The message quotes the area in lower case, so `ROWZ` comes back as `rowz`.
    EXPECT_EQ(a.fails("pivot.addField", {{"field", "Sales"}, {"area", c.given}}),
              "invalid parameters for `pivot.addField`: " + c.error);
  }
  EXPECT_EQ(a.fails("pivot.addField", {{"area", "rows"}}), "invalid parameters for `pivot.addField`: missing `field`");
  // The field is matched without case and returned in the spelling of the source.
  EXPECT_EQ(a.ok("pivot.addField", {{"field", "sales"}, {"area", "Data"}}),
            (json{{"area", "values"}, {"field", "Sales"}, {"range", "H3:I7"}}));
  a.ok("pivot.addField", {{"field", "Sales"}, {"area", "values"}});
  a.ok("pivot.addField", {{"field", "Sales"}, {"area", "values"}, {"func", "count"}});
  // Region holds text, so its default function is count. A negative position is ignored and the
  // field goes to the end, as does the fractional position in the next call.
  a.ok("pivot.addField", {{"field", "Region"}, {"area", "values"}, {"position", -1}});
  a.ok("pivot.addField", {{"field", "Sales"}, {"area", "values"}, {"name", "  "}, {"position", 1.5}});
  // Position 0 puts the field in front of those already there.
  a.ok("pivot.addField", {{"field", "Sales"}, {"area", "values"}, {"func", "max"}, {"position", 0}});
  std::vector<std::string> names;
  const json listed = a.ok("pivot.list");
  for (const auto& v : listed[0]["values"]) names.push_back(v["name"]);
  // Automatic captions get a number when they are taken: the second and third sums of Sales become
  // Sum of Sales2 and Sum of Sales3.
  EXPECT_EQ(names, (std::vector<std::string>{"Max of Sales", "Sum of Sales", "Sum of Sales2", "Count of Sales",
                                             "Count of Region", "Sum of Sales3"}));
  // A caption may not equal the name of a source field either, whatever its case.
  EXPECT_EQ(a.fails("pivot.addField", {{"field", "Sales"}, {"area", "values"}, {"name", "region"}}),
            "PivotTable field name already exists.");
  EXPECT_EQ(a.fails("pivot.addField", {{"field", "Sales"}, {"area", "values"}, {"func", "median"}}),
            "invalid parameters for `pivot.addField`: unknown function `median`");
  EXPECT_EQ(a.fails("pivot.addField", {{"field", "Nope"}, {"area", "rows"}}),
            "invalid parameters for `pivot.addField`: no field `Nope` in the source data");

  // A report filter with a selection survives as the item selection of the axis field.
  a.doc();
  a.ok("pivot.removeField", {{"field", "Region"}, {"area", "rows"}});
  a.ok("pivot.addField", {{"field", "Region"}, {"area", "filters"}});
  a.sheet_mut().pivots[0].filters[0].selected = std::vector<std::string>{"East"};
  a.ok("pivot.addField", {{"field", "region"}, {"area", "rows"}, {"replace", true}});
  json p = a.ok("pivot.list")[0];
  EXPECT_EQ(p["rows"][0]["field"], "Region");
  // The filter record stays to hold the selected items, but no longer counts as a report filter.
  EXPECT_EQ(p["filters"][0]["report"], false);
  // For the same reason the field can't be removed from the filters area, although its record is
  // still in the list.
  EXPECT_EQ(a.fails("pivot.removeField", {{"field", "Region"}, {"area", "filters"}}),
            "invalid parameters for `pivot.removeField`: `Region` isn't in the filters area");
  // Moves keep the axis record and the selection.
  a.ok("pivot.moveField", {{"field", "Region"}, {"from", "rows"}, {"to", "columns"}, {"replace", true}});
  p = a.ok("pivot.list")[0];
  EXPECT_TRUE(p["rows"].empty());
  EXPECT_EQ(p["columns"][0]["field"], "Region");
  EXPECT_EQ(p["filters"][0]["selected"], (json{"East"}));
  json moved = a.ok("pivot.moveField", {{"field", "Region"}, {"from", "columns"}, {"to", "filters"}, {"replace", true}});
  EXPECT_EQ(moved["field"], "Region");
  EXPECT_EQ(moved["to"], "filters");
  // Moving from an axis to the filters area starts without a selection, unlike the move from rows
  // to columns above.
  EXPECT_EQ(a.ok("pivot.list")[0]["filters"][0]["selected"], nullptr);
  // A value field is named by its caption, while the reply gives the source field behind it.
  json from_values =
      a.ok("pivot.moveField", {{"field", "Sum of Sales"}, {"from", "values"}, {"to", "rows"}, {"replace", true}});
  EXPECT_EQ(from_values["field"], "Sales");
  EXPECT_EQ(a.fails("pivot.moveField", {{"field", "Sales"}, {"to", "rows"}}),
            "invalid parameters for `pivot.moveField`: missing `area` (rows|columns|values|filters)");
  EXPECT_EQ(a.fails("pivot.removeField", {{"field", "Nope"}}),
            "invalid parameters for `pivot.removeField`: `Nope` isn't in the PivotTable");
  // Without an area: the row field and the first value field of that source field.
  a.ok("pivot.removeField", {{"field", "Sales"}, {"replace", true}});
  p = a.ok("pivot.list")[0];
  EXPECT_TRUE(p["rows"].empty());
  // Six value fields less the one moved to rows leave five, and this removal takes the first of
  // those based on Sales.
  EXPECT_EQ(p["values"].size(), 4u);
}

// Needs more than 32 source columns to reach the limit: F0 to F33 fill A to AH.
TEST(PivotFields, AxisLimitAndCalculatedFields) {
  Agent a;
  std::vector<std::string> headers;
  for (int c = 0; c < 34; ++c) {
    const std::string col = core::addr::col_to_letters(static_cast<std::uint32_t>(c));
    a.ok("cell.set", {{"cell", col + "1"}, {"input", "F" + std::to_string(c)}});
    a.ok("cell.set", {{"cell", col + "2"}, {"input", "x"}});
  }
  json rows = json::array();
  for (int c = 0; c < 31; ++c) rows.push_back("F" + std::to_string(c));
  // 31 row fields here and one column field next reach the limit of 32, which counts both axes
  // together.
  a.ok("insert.pivotTable", {{"source", "A1:AH2"}, {"destination", "A10"}, {"rows", rows}});
  a.ok("pivot.addField", {{"field", "F31"}, {"area", "columns"}});
  EXPECT_EQ(a.fails("pivot.addField", {{"field", "F32"}, {"area", "rows"}}),
            "A PivotTable can have at most 32 row and column fields.");
  // A move between the axes still works at the limit, since the total stays at 32.
  a.ok("pivot.moveField", {{"field", "F0"}, {"from", "rows"}, {"to", "columns"}, {"replace", true}});
  a.sheet_mut().pivots[0].calculated_fields.push_back({"Twice", "=F0*2"});
  // Case and spaces at the end of the name are ignored, so this finds Twice and is refused for the
  // area, not as an unknown field.
  EXPECT_EQ(a.fails("pivot.addField", {{"field", "twice "}, {"area", "rows"}}),
            "A calculated field can only be placed in the Values area.");
  json r = a.ok("pivot.addField", {{"field", "twice "}, {"area", "values"}, {"replace", true}});
  EXPECT_EQ(r["field"], "Twice");
  EXPECT_EQ(a.ok("pivot.list")[0]["values"][0]["name"], "Sum of Twice");
  json f = a.ok("pivot.fields");
  // Calculated fields come after the source columns and have a formula but no samples, having no
  // source cells of their own.
  EXPECT_EQ(f["fields"].back(), (json{{"areas", {"values"}}, {"calculated", true}, {"date", false}, {"formula", "=F0*2"},
                                      {"name", "Twice"}, {"numeric", true}, {"samples", json::array()}}));
}

// Follows how captions react to changes of function and name. The order matters, because each step
// starts from the captions the last one left.
TEST(PivotValueSettings, FunctionsCaptionsFormats) {
  Agent a;
  fill(a);
  insert_h3(a);
  // With a single value field neither `field` nor `index` is needed, and the automatic caption
  // follows the function.
  EXPECT_EQ(a.ok("pivot.valueSettings", {{"func", "count"}})["name"], "Count of Sales");
  a.ok("pivot.valueSettings", {{"func", "sum"}});
  a.ok("pivot.addField", {{"field", "Sales"}, {"area", "values"}, {"replace", true}});
  EXPECT_EQ(a.fails("pivot.valueSettings", {{"func", "sum"}}), "invalid parameters for `pivot.valueSettings`: pass `field` or `index`");
  EXPECT_EQ(a.ok("pivot.valueSettings", {{"field", "Sum of Sales2"}, {"func", "Count"}})["name"], "Count of Sales");
  // The other field took Count of Sales a moment ago, so this one gets a number.
  EXPECT_EQ(a.ok("pivot.valueSettings", {{"index", 0}, {"func", "count"}})["name"], "Count of Sales2");
  EXPECT_EQ(a.ok("pivot.valueSettings", {{"index", 0}, {"name", " My total "}})["name"], "My total");
  // A caption chosen by the user survives a change of function.
  EXPECT_EQ(a.ok("pivot.valueSettings", {{"index", 0}, {"func", "avg"}})["name"], "My total");
  // The given name is kept although the function changes in the same call and the name looks like
  // an automatic one.
  a.ok("pivot.valueSettings", {{"index", 0}, {"name", "sum of sales2"}, {"func", "max"}});
  EXPECT_EQ(a.ok("pivot.list")[0]["values"][0]["name"], "sum of sales2");
  a.ok("pivot.valueSettings", {{"index", 0}, {"name", "max of sales"}});
  // A name equal to the automatic caption of the current function, in any case, counts as
  // automatic again, so it follows the change to min.
  EXPECT_EQ(a.ok("pivot.valueSettings", {{"index", 0}, {"func", "min"}})["name"], "Min of Sales");
  // At this point index 0 is Min of Sales and index 1 is Count of Sales, so index 2 is the first
  // one out of range and `count of sales` clashes with the other field.
  struct Bad {
    json params;
    std::string error;
  } bad[] = {
      {{{"index", 0}, {"func", "stdev"}}, "invalid parameters for `pivot.valueSettings`: unknown function `stdev`"},
      {{{"index", 0}, {"showAs", "percent_of_row_total"}},
       "invalid parameters for `pivot.valueSettings`: unknown showAs `percent_of_row_total`"},
      {{{"index", 2}}, "invalid parameters for `pivot.valueSettings`: no value field at that index"},
      {{{"field", "Nope"}}, "invalid parameters for `pivot.valueSettings`: `Nope` isn't in the values area"},
      {{{"index", 0}, {"name", "  "}}, "The name isn't valid."},
      {{{"index", 0}, {"name", "Region"}}, "PivotTable field name already exists."},
      {{{"index", 0}, {"name", "count of sales"}}, "PivotTable field name already exists."},
      {{{"index", 0}, {"numberFormat", 5}}, "invalid parameters for `pivot.valueSettings`: `numberFormat` is a format code or null"},
      {{{"index", 0}, {"numberFormat", std::string(256, '0')}},
       "invalid parameters for `pivot.valueSettings`: `numberFormat` is a format code or null"},
  };
  const json history = a.ok("history.list");
  for (const auto& b : bad) EXPECT_EQ(a.fails("pivot.valueSettings", b.params), b.error) << b.params.dump();
  // Refused settings must leave no step in the history.
  EXPECT_EQ(a.ok("history.list"), history);
  // Case is ignored in `showAs`, but underscores are not, as the refused spelling above shows. A
  // format code may have 255 characters; 256 was refused.
  a.ok("pivot.valueSettings", {{"index", 0}, {"showAs", "PercentOfRowTotal"}, {"numberFormat", std::string(255, '0')}});
  json v = a.ok("pivot.list")[0]["values"][0];
  EXPECT_EQ(v["showAs"], "percentOfRowTotal");
  EXPECT_EQ(v["numberFormat"], std::string(255, '0'));
  a.ok("pivot.valueSettings", {{"index", 0}, {"numberFormat", ""}});
  EXPECT_EQ(a.ok("pivot.list")[0]["values"][0]["numberFormat"], nullptr);
  // A negative index is ignored and `field` is used instead. Changing only the case of a caption
  // is no clash, since the field isn't compared with itself.
  EXPECT_EQ(a.ok("pivot.valueSettings", {{"index", -1}, {"field", "min of sales"}, {"name", "MIN OF SALES"}})["name"],
            "MIN OF SALES");
}

}  // namespace pivot_commands_test
