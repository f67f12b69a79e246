// Random structural edits on a workbook with formulas, names, a table and sheet
// features: after each edit every formula's value equals a fresh full recalculation,
// and undo gives back exactly the workbook before it.
#include <random>

#include <nlohmann/json.hpp>

#include "test_util.h"

namespace sheet_struct_random_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::json;
using engine_test::rng;

// Builds the start state for every seed. Cells go in through commands, while the name, the table
// and the other features are put straight into the model. H4 and H8 are entered before `Rate` and
// `Nums` exist, so they get their real values only from a later recalculation.
void build(Agent& a) {
  a.doc().workbook_mut().add_sheet(model::sheet::Sheet::create("Other"));
  json values = json::array();
  for (int r = 0; r < 12; ++r) {
    json row = json::array();
    // Every cell gets a different number, C4 holding 32 for instance, so a reference that slips by
    // one row or column changes the result.
    for (int c = 0; c < 6; ++c) row.push_back(r * 10 + c);
    values.push_back(row);
  }
  a.ok("range.setValues", {{"range", "A1"}, {"values", values}});
  // The formulas mix single cells, ranges, whole rows and columns, absolute parts, a name, a table
  // column and links between the sheets in both directions. The IFERROR turns references lost to a
  // deletion into -1.
  const std::pair<const char*, const char*> formulas[] = {
      {"H1", "=SUM(A1:C5)"},          {"H2", "=A3*2+$B$4"},           {"H3", "=SUM(B:B)"},
      {"H4", "=Rate*C6"},             {"H5", "=Other!B2+1"},          {"H6", "=SUM(2:3)"},
      {"H7", "=COUNT(A1:F12)"},       {"H8", "=SUM(Nums[Qty])"},      {"H9", "=INDEX(A1:F12,3,2)"},
      {"H10", "=IFERROR(D7/E8,-1)"},  {"H11", "=SUM(A10:F12)"},       {"I1", "=H1+H2"},
      {"Other!A1", "=Sheet1!C3*3"},   {"Other!A2", "=SUM(Sheet1!A1:A12)"}, {"Other!B2", "=5"},
      {"Other!A3", "=Sheet1!H7"},
  };
  for (auto [cell, input] : formulas) a.ok("cell.set", {{"cell", cell}, {"input", input}});
  auto& wb = a.doc().workbook_mut();
  wb.names.push_back({"Rate", std::nullopt, "=Sheet1!$E$2", "", false});
  a.ok("range.setValues", {{"range", "K3"}, {"values", json::array({json::array({"Name", "Qty"}), json::array({"x", 4}), json::array({"y", 5}),
                                                     json::array({"z", 6})})}});
  // The range and column names must match the cells written at K3, since the test compares each
  // header cell with its column name after every edit.
  model::features::Table t;
  t.name = "Nums";
  t.range = rng("K3:L6");
  t.header_row = true;
  t.columns = {{"Name", {}, {}, {}}, {"Qty", {}, {}, {}}};
  auto& sheet = *a.doc().workbook_mut().sheet_mut(0);
  sheet.tables.push_back(t);
  sheet.merges = {rng("A14:B15")};
  model::features::CondFormat cf;
  cf.ranges = {rng("A1:C12"), rng("E:E")};
  // One relative and one absolute reference in the same rule, which a structural edit has to treat
  // each in its own way.
  cf.rule.v = model::features::CfRule::Expression{"=A1>$F$3", {}};
  sheet.cond_formats = {cf};
  model::features::Validation v;
  v.ranges = {rng("D2:D9")};
  v.f1 = "=$A$1";
  sheet.validations = {v};
  sheet.comments[*core::addr::CellRef::parse("C4")] = {"me", "c4"};
  sheet.hyperlinks[*core::addr::CellRef::parse("F9")] = {"https://example.com", std::nullopt};
  model::features::Chart chart;
  chart.anchor.cell = *core::addr::CellRef::parse("N2");
  chart.anchor.width = 200;
  chart.anchor.height = 120;
  chart.series = {{}};
  chart.series[0].values = "Sheet1!$B$1:$B$12";
  sheet.charts = {chart};
  sheet.sparklines = {{*core::addr::CellRef::parse("G3"), "A3:F3", {}, {}, false}};
  // The totals formula is text stored in a table column, not in a cell, so it is one more place
  // where references have to be followed and put back by undo.
  model::features::TableColumn& qty = sheet.tables[0].columns[1];
  qty.totals = model::features::TotalsFn::Custom;
  qty.totals_label = "=SUM($A$1:$A$4)";
  a.ok("edit.selectAll");  // something recalculates everything once
}

// Turns the whole workbook into text, so that equal strings cover names, tables and the other
// serialized features as well as the cells. A difference also shows readably in the failure
// message.
std::string dump(const model::workbook::Workbook& wb) {
  nlohmann::ordered_json j;
  model::workbook::to_json(j, wb);
  return j.dump();
}

