// Goal seek: the search itself and the command around it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cmd/whatif.h"
#include "test_util.h"

namespace whatif_goal_test {

using engine_test::Agent;
using engine_test::json;
namespace wi = engine::cmd::whatif;
using core::value::Value;

TEST(WhatIfSeek, SearchRules) {
  int calls = 0;
  auto square = [&](double x) { ++calls; return x * x - 49; };
  auto r = wi::seek(square, 5, 100, 0.001);
  EXPECT_TRUE(r.converged);
  EXPECT_NEAR(r.value, 7, 1e-4);
  EXPECT_EQ(calls, static_cast<int>(r.iterations) + 1);  // evaluations after the first

  // At the target already: no iteration.
  calls = 0;
  r = wi::seek(square, 7, 100, 0.001);
  EXPECT_EQ(r.iterations, 0u);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(calls, 1);

  // A limit of 1: two evaluations, one iteration.
  calls = 0;
  r = wi::seek(square, 1, 1, 0.001);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(r.iterations, 1u);
  EXPECT_FALSE(r.converged);

  // A constant residual: steps extrapolate to the limit, the start is kept.
  std::vector<double> xs;
  r = wi::seek([&](double x) { xs.push_back(x); return 3.0; }, 2, 100, 0.001);
  EXPECT_EQ(r.iterations, 100u);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.value, 2);
  ASSERT_GE(xs.size(), 4u);
  EXPECT_DOUBLE_EQ(xs[3] - xs[2], 2 * (xs[2] - xs[1]));

  // Never a number: midpoints until the limit, the start reported.
  r = wi::seek([](double) { return std::numeric_limits<double>::quiet_NaN(); }, 4, 10, 0.001);
  EXPECT_EQ(r.value, 4);
  EXPECT_EQ(r.iterations, 10u);
  EXPECT_FALSE(r.converged);

  // The cap of 10,000 holds over a larger limit; a tolerance of 0 means 0.001.
  calls = 0;
  r = wi::seek([&](double) { ++calls; return std::numeric_limits<double>::quiet_NaN(); }, 0, 32767, 0);
  EXPECT_EQ(r.iterations, 10000u);
  EXPECT_EQ(calls, 10001);
  r = wi::seek([](double x) { return x - 1.0005; }, 1, 100, 0);
  EXPECT_TRUE(r.converged);  // 0.0005 is within 0.001
  EXPECT_EQ(r.iterations, 0u);

  r = wi::seek([](double x) { return x * x * x - 27; }, 0, 200, 1e-9);
  EXPECT_TRUE(r.converged);
  EXPECT_NEAR(r.value, 3, 1e-9);
  // A jump: once bracketed, the bracket shrinks until it cannot be split, short of the limit.
  xs.clear();
  r = wi::seek([&](double x) { xs.push_back(x); return x < 3 ? -1.0 : 1.0; }, 0, 5000, 1e-9);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.value, 0);  // no point beats the start's residual
  EXPECT_LT(r.iterations, 200u);
  EXPECT_NEAR(xs.back(), 3, 1e-12);
  auto first_above = std::find_if(xs.begin(), xs.end(), [](double x) { return x >= 3; });
  ASSERT_NE(first_above, xs.end());
  const double low = *(first_above - 1), high = *first_above;
  for (auto it = first_above + 1; it != xs.end(); ++it) {
    EXPECT_GT(*it, low);
    EXPECT_LT(*it, high);
  }
}

struct Model : Agent {
  Model() {
    ok("cell.set", {{"cell", "B1"}, {"input", "5"}});
    ok("cell.set", {{"cell", "B2"}, {"input", "=B1*B1"}});
  }
};

TEST(WhatIfGoalSeek, ConvergesAndWritesOneUndoStep) {
  Model m;
  auto undo_before = m.doc().undo.size();
  auto r = m.ok("data.goalSeek", {{"set", "B2"}, {"to", 49}, {"changing", "B1"}});
  EXPECT_EQ(r["converged"], true);
  EXPECT_NEAR(r["value"].get<double>(), 7, 1e-3);
  EXPECT_NEAR(r["result"].get<double>(), 49, 1e-3);
  EXPECT_NEAR(m.value("B1").as_number(), r["value"].get<double>(), 0);
  EXPECT_FALSE(m.cell("B1")->formula);
  EXPECT_EQ(m.doc().undo.size(), undo_before + 1);
  m.ok("edit.undo");
  EXPECT_EQ(m.value("B1"), Value(5.0));
  // Texts that read as numbers.
  r = m.ok("data.goalSeek", {{"set", "B2"}, {"to", " 50% "}, {"changing", "B1"}});
  EXPECT_NEAR(r["result"].get<double>(), 0.5, 1e-3);
  r = m.ok("data.goalSeek", {{"set", "B2"}, {"to", "1,024"}, {"changing", "B1"}});
  EXPECT_NEAR(r["value"].get<double>(), 32, 1e-3);
}

