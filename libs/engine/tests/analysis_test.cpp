// data.analysisToolPak through Session::run: tool choice, the worked figures of each
// tool, the failure messages in their order, and where and how a report is written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/display.h"
#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "test_util.h"

namespace analysis_test {

using core::value::CellError;
using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using nlohmann::json;

constexpr const char* kId = "data.analysisToolPak";

// Fills a column from `first` (A1 text) down; NaN leaves a cell blank, texts are texts.
struct Book {
  // Tests work through one agent per Book, so cells, sheets and undo steps carry over between the
  // runs inside a test. That is why successive reports in a test get output cells that don't
  // overlap.
  Agent a;
  // A NaN skips the cell without clearing it, so writing over an earlier column leaves the old
  // value in place there. The position still counts: {1, NaN, 3} puts 3 in the third row.
  void column(std::string_view first, const std::vector<double>& xs, std::size_t sheet = 0) {
    const auto start = at(first);
    for (std::size_t i = 0; i < xs.size(); ++i)
      if (!std::isnan(xs[i]))
        a.sheet_mut(sheet).set_value({start.row + static_cast<std::uint32_t>(i), start.col}, Value::number(xs[i]));
  }
  void text(std::string_view cell, std::string_view t, std::size_t sheet = 0) {
    a.sheet_mut(sheet).set_value(at(cell), Value::text(t));
  }
  // For calls that must succeed; gives the command's JSON result, whose range, rows and sheet tell
  // where the report went. Its counterpart below is for calls that must fail and gives the
  // message.
  json run(const json& p) { return a.ok(kId, p); }
  std::string fails(const json& p) { return a.fails(kId, p); }
  Value v(std::string_view cell, std::size_t sheet = 0) { return a.value(cell, sheet); }
  // Uses EXPECT because a fatal assertion can't be used in a function that returns a value. A cell
  // without a number gives NaN, which fails the caller's comparison as well instead of passing by
  // chance as 0.
  double n(std::string_view cell, std::size_t sheet = 0) {
    Value x = v(cell, sheet);
    EXPECT_TRUE(x.is_number()) << cell << " holds " << x.display();
    return x.is_number() ? x.as_number() : std::nan("");
  }
  std::string s(std::string_view cell, std::size_t sheet = 0) { return v(cell, sheet).display(); }
};

const double kNaN = std::nan("");

// Keys of b replace those of a. The first argument is a copy, so a parameter set shared by several
// calls stays as it was.
json merged(json a, const json& b) {
  a.update(b);
  return a;
}

// Builds the message for a bad or missing parameter. Failures caused by the data itself, such as
// text in the input range, come without this prefix and are compared as plain texts.
std::string invalid(std::string_view message) {
  return "invalid parameters for `data.analysisToolPak`: " + std::string(message);
}

// ------------------------------------------------------------ command and tool choice

TEST(AnalysisTools, RegressionReportThroughRun) {
  Book b;
  // By hand: the means are 4 and 3, the cross products sum to 6 and the squares of x to 10, so the
  // slope is 0.6 and the intercept 4 - 0.6 * 3 = 2.2. Of the total sum of squares 6 the line
  // explains 3.6, which gives R square 0.6.
  b.column("A1", {2, 4, 5, 4, 5});
  b.column("B1", {1, 2, 3, 4, 5});
  auto r = b.run({{"tool", "regression"}, {"inputY", "A1:A5"}, {"inputX", "B1:B5"}, {"output", "D1"}});
  // The report is nine columns wide and ends with the coefficient rows: the intercept in row 17
  // and the single X variable in row 18.
  EXPECT_EQ(r, (json{{"cols", 9}, {"range", "D1:L18"}, {"rows", 18}, {"sheet", "Sheet1"}, {"tool", "regression"}}));
  const std::vector<std::pair<const char*, double>> cells = {
      {"E4", 0.7745966692}, {"E5", 0.6},          {"E6", 0.4666666667},  {"E7", 0.8944271910},
      {"E8", 5},            {"I12", 0.1240270627}, {"E17", 2.2},          {"F17", 0.9380831520},
      {"G17", 2.3452078799}, {"H17", 0.1007434561}, {"I17", -0.7853992610}, {"J17", 5.1853992610},
      {"K17", -0.7853992610}, {"L17", 5.1853992610}, {"E18", 0.6}};
  for (const auto& [cell, want] : cells) EXPECT_NEAR(b.n(cell), want, 1e-9) << cell;
  EXPECT_EQ(b.s("D1"), "SUMMARY OUTPUT");
  EXPECT_EQ(b.s("D17"), "Intercept");
  EXPECT_EQ(b.s("D18"), "X Variable 1");
  EXPECT_EQ(b.s("I16"), "Lower 95%");
  EXPECT_EQ(b.s("K16"), "Lower 95.0%");
  EXPECT_EQ(b.s("L16"), "Upper 95.0%");
  // Places the report leaves blank get no cell at all when there was none before.
  EXPECT_FALSE(b.a.cell("E1")) << "reports hold values, not formulas";
  EXPECT_FALSE(b.a.cell("E4")->formula);
}

TEST(AnalysisTools, ToolChosenByNormalForm) {
  // Case, spaces and punctuation don't count when a tool name is matched, and both the id and the
  // label are accepted. The result gives the id whichever spelling came in.
  for (const char* name : {"Anova: Single Factor", "anova single", "ANOVASINGLE", " anovaSingle "}) {
    Book b;
    b.column("A1", {1, 2, 3});
    b.column("B1", {4, 5, 6});
    auto r = b.run({{"tool", name}, {"range", "A1:B3"}, {"output", "D1"}});
    EXPECT_EQ(r["tool"], "anovaSingle") << name;
  }
  Book b;
  // The name must match in full after that; an extra letter is enough to fail, and the message
  // repeats the name as it was given.
  EXPECT_EQ(b.fails({{"tool", "regressions"}}), invalid("unknown tool `regressions`"));
  b.column("A1", {1, 2, 3, 4});
  b.column("B1", {2, 4, 6, 9});
  EXPECT_EQ(b.run({{"tool", "t-Test: Paired Two Sample for Means"}, {"range1", "A1:A4"}, {"range2", "B1:B4"},
                   {"output", "D1"}})["tool"],
            "tTestPaired");
}

TEST(AnalysisTools, NoToolListsThemAndAsksForTheDialog) {
  // A missing tool, a blank one and one that is not text are all treated as no choice, which is an
  // answer and not a failure.
  for (const json& p : {json::object(), json{{"tool", "   "}}, json{{"tool", 3}}}) {
    Book b;
    const auto before = b.a.doc().workbook;
    auto r = b.run(p);
    // The list has a fixed order with anovaSingle first and tTestUnequal last, so adding a tool
    // changes this count and maybe the last index.
    ASSERT_EQ(r["tools"].size(), 13u);
    EXPECT_EQ(r["tools"][0], (json{{"id", "anovaSingle"}, {"label", "Anova: Single Factor"}}));
    EXPECT_EQ(r["tools"][12], (json{{"id", "tTestUnequal"}, {"label", "t-Test: Two-Sample Assuming Unequal Variances"}}));
    ASSERT_EQ(b.a.session.ui_requests.size(), 1u);
    const auto* dialog = std::get_if<engine::UiRequest::OpenDialog>(&b.a.session.ui_requests[0].v);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->dialog, "analysisToolPak");
    // The dialog gets empty parameters even when the call carried a tool value.
    EXPECT_EQ(*dialog->params, json::object());
    // Asking for the dialog must leave the workbook as it was.
    EXPECT_EQ(b.a.doc().workbook, before);
  }
}

