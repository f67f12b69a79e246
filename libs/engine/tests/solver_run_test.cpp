// data.solver through the session: outcomes, write-back in one undo step, the saved
// model and its round trip through xlsx files.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/solver.h"
#include "engine/session.h"
#include "file_test_util.h"
#include "test_util.h"

namespace solver_run_test {

using engine_test::Agent;
using engine_test::json;
using core::value::Value;
namespace fs = std::filesystem;

// The classic two-variable linear program, laid out over the cells that Lp fills: maximise
// 3*B2+5*B3 with B2 <= 4, 2*B3 <= 12 and 3*B2+2*B3 <= 18. The best corner is B2 = 2, B3 = 6, worth
// 3*2+5*6 = 36. C2 = 12 and C3 = 18 then sit exactly on their limits, while B2 has 2 to spare. The
// tests below that expect 36 rely on these coefficients and limits staying in step with the
// formulas in Lp.
const json kLp = {{"objective", "B5"},
                  {"goal", "max"},
                  {"variables", "B2:B3"},
                  {"constraints", json::array({"B2 <= 4", "C2 <= 12", "C3 <= 18"})},
                  {"method", "simplex"}};

// An Agent whose sheet already holds the program's cells. Both variables start at 0, so a test can
// tell a written solution (2 and 6) from an untouched sheet. Several tests overwrite B5 or other
// cells afterwards, which changes the model for the rest of that test.
struct Lp : Agent {
  Lp() {
    ok("cell.set", {{"cell", "B2"}, {"input", "0"}});
    ok("cell.set", {{"cell", "B3"}, {"input", "0"}});
    ok("cell.set", {{"cell", "B5"}, {"input", "=3*B2+5*B3"}});
    ok("cell.set", {{"cell", "C2"}, {"input", "=2*B3"}});
    ok("cell.set", {{"cell", "C3"}, {"input", "=3*B2+2*B3"}});
  }
  void set(std::string_view cell, std::string_view input) { ok("cell.set", {{"cell", cell}, {"input", input}}); }
};

TEST(SolverRun, SimplexSolvesWritesSavesAndUndoes) {
  Lp a;
  // The depth is taken after the set-up edits, so the later comparison counts just what the solve
  // pushed. Writing two variable cells and a whole set of names must add one entry, not one per
  // cell or name.
  const auto undo_before = a.doc().undo.size();
  auto r = a.ok("data.solver", kLp);
  EXPECT_EQ(r["status"], "optimal");
  EXPECT_EQ(r["message"], "Solver found an optimal solution. All constraints are satisfied.");
  EXPECT_NEAR(r["objective"].get<double>(), 36, 1e-9);
  EXPECT_NEAR(r["values"]["B2"].get<double>(), 2, 1e-9);
  EXPECT_NEAR(r["values"]["B3"].get<double>(), 6, 1e-9);
  // The evaluation count is pinned exactly, so a change in how often the linear method
  // recalculates the sheet shows up here even when the answer stays right.
  EXPECT_EQ(r["evaluations"], 4);
  EXPECT_EQ(r["changed"], true);
  EXPECT_NEAR(a.value("B2").as_number(), 2, 1e-9);
  EXPECT_NEAR(a.value("B3").as_number(), 6, 1e-9);
  EXPECT_NEAR(a.value("B5").as_number(), 36, 1e-9);
  EXPECT_EQ(a.doc().undo.size(), undo_before + 1);

  // Without an objective the command solves nothing: it returns the saved model and asks for the
  // dialog. The model comes back in full, including `nonNegative` true and `value` 0, which kLp
  // never gave and which are therefore the defaults.
  auto saved = a.ok("data.solver", json::object());
  EXPECT_EQ(saved, (json{{"model",
                          {{"constraints", {"B2 <= 4", "C2 <= 12", "C3 <= 18"}},
                           {"goal", "max"},
                           {"method", "simplex"},
                           {"nonNegative", true},
                           {"objective", "B5"},
                           {"value", 0},
                           {"variables", "B2:B3"}}}}));
  // The assertions guard what follows: back() needs a non-empty list, and get_if yields null when
  // the request is of another kind. The dialog gets an empty parameter object; the model itself
  // travels in the command's result.
  ASSERT_FALSE(a.session.ui_requests.empty());
  const auto* dialog = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests.back().v);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->dialog, "solver");
  EXPECT_EQ(*dialog->params, json::object());

  auto doc = a.ok("document.inspect");
  // Name, reference and scope are flattened into triples and compared as an array, so the order of
  // the names matters too. The constraints are stored as numbered lhs, rel and rhs trios, with
  // their count in solver_num: three constraints make nine names, and with the eight others the
  // sheet holds 17.
  json names = json::array();
  for (const auto& n : doc["names"]) names.push_back({n["name"], n["refersTo"], n["scope"]});
  EXPECT_EQ(names, (json{{"solver_opt", "=Sheet1!$B$5", 0},
                         {"solver_typ", "=1", 0},
                         {"solver_val", "=0", 0},
                         {"solver_adj", "=Sheet1!$B$2:$B$3", 0},
                         {"solver_lhs1", "=Sheet1!$B$2", 0},
                         {"solver_rel1", "=1", 0},
                         {"solver_rhs1", "=4", 0},
                         {"solver_lhs2", "=Sheet1!$C$2", 0},
                         {"solver_rel2", "=1", 0},
                         {"solver_rhs2", "=12", 0},
                         {"solver_lhs3", "=Sheet1!$C$3", 0},
                         {"solver_rel3", "=1", 0},
                         {"solver_rhs3", "=18", 0},
                         {"solver_num", "=3", 0},
                         {"solver_neg", "=1", 0},
                         {"solver_eng", "=2", 0},
                         {"solver_ver", "=3", 0}}));
  // The names are bookkeeping for the solver, so they must not appear among the names a user
  // defined.
  for (const auto& n : a.wb().names) EXPECT_TRUE(n.hidden) << n.name;

  // A single undo has to take back both halves of the step. If values and names were pushed
  // separately, either the cells would still hold 2 and 6 or the names would remain.
  a.ok("edit.undo");
  EXPECT_EQ(a.value("B2"), Value(0.0));
  EXPECT_EQ(a.value("B3"), Value(0.0));
  EXPECT_TRUE(a.wb().names.empty());
}

