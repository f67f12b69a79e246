// The workbook file: saving and opening a 1,000,000-cell workbook (numbers, texts and
// formulas mixed), and the peak memory of opening it against the model's size.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "model/workbook.h"
#include "model/workbook_file.h"

namespace {

// Heap accounting for the memory figures: every allocation of this program is counted.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

}  // namespace

// These replace the global allocation functions, so malloc and free do match here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  long long now = g_live.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n);
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(base)));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using core::value::Value;
using model::workbook::Workbook;

// 1,000,000 cells over 100,000 rows and 10 columns: a third numbers, a third texts,
// a third formulas.
const Workbook& big_workbook() {
  static const Workbook wb = [] {
    Workbook w = Workbook::create();
    auto* s = w.sheet_mut(0);
    for (std::uint32_t r = 0; r < 100000; ++r) {
      for (std::uint32_t c = 0; c < 10; ++c) {
        switch ((r + c) % 3) {
          case 0: s->set_value({r, c}, Value(r * 1.25 + c)); break;
          case 1: s->set_value({r, c}, Value("item " + std::to_string(r * 10 + c))); break;
          default:
            s->set_cell({r, c}, model::cell::Cell(Value(2.0 * r),
                                                  model::cell::Formula::create("=A" + std::to_string(r + 1) + "*2+1"),
                                                  0));
        }
      }
    }
    return w;
  }();
  return wb;
}

const std::string& big_file() {
  static const std::string text = model::workbook_file::write(big_workbook()).value();
  return text;
}

void BM_SaveMillionCells(benchmark::State& state) {
  const Workbook& wb = big_workbook();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = model::workbook_file::write(wb);
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SaveMillionCells)->Unit(benchmark::kMillisecond);

void BM_OpenMillionCells(benchmark::State& state) {
  const std::string& text = big_file();
  double model_mb = 0, peak_mb = 0;
  for (auto _ : state) {
    long long before = g_live.load();
    g_peak.store(before);
    auto wb = model::workbook_file::read(text);
    long long after = g_live.load();
    peak_mb = static_cast<double>(g_peak.load() - before) / 1e6;
    model_mb = static_cast<double>(after - before) / 1e6;
    benchmark::DoNotOptimize(wb);
    state.PauseTiming();
    { auto gone = std::move(wb); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["model_MB"] = model_mb;
  state.counters["peak_MB"] = peak_mb;
  // Peak memory of opening beyond the model itself (the input is held by the caller).
  state.counters["peak_over_model_pct"] = model_mb > 0 ? 100.0 * (peak_mb - model_mb) / model_mb : 0;
}
BENCHMARK(BM_OpenMillionCells)->Unit(benchmark::kMillisecond);

// 50,000 distinct styles: the style table alone, written and read.
Workbook many_styles() {
  Workbook w = Workbook::create();
  for (int i = 0; i < 50000; ++i) {
    model::style::Style st;
    st.font.size = 6.0f + static_cast<float>(i % 400) * 0.5f;
    st.fill.fg = model::style::Color::rgb(static_cast<std::uint32_t>(i) * 2654435761u);
    st.align.indent = static_cast<std::uint8_t>(i / 400);
    w.styles.intern(st);
  }
  return w;
}

void BM_WriteStyles50k(benchmark::State& state) {
  static const Workbook w = many_styles();
  for (auto _ : state) benchmark::DoNotOptimize(model::workbook_file::write(w));
}
BENCHMARK(BM_WriteStyles50k)->Unit(benchmark::kMillisecond);

void BM_ReadStyles50k(benchmark::State& state) {
  static const std::string text = model::workbook_file::write(many_styles()).value();
  for (auto _ : state) benchmark::DoNotOptimize(model::workbook_file::read(text));
}
BENCHMARK(BM_ReadStyles50k)->Unit(benchmark::kMillisecond);

}  // namespace
