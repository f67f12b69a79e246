#include <algorithm>

#include "cmd/data_parts.h"
#include "model/features.h"
#include "test_util.h"

namespace data_filter_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

json col(std::initializer_list<json> values) {
  json rows = json::array();
  for (const auto& v : values) rows.push_back(json::array({v}));
  return rows;
}

// Header "H" in A1 and the values below it; the AutoFilter on A1:A{n+1}.
void filtered_column(Agent& a, std::initializer_list<json> values) {
  json rows = col(values);
  rows.insert(rows.begin(), json::array({"H"}));
  a.ok("range.setValues", {{"range", "A1"}, {"values", rows}});
  a.ok("selection.set", {{"range", "A1"}});
  EXPECT_EQ(a.ok("data.filter")["filter"], true);
}

std::vector<int> hidden(Agent& a) { return engine_test::hidden_rows(a.sheet()); }

TEST(Filter, ToggleOnAndOff) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse(R"([["H","I"],[1,2],[3,4]])")}});
  a.ok("selection.set", {{"range", "A1:B1"}});
  // A header row alone grows to the block below it.
  EXPECT_EQ(a.ok("data.filter"), (json{{"filter", true}, {"range", "A1:B3"}}));
  EXPECT_EQ(a.ok("data.filter"), (json{{"filter", false}}));
  EXPECT_EQ(a.ok("data.filter", {{"range", "A1:B1"}}), (json{{"filter", true}, {"range", "A1:B1"}}));
  EXPECT_EQ(a.ok("document.inspect")["sheets"][0]["autofilter"], "A1:B1");
}

TEST(Filter, TableButtonsToggle) {
  Agent a;
  model::features::Table t;
  t.name = "Sales";
  t.range = rng("A1:B4");
  t.header_row = true;
  t.filter_button = true;
  t.filter.emplace_back(0, model::features::FilterCriterion{model::features::FilterCriterion::Values{{"x"}, false}});
  a.sheet_mut().tables.push_back(t);
  a.sheet_mut().autofilter = model::features::AutoFilter{rng("D1:D5"), {}};
  a.sheet_mut().rows.set(2, {.hidden = true});   // hidden by the table's filter
  a.sheet_mut().rows.set(8, {.hidden = true});   // hidden by hand, outside
  a.ok("selection.set", {{"range", "B2"}});
  EXPECT_EQ(a.ok("data.filter"), json());
  EXPECT_FALSE(a.sheet().tables[0].filter_button);
  EXPECT_TRUE(a.sheet().tables[0].filter.empty());
  EXPECT_TRUE(a.sheet().autofilter.has_value());
  EXPECT_EQ(hidden(a), std::vector<int>{9});
  a.ok("data.filter");
  EXPECT_TRUE(a.sheet().tables[0].filter_button);
}

TEST(Filter, ValuesCriterion) {
  Agent a;
  filtered_column(a, {1.5, "APPLE", "pear", "#N/A", nullptr, "x"});
  a.sheet_mut().autofilter->range = rng("A1:A7");  // past the gap
  {
    auto& wb = a.doc().workbook_mut();
    auto two = wb.styles.derive(0, [](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create("0.00"); });
    wb.sheet_mut(0)->set_style(at("A2"), two);
  }
  auto r = a.ok("data.filterBy", {{"column", "A"}, {"values", {"1.50", "apple", "#n/a"}}});
  EXPECT_EQ(hidden(a), (std::vector<int>{4, 6, 7}));
  EXPECT_EQ(r, (json{{"hiddenRows", 3}}));
  a.ok("data.filterBy", {{"column", 0}, {"values", json::array()}, {"blanks", true}});
  EXPECT_EQ(hidden(a), (std::vector<int>{2, 3, 4, 5, 7}));
  a.ok("data.clearFilter");
  EXPECT_EQ(hidden(a), std::vector<int>{});
  EXPECT_TRUE(a.sheet().autofilter->criteria.empty());
}