// Covers whole-number constraints on the linear method, then the nonlinear search that runs when
// no method is named. The second part reuses the cells as the first leaves them, so the order of
// the solves matters.
TEST(SolverRun, IntegerProgramAndNonlinearSearch) {
  Agent a;
  for (auto [cell, input] : {std::pair{"B2", "0"}, {"B3", "0"}, {"B5", "=5*B2+4*B3"}, {"C2", "=6*B2+4*B3"},
                             {"C3", "=B2+2*B3"}})
    a.ok("cell.set", {{"cell", cell}, {"input", input}});
  // No goal is given, so this also shows that maximising is the default. At B2 = 4, B3 = 0 the
  // limits give 6*4 = 24 and 4 <= 6, and the objective is 20. Rounding the fractional optimum (3,
  // 1.5) down to (3, 1) would give only 19, so the integer search has to look beyond rounding.
  const json ip = {{"objective", "B5"},
                   {"variables", "B2:B3"},
                   {"constraints", json::array({"C2 <= 24", "C3 <= 6", "B2:B3 int"})},
                   {"method", "simplex"}};
  auto r = a.ok("data.solver", ip);
  EXPECT_EQ(r["status"], "optimal");
  EXPECT_NEAR(r["objective"].get<double>(), 20, 1e-9);
  EXPECT_EQ(r["values"], (json{{"B2", 4.0}, {"B3", 0.0}}));
  // The relaxation alone reaches 21.
  json relaxed = ip;
  // Without the int constraint the two limits meet at B2 = 3, B3 = 1.5, where 5*3+4*1.5 = 21.
  // Seeing 21 here proves that the 20 above came from the integer rule and not from a weak search.
  relaxed["constraints"] = json::array({"C2 <= 24", "C3 <= 6"});
  // With `keep` false the answer is reported but not written, so B2 and B3 still hold 4 and 0 when
  // the next model starts.
  relaxed["keep"] = false;
  EXPECT_NEAR(a.ok("data.solver", relaxed)["objective"].get<double>(), 21, 1e-9);

  // The free minimum would be B2 = 3, B3 = -1 with value 0. Variables are non-negative by default,
  // so B3 stops at its bound and the objective ends at (3-3)^2+(0+1)^2 = 1.
  a.ok("cell.set", {{"cell", "B5"}, {"input", "=(B2-3)^2+(B3+1)^2"}});
  r = a.ok("data.solver", {{"objective", "B5"}, {"goal", "min"}, {"variables", "B2:B3"}});
  // The nonlinear search claims only a local optimum, hence "converged" and not "optimal". B2 is
  // found by iteration and gets a tolerance, while B3 rests on its bound and is compared exactly.
  EXPECT_EQ(r["status"], "converged");
  EXPECT_EQ(r["message"], "Solver converged to a locally optimal solution. All constraints are satisfied.");
  EXPECT_NEAR(r["values"]["B2"].get<double>(), 3, 1e-4);
  EXPECT_EQ(r["values"]["B3"], 0.0);
  EXPECT_NEAR(r["objective"].get<double>(), 1, 1e-6);
}

