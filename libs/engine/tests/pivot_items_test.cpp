// Calculated fields, sort, item filters, date grouping, collapse, PivotCharts and
// recommended PivotTables, as an agent drives them.
#include "core/text.h"
#include "engine/pivot.h"
#include "pivot_test_util.h"

namespace pivot_items_test {

using engine_test::Agent;
using engine_test::json;
using pivot_test::text;

// Region/Product/Date/Sales in A1:D5, one region left empty; report of Region by Sales at F3.
void fill(Agent& a) {
  const char* rows[][4] = {{"Region", "Product", "Date", "Sales"},
                           {"East", "A", "2024-01-05", "10"},
                           {"West", "B", "2024-02-05", "20"},
                           {"East", "B", "2024-03-05", "30"},
                           {"", "A", "2024-04-05", "40"}};
  pivot_test::put_rows(a, rows);
  // With three regions the report takes F3:G7: headings in row 3, East, West and (blank) in rows 4
  // to 6, and the grand total in row 7. Many cell checks below count on this layout.
  a.ok("insert.pivotTable",
       {{"source", "A1:D5"}, {"destination", "Sheet1!F3"}, {"rows", {"Region"}}, {"values", {"Sales"}}});
}

// This refers to the live record, so the tests call it again after a command instead of keeping
// the reference.
const model::features::PivotTable& pt(Agent& a, std::size_t sheet = 0) { return a.sheet(sheet).pivots.at(0); }

// A refusal leaves the record, its report and the undo history as they were.
void refused(Agent& a, std::string_view id, const json& params, std::string_view message) {
  // `auto` drops the reference and copies the record; with a reference the later comparison would
  // be of the record with itself.
  const auto before = pt(a);
  // Comparing the address means that even swapping in a workbook with equal contents counts as a
  // change.
  const auto* book = a.doc().workbook.get();
  const auto steps = a.doc().undo.size();
  EXPECT_EQ(a.fails(id, params), message) << params.dump();
  EXPECT_EQ(pt(a), before);
  EXPECT_EQ(a.doc().workbook.get(), book);
  EXPECT_EQ(a.doc().undo.size(), steps);
}

TEST(PivotCalculatedField, AddChangeDeleteAndRefusals) {
  Agent a;
  fill(a);
  const auto steps = a.doc().undo.size();
  // The padded name is stored trimmed and the formula gains its leading equals sign. As `values`
  // is not given, the new field is also placed in the Values area, which widens the report from G
  // to H.
  json r = a.ok("pivot.calculatedField", {{"name", " Commission "}, {"formula", "Sales/10"}});
  EXPECT_EQ(r, (json{{"calculatedFields", {{{"formula", "=Sales/10"}, {"name", "Commission"}}}},
                     {"formula", "=Sales/10"},
                     {"name", "Commission"},
                     {"range", "F3:H7"}}));
  EXPECT_EQ(a.doc().undo.size(), steps + 1);
  EXPECT_EQ(text(a, "H3"), "Sum of Commission");
  // Each result is a tenth of the Sales sum: East has 10 + 30 = 40 and gives 4, West 20 gives 2,
  // the blank region 40 gives 4, and the total 100 gives 10.
  for (auto [cell, want] : {std::pair{"H4", "4"}, {"H5", "2"}, {"H6", "4"}, {"H7", "10"}}) EXPECT_EQ(text(a, cell), want);

  // Names match without regard to case, so this changes the existing field. The reply repeats the
  // name as passed while the record keeps its first spelling, and the total becomes 100 / 5 = 20.
  r = a.ok("pivot.calculatedField", {{"name", "commission"}, {"formula", "=Sales/5"}});
  EXPECT_EQ(r["name"], "commission");
  EXPECT_EQ(pt(a).calculated_fields.size(), 1u);
  EXPECT_EQ(pt(a).calculated_fields[0].name, "Commission");
  EXPECT_EQ(pt(a).values.size(), 2u);
  EXPECT_EQ(text(a, "H7"), "20");

  // A source column already owns this name, and the clash is found despite the different case.
  refused(a, "pivot.calculatedField", {{"name", "sales"}, {"formula", "=1"}}, "PivotTable field name already exists.");
  refused(a, "pivot.calculatedField", {{"name", "X"}, {"formula", "=A1*2"}},
          "invalid parameters for `pivot.calculatedField`: A calculated field can't refer to cells or tables; use field "
          "names.");
  refused(a, "pivot.calculatedField", {{"name", "X"}, {"formula", "=Foo*2"}},
          "invalid parameters for `pivot.calculatedField`: There's no field named 'Foo'.");
  // A and B form a chain in which B reads A. Pointing A back at B would close the loop, which is
  // what the next refusal checks. `values` false keeps both out of the report.
  a.ok("pivot.calculatedField", {{"name", "A"}, {"formula", "=Sales+1"}, {"values", false}});
  a.ok("pivot.calculatedField", {{"name", "B"}, {"formula", "=A+2"}, {"values", false}});
  refused(a, "pivot.calculatedField", {{"name", "A"}, {"formula", "=B+1"}},
          "invalid parameters for `pivot.calculatedField`: `A` refers to itself through its formula");
  // values true on an existing field does not place it.
  a.ok("pivot.calculatedField", {{"name", "A"}, {"formula", "=Sales+3"}});
  EXPECT_EQ(pt(a).values.size(), 2u);

  refused(a, "pivot.calculatedField", {{"name", "   "}, {"formula", "=1"}},
          "invalid parameters for `pivot.calculatedField`: `name` must be 1 to 255 characters");
  // One character over the limit of 255; the blank name above covers the lower end, since trimming
  // leaves it empty.
  refused(a, "pivot.calculatedField", {{"name", std::string(256, 'x')}, {"formula", "=1"}},
          "invalid parameters for `pivot.calculatedField`: `name` must be 1 to 255 characters");
  refused(a, "pivot.calculatedField", {{"name", "Y"}}, "invalid parameters for `pivot.calculatedField`: missing `formula`");
  refused(a, "pivot.calculatedField", {{"name", "Nope"}, {"delete", true}},
          "invalid parameters for `pivot.calculatedField`: no calculated field `Nope`");
  // Each character takes two bytes in UTF-8, so the name is 255 characters but 510 bytes. It is
  // accepted, which shows that the limit counts characters and not bytes.
  std::string wide;
  for (int i = 0; i < 255; ++i) wide += "\xC3\xA9";
  a.ok("pivot.calculatedField", {{"name", wide}, {"formula", "=1"}, {"values", false}});

  // Unlike a change, a delete replies with the stored spelling. It also takes the field out of
  // Values and clears the column it filled, so H3 is empty again.
  r = a.ok("pivot.calculatedField", {{"name", "COMMISSION"}, {"delete", true}});
  EXPECT_EQ(r["name"], "Commission");
  EXPECT_EQ(r["deleted"], true);
  EXPECT_EQ(pt(a).values.size(), 1u);
  EXPECT_EQ(text(a, "H3"), "");
}

TEST(PivotCalculatedField, LimitOf256) {
  Agent a;
  fill(a);
  auto& p = a.sheet_mut().pivots[0];
  // The loop starts at 1 and adds 255 fields directly to the record, so the command that follows
  // adds number 256, the last one allowed, and the next is refused.
  for (int i = 1; i < 256; ++i) p.calculated_fields.push_back({"C" + std::to_string(i), "=1"});
  a.ok("pivot.calculatedField", {{"name", "Last"}, {"formula", "=2"}, {"values", false}});
  refused(a, "pivot.calculatedField", {{"name", "More"}, {"formula", "=2"}},
          "A PivotTable can have at most 256 calculated fields.");
}

TEST(PivotCalculatedField, DialogRequestWithoutName) {
  Agent a;
  fill(a);
  // The existing name differs from the usual proposal in case alone, and the dialog must still
  // move on to Field2.
  a.sheet_mut().pivots[0].calculated_fields.push_back({"FIELD1", "=1"});
  const auto steps = a.doc().undo.size();
  // Earlier requests are dropped so that the count of one below belongs to this command.
  a.session.ui_requests.clear();
  // Without a name the command edits nothing: it returns null, adds no undo step and leaves a
  // request to open the dialog with its starting values.
  EXPECT_EQ(a.ok("pivot.calculatedField", json::object()), json(nullptr));
  EXPECT_EQ(a.doc().undo.size(), steps);
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  const auto* open = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests[0].v);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->dialog, "pivotCalculatedField");
  EXPECT_EQ(*open->params, (json{{"formula", "= 0"}, {"name", "Field2"}, {"pivot", "PivotTable1"}}));
}