TEST(Filter, ValuesFromJsonAndPrecedence) {
  Agent a;
  filtered_column(a, {10, 2.5, true, "x"});
  a.ok("data.filterBy", {{"column", "A"}, {"values", {10, 2.5, true, nullptr}}, {"custom", {{"op", ">"}}}, {"clear", false}});
  const auto& crit = a.sheet().autofilter->criteria;
  ASSERT_EQ(crit.size(), 1u);
  const auto* v = std::get_if<model::features::FilterCriterion::Values>(&crit[0].second.v);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->values, (std::vector<std::string>{"10", "2.5", "TRUE", ""}));
  EXPECT_EQ(hidden(a), std::vector<int>{5});
  // "clear" wins over everything.
  a.ok("data.filterBy", {{"column", "A"}, {"values", {10}}, {"clear", true}});
  EXPECT_TRUE(a.sheet().autofilter->criteria.empty());
  EXPECT_EQ(hidden(a), std::vector<int>{});
}

TEST(Filter, TopAndAverage) {
  struct Case {
    json params;
    std::vector<int> hidden;
  };
  // Rows 2..7 hold 5, 9, 9, 7, 1 and a text.
  const Case cases[] = {
      {{{"top", {{"count", 3}}}}, {2, 6, 7}},
      {{{"top", {{"count", 3}, {"bottom", true}}}}, {3, 4, 7}},
      {{{"top", {{"count", 50}, {"percent", true}}}}, {2, 6, 7}},
      {{{"top", json::object()}}, {7}},
      {{{"top", {{"count", 0}}}}, {2, 5, 6, 7}},
      {{{"aboveAverage", true}}, {2, 6, 7}},  // average 6.2
      {{{"aboveAverage", false}}, {3, 4, 5, 7}},
      {{{"aboveAverage", "yes"}}, {}},       // not a logical: removes the criterion
  };
  for (const auto& c : cases) {
    Agent a;
    filtered_column(a, {5, 9, 9, 7, 1, "t"});
    json params = c.params;
    params["column"] = "A";
    a.ok("data.filterBy", params);
    EXPECT_EQ(hidden(a), c.hidden) << c.params.dump();
  }
}

TEST(Filter, AverageEqualFailsBothWays) {
  for (bool above : {true, false}) {
    Agent a;
    filtered_column(a, {1, 2, 3});
    a.ok("data.filterBy", {{"column", "A"}, {"aboveAverage", above}});
    EXPECT_EQ(hidden(a), above ? (std::vector<int>{2, 3}) : (std::vector<int>{3, 4}));
  }
}

TEST(Filter, TopOnAColumnWithoutNumbers) {
  Agent a;
  filtered_column(a, {"a", "b"});
  a.ok("data.filterBy", {{"column", "A"}, {"top", {{"count", 3}}}});
  EXPECT_EQ(hidden(a), (std::vector<int>{2, 3}));
}

TEST(Filter, CustomConditions) {
  struct Case {
    json custom;
    std::vector<int> hidden;
  };
  // Rows 2..7: 5, 15, 10, abc, Apple, apples; row 8: axe; row 9: a*e
  const Case cases[] = {
      {{{"op", ">"}, {"value", 10}}, {2, 4}},  // the texts pass by text order
      {{{"op", ">="}, {"value", 10}, {"op2", "<="}, {"value2", 20}}, {2, 5, 6, 7, 8, 9}},
      {{{"op", "<"}, {"value", 6}, {"op2", ">"}, {"value2", 12}, {"and", false}}, {4}},  // texts sort above "12"
      {{{"value", "a*e"}}, {2, 3, 4, 5, 7}},
      {{{"op", "<>"}, {"value", "a*e"}}, {6, 8, 9}},
      {{{"value", "a~*e"}}, {2, 3, 4, 5, 6, 7, 8}},
      {{{"op", "beginsWith"}, {"value", "AP"}}, {2, 3, 4, 5, 8, 9}},
      {{{"op", "contains"}, {"value", "pl"}}, {2, 3, 4, 5, 8, 9}},
      {{{"op", "notContains"}, {"value", "pl"}}, {6, 7}},
      {{{"op", "endsWith"}, {"value", "E"}}, {2, 3, 4, 5, 7}},
      {{{"op", "=="}, {"value", 1}}, {}},
      {{{"op", "<"}, {"value", 11}, {"op2", 5}}, {3, 5, 6, 7, 8, 9}},  // op2 not a text: no second condition
  };
  for (const auto& c : cases) {
    Agent a;
    filtered_column(a, {5, 15, 10, "abc", "Apple", "apples", "axe", "a*e"});
    a.ok("data.filterBy", {{"column", "A"}, {"custom", c.custom}});
    EXPECT_EQ(hidden(a), c.hidden) << c.custom.dump();
  }
}