// These outcomes are successful commands with a status, not errors, so they go through ok and not
// fails. The sheet is reshaped between solves, and each block depends on the B5 formula set just
// before it.
TEST(SolverRun, OutcomesThatAreNotSolutions) {
  Lp a;
  // Contradicting bounds: no evaluation at all, but the model is still saved.
  auto r = a.ok("data.solver", {{"objective", "B5"}, {"variables", "B2"}, {"constraints", {"B2 >= 5", "B2 <= 3"}}});
  EXPECT_EQ(r, (json{{"changed", false},
                     {"evaluations", 0},
                     {"message", "Solver could not find a solution that satisfies all constraints."},
                     {"objective", nullptr},
                     {"status", "infeasible"},
                     {"values", json::object()}}));
  // The name is checked before the next line dereferences such a lookup. The stored formula has no
  // leading equals sign, unlike the `refersTo` text that document.inspect returns.
  ASSERT_NE(a.wb().name("solver_opt", 0), nullptr);
  EXPECT_EQ(a.wb().name("solver_num", 0)->formula, "2");

  // With both cells at 0, moving either one alone leaves the product at 0. A linearity test that
  // varied one cell at a time from there would see a flat objective and wrongly accept the model.
  a.set("B5", "=B2*B3");
  r = a.ok("data.solver", {{"objective", "B5"}, {"variables", "B2:B3"}, {"method", "simplex"}});
  EXPECT_EQ(r["status"], "notLinear");
  EXPECT_EQ(r["message"],
            "The model isn't linear in the variable cells, so Simplex LP can't solve it. Try GRG Nonlinear.");
  EXPECT_EQ(r["changed"], false);
  EXPECT_EQ(r["values"], json::object());

  // The budget covers a single evaluation, so the search has to stop after it and report the limit
  // instead of claiming an optimum. B5 is still the product B2*B3 here.
  r = a.ok("data.solver", {{"objective", "B5"}, {"variables", "B2:B3"}, {"maxEvaluations", 1}});
  EXPECT_EQ(r["evaluations"], 1);
  EXPECT_EQ(r["status"], "iterationLimit");

  // Both cells raise the objective and no constraint holds them back. The formula is linear, so
  // the simplex method accepts the model and then finds no upper end.
  a.set("B5", "=B2+B3");
  r = a.ok("data.solver", {{"objective", "B5"}, {"variables", "B2:B3"}, {"method", "simplex"}});
  EXPECT_EQ(r["status"], "unbounded");
  EXPECT_EQ(r["message"], "The objective can grow without limit: the problem is unbounded.");

  // A target out of reach is not reported as converged.
  a.set("B5", "=B2^2");
  // A square is never negative, so B2^2 misses -1 by at least 1 whatever B2 is. `nonNegative` is
  // switched off to make clear that the target itself is out of reach, not merely cut off by the
  // sign rule.
  r = a.ok("data.solver", {{"objective", "B5"}, {"goal", "value"}, {"value", -1}, {"variables", "B2"},
                           {"nonNegative", false}});
  EXPECT_EQ(r["status"], "infeasible");
  // A constraint cell showing an error satisfies nothing.
  a.set("D1", "=1/0");
  // The objective is trivial to minimise over a non-negative B2, so D1 is the sole reason for the
  // failure. B2 does not feed D1, and so no trial value can clear its error.
  a.set("B5", "=B2");
  r = a.ok("data.solver", {{"objective", "B5"}, {"goal", "min"}, {"variables", "B2"}, {"constraints", {"D1 <= 5"}}});
  EXPECT_EQ(r["status"], "infeasible");
  // A reachable target converges.
  a.set("B5", "=B2^2");
  // Both 3 and -3 square to 9, but the default sign rule leaves only 3, which makes the expected
  // value unique.
  r = a.ok("data.solver", {{"objective", "B5"}, {"goal", "value"}, {"value", 9}, {"variables", "B2"}});
  EXPECT_EQ(r["status"], "converged");
  EXPECT_NEAR(r["values"]["B2"].get<double>(), 3, 1e-5);
}

