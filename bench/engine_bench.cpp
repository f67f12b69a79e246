// One-cell edits through Session::run on a workbook of 1,000,000 cells and 100,000
// formulas (the edited cell has 10 dependants), and the memory that 100 undoable
// edits of that workbook add. Edits and column-by-column entry of 100,000 formulas that
// read 1,000 defined names, against the same written with plain references.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace engine_bench {

using core::value::Value;

constexpr std::uint32_t kRows = 100'000;

long rss_bytes() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A..I numbers, J formulas (=A{r}*2), J1:J10 also read L1; L1 is the cell edited.
model::workbook::Workbook big_book() {
  auto wb = model::workbook::Workbook::create();
  auto* s = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < kRows; ++r) {
    for (std::uint32_t c = 0; c < 9; ++c) s->set_value({r, c}, Value(double(r) * 10 + c));
    std::string f = "A" + std::to_string(r + 1) + "*2";
    if (r < 10) f = "$L$1+" + f;
    s->set_cell({r, 9}, model::cell::Cell(Value(), model::cell::Formula::create(f)));
  }
  s->set_value({0, 11}, Value(1.0));
  return wb;
}

engine::Session& session() {
  static engine::Session s = [] {
    engine::Session t;
    t.docs.push_back(engine::DocState::create(big_book(), std::nullopt, "Big"));
    return t;
  }();
  return s;
}

