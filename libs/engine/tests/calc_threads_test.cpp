// Recalculation on one thread, on every core the process may use and on 16 threads gives
// the same workbook: after opening a saved xlsx workbook, a full recalculation, random
// edits, undo and redo. The three sessions take the same steps side by side; the thread
// count each computes on is set through TALLYMOR_CALC_THREADS around its commands.
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "file_test_util.h"
#include "test_util.h"

namespace calc_threads_test {

using engine_test::Agent;
using engine_test::json;

// Large enough that a full recalculation and an edit of the table go on threads (passes
// of 4,096 formulas or more), small enough for a few seconds.
constexpr int kTable = 300;
constexpr int kCalc = 2'500;

// The thread count a session computes on while it runs its commands.
class ThreadsEnv {
 public:
  explicit ThreadsEnv(const char* threads) {
    if (const char* was = std::getenv("TALLYMOR_CALC_THREADS")) saved_ = was;
    if (threads) {
      ::setenv("TALLYMOR_CALC_THREADS", threads, 1);
    } else {
      ::unsetenv("TALLYMOR_CALC_THREADS");
    }
  }
  ~ThreadsEnv() {
    if (saved_) {
      ::setenv("TALLYMOR_CALC_THREADS", saved_->c_str(), 1);
    } else {
      ::unsetenv("TALLYMOR_CALC_THREADS");
    }
  }
  ThreadsEnv(const ThreadsEnv&) = delete;
  ThreadsEnv& operator=(const ThreadsEnv&) = delete;