// Maximising B1 + C1 under B1 - C1 <= 1 only: the nonlinear search walks off along a
// ray. It reports the model unbounded, as the linear method does, and writes nothing;
// the same model with a cap on B1 + C1, near or far, still converges.
TEST(SolverRun, NonlinearSearchReportsAnUnboundedModel) {
  // B2 and C2 are overwritten with the coefficients 1 and 1, so A4 is B1+C1; B10 and C10 make D10
  // equal to B1-C1. Moving along B1 = C1 = t keeps D10 at 0, within its limit of 1, while A4 grows
  // as 2t. D11 repeats the sum so that a cap can be put on it later.
  Lp a;
  for (auto [cell, input] : {std::pair{"B1", "0"}, {"C1", "0"}, {"B2", "1"}, {"C2", "1"}, {"A4", "=SUMPRODUCT(B2:C2,B1:C1)"},
                             {"B10", "1"}, {"C10", "-1"}, {"D10", "=SUMPRODUCT(B10:C10,$B$1:$C$1)"}, {"E10", "1"},
                             {"D11", "=B1+C1"}})
    a.set(cell, input);
  json model = {{"objective", "A4"},
                {"goal", "max"},
                {"variables", "B1:C1"},
                {"constraints", json::array({"D10 <= E10"})},
                {"method", "grg"}};
  // Both methods must agree on the whole result, not just the status. The two cells are read back
  // as well, because the nonlinear search moves far along the ray and none of its trial values may
  // stay in the sheet.
  for (const char* method : {"grg", "simplex"}) {
    model["method"] = method;
    auto r = a.ok("data.solver", model);
    EXPECT_EQ(r["status"], "unbounded") << method;
    EXPECT_EQ(r["message"], "The objective can grow without limit: the problem is unbounded.") << method;
    EXPECT_EQ(r["changed"], false) << method;
    EXPECT_EQ(r["values"], json::object()) << method;
    EXPECT_EQ(r["objective"], nullptr) << method;
    EXPECT_EQ(a.value("B1").as_number(), 0) << method;
    EXPECT_EQ(a.value("C1").as_number(), 0) << method;
  }
  // The far cap guards against taking a merely large optimum for an unbounded one. The tolerance
  // scales with the cap: 0.001 at 100 and 1000 at 1e8.
  for (double cap : {100.0, 1e8}) {
    a.set("E11", std::to_string(cap));
    model["method"] = "grg";
    model["constraints"] = json::array({"D10 <= E10", "D11 <= E11"});
    auto r = a.ok("data.solver", model);
    EXPECT_EQ(r["status"], "converged") << cap;
    EXPECT_NEAR(r["objective"].get<double>(), cap, 1e-5 * cap) << cap;
    EXPECT_EQ(r["changed"], true) << cap;
    // A converged run writes its answer, so the variables are put back to 0. Otherwise the second
    // cap would start from the first solution and test a different search.
    a.set("B1", "0");
    a.set("C1", "0");
  }
}

