// The analysis tools' figures on random data against numpy, scipy and statsmodels.
// Skipped when those are not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "test_util.h"

namespace analysis_oracle_test {

namespace fs = std::filesystem;
using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using nlohmann::json;

// The unequal-variance t-test takes only the statistic from scipy and works out the p-value
// itself, because scipy uses fractional degrees of freedom while the compared report rounds them
// half up to a whole number. The paired figures cut x to the length of y. Ranks count from the top
// with ties sharing the best place: rankdata with max gives 3, 9, 7, 7 the ranks 1, 4, 3, 3, and 4
// + 1 - r turns them into 4, 1, 2, 2.
constexpr const char* kOracle = R"(import json, sys, warnings
warnings.simplefilter("ignore")
import numpy as np
from scipy import stats
import statsmodels.api as sm
d = json.load(open(sys.argv[1]))
x, y, z = np.array(d["x"]), np.array(d["y"]), np.array(d["z"])
out = {}
t = stats.ttest_ind(x, y, equal_var=True)
out["equal"] = [t.statistic, t.pvalue]
a, b = x.var(ddof=1) / len(x), y.var(ddof=1) / len(y)
df = (a + b) ** 2 / (a * a / (len(x) - 1) + b * b / (len(y) - 1))
df = float(np.floor(df + 0.5))
tw = stats.ttest_ind(x, y, equal_var=False).statistic
out["unequal"] = [tw, 2 * stats.t.sf(abs(tw), df), df]
xp, yp = x[:len(y)], y
t = stats.ttest_rel(xp, yp)
out["paired"] = [t.statistic, t.pvalue, stats.pearsonr(xp, yp)[0]]
out["anova"] = list(stats.f_oneway(x, y, z))
out["pearson"] = stats.pearsonr(xp, yp)[0]
s = stats.describe(x)
out["describe"] = [s.mean, s.variance, stats.skew(x, bias=False), stats.kurtosis(x, bias=False)]
out["rank"] = [int(len(x) + 1 - r) for r in stats.rankdata(x, method="max")]
X = sm.add_constant(np.column_stack([np.array(c) for c in d["X"]]))
fit = sm.OLS(np.array(d["Y"]), X).fit()
out["ols"] = {"params": list(fit.params), "bse": list(fit.bse), "t": list(fit.tvalues), "p": list(fit.pvalues),
              "f": fit.fvalue, "fp": fit.f_pvalue, "r2": fit.rsquared, "r2adj": fit.rsquared_adj,
              "resid": list(fit.resid)}
print(json.dumps(out))
)";

// The data and the oracle's figures are made once for the suite (starting the oracle
// takes seconds); each test writes the data into a fresh workbook.
struct Oracle : ::testing::Test {
  static inline json data, want;
  // Holds the reason for skipping; an empty text means the Python packages were found.
  static inline std::string skip;
  Agent a;

  static void SetUpTestSuite() {
    if (!engine_test::has_tool("/usr/bin/python3 -c 'import numpy, scipy, statsmodels'")) {
      skip = "python3-numpy, python3-scipy or python3-statsmodels is not installed";
      return;
    }
    // The fixed seed repeats the draws for a given standard library. Another library may draw
    // other numbers, which does no harm, as the oracle and the workbook both read the same data.
    std::mt19937_64 gen(20261214);
    std::normal_distribution<double> nd(50, 12);
    auto draw = [&](std::size_t n, double shift) {
      std::vector<double> v(n);
      for (auto& e : v) e = std::round((nd(gen) + shift) * 1000) / 1000;
      return v;
    };
    // The lengths differ on purpose: the ANOVA range then has blanks under its shorter columns,
    // and the paired tools have to stop at row 33.
    data["x"] = draw(40, 0);
    data["y"] = draw(33, 4);
    data["z"] = draw(25, -3);
    std::vector<std::vector<double>> X = {draw(60, 0), draw(60, 10), draw(60, -5)};
    std::vector<double> Y(60);
    std::normal_distribution<double> noise(0, 5);
    // Y follows a known line with added noise, so the fit has four distinct coefficients and
    // residuals that are not zero.
    for (std::size_t i = 0; i < 60; ++i) Y[i] = 3 + 0.5 * X[0][i] - 1.25 * X[1][i] + 0.1 * X[2][i] + noise(gen);
    data["X"] = X;
    data["Y"] = Y;
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tallymor_analysis_oracle_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Each ofstream is a temporary that is closed at the end of its statement, so both files are
    // complete on disk before the command reads them.
    std::ofstream(dir / "data.json") << data.dump();
    std::ofstream(dir / "oracle.py") << kOracle;
    const std::string out = (dir / "want.json").string();
    const std::string cmd =
        "/usr/bin/python3 " + (dir / "oracle.py").string() + " " + (dir / "data.json").string() + " > " + out;
    // When the command fails, want stays null; when its output is not JSON, parse gives a
    // discarded value instead of throwing. Neither is an object, so the check in SetUp catches
    // both.
    if (std::system(cmd.c_str()) == 0) {
      std::stringstream text;
      text << std::ifstream(out).rdbuf();
      want = json::parse(text.str(), nullptr, false);
    }
    fs::remove_all(dir);
  }