 private:
  std::optional<std::string> saved_;
};

// "Table": id, category, region, amount. "Sheet1": key, category, region, then a lookup
// into the table, criteria over it, a running total of the lookups (a chain), a formula
// reading both results (a second level), on a few rows an array that spills, and a chain
// of step lists from the first lookup down.
void build(Agent& a) {
  std::mt19937 rnd(1);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rnd); };
  a.ok("home.insertSheet", {{"name", "Table"}});
  json table = json::array();
  for (int r = 1; r <= kTable; ++r)
    table.push_back({r, "cat" + std::to_string(pick(20)), "region" + std::to_string(pick(5)), pick(10'000) / 100.0});
  a.ok("range.setValues", {{"sheet", "Table"}, {"range", "A1"}, {"values", table}});
  json calc = json::array();
  for (int r = 1; r <= kCalc; ++r) {
    const std::string n = std::to_string(r);
    calc.push_back({pick(kTable + kTable / 10) + 1, "CAT" + std::to_string(pick(20)), "region" + std::to_string(pick(5)),
                    "=VLOOKUP(A" + n + ",Table!A:D,4,FALSE)",
                    "=SUMIFS(Table!D:D,Table!B:B,B" + n + ",Table!C:C,C" + n + ")",
                    r == 1 ? "=IFERROR(D1,0)" : "=F" + std::to_string(r - 1) + "+IFERROR(D" + n + ",0)",
                    "=IFERROR(D" + n + ",0)*2+E" + n,
                    r % 500 == 0 ? json("=SEQUENCE(2,1,A" + n + ")") : json(nullptr),
                    r == 1 ? "=IFERROR(D1,0)" : "=I" + std::to_string(r - 1) + "+1"});
  }
  a.ok("range.setValues", {{"sheet", "Sheet1"}, {"range", "A1"}, {"values", calc}});
}

// Every stored cell, value and spilled value of every sheet, against the other session's.
void expect_same(const model::workbook::Workbook& want, const model::workbook::Workbook& got, const std::string& step) {
  ASSERT_EQ(got.sheets.size(), want.sheets.size()) << step;
  for (std::size_t s = 0; s < want.sheets.size(); ++s) {
    const auto& a = *want.sheets[s];
    const auto& b = *got.sheets[s];
    ASSERT_EQ(b.cells.len(), a.cells.len()) << step << " sheet " << s;
    for (auto item : a.cells.iter()) {
      const auto* other = b.cells.get(item.pos);
      ASSERT_NE(other, nullptr) << step << " sheet " << s << " " << item.pos.a1();
      ASSERT_EQ(other->value, item.cell.value) << step << " sheet " << s << " " << item.pos.a1();
      ASSERT_EQ(bool(other->formula), bool(item.cell.formula)) << step << " " << item.pos.a1();
    }
    ASSERT_EQ(b.spill_ranges, a.spill_ranges) << step << " sheet " << s;
    ASSERT_EQ(b.spill_values, a.spill_values) << step << " sheet " << s;
  }
}

// No cell and no spilled value of any sheet holds #CALC!.
void expect_no_calc_error(const model::workbook::Workbook& wb, const std::string& step) {
  auto calc_error = [](const core::value::Value& v) {
    return v.is_error() && v.as_error() == core::value::CellError::Calc;
  };
  for (std::size_t s = 0; s < wb.sheets.size(); ++s) {
    for (auto item : wb.sheets[s]->cells.iter())
      ASSERT_FALSE(calc_error(item.cell.value)) << step << " sheet " << s << " " << item.pos.a1();
    for (const auto& [at, v] : wb.sheets[s]->spill_values)
      ASSERT_FALSE(calc_error(v)) << step << " sheet " << s << " spilled " << at.a1();
  }
}

// One random step: an edit of the table (every lookup and criterion computes again) or
// of the calculation sheet, a block of amounts, cleared cells, rows inserted or deleted,
// a full recalculation, undo or redo.
std::pair<std::string, json> random_step(std::mt19937& rnd) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
  const std::string t = std::to_string(pick(1, kTable)), c = std::to_string(pick(1, kCalc));
  switch (pick(0, 16)) {
    case 0: case 1: case 2:
      return {"cell.set", {{"cell", "Table!D" + t}, {"input", std::to_string(pick(-500, 500))}}};
    case 3: return {"cell.set", {{"cell", "Table!B" + t}, {"input", "cat" + std::to_string(pick(0, 19))}}};
    case 4: return {"cell.set", {{"cell", "Table!A" + t}, {"input", std::to_string(pick(1, kTable))}}};
    case 5: return {"cell.set", {{"cell", "Sheet1!A" + c}, {"input", std::to_string(pick(1, kTable))}}};
    case 6: return {"cell.set", {{"cell", "Sheet1!D" + c}, {"input", "=Table!D" + t + "/" + std::to_string(pick(0, 3))}}};
    case 7: return {"cell.set", {{"cell", "Sheet1!H" + c}, {"input", "=SEQUENCE(" + std::to_string(pick(1, 3)) + ")"}}};
    case 8: {
      json block = json::array();
      for (int i = pick(1, 40); i > 0; --i) block.push_back({pick(0, 9'999) / 100.0});
      return {"range.setValues", {{"sheet", "Table"}, {"range", "D" + t}, {"values", block}}};
    }
    case 9: return {"edit.clearContents", {{"sheet", "Table"}, {"range", "C" + t + ":D" + std::to_string(std::stoi(t) + pick(0, 5))}}};
    case 10: return {pick(0, 1) ? "home.insertRows" : "home.deleteRows", {{"sheet", "Table"}, {"rows", t + ":" + t}}};
    case 11: return {"formulas.calculateNow", json::object()};
    case 12: case 13: return {"edit.undo", {{"steps", pick(1, 3)}}};
    case 16: {
      // The chain: a value or a text in a link, or the link back.
      const int r = std::stoi(c);
      const std::string link = r == 1 ? "=IFERROR(D1,0)" : "=I" + std::to_string(r - 1) + "+1";
      const std::string inputs[] = {std::to_string(pick(-9, 9)), "x", link};
      return {"cell.set", {{"cell", "Sheet1!I" + c}, {"input", inputs[pick(0, 2)]}}};
    }
    default: return {"edit.redo", {{"steps", pick(1, 2)}}};
  }
}

class CalcThreads : public engine_test::TempDirTest {
 protected:
  CalcThreads() : TempDirTest("tallymor-calc-threads") {}
};

TEST_F(CalcThreads, OneAllAndSixteenThreadsGiveTheSameValues) {
  const std::string path = at("book.xlsx");
  {
    ThreadsEnv one("1");
    Agent maker;
    build(maker);
    maker.ok("file.saveAs", {{"path", path}});
  }
  // nullptr: the cores the process may use.
  const char* const counts[] = {"1", nullptr, "16"};
  Agent agents[3];
  auto each = [&](auto&& f) {
    for (int i = 0; i < 3; ++i) {
      ThreadsEnv env(counts[i]);
      f(agents[i]);
    }
  };
  auto compare = [&](const std::string& step) {
    // Nothing in this workbook meets a loop or is left unsettled: a #CALC! that every
    // thread count shares is as wrong as one they differ on.
    for (int i = 0; i < 3; ++i) {
      expect_no_calc_error(agents[i].wb(), step + " (session " + std::to_string(i) + ")");
      if (::testing::Test::HasFatalFailure()) return;
    }
    for (int i = 1; i < 3; ++i) {
      expect_same(agents[0].wb(), agents[i].wb(), step + (i == 1 ? " (all threads)" : " (16 threads)"));
      if (::testing::Test::HasFatalFailure()) return;
    }
  };
  each([&](Agent& a) { a.ok("file.open", {{"path", path}}); });
  compare("open");
  ASSERT_FALSE(HasFatalFailure());
  std::size_t formulas = 0;
  for (const auto& sheet : agents[0].wb().sheets)
    for (auto item : sheet->cells.iter()) formulas += bool(item.cell.formula);
  ASSERT_GE(formulas, std::size_t(4 * kCalc));
  each([&](Agent& a) { a.ok("formulas.calculateNow"); });
  compare("full recalculation");
  ASSERT_FALSE(HasFatalFailure());

  std::mt19937 rnd(86);
  for (int step = 0; step < 100; ++step) {
    const auto [id, params] = random_step(rnd);
    bool ran[3] = {};
    each([&](Agent& a) { ran[&a - agents] = a.session.run(id, params).has_value(); });
    const std::string what = "step " + std::to_string(step) + " " + id + " " + params.dump();
    ASSERT_EQ(ran[1], ran[0]) << what;
    ASSERT_EQ(ran[2], ran[0]) << what;
    compare(what);
    ASSERT_FALSE(HasFatalFailure());
  }
  // Everything undone, then redone.
  each([&](Agent& a) { a.session.run("edit.undo", {{"steps", 100}}); });
  compare("undo all");
  ASSERT_FALSE(HasFatalFailure());
  each([&](Agent& a) { a.session.run("edit.redo", {{"steps", 100}}); });
  compare("redo all");
}

}  // namespace calc_threads_test