// Follows the saved model through its life: absent, created by a solve that keeps no values, then
// reused with overrides. The early checks need a sheet without a model, so they must stay ahead of
// the first solve that saves one.
TEST(SolverRun, KeepSavedAndDialogPaths) {
  Lp a;
  // With nothing saved, the dialog path answers with a null model instead of an error. A blank
  // objective and a non-object parameter take the same path as an empty object.
  EXPECT_EQ(a.ok("data.solver", json::object()), (json{{"model", nullptr}}));
  EXPECT_EQ(a.ok("data.solver", {{"objective", "  "}}), (json{{"model", nullptr}}));
  EXPECT_EQ(a.ok("data.solver", json::array()), (json{{"model", nullptr}}));
  // A blank objective beside a given one is not the dialog path: the first text is read.
  EXPECT_EQ(a.fails("data.solver", {{"objective", " "}, {"set", "B5"}, {"variables", "B2"}}),
            "The objective must be a single cell.");
  // Uses another spelling of the objective key. With `saveModel` false this solve must leave no
  // names behind, which the next call confirms by asking for the saved model and being refused.
  EXPECT_EQ(a.ok("data.solver", {{"setObjective", "B5"}, {"variables", "B2:B3"}, {"method", "simplex"},
                                 {"constraints", {"B2 <= 4", "C2 <= 12", "C3 <= 18"}}, {"keep", false},
                                 {"saveModel", false}})["status"],
            "optimal");
  EXPECT_EQ(a.fails("data.solver", {{"saved", true}}), "This sheet has no saved Solver model.");

  json params = kLp;
  // `keep` governs only the cell values. `changed` is false and B2 stays 0, yet the model is still
  // saved, and the solves below depend on that.
  params["keep"] = false;
  auto r = a.ok("data.solver", params);
  EXPECT_EQ(r["changed"], false);
  EXPECT_NEAR(r["objective"].get<double>(), 36, 1e-9);
  EXPECT_EQ(a.value("B2"), Value(0.0));
  EXPECT_NE(a.wb().name("solver_opt", 0), nullptr);

  // The saved model solves again; given keys win over it.
  r = a.ok("data.solver", {{"saved", true}, {"method", "grg"}});
  EXPECT_EQ(r["status"], "converged");
  EXPECT_NEAR(r["values"]["B3"].get<double>(), 6, 1e-4);
  r = a.ok("data.solver", {{"saved", true}, {"method", "simplex"}});
  EXPECT_EQ(r["status"], "optimal");

  // keep false and saveModel false change nothing at all.
  auto before = a.doc().workbook;
  // `keep` is already false in these parameters, so this one key completes the pair. The snapshot
  // compares the whole workbook, names included.
  params["saveModel"] = false;
  a.ok("data.solver", params);
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(SolverRun, WriteBackKeepsStylesAndRefusalsChangeNothing) {
  Lp a;
  // The format is applied before the solve, so the write-back meets a styled cell and must replace
  // its value without resetting its style.
  a.ok("home.numberFormat", {{"range", "B2"}, {"format", "$#,##0.00"}});
  const auto style = a.cell("B2")->style;
  a.ok("data.solver", kLp);
  EXPECT_EQ(a.cell("B2")->style, style);
  // A new cell takes its column's style.
  a.ok("home.numberFormat", {{"range", "D:D"}, {"format", "0.000"}});
  // D1 has never been written and counts as 0 in the formula. The solver has to create that cell
  // to store its answer. D2 is also untouched, so the style it reports is the column's, which is
  // what D1 must match.
  a.set("D5", "=B5+D1");
  auto r = a.ok("data.solver", {{"objective", "D5"}, {"variables", "D1"}, {"constraints", {"D1 <= 2"}}});
  EXPECT_EQ(r["status"], "converged");
  EXPECT_EQ(a.cell("D1")->style, a.sheet().style_id(*core::addr::CellRef::parse("D2")));

  // The snapshot is taken after protecting the sheet, so the comparison sees just the solver's
  // effect. A refused solve must not save the model names either, although they are not cell
  // values.
  Lp locked;
  locked.ok("review.protectSheet");
  auto before = locked.doc().workbook;
  EXPECT_FALSE(locked.fails("data.solver", kLp).empty());
  EXPECT_EQ(locked.doc().workbook, before);
}

// Runs bad requests against one sheet and checks the exact message for each. The extra cells serve
// particular cases: B9 is a constant outside the variables, and D2 holds a formula where a
// constant is required.
TEST(SolverRun, RefusalsLeaveTheDocument) {
  Lp a;
  a.set("B9", "1");
  a.set("A1", "1");
  a.set("D2", "=1");
  // One entry more than the limit of 1000. The limit applies twice: to the number of entries, and
  // to the cells they cover, so A1:A600 and C1:C600 are refused as 1200 cells although they are
  // just two entries.
  json many = json::array();
  for (int i = 0; i < 1001; ++i) many.push_back("C2 <= 1");
  // Each row breaks one rule. A1:A201 is one cell over the limit of 200, and "value of" is
  // accepted as a spelling of the value goal, so it fails on the missing number and not on the
  // name.
  struct Case {
    json params;
    const char* error;
  } cases[] = {
      {{{"objective", "B5:B6"}, {"variables", "B2"}}, "The objective must be a single cell."},
      {{{"objective", "Nope!B5"}, {"variables", "B2"}}, "The objective must be a single cell."},
      {{{"objective", "B2"}, {"variables", "B3"}}, "The objective cell must contain a formula."},
      {{{"objective", "Z99"}, {"variables", "B3"}}, "The objective cell must contain a formula."},
      {{{"objective", "B5"}, {"goal", "best"}, {"variables", "B2"}},
       "invalid parameters for `data.solver`: unknown goal `best` (max, min or value)"},
      {{{"objective", "B5"}, {"goal", "value of"}, {"variables", "B2"}},
       "invalid parameters for `data.solver`: goal `value` needs a number in `value`"},
      {{{"objective", "B5"}, {"variables", "A1:A201"}}, "Too many variable cells (at most 200)."},
      {{{"objective", "B5"}, {"variables", ""}}, "The variable cells must be a reference like B2:B4."},
      {{{"objective", "B5"}, {"variables", "D2"}}, "Variable cells must hold constants, not formulas."},
      {{{"objective", "B5"}, {"variables", "B2"}, {"constraints", "B2 <= 1"}},
       "invalid parameters for `data.solver`: `constraints` must be an array"},
      {{{"objective", "B5"}, {"variables", "B2"}, {"constraints", many}}, "Too many constraints (at most 1000)."},
      {{{"objective", "B5"}, {"variables", "B2"}, {"constraints", {"A1:A600 <= 1", "C1:C600 <= 1"}}},
       "Too many constraints (at most 1000 cells)."},
      {{{"objective", "B5"}, {"variables", "B2"}, {"constraints", {"B9 int"}}},
       "Integer and binary constraints must be on variable cells."},
      {{{"objective", "B5"}, {"variables", "B2"}, {"method", "Evolutionary"}},
       "The Evolutionary method isn't available; use GRG Nonlinear or Simplex LP."},
      {{{"objective", "B5"}, {"variables", "B2"}, {"method", "newton"}},
       "invalid parameters for `data.solver`: unknown method `newton` (grg or simplex)"},
      {{{"objective", "B5"}, {"variables", "B2"}, {"constraints", {{{"lhs", "B2"}, {"op", "<>"}, {"rhs", 1}}}}},
       "invalid parameters for `data.solver`: unknown constraint relation `<>`"},
  };
  // One snapshot serves all the rows, as none of them may touch the workbook, not even by saving a
  // model that was later refused.
  auto before = a.doc().workbook;
  for (const auto& c : cases) EXPECT_EQ(a.fails("data.solver", c.params), c.error) << c.params.dump();
  EXPECT_EQ(a.doc().workbook, before);
  // This comes after the comparison because adding a sheet changes the workbook. Sheet 0 is
  // activated so that the plain B5 means the formula cell and only the variables lie elsewhere.
  a.ok("home.insertSheet", {{"name", "Sheet2"}});
  a.ok("sheet.activate", {{"sheet", 0}});
  EXPECT_EQ(a.fails("data.solver", {{"objective", "B5"}, {"variables", "Sheet2!B2"}}),
            "The variable cells must be on the objective cell's sheet.");
}

TEST(SolverRun, RegistryRow) {
  const auto* row = engine::cmd::find_command("data.solver");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->label, "Solver\u2026");
  EXPECT_TRUE(row->journaled);
  EXPECT_TRUE(row->undoable);
  // Just the start and end of the parameter help are pinned, so the wording between them can
  // change without touching this test.
  EXPECT_TRUE(row->params.starts_with("{objective: \"B10\" (formula cell), goal?: max|min|value"));
  EXPECT_TRUE(row->params.ends_with("No `objective` \u2192 {model: the saved model} (the menu opens the dialog)."));
  // After the spelling rows, before the slicer rows.
  auto all = engine::cmd::registry();
  // `first_slicer` starts at the size of the list to mean "not found yet", which lets the loop
  // keep the first match. `last_spelling` is simply overwritten and ends at the last one.
  std::size_t solver = 0, last_spelling = 0, first_slicer = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].id == "data.solver") solver = i;
    if (all[i].id.starts_with("review.spelling")) last_spelling = i;
    if (all[i].id.starts_with("slicer.") && first_slicer == all.size()) first_slicer = i;
  }
  EXPECT_GT(solver, last_spelling);
  EXPECT_LT(solver, first_slicer);
  // A session without a document. The parameters are a valid model, so the refusal can only come
  // from the missing workbook.
  engine::Session empty;
  auto none = empty.run("data.solver", kLp);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "command `data.solver` is not available right now: no workbook open");
}

