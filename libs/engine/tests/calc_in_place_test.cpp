// Edits write their results over the bands the undo history shares instead of copying
// them: undo and redo still give every value back, and the clipboard, what-if commands
// and a put-back snapshot read what they read before, on one thread and on several.
#include <nlohmann/json.hpp>

#include "model/store.h"
#include "test_util.h"

namespace calc_in_place_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::json;
using model::store::CellStore;

// A1 = 1 and A{n} = A{n-1}+1 down to row kRows: every edit of A1 changes every band.
constexpr int kRows = 5000;

void build_chain(Agent& a, unsigned threads) {
  json col = json::array({json::array({1})});
  for (int r = 2; r <= kRows; ++r) col.push_back(json::array({"=A" + std::to_string(r - 1) + "+1"}));
  a.ok("range.setValues", {{"range", "A1"}, {"values", col}});
  a.doc().calc.threads = threads;
  a.doc().calc.parallel_min = 64;
}

// Every cell of the chain holds a1 + row - 1.
void expect_chain(Agent& a, double a1, const std::string& what) {
  const auto& cells = a.sheet().cells;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    const auto* c = cells.get({r, 0});
    ASSERT_NE(c, nullptr) << what;
    ASSERT_EQ(c->value, Value(a1 + r)) << what << " at row " << r + 1;
  }
}

class CalcInPlace : public ::testing::TestWithParam<unsigned> {};

TEST_P(CalcInPlace, UndoAndRedoGiveBackEveryValue) {
  Agent a;
  build_chain(a, GetParam());
  constexpr int kEdits = 30;
  for (int k = 1; k <= kEdits; ++k) {
    const auto copies = CellStore::band_copies();
    const auto in_place = CellStore::results_written_in_place();
    a.ok("cell.set", {{"cell", "A1"}, {"input", std::to_string(100 * k)}});
    // A1's own band is copied; the results go over the bands the history lent.
    EXPECT_LE(CellStore::band_copies() - copies, 2u) << "edit " << k;
    EXPECT_GT(CellStore::results_written_in_place() - in_place, std::uint64_t(kRows / 64 - 2)) << "edit " << k;
    expect_chain(a, 100 * k, "edit " + std::to_string(k));
  }
  for (int k = kEdits - 1; k >= 1; --k) {
    a.ok("edit.undo");
    expect_chain(a, 100 * k, "undo to " + std::to_string(k));
  }
  a.ok("edit.undo");
  expect_chain(a, 1, "undo to the start");
  a.ok("edit.redo", {{"steps", 5}});
  expect_chain(a, 500, "redo 5");
  // An edit after undo drops the redo steps and still writes in place.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "7"}});
  expect_chain(a, 7, "edit after undo");
  a.ok("edit.undo");
  expect_chain(a, 500, "undo of the edit after undo");
  a.ok("edit.undo", {{"steps", 5}});
  expect_chain(a, 1, "undo 5");
  for (int k = 1; k <= kEdits; ++k) {
    a.ok("edit.redo");
    expect_chain(a, k <= 5 ? 100 * k : 7, "redo " + std::to_string(k));
    if (k == 5) break;  // the edit after undo cleared the rest
  }
}

// The clipboard reads the values of copy time, edits or no edits after it.
TEST_P(CalcInPlace, PasteGivesTheValuesOfCopyTime) {
  Agent a;
  build_chain(a, GetParam());
  a.ok("cell.set", {{"cell", "A1"}, {"input", "10"}});
  a.ok("edit.copy", {{"range", "A1:A300"}});
  for (int k = 1; k <= 3; ++k) a.ok("cell.set", {{"cell", "A1"}, {"input", std::to_string(1000 * k)}});
  expect_chain(a, 3000, "edits after the copy");
  a.ok("edit.pasteSpecial", {{"what", "values"}, {"at", "C1"}});
  for (std::uint32_t r = 0; r < 300; ++r) ASSERT_EQ(a.sheet().value({r, 2}), Value(10.0 + r)) << r;
  a.ok("edit.undo", {{"steps", 2}});
  expect_chain(a, 2000, "undo past the paste");
  a.ok("edit.undo", {{"steps", 2}});
  expect_chain(a, 10, "undo to copy time");
}