// ------------------------------------------------------------ correlation, covariance, tests

TEST(AnalysisTools, CorrelationAndCovarianceMatrices) {
  Book b;
  b.column("A1", {1, 2, 3});
  b.column("B1", {2, 4, 6});
  // Only the diagonal and the part below it are filled, as the matrix is symmetric; F2 above the
  // diagonal stays blank. The corner D1 is blank too.
  b.run({{"tool", "correlation"}, {"range", "A1:B3"}, {"output", "D1"}});
  EXPECT_EQ(b.s("E1"), "Column 1");
  EXPECT_EQ(b.s("D2"), "Column 1");
  EXPECT_EQ(b.s("F1"), "Column 2");
  EXPECT_EQ(b.s("D3"), "Column 2");
  EXPECT_TRUE(b.v("D1").is_empty());
  EXPECT_EQ(b.n("E2"), 1);
  EXPECT_EQ(b.n("F3"), 1);
  EXPECT_NEAR(b.n("E3"), 1, 1e-15);
  EXPECT_TRUE(b.v("F2").is_empty());

  b.run({{"tool", "covariance"}, {"range", "A1:B3"}, {"output", "H1"}});
  // Covariance divides by n, not n - 1: the squared deviations of 1, 2, 3 sum to 2, giving 2/3,
  // and those of 2, 4, 6 sum to 8, giving 8/3.
  EXPECT_NEAR(b.n("I2"), 2.0 / 3, 1e-15);
  EXPECT_NEAR(b.n("J3"), 8.0 / 3, 1e-15);
  EXPECT_NEAR(b.n("I3"), 4.0 / 3, 1e-15);
  EXPECT_TRUE(b.v("J2").is_empty());
}

TEST(AnalysisTools, CorrelationWithAConstantColumn) {
  Book b;
  b.column("A1", {1, 2, 3});
  b.column("B1", {5, 5, 5});
  b.run({{"tool", "correlation"}, {"range", "A1:B3"}, {"output", "D1"}, {"labels", false}});
  // A column without spread has no correlation with another, so that cell alone becomes an error
  // and the run still succeeds. The diagonal is 1 even for the constant column.
  EXPECT_EQ(b.v("E3"), Value::error(CellError::Div0));
  EXPECT_EQ(b.n("F3"), 1);
}

TEST(AnalysisTools, BlankCellsPerTool) {
  Book b;
  b.column("A1", {1, kNaN, 3, 4});
  b.column("B1", {2, 3, 5, 8});
  // Tools that pair values row by row refuse a blank, since dropping it would shift or break the
  // pairs. The two-sample t-test has no pairs, so it drops the blank and counts three observations
  // in A.
  EXPECT_EQ(b.fails({{"tool", "correlation"}, {"range", "A1:B4"}}), "Input range contains non-numeric data.");
  EXPECT_EQ(b.fails({{"tool", "tTestPaired"}, {"range1", "A1:A4"}, {"range2", "B1:B4"}}),
            "Input range contains non-numeric data.");
  b.run({{"tool", "tTestEqual"}, {"range1", "A1:A4"}, {"range2", "B1:B4"}, {"output", "D1"}});
  EXPECT_EQ(b.n("E6"), 3);  // Observations of range1
  EXPECT_EQ(b.s("D7"), "Pooled Variance");
}

// Far-apart samples: the one-tailed probability is tiny, not 0 (against mpmath).
TEST(AnalysisTools, TTestKeepsATinyProbability) {
  Book b;
  b.column("A1", {10.1, 10.2, 10.0, 10.3, 9.9, 10.1, 10.2, 10.0});
  b.column("B1", {1.1, 0.9, 1.0, 1.2, 0.8, 1.0, 1.1, 0.9});
  b.run({{"tool", "tTestEqual"}, {"range1", "A1:A8"}, {"range2", "B1:B8"}, {"output", "D1"}});
  EXPECT_EQ(b.s("D11"), "P(T<=t) one-tail");
  // A tail computed as 1 minus the cumulative probability would give 0 here, because doubles just
  // below 1 are about 1e-16 apart. The tolerances below are scaled to the expected figures; a
  // fixed one such as 1e-9 would accept 0 as well.
  EXPECT_NEAR(b.n("E10"), 139.00479608032719, 1e-9);
  EXPECT_NEAR(b.n("E11"), 1.0927286685563473e-23, 1e-10 * 1.09e-23);
  EXPECT_NEAR(b.n("E13"), 2.1854573371126945e-23, 1e-10 * 2.19e-23);
}

TEST(AnalysisTools, TTestUnequalRoundsTheDegreesOfFreedom) {
  Book b;
  // The variances over the counts are 5/12 and 2. The degrees of freedom are (5/12 + 2)^2 /
  // ((5/12)^2 / 3 + 2^2 / 4), about 5.52, and the report rounds them to 6 before it looks up the
  // probability and the critical value.
  b.column("A1", {1, 2, 3, 4});
  b.column("B1", {2, 4, 6, 8, 10});
  auto r = b.run({{"tool", "tTestUnequal"}, {"range1", "A1:A4"}, {"range2", "B1:B5"}, {"output", "D1"}});
  EXPECT_EQ(r["rows"], 13);
  EXPECT_EQ(b.s("D1"), "t-Test: Two-Sample Assuming Unequal Variances");
  EXPECT_EQ(b.s("E3"), "Variable 1");
  EXPECT_EQ(b.s("F3"), "Variable 2");
  EXPECT_NEAR(b.n("E5"), 5.0 / 3, 1e-12);
  EXPECT_NEAR(b.n("F5"), 10, 1e-12);
  EXPECT_EQ(b.s("D8"), "df");
  EXPECT_EQ(b.n("E8"), 6);
  const double t = (2.5 - 6) / std::sqrt(5.0 / 12 + 2);
  EXPECT_NEAR(b.n("E9"), t, 1e-12);
  // Student t with 6 df: two-tailed probability and critical value.
  EXPECT_NEAR(b.n("E12"), 0.0653121470, 1e-9);
  EXPECT_NEAR(b.n("E13"), 2.446911851, 1e-8);
  // The two-tailed probability is twice the one-tailed one.
  EXPECT_NEAR(b.n("E10") * 2, b.n("E12"), 1e-15);
}

