// The solver model: references, relations, constraints, the whole model with its
// bounds and rows, and the saved model in hidden names.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "cmd/solver.h"
#include "engine/session.h"
#include "test_util.h"

namespace solver_model_test {

using engine_test::Agent;
using engine_test::json;
namespace sv = engine::cmd::solver;
using core::addr::CellRef;
// Marks a side without a bound in `lower` and `upper`; infinities compare equal, so whole vectors
// can be checked with EXPECT_EQ.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Dereferences the parse result unchecked, so pass only text that is known to be a valid cell.
CellRef at(std::string_view a1) { return *CellRef::parse(a1); }

// A sheet with a formula in B10 as the objective, a second formula in B6, and the constants B2:B5.
// B5 lies outside the sum, and B6 is there to be refused as a variable and used as a constraint's
// left side.
struct Book : Agent {
  Book() {
    ok("cell.set", {{"cell", "B10"}, {"input", "=SUM(B2:B4)"}});
    ok("cell.set", {{"cell", "B6"}, {"input", "=B2*2"}});
    for (auto c : {"B2", "B3", "B4", "B5"}) ok("cell.set", {{"cell", c}, {"input", "1"}});
  }
  // Puts in the objective, and B2:B4 when the test names no variables, then expects success. A
  // refusal is recorded as a non-fatal failure and a default Parsed comes back, so the calling
  // test runs on and may report follow-up mismatches.
  sv::Parsed parse(json params) {
    params["objective"] = "B10";
    if (!params.contains("variables")) params["variables"] = "B2:B4";
    auto p = sv::parse_model(session, params);
    EXPECT_TRUE(p.has_value()) << params.dump() << ": " << (p ? "" : p.error().text());
    return p ? *p : sv::Parsed{};
  }
  // The counterpart of parse: same defaults, but the model must be refused, and the error text is
  // returned for an exact comparison.
  std::string refuse(json params) {
    params["objective"] = "B10";
    if (!params.contains("variables")) params["variables"] = "B2:B4";
    auto p = sv::parse_model(session, params);
    EXPECT_FALSE(p.has_value()) << params.dump();
    return p ? std::string() : p.error().text();
  }
};

TEST(SolverModel, CellsOf) {
  Book b;
  auto& sheets = b.wb().sheets;
  // The blank part between the commas is skipped, a range is listed row by row (B2, C2, B3, C3),
  // and the repeated B2 is kept. Dropping duplicates is left to parse_model.
  auto r = sv::cells_of(sheets, " B2:C3 , ,B2", 0, 10);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, (std::vector<CellRef>{at("B2"), at("C2"), at("B3"), at("C3"), at("B2")}));
  // A sheet prefix is matched without regard to case and overrides the default sheet index, here
  // 5. One cell under a limit of 1 passes, so the limit is inclusive.
  EXPECT_EQ(sv::cells_of(sheets, "sheet1!A1", 5, 1)->first, 0u);
  // The limit counts cells over all parts together: 5 + 6 = 11 exceeds 10 although neither range
  // does alone. A bad part is quoted trimmed (`1Q`), while text without a single reference is
  // quoted as given, blanks included.
  struct Case {
    const char* text;
    std::size_t limit;
    const char* error;
  } cases[] = {
      {"A1:A11", 10, "too many cells (at most 10)"},
      {"A1:A5,B1:B6", 10, "too many cells (at most 10)"},
      {"A:A", 1000, "too many cells (at most 1000)"},
      {"Other!A1", 10, "no sheet named `Other`"},
      {"A1,Sheet1x!A2", 10, "no sheet named `Sheet1x`"},
      {"A1, 1Q", 10, "not a reference: `1Q`"},
      {" , ", 10, "not a reference: ` , `"},
      {"", 10, "not a reference: ``"},
  };
  for (const auto& c : cases) {
    auto e = sv::cells_of(sheets, c.text, 0, c.limit);
    ASSERT_FALSE(e) << c.text;
    EXPECT_EQ(e.error().text(), std::string("invalid parameters for `data.solver`: ") + c.error) << c.text;
  }
  // The second sheet has to exist, or the next call would fail on an unknown sheet name instead of
  // on mixing two sheets.
  b.ok("home.insertSheet", {{"name", "Two"}});
  EXPECT_EQ(sv::cells_of(b.wb().sheets, "A1,Two!A2", 0, 10).error().message,
            "all cells of a reference must be on one sheet");
}