TEST(Filter, CustomComparesNumbersAsNumbers) {
  using core::value::Kind;
  using engine::cmd::data::custom_ok;
  EXPECT_TRUE(custom_ok(Kind::Number, "1,000", 1000, "=", "1000"));
  EXPECT_TRUE(custom_ok(Kind::Text, "abc", 0, ">", "10"));
  EXPECT_FALSE(custom_ok(Kind::Number, "9", 9, ">", " 10 "));
  EXPECT_FALSE(custom_ok(Kind::Number, "NaN", std::nan(""), "=", "1"));
  EXPECT_TRUE(custom_ok(Kind::Number, "NaN", std::nan(""), "<>", "1"));
}

TEST(FilterBy, ColumnsAndErrors) {
  Agent a;
  a.ok("range.setValues", {{"range", "B1"}, {"values", json::parse(R"([["R","C"],["East",1],["west",2],["North",3]])")}});
  a.ok("selection.set", {{"range", "B2"}});
  // No AutoFilter yet: made on the current region in the same command.
  auto before = a.doc().workbook;
  EXPECT_NE(a.fails("data.filterBy", {{"values", {"x"}}}).find("missing `column`"), std::string::npos);
  EXPECT_NE(a.fails("data.filterBy", {{"column", "A"}, {"values", {"x"}}}).find("column outside the filter range"),
            std::string::npos);
  EXPECT_EQ(a.doc().workbook, before);
  EXPECT_EQ(a.ok("data.filterBy", {{"column", "B"}, {"values", {"east", "WEST"}}}), (json{{"hiddenRows", 1}}));
  EXPECT_EQ(a.sheet().autofilter->range, rng("B1:C4"));
  EXPECT_EQ(a.ok("history.list")["undo"].size(), 2u);  // the two setValues/filter edits
  // Offsets count from the filter's first column; criteria on columns add up.
  a.ok("data.filterBy", {{"column", 1}, {"custom", {{"op", "<"}, {"value", 2}}}});
  EXPECT_EQ(hidden(a), (std::vector<int>{3, 4}));
  // A second criterion on a column replaces the first.
  a.ok("data.filterBy", {{"column", "B"}, {"values", {"North"}}});
  EXPECT_EQ(hidden(a), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(a.sheet().autofilter->criteria.size(), 2u);
  a.sheet_mut().rows.set(19, {.hidden = true});
  EXPECT_EQ(a.ok("data.filterBy", {{"column", "C"}, {"clear", true}})["hiddenRows"], 3);
}

// Refused in a table: nothing is toggled before the refusal.
TEST(FilterBy, InATableChangesNothing) {
  Agent a;
  model::features::Table t;
  t.name = "T";
  t.range = rng("A1:B3");
  t.header_row = true;
  a.sheet_mut().tables.push_back(t);
  a.ok("selection.set", {{"range", "A2"}});
  auto before = a.doc().workbook;
  EXPECT_EQ(a.fails("data.filterBy", {{"column", "A"}, {"values", {"x"}}}), "no filter");
  EXPECT_EQ(a.doc().workbook, before);
}

// Removing the AutoFilter shows every row of the sheet, not only those it hid; undo
// brings back exactly the rows and the filter it took away.
TEST(Filter, RemovingShowsEveryRow) {
  Agent a;
  filtered_column(a, {1, 2, 3, 4});
  a.sheet_mut().rows.set(9, {.hidden = true});  // by hand, below the filter
  {
    // A collapsed outline group inside the filter range: rows 4 and 5, summary row 6.
    auto& rows = a.sheet_mut().rows;
    rows.assign(3, 4, {.hidden = true, .outline = 1});
    rows.set(5, {.collapsed = true});
  }
  a.ok("data.filterBy", {{"column", "A"}, {"values", {"1", "3"}}});
  EXPECT_EQ(hidden(a), (std::vector<int>{3, 5, 10}));
  a.sheet_mut().rows.update(3, 3, [](model::features::LineInfo& i) { i.hidden = true; });  // collapse again by hand
  const auto rows_before = a.sheet().rows;
  const auto filter_before = a.sheet().autofilter;
  a.ok("selection.set", {{"range", "F20"}});  // the active cell far from the filter
  EXPECT_EQ(a.ok("data.filter"), (json{{"filter", false}}));
  EXPECT_EQ(hidden(a), std::vector<int>{});
  EXPECT_FALSE(a.sheet().autofilter.has_value());
  EXPECT_EQ(a.sheet().rows.get(3).outline, 1);  // only the hidden flags change
  EXPECT_FALSE(a.sheet().rows.contains(9));     // nothing left to say about row 10
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().rows, rows_before);
  EXPECT_EQ(a.sheet().autofilter, filter_before);
  a.ok("edit.redo");
  EXPECT_EQ(hidden(a), std::vector<int>{});
  EXPECT_FALSE(a.sheet().autofilter.has_value());
}