TEST(AnalysisTools, TTestPairedWithoutSpreadInTheDifferences) {
  Book b;
  // Each pair differs by exactly -1, so the differences have no variance and t would divide by
  // zero. The two probabilities depend on t and turn into errors with it, while the critical
  // values need only alpha and the 3 degrees of freedom and remain numbers.
  b.column("A1", {1, 2, 4, 7});
  b.column("B1", {2, 3, 5, 8});
  auto r = b.run({{"tool", "tTestPaired"}, {"range1", "A1:A4"}, {"range2", "B1:B4"}, {"output", "D1"}});
  EXPECT_EQ(r["rows"], 14);
  EXPECT_EQ(b.s("D7"), "Pearson Correlation");
  EXPECT_NEAR(b.n("E7"), 1, 1e-12);
  EXPECT_EQ(b.n("E9"), 3);  // df
  EXPECT_EQ(b.v("E10"), Value::error(CellError::Div0));
  EXPECT_EQ(b.v("E11"), Value::error(CellError::Div0));
  EXPECT_EQ(b.v("E13"), Value::error(CellError::Div0));
  EXPECT_NEAR(b.n("E12"), 2.353363435, 1e-8);
  EXPECT_NEAR(b.n("E14"), 3.182446305, 1e-8);
  // A fifth value in B makes the counts 4 and 5, which the paired test refuses.
  b.column("B5", {9});
  EXPECT_EQ(b.fails({{"tool", "tTestPaired"}, {"range1", "A1:A4"}, {"range2", "B1:B5"}}),
            "Input ranges must have the same number of values.");
}

TEST(AnalysisTools, FTestTakesTheTailOnTheSideOfF) {
  Book b;
  b.column("A1", {1, 3, 5});  // variance 4
  b.column("B1", {2, 6, 10});  // variance 16
  b.column("C1", {0, 2, 4});   // variance 4
  // F is 4/16 = 0.25, below 1, so the left tail is used: 0.25 / 1.25 = 0.2. The critical value
  // comes from the same side: 0.05 / 0.95 = 0.0526.
  b.run({{"tool", "fTest"}, {"range1", "A1:A3"}, {"range2", "B1:B3"}, {"output", "E1"}});
  EXPECT_EQ(b.n("F8"), 0.25);
  EXPECT_NEAR(b.n("F9"), 0.2, 1e-9);   // F(2,2) cumulative: x / (1 + x)
  EXPECT_NEAR(b.n("F10"), 0.0526315789, 1e-9);  // F.INV(0.05, 2, 2)
  // Swapping the samples turns F into 4 and moves the test to the right tail: 1 / (1 + 4) = 0.2,
  // with the critical value 0.95 / 0.05 = 19.
  b.run({{"tool", "fTest"}, {"range1", "B1:B3"}, {"range2", "A1:A3"}, {"output", "I1"}});
  EXPECT_EQ(b.n("J8"), 4);
  EXPECT_NEAR(b.n("J9"), 0.2, 1e-9);
  EXPECT_NEAR(b.n("J10"), 19, 1e-9);
  b.run({{"tool", "fTest"}, {"range1", "A1:A3"}, {"range2", "C1:C3"}, {"output", "M1"}});
  EXPECT_EQ(b.n("N8"), 1);
  EXPECT_NEAR(b.n("N9"), 0.5, 1e-9);  // right tail at F = 1
  // A second sample without variance leaves F undefined. The critical value is an error too,
  // because without F there is no side to take it from.
  b.column("D1", {7, 7, 7});
  b.run({{"tool", "fTest"}, {"range1", "A1:A3"}, {"range2", "D1:D3"}, {"output", "Q1"}});
  EXPECT_EQ(b.v("R8"), Value::error(CellError::Div0));
  EXPECT_EQ(b.v("R9"), Value::error(CellError::Div0));
  EXPECT_EQ(b.v("R10"), Value::error(CellError::Div0));
}

TEST(AnalysisTools, AlphaAndDifferenceParameters) {
  Book b;
  b.column("A1", {1, 2, 3, 4});
  b.column("B1", {2, 4, 6, 9});
  // Both ends are excluded, and a number given as text is read as that number before the check.
  for (const json& alpha : {json(1), json(0), json("1.5")}) {
    EXPECT_EQ(b.fails({{"tool", "tTestEqual"}, {"range1", "A1:A4"}, {"range2", "B1:B4"}, {"alpha", alpha}}),
              invalid("alpha must be between 0 and 1"));
    EXPECT_EQ(b.fails({{"tool", "anovaSingle"}, {"range", "A1:B4"}, {"alpha", alpha}}),
              invalid("alpha must be between 0 and 1"));
  }
  // Alpha is read before the ranges.
  EXPECT_EQ(b.fails({{"tool", "fTest"}, {"alpha", 2}}), invalid("alpha must be between 0 and 1"));
  // Text that is no number falls back to the default alpha of 0.05 instead of failing.
  b.run({{"tool", "tTestEqual"}, {"range1", "A1:A4"}, {"range2", "B1:B4"}, {"alpha", "abc"}, {"output", "D1"}});
  EXPECT_NEAR(b.n("E12"), 1.943180281, 1e-8);  // T.INV(0.95, 6)
  // The hypothesized difference is shown in the report and is 0 when not given.
  b.run({{"tool", "tTestEqual"}, {"range1", "A1:A4"}, {"range2", "B1:B4"}, {"difference", 2}, {"output", "H1"}});
  EXPECT_EQ(b.n("I8"), 2);
  b.run({{"tool", "tTestEqual"}, {"range1", "A1:A4"}, {"range2", "B1:B4"}, {"output", "L1"}});
  EXPECT_EQ(b.n("M8"), 0);
}

TEST(AnalysisTools, TwoSampleFailuresInOrder) {
  Book b;
  b.column("A1", {1, 2, 3, 4});
  b.column("B1", {5});
  b.text("C2", "x");
  b.column("D1", {1, 2});
  b.column("E1", {1, 2});
  // Several cases break two rules at once, and the expected message shows which is checked first.
  // A first range that is not a single row or column is reported before the unknown sheet of the
  // second; both ranges are parsed before any cell is judged; text in the data comes before too
  // few numbers. A1:J100001 holds 1,000,010 cells, just over the limit.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"tool", "tTestEqual"}}, invalid("missing `range1` (the input range)")},
      {{{"tool", "tTestEqual"}, {"range1", "A1:A4"}}, invalid("missing `range2` (the input range)")},
      {{{"tool", "tTestEqual"}, {"range1", "A1:B2"}, {"range2", "Zed!A1"}}, "Input range must be a single row or column."},
      {{{"tool", "tTestEqual"}, {"range1", "A1:A4"}, {"range2", "Zed!A1"}}, invalid("no sheet named `Zed`")},
      {{{"tool", "tTestEqual"}, {"range1", "C1:C3"}, {"range2", "A1:A"}}, invalid("not a range: `A1:A`")},
      {{{"tool", "tTestEqual"}, {"range1", "C1:C3"}, {"range2", "B1:B3"}}, "Input range contains non-numeric data."},
      {{{"tool", "tTestEqual"}, {"range1", "A1:A4"}, {"range2", "B1:B3"}}, "Each input range needs at least two numbers."},
      {{{"tool", "fTest"}, {"range1", "A1:J100001"}, {"range2", "B1:B3"}},
       invalid("the input range is too large (1000000 cells at most)")},
  };
  for (const auto& [p, want] : cases) EXPECT_EQ(b.fails(p), want) << p.dump();
}

// ------------------------------------------------------------ smoothing and ranking