TEST(SolverModel, RelationsAndConstraintTexts) {
  // Spelling is loose: surrounding blanks, letter case and the order of the two signs don't
  // matter. Strict `<` and `<>` have no counterpart among the relations and give no value.
  struct RelCase {
    const char* text;
    std::optional<sv::Rel> rel;
  } rels[] = {{" <= ", sv::Rel::AtMost}, {"=<", sv::Rel::AtMost}, {"LE", sv::Rel::AtMost},
              {"\u2264", sv::Rel::AtMost}, {"==", sv::Rel::Equal},  {"Eq", sv::Rel::Equal},
              {"=>", sv::Rel::AtLeast},    {"\u2265", sv::Rel::AtLeast}, {"Integer", sv::Rel::Integer},
              {"BIN", sv::Rel::Binary},    {"<>", std::nullopt},         {"<", std::nullopt}};
  for (const auto& c : rels) EXPECT_EQ(sv::parse_rel(c.text), c.rel) << c.text;

  Book b;
  auto& sheets = b.wb().sheets;
  // A constraint comes as one string or as an object, whose left side may be called lhs, cell or
  // range, its relation op or relation, and its right side rhs or value. In `B2 = =5` the second
  // equals sign belongs to the right side and is dropped, leaving `5`.
  struct Case {
    json value;
    sv::Rel rel;
    const char* lhs;
    const char* rhs_text;
  } cases[] = {
      {"B2 => 5", sv::Rel::AtLeast, "B2", "5"},
      {"B2 \u2265 5", sv::Rel::AtLeast, "B2", "5"},
      {"B2 =< 5", sv::Rel::AtMost, "B2", "5"},
      {"B2 == 5", sv::Rel::Equal, "B2", "5"},
      {"B2 = =5", sv::Rel::Equal, "B2", "5"},
      {" B2:B4 >= C2:C4 ", sv::Rel::AtLeast, "B2:B4", "C2:C4"},
      {"B2:B4 integer", sv::Rel::Integer, "B2:B4", ""},
      {"B3 bin", sv::Rel::Binary, "B3", ""},
      {{{"lhs", "B6"}, {"op", "eq"}, {"rhs", "C6"}}, sv::Rel::Equal, "B6", "C6"},
      {{{"cell", "B6"}, {"relation", "="}, {"value", 3}}, sv::Rel::Equal, "B6", "3"},
      {{{"range", "B6"}, {"op", "<="}, {"rhs", 0.1}}, sv::Rel::AtMost, "B6", "0.1"},
      {"B2 <= 1,000", sv::Rel::AtMost, "B2", "1,000"},
  };
  for (const auto& c : cases) {
    auto r = sv::parse_constraint(sheets, 0, c.value);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(r) << c.value.dump() << r.error().text();
    EXPECT_EQ(r->rel, c.rel) << c.value.dump();
    EXPECT_EQ(r->lhs_text, c.lhs) << c.value.dump();
    EXPECT_EQ(r->rhs_text, c.rhs_text) << c.value.dump();
  }
  // The right side holds either a number or a list of cells. The number is read with its thousands
  // separator, while rhs_text keeps `1,000` as typed.
  EXPECT_EQ(std::get<double>(sv::parse_constraint(sheets, 0, "B2 <= 1,000")->rhs), 1000);
  // A single right-hand cell stays one cell here; pairing it with each left-hand cell happens
  // later, when parse_model builds the rows.
  EXPECT_EQ(std::get<std::vector<CellRef>>(sv::parse_constraint(sheets, 0, "B2:B4 >= C2")->rhs).size(), 1u);

  // The same kind of mistake reads differently by form: a strict `<` in a string makes the whole
  // text no constraint, whereas an unknown op in an object is named on its own. A right side of
  // `true` counts as missing, and 3 cells against 2 are refused because only equal sizes or one
  // cell can be paired.
  struct Bad {
    json value;
    const char* error;
  } bad[] = {
      {"B2 < 5", "invalid parameters for `data.solver`: not a constraint: `B2 < 5`"},
      {{{"lhs", "B2"}, {"op", "<>"}, {"rhs", 1}},
       "invalid parameters for `data.solver`: unknown constraint relation `<>`"},
      {{{"lhs", "B2"}, {"op", "<="}}, "invalid parameters for `data.solver`: missing the constraint's right side"},
      {{{"lhs", "B2"}, {"op", "<="}, {"rhs", true}},
       "invalid parameters for `data.solver`: missing the constraint's right side"},
      {5, "invalid parameters for `data.solver`: a constraint is a string like \"B5 <= 10\" or {lhs, op, rhs}"},
      {"B2:B4 >= C2:C3", "The constraint's two sides must be the same size (or the right side one cell)."},
      {"B2 <= zz", "invalid parameters for `data.solver`: not a reference: `zz`"},
      {"Q9!B2 <= 1", "invalid parameters for `data.solver`: no sheet named `Q9`"},
  };
  for (const auto& c : bad) {
    auto r = sv::parse_constraint(sheets, 0, c.value);
    ASSERT_FALSE(r) << c.value.dump();
    EXPECT_EQ(r.error().text(), c.error) << c.value.dump();
  }
}