// A filter without criteria hid nothing, yet removing it still shows the rows hidden by hand.
TEST(Filter, RemovingAFilterWithoutCriteriaShowsRowsHiddenByHand) {
  Agent a;
  filtered_column(a, {1, 2});
  a.sheet_mut().rows.set(1, {.hidden = true});
  a.sheet_mut().rows.set(40, {.hidden = true});
  EXPECT_EQ(a.ok("data.filter"), (json{{"filter", false}}));
  EXPECT_EQ(hidden(a), std::vector<int>{});
  EXPECT_TRUE(a.sheet().rows.empty());
}

std::size_t default_runs(const model::features::LineMap& lines) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& run) {
    return run.second.info == model::features::LineInfo{};
  }));
}

// Filtering again and again keeps only the row records that say something: a row shown
// again holds no record unless it has other settings, so the row map stays as small as
// the hidden runs and the rows sized by hand.
TEST(Filter, RowsShownAgainKeepNoRecord) {
  Agent a;
  constexpr int kRows = 400;  // data in rows 2..401, row r holding (r - 2) % 4
  json data = json::array({json::array({"H"})});
  for (int i = 0; i < kRows; ++i) data.push_back(json::array({i % 4}));
  a.ok("range.setValues", {{"range", "A1"}, {"values", data}});
  a.ok("selection.set", {{"range", "A1"}});
  a.ok("data.filter");
  a.sheet_mut().rows.set(9, {.size = 30.f});     // row 10, sized by hand, inside the filter
  a.sheet_mut().rows.set(450, {.hidden = true});  // row 451, hidden by hand, below it
  const model::features::LineInfo sized{.size = 30.f};
  struct Step {
    const char* name;
    json shown;  // the values let through; null clears the column's criterion
  };
  const Step steps[] = {
      {"0", {"0"}}, {"1", {"1"}},       {"clear", nullptr}, {"2", {"2"}}, {"0 and 2", {"0", "2"}},
      {"3", {"3"}}, {"clear", nullptr}, {"1 and 3", {"1", "3"}}, {"0", {"0"}}, {"1", {"1"}},
      {"2", {"2"}}, {"3", {"3"}},       {"clear", nullptr},
  };
  for (int round = 0; round < 3; ++round)
    for (const auto& step : steps) {
      const std::string what = std::string(step.name) + " in round " + std::to_string(round);
      if (step.shown.is_null())
        a.ok("data.clearFilter");
      else
        a.ok("data.filterBy", {{"column", "A"}, {"values", step.shown}});
      std::vector<int> want;
      std::size_t hidden_runs = 0;
      for (int i = 0; i < kRows; ++i) {
        const bool shown = step.shown.is_null() ||
                           std::find(step.shown.begin(), step.shown.end(), std::to_string(i % 4)) != step.shown.end();
        if (shown) continue;
        if (want.empty() || want.back() != i + 1) ++hidden_runs;
        want.push_back(i + 2);
      }
      want.push_back(451);
      ASSERT_EQ(hidden(a), want) << what;
      const auto& rows = a.sheet().rows;
      EXPECT_EQ(default_runs(rows), 0u) << what;
      // The hidden runs, the by-hand row below and row 10 (on its own or split from a run).
      EXPECT_LE(rows.run_count(), hidden_runs + 3) << what;
      EXPECT_EQ(rows.get(9).size, sized.size) << what;
    }
  // Switching the filter off shows its rows and keeps no record for them either.
  a.ok("data.filterBy", {{"column", "A"}, {"values", {"1"}}});
  EXPECT_EQ(a.ok("data.filter"), (json{{"filter", false}}));
  const auto& rows = a.sheet().rows;
  EXPECT_EQ(default_runs(rows), 0u);
  EXPECT_LE(rows.run_count(), 2u);
  EXPECT_EQ(rows.get(9), sized);
}

