/*
 * Checks the formula commands that look things up or explain a result: the function catalogue,
 * step-by-step evaluation, error checking, tracing and the formula view. Commands are run by id
 * with JSON parameters, and their JSON answers are compared, sometimes as dumped text so that key
 * order and number form count too. Where a command acts through something other than its answer,
 * the tests read the session's UI requests and journal or the document's undo list. Cells are
 * filled through commands first, because the answers depend on stored values and formulas.
 */
#include <set>
#include <string>

#include "cmd/formulas_parts.h"
#include "test_util.h"

namespace formulas_audit_test {

using engine_test::Agent;
using engine_test::json;

TEST(FunctionCatalogue, SortedUniqueAndTableWins) {
  auto list = engine::cmd::formulas::function_list();
  ASSERT_GT(list.size(), 300u);
  std::set<std::string> seen;
  // Names must not go down from one entry to the next. Equal neighbours pass that comparison, so
  // the set is what catches a repeated name.
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].size(), 4u);
    EXPECT_TRUE(seen.insert(list[i]["name"]).second) << list[i]["name"];
    if (i > 0) {
      EXPECT_LE(list[i - 1]["name"].get<std::string>(), list[i]["name"].get<std::string>());
    }
  }
  Agent a;
  // Without parameters the command applies no filter and must return as many entries as the direct
  // call.
  auto all = a.ok("formulas.functions");
  EXPECT_EQ(all.size(), list.size());
  for (const auto& e : all) {
    if (e["name"] != "IF") continue;
    EXPECT_NE(e["description"], "Returns one value if a condition is true and another if it's false.");
  }
}

TEST(FunctionCatalogue, Filters) {
  engine::Session s;  // no document needed
  // Runs the command with the given filter and gathers the names into a set, so these checks don't
  // depend on order.
  auto names = [&](const json& p) {
    std::set<std::string> out;
    auto r = s.run("formulas.functions", p);
    EXPECT_TRUE(r.has_value());
    for (const auto& e : *r) out.insert(e["name"].get<std::string>());
    return out;
  };
  // The category is matched by its key without regard to case: "information" and "MATHTRIG" both
  // work, but the label "Math & Trig" finds nothing.
  auto info = names({{"category", "information"}});
  for (const char* n : {"CELL", "ISREF", "ISFORMULA", "SHEET", "SHEETS", "ISOMITTED"}) EXPECT_TRUE(info.contains(n)) << n;
  EXPECT_FALSE(info.contains("SUM"));
  EXPECT_TRUE(names({{"category", "MATHTRIG"}}).contains("SUM"));
  EXPECT_TRUE(names({{"category", "Math & Trig"}}).empty());
  // An empty category still filters and matches nothing, unlike an empty search further down.
  EXPECT_TRUE(names({{"category", ""}}).empty());
  // MAP, BYROW and BYCOL don't contain the word, so the search must look at more than the name.
  auto lambda = names({{"search", "lambda"}});
  for (const char* n : {"LAMBDA", "MAP", "BYROW", "BYCOL", "MAKEARRAY", "ISOMITTED"}) EXPECT_TRUE(lambda.contains(n)) << n;
  // An empty search, or one that isn't text, counts as no filter rather than as an error.
  EXPECT_EQ(names({{"search", ""}}).size(), names(json::object()).size());
  EXPECT_EQ(names({{"search", 5}}).size(), names(json::object()).size());
}

TEST(InsertFunction, EditOrDialog) {
  Agent a;
  // The name is put in capitals and given an opening bracket. A name that isn't in the catalogue
  // is accepted in the same way.
  for (auto [given, text] : {std::pair{"vlookup", "=VLOOKUP("}, std::pair{"nosuchfn", "=NOSUCHFN("}}) {
    // Cleared on each pass so that the size check below counts this call's request alone.
    a.session.ui_requests.clear();
    EXPECT_EQ(a.ok("formulas.insertFunction", {{"name", given}}), json(nullptr));
    ASSERT_EQ(a.session.ui_requests.size(), 1u);
    const auto* start = std::get_if<engine::UiRequest::StartEdit>(&a.session.ui_requests[0].v);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text, std::optional<std::string>(text));
  }
  // With no name there is nothing to type, so the command asks for the dialog instead of an edit.
  a.session.ui_requests.clear();
  a.ok("formulas.insertFunction");
  const auto* open = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests.at(0).v);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->dialog, "insertFunction");
  // Asking for an edit or a dialog changes no cell, so three calls leave no undo step.
  EXPECT_TRUE(a.doc().undo.empty());
}

