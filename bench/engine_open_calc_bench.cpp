// file.open of a workbook of lookups and criteria (W3: 100,000 rows of VLOOKUP and
// SUMIFS over a 10,000-row table, saved as an xlsx workbook), including its first
// calculation, through Session::run.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/io.h"
#include "engine/session.h"
#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "w3_book.h"

namespace engine_open_calc_bench {

using core::addr::CellRef;
using core::value::Value;

using bench_w3::reset_peak_rss;
using bench_w3::status_mib;
using bench_w3::w3_book;

// Arguments: table rows, formula rows.
void BM_FileOpenW3(benchmark::State& state) {
  const auto table = std::uint32_t(state.range(0)), rows = std::uint32_t(state.range(1));
  auto path = std::filesystem::temp_directory_path() / fmt::format("tallymor-bench-w3-{}-{}.xlsx", rows, ::getpid());
  {
    auto bytes = engine::io::save_bytes(w3_book(table, rows), path.string());
    if (!bytes || !engine::io::write_file(path.string(), *bytes)) {
      state.SkipWithError("could not write the workbook");
      return;
    }
  }
  // Peak memory of an open above what the process held before it, over the iterations.
  double open_peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak_rss();
    const double before = status_mib("VmRSS");
    state.ResumeTiming();
    engine::Session s;
    auto r = s.run("file.open", nlohmann::json{{"path", path.string()}});
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    open_peak = std::max(open_peak, status_mib("VmHWM") - before);
    s = engine::Session();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.counters["formulas"] = double(2 * rows);
  state.counters["open_peak_MiB"] = open_peak;
}
BENCHMARK(BM_FileOpenW3)->Args({1'000, 10'000})->Args({10'000, 100'000})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace engine_open_calc_bench