// Every formula's value against a fresh document made from the same workbook.
void expect_fresh_values(const model::workbook::Workbook& wb, const std::string& step) {
  // Works on a copy, so the recalculation cannot touch the workbook under test.
  engine::DocState fresh = engine::DocState::create(model::workbook::Workbook(wb), std::nullopt, "fresh");
  for (std::size_t s = 0; s < wb.sheets.size(); ++s)
    for (auto item : wb.sheets[s]->cells.iter()) {
      // Plain values are not calculated, so only formula cells can be stale.
      if (!item.cell.formula) continue;
      const Value want = fresh.workbook->sheets[s]->value(item.pos);
      EXPECT_EQ(item.cell.value, want) << step << " at " << item.pos.a1() << " =" << item.cell.formula->text();
    }
}

// Returns the parameters and puts the command's name into `id`; the caller runs it. The copy and
// cut kinds also run their clipboard command here, so this must be called before the caller takes
// its snapshot.
json random_edit(Agent& a, std::mt19937& rnd, std::string& id) {
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rnd); };
  const std::uint32_t kind = pick(0, 9);
  // Rows are one-based and columns zero-based. With r = 5 and n = 3 the rows are "5:7"; with c = 2
  // and w = 1 the columns are "C:D". The ranges reach a little past the data, to hit its edges and
  // the empty cells around it.
  const std::uint32_t r = pick(1, 16), n = pick(1, 3), c = pick(0, 12), w = pick(0, 2);
  const std::string col = core::addr::col_to_letters(c), col2 = core::addr::col_to_letters(c + w);
  const std::string rows = std::to_string(r) + ":" + std::to_string(r + n - 1);
  switch (kind) {
    case 0: id = "home.insertRows"; return {{"rows", rows}};
    case 1: id = "home.deleteRows"; return {{"rows", rows}};
    case 2: id = "home.insertColumns"; return {{"cols", col + ":" + col2}};
    case 3: id = "home.deleteColumns"; return {{"cols", col + ":" + col2}};
    case 4:
    case 5: {
      id = kind == 4 ? "home.insertCells" : "home.deleteCells";
      const std::string range = col + std::to_string(r) + ":" + col2 + std::to_string(r + n - 1);
      const bool across = pick(0, 1) == 1;
      return {{"range", range}, {"shift", kind == 4 ? (across ? "right" : "down") : (across ? "left" : "up")}};
    }
    // `before` may fall inside the block or at its edge, which makes the move succeed without
    // changing anything.
    case 6: id = "sheet.moveColumns"; return {{"cols", col + ":" + col2}, {"before", pick(0, 14)}};
    case 8:
    case 9: {
      // Copied (or cut) rows, or a copied block, inserted elsewhere.
      const bool block = kind == 8 && pick(0, 1) == 1;
      const std::string source = block ? col + std::to_string(r) + ":" + col2 + std::to_string(r + n - 1) : rows;
      a.ok(kind == 9 ? "edit.cut" : "edit.copy", {{"range", source}});
      id = "home.insertCopiedCells";
      return {{"at", core::addr::col_to_letters(pick(0, 10)) + std::to_string(pick(1, 20))}};
    }
    // Kind 7 inserts rows on the second sheet, so formulas on Sheet1 such as H5 must follow a
    // change made elsewhere.
    default: id = "home.insertRows"; return {{"rows", rows}, {"sheet", "Other"}};
  }
}

TEST(StructRandom, EditsMatchAFreshRecalculationAndUndoExactly) {
  // Each seed starts from a new workbook, and its 25 edits build on one another, since every step
  // ends in the edited state.
  for (unsigned seed : {1u, 2u, 3u}) {
    Agent a;
    build(a);
    std::mt19937 rnd(seed);
    for (int step = 0; step < 25; ++step) {
      std::string id;
      const json params = random_edit(a, rnd, id);
      // Names the seed, step, command and parameters, enough to find the failing edit again.
      const std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + id + " " + params.dump();
      const auto before = a.doc().workbook;
      const std::string before_text = dump(*before);
      auto r = a.session.run(id, params);
      // A refusal is a valid outcome, for example when an edit would cut a table apart, but it
      // must leave the workbook as it was.
      if (!r) {
        EXPECT_EQ(a.doc().workbook, before) << what << ": " << r.error();
        continue;
      }
      const auto after = a.doc().workbook;
      expect_fresh_values(*after, what);
      // Column i of a table has its header at the range's first row, i columns from the left, and
      // that cell must still hold the column's name.
      for (const auto& t : after->sheets[0]->tables)
        for (std::size_t i = 0; i < t.columns.size(); ++i)
          EXPECT_EQ(after->sheets[0]->value({t.range.start.row, static_cast<std::uint32_t>(t.range.start.col + i)}),
                    Value(t.columns[i].name))
              << what;
      // An edit that changes nothing adds no undo step, so an undo here would take back an earlier
      // edit.
      if (after == before) continue;
      a.ok("edit.undo");
      for (std::size_t s = 0; s < before->sheets.size(); ++s)
        EXPECT_TRUE(a.wb().sheets[s]->cells.diff(before->sheets[s]->cells).empty()) << what;
      EXPECT_EQ(dump(a.wb()), before_text) << what;
      // Redo must restore the same state the edit made, and the next step goes on from it.
      a.ok("edit.redo");
      EXPECT_EQ(a.doc().workbook, after) << what;
    }
  }
}

}  // namespace sheet_struct_random_test
