// The values of the benchmark fixtures as file.open gives them: W1 (100,000 × 10 numbers),
// W2 (a 100,000-cell chain), W3s and W3 (lookups and criteria) saved as xlsx workbooks,
// opened through Session::run and read whole through sheet.read. Each run's label is a
// digest of every value, so two builds can be compared bit for bit:
//   TALLYMOR_FIXTURE_DIR=/tmp/fx build-a/bench/engine_fixture_values_bench
//   TALLYMOR_FIXTURE_DIR=/tmp/fx build-b/bench/engine_fixture_values_bench
// The first run writes the fixtures into the folder; later runs open the same files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/io.h"
#include "engine/session.h"
#include "w3_book.h"

namespace engine_fixture_values_bench {

using core::addr::CellRef;
using core::value::Value;
using model::workbook::Workbook;

Workbook w1_book() {
  auto wb = Workbook::create();
  auto& s = *wb.sheet_mut(0);
  std::uint64_t x = 0x2545F4914F6CDD1DULL;
  for (std::uint32_t r = 0; r < 100'000; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      s.set_value(CellRef{r, c}, Value(double(x % 10'000'000) / 1000.0));
    }
  return wb;
}

Workbook w2_book() {
  auto wb = Workbook::create();
  auto& s = *wb.sheet_mut(0);
  s.set_value({0, 0}, Value(1.0));
  for (std::uint32_t r = 1; r < 100'000; ++r)
    s.set_cell({r, 0}, model::cell::Cell(Value(), model::cell::Formula::create_at("=A" + std::to_string(r) + "+1", {r, 0})));
  return wb;
}

std::uint64_t fnv1a(std::uint64_t h, std::string_view s) {
  for (unsigned char ch : s) h = (h ^ ch) * 0x100000001B3ULL;
  return h;
}

// Arguments: 0 = W1, 1 = W2, 2 = W3s, 3 = W3.
void BM_FixtureValues(benchmark::State& state) {
  static const char* const names[] = {"W1", "W2", "W3s", "W3"};
  const auto which = state.range(0);
  const char* env = std::getenv("TALLYMOR_FIXTURE_DIR");
  const std::filesystem::path dir = env && *env ? env : std::filesystem::temp_directory_path() / "tallymor-fixtures";
  std::filesystem::create_directories(dir);
  const auto path = (dir / fmt::format("{}.xlsx", names[which])).string();
  if (!std::filesystem::exists(path)) {
    const Workbook wb = which == 0 ? w1_book() : which == 1 ? w2_book()
                      : which == 2 ? bench_w3::w3_book(1'000, 10'000) : bench_w3::w3_book(10'000, 100'000);
    auto bytes = engine::io::save_bytes(wb, path);
    if (!bytes || !engine::io::write_file(path, *bytes)) {
      state.SkipWithError("could not write the fixture");
      return;
    }
  }
  std::uint64_t digest = 0xCBF29CE484222325ULL;
  std::size_t cells = 0;
  for (auto _ : state) {
    engine::Session s;
    if (auto r = s.run("file.open", nlohmann::json{{"path", path}}); !r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    digest = 0xCBF29CE484222325ULL;
    cells = 0;
    const std::size_t sheets = s.docs[s.active].workbook->sheets.size();
    for (std::size_t i = 0; i < sheets; ++i) {
      auto r = s.run("sheet.read", nlohmann::json{{"sheet", i}});
      if (!r) {
        state.SkipWithError(r.error().c_str());
        return;
      }
      for (const auto& row : (*r)["values"]) cells += row.size();
      digest = fnv1a(digest, r->dump());
    }
  }
  state.SetLabel(fmt::format("{} cells={} digest={:016x}", names[which], cells, digest));
}
BENCHMARK(BM_FixtureValues)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace engine_fixture_values_bench
