// Opening a large delimited file with typed input, and exporting many cells as CSV.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>

#include <nlohmann/json.hpp>

#include "delimited_text.h"
#include "w3_book.h"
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

// Peak memory of file.open above what the process held before, for the delimited text
// with one quoted field in its second record: closed (0), or never closed (1), so that
// the rest of the file is that one field and only what a cell holds is kept of it.
void BM_FileOpenQuotePeak(benchmark::State& state) {
  const bool unclosed = state.range(0) != 0;
  std::string text = bench_text::delimited(1'000'000);
  const std::size_t second = text.find('\n') + 1;
  text.insert(second, unclosed ? "\"quoted, never closed," : "\"quoted, closed\",");
  auto path = std::filesystem::temp_directory_path() / fmt::format("tallymor-bench-quote-{}.csv", ::getpid());
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  text = std::string();
  double open_peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench_w3::reset_peak_rss();
    const double before = bench_w3::status_mib("VmRSS");
    state.ResumeTiming();
    engine::Session s;
    auto r = s.run("file.open", nlohmann::json{{"path", path.string()}});
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    open_peak = std::max(open_peak, bench_w3::status_mib("VmHWM") - before);
    s = engine::Session();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.counters["MB"] = mb;
  state.counters["open_peak_MiB"] = open_peak;
}
BENCHMARK(BM_FileOpenQuotePeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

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