TEST(SolverModel, DefaultsAndSettings) {
  Book b;
  // With only an objective and variables given, the goal is max, the method GRG, and non-negative
  // is on, which is where the lower bounds of 0 come from.
  auto p = b.parse(json::object());
  EXPECT_EQ(p.model.goal, sv::Goal::Max);
  EXPECT_TRUE(p.model.constraints.empty());
  EXPECT_TRUE(p.model.non_negative);
  EXPECT_EQ(p.model.method, sv::Method::Grg);
  EXPECT_EQ(p.max_evaluations, 20000u);
  EXPECT_EQ(p.problem.lower, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(p.problem.upper, (std::vector<double>{kInf, kInf, kInf}));

  for (auto g : {"Maximize", "MAX"}) EXPECT_EQ(b.parse({{"goal", g}}).model.goal, sv::Goal::Max);
  EXPECT_EQ(b.parse({{"to", "minimum"}}).model.goal, sv::Goal::Min);
  // The target may be text with a thousands separator, unlike maxEvaluations below, where the
  // string "50" is ignored.
  auto v = b.parse({{"goal", "value of"}, {"value", "1,000"}});
  EXPECT_EQ(v.model.goal, sv::Goal::ValueOf);
  EXPECT_EQ(v.model.target, 1000);
  for (auto m : {"Simplex LP", "simplex-lp", "LP"}) EXPECT_EQ(b.parse({{"method", m}}).model.method, sv::Method::Simplex);
  EXPECT_EQ(b.parse({{"method", "GRG Nonlinear"}}).model.method, sv::Method::Grg);

  // Values under 1 and non-numbers fall back to the default 20000, large ones are capped at
  // 200000, and fractions are cut off: 123.9 gives 123.
  struct Limit {
    json given;
    std::uint32_t evals;
  } limits[] = {{0.5, 20000}, {-3, 20000}, {999999, 200000}, {123.9, 123}, {"50", 20000}};
  for (const auto& c : limits) EXPECT_EQ(b.parse({{"maxEvaluations", c.given}}).max_evaluations, c.evals);
  // The setting is a percentage that is stored as a fraction and clamped to 0 through 1: 250
  // becomes 1.0, -5 becomes 0.0 and 5 becomes 0.05.
  EXPECT_EQ(b.parse({{"integerOptimality", 250}}).integer_optimality, 1.0);
  EXPECT_EQ(b.parse({{"integerOptimality", -5}}).integer_optimality, 0.0);
  EXPECT_EQ(b.parse({{"integerOptimality", 5}}).integer_optimality, 0.05);

  // B3 is already inside B2:B4, so it gets no second variable; a duplicate would give one cell two
  // values to hold. The text is still kept as entered.
  auto dup = b.parse({{"variables", "B2:B4,B3"}});
  EXPECT_EQ(dup.model.variables, (std::vector<CellRef>{at("B2"), at("B3"), at("B4")}));
  EXPECT_EQ(dup.model.variables_text, "B2:B4,B3");
}

TEST(SolverModel, BoundsAndRows) {
  Book b;
  // The vectors follow the variables' order, B2 to B5. A constant limit on a variable becomes a
  // bound (B5 <= 10 sets upper[3]), int and bin set the integer flag, and what is left becomes
  // rows: one for B5 against C5, one for the formula cell B6, three for B2:B4 against C2.
  auto p = b.parse({{"variables", "B2:B5"},
                    {"constraints",
                     {"B5 <= 10", "B5 >= C5", "B6 = 3", "B3 bin", "B2 <= 8", "B4 >= -5", "B2:B4 >= C2", "B2 int"}}});
  const auto& pr = p.problem;
  // The explicit B4 >= -5 replaces the 0 implied by non-negative; taking the larger of the two
  // would wrongly give 0.
  EXPECT_EQ(pr.lower, (std::vector<double>{0, 0, -5, 0}));
  EXPECT_EQ(pr.upper, (std::vector<double>{8, 1, kInf, 10}));
  EXPECT_EQ(pr.integer, (std::vector<bool>{true, true, false, false}));
  // Must be an ASSERT, since the checks below index into the rows.
  ASSERT_EQ(pr.rows.size(), 5u);
  EXPECT_EQ(pr.rows[0].lhs, at("B5"));
  EXPECT_TRUE(pr.rows[0].rhs_is_cell);
  EXPECT_EQ(pr.rows[0].rhs_cell, at("C5"));
  EXPECT_EQ(pr.rows[0].sense, sv::Sense::AtLeast);
  EXPECT_EQ(pr.rows[1].lhs, at("B6"));
  EXPECT_EQ(pr.rows[1].sense, sv::Sense::Equal);
  EXPECT_EQ(pr.rows[1].constant, 3);
  EXPECT_FALSE(pr.rows[1].rhs_is_cell);
  // The single right-hand cell C2 is repeated for B2, B3 and B4.
  for (std::size_t k = 2; k < 5; ++k) EXPECT_EQ(pr.rows[k].rhs_cell, at("C2"));
  // Pairs, not one cell: B2 with C2, B3 with C3, B4 with C4.
  auto pairs = b.parse({{"constraints", {"B2:B4 >= C2:C4"}}});
  ASSERT_EQ(pairs.problem.rows.size(), 3u);
  EXPECT_EQ(pairs.problem.rows[2].rhs_cell, at("C4"));
  // A binary keeps its lower bound 0 with non-negative off; other variables are free.
  auto off = b.parse({{"nonNegative", false}, {"constraints", {"B3 bin", "B2 <= 8"}}});
  EXPECT_EQ(off.problem.lower, (std::vector<double>{-kInf, 0, -kInf}));
  EXPECT_EQ(off.problem.upper, (std::vector<double>{8, 1, kInf}));
}

TEST(SolverModel, Refusals) {
  Book b;
  EXPECT_EQ(b.refuse({{"goal", "best"}}), "invalid parameters for `data.solver`: unknown goal `best` (max, min or value)");
  EXPECT_EQ(b.refuse({{"goal", "value"}, {"value", "abc"}}),
            "invalid parameters for `data.solver`: goal `value` needs a number in `value`");
  // B5 is a constant but B6 holds a formula, and one formula in the range is enough to refuse it,
  // as solving writes values into these cells.
  EXPECT_EQ(b.refuse({{"variables", "B5:B6"}}), "Variable cells must hold constants, not formulas.");
  // A bad reference among the variables gets its own message instead of the "not a reference" one
  // that cells_of gives.
  EXPECT_EQ(b.refuse({{"variables", "B2:B4,zz"}}), "The variable cells must be a reference like B2:B4.");
  EXPECT_EQ(b.refuse({{"constraints", {"Sheet1!B2 <= Nope!A1"}}}),
            "invalid parameters for `data.solver`: no sheet named `Nope`");
}

// ------------------------------------------------------------------ saved models

sv::Model sales_model(const model::workbook::Workbook& wb, std::size_t sheet) {
  auto& sheets = wb.sheets;
  sv::Model m;
  m.sheet = sheet;
  m.objective = at("B10");
  // The blank after the comma is deliberate input: the saved formula and the text read back both
  // come out without it.
  m.variables_text = "B2:B4, D1";
  // One constraint of each shape: against a number, against a range of equal size, and a binary
  // with no right side.
  for (auto text : {"B5 <= 10", "B2:B4 >= C2:C4", "B3 bin"})
    m.constraints.push_back(*sv::parse_constraint(sheets, sheet, text));
  return m;
}

// Keeps the order of the workbook's name list, so comparing the result also checks the order of
// writing. Names scoped to the whole workbook have no sheet and are left out.
std::vector<std::pair<std::string, std::string>> names_of(const model::workbook::Workbook& wb, std::size_t sheet) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& n : wb.names)
    if (n.scope == std::optional<std::uint64_t>(sheet)) out.emplace_back(n.name, n.formula);
  return out;
}