// Goal seek tries inputs on copies of the workbook whose bands the history lent.
TEST_P(CalcInPlace, GoalSeekAfterInPlaceEdits) {
  Agent a;
  build_chain(a, GetParam());
  for (int k = 1; k <= 3; ++k) a.ok("cell.set", {{"cell", "A1"}, {"input", std::to_string(k)}});
  const std::string last = "A" + std::to_string(kRows);
  a.ok("data.goalSeek", {{"set", last}, {"to", 2 * kRows}, {"changing", "A1"}});
  EXPECT_NEAR(a.value("A1").as_number(), kRows + 1, 1e-6);
  EXPECT_NEAR(a.value(last).as_number(), 2 * kRows, 1e-6);
  a.ok("edit.undo");
  expect_chain(a, 3, "undo of the goal seek");
}

INSTANTIATE_TEST_SUITE_P(Threads, CalcInPlace, ::testing::Values(1u, 4u));

// A workbook put back without an undo (a command's failure path) computes the results
// that the failed edit wrote over; one whose results nobody wrote over is only rebuilt.
TEST(CalcInPlaceRestore, PutBackWorkbookComputesOverwrittenResults) {
  Agent a;
  build_chain(a, 1);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "5"}});
  const engine::WorkbookPtr before = a.doc().workbook;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "8"}});
  EXPECT_TRUE(before->sheets[0]->cells.results_overwritten());
  const engine::WorkbookPtr failed = std::exchange(a.doc().workbook, before);
  a.doc().recalc_restored(failed.get());
  expect_chain(a, 5, "put back");
  EXPECT_FALSE(a.sheet().cells.results_overwritten());
  const auto evaluated = a.doc().calc.last_evaluated;
  a.doc().recalc_restored(nullptr);
  EXPECT_EQ(a.doc().calc.last_evaluated, 0u) << "nothing written over: no formula computed";
  EXPECT_GT(evaluated, 0u);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "6"}});
  expect_chain(a, 6, "edit after the put back");
}

// The document's calculation settings outlive every workbook put back: undo, redo and a
// restore after a failure rebuild the graph under the same thread count and clock.
TEST(CalcInPlaceRestore, SettingsSurviveUndoRedoAndPutBack) {
  Agent a;
  build_chain(a, 3);
  a.doc().calc.fixed_now = 45000.25;
  a.doc().calc.rng_state = 12345;  // nothing here draws from it
  a.ok("cell.set", {{"cell", "A1"}, {"input", "2"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "3"}});
  struct Move {
    const char* id;
    json params;
    double a1;  // A1 afterwards
  };
  const Move moves[] = {
      {"edit.undo", json::object(), 2},       {"edit.undo", json::object(), 1},
      {"edit.redo", {{"steps", 2}}, 3},       {"edit.undo", {{"steps", 2}}, 1},
      {"edit.redo", json::object(), 2},       {"put back", nullptr, 2},
  };
  for (const auto& m : moves) {
    if (m.params.is_null()) a.doc().recalc_restored(nullptr);
    else a.ok(m.id, m.params);
    EXPECT_EQ(a.doc().calc.threads, 3u) << m.id;
    EXPECT_EQ(a.doc().calc.parallel_min, 64u) << m.id;
    EXPECT_EQ(a.doc().calc.fixed_now, 45000.25) << m.id;
    EXPECT_EQ(a.doc().calc.rng_state, 12345u) << m.id;
    expect_chain(a, m.a1, m.id);
  }
}

