// Delimited text on one thread and on every core: reading 1,000,000 typed records of
// 10 fields (about 100 MB) and writing the 10,000,000 cells back. Argument: the
// threads asked for (0: every core).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "model/sheet.h"
#include "model/workbook.h"
#include "xlsx/csv.h"

namespace {

// rows x 10 fields: numbers, dates, texts and amounts, about 100 bytes a row.
const std::string& big_text(std::uint32_t rows) {
  static std::string text;
  static std::uint32_t made = 0;
  if (made == rows) return text;
  text.clear();
  text.reserve(static_cast<std::size_t>(rows) * 104);
  char line[256];
  for (std::uint32_t r = 0; r < rows; ++r) {
    int n = std::snprintf(line, sizeof line,
                          "%u,%u.%02u,%u/%u/20%02u,product item %08u,%u,%.3f,Region %u,%u%%,%s,free text note number %u\r\n", r,
                          r % 100000, r % 100, r % 12 + 1, r % 28 + 1, r % 30, r, (r * 7) % 1000, r * 0.001, r % 17,
                          r % 100, r % 3 ? "TRUE" : "east", r % 997);
    text.append(line, static_cast<std::size_t>(n));
  }
  made = rows;
  return text;
}

void BM_ReadCsvMillionRows(benchmark::State& state) {
  const std::string& text = big_text(1'000'000);
  xlsx::csv::CsvOptions opts{0, 1, ',', 0, static_cast<std::uint32_t>(state.range(0))};
  for (auto _ : state) {
    auto wb = xlsx::csv::read_csv(text, opts);
    if (!wb) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(wb);
    state.PauseTiming();  // freeing ten million cells is not part of reading
    wb = std::unexpected(xlsx::IoError::format(""));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadCsvMillionRows)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteCsvTenMillionCells(benchmark::State& state) {
  auto wb = xlsx::csv::read_csv(big_text(1'000'000), xlsx::csv::CsvOptions{0, 1, ',', 0, 0});
  if (!wb) {
    state.SkipWithError("read failed");
    return;
  }
  const auto& sheet = *wb->sheets[0];
  for (auto _ : state) {
    auto text = xlsx::csv::write_csv_blocks(
        sheet, ',',
        [&]() -> xlsx::csv::CellTextFn {
          return [&](std::uint32_t r, std::uint32_t c, std::string& out) { out += sheet.value({r, c}).display(); };
        },
        xlsx::csv::kMaxWriteBytes, static_cast<std::uint32_t>(state.range(0)));
    if (!text) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteCsvTenMillionCells)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