// ------------------------------------------------------------------ files

using engine_test::slurp;

// Supplies a temporary directory, reached through `dir` and at(), for the workbooks and scripts of
// the file tests.
class SolverFiles : public engine_test::TempDirTest {
 protected:
  SolverFiles() : TempDirTest("tallymor-solver") {}
};

// Saves a solved workbook, closes it and opens it again, so the model must be rebuilt from the
// file and not from memory. A second reader then inspects the same file independently.
TEST_F(SolverFiles, SavedNamesSurviveXlsx) {
  Lp a;
  a.ok("data.solver", kLp);
  a.ok("file.saveAs", {{"path", at("lp.xlsx")}});
  a.ok("file.close");
  a.ok("file.open", {{"path", at("lp.xlsx")}});
  auto model = a.ok("data.solver", json::object())["model"];
  EXPECT_EQ(model["objective"], "B5");
  EXPECT_EQ(model["constraints"], (json{"B2 <= 4", "C2 <= 12", "C3 <= 18"}));
  EXPECT_EQ(model["method"], "simplex");
  const auto* opt = a.wb().name("solver_opt", 0);
  ASSERT_NE(opt, nullptr);
  EXPECT_TRUE(opt->hidden);
  // A scope of 0 means the first sheet; an empty optional would be a name for the whole workbook,
  // which the lookup by sheet alone might not reveal.
  EXPECT_EQ(opt->scope, std::optional<std::uint64_t>(0));

  // The skip returns from the test, so it stands after the checks that need no Python. They run on
  // machines without openpyxl as well.
  if (!engine_test::has_tool("/usr/bin/python3 -c 'import openpyxl'")) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path script = dir / "read.py";
  // The stream is a temporary that is flushed and closed at the end of this statement, so the
  // script is complete on disk before the command starts.
  std::ofstream(script) << R"(import json, sys, warnings, openpyxl
warnings.simplefilter("ignore")
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = {}
if hasattr(ws, "defined_names"):  # openpyxl 3.1 keeps sheet-scoped names on the sheet
    for name, dn in ws.defined_names.items():
        out[name] = [dn.attr_text, bool(dn.hidden), 0]
else:
    for dn in wb.defined_names.definedName:
        if dn.localSheetId is not None:
            out[dn.name] = [dn.attr_text, bool(dn.hidden), dn.localSheetId]
print(json.dumps(out))
)";
  const std::string cmd = "/usr/bin/python3 " + script.string() + " " + at("lp.xlsx") + " > " + at("out.json");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto got = json::parse(slurp(dir / "out.json"));
  EXPECT_EQ(got["solver_opt"], (json{"Sheet1!$B$5", true, 0}));
  EXPECT_EQ(got["solver_eng"], (json{"2", true, 0}));
  // Four general names, nine for the three constraints and four more settings make 17. The count
  // catches names that were lost or duplicated on saving, which the two samples above would miss.
  EXPECT_EQ(got.size(), 17u) << got.dump();
}