// RAND goes on with its sequence after undo and redo, as if they had not happened,
// rather than starting it again.
TEST(CalcInPlaceRestore, RandomSequenceContinuesAcrossUndoAndRedo) {
  Agent plain, undone;
  std::vector<Value> want, got;
  for (Agent* a : {&plain, &undone}) a->ok("cell.set", {{"cell", "A1"}, {"input", "=RAND()"}});
  const Value first = undone.value("A1");
  for (int k = 1; k <= 3; ++k) {
    const json edit{{"cell", "B1"}, {"input", std::to_string(k)}};
    plain.ok("cell.set", edit);
    want.push_back(plain.value("A1"));
    undone.ok("cell.set", edit);
    got.push_back(undone.value("A1"));
    undone.ok("edit.undo");
    EXPECT_EQ(undone.value("A1"), k == 1 ? first : want[k - 2]);  // what was shown before the edit
    undone.ok("edit.redo");
    EXPECT_EQ(undone.value("A1"), got.back());
  }
  EXPECT_EQ(got, want);
  for (const Value& v : got) EXPECT_NE(v, first);
}

// A sheet that another workbook holds (here a what-if trial's copy) keeps its values.
TEST(CalcInPlaceRestore, SheetsHeldOutsideTheHistoryAreNotLent) {
  Agent a;
  build_chain(a, 1);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "2"}});
  const model::workbook::Workbook trial = a.wb();  // shares the sheet object
  a.ok("cell.set", {{"cell", "A1"}, {"input", "3"}});
  EXPECT_FALSE(trial.sheets[0]->cells.results_lent());
  EXPECT_EQ(trial.sheets[0]->value({kRows - 1, 0}), Value(2.0 + kRows - 1));
  expect_chain(a, 3, "edit while a trial holds the sheet");
}

// Values that computing again would not give back are never lent: a volatile formula's
// (RAND here) and those of a workbook that iterates. Undo gives back exactly what was shown.
TEST(CalcInPlaceRestore, VolatileOrIterativeWorkbooksKeepTheirHistory) {
  for (const bool iterative : {false, true}) {
    SCOPED_TRACE(iterative ? "iterative" : "volatile");
    Agent a;
    build_chain(a, 1);
    if (iterative) a.ok("formulas.calculationOptions", {{"iterative", true}});
    else a.ok("cell.set", {{"cell", "B1"}, {"input", "=RAND()+A1*0"}});
    a.ok("cell.set", {{"cell", "A1"}, {"input", "2"}});
    const Value shown = a.sheet().value({0, 1});
    const auto in_place = CellStore::results_written_in_place();
    a.ok("cell.set", {{"cell", "A1"}, {"input", "3"}});
    EXPECT_EQ(CellStore::results_written_in_place(), in_place);
    a.ok("edit.undo");
    expect_chain(a, 2, "undo");
    EXPECT_EQ(a.sheet().value({0, 1}), shown);
  }
}

// In manual calculation a step shows values that computing it again would not give:
// undo and redo show what was shown, not a recalculation.
TEST(CalcInPlaceRestore, ManualCalculationShowsWhatEachStepShowed) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, "=SUBTOTAL(9,A1:A3)"}, {"=A1+1"}, {3}}}});
  a.ok("cell.set", {{"cell", "A70"}, {"input", "=A1+1"}});
  a.ok("formulas.calculationOptions", {{"mode", "manual"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "5"}});
  ASSERT_EQ(a.value("A2"), Value(2.0));
  ASSERT_EQ(a.value("B1"), Value(6.0));
  a.ok("home.hideRows", {{"rows", "3:3"}});
  ASSERT_EQ(a.value("B1"), Value(10.0));
  a.ok("edit.undo");
  EXPECT_EQ(a.value("A2"), Value(2.0));
  EXPECT_EQ(a.value("B1"), Value(6.0));
  EXPECT_EQ(a.value("A70"), Value(2.0));
  a.ok("edit.redo");
  EXPECT_EQ(a.value("A2"), Value(2.0));
  EXPECT_EQ(a.value("B1"), Value(10.0));
  // Calculate Now still brings every value up to date.
  a.ok("formulas.calculateNow");
  EXPECT_EQ(a.value("A2"), Value(6.0));
  EXPECT_EQ(a.value("A70"), Value(6.0));
}

}  // namespace calc_in_place_test