void BM_OneCellEditWithTenDependants(benchmark::State& state) {
  auto& s = session();
  std::vector<double> times;
  int i = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = s.run("cell.set", {{"cell", "L1"}, {"input", std::to_string(++i)}});
    auto t1 = std::chrono::steady_clock::now();
    if (!r) state.SkipWithError(r.error().c_str());
    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  state.counters["median_us"] = times[times.size() / 2];
  state.counters["p90_us"] = times[times.size() * 9 / 10];
  state.counters["max_us"] = times.back();
  state.counters["J10"] = s.docs[0].workbook->sheets[0]->value({9, 9}).as_number();
}
BENCHMARK(BM_OneCellEditWithTenDependants)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_HundredUndoableEditsMemory(benchmark::State& state) {
  for (auto _ : state) {
    engine::Session s;
    s.docs.push_back(engine::DocState::create(big_book(), std::nullopt, "Big"));
    long before = rss_bytes();
    // Each edit writes a different band, so each undo step keeps one old band.
    for (int i = 0; i < 100; ++i) {
      auto r = s.run("cell.set", {{"cell", "B" + std::to_string(i * 997 + 1)}, {"input", std::to_string(i)}});
      if (!r) state.SkipWithError(r.error().c_str());
    }
    long after = rss_bytes();
    state.counters["added_MB"] = double(after - before) / (1024.0 * 1024.0);
    state.counters["undo_steps"] = double(s.docs[0].undo.size());
  }
}
BENCHMARK(BM_HundredUndoableEditsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ formulas reading names

// A1:A1000 hold 1..1000 and ZZ1 2. Named: rt_k = $ZZ$1*k for k = 1..1000; plain: ZY{k}
// holds the same formula. Row r of each formula column reads rt_r (or $ZY$r); 100
// spills below them, SEQUENCE(10) times rt_1 .. rt_100.
constexpr std::uint32_t kNamed = 1000, kNameColumns = 100, kSpills = 100;

std::string name_read(bool named, std::uint32_t k) {
  return named ? "rt_" + std::to_string(k) : "$ZY$" + std::to_string(k);
}

std::vector<std::string> name_column(bool named, std::uint32_t c) {
  std::vector<std::string> out;
  for (std::uint32_t r = 1; r <= kNamed; ++r)
    out.push_back("=$A" + std::to_string(r) + "*" + name_read(named, r) + "+" + std::to_string(c));
  return out;
}

// The names (or their cells), the numbers and the spills; `columns` formula columns from B.
model::workbook::Workbook names_book(bool named, std::uint32_t columns) {
  auto wb = model::workbook::Workbook::create();
  auto* s = wb.sheet_mut(0);
  constexpr std::uint32_t kZY = 700, kZZ = 701;
  s->set_value({0, kZZ}, Value(2.0));
  for (std::uint32_t k = 1; k <= kNamed; ++k) {
    s->set_value({k - 1, 0}, Value(double(k)));
    const std::string f = "$ZZ$1*" + std::to_string(k);
    if (named)
      wb.names.push_back(model::workbook::DefinedName{"rt_" + std::to_string(k), std::nullopt, "Sheet1!" + f, "", false});
    else
      s->set_cell({k - 1, kZY}, model::cell::Cell(Value(), model::cell::Formula::create(f)));
  }
  for (std::uint32_t c = 0; c < columns; ++c) {
    const auto column = name_column(named, c);
    for (std::uint32_t r = 0; r < kNamed; ++r)
      s->set_cell({r, 1 + c}, model::cell::Cell(Value(), model::cell::Formula::create(column[r].substr(1))));
  }
  for (std::uint32_t k = 1; k <= kSpills; ++k)
    s->set_cell({kNamed + 10, k}, model::cell::Cell(Value(), model::cell::Formula::create("SEQUENCE(10)*" + name_read(named, k))));
  return wb;
}

void median_counters(benchmark::State& state, std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  state.counters["median_us"] = times[times.size() / 2];
  state.counters["p90_us"] = times[times.size() * 9 / 10];
}

// Arguments: named (1) or plain (0); the edit of A1 (row 1 of every column reads it) or
// of an unrelated cell (1). Reports the formulas each edit computed.
void BM_EditBesideNameReaders(benchmark::State& state) {
  const bool named = state.range(0) != 0, unrelated = state.range(1) != 0;
  engine::Session s;
  s.docs.push_back(engine::DocState::create(names_book(named, kNameColumns), std::nullopt, "Names"));
  std::vector<double> times;
  int i = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = s.run("cell.set", {{"cell", unrelated ? "ZX5000" : "A1"}, {"input", std::to_string(++i)}});
    auto t1 = std::chrono::steady_clock::now();
    if (!r) state.SkipWithError(r.error().c_str());
    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  median_counters(state, times);
  state.counters["evaluations"] = double(s.docs[0].calc.evaluations);
  state.counters["B1"] = s.docs[0].workbook->sheets[0]->value({0, 1}).as_number();
}
BENCHMARK(BM_EditBesideNameReaders)
    ->ArgNames({"named", "unrelated"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// The 100 columns entered one after the other (range.setValues of 1,000 formulas each):
// the mean time of the first and of the last ten columns; linear growth keeps them equal.
void BM_EnterNameReadersByColumn(benchmark::State& state) {
  const bool named = state.range(0) != 0;
  for (auto _ : state) {
    engine::Session s;
    s.docs.push_back(engine::DocState::create(names_book(named, 0), std::nullopt, "Names"));
    std::vector<double> times, evaluations;
    for (std::uint32_t c = 0; c < kNameColumns; ++c) {
      nlohmann::json values = nlohmann::json::array();
      for (const std::string& f : name_column(named, c)) values.push_back(nlohmann::json::array({f}));
      const std::string at = core::addr::col_to_letters(1 + c) + "1";
      auto t0 = std::chrono::steady_clock::now();
      auto r = s.run("range.setValues", {{"range", at}, {"values", values}});
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      evaluations.push_back(double(s.docs[0].calc.evaluations));  // of the entry's own run
      if (!r) state.SkipWithError(r.error().c_str());
    }
    auto mean = [&](const std::vector<double>& of, std::size_t from) {
      double sum = 0;
      for (std::size_t k = from; k < from + 10; ++k) sum += of[k];
      return sum / 10;
    };
    state.counters["first10_ms"] = mean(times, 0);
    state.counters["last10_ms"] = mean(times, kNameColumns - 10);
    state.counters["last_over_first"] = mean(times, kNameColumns - 10) / mean(times, 0);
    // Formulas computed per column: the column's own, however many came before it.
    state.counters["first10_evaluations"] = mean(evaluations, 0);
    state.counters["last10_evaluations"] = mean(evaluations, kNameColumns - 10);
  }
}
BENCHMARK(BM_EnterNameReadersByColumn)->ArgNames({"named"})->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace engine_bench