// The opposite direction: another library writes the model and the engine must solve it from the
// names alone. The sheet title contains a space, so the references carry quotes that the parser
// has to handle.
TEST_F(SolverFiles, SolvesAModelWrittenByOpenpyxl) {
  if (!engine_test::has_tool("/usr/bin/python3 -c 'import openpyxl'")) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path script = dir / "write.py";
  // openpyxl stores formulas without results, so the engine has to calculate B5, C2 and C3 itself.
  // The names go on the sheet or into the workbook's list, depending on which interface the
  // installed library offers.
  std::ofstream(script) << R"(import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Q1 Plan"
ws["B2"] = 0
ws["B3"] = 0
ws["B5"] = "=3*B2+5*B3"
ws["C2"] = "=2*B3"
ws["C3"] = "=3*B2+2*B3"
names = {"solver_opt": "'Q1 Plan'!$B$5", "solver_typ": "1", "solver_val": "0",
         "solver_adj": "'Q1 Plan'!$B$2:$B$3", "solver_lhs1": "'Q1 Plan'!$B$2", "solver_rel1": "1",
         "solver_rhs1": "4", "solver_lhs2": "'Q1 Plan'!$C$2", "solver_rel2": "1", "solver_rhs2": "12",
         "solver_lhs3": "'Q1 Plan'!$C$3", "solver_rel3": "1", "solver_rhs3": "18", "solver_num": "3",
         "solver_neg": "1", "solver_eng": "2", "solver_ver": "3"}
for k, v in names.items():
    dn = DefinedName(k, attr_text=v, hidden=True, localSheetId=0)
    if hasattr(ws, "defined_names"):
        ws.defined_names[k] = dn
    else:
        wb.defined_names.append(dn)
wb.save(sys.argv[1])
)";
  const std::string cmd = "/usr/bin/python3 " + script.string() + " " + at("in.xlsx");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Agent a;
  a.ok("file.open", {{"path", at("in.xlsx")}});
  // `saved` is the sole key, so the entire model, method included, comes from the file. An
  // "optimal" status shows that the stored engine setting selected the linear method.
  auto r = a.ok("data.solver", {{"saved", true}});
  EXPECT_EQ(r["status"], "optimal");
  EXPECT_NEAR(r["objective"].get<double>(), 36, 1e-9);
  EXPECT_NEAR(a.value("B3").as_number(), 6, 1e-9);
  // The reference must keep its quotes after the solve, or the sheet name with a space could no
  // longer be read back.
  EXPECT_EQ(a.wb().name("solver_opt", 0)->formula, "'Q1 Plan'!$B$5");
}

}  // namespace solver_run_test