TEST(Filter, ClearAndReapplyWithoutFilter) {
  Agent a;
  auto before = a.doc().workbook;
  EXPECT_EQ(a.ok("data.clearFilter"), json());
  EXPECT_EQ(a.ok("data.reapply"), json());
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(Filter, ReapplyFollowsNewValues) {
  Agent a;
  filtered_column(a, {1, 2, 3});
  a.ok("data.filterBy", {{"column", "A"}, {"custom", {{"op", ">"}, {"value", 1}}}});
  EXPECT_EQ(hidden(a), std::vector<int>{2});
  a.ok("cell.set", {{"cell", "A3"}, {"input", "0"}});
  EXPECT_EQ(hidden(a), std::vector<int>{2});  // editing does not re-filter
  a.ok("data.reapply");
  EXPECT_EQ(hidden(a), (std::vector<int>{2, 3}));
}

TEST(Filter, ColourCriteria) {
  Agent a;
  filtered_column(a, {1, 2, 3});
  {
    auto& wb = a.doc().workbook_mut();
    auto red = wb.styles.derive(0, [](model::style::Style& s) { s.fill.fg = model::style::Color::rgb(0xFF0000); });
    wb.sheet_mut(0)->set_style(at("A3"), red);
    wb.sheet_mut(0)->autofilter->criteria.emplace_back(
        0, model::features::FilterCriterion{model::features::FilterCriterion::FillColor{model::style::Color::rgb(0xFF0000)}});
  }
  a.ok("data.reapply");
  EXPECT_EQ(hidden(a), (std::vector<int>{2, 4}));
}

// SUBTOTAL over filtered rows follows the filter without any cell edit.
TEST(Filter, SubtotalsFollowVisibility) {
  Agent a;
  filtered_column(a, {1, 2, 3, 4});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=SUBTOTAL(9,A2:A5)"}});
  a.ok("cell.set", {{"cell", "C2"}, {"input", "=AGGREGATE(9,5,A2:A5)"}});
  a.ok("cell.set", {{"cell", "C3"}, {"input", "=C1*10"}});
  EXPECT_EQ(a.value("C1"), core::value::Value(10.0));
  a.ok("data.filterBy", {{"column", "A"}, {"custom", {{"op", ">"}, {"value", 2}}}});
  EXPECT_EQ(a.value("C1"), core::value::Value(7.0));
  EXPECT_EQ(a.value("C2"), core::value::Value(7.0));
  EXPECT_EQ(a.value("C3"), core::value::Value(70.0));
  a.ok("data.clearFilter");
  EXPECT_EQ(a.value("C1"), core::value::Value(10.0));
  a.ok("data.filterBy", {{"column", "A"}, {"values", {"1"}}});
  EXPECT_EQ(a.value("C1"), core::value::Value(1.0));
  a.ok("data.filter");  // removed: every row shows again
  EXPECT_EQ(a.value("C1"), core::value::Value(10.0));
}

// Sorting a filtered list keeps each row's hidden flag with its data.
TEST(Filter, SortKeepsFilteredRowsHidden) {
  Agent a;
  filtered_column(a, {3, 1, 2});
  a.ok("data.filterBy", {{"column", "A"}, {"values", {"1", "3"}}});
  EXPECT_EQ(hidden(a), std::vector<int>{4});  // the row of 2
  a.ok("data.sort", {{"range", "A1:A4"}, {"header", true}, {"keys", {{{"column", "A"}}}}});
  EXPECT_EQ(hidden(a), std::vector<int>{3});  // 2 now sits in row 3
  a.ok("data.reapply");
  EXPECT_EQ(hidden(a), std::vector<int>{3});
}

TEST(FilterValues, ListOrderAndChecks) {
  Agent a;
  filtered_column(a, {10, 9, "apple", "Apple", true, "#DIV/0!", nullptr, 10});
  a.sheet_mut().autofilter->range = rng("A1:A9");
  auto list = engine::cmd::data::filter_values(a.wb(), 0, 0);
  std::vector<std::string> texts;
  for (const auto& [t, shown] : list) {
    texts.push_back(t);
    EXPECT_TRUE(shown);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"9", "10", "Apple", "apple", "TRUE", "#DIV/0!", "(Blanks)"}));
  a.ok("data.filterBy", {{"column", "A"}, {"values", {"apple"}}});
  for (const auto& [t, shown] : engine::cmd::data::filter_values(a.wb(), 0, 0))
    EXPECT_EQ(shown, t == "apple" || t == "Apple") << t;
  EXPECT_TRUE(engine::cmd::data::filter_values(a.wb(), 0, 5).size() > 0);
  Agent none;
  EXPECT_TRUE(engine::cmd::data::filter_values(none.wb(), 0, 0).empty());
}

