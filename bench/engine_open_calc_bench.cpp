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

namespace engine_open_calc_bench {

using core::addr::CellRef;
using core::value::Value;

model::workbook::Workbook w3_book(std::uint32_t table_rows, std::uint32_t calc_rows) {
  auto wb = model::workbook::Workbook::create();
  wb.sheets.clear();
  wb.sheets.push_back(std::make_shared<model::sheet::Sheet>(model::sheet::Sheet::create("Table")));
  wb.sheets.push_back(std::make_shared<model::sheet::Sheet>(model::sheet::Sheet::create("Calc")));
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  auto& t = *wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < table_rows; ++r) {
    t.set_value(CellRef{r, 0}, Value(double(r + 1)));
    t.set_value(CellRef{r, 1}, Value("cat" + std::to_string(next() % 100)));
    t.set_value(CellRef{r, 2}, Value("region" + std::to_string(next() % 7)));
    t.set_value(CellRef{r, 3}, Value(double(next() % 100'000) / 100));
  }
  auto& c = *wb.sheet_mut(1);
  for (std::uint32_t r = 0; r < calc_rows; ++r) {
    c.set_value(CellRef{r, 0}, Value(double(next() % (table_rows + table_rows / 100) + 1)));
    c.set_value(CellRef{r, 1}, Value("CAT" + std::to_string(next() % 100)));
    c.set_value(CellRef{r, 2}, Value("region" + std::to_string(next() % 7)));
    std::string row = std::to_string(r + 1);
    c.set_cell(CellRef{r, 3}, model::cell::Cell(Value(), model::cell::Formula::create_at(
                                                             "=VLOOKUP(A" + row + ",Table!A:D,4,FALSE)", CellRef{r, 3})));
    c.set_cell(CellRef{r, 4},
               model::cell::Cell(Value(), model::cell::Formula::create_at(
                                              "=SUMIFS(Table!D:D,Table!B:B,B" + row + ",Table!C:C,C" + row + ")",
                                              CellRef{r, 4})));
  }
  return wb;
}

// A field of /proc/self/status in MiB (0 where it cannot be read).
double status_mib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

// Starts the process's peak resident size afresh from what it holds live: free memory
// is handed back first, so that an open reusing pages others freed counts them too.
void reset_peak_rss() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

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
