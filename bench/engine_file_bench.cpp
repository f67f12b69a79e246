// Opening a large delimited file with typed input, and exporting many cells as CSV.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>

#include <nlohmann/json.hpp>

#include "delimited_text.h"
#include "engine/io.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace {

const std::string& big_text(std::uint32_t rows) {
  static std::string text;
  static std::uint32_t made = 0;
  if (made != rows) {
    text = bench_text::delimited(rows);
    made = rows;
  }
  return text;
}

void BM_OpenDelimited(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const std::string& text = big_text(rows);
  for (auto _ : state) {
    auto opened = engine::io::open_plain("big.csv", text);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
    state.PauseTiming();  // freeing ten million cells is not part of opening
    opened = std::unexpected(engine::EngineError::msg(""));
    state.ResumeTiming();
  }
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_OpenDelimited)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole command: read from disk, open, recalculate, add the document.
void BM_FileOpenCommand(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  auto path = std::filesystem::temp_directory_path() / fmt::format("tallymor-bench-{}.csv", ::getpid());
  {
    std::ofstream out(path, std::ios::binary);
    out << big_text(rows);
  }
  for (auto _ : state) {
    engine::Session s;
    auto r = s.run("file.open", nlohmann::json{{"path", path.string()}});
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_FileOpenCommand)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportCsv(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  auto opened = engine::io::open_plain("big.csv", big_text(rows));
  if (!opened) {
    state.SkipWithError("open failed");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto csv = engine::io::save_bytes(opened->workbook, "out.csv");
    if (!csv) state.SkipWithError("save failed");
    bytes = csv->size();
    benchmark::DoNotOptimize(csv);
  }
  state.counters["cells"] = static_cast<double>(opened->workbook.sheets[0]->cells.len());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ExportCsv)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
