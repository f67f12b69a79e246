// One-cell edits through Session::run on a workbook of 1,000,000 cells and 100,000
// formulas (the edited cell has 10 dependants), and the memory that 100 undoable
// edits of that workbook add.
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

}  // namespace engine_bench
