// data.forecastSheet through Session::run: the new sheet's table, formulas, statistics
// and chart, the parameters and their messages, and the sheet read back from xlsx.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "test_util.h"

namespace forecast_test {

namespace fs = std::filesystem;
using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using nlohmann::json;

constexpr const char* kId = "data.forecastSheet";

// Wraps a message in the prefix used for bad parameters. Refusals about the data itself, such as a
// timeline without a constant step, come without it, so those tests compare the bare text.
std::string invalid(std::string_view message) {
  return "invalid parameters for `data.forecastSheet`: " + std::string(message);
}

// Month / Sales in A1:B13: twelve points with a trend and a season of four.
struct History {
  Agent a;
  // The cells are set in the model directly, not through commands. The header moves the data down
  // by one row: twelve points fill rows 2 to 13 with it and rows 1 to 12 without it.
  explicit History(std::size_t points = 12, bool header = true) {
    auto& s = a.sheet_mut();
    std::uint32_t row = 0;
    if (header) {
      s.set_value(at("A1"), Value::text("Month"));
      s.set_value(at("B1"), Value::text("Sales"));
      row = 1;
    }
    static const double season[4] = {3, -1, 4, -2};
    for (std::size_t i = 0; i < points; ++i, ++row) {
      s.set_value({row, 0}, Value::number(static_cast<double>(i + 1)));
      // A trend of 2.5 for each point plus a repeating offset: the values start 103, 101.5, 109,
      // 105.5, and the fifth point begins the next season with 113.
      s.set_value({row, 1}, Value::number(100 + 2.5 * static_cast<double>(i) + season[i % 4]));
    }
  }
  json run(const json& p) { return a.ok(kId, p); }
  std::string fails(const json& p) { return a.fails(kId, p); }
  // An empty string stands both for a missing cell and for one without a formula. Sheet 0 is the
  // default because the forecast sheet is inserted before the active one, which is the first in
  // most tests here.
  std::string formula(std::string_view cell, std::size_t sheet = 0) {
    const auto* c = a.cell(cell, sheet);
    return c && c->formula ? std::string(c->formula->text()) : std::string();
  }
};

TEST(ForecastSheet, BuildsTheSheetFromARange) {
  History h;
  auto r = h.run({{"range", "A1:B13"}});
  // Neither `periods` nor `end` is given, and twelve rows of history then get four forecast steps.
  EXPECT_EQ(r, (json{{"chart", 1}, {"history", 12}, {"periods", 4}, {"sheet", "Sheet2"}, {"table", "Table1"}}));
  const auto& wb = h.a.wb();
  ASSERT_EQ(wb.sheets.size(), 2u);
  // The new sheet takes the place of the active one and becomes active itself; the source moves to
  // index 1.
  EXPECT_EQ(wb.sheets[0]->name, "Sheet2");
  EXPECT_EQ(wb.active_sheet, 0u);
  EXPECT_EQ(h.a.doc().sheet_selections.size() >= 1, true);
  EXPECT_EQ(h.a.value("A1").display(), "Month");
  EXPECT_EQ(h.a.value("B1").display(), "Sales");
  EXPECT_EQ(h.a.value("C1").display(), "Forecast(Sales)");
  EXPECT_EQ(h.a.value("D1").display(), "Lower Confidence Bound(Sales)");
  EXPECT_EQ(h.a.value("E1").display(), "Upper Confidence Bound(Sales)");
  EXPECT_EQ(h.a.value("A13").as_number(), 12);
  EXPECT_EQ(h.a.value("A14").as_number(), 13);
  EXPECT_EQ(h.a.value("A17").as_number(), 16);
  // In the last row of history the forecast and both bounds repeat the actual value. The lines of
  // the chart therefore start from a shared point instead of leaving a gap.
  EXPECT_EQ(h.formula("C13"), "B13");
  EXPECT_EQ(h.formula("D13"), "C13");
  EXPECT_EQ(h.formula("E13"), "C13");
  // Row 14 is the first forecast row. The two ranges are absolute, so they stay on the history
  // while the target cell changes from row to row. The last two arguments are the season, 1 for
  // automatic, and the filling of missing points, 1 for interpolation.
  EXPECT_EQ(h.formula("C14"), "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,1)");
  EXPECT_EQ(h.formula("D14"), "C14-FORECAST.ETS.CONFINT(A14,$B$2:$B$13,$A$2:$A$13,0.95,1,1)");
  EXPECT_EQ(h.formula("E17"), "C17+FORECAST.ETS.CONFINT(A17,$B$2:$B$13,$A$2:$A$13,0.95,1,1)");
  EXPECT_EQ(h.a.value("C13").as_number(), h.a.value("B13").as_number());
  ASSERT_TRUE(h.a.value("C14").is_number()) << h.a.value("C14").display();
  // Past the history the bounds have to lie strictly on either side of the forecast.
  EXPECT_LT(h.a.value("D14").as_number(), h.a.value("C14").as_number());
  EXPECT_GT(h.a.value("E14").as_number(), h.a.value("C14").as_number());

  const auto& sheet = h.a.sheet();
  ASSERT_EQ(sheet.tables.size(), 1u);
  const auto& t = sheet.tables[0];
  EXPECT_EQ(t.name, "Table1");
  EXPECT_EQ(t.range.a1(), "A1:E17");
  EXPECT_EQ(t.style, "TableStyleMedium2");
  EXPECT_TRUE(t.header_row && t.banded_rows && t.filter_button);
  EXPECT_FALSE(t.totals_row || t.banded_cols || t.first_col || t.last_col);
  EXPECT_EQ(t.id, 2u);
  ASSERT_EQ(t.columns.size(), 5u);
  EXPECT_EQ(t.columns[2].name, "Forecast(Sales)");
  EXPECT_EQ(sheet.col_width(0), 90);
  EXPECT_EQ(sheet.col_width(2), 130);
  EXPECT_EQ(sheet.col_width(4), 230);

  ASSERT_EQ(sheet.charts.size(), 1u);
  const auto& c = sheet.charts[0];
  EXPECT_EQ(c.id, 1u);
  EXPECT_EQ(c.kind, model::features::ChartKind::Line);
  // The table ends in column E, so the chart starts in G with one empty column between them.
  EXPECT_EQ(c.anchor.cell.a1(), "G2");
  EXPECT_EQ(c.anchor.width, 480);
  EXPECT_EQ(c.anchor.height, 288);
  EXPECT_EQ(c.legend, model::features::LegendPos::Bottom);
  EXPECT_TRUE(c.gridlines);
  EXPECT_EQ(c.style, 1u);
  ASSERT_EQ(c.series.size(), 4u);
  EXPECT_EQ(c.series[0].name, "Sheet2!$B$1");
  // Rows 2 to 17 take in both history and forecast, so the series share one axis.
  EXPECT_EQ(c.series[0].categories, "Sheet2!$A$2:$A$17");
  EXPECT_EQ(c.series[3].values, "Sheet2!$E$2:$E$17");
  for (const auto& se : c.series) EXPECT_FALSE(se.kind);

  // One undo takes back the sheet together with its table and chart.
  h.a.ok("edit.undo");
  EXPECT_EQ(h.a.wb().sheets.size(), 1u);
  EXPECT_EQ(h.a.wb().sheets[0]->name, "Sheet1");
}

TEST(ForecastSheet, ParametersBecomeFormulaArguments) {
  struct Case {
    json params;
    std::string c14;  // the formula of C14, or of D14 when it names CONFINT
  };
  // A confidence below 1 is a fraction, and from 1 up it is a percentage: 95 gives 0.95, but 1
  // gives 0.01. `AUTO`, an empty text and 1 all mean an automatic season. Words are trimmed and
  // compared without regard to case. The average is the default way to combine points and adds no
  // argument, while `SUM` adds 7 and `max` adds 4.
  const std::vector<Case> cases = {
      {{{"confidence", 95}}, "C14-FORECAST.ETS.CONFINT(A14,$B$2:$B$13,$A$2:$A$13,0.95,1,1)"},
      {{{"confidence", 0.95}}, "C14-FORECAST.ETS.CONFINT(A14,$B$2:$B$13,$A$2:$A$13,0.95,1,1)"},
      {{{"confidence", "80%"}}, "C14-FORECAST.ETS.CONFINT(A14,$B$2:$B$13,$A$2:$A$13,0.8,1,1)"},
      {{{"confidence", 1}}, "C14-FORECAST.ETS.CONFINT(A14,$B$2:$B$13,$A$2:$A$13,0.01,1,1)"},
      {{{"seasonality", "AUTO"}}, "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,1)"},
      {{{"seasonality", ""}}, "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,1)"},
      {{{"seasonality", 1}}, "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,1)"},
      {{{"seasonality", 0}}, "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,0,1)"},
      {{{"seasonality", "4"}}, "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,4,1)"},
      {{{"fillMissing", " Zeros "}}, "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,0)"},
      {{{"aggregate", "SUM"}}, "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,1,7)"},
      {{{"aggregate", "average"}}, "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,1)"},
      {{{"seasonality", 0}, {"aggregate", "max"}}, "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,0,1,4)"},
  };
  for (const auto& c : cases) {
    // A new workbook for each case keeps the forecast sheet at index 0 with the same rows.
    History h;
    json p = c.params;
    p["range"] = "A1:B13";
    h.run(p);
    // The formula of the lower bound starts from the forecast cell, so the beginning of the
    // expected text tells which cell to look at.
    const bool bound = c.c14.starts_with("C14-");
    EXPECT_EQ(h.formula(bound ? "D14" : "C14"), c.c14) << c.params.dump();
  }
}

TEST(ForecastSheet, StepsFromEndOrPeriods) {
  // The last point is 12 and the step is 1. An end of 14.5 lies 2.5 steps away and is rounded up
  // to 3, and so is a `periods` of 2.5. When both are given the end wins: 7 periods with an end of
  // 13 make one step.
  const std::vector<std::tuple<json, int>> cases = {
      {{{"end", 13}}, 1}, {{{"end", 15}}, 3}, {{{"end", 14.5}}, 3}, {{{"end", "15"}}, 3},
      {{{"periods", 2}}, 2}, {{{"periods", "2.5"}}, 3}, {{{"periods", 7}, {"end", 13}}, 1},
  };
  for (const auto& [p, steps] : cases) {
    History h;
    json q = p;
    q["range"] = "A1:B13";
    EXPECT_EQ(h.run(q)["periods"], steps) << p.dump();
  }
  History h;
  // The end must lie beyond point 12, so 12 itself is refused. Words from the caller are quoted in
  // lower case: `Mean` comes back as `mean`.
  const std::vector<std::pair<json, std::string>> bad = {
      {{{"end", 12}}, "The forecast end must be after the last point of the timeline."},
      {{{"end", 10}}, "The forecast end must be after the last point of the timeline."},
      {{{"end", "soon"}}, invalid("`end` is not a number or a date: `soon`")},
      {{{"periods", 0}}, invalid("`periods` is from 1 to 10000 for 12 rows of history")},
      {{{"periods", true}}, invalid("`periods` is not a number")},
      {{{"periods", "x"}}, invalid("`periods` is not a number")},
      {{{"confidence", 100}}, invalid("`confidence` is between 0 and 1 (or 0 and 100%)")},
      {{{"seasonality", 8761}}, invalid("`seasonality` is \"auto\", 0 (none) or a season length from 2 to 8,760")},
      {{{"seasonality", 2.5}}, invalid("`seasonality` is \"auto\", 0 (none) or a season length from 2 to 8,760")},
      {{{"fillMissing", "Mean"}}, invalid("`fillMissing` is interpolate or zeros, not `mean`")},
      {{{"aggregate", "Mode"}}, invalid("unknown `aggregate`: `mode`")},
      {{{"chart", "Pie"}}, invalid("`chart` is line or column, not `pie`")},
  };
  for (const auto& [p, want] : bad) {
    // One workbook serves all the refusals, since a refused run must leave nothing behind that
    // could affect the next.
    json q = p;
    q["range"] = "A1:B13";
    EXPECT_EQ(h.fails(q), want) << p.dump();
  }
  // Without confidence bounds the confidence is not read.
  auto r = h.run({{"range", "A1:B13"}, {"confidenceInterval", false}, {"confidence", 100}, {"statistics", true}});
  // Without the bounds the table has three columns. The statistics follow in E and F and the chart
  // in H, with D and G left empty.
  EXPECT_EQ(h.a.sheet().tables[0].range.a1(), "A1:C17");
  EXPECT_EQ(h.a.value("E1").display(), "Statistic");
  EXPECT_EQ(h.a.sheet().col_width(3), h.a.sheet().default_col_width);
  EXPECT_EQ(h.a.sheet().charts[0].anchor.cell.a1(), "H2");
}

TEST(ForecastSheet, ChoosingTheCells) {
  History h;
  // The limit is 10,000 rows of history and one header, so ranges of 10,002 cells are the first to
  // be refused. Both ranges need a complete address: `B2:B` has no end row.
  const std::vector<std::pair<json, std::string>> bad = {
      {{{"timeline", "A2:A13"}}, invalid("give both `timeline` and `values`, or neither")},
      {{{"timeline", "A2:A13"}, {"values", "Sheet9!B2:B13"}}, invalid("no sheet named `Sheet9`")},
      {{{"timeline", "A2:A13"}, {"values", "B2:B"}}, invalid("not a range: `B2:B`")},
      {{{"timeline", "A2:B13"}, {"values", "B2:B13"}}, invalid("the timeline and the values are each one row or one column")},
      {{{"timeline", "A1:A10002"}, {"values", "B1:B10002"}}, invalid("at most 10000 rows of history")},
      {{{"timeline", "A2:A13"}, {"values", "B2:B12"}}, invalid("the timeline and the values need the same number of cells")},
      {{{"range", "A1:A13"}}, "Select a timeline column and a values column for the forecast."},
  };
  for (const auto& [p, want] : bad) EXPECT_EQ(h.fails(p), want) << p.dump();
  h.a.ok("home.insertSheet", {{"name", "Other"}});
  h.a.ok("sheet.activate", {{"sheet", 0}});
  // A reference without a sheet name belongs to the active sheet, so these two ranges lie on
  // different sheets.
  EXPECT_EQ(h.fails({{"timeline", "A2:A13"}, {"values", "Other!B2:B13"}}),
            invalid("the timeline and the values must be on one sheet"));

  // 10,001 cells are still accepted; whole columns are cut at the used range.
  History big;
  // Of the 10,001 rows only the header and twelve points hold anything. Rows with both cells empty
  // are dropped, which leaves 12.
  EXPECT_EQ(big.run({{"timeline", "A1:A10001"}, {"values", "B1:B10001"}})["history"], 12);
  History whole;
  auto r = whole.run({{"timeline", "A:A"}, {"values", "Sheet1!$B:$B"}, {"periods", 1}});
  EXPECT_EQ(r["history"], 12);
  EXPECT_EQ(whole.a.value("A1").display(), "Month");

  // The selection, or the current region around a single active cell.
  History s;
  // A single cell inside the data stands for the whole block around it, A1:B13.
  s.a.doc().selection = engine::selection::Selection::at(at("B5"));
  EXPECT_EQ(s.run(json::object())["history"], 12);
  History t;
  // A larger selection is used as it stands: rows 4 to 9 give six points. Its first row holds
  // numbers, so it is not a header, and the columns get the default names.
  t.a.doc().selection.ranges = {engine_test::rng("A4:B9")};
  EXPECT_EQ(t.run(json::object())["history"], 6);
  EXPECT_EQ(t.a.value("A1").display(), "Timeline");
  EXPECT_EQ(t.a.value("B1").display(), "Values");
  EXPECT_EQ(t.a.value("C1").display(), "Forecast(Values)");
}

TEST(ForecastSheet, HistoryRules) {
  History h;
  // Both headers now read the same. Table columns need distinct names, so the second becomes
  // `Month2`, while the forecast column is still named after the original header.
  h.a.sheet_mut().set_value(at("B1"), Value::text("Month"));
  h.a.sheet_mut().set_value(at("B5"), Value::text("n/a"));  // a missing point
  h.run({{"range", "A1:B13"}});
  EXPECT_EQ(h.a.value("B1").display(), "Month2");
  // Text among the values counts as a missing point: the row stays in the table with an empty
  // cell, and the forecast still works out.
  EXPECT_TRUE(h.a.value("B5").is_empty());
  EXPECT_EQ(h.a.value("C1").display(), "Forecast(Month)");
  ASSERT_TRUE(h.a.value("C14").is_number());

  History g;
  g.a.sheet_mut().set_value(at("A14"), Value::number(13));  // a row past the range is ignored
  // With both cells of row 7 gone the row doesn't count, which leaves 11 points; the gap in the
  // timeline is no error.
  g.a.sheet_mut().remove_cell(at("A7"));
  g.a.sheet_mut().remove_cell(at("B7"));  // both empty: dropped
  EXPECT_EQ(g.run({{"range", "A1:B13"}})["history"], 11);
  History e;
  // A value without its time can't be placed, so here the run is refused, and the message names
  // the source cell.
  e.a.sheet_mut().remove_cell(at("A7"));
  EXPECT_EQ(e.fails({{"range", "A1:B13"}}), "The timeline must hold numbers or dates (A7 isn't one).");
  History irregular;
  // The points run 1 to 11 and then 40, so the last step is 29 where the others are 1.
  irregular.a.sheet_mut().set_value(at("A13"), Value::number(40));
  EXPECT_EQ(irregular.fails({{"range", "A1:B13"}}), "The timeline needs at least two points a constant step apart.");
  History none;
  // Rows and columns count from zero here, so this empties B2 to B13 and leaves the header and the
  // timeline.
  for (std::uint32_t r = 1; r <= 12; ++r) none.a.sheet_mut().remove_cell({r, 1});
  EXPECT_EQ(none.fails({{"range", "A1:B13"}}), "There are no values to forecast.");
}

TEST(ForecastSheet, LimitsFollowTheHistory) {
  // No header, so all 10,000 rows are history, the most that is allowed.
  History h(10'000, false);
  // The number of steps allowed shrinks as the history grows: 10,000 for twelve rows, but 50 here.
  EXPECT_EQ(h.fails({{"range", "A1:B10000"}, {"periods", 51}}), invalid("`periods` is from 1 to 50 for 10000 rows of history"));
  // The end is 51 steps past the last point. The same limit applies, with a message that doesn't
  // mention `periods`.
  EXPECT_EQ(h.fails({{"range", "A1:B10000"}, {"end", 10'051}}), invalid("at most 50 forecast steps for this much history"));
}

TEST(ForecastSheet, ColumnChartStatisticsAndNames) {
  History h;
  h.a.ok("sheet.rename", {{"name", "My data"}});
  h.a.ok("home.insertSheet", {{"name", "Sheet2"}});
  // The active sheet is now the second one, while the history stays on the first. The forecast
  // sheet has to go before the active sheet, not before its source.
  h.a.ok("sheet.activate", {{"sheet", 1}});
  // A name scoped to the active sheet moves with it.
  h.a.doc().workbook_mut().names.push_back({"Local", 1, "Sheet2!$A$1", "", false});
  h.a.doc().workbook_mut().names.push_back({"Early", 0, "'My data'!$A$1", "", false});
  auto r = h.run({{"range", "'My data'!A1:B13"}, {"chart", "Column"}, {"statistics", true}});
  EXPECT_EQ(r["sheet"], "Sheet1");  // the first free default name
  const auto& wb = h.a.wb();
  ASSERT_EQ(wb.sheets.size(), 3u);
  EXPECT_EQ(wb.sheets[1]->name, "Sheet1");
  EXPECT_EQ(wb.active_sheet, 1u);
  // The new sheet goes in at index 1, so a scope of 1 must become 2 to stay with the same sheet.
  // The scope of 0 lies before the insertion and keeps its number.
  EXPECT_EQ(wb.names[0].scope, 2u);
  EXPECT_EQ(wb.names[1].scope, 0u);
  const auto& sheet = *wb.sheets[1];
  EXPECT_EQ(sheet.value(at("G1")).display(), "Statistic");
  EXPECT_TRUE(wb.styles.get(sheet.cells.get(at("H1"))->style).font.bold);
  EXPECT_EQ(sheet.value(at("G8")).display(), "RMSE");
  // The third argument picks the statistic. It runs with the rows, from 1 in H2 to 7 in H8, below
  // the header in row 1.
  EXPECT_EQ(std::string(sheet.cells.get(at("H2"))->formula->text()),
            "FORECAST.ETS.STAT($B$2:$B$13,$A$2:$A$13,1,1,1)");
  EXPECT_EQ(std::string(sheet.cells.get(at("H8"))->formula->text()),
            "FORECAST.ETS.STAT($B$2:$B$13,$A$2:$A$13,7,1,1)");
  EXPECT_TRUE(sheet.value(at("H2")).is_number());
  const auto& c = sheet.charts[0];
  EXPECT_EQ(c.kind, model::features::ChartKind::ColumnClustered);
  // The table takes A to E and the statistics G and H, so the chart moves on to J.
  EXPECT_EQ(c.anchor.cell.a1(), "J2");
  // The first two series have no kind of their own and follow the chart, so they are columns. The
  // last two, the bounds, are drawn as lines over them.
  EXPECT_FALSE(c.series[0].kind);
  EXPECT_FALSE(c.series[1].kind);
  EXPECT_EQ(c.series[2].kind, model::features::ChartKind::Line);
  EXPECT_EQ(c.series[3].kind, model::features::ChartKind::Line);

  // A second run takes the next names; a sheet name with a blank is quoted in series.
  r = h.run({{"range", "'My data'!A1:B13"}});
  // Table names are unique in the whole workbook, so the table of the first run still counts.
  EXPECT_EQ(r["table"], "Table2");
  EXPECT_EQ(r["chart"], 3);
  h.a.ok("sheet.rename", {{"name", "Next one"}});
  r = h.run({{"range", "'My data'!A1:B13"}});
  // The expected name is built from the returned sheet name, because the series point at the new
  // sheet and not at the source of the history.
  EXPECT_EQ(h.a.sheet(h.a.wb().active_sheet).charts[0].series[0].name, r["sheet"].get<std::string>() + "!$B$1");
}

TEST(ForecastSheet, MonthEndTimelineKeepsItsFormat) {
  Agent a;
  // The gaps are 29, 31, 30, 31, 30, 31 and 31 days, so the step is constant only when counted in
  // months.
  const double ends[] = {45322, 45351, 45382, 45412, 45443, 45473, 45504, 45535};  // 2024-01-31 .. 2024-08-31
  for (std::uint32_t i = 0; i < 8; ++i) {
    a.ok("cell.set", {{"cell", "A" + std::to_string(i + 1)}, {"input", std::to_string(static_cast<int>(ends[i]))}});
    a.ok("cell.set", {{"cell", "B" + std::to_string(i + 1)}, {"input", std::to_string(10 + i)}});
  }
  a.ok("home.numberFormat", {{"range", "A1:A8"}, {"code", "yyyy-mm-dd"}});
  auto r = a.ok(kId, {{"range", "A1:B8"}, {"periods", 2}});
  EXPECT_EQ(r["history"], 8);
  // The source has no header, so one is added and the data moves down a row: history in rows 2 to
  // 9, forecasts in 10 and 11.
  EXPECT_EQ(a.value("A1").display(), "Timeline");
  // One month after serial 45535 is the last day of September, 30 days on, and the next point is
  // 31 days after that. Repeating a fixed number of days would miss one of them.
  EXPECT_EQ(a.value("A10").as_number(), 45565);  // 2024-09-30
  EXPECT_EQ(a.value("A11").as_number(), 45596);  // 2024-10-31
  // The forecast dates take the number format of the timeline, while the forecast values stay
  // General like their source.
  EXPECT_EQ(a.wb().styles.get(a.cell("A11")->style).num_fmt.code(), "yyyy-mm-dd");
  EXPECT_EQ(a.wb().styles.get(a.cell("C11")->style).num_fmt.code(), "General");
  EXPECT_TRUE(a.value("C11").is_number());
}

TEST(ForecastSheet, ProtectedStructureInsertsNothing) {
  History h;
  h.a.doc().workbook_mut().protected_structure = true;
  const auto before = h.a.doc().workbook;
  EXPECT_EQ(h.fails({{"range", "A1:B13"}}), "The workbook is protected and cannot be changed.");
  // The refusal has to come before the first edit, so the document's workbook still equals the one
  // taken before the run.
  EXPECT_EQ(h.a.doc().workbook, before);
}

TEST(ForecastSheet, XlsxRoundTripReadByOpenpyxl) {
  if (!engine_test::has_tool("/usr/bin/python3 -c 'import openpyxl'")) GTEST_SKIP() << "python3-openpyxl is not installed";
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("tallymor_forecast_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  History h;
  h.run({{"range", "A1:B13"}, {"statistics", true}});
  const std::string book = (dir / "forecast.xlsx").string();
  h.a.ok("file.save", {{"path", book}});
  const fs::path script = dir / "read.py";
  // The stream is a temporary that is closed at the end of this statement, so the script is
  // complete on disk before Python runs it.
  std::ofstream(script) << R"(import json, sys, warnings, openpyxl
warnings.simplefilter("ignore")
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = {"sheets": wb.sheetnames, "tables": {}, "cells": {}}
for t in ws.tables.values():
    out["tables"][t.name] = {"ref": t.ref, "style": t.tableStyleInfo.name if t.tableStyleInfo else None,
                             "columns": [c.name for c in t.tableColumns]}
for a in ["A1", "B1", "A14", "C13", "C14", "D14", "E17", "H2"]:
    v = ws[a].value
    out["cells"][a] = v if v is None or isinstance(v, (int, float, str)) else str(v)
print(json.dumps(out))
)";
  const std::string out = (dir / "out.json").string();
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script.string() + " " + book + " > " + out).c_str()), 0);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  auto got = json::parse(text.str());
  // The order of the sheets in the package shows that the new one was placed first.
  EXPECT_EQ(got["sheets"], json::array({"Sheet2", "Sheet1"}));
  EXPECT_EQ(got["tables"]["Table1"]["ref"], "A1:E17");
  EXPECT_EQ(got["tables"]["Table1"]["style"], "TableStyleMedium2");
  EXPECT_EQ(got["tables"]["Table1"]["columns"],
            json::array({"Month", "Sales", "Forecast(Sales)", "Lower Confidence Bound(Sales)",
                         "Upper Confidence Bound(Sales)"}));
  EXPECT_EQ(got["cells"]["A1"], "Month");
  EXPECT_EQ(got["cells"]["A14"], 13);
  // The script loads the workbook without asking for saved results, so formula cells come back as
  // their text with an equals sign.
  EXPECT_EQ(got["cells"]["C13"], "=B13");
  // Newer functions carry their file-form prefix in the package.
  const std::string c14 = got["cells"]["C14"].get<std::string>();
  EXPECT_TRUE(c14 == "=FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,1)" ||
              c14 == "=_xlfn.FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,1)")
      << c14;
  // A search inside the text, not a comparison, so that a prefix before the function name doesn't
  // matter.
  EXPECT_NE(got["cells"]["D14"].get<std::string>().find("FORECAST.ETS.CONFINT(A14,$B$2:$B$13,$A$2:$A$13,0.95,1,1)"),
            std::string::npos);
  EXPECT_NE(got["cells"]["H2"].get<std::string>().find("FORECAST.ETS.STAT($B$2:$B$13,$A$2:$A$13,1,1,1)"),
            std::string::npos);
  // And our own reader gives the same sheet back.
  h.a.ok("file.close");
  // The close before this is needed: opening a path that is already open only switches to it and
  // doesn't read the file.
  h.a.ok("file.open", {{"path", book}});
  EXPECT_EQ(h.a.wb().sheets[0]->name, "Sheet2");
  ASSERT_EQ(h.a.sheet(0).tables.size(), 1u);
  EXPECT_EQ(h.a.sheet(0).tables[0].range.a1(), "A1:E17");
  // In memory the function name has no prefix, whichever form the package holds.
  EXPECT_EQ(h.formula("C14"), "FORECAST.ETS(A14,$B$2:$B$13,$A$2:$A$13,1,1)");
  EXPECT_TRUE(h.a.value("C14").is_number());
  fs::remove_all(dir);
}

}  // namespace forecast_test