TEST(SolverSaved, SalesModelWrittenAndReadBack) {
  Agent a;
  a.ok("sheet.rename", {{"name", "Sales"}});
  // A separate copy, so saving the model below leaves the session's own workbook as it was.
  model::workbook::Workbook wb = a.wb();
  sv::save_model(wb, sales_model(wb, 0));
  using P = std::pair<std::string, std::string>;
  // References are written absolute and with the sheet name, area by area. Relations are stored as
  // codes, as the three constraints show: 1 for <=, 3 for >= and 5 for binary, whose right side is
  // a quoted word instead of a reference.
  EXPECT_EQ(names_of(wb, 0), (std::vector<P>{{"solver_opt", "Sales!$B$10"},
                                             {"solver_typ", "1"},
                                             {"solver_val", "0"},
                                             {"solver_adj", "Sales!$B$2:$B$4,Sales!$D$1"},
                                             {"solver_lhs1", "Sales!$B$5"},
                                             {"solver_rel1", "1"},
                                             {"solver_rhs1", "10"},
                                             {"solver_lhs2", "Sales!$B$2:$B$4"},
                                             {"solver_rel2", "3"},
                                             {"solver_rhs2", "Sales!$C$2:$C$4"},
                                             {"solver_lhs3", "Sales!$B$3"},
                                             {"solver_rel3", "5"},
                                             {"solver_rhs3", "\"binary\""},
                                             {"solver_num", "3"},
                                             {"solver_neg", "1"},
                                             {"solver_eng", "1"},
                                             {"solver_ver", "3"}}));
  auto back = sv::saved_model(wb, 0);
  ASSERT_TRUE(back);
  // Reading back strips the sheet name and the dollar signs and turns the codes into words again,
  // so the result has the form that parse_model accepts.
  EXPECT_EQ(*back, (json{{"constraints", {"B5 <= 10", "B2:B4 >= C2:C4", "B3 bin"}},
                         {"goal", "max"},
                         {"method", "grg"},
                         {"nonNegative", true},
                         {"objective", "B10"},
                         {"value", 0},
                         {"variables", "B2:B4,D1"}}));
}