TEST(FilterValues, FormattedNumbers) {
  Agent a;
  filtered_column(a, {1.2, 1.4, 1.0000001, 1.0000002});
  {
    auto& wb = a.doc().workbook_mut();
    auto whole = wb.styles.derive(0, [](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create("0"); });
    auto three = wb.styles.derive(0, [](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create("0.000"); });
    wb.sheet_mut(0)->set_style(at("A2"), whole);
    wb.sheet_mut(0)->set_style(at("A3"), whole);
    wb.sheet_mut(0)->set_style(at("A4"), three);
    wb.sheet_mut(0)->set_style(at("A5"), three);
  }
  std::vector<std::string> texts;
  for (const auto& [t, shown] : engine::cmd::data::filter_values(a.wb(), 0, 0)) texts.push_back(t);
  // Equal to six decimals and shown alike: one entry; equal texts of other numbers: two.
  EXPECT_EQ(texts, (std::vector<std::string>{"1.000", "1", "1"}));
}


// A table's own filter: its header lists its values, and data.filterBy with the table's
// name filters its rows (never the totals row) without making an AutoFilter.
TEST(FilterBy, TableColumn) {
  Agent a;
  for (auto [cell, input] : {std::pair{"A1", "Fruit"}, {"B1", "N"}, {"A2", "pear"}, {"A3", "fig"}, {"A4", "pear"},
                             {"A5", "Total"}, {"D1", "Other"}, {"D2", "z"}})
    a.ok("cell.set", {{"cell", cell}, {"input", input}});
  model::features::Table t;
  t.name = "Fruit";
  t.range = rng("A1:B5");
  t.header_row = true;
  t.totals_row = true;
  t.filter_button = true;
  a.sheet_mut().tables.push_back(t);
  a.sheet_mut().autofilter = model::features::AutoFilter{rng("D1:D2"), {}};
  namespace d = engine::cmd::data;
  auto texts = [&](core::addr::CellRef header) {
    std::vector<std::string> out;
    for (const auto& [text, shown] : d::filter_values(a.wb(), 0, header)) out.push_back(text + (shown ? "" : "-"));
    return out;
  };
  EXPECT_EQ(texts(at("A1")), (std::vector<std::string>{"fig", "pear"}));
  EXPECT_EQ(texts(at("D1")), (std::vector<std::string>{"z"}));
  EXPECT_TRUE(texts(at("A2")).empty());  // not a header
  EXPECT_TRUE(texts(at("C1")).empty());

  const auto undo = a.doc().undo.size();
  EXPECT_EQ(a.ok("data.filterBy", {{"table", "fruit"}, {"column", "A"}, {"values", {"fig"}}})["hiddenRows"], 2);
  EXPECT_EQ(hidden(a), (std::vector<int>{2, 4}));
  EXPECT_EQ(a.doc().undo.size(), undo + 1);
  EXPECT_TRUE(a.sheet().autofilter->criteria.empty());
  ASSERT_EQ(a.sheet().tables[0].filter.size(), 1u);
  EXPECT_EQ(texts(at("A1")), (std::vector<std::string>{"fig", "pear-"}));
  a.ok("data.filterBy", {{"table", "Fruit"}, {"column", "A"}, {"clear", true}});
  EXPECT_TRUE(hidden(a).empty());
  EXPECT_TRUE(a.sheet().tables[0].filter.empty());

  auto before = a.doc().workbook;
  struct Case {
    json params;
    const char* why;
  } refused[] = {
      {{{"table", "Nope"}, {"column", "A"}, {"values", {"x"}}}, "no such table"},
      {{{"table", 3}, {"column", "A"}, {"values", {"x"}}}, "not a name"},
      {{{"table", "Fruit"}, {"column", "D"}, {"values", {"x"}}}, "outside the table"},
  };
  for (const auto& c : refused) {
    (void)a.fails("data.filterBy", c.params);
    EXPECT_EQ(a.doc().workbook, before) << c.why;
  }
  a.sheet_mut().tables[0].filter_button = false;
  EXPECT_EQ(a.fails("data.filterBy", {{"table", "Fruit"}, {"column", "A"}, {"values", {"x"}}}), "no filter");
  EXPECT_TRUE(texts(at("A1")).empty());
}

}  // namespace data_filter_test