TEST(WhatIfGoalSeek, Refusals) {
  Model m;
  m.ok("cell.set", {{"cell", "C1"}, {"input", "x"}});
  struct Case {
    json params;
    const char* error;
  } cases[] = {
      {{{"set", "B2"}, {"to", "abc"}, {"changing", "B1"}},
       "invalid parameters for `data.goalSeek`: `to` must be a number"},
      {{{"set", "B2"}, {"to", true}, {"changing", "B1"}},
       "invalid parameters for `data.goalSeek`: `to` must be a number"},
      {{{"set", "B2"}, {"changing", "B1"}}, "invalid parameters for `data.goalSeek`: `to` must be a number"},
      {{{"set", "B2"}, {"to", nullptr}, {"changing", "B1"}},
       "invalid parameters for `data.goalSeek`: `to` must be a number"},
      {{{"set", "B2:B3"}, {"to", 1}, {"changing", "B1"}},
       "invalid parameters for `data.goalSeek`: `set` is not a cell: `B2:B3`"},
      {{{"to", 1}, {"changing", "B1"}}, "invalid parameters for `data.goalSeek`: missing `set`"},
      {{{"set", "B2"}, {"to", 1}}, "invalid parameters for `data.goalSeek`: missing `changing`"},
      {{{"set", "B1"}, {"to", 1}, {"changing", "B1"}}, "Cell must contain a formula."},
      {{{"set", "C9"}, {"to", 1}, {"changing", "B1"}}, "Cell must contain a formula."},
      {{{"set", "B2"}, {"to", 1}, {"changing", "B2"}}, "Cell must contain a value."},
  };
  for (const auto& c : cases) EXPECT_EQ(m.fails("data.goalSeek", c.params), c.error) << c.params.dump();
  EXPECT_EQ(m.value("B1"), Value(5.0));
}

TEST(WhatIfGoalSeek, EdgeCases) {
  Model m;
  // Already at the target.
  auto r = m.ok("data.goalSeek", {{"set", "B2"}, {"to", 25}, {"changing", "B1"}});
  EXPECT_EQ(r["iterations"], 0);
  EXPECT_EQ(r["converged"], true);
  EXPECT_EQ(r["value"], 5.0);
  // A set cell that does not depend on the changing cell.
  m.ok("cell.set", {{"cell", "D1"}, {"input", "3"}});
  m.ok("cell.set", {{"cell", "D2"}, {"input", "=D1+1"}});
  r = m.ok("data.goalSeek", {{"set", "D2"}, {"to", 10}, {"changing", "B1"}});
  EXPECT_EQ(r["iterations"], 100);
  EXPECT_EQ(r["converged"], false);
  EXPECT_EQ(m.value("B1"), Value(5.0));
  // A blank changing cell starts at 0 and receives a number even when the search fails.
  m.ok("cell.set", {{"cell", "E2"}, {"input", "=\"text\"&E1"}});
  r = m.ok("data.goalSeek", {{"set", "E2"}, {"to", 1}, {"changing", "E1"}});
  EXPECT_EQ(r["converged"], false);
  EXPECT_EQ(r["result"], "text0");
  EXPECT_EQ(m.value("E1"), Value(0.0));
  // maxIterations 1 stops after one iteration.
  m.doc().workbook_mut().calc.max_iterations = 1;
  r = m.ok("data.goalSeek", {{"set", "B2"}, {"to", 49}, {"changing", "B1"}});
  EXPECT_EQ(r["iterations"], 1);
  // The set cell and the changing cell on different sheets.
  m.doc().workbook_mut().calc.max_iterations = 100;
  m.ok("home.insertSheet", {{"name", "Inputs"}});
  m.ok("cell.set", {{"cell", "A1"}, {"input", "2"}});
  m.ok("sheet.activate", {{"sheet", 0}});
  m.ok("cell.set", {{"cell", "F1"}, {"input", "=Inputs!A1*3"}});
  r = m.ok("data.goalSeek", {{"set", "F1"}, {"to", 12}, {"changing", "inputs!A1"}});
  EXPECT_EQ(r["converged"], true);
  EXPECT_NEAR(m.value("A1", 1).as_number(), 4, 1e-3);
}

TEST(WhatIfGoalSeek, LockedChangingCellLeavesTheDocument) {
  Model m;
  m.ok("review.protectSheet");
  auto before = m.doc().workbook;
  auto e = m.fails("data.goalSeek", {{"set", "B2"}, {"to", 49}, {"changing", "B1"}});
  EXPECT_FALSE(e.empty());
  EXPECT_EQ(m.doc().workbook, before);
}

}  // namespace whatif_goal_test