TEST(SolverSaved, RefTextQuotingAndReplacing) {
  EXPECT_EQ(sv::ref_text("Q1 Plan", "B10"), "'Q1 Plan'!$B$10");
  EXPECT_EQ(sv::ref_text("My Data", "B2:B4, D1"), "'My Data'!$B$2:$B$4,'My Data'!$D$1");
  // The given sheet name replaces any prefix in the text, so Other!C3 lands on Sales. Blank and
  // unreadable parts are skipped, and a whole column is spelled out to its last row.
  EXPECT_EQ(sv::ref_text("Sales", "Other!C3,,zz,A:A"), "Sales!$C$3,Sales!$A$1:$A$1048576");
  EXPECT_EQ(sv::ref_text("It's", "A1"), "'It''s'!$A$1");

  Agent a;
  a.ok("sheet.rename", {{"name", "Q1 Plan"}});
  a.ok("home.insertSheet", {{"name", "Other"}});
  model::workbook::Workbook wb = a.wb();
  // Old names set up to test replacing: the two solver names on sheet 0 must go whatever their
  // letter case, while the one on sheet 1 and the unrelated keep_me must stay.
  wb.names.push_back({"solver_opt", 1, "Other!$A$1", {}, true});
  wb.names.push_back({"Solver_Extra", 0, "1", {}, true});
  wb.names.push_back({"SOLVER_NUM", 0, "5", {}, true});
  wb.names.push_back({"keep_me", 0, "1", {}, false});
  auto m = sales_model(wb, 0);
  m.constraints.resize(2);
  m.goal = sv::Goal::ValueOf;
  // A third has no exact decimal form, so it shows whether enough digits are written to read the
  // same double back.
  m.target = 1.0 / 3;
  m.method = sv::Method::Simplex;
  m.non_negative = false;
  sv::save_model(wb, m);
  auto mine = names_of(wb, 0);
  EXPECT_EQ(mine.front(), (std::pair<std::string, std::string>{"keep_me", "1"}));
  // keep_me, then 4 names for objective, goal, value and variables, 3 for each of the 2
  // constraints, and 4 closing ones: 15. A leftover old name would raise the count.
  EXPECT_EQ(mine.size(), 1u + 4 + 6 + 4);
  EXPECT_EQ(mine[1].second, "'Q1 Plan'!$B$10");
  EXPECT_EQ(std::stod(wb.name("solver_val", 0)->formula), 1.0 / 3);
  EXPECT_EQ(wb.name("solver_val", 0)->formula.find('e'), std::string::npos);
  EXPECT_EQ(names_of(wb, 1).size(), 1u);  // the other sheet keeps its model
  auto back = *sv::saved_model(wb, 0);
  EXPECT_EQ(back["objective"], "B10");
  EXPECT_EQ(back["goal"], "value");
  EXPECT_EQ(back["method"], "simplex");
  EXPECT_EQ(back["nonNegative"], false);
  EXPECT_EQ(back["value"].get<double>(), 1.0 / 3);
  // A workbook-scoped model serves a sheet without its own, listed before it.
  wb.names.push_back({"solver_opt", std::nullopt, "'Q1 Plan'!$Z$1", {}, true});
  // Sheet 0 has its own objective name, which wins over the workbook-scoped one.
  EXPECT_EQ((*sv::saved_model(wb, 0))["objective"], "B10");
  a.ok("home.insertSheet", {{"name", "Third"}});
  // The copy doesn't follow the session, so the new sheet is added to it by hand and gets index 2.
  wb.sheets.push_back(a.wb().sheets.back());
  EXPECT_EQ((*sv::saved_model(wb, 2))["objective"], "Z1");
  EXPECT_FALSE(sv::saved_model(model::workbook::Workbook::create(), 0));
}