TEST(PivotItems, SortFilterGroupCollapse) {
  Agent a;
  fill(a);
  // `Z-A` is accepted as a spelling of descending order. The empty region comes first here, while
  // ascending order puts it last.
  a.ok("pivot.sort", {{"field", "region"}, {"order", "Z-A"}});
  EXPECT_EQ(text(a, "F4"), "(blank)");
  EXPECT_EQ(text(a, "F5"), "West");
  EXPECT_EQ(text(a, "F6"), "East");
  // Leaving out `order` means ascending.
  a.ok("pivot.sort", {{"field", "Region"}});
  EXPECT_EQ(pt(a).rows[0].sort, model::features::PivotSort::Asc);
  refused(a, "pivot.sort", {{"field", "Region"}, {"order", "Up"}},
          "invalid parameters for `pivot.sort`: unknown order `up` (asc|desc|none)");
  // Sales is in the Values area alone at this point, and sorting applies to row and column fields.
  refused(a, "pivot.sort", {{"field", "Sales"}}, "invalid parameters for `pivot.sort`: `Sales` isn't in the rows or columns area");
  refused(a, "pivot.sort", json::object(), "invalid parameters for `pivot.sort`: missing `field`");

  // An empty list is an error, not a way to clear the filter; null does that further down.
  refused(a, "pivot.filter", {{"field", "Region"}, {"selected", json::array()}}, "You must select at least one item.");
  refused(a, "pivot.filter", {{"field", "Region"}, {"selected", 5}},
          "invalid parameters for `pivot.filter`: `selected` is a list of item labels or null");
  refused(a, "pivot.filter", {{"field", "Commission"}, {"selected", "x"}},
          "invalid parameters for `pivot.filter`: no field `Commission` in the source data");
  // A null entry stands for the empty item and is stored as "(blank)". Labels are stored as typed,
  // so "east" stays in lower case and still selects East, while the reply gives the field's own
  // spelling.
  EXPECT_EQ(a.ok("pivot.filter", {{"field", "region"}, {"selected", {"east", nullptr}}})["field"], "Region");
  EXPECT_EQ(pt(a).filters.at(0).selected, (std::vector<std::string>{"east", "(blank)"}));
  EXPECT_EQ(text(a, "F4"), "East");
  EXPECT_EQ(text(a, "F5"), "(blank)");
  // Numbers and booleans are turned into text labels. Neither names an existing region, and the
  // command accepts them all the same.
  a.ok("pivot.filter", {{"field", "Region"}, {"selected", {5, true}}});
  EXPECT_EQ(pt(a).filters.at(0).selected, (std::vector<std::string>{"5", "true"}));
  a.ok("pivot.filter", {{"field", "Region"}, {"selected", nullptr}});
  EXPECT_TRUE(pt(a).filters.empty());
  // A single string is accepted in place of a list. The filter is stored under the source column's
  // spelling, Sales.
  a.ok("pivot.filter", {{"field", "sales"}, {"selected", "100"}});
  ASSERT_EQ(pt(a).filters.size(), 1u);
  EXPECT_EQ(pt(a).filters[0].source_col, "Sales");
  // Leaving out `selected` keeps the Sales entry in the filters but without a selection, whereas
  // the explicit null for Region above left the filters empty.
  a.ok("pivot.filter", {{"field", "Sales"}});
  ASSERT_EQ(pt(a).filters.size(), 1u);
  EXPECT_FALSE(pt(a).filters[0].selected);
  refused(a, "pivot.filter", {{"field", "Region"}, {"selected", json(std::vector<int>(100'001, 1))}},
          "invalid parameters for `pivot.filter`: too many items");
  // The area is named because Sales is also a value field, which the later checks on "Total Sum of
  // Sales" still need.
  a.ok("pivot.removeField", {{"field", "Sales"}, {"area", "filters"}});

  // Region holds text, so it can't be grouped by years; asking for `none` on the same field is
  // accepted a few lines down.
  refused(a, "pivot.group", {{"field", "Region"}, {"by", "years"}}, "Cannot group that selection.");
  refused(a, "pivot.group", {{"field", "Date"}, {"by", "week"}},
          "invalid parameters for `pivot.group`: unknown grouping `week` (years|quarters|months|days|none)");
  refused(a, "pivot.group", {{"field", "Sales"}, {"by", "years"}},
          "invalid parameters for `pivot.group`: `Sales` isn't in the rows or columns area");
  a.ok("pivot.group", {{"field", "Region"}, {"by", "none"}});
  a.ok("pivot.addField", {{"field", "Date"}, {"area", "columns"}});
  // Without `by`, dates are grouped by months.
  a.ok("pivot.group", {{"field", "Date"}});
  EXPECT_EQ(pt(a).columns.at(0).date_group, model::features::PivotDateGroup::Months);
  // The singular and the capital letter are both accepted. January to March fall into Qtr1 and
  // April into Qtr2, so the report has two quarter columns before the grand total.
  a.ok("pivot.group", {{"field", "Date"}, {"by", "Quarter"}});
  EXPECT_EQ(text(a, "G4"), "Qtr1");
  EXPECT_EQ(text(a, "H4"), "Qtr2");
  EXPECT_EQ(text(a, "I4"), "Grand Total");
  // With a second value field the column totals are per value field.
  a.ok("pivot.calculatedField", {{"name", "Commission"}, {"formula", "Sales/10"}});
  // Each quarter now spans two columns, one per value field: Qtr1 starts at G, Qtr2 at I, and the
  // two totals take K and L.
  std::vector<std::string> heads;
  for (const char* c : {"G4", "I4", "K4", "L4"}) heads.push_back(text(a, c));
  EXPECT_EQ(heads, (std::vector<std::string>{"Qtr1", "Qtr2", "Total Sum of Sales", "Total Sum of Commission"}));
  a.ok("pivot.calculatedField", {{"name", "Commission"}, {"delete", true}});

  // With no items given, the field's items are all collapsed, and the reply lists them in report
  // order with the blank one last.
  EXPECT_EQ(a.ok("pivot.collapse", {{"field", "Region"}})["collapsed"], (json{"East", "West", "(blank)"}));
  // East is already collapsed under another case and isn't listed twice; 7 matches no item and is
  // dropped.
  EXPECT_EQ(a.ok("pivot.collapse", {{"field", "Region"}, {"items", {"east", 7}}})["collapsed"],
            (json{"East", "West", "(blank)"}));
  EXPECT_EQ(a.ok("pivot.collapse", {{"field", "Region"}, {"items", {"EAST"}}, {"collapse", false}})["collapsed"],
            (json{"West", "(blank)"}));
  // Both spellings name one item, so a single label is stored.
  a.ok("pivot.collapse", {{"field", "Date"}, {"items", {"Qtr1", "qtr1"}}});
  EXPECT_EQ(pt(a).columns[0].collapsed_items, (std::vector<std::string>{"Qtr1"}));
  // A new grouping gives the field different items, so the collapsed labels of the old one are
  // dropped.
  a.ok("pivot.group", {{"field", "Date"}, {"by", "years"}});
  EXPECT_TRUE(pt(a).columns[0].collapsed_items.empty());
  EXPECT_EQ(a.ok("pivot.collapse", {{"field", "Region"}, {"collapse", false}})["collapsed"], json::array());
  refused(a, "pivot.collapse", {{"field", "Sales"}},
          "invalid parameters for `pivot.collapse`: `Sales` isn't in the rows or columns area");
}

// The report at E1 as "label|value" lines, down to the end of its range.
std::vector<std::string> report(Agent& a) {
  std::vector<std::string> out;
  // The range's rows count from zero and cell names from one, hence the + 1 below. Columns E and F
  // are fixed, so this reads a report with one label column and one value column.
  const auto& range = pt(a).last_range;
  // A record without a report range gives no lines.
  if (!range) return out;
  for (std::uint32_t r = range->start.row; r <= range->end.row; ++r) {
    const std::string n = std::to_string(r + 1);
    out.push_back(text(a, "E" + n) + "|" + text(a, "F" + n));
  }
  return out;
}

// Region > Product rows: collapsing and expanding one, all or missing items, an item that
// a source edit removes, the last level, then undo and redo of every step and the state
// through a save and reopen in both workbook formats.
TEST(PivotCollapse, StateThroughEditsUndoRedoAndFiles) {
  Agent a;
  const char* rows[][4] = {{"Region", "Product", "Sales", ""},
                           {"East", "A", "10", ""},
                           {"East", "B", "20", ""},
                           {"West", "A", "30", ""},
                           {"West", "B", "40", ""}};
  pivot_test::put_rows(a, rows);
  a.ok("cell.set", {{"cell", "A6"}, {"input", "North"}});
  a.ok("cell.set", {{"cell", "B6"}, {"input", "A"}});
  a.ok("cell.set", {{"cell", "C6"}, {"input", "50"}});
  // A7 is left empty on purpose, so Product B with sales of 5 falls under the region shown as
  // "(blank)".
  a.ok("cell.set", {{"cell", "B7"}, {"input", "B"}});
  a.ok("cell.set", {{"cell", "C7"}, {"input", "5"}});
  a.ok("insert.pivotTable", {{"source", "A1:C7"},
                             {"destination", "Sheet1!E1"},
                             {"rows", {"Region", "Product"}},
                             {"values", {"Sales"}}});
  using Lines = std::vector<std::string>;
  struct State {
    Lines region, product, report;
  };
  // The state is read afresh on each call: both levels' collapsed lists and the report text, so a
  // list that changes without its report, or the reverse, is noticed.
  auto now = [&] { return State{pt(a).rows.at(0).collapsed_items, pt(a).rows.at(1).collapsed_items, report(a)}; };
  auto same = [](const State& got, const State& want, const std::string& at) {
    EXPECT_EQ(got.region, want.region) << at;
    EXPECT_EQ(got.product, want.product) << at;
    EXPECT_EQ(got.report, want.report) << at;
  };
  const Lines head = {"Row Labels|Sum of Sales"};
  auto with_head = [&](Lines body) {
    body.insert(body.begin(), head.begin(), head.end());
    // The total is 10 + 20 + 30 + 40 + 50 + 5 = 155. No step changes an amount, so collapsing
    // items or moving a record to another region must leave it alone.
    body.push_back("Grand Total|155");
    return body;
  };
  const State start{{},
                    {},
                    with_head({"East|30", "A|10", "B|20", "North|50", "A|50", "West|70", "A|30", "B|40", "(blank)|5",
                               "B|5"})};
  same(now(), start, "start");

  // `want` is the state after this step and the ones before it, so adding or moving a step means
  // working out the later states again.
  struct Step {
    const char* id;
    json params;
    State want;
  };
  // Labels keep the spelling that first collapsed them: "east" stays when the whole field is
  // collapsed next, and just the missing labels are added. Expanding matches in any case and
  // ignores "Nowhere". Once A6 becomes east, the refresh gives East 10 + 20 + 50 = 80, of which A
  // has 10 + 50 = 60.
  const Step steps[] = {
      {"pivot.collapse",
       {{"field", "Region"}, {"items", {"east"}}},
       {{"east"}, {}, with_head({"East|30", "North|50", "A|50", "West|70", "A|30", "B|40", "(blank)|5", "B|5"})}},
      {"pivot.collapse",
       {{"field", "region"}},
       {{"east", "North", "West", "(blank)"}, {}, with_head({"East|30", "North|50", "West|70", "(blank)|5"})}},
      {"pivot.collapse",
       {{"field", "Region"}, {"items", {"WEST", "Nowhere"}}, {"collapse", false}},
       {{"east", "North", "(blank)"}, {}, with_head({"East|30", "North|50", "West|70", "A|30", "B|40", "(blank)|5"})}},
      // North leaves the source: its label stays listed and names nothing once refreshed.
      {"cell.set",
       {{"cell", "A6"}, {"input", "east"}},
       {{"east", "North", "(blank)"}, {}, with_head({"East|30", "North|50", "West|70", "A|30", "B|40", "(blank)|5"})}},
      {"pivot.refresh",
       json::object(),
       {{"east", "North", "(blank)"}, {}, with_head({"East|80", "West|70", "A|30", "B|40", "(blank)|5"})}},
      // The last level has nothing under its items to hide.
      {"pivot.collapse",
       {{"field", "Product"}},
       {{"east", "North", "(blank)"}, {"A", "B"}, with_head({"East|80", "West|70", "A|30", "B|40", "(blank)|5"})}},
      {"pivot.collapse",
       {{"field", "Region"}, {"collapse", false}},
       {{}, {"A", "B"}, with_head({"East|80", "A|60", "B|20", "West|70", "A|30", "B|40", "(blank)|5", "B|5"})}},
  };
  for (const Step& s : steps) {
    json r = a.ok(s.id, s.params);
    if (std::string_view(s.id) == "pivot.collapse") {
      // The reply lists the labels of the field that was named, so the expected list is chosen by
      // field. The comparison ignores case because one step passes "region".
      const bool rows_field = core::text::iequals_ascii(s.params["field"].get<std::string>(), "Region");
      EXPECT_EQ(r["collapsed"], json(rows_field ? s.want.region : s.want.product)) << s.params.dump();
    }
    same(now(), s.want, std::string(s.id) + " " + s.params.dump());
  }
  // Undoing step i must bring back the result of the step before it, or the start for the first.
  // This relies on each step, including the cell edit and the refresh, making exactly one undo
  // entry.
  for (std::size_t i = std::size(steps); i-- > 0;) {
    a.ok("edit.undo");
    same(now(), i == 0 ? start : steps[i - 1].want, "undo of step " + std::to_string(i + 1));
  }
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    a.ok("edit.redo");
    same(now(), steps[i].want, "redo of step " + std::to_string(i + 1));
  }

  // The last step left Region's list empty, so the labels are stored as typed and in the order
  // given. Product's A and B remain collapsed but hide nothing.
  a.ok("pivot.collapse", {{"field", "Region"}, {"items", {"west", "EAST"}}});
  const State saved{{"west", "EAST"}, {"A", "B"}, with_head({"East|80", "West|70", "(blank)|5", "B|5"})};
  same(now(), saved, "before saving");
  // The program's own format keeps the lists as they are; xlsx keeps the items' collapsed
  // flags, which read back as the items' labels in item order.
  const std::pair<const char*, State> files[] = {
      {"json", saved}, {"xlsx", {{"East", "West"}, {"A", "B"}, saved.report}}};
  for (const auto& [format, want] : files) {
    auto bytes = a.ok("file.saveBytes", {{"format", format}});
    a.ok("file.open", {{"name", std::string("collapsed.") + format}, {"base64", bytes["base64"]}});
    // The refresh builds the report again from the loaded record and cells, so a collapsed state
    // lost in the file would show in the lines and not just in the lists.
    a.ok("pivot.refresh", {{"pivot", "PivotTable1"}});
    same(now(), want, format);
    // The reopened copy is closed so that the next format is not saved from it.
    a.ok("file.close", {{"force", true}});
  }
}

// Collapsing every item indexes the field, and the report that follows orders its items
// by that index: each sort order gives what a plain refresh gives, for a level of many
// nodes and for one of few nodes among many items.
TEST(PivotCollapse, IndexedReportMatchesARefresh) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "Region"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "Item"}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "Sales"}});
  // As 37 and 100 share no factor, the items I0 to I99 each occur once, in scattered order: I0,
  // I37, I74, I11. Each of the five regions therefore holds 20 of the 100 items, and source order
  // differs from sorted order.
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i + 2);
    a.ok("cell.set", {{"cell", "A" + n}, {"input", "R" + std::to_string(i % 5)}});
    a.ok("cell.set", {{"cell", "B" + n}, {"input", "I" + std::to_string((i * 37) % 100)}});
    a.ok("cell.set", {{"cell", "C" + n}, {"input", std::to_string(i)}});
  }
  a.ok("insert.pivotTable", {{"source", "A1:C101"},
                             {"destination", "Sheet1!E1"},
                             {"rows", {"Region", "Item"}},
                             {"values", {"Sales"}}});
  for (const char* order : {"asc", "desc", "none"}) {
    a.ok("pivot.sort", {{"field", "Region"}, {"order", order}});
    a.ok("pivot.sort", {{"field", "Item"}, {"order", order}});
    // Item goes first, while the regions are still open and their items show in the report.
    // Collapsing Region would hide them.
    for (const char* field : {"Item", "Region"}) {
      a.ok("pivot.collapse", {{"field", field}});
      // The lines are copied before the refresh writes the report again.
      const auto indexed = report(a);
      a.ok("pivot.refresh");
      EXPECT_EQ(indexed, report(a)) << order << " " << field;
    }
    // Regions are opened again so that the next sort order starts with the items visible.
    a.ok("pivot.collapse", {{"field", "Region"}, {"collapse", false}});
  }
}

