// Print runs in the background: laying out the preview of 1,000 rows of 2,000 characters
// in eight scripts running over their neighbours (the Print page's wait), and how long a
// stop asked while such a run lays out its pages takes to end it (Escape's wait; at most
// 0.5 s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/print_run.h"
#include "engine/session.h"

namespace {

engine::Session long_lines(int rows) {
  engine::Session s;
  s.new_workbook();
  const std::string words[] = {"ledger", "שלום", "مرحبا", "μέλι", "хлеб", "面包", "ขนมปัง", "नमस्ते", "harbour", "빵"};
  nlohmann::json values = nlohmann::json::array();
  for (int r = 0; r < rows; ++r) {
    std::string t;
    for (int w = 0; t.size() < 2000; ++w) t += words[(r + w * 3) % 10] + std::to_string(w % 13) + " ";
    values.push_back(nlohmann::json::array({t}));
  }
  (void)s.run("range.setValues", {{"range", "A1:A" + std::to_string(rows)}, {"values", values}});
  return s;
}

void BM_PreviewLongLines(benchmark::State& state) {
  engine::Session s = long_lines(1000);
  for (auto _ : state) {
    auto run = engine::paper::PrintRun::start(s, "file.printPreview", nlohmann::json::object());
    if (!run) {
      state.SkipWithError("the preview did not begin");
      return;
    }
    auto r = (*run)->finish(s);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PreviewLongLines)->Unit(benchmark::kMillisecond)->Iterations(1);

// The run is stopped a quarter of a second into its layout; timed from the stop to its end.
void BM_StopDuringLayout(benchmark::State& state) {
  engine::Session s = long_lines(1000);
  const bool preview = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = engine::paper::PrintRun::start(s, preview ? "file.printPreview" : "file.exportPdf",
                                              nlohmann::json::object());
    if (!run) {
      state.SkipWithError("the run did not begin");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if ((*run)->ended() || (*run)->pages() != 0) state.SkipWithError("the layout ended within a quarter second");
    state.ResumeTiming();
    (*run)->stop();
    (*run)->wait();
  }
}
BENCHMARK(BM_StopDuringLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