TEST(SolverSaved, MalformedNamesFallBack) {
  auto wb = model::workbook::Workbook::create();
  // Adds a name scoped to sheet 0. solver_opt goes in first because the end of the test changes it
  // through index 0.
  auto put = [&](std::string name, std::string formula) { wb.names.push_back({name, 0, formula, {}, true}); };
  put("solver_opt", "=Sheet1!$A$1");
  // The count is far above the entries present. Entry 1000 is still found, so the gap from 4 to
  // 999 doesn't end the reading.
  put("solver_num", "2000");
  put("solver_lhs1", "Sheet1!$B$1");
  put("solver_rel1", "1");
  put("solver_rhs1", "Sheet1!$C$1");
  put("solver_lhs2", "Sheet1!$B$2");
  put("solver_rel2", "7");
  put("solver_rhs2", "1");
  put("solver_lhs3", "Sheet1!$B$3");
  put("solver_rel3", " 4 ");
  put("solver_lhs1000", "B9");
  put("solver_rel1000", "2");
  put("solver_rhs1000", " 2.50 ");
  put("solver_lhs1001", "B10");
  put("solver_rel1001", "2");
  auto m = *sv::saved_model(wb, 0);
  // Entry 2 is dropped for its relation code 7. Entry 3 needs no right side, as its code 4 means
  // int, and blanks around the code are ignored. In entry 1000 the right side is trimmed but not
  // reformatted, so `2.50` keeps its zero.
  EXPECT_EQ(m["constraints"], (json{"B1 <= C1", "B3 int", "B9 = 2.50"}));
  EXPECT_EQ(m["method"], "grg");
  EXPECT_EQ(m["nonNegative"], true);
  EXPECT_EQ(m["goal"], "max");
  // Without a solver_adj name the variables come back as empty text and the model is still
  // returned; the method, goal and non-negative setting fall back to the defaults in the same way.
  EXPECT_EQ(m["variables"], "");
  wb.names.mut(0).formula = " , ";
  // An objective that is no reference is passed on as trimmed text and doesn't make the model
  // unreadable.
  EXPECT_EQ(sv::saved_model(wb, 0)->at("objective"), ",");
  wb.names.mut(0).formula = "";
  EXPECT_FALSE(sv::saved_model(wb, 0));
}

}  // namespace solver_model_test