TEST(PivotChart, FollowsTheReport) {
  Agent a;
  fill(a);
  json r = a.ok("insert.pivotChart");
  // The chart's id is copied from the reply itself, so its value is not checked, just the rest of
  // the object.
  EXPECT_EQ(r, (json{{"chart", r["chart"]}, {"pivot", "PivotTable1"}, {"series", 1}}));
  ASSERT_EQ(a.sheet().charts.size(), 1u);
  const auto& c = a.sheet().charts[0];
  EXPECT_EQ(c.kind, model::features::ChartKind::ColumnClustered);
  // The report ends at column G; the default position leaves column H free and lines up with the
  // report's top row.
  EXPECT_EQ(c.anchor.cell, engine_test::at("I3"));
  EXPECT_EQ(c.anchor.width, 480);
  EXPECT_EQ(c.anchor.height, 288);
  EXPECT_EQ(c.title, "Total");
  EXPECT_EQ(c.legend, model::features::LegendPos::Bottom);
  EXPECT_TRUE(c.gridlines);
  EXPECT_EQ(c.style, 1u);
  EXPECT_EQ(c.pivot, "Sheet1!PivotTable1");
  ASSERT_EQ(c.series.size(), 1u);
  EXPECT_EQ(c.series[0].name, "\"Sum of Sales\"");
  // Rows 4 to 6 hold the regions. The heading in row 3 and the grand total in row 7 stay out of
  // the series.
  EXPECT_EQ(c.series[0].values, "Sheet1!$G$4:$G$6");
  EXPECT_EQ(c.series[0].categories, "Sheet1!$F$4:$F$6");

  // The existing chart is updated along with the report: two value fields give two series, and two
  // quarters by two value fields then give four.
  a.ok("pivot.calculatedField", {{"name", "Commission"}, {"formula", "Sales/10"}});
  EXPECT_EQ(a.sheet().charts[0].series.size(), 2u);
  a.ok("pivot.addField", {{"field", "Date"}, {"area", "columns"}});
  a.ok("pivot.group", {{"field", "Date"}, {"by", "quarters"}});
  EXPECT_EQ(a.sheet().charts[0].series.size(), 4u);

  // A cell inside the report can name the PivotTable. The width of 5 is raised to 10 and the
  // height of 50000 is cut to 10,000, while an explicit null title means no title.
  json pie = a.ok("insert.pivotChart", {{"pivot", "Sheet1!$G$5"}, {"type", "pie"}, {"width", 5}, {"height", 50000},
                                        {"title", nullptr}, {"at", "Sheet1!Q2"}});
  const auto& p = a.sheet().charts.back();
  EXPECT_EQ(pie["series"], 4);
  EXPECT_EQ(p.kind, model::features::ChartKind::Pie);
  EXPECT_EQ(p.legend, model::features::LegendPos::Right);
  EXPECT_FALSE(p.gridlines);
  EXPECT_FALSE(p.title);
  EXPECT_EQ(p.anchor.width, 10);
  EXPECT_EQ(p.anchor.height, 10'000);
  EXPECT_EQ(p.anchor.cell, engine_test::at("Q2"));
  // A title that isn't text is not an error; the chart gets "Chart Title" instead.
  EXPECT_EQ(a.ok("insert.pivotChart", {{"title", 7}})["series"], 4);
  EXPECT_EQ(a.sheet().charts.back().title, "Chart Title");

  const auto steps = a.doc().undo.size();
  EXPECT_EQ(a.fails("insert.pivotChart", {{"pivot", "Sheet1!Z99"}}),
            "invalid parameters for `insert.pivotChart`: Sheet1!Z99 is not in a PivotTable");
  a.ok("home.insertSheet", {{"name", "Other"}});
  EXPECT_EQ(a.fails("insert.pivotChart", {{"pivot", "Sheet1!F3"}, {"at", "Other!H2"}}),
            "invalid parameters for `cell`: `Other!H2` for `at` names a sheet other than the one this command works on");
  // The one extra step is the inserted sheet; the two refused charts added none.
  EXPECT_EQ(a.doc().undo.size(), steps + 1);
}

TEST(PivotChart, FromAnotherSheetAndRefusals) {
  Agent a;
  fill(a);
  a.ok("home.insertSheet", {{"name", "Other"}});
  a.ok("sheet.activate", {{"sheet", "Other"}});
  // The index is looked up by name, so the test does not depend on where the new sheet was
  // inserted.
  const std::size_t pivot_sheet = a.wb().sheet_index("Sheet1").value();
  // The chart belongs on the PivotTable's sheet, not the active one, so `at` may name Sheet1 while
  // Other is active.
  a.ok("insert.pivotChart", {{"pivot", "'Sheet1'!F4"}, {"at", "Sheet1!K2"}});
  EXPECT_EQ(a.sheet(pivot_sheet).charts.size(), 1u);
  EXPECT_EQ(a.sheet(pivot_sheet).charts[0].anchor.cell, engine_test::at("K2"));
  a.ok("sheet.activate", {{"sheet", "Sheet1"}});
  a.ok("pivot.removeField", {{"field", "Sales"}});
  EXPECT_EQ(a.fails("insert.pivotChart"),
            "Add a field to the Values area and one to Rows or Columns before creating a PivotChart.");
  // Values is still empty here, so both refusals could apply; the missing report range is reported
  // first.
  a.sheet_mut(pivot_sheet).pivots[0].last_range.reset();
  EXPECT_EQ(a.fails("insert.pivotChart", {{"pivot", "PivotTable1"}}), "Refresh the PivotTable before adding a PivotChart.");
}

// Region (4 values over 100 records), Sales, Units, Date; optionally Product (10 values) after Region.
void fill_records(Agent& a, bool product) {
  std::vector<std::string> heads = {"Region"};
  if (product) heads.push_back("Product");
  for (const char* h : {"Sales", "Units", "Date"}) heads.push_back(h);
  // Cells are addressed by row and column counted from zero, so the headings land in row 1.
  for (std::size_t c = 0; c < heads.size(); ++c) a.sheet_mut().set_value({0, static_cast<std::uint32_t>(c)}, core::value::Value::text(heads[c]));
  const char* regions[] = {"East", "West", "North", "South"};
  const char* dates[] = {"2024-02-01", "2024-05-01", "2024-08-01", "2024-11-01"};
  for (std::uint32_t r = 1; r <= 100; ++r) {
    std::uint32_t c = 0;
    a.sheet_mut().set_value({r, c++}, core::value::Value::text(regions[r % 4]));
    if (product) a.sheet_mut().set_value({r, c++}, core::value::Value::text("P" + std::to_string(r % 10)));
    a.sheet_mut().set_value({r, c++}, core::value::Value::number(r));
    a.sheet_mut().set_value({r, c++}, core::value::Value::number(2));
    // Dates go through the command so that they are read as typed input. Integer division gives
    // records 1 to 25 the first date, 26 to 50 the second and so on, one date per quarter. By now
    // `c` has moved on to the Date column.
    a.ok("cell.set", {{"cell", core::addr::CellRef{r, c}.a1()}, {"input", dates[(r - 1) / 25]}});
  }
}

std::vector<std::string> titles(const json& r) {
  std::vector<std::string> out;
  for (const auto& s : r["suggestions"]) out.push_back(s["title"]);
  return out;
}

TEST(PivotRecommended, RulesAndApply) {
  Agent a;
  fill_records(a, false);
  json r = a.ok("insert.recommendedPivotTables", {{"source", "A1:D101"}});
  EXPECT_EQ(r["source"], "Sheet1!$A$1:$D$101");
  EXPECT_EQ(titles(r), (std::vector<std::string>{"Sum of Sales by Region", "Sum of Sales by Date (quarters)",
                                                 "Sum of Sales and Units by Region", "Count of Region by Region"}));
  EXPECT_EQ(r["suggestions"][1],
            (json{{"index", 1},
                  {"title", "Sum of Sales by Date (quarters)"},
                  {"rows", {{{"field", "Date"}, {"group", "quarters"}}}},
                  {"columns", json::array()},
                  {"values", {{{"field", "Sales"}, {"func", "sum"}}}}}));
  EXPECT_EQ(r["suggestions"][0]["rows"], (json{"Region"}));
  // A negative index or a string is treated as no request to apply, so the reply is the list of
  // suggestions.
  for (json bad : {json(-1), json("0")})
    EXPECT_EQ(a.ok("insert.recommendedPivotTables", {{"source", "A1:D101"}, {"apply", bad}}).count("suggestions"), 1u);
  const auto steps = a.doc().undo.size();
  // The four suggestions are numbered 0 to 3, so 4 is the first index out of range, and here it is
  // refused instead of ignored.
  EXPECT_EQ(a.fails("insert.recommendedPivotTables", {{"source", "A1:D101"}, {"apply", 4}}),
            "invalid parameters for `insert.recommendedPivotTables`: no suggestion with that index");
  EXPECT_EQ(a.doc().undo.size(), steps);
  json applied =
      a.ok("insert.recommendedPivotTables", {{"source", "A1:D101"}, {"apply", 1}, {"destination", "Sheet1!G2"}});
  // Six rows: the heading, four quarters and the grand total.
  EXPECT_EQ(applied["range"], "G2:H7");
  EXPECT_EQ(applied["suggestion"]["index"], 1);
  EXPECT_EQ(a.sheet().pivots.at(0).rows.at(0).date_group, model::features::PivotDateGroup::Quarters);

  // A second agent starts from an empty workbook; the extra Product column adds one suggestion
  // that combines both categories.
  Agent b;
  fill_records(b, true);
  json five = b.ok("insert.recommendedPivotTables", {{"source", "A1:E101"}});
  EXPECT_EQ(titles(five), (std::vector<std::string>{"Sum of Sales by Region", "Sum of Sales by Region and Product",
                                                    "Sum of Sales by Date (quarters)", "Sum of Sales and Units by Region",
                                                    "Count of Region by Region"}));
}

TEST(PivotRecommended, FieldKinds) {
  struct Case {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> titles;
  };
  // Two number columns leave nothing to group by, so the suggestion is a plain sum. With text
  // alone there is nothing to add up, so the first column is counted.
  const Case cases[] = {
      {{{"N", "M"}, {"1", "2"}, {"3", "4"}}, {"Sum of N"}},
      {{{"T", "U"}, {"a", "x"}, {"a", "y"}, {"b", "y"}}, {"Count of T by T"}},
      // Every order number differs: no category once there are three records.
      {{{"Order", "Sales"}, {"o1", "1"}, {"o2", "2"}, {"o3", "3"}}, {"Sum of Sales"}},
      {{{"Order", "Sales"}, {"o1", "1"}, {"o2", "2"}}, {"Sum of Sales by Order", "Count of Order by Order"}},
  };
  for (const auto& c : cases) {
    Agent a;
    for (std::size_t r = 0; r < c.cells.size(); ++r)
      for (std::size_t k = 0; k < c.cells[r].size(); ++k)
        a.ok("cell.set", {{"cell", core::addr::CellRef{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(k)}.a1()},
                          {"input", c.cells[r][k]}});
    // No source is passed below, so the data has to be found from the selected cell A1.
    a.ok("selection.set", {{"range", "A1"}});
    EXPECT_EQ(titles(a.ok("insert.recommendedPivotTables")), c.titles) << c.cells[0][0];
  }
  // A heading without records yields no suggestions, so even index 0 is out of range.
  Agent empty;
  empty.ok("cell.set", {{"cell", "A1"}, {"input", "Only"}});
  EXPECT_EQ(empty.fails("insert.recommendedPivotTables", {{"source", "A1:A1"}, {"apply", 0}}),
            "invalid parameters for `insert.recommendedPivotTables`: no suggestion with that index");
}

TEST(PivotSummarize, FromATable) {
  Agent a;
  const char* rows[][2] = {{"Region", "Sales"}, {"East", "1"}, {"West", "2"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c)
      a.ok("cell.set", {{"cell", std::string(1, char('A' + c)) + std::to_string(r + 1)}, {"input", rows[r][c]}});
  // The table is added directly to the sheet. It shares its name with the Sales column, and the
  // replies below must give the table's name as the source.
  model::features::Table t;
  t.id = 9;
  t.name = "Sales";
  t.range = engine_test::rng("A1:B3");
  t.header_row = true;
  a.sheet_mut().tables.push_back(t);
  a.ok("home.insertSheet", {{"name", "Sheet2"}});
  a.ok("sheet.activate", {{"sheet", "Sheet1"}});
  // D9 lies outside the table's A1:B3, so with no table named the command is unavailable.
  a.ok("selection.set", {{"range", "D9"}});
  const std::string unavailable = "command `table.summarizePivot` is not available right now: select a cell in a table";
  EXPECT_EQ(a.fails("table.summarizePivot"), unavailable);
  a.ok("selection.set", {{"range", "A2"}});
  // The selection is now inside the table, yet an unknown name is still refused: a named table
  // takes precedence over the selected one.
  EXPECT_EQ(a.fails("table.summarizePivot", {{"table", "Nope"}}), unavailable);
  // The table is found in any case, and the reply gives its stored name.
  json r = a.ok("table.summarizePivot", {{"table", "sales"}, {"destination", "Sheet2!B2"}, {"rows", {"Region"}}});
  EXPECT_EQ(r["source"], "Sales");
  EXPECT_EQ(r["sheet"], "Sheet2");
  EXPECT_EQ(r["anchor"], "B2");
  a.ok("sheet.activate", {{"sheet", "Sheet1"}});
  a.ok("selection.set", {{"range", "B3"}});
  // With no `table` given, the one around the selected B3 is used.
  EXPECT_EQ(a.ok("table.summarizePivot", {{"destination", "Sheet1!E2"}})["source"], "Sales");
}

TEST(PivotItems, EachSuccessIsOneUndoStep) {
  const std::pair<const char*, json> cases[] = {
      {"pivot.sort", {{"field", "Region"}, {"order", "manual"}}},
      {"pivot.filter", {{"field", "Region"}, {"selected", "East"}}},
      {"pivot.group", {{"field", "Region"}, {"by", "none"}}},
      {"pivot.collapse", {{"field", "Region"}}},
      {"pivot.calculatedField", {{"name", "Half"}, {"formula", "Sales/2"}}},
      {"insert.pivotChart", json::object()},
      {"insert.recommendedPivotTables", {{"source", "A1:D5"}, {"apply", 0}, {"destination", "Sheet1!M3"}}},
  };
  for (const auto& [id, params] : cases) {
    // Each case gets a fresh workbook, so no command sees what another left behind.
    Agent a;
    fill(a);
    const auto before = a.wb().sheets;
    const auto steps = a.doc().undo.size();
    a.ok(id, params);
    EXPECT_EQ(a.doc().undo.size(), steps + 1) << id;
    a.ok("edit.undo");
    // Checked with ASSERT since the lines below read the sheets, and a sheet left over after undo
    // would show here.
    ASSERT_EQ(a.wb().sheets.size(), before.size()) << id;
    EXPECT_EQ(a.sheet().pivots, before[0]->pivots) << id;
    EXPECT_EQ(a.sheet().charts, before[0]->charts) << id;
  }
}

TEST(PivotChart, DefaultAnchorStopsAtTheLastColumn) {
  Agent a;
  const char* rows[][2] = {{"Region", "Sales"}, {"East", "1"}, {"West", "2"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c)
      a.ok("cell.set", {{"cell", std::string(1, char('A' + c)) + std::to_string(r + 1)}, {"input", rows[r][c]}});
  // The report fills the sheet's last two columns, so there is no room to its right for the usual
  // gap.
  EXPECT_EQ(a.ok("insert.pivotTable", {{"source", "A1:B3"}, {"destination", "Sheet1!XFC3"}, {"rows", {"Region"}},
                                       {"values", {"Sales"}}})["range"],
            "XFC3:XFD6");
  a.ok("insert.pivotChart", {{"pivot", "XFD4"}});
  // Counting from zero, the usual two columns past the report's last one would be 16,383 + 2 =
  // 16,385; the position is held at 16,383, which is XFD, and stays in row 3.
  EXPECT_EQ(a.sheet().charts.at(0).anchor.cell, (core::addr::CellRef{2, 16'383}));
}

}  // namespace pivot_items_test