TEST(EvaluateFormula, StepsInnerFirst) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:B3"}, {"values", {{1, 10}, {2, nullptr}, {3, nullptr}}}});
  auto r = a.ok("formulas.evaluateFormula", {{"formula", "=SUM(A1:A3)*2+B1"}});
  // A part comes before the part that contains it: A1:A3, then its sum 6, then 12, then 22. The
  // constant 2 gets no step, and the range shows as three rows of one value.
  EXPECT_EQ(r.dump(),
            R"j({"formula":"=SUM(A1:A3)*2+B1","result":22.0,"steps":[{"expression":"B1","value":10.0},)j"
            R"j({"expression":"A1:A3","value":[[1.0],[2.0],[3.0]]},{"expression":"SUM(A1:A3)","value":6.0},)j"
            R"j({"expression":"SUM(A1:A3)*2","value":12.0},{"expression":"SUM(A1:A3)*2+B1","value":22.0}]})j");
  EXPECT_EQ(a.ok("formulas.evaluateFormula", {{"formula", "=1+2"}}).dump(),
            R"j({"formula":"=1+2","result":3.0,"steps":[{"expression":"1+2","value":3.0}]})j");
  // A formula given without "=" comes back with one, and a lone constant has no steps.
  EXPECT_EQ(a.ok("formulas.evaluateFormula", {{"formula", "5"}}).dump(), R"j({"formula":"=5","result":5.0,"steps":[]})j");
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=A1/0"}});
  // Given a cell instead of a formula, the command explains the formula stored there. An error
  // result is a value in the answer, not a failed command.
  auto stored = a.ok("formulas.evaluateFormula", {{"cell", "C1"}});
  EXPECT_EQ(stored["formula"], "=A1/0");
  EXPECT_EQ(stored["result"], (json{{"error", "#DIV/0!"}}));
  // A1 holds a plain number and Z9 holds nothing; both get the same refusal.
  EXPECT_EQ(a.fails("formulas.evaluateFormula", {{"cell", "A1"}}), "The cell has no formula.");
  EXPECT_EQ(a.fails("formulas.evaluateFormula", {{"cell", "Z9"}}), "The cell has no formula.");
  // Text that doesn't parse makes this command fail, whereas formulas.evaluate answers with
  // #NAME?.
  EXPECT_FALSE(a.fails("formulas.evaluateFormula", {{"formula", "=SUM("}}).empty());
}

TEST(EvaluateFormula, CapAndBoundNames) {
  Agent a;
  std::string big = "=1";
  // Addition groups from the left, so 250 terms make 249 nested sums, more than the 200 steps that
  // are kept.
  for (int i = 2; i <= 250; ++i) big += "+" + std::to_string(i);
  auto r = a.ok("formulas.evaluateFormula", {{"formula", big}});
  ASSERT_EQ(r["steps"].size(), 200u);
  // The innermost 200 sums: 1+2 up to 1+...+201.
  EXPECT_EQ(r["steps"][0]["value"], 3.0);
  EXPECT_EQ(r["steps"].back()["value"], 201.0 * 202 / 2);
  // The cap shortens only the list of steps; the result still covers all 250 terms: 31375.
  EXPECT_EQ(r["result"], 250.0 * 251 / 2);
  // Parts that read a LET name alone are left out; no step shows #NAME?.
  auto let = a.ok("formulas.evaluateFormula", {{"formula", "=LET(x, 2, y, x*3, y+1)"}});
  // x is 2 and y is 6, so y+1 is 7. Evaluated outside the LET, a part such as x*3 would have no x
  // to read.
  EXPECT_EQ(let["result"], 7.0);
  for (const auto& step : let["steps"]) EXPECT_NE(step["value"], (json{{"error", "#NAME?"}})) << step.dump();
  ASSERT_FALSE(let["steps"].empty());
  // The whole LET closes the list. Its text is written without the spaces of the input.
  EXPECT_EQ(let["steps"].back()["expression"], "LET(x,2,y,x*3,y+1)");
  auto lam = a.ok("formulas.evaluateFormula", {{"formula", "=LAMBDA(v, v*2)(4)+1"}});
  EXPECT_EQ(lam["result"], 9.0);
  for (const auto& step : lam["steps"]) EXPECT_NE(step["value"], (json{{"error", "#NAME?"}})) << step.dump();
}

TEST(Evaluate, OneOff) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:A3"}, {"values", {{1}, {2}, {3}}}});
  EXPECT_EQ(a.ok("formulas.evaluate", {{"formula", "=SUM(A1:A3)"}}), json(6.0));
  // The leading "=" is optional, and the cell parameter sets where the formula is worked out, so
  // ROW() gives 7 for B7.
  EXPECT_EQ(a.ok("formulas.evaluate", {{"formula", "ROW()"}, {"cell", "B7"}}), json(7.0));
  EXPECT_EQ(a.ok("formulas.evaluate", {{"formula", "=SUM("}}), (json{{"error", "#NAME?"}}));
  EXPECT_EQ(a.fails("formulas.evaluate"), "invalid parameters for `formulas.evaluate`: missing `formula`");
  // One-off evaluations are not journaled, whether they gave a value, an error value or a refusal.
  EXPECT_TRUE(a.session.journal.size() == 1u);  // only the setValues
}

