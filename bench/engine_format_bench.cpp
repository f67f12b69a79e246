// Formatting through the session as an agent drives it: bold over A1:D1000000 (4,000,000
// positions cell by cell), bold of whole columns A:Z over 1,000,000 stored cells, and all
// borders on 2,000,000 cells; the peak heap of the first against its 500 MB budget.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace {

// Heap accounting for the memory figure: every allocation of this program is counted.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

}  // namespace

// These replace the global allocation functions, so malloc and free do match here; the
// allocator tells each block's size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  void* p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  const auto size = static_cast<long long>(malloc_usable_size(p));
  long long now = g_live.fetch_add(size) + size;
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using nlohmann::json;

void run_ok(benchmark::State& state, engine::Session& s, std::string_view id, const json& p) {
  auto r = s.run(id, p);
  if (!r) state.SkipWithError(r.error().c_str());
}

// Target: 2 s and 500 MB.
void BM_BoldA1D1000000(benchmark::State& state) {
  long long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.new_workbook();
    const long long base = g_live.load();
    g_peak.store(base);
    state.ResumeTiming();
    run_ok(state, s, "home.bold", json{{"range", "A1:D1000000"}, {"on", true}});
    state.PauseTiming();
    peak = std::max(peak, g_peak.load() - base);
    s = engine::Session();
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_BoldA1D1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000,000 numbers in A1:Z38462; then bold on A:Z. Target: 0.5 s.
void BM_BoldColumnsOverStoredCells(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.new_workbook();
    auto& wb = s.docs[0].workbook_mut();
    auto* sheet = wb.sheet_mut(0);
    std::vector<std::pair<core::addr::CellRef, model::cell::Cell>> cells;
    for (std::uint32_t r = 0; r < 38462; ++r)
      for (std::uint32_t c = 0; c < 26; ++c)
        cells.emplace_back(core::addr::CellRef{r, c}, model::cell::Cell(core::value::Value::number(r + c)));
    sheet->cells.set_sorted(std::move(cells));
    s.docs[0].saved = s.docs[0].workbook;
    state.ResumeTiming();
    run_ok(state, s, "home.bold", json{{"range", "A:Z"}, {"on", true}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BoldColumnsOverStoredCells)->Unit(benchmark::kMillisecond)->Iterations(3);

// Target: 1.5 s.
void BM_AllBorders2M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.new_workbook();
    state.ResumeTiming();
    run_ok(state, s, "home.borders", json{{"range", "A1:B1000000"}, {"preset", "all"}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AllBorders2M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