TEST(AnalysisTools, MovingAverageColumns) {
  Book b;
  b.column("A1", {1, 2, 3, 4, 5});
  // The interval is 3 when not given, so the first average, (1 + 2 + 3) / 3 = 2, stands in the
  // third row and the rows above it are #N/A.
  auto r = b.run({{"tool", "movingAverage"}, {"range", "A1:A5"}, {"standardErrors", true}, {"output", "C1"}});
  EXPECT_EQ(r["range"], "C1:D5");
  const Value na = Value::error(CellError::NA);
  EXPECT_EQ(b.v("C1"), na);
  EXPECT_EQ(b.v("C2"), na);
  EXPECT_EQ(b.n("C3"), 2);
  EXPECT_EQ(b.n("C4"), 3);
  EXPECT_EQ(b.n("C5"), 4);
  for (const char* c : {"D1", "D2", "D3", "D4"}) EXPECT_EQ(b.v(c), na) << c;
  // A standard error needs as many averages as the interval, so the first one is in row 5. Each
  // value is 1 above its average there, and sqrt((1 + 1 + 1) / 3) = 1.
  EXPECT_NEAR(b.n("D5"), 1, 1e-15);

  // With an interval of 1 each average is the value itself and its error 0, so neither column
  // starts with #N/A. The interval may come as text and the flag as the number 1.
  b.run({{"tool", "movingAverage"}, {"range", "A1:A5"}, {"interval", "1"}, {"standardErrors", 1}, {"output", "F1"}});
  EXPECT_EQ(b.n("F4"), 4);
  EXPECT_EQ(b.n("G1"), 0);
  for (const json& k : {json(2.5), json(0), json(6)})
    EXPECT_EQ(b.fails({{"tool", "movingAverage"}, {"range", "A1:A5"}, {"interval", k}}),
              "The interval must be a whole number from 1 to the number of data points.");
  // The default interval is checked as well: 3 is more than the two points.
  EXPECT_EQ(b.fails({{"tool", "movingAverage"}, {"range", "A1:A2"}}),
            "The interval must be a whole number from 1 to the number of data points.");
  // The shape of the range is judged before the interval.
  EXPECT_EQ(b.fails({{"tool", "movingAverage"}, {"range", "A1:B2"}, {"interval", 0}}),
            "Input range must be a single row or column.");
}

TEST(AnalysisTools, ExponentialSmoothingColumns) {
  Book b;
  b.column("A1", {10, 20, 30});
  const Value na = Value::error(CellError::NA);
  // Each case is the damping factor with the forecasts of the second and third rows. The second is
  // the first actual value, 10. The third is (1 - d) * 20 + d * 10: 17 for the default 0.3, 20 for
  // 0 and 10 for 1.
  const std::vector<std::tuple<json, double, double>> cases = {{json(), 10, 17}, {json(0), 10, 20}, {json(1), 10, 10}};
  std::uint32_t col = 2;
  for (const auto& [damping, f1, f2] : cases) {
    json p = {{"tool", "exponentialSmoothing"}, {"range", "A1:A3"}, {"output", core::addr::col_to_letters(col) + "1"}};
    // A null case leaves the key out, which is how the default gets tested.
    if (!damping.is_null()) p["damping"] = damping;
    b.run(p);
    const auto& sh = b.a.sheet();
    EXPECT_EQ(sh.value({0, col}), na);
    EXPECT_NEAR(sh.value({1, col}).as_number(), f1, 1e-12);
    EXPECT_NEAR(sh.value({2, col}).as_number(), f2, 1e-12);
    // Each report is one column wide, so the next goes right beside it.
    ++col;
  }
  // Unlike alpha, the ends 0 and 1 are allowed here, as the cases above show; only values beyond
  // them fail.
  for (const json& d : {json(-0.1), json(1.2)})
    EXPECT_EQ(b.fails({{"tool", "exponentialSmoothing"}, {"range", "A1:A3"}, {"damping", d}}),
              "The damping factor must be between 0 and 1.");
  // A row is one series read left to right; standard errors start at the fourth row.
  b.column("B10", {1});
  // Fills L2 to T2 with 2, 4 up to 18. The report still runs downward, so the first forecast, 2,
  // lands in V2.
  for (std::uint32_t c = 1; c <= 9; ++c) b.a.sheet_mut().set_value({1, c + 10}, Value::number(c * 2.0));
  b.run({{"tool", "exponentialSmoothing"}, {"range", "L2:T2"}, {"standardErrors", true}, {"output", "V1"}});
  EXPECT_EQ(b.n("V2"), 2);
  EXPECT_EQ(b.v("W3"), na);
  EXPECT_TRUE(b.v("W4").is_number());
}

TEST(AnalysisTools, RankAndPercentile) {
  Book b;
  b.column("A1", {3, 9, 7, 7});
  auto r = b.run({{"tool", "rankPercentile"}, {"range", "A1:A4"}, {"output", "C1"}});
  EXPECT_EQ(r["range"], "C1:F5");
  EXPECT_EQ(b.s("C1"), "Point");
  EXPECT_EQ(b.s("D1"), "Column1");
  EXPECT_EQ(b.s("E1"), "Rank");
  EXPECT_EQ(b.s("F1"), "Percent");
  // Rows hold point, value, rank and percent, largest value first; the equal 7s keep their input
  // order and share rank 2. The percent is the share of the other values that are smaller: for 7
  // it is 1 of 3, cut to 0.333.
  const double want[4][4] = {{2, 9, 1, 1}, {3, 7, 2, 0.333}, {4, 7, 2, 0.333}, {1, 3, 4, 0}};
  for (std::uint32_t i = 0; i < 4; ++i)
    for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(b.a.sheet().value({i + 1, c + 2}).as_number(), want[i][c]) << i << c;
  EXPECT_EQ(engine::display::value_text(b.a.wb(), b.a.sheet(), 2, 5), "33.30%");

  // Positions count blank cells; percents are truncated.
  b.column("H1", {1, kNaN, 2, 3, 4});
  b.run({{"tool", "rankPercentile"}, {"range", "H1:H5"}, {"output", "J1"}});
  EXPECT_EQ(b.n("J2"), 5);
  // The second largest of four has two of the other three below it; 2/3 is cut to 0.666 where
  // rounding would give 0.667.
  EXPECT_EQ(b.n("M3"), 0.666);
  EXPECT_EQ(b.n("J4"), 3);
  b.text("H3", "x");
  EXPECT_EQ(b.fails({{"tool", "rankPercentile"}, {"range", "H1:H5"}}), "Input range contains non-numeric data.");
}

// ------------------------------------------------------------ regression

