// The analysis tools and the forecast sheet at the sizes their targets name: regression
// of 16 X columns over 58,000 rows with residuals; rank and percentile of 500,000
// values (with the process's peak resident size); a histogram of 1,000,000 numbers into
// 100,000 bins; a forecast sheet over 10,000 history rows with 50 steps, bounds and
// statistics, recalculation included. Each run writes its report through Session::run
// (rank and percentile onto a new sheet, as it does by default). Recalculation runs on
// several threads, so wall time is the figure to read.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

using core::value::Value;
using nlohmann::json;

double peak_resident_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A session whose first sheet holds `cols` columns of `rows` random numbers.
engine::Session filled(std::uint32_t rows, std::uint32_t cols) {
  engine::Session s;
  s.new_workbook();
  auto* sheet = s.docs[0].workbook_mut().sheet_mut(0);
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(0, 1000);
  for (std::uint32_t c = 0; c < cols; ++c)
    for (std::uint32_t r = 0; r < rows; ++r) sheet->set_value({r, c}, Value::number(std::round(u(gen) * 100) / 100));
  return s;
}

// One timed run; the report is undone untimed, so every run writes into the same sheet.
void run_or_fail(benchmark::State& state, engine::Session& s, std::string_view id, const json& p) {
  auto r = s.run(id, p);
  if (!r) state.SkipWithError(r.error().c_str());
  state.PauseTiming();
  (void)s.run("edit.undo", json::object());
  state.ResumeTiming();
}

void BM_Regression(benchmark::State& state) {
  engine::Session s = filled(58'000, 17);
  const json p = {{"tool", "regression"}, {"inputY", "Sheet1!A1:A58000"}, {"inputX", "Sheet1!B1:Q58000"},
                  {"residuals", true}, {"output", "Sheet1!S1"}};
  for (auto _ : state) run_or_fail(state, s, "data.analysisToolPak", p);
}
BENCHMARK(BM_Regression)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RankPercentile(benchmark::State& state) {
  engine::Session s = filled(500'000, 1);
  const json p = {{"tool", "rankPercentile"}, {"range", "Sheet1!A1:A500000"}};
  for (auto _ : state) run_or_fail(state, s, "data.analysisToolPak", p);
  state.counters["peak_resident_MB"] = peak_resident_mb();
}
BENCHMARK(BM_RankPercentile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Histogram(benchmark::State& state) {
  engine::Session s = filled(1'000'000, 1);
  auto* sheet = s.docs[0].workbook_mut().sheet_mut(0);
  for (std::uint32_t r = 0; r < 100'000; ++r) sheet->set_value({r, 1}, Value::number(r * 0.01));
  const json p = {{"tool", "histogram"}, {"range", "Sheet1!A1:A1000000"}, {"bins", "Sheet1!B1:B100000"},
                  {"output", "Sheet1!D1"}};
  for (auto _ : state) run_or_fail(state, s, "data.analysisToolPak", p);
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ForecastSheet(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  auto* sheet = s.docs[0].workbook_mut().sheet_mut(0);
  std::mt19937_64 gen(11);
  std::normal_distribution<double> noise(0, 3);
  for (std::uint32_t r = 0; r < 10'000; ++r) {
    sheet->set_value({r, 0}, Value::number(r + 1));
    sheet->set_value({r, 1}, Value::number(100 + 0.05 * r + 8 * std::sin(r * 0.5236) + noise(gen)));
  }
  const json p = {{"range", "Sheet1!A1:B10000"}, {"periods", 50}, {"statistics", true}};
  for (auto _ : state) run_or_fail(state, s, "data.forecastSheet", p);
}
BENCHMARK(BM_ForecastSheet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