TEST(ErrorChecking, ErrorsAndCircular) {
  Agent a;
  EXPECT_EQ(a.ok("formulas.errorChecking").dump(), R"({"circular":[],"errors":[]})");
  a.ok("range.setValues", {{"range", "B2"}, {"values", {{"#N/A"}}}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=1/0"}});
  // D1 and E1 read each other, which makes the smallest loop of two cells.
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=E1"}});
  a.ok("cell.set", {{"cell", "E1"}, {"input", "=D1"}});
  auto r = a.ok("formulas.errorChecking");
  ASSERT_GE(r["errors"].size(), 2u);
  EXPECT_EQ(r["errors"][0], (json{{"cell", "A1"}, {"error", "#DIV/0!"}, {"formula", "=1/0"}, {"sheet", "Sheet1"}}));
  // A typed error has no formula, so its entry carries null there. The flag stays false if B2
  // isn't listed at all.
  bool typed = false;
  for (const auto& e : r["errors"])
    if (e["cell"] == "B2") typed = e["formula"].is_null() && e["error"] == "#N/A";
  EXPECT_TRUE(typed);
  EXPECT_FALSE(r["circular"].empty());
  // Either cell of the loop may be reported, or both, but no other cell. The entries carry the
  // sheet name.
  for (const auto& c : r["circular"]) EXPECT_TRUE(c == "Sheet1!D1" || c == "Sheet1!E1") << c;
}

TEST(Trace, PrecedentsAndDependents) {
  Agent a;
  // C1 reads A1 in three ways: directly, inside a block and through the whole column. C2 reads it
  // twice.
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=A1+SUM(A1:B4)+SUM(A:A)"}});
  a.ok("cell.set", {{"cell", "C2"}, {"input", "=A1*A1"}});
  a.ok("cell.set", {{"cell", "B9"}, {"input", "=A2"}});
  auto prec = a.ok("formulas.tracePrecedents", {{"cell", "C1"}});
  std::set<std::string> ranges;
  for (const auto& p : prec) {
    EXPECT_EQ(p["sheet"], "Sheet1");
    ranges.insert(p["range"].get<std::string>());
  }
  // Precedents are listed as the formula writes them; overlapping ranges are not merged.
  EXPECT_EQ(ranges, (std::set<std::string>{"A1", "A1:B4", "A:A"}));
  EXPECT_EQ(a.ok("formulas.tracePrecedents", {{"cell", "A1"}}), json::array());
  // Each dependent appears once, however many of its references reach the cell.
  EXPECT_EQ(a.ok("formulas.traceDependents", {{"cell", "A1"}}).dump(),
            R"([{"cell":"C1","sheet":"Sheet1"},{"cell":"C2","sheet":"Sheet1"}])");
  // C1 reaches A2 only through its ranges, B9 directly. C1 comes first because row 1 precedes row
  // 9, although B precedes C.
  EXPECT_EQ(a.ok("formulas.traceDependents", {{"cell", "A2"}}).dump(),
            R"([{"cell":"C1","sheet":"Sheet1"},{"cell":"B9","sheet":"Sheet1"}])");
  EXPECT_FALSE(a.fails("formulas.traceDependents", {{"cell", "nope!!"}}).empty());
}

TEST(ShowFormulas, TogglesAsUndoSteps) {
  Agent a;
  // Without a parameter the command flips the setting; with "on" it sets it.
  EXPECT_EQ(a.ok("formulas.showFormulas"), (json{{"on", true}}));
  EXPECT_TRUE(a.sheet().show_formulas);
  EXPECT_EQ(a.ok("formulas.showFormulas"), (json{{"on", false}}));
  EXPECT_EQ(a.ok("formulas.showFormulas", {{"on", false}}), (json{{"on", false}}));
  // Setting "off" when it is already off still adds a step, hence three.
  EXPECT_EQ(a.doc().undo.size(), 3u);
  a.ok("edit.undo");
  a.ok("edit.undo");
  // The states were on, off, off. Undoing the last two brings back the first, which is on.
  EXPECT_TRUE(a.sheet().show_formulas);
  EXPECT_EQ(a.ok("formulas.removeArrows"), json(nullptr));
  EXPECT_EQ(a.session.journal.back().id, "formulas.removeArrows");
}

}  // namespace formulas_audit_test