TEST(AnalysisTools, RegressionCollinearAndShapeFailures) {
  Book b;
  b.column("A1", {1, 2, 4});
  b.column("B1", {0.1, 0.1, 0.1});  // centring leaves rounding dust, not zero
  b.column("C1", {3, 3, 3});
  b.column("D1", {1, 2, 3});
  b.column("E1", {1, 2, 3});
  const std::string collinear = "The X variables are collinear; the regression can't be computed.";
  // The column 0.1, 0.1, 0.1 must count as constant despite the rounding left after centring, so
  // an exact comparison with zero is not enough. D and E are equal, which is collinear even
  // without a constant. D1:T3 is 17 columns wide and mostly blank, so the width is reported before
  // the blanks. Two rows are too few for an intercept and one slope, since no residual degree of
  // freedom is left.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"inputY", "A1:A3"}, {"inputX", "B1:B3"}}, collinear},
      {{{"inputY", "A1:A3"}, {"inputX", "C1:C3"}}, collinear},
      {{{"inputY", "A1:A3"}, {"inputX", "D1:E3"}, {"constantZero", true}}, collinear},
      {{{"inputY", "A1:A3"}, {"inputX", "B1:B3"}, {"confidence", 100}}, collinear},
      {{{"inputY", "A1:B3"}, {"inputX", "D1:D3"}}, "Input Y range must be a single column."},
      {{{"inputY", "A1:A3"}, {"inputX", "D1:D4"}}, "Input Y range and input X range must have the same number of rows."},
      {{{"inputY", "A1:A3"}, {"inputX", "D1:T3"}}, "Input X range must have 16 columns or fewer."},
      {{{"inputY", "A1:A2"}, {"inputX", "D1:D2"}}, "Too few observations for this many X variables."},
      {{{"inputY", "A1:A4"}, {"inputX", "D1:D4"}}, "Input range contains non-numeric data."},
      {{{"inputY", "A1:A3"}, {"inputX", "D1:D3"}, {"confidence", 0}}, invalid("the confidence level must be between 0 and 100")},
      {{{"y", "A1:A3"}}, invalid("missing `inputX` (the input range)")},
  };
  // The pair is taken by value because the tool is added to the parameters, while the table is
  // const.
  for (auto [p, want] : cases) {
    p["tool"] = "regression";
    EXPECT_EQ(b.fails(p), want) << p.dump();
  }
  // With a zero constant two observations suffice for one X column.
  auto r = b.run({{"tool", "regression"}, {"inputY", "A1:A2"}, {"inputX", "D1:D2"}, {"constantZero", true},
                  {"output", "G1"}});
  EXPECT_EQ(r["rows"], 18);
  // Without a constant the intercept row stays, with the coefficient 0 and #N/A in the remaining
  // columns, so the table keeps its 18 rows.
  EXPECT_EQ(b.n("H17"), 0);
  EXPECT_EQ(b.v("I17"), Value::error(CellError::NA));
  EXPECT_EQ(b.v("N17"), Value::error(CellError::NA));
  EXPECT_EQ(b.n("H13"), 1);  // residual df n - k
  EXPECT_EQ(b.n("H14"), 2);  // total df n
}

TEST(AnalysisTools, RegressionTablesAndLabels) {
  Book b;
  b.text("A1", "Sales");
  b.text("B1", " Ads");
  b.column("A2", {3, 5, 4, 8});
  b.column("B2", {1, 2, 3, 4});
  // The labels row is taken out of the data: row 1 names the variables and four observations
  // remain. The Y label is used in the headings of the residual and probability tables, and the X
  // label keeps its leading blank.
  auto r = b.run({{"tool", "regression"}, {"inputY", "A1:A5"}, {"inputX", "B1:B5"}, {"labels", true},
                  {"confidence", "90%"}, {"standardizedResiduals", true}, {"normalProbability", true},
                  {"output", "D1"}});
  EXPECT_EQ(r["range"], "D1:L28");
  EXPECT_EQ(b.s("D18"), " Ads");
  EXPECT_EQ(b.s("K16"), "Lower 90.0%");
  // Asking for standardized residuals alone is enough to bring in the whole residual table.
  EXPECT_EQ(b.s("D22"), "RESIDUAL OUTPUT");
  EXPECT_EQ(b.s("E24"), "Predicted Sales");
  EXPECT_EQ(b.s("G24"), "Standard Residuals");
  EXPECT_EQ(b.s("I22"), "PROBABILITY OUTPUT");
  EXPECT_EQ(b.s("J24"), "Sales");
  // The percentiles are the middles of four equal parts, 100 * (i - 0.5) / 4 for i from 1 to 4.
  // Beside them stand the Y values in ascending order, so these two columns don't line up with the
  // observations of the residual table.
  const double pct[4] = {12.5, 37.5, 62.5, 87.5}, ys[4] = {3, 4, 5, 8};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b.a.sheet().value({24 + i, 8}).as_number(), pct[i]);
    EXPECT_EQ(b.a.sheet().value({24 + i, 9}).as_number(), ys[i]);
  }
  // slope 1.4, intercept 1.5: fitted 2.9, 4.3, 5.7, 7.1
  EXPECT_NEAR(b.n("E25"), 2.9, 1e-12);
  // The second observation is 5 against the fitted 4.3.
  EXPECT_NEAR(b.n("F26"), 0.7, 1e-12);
  // The residuals 0.1, 0.7, -1.7 and 0.9 are scaled by their sample deviation, which divides by n
  // - 1 = 3 and not by the 2 residual degrees of freedom.
  const double scale = std::sqrt((0.01 + 0.49 + 2.89 + 0.81) / 3);
  EXPECT_NEAR(b.n("G26"), 0.7 / scale, 1e-12);
  // Without a residual table the probability table moves to the left edge of the report.
  b.run({{"tool", "regression"}, {"inputY", "A2:A5"}, {"inputX", "B2:B5"}, {"normalProbability", true}, {"output", "N1"}});
  EXPECT_EQ(b.s("N22"), "PROBABILITY OUTPUT");
  b.run({{"tool", "regression"}, {"inputY", "A2:A5"}, {"inputX", "B2:B5"}, {"normalProbability", true},
         {"residuals", true}, {"output", "Z1"}});
  // The residual table takes Z to AB here and AC is left blank, so the probability table begins in
  // AD, one column nearer than with standardized residuals.
  EXPECT_EQ(b.s("AD22"), "PROBABILITY OUTPUT");
}

// ------------------------------------------------------------ descriptive statistics