  // Lays the data out from row 1 as the ranges in the tests expect: x in A, y in B, z in C, the
  // regression Y in D and its three X columns in E to G.
  void SetUp() override {
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(want.is_object()) << "the oracle did not run";
    auto& s = a.sheet_mut();
    auto put = [&](std::uint32_t col, const json& xs) {
      for (std::size_t i = 0; i < xs.size(); ++i) s.set_value({static_cast<std::uint32_t>(i), col}, Value::number(xs[i]));
    };
    put(0, data["x"]);
    put(1, data["y"]);
    put(2, data["z"]);
    put(3, data["Y"]);
    for (std::uint32_t j = 0; j < 3; ++j) put(4 + j, data["X"][j]);
  }

  // Runs a tool onto a new sheet (the last one) and gives that sheet.
  const model::sheet::Sheet& run(json p) {
    // No output is passed, so the report starts at A1 of an added sheet. That sheet becomes the
    // active one, which is why the tests name Sheet1 in their ranges.
    a.ok("data.analysisToolPak", p);
    return a.sheet(a.wb().sheets.size() - 1);
  }
};

// The tolerance is relative, so an expected 50 allows a difference of 5e-8; the tiny constant only
// matters when the expected figure is 0. A failed ASSERT leaves this helper, not the test that
// called it.
void near(const model::sheet::Sheet& s, std::string_view cell, double expected) {
  const Value v = s.value(at(cell));
  ASSERT_TRUE(v.is_number()) << cell << " holds " << v.display();
  EXPECT_LE(std::fabs(v.as_number() - expected), 1e-9 * std::fabs(expected) + 1e-300)
      << cell << ": " << v.as_number() << " vs " << expected;
}

TEST_F(Oracle, TwoSampleTests) {
  const auto& eq = run({{"tool", "tTestEqual"}, {"range1", "Sheet1!A1:A40"}, {"range2", "Sheet1!B1:B33"}});
  near(eq, "B10", want["equal"][0]);
  near(eq, "B13", want["equal"][1]);
  // This report has no pooled variance row, so its figures sit one row higher than in the
  // equal-variance one: t is in B9 instead of B10.
  const auto& un = run({{"tool", "tTestUnequal"}, {"range1", "Sheet1!A1:A40"}, {"range2", "Sheet1!B1:B33"}});
  near(un, "B8", want["unequal"][2]);
  near(un, "B9", want["unequal"][0]);
  near(un, "B12", want["unequal"][1]);
  const auto& pr = run({{"tool", "tTestPaired"}, {"range1", "Sheet1!A1:A33"}, {"range2", "Sheet1!B1:B33"}});
  near(pr, "B7", want["paired"][2]);
  near(pr, "B10", want["paired"][0]);
  near(pr, "B13", want["paired"][1]);
  // Three groups take one summary row more than two would, which puts the Between Groups line in
  // row 12.
  const auto& an = run({{"tool", "anovaSingle"}, {"range", "Sheet1!A1:C40"}});
  near(an, "E12", want["anova"][0]);
  near(an, "F12", want["anova"][1]);
  // The range stops at row 33 because the correlation tool refuses blank cells.
  const auto& co = run({{"tool", "correlation"}, {"range", "Sheet1!A1:B33"}});
  near(co, "B3", want["pearson"]);
}

TEST_F(Oracle, DescriptiveAndRanks) {
  const auto& d = run({{"tool", "descriptive"}, {"range", "Sheet1!A1:A40"}});
  near(d, "B3", want["describe"][0]);
  near(d, "B8", want["describe"][1]);
  // Skewness stands below kurtosis in the report but before it in the oracle's list, hence the
  // crossed indices.
  near(d, "B10", want["describe"][2]);
  near(d, "B9", want["describe"][3]);
  const auto& r = run({{"tool", "rankPercentile"}, {"range", "Sheet1!A1:A40"}});
  for (std::uint32_t i = 1; i <= 40; ++i) {
    // The report is sorted by value, so its first column, the 1-based place in the input, is what
    // leads back to the oracle's rank for the same number.
    const auto point = static_cast<std::size_t>(r.value({i, 0}).as_number());
    EXPECT_EQ(r.value({i, 2}).as_number(), want["rank"][point - 1].get<double>()) << point;
  }
}

TEST_F(Oracle, RegressionAgainstOls) {
  const auto& g = run({{"tool", "regression"}, {"inputY", "Sheet1!D1:D60"}, {"inputX", "Sheet1!E1:G60"},
                       {"residuals", true}});
  const auto& o = want["ols"];
  near(g, "B5", o["r2"]);
  near(g, "B6", o["r2adj"]);
  near(g, "E12", o["f"]);
  near(g, "F12", o["fp"]);
  for (std::uint32_t i = 0; i < 4; ++i) {
    // add_constant puts the constant first, so index 0 is the intercept in row 17 and the three X
    // variables follow in rows 18 to 20.
    const std::string row = std::to_string(17 + i);
    near(g, "B" + row, o["params"][i]);
    near(g, "C" + row, o["bse"][i]);
    near(g, "D" + row, o["t"][i]);
    near(g, "E" + row, o["p"][i]);
  }
  // The residual table starts below the coefficients: with four of them, its first data row is 27.
  for (std::uint32_t i = 0; i < 60; ++i) near(g, "C" + std::to_string(27 + i), o["resid"][i]);
}

}  // namespace analysis_oracle_test