TEST(AnalysisTools, DescriptiveStatistics) {
  Book b;
  b.column("A1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // A fractional k is cut to a whole number: 2.9 asks for the second largest, as the label in the
  // table below shows.
  b.run({{"tool", "descriptive"}, {"range", "A1:A10"}, {"confidence", 95}, {"kthLargest", 2.9}, {"kthSmallest", 3},
         {"output", "C1"}});
  const std::vector<std::tuple<const char*, const char*, double>> rows = {
      {"Mean", "D3", 5.5},
      {"Standard Error", "D4", 0.9574271078},
      {"Median", "D5", 5.5},
      {"Standard Deviation", "D7", 3.0276503541},
      {"Sample Variance", "D8", 9.1666666667},
      {"Kurtosis", "D9", -1.2},
      {"Skewness", "D10", 0},
      {"Range", "D11", 9},
      {"Minimum", "D12", 1},
      {"Maximum", "D13", 10},
      {"Sum", "D14", 55},
      {"Count", "D15", 10},
      {"Largest(2)", "D16", 9},
      {"Smallest(3)", "D17", 3},
      {"Confidence Level(95.0%)", "D18", 2.1658505896},
  };
  EXPECT_EQ(b.s("C1"), "Column1");
  for (const auto& [label, cell, want] : rows) {
    const auto c = at(cell);
    // Each label stands one column to the left of its figure.
    EXPECT_EQ(b.a.sheet().value({c.row, c.col - 1}).display(), label);
    EXPECT_NEAR(b.n(cell), want, 1e-9) << label;
  }
  EXPECT_EQ(b.v("D6"), Value::error(CellError::NA));  // no repeated value

  b.column("F1", {1, 2, 2, 1});
  b.column("G1", {4, kNaN, 6});
  b.run({{"tool", "descriptive"}, {"range", "F1:G4"}, {"output", "I1"}});
  // 1 and 2 both occur twice, and 1 comes first in the input.
  EXPECT_EQ(b.n("J6"), 1);  // mode: first in input order among the most frequent
  EXPECT_EQ(b.s("K1"), "Column2");
  // The second variable has its own label and value columns, K and L. Its blanks are dropped, so 4
  // and 6 have the mean 5.
  EXPECT_EQ(b.n("L3"), 5);
  EXPECT_EQ(b.n("L5"), 5);
  // Two numbers are too few for kurtosis, which needs four, and for skewness, which needs three.
  EXPECT_EQ(b.v("L9"), Value::error(CellError::Div0));
  EXPECT_EQ(b.v("L10"), Value::error(CellError::Div0));

  // With the summary off, the requested rows move up to row 3. The fifth largest of four numbers
  // is an error in its cell and doesn't stop the run.
  b.run({{"tool", "descriptive"}, {"range", "F1:F4"}, {"summary", false}, {"kthLargest", 5}, {"output", "N1"}});
  EXPECT_EQ(b.s("N3"), "Largest(5)");
  EXPECT_EQ(b.v("O3"), Value::error(CellError::Num));
  // The text no turns the summary off, and a k of 0 counts as not asked for, so in both cases
  // nothing is left to report.
  for (const json& p : {json{{"summary", false}}, json{{"summary", "no"}, {"kthLargest", 0}}})
    EXPECT_EQ(b.fails(merged({{"tool", "descriptive"}, {"range", "F1:F4"}}, p)),
              invalid("choose at least one of summary, confidence, kthLargest or kthSmallest"));
  for (const json& c : {json(100), json(0)})
    EXPECT_EQ(b.fails({{"tool", "descriptive"}, {"range", "F1:F4"}, {"confidence", c}}),
              invalid("the confidence level must be between 0 and 100"));
}

TEST(AnalysisTools, DescriptiveOfAnEmptyVariable) {
  Book b;
  b.column("A1", {1});
  // A range without numbers is no failure here; each figure shows its own result for empty input.
  // Mean and standard deviation divide by zero, the median is #NUM!, the mode #N/A, and range and
  // count are plain 0.
  b.run({{"tool", "descriptive"}, {"range", "B1:B3"}, {"output", "D1"}});
  const Value div0 = Value::error(CellError::Div0);
  EXPECT_EQ(b.v("E3"), div0);
  EXPECT_EQ(b.v("E5"), Value::error(CellError::Num));
  EXPECT_EQ(b.v("E6"), Value::error(CellError::NA));
  EXPECT_EQ(b.v("E7"), div0);
  EXPECT_EQ(b.n("E11"), 0);
  EXPECT_EQ(b.n("E15"), 0);
}

// ------------------------------------------------------------ ANOVA and histogram

TEST(AnalysisTools, AnovaSingleFactor) {
  Book b;
  // The group means 2 and 5 lie 1.5 from the grand mean 3.5, so the sum of squares between groups
  // is 3 * 2.25 * 2 = 13.5 with 1 degree of freedom. Within the groups it is 2 + 2 = 4 with 4
  // degrees, so F is 13.5 / 1.
  b.column("A1", {1, 2, 3});
  b.column("B1", {4, 5, 6});
  auto r = b.run({{"tool", "anovaSingle"}, {"range", "A1:B3"}, {"output", "D1"}});
  EXPECT_EQ(r["range"], "D1:J14");
  EXPECT_EQ(b.s("D5"), "Column 1");
  EXPECT_EQ(b.s("D9"), "ANOVA");
  const std::vector<std::pair<const char*, double>> cells = {{"E11", 13.5}, {"F11", 1},  {"G11", 13.5},
                                                             {"H11", 13.5}, {"I11", 0.0213116411}, {"J11", 7.7086474222},
                                                             {"E12", 4},    {"F12", 4},  {"G12", 1},
                                                             {"E14", 17.5}, {"F14", 5}};
  for (const auto& [cell, want] : cells) EXPECT_NEAR(b.n(cell), want, 1e-9) << cell;

  b.run({{"tool", "anovaSingle"}, {"range", "A1:B3"}, {"alpha", 0.01}, {"output", "L1"}});
  // Alpha moves only the critical value; the tolerance of 0 asks for exactly the same probability
  // as before.
  EXPECT_NEAR(b.n("Q11"), b.n("I11"), 0);
  EXPECT_NEAR(b.n("R11"), 21.1976895, 1e-6);
  // Column C is blank and counts as a group without numbers, which fails the run instead of being
  // left out.
  EXPECT_EQ(b.fails({{"tool", "anovaSingle"}, {"range", "A1:C3"}}),
            "Anova needs at least two groups, each with at least one number.");
  EXPECT_EQ(b.fails({{"tool", "anovaSingle"}, {"range", "A1:A3"}}),
            "Anova needs at least two groups, each with at least one number.");
  // A percent text is not taken as 0.05. It fails the range check, whereas text that is no number
  // at all falls back to the default.
  EXPECT_EQ(b.fails({{"tool", "anovaSingle"}, {"range", "A1:B3"}, {"alpha", "5%"}}),
            invalid("alpha must be between 0 and 1"));
  // One number per group: no within-group degrees of freedom.
  b.run({{"tool", "anovaSingle"}, {"range", "A1:B1"}, {"output", "T1"}});
  for (const char* cell : {"W12", "X11", "Y11", "Z11"}) EXPECT_EQ(b.v(cell), Value::error(CellError::Div0)) << cell;
  // The sum of squares between groups still exists: 1 and 4 lie 1.5 from their mean, and 2 * 2.25
  // = 4.5.
  EXPECT_EQ(b.n("U11"), 4.5);
}

TEST(AnalysisTools, HistogramAutomaticAndGivenBins) {
  Book b;
  b.column("A1", {1, 2, 2, 3, 10});
  auto r = b.run({{"tool", "histogram"}, {"range", "A1:A5"}, {"output", "C1"}});
  EXPECT_EQ(r["range"], "C1:D5");
  EXPECT_EQ(b.s("C1"), "Bin");
  EXPECT_EQ(b.s("D1"), "Frequency");
  // The automatic bounds run in equal steps from the smallest value to the largest: 1, 5.5, 10. A
  // value is counted in the first bound it doesn't exceed, so 1 belongs to the bin 1, and 2, 2, 3
  // to the bin 5.5. The row More takes what lies above the last bound.
  const std::vector<std::tuple<const char*, Value, double>> rows = {
      {"2", Value::number(1), 1}, {"3", Value::number(5.5), 3}, {"4", Value::number(10), 1}, {"5", Value::text("More"), 0}};
  for (const auto& [row, bin, count] : rows) {
    EXPECT_EQ(b.v(std::string("C") + row), bin) << row;
    EXPECT_EQ(b.n(std::string("D") + row), count) << row;
  }
  // Equal numbers give one bin; a repeated bound counts 0 the second time.
  b.column("F1", {5, 5, 5, 5, 5});
  b.run({{"tool", "histogram"}, {"range", "F1:F5"}, {"output", "H1"}});
  EXPECT_EQ(b.n("H2"), 5);
  EXPECT_EQ(b.n("I2"), 5);
  // Row 3 is already the More row, as there is only one bin.
  EXPECT_EQ(b.n("I3"), 0);
  b.column("K1", {5, 5});
  b.run({{"tool", "histogram"}, {"range", "F1"}, {"bins", "K1:K2"}, {"output", "M1"}});
  EXPECT_EQ(b.n("N2"), 1);
  EXPECT_EQ(b.n("N3"), 0);
  // A blank bins text means automatic bins even with a binRange.
  r = b.run({{"tool", "histogram"}, {"range", "A1:A5"}, {"bins", " "}, {"binRange", "K1:K2"}, {"output", "P1"}});
  // Five rows mean a header, three automatic bounds and More; the two bounds in K1:K2 would have
  // given four.
  EXPECT_EQ(r["rows"], 5);
}

TEST(AnalysisTools, HistogramCumulativeAndPareto) {
  Book b;
  b.column("A1", {1, 2, 2, 3, 10});
  auto r = b.run({{"tool", "histogram"}, {"range", "A1:A5"}, {"cumulative", true}, {"pareto", true}, {"output", "C1"}});
  EXPECT_EQ(r["range"], "C1:H5");
  EXPECT_EQ(b.s("E1"), "Cumulative %");
  // The shares build up over the counts 1, 3, 1, 0: 0.2, 0.8, 1 and 1.
  EXPECT_NEAR(b.n("E2"), 0.2, 1e-15);
  EXPECT_NEAR(b.n("E3"), 0.8, 1e-15);
  EXPECT_EQ(b.n("E5"), 1);
  EXPECT_EQ(b.s("F1"), "Bin");
  // The Pareto columns list the bins again by falling count, with their own running share starting
  // at 3/5. The bins 1 and 10 both count 1 and keep their order.
  EXPECT_EQ(b.n("F2"), 5.5);
  EXPECT_EQ(b.n("G2"), 3);
  EXPECT_EQ(b.n("F3"), 1);
  EXPECT_EQ(b.n("F4"), 10);
  EXPECT_EQ(b.s("F5"), "More");
  EXPECT_NEAR(b.n("H2"), 0.6, 1e-15);
  EXPECT_EQ(b.n("H5"), 1);
  EXPECT_EQ(engine::display::value_text(b.a.wb(), b.a.sheet(), 4, 7), "100.00%");
  // Given bins and no data: counts 0 and every cumulative cell #DIV/0!.
  b.column("J1", {1, 2});
  b.run({{"tool", "histogram"}, {"range", "K1:K3"}, {"bins", "J1:J2"}, {"cumulative", true}, {"output", "L1"}});
  EXPECT_EQ(b.v("N2"), Value::error(CellError::Div0));
  EXPECT_EQ(b.v("N4"), Value::error(CellError::Div0));
  // Labels take out only the top-left cell of a wide range.
  b.text("P1", "head");
  b.text("Q1", "oops");
  EXPECT_EQ(b.fails({{"tool", "histogram"}, {"range", "P1:Q2"}, {"labels", true}}),
            "Input range contains non-numeric data.");
  // Without given bins the bounds must come from the data, so here an empty input is a failure.
  EXPECT_EQ(b.fails({{"tool", "histogram"}, {"range", "K1:K3"}}), "The input range holds no numbers.");
  EXPECT_EQ(b.fails({{"tool", "histogram"}, {"range", "A1:A5"}, {"bins", "K1:K3"}}), "The bin range holds no numbers.");
}

// ------------------------------------------------------------ inputs

TEST(AnalysisTools, InputRangesAndLabels) {
  Book b;
  b.column("A1", {1, 2, 3});
  b.column("B1", {2, 4, 7});
  b.column("A20", {9});  // the used range ends at row 20
  b.column("B20", {1});
  // Whole columns are cut at the used range.
  auto r = b.run({{"tool", "rankPercentile"}, {"range", "A:A"}, {"output", "D1"}});
  // One header and the four numbers 1, 2, 3 and 9; the blank cells between them add no rows.
  EXPECT_EQ(r["rows"], 5);
  // `input` stands in for `range`; a blank `range` does not.
  r = b.run({{"tool", "rankPercentile"}, {"input", "A1:A3"}, {"output", "I1"}});
  EXPECT_EQ(r["rows"], 4);
  EXPECT_EQ(b.fails({{"tool", "rankPercentile"}, {"range", "  "}, {"input", "A1:A3"}}),
            invalid("missing `range` (the input range)"));
  // Labels: a number, a text with blanks, a blank cell, an error.
  b.a.sheet_mut().set_value(at("D30"), Value::number(2024));
  b.text("E30", " Sales ");
  b.text("F30", "   ");
  b.a.sheet_mut().set_value(at("G30"), Value::error(CellError::NA));
  b.column("D31", {1, 2});
  b.column("E31", {1, 2});
  b.column("F31", {1, 2});
  b.column("G31", {1, 2});
  // A number or an error serves as a label in the form it is displayed, and text keeps its outer
  // blanks. A label of blanks only is replaced by the column's numbered name.
  b.run({{"tool", "covariance"}, {"range", "D30:G32"}, {"labels", "TRUE"}, {"output", "I30"}});
  EXPECT_EQ(b.s("J30"), "2024");
  EXPECT_EQ(b.s("K30"), " Sales ");
  EXPECT_EQ(b.s("L30"), "Column 3");
  EXPECT_EQ(b.s("M30"), "#N/A");
  // Grouped by rows: "Rows" groups by rows, "r" does not.
  r = b.run({{"tool", "correlation"}, {"range", "A1:B3"}, {"groupedBy", "Rows"}, {"output", "O1"}});
  // Three rows as variables give a matrix of three plus its header row; the two columns as
  // variables give three rows in all.
  EXPECT_EQ(r["rows"], 4);
  r = b.run({{"tool", "correlation"}, {"range", "A1:B3"}, {"groupedBy", "r"}, {"output", "T1"}});
  EXPECT_EQ(r["rows"], 3);
  // IW is column 257, one over the limit. The range is blank too, so the number of variables is
  // checked before the cells.
  EXPECT_EQ(b.fails({{"tool", "correlation"}, {"range", "A1:IW1"}}), invalid("too many variables (256 at most)"));
}

// ------------------------------------------------------------ placement

TEST(AnalysisTools, NewSheetIsAddedAndActivated) {
  Book b;
  b.column("A1", {1, 2, 3});
  // With neither an output nor a sheet name the report goes to A1 of a new sheet, which gets the
  // next free default name and becomes active.
  auto r = b.run({{"tool", "movingAverage"}, {"range", "A1:A3"}});
  EXPECT_EQ(r["sheet"], "Sheet2");
  EXPECT_EQ(r["range"], "A1:A3");
  ASSERT_EQ(b.a.wb().sheets.size(), 2u);
  EXPECT_EQ(b.a.wb().active_sheet, 1u);
  EXPECT_EQ(b.n("A3", 1), 2);
  // One undo takes back both the report and the sheet made for it.
  b.a.ok("edit.undo");
  EXPECT_EQ(b.a.wb().sheets.size(), 1u);

  // outputTo is matched without regard to case and wins over output: the report starts at A1 of
  // the new sheet, not at E1. The sheet name is trimmed.
  r = b.run({{"tool", "movingAverage"}, {"range", "Sheet1!A1:A3"}, {"outputTo", "NEWSHEET"}, {"output", "E1"},
             {"newSheet", "  Results "}});
  EXPECT_EQ(r["sheet"], "Results");
  EXPECT_EQ(r["range"], "A1:A3");
  // Sheet names that differ only in case count as the same.
  EXPECT_EQ(b.fails({{"tool", "movingAverage"}, {"range", "Sheet1!A1:A3"}, {"newSheet", "results"}}),
            "That name is already taken. Try a different one.");
  EXPECT_EQ(b.fails({{"tool", "movingAverage"}, {"range", "Sheet1!A1:A3"}, {"outputTo", "range"}}),
            invalid("missing `output` (the output range)"));
  // An unknown outputTo doesn't fail; the given output is used.
  r = b.run({{"tool", "movingAverage"}, {"range", "Sheet1!A1:A3"}, {"outputTo", "elsewhere"}, {"output", "Sheet1!C5:D6"}});
  EXPECT_EQ(r, (json{{"cols", 1}, {"range", "C5:C7"}, {"rows", 3}, {"sheet", "Sheet1"}, {"tool", "movingAverage"}}));
  // The name is taken as well, so this also shows that protection is checked before the name.
  b.a.doc().workbook_mut().protected_structure = true;
  EXPECT_EQ(b.fails({{"tool", "movingAverage"}, {"range", "Sheet1!A1:A3"}, {"newSheet", "results"}}),
            "The workbook is protected and cannot be changed.");
}

TEST(AnalysisTools, OutputOnAnotherSheet) {
  Book b;
  b.column("A1", {1, 2, 3});
  b.a.ok("home.insertSheet", {{"name", "Other"}});
  // Goes back to the first sheet, because the input range below names no sheet and is meant for
  // the data there.
  b.a.ok("sheet.activate", {{"sheet", 0}});
  // Only the first cell of the output range counts; the report keeps its own extent.
  auto r = b.run({{"tool", "movingAverage"}, {"range", "A1:A3"}, {"output", "other!C5:D6"}});
  // The sheet is found without regard to case, and the result gives its name as stored. Writing to
  // an existing sheet doesn't activate it, unlike a report on a new one.
  EXPECT_EQ(r, (json{{"cols", 1}, {"range", "C5:C7"}, {"rows", 3}, {"sheet", "Other"}, {"tool", "movingAverage"}}));
  EXPECT_EQ(b.n("C7", 1), 2);
  EXPECT_EQ(b.a.wb().active_sheet, 0u);
  EXPECT_EQ(b.fails({{"tool", "movingAverage"}, {"range", "A1:A3"}, {"output", "Sheet9!A1"}}),
            invalid("no sheet named `Sheet9`"));
  EXPECT_EQ(b.fails({{"tool", "movingAverage"}, {"range", "A1:A3"}, {"output", "Other!"}}),
            invalid("not a range: `Other!`"));
}

TEST(AnalysisTools, OccupiedOutputNeedsOverwrite) {
  Book b;
  b.column("A1", {1, 3, 5});
  b.column("B1", {2, 6, 11});
  // Both cells lie inside the report's area E1:G10. F4 will receive a figure, while the report has
  // nothing to put in G8, so overwriting and clearing can be told apart.
  b.a.ok("cell.set", {{"cell", "F4"}, {"input", "42"}});
  b.a.ok("cell.set", {{"cell", "G8"}, {"input", "43"}});
  b.a.ok("home.bold", {{"range", "F4:G8"}});
  const auto bold_style = b.a.cell("F4")->style;
  const json p = {{"tool", "fTest"}, {"range1", "A1:A3"}, {"range2", "B1:B3"}, {"output", "E1"}};
  const std::string msg = "The output range E1:G10 already holds data; pass overwrite: true to replace it.";
  EXPECT_EQ(b.fails(p), msg);
  // The text yes is not accepted as true; the loop below shows the values that are.
  EXPECT_EQ(b.fails(merged(p, {{"overwrite", "yes"}})), msg);
  for (const json& ow : {json(true), json("TRUE"), json(1)}) {
    b.run(merged(p, {{"overwrite", ow}}));
    EXPECT_EQ(b.n("F4"), 3);  // the report's mean
    EXPECT_EQ(b.a.cell("F4")->style, bold_style);
    ASSERT_TRUE(b.a.cell("G8"));
    // The old 43 must go although the report leaves this place blank, or it would read as part of
    // the report. The cell itself stays, since it carries the bold style.
    EXPECT_TRUE(b.v("G8").is_empty());
    EXPECT_EQ(b.a.cell("G8")->style, bold_style);
    // Brings back both old values, so each round of the loop starts with an occupied area.
    b.a.ok("edit.undo");
    EXPECT_EQ(b.n("F4"), 42);
    EXPECT_EQ(b.n("G8"), 43);
  }
  b.a.ok("cell.set", {{"cell", "F4"}, {"input", ""}});
  b.a.ok("cell.set", {{"cell", "G8"}, {"input", ""}});
  // A style alone is no data; a formula showing nothing is.
  b.a.ok("cell.set", {{"cell", "F4"}, {"input", ""}});
  b.run(p);
  // The report has to be removed first, or its own cells would count as data and the next check
  // would prove nothing about the formula.
  b.a.ok("edit.undo");
  b.a.ok("cell.set", {{"cell", "G2"}, {"input", "=\"\""}});
  EXPECT_EQ(b.fails(p), msg);
}

TEST(AnalysisTools, ReportMustFitTheSheet) {
  Book b;
  b.column("A1", {1, 2, 3});
  // The report needs three rows and the sheet ends at row 1048576, so a start in 1048575 is one
  // row short, while 1048574 fits exactly.
  EXPECT_EQ(b.fails({{"tool", "movingAverage"}, {"range", "A1:A3"}, {"output", "A1048575"}}),
            "The report doesn't fit on the sheet below and right of the output cell.");
  auto r = b.run({{"tool", "movingAverage"}, {"range", "A1:A3"}, {"output", "A1048574"}});
  EXPECT_EQ(r["range"], "A1048574:A1048576");
  // XFD is the last column, and even a matrix of one variable needs a second one beside its
  // labels.
  EXPECT_EQ(b.fails({{"tool", "correlation"}, {"range", "A1:A3"}, {"output", "XFD1"}}),
            "The report doesn't fit on the sheet below and right of the output cell.");
}

TEST(AnalysisTools, PercentCellsKeepTheirLook) {
  Book b;
  b.column("A1", {3, 9, 7, 7});
  b.a.ok("home.bold", {{"range", "C2:F5"}});
  b.a.ok("home.fillColor", {{"range", "C2:F5"}, {"color", "#FFFF00"}});
  b.run({{"tool", "rankPercentile"}, {"range", "A1:A4"}, {"output", "C1"}});
  const auto& style = b.a.wb().styles.get(b.a.cell("F3")->style);
  // Only the number format of the percent column is changed; bold and fill that were there before
  // remain. The rank cell beside it keeps the General format.
  EXPECT_EQ(style.num_fmt.code(), "0.00%");
  EXPECT_TRUE(style.font.bold);
  EXPECT_EQ(style.fill, b.a.wb().styles.get(b.a.cell("E3")->style).fill);
  EXPECT_EQ(engine::display::value_text(b.a.wb(), b.a.sheet(), 2, 5), "33.30%");
  EXPECT_EQ(b.a.wb().styles.get(b.a.cell("E3")->style).num_fmt.code(), "General");
}

}  // namespace analysis_test
