// The PDF writer: finishing a 2,000-page document of 50 KB pages (time and peak memory
// against the content), run-length encoding and text measuring.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "pdf/pdf.h"

namespace {

// Live and peak bytes of every allocation made through operator new.
std::atomic<std::size_t> g_live{0}, g_peak{0};

void note_alloc(std::size_t n) {
  const std::size_t now = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  note_alloc(n);
  return static_cast<char*>(p) + 16;
}
// GCC pairs the free below with the replaced operator new and warns, though the block
// did come from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(base));
  std::free(base);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr int kPages = 2000;
constexpr std::size_t kPageBytes = 50'000;

pdf::PdfDoc document(std::size_t& content) {
  pdf::PdfDoc doc;
  content = 0;
  for (int i = 0; i < kPages; ++i) {
    pdf::Page& p = doc.add_page(612, 792);
    for (int k = 0; p.content.size() < kPageBytes; ++k) {
      p.fill_rect(pdf::Rgb::hex(0x336699), 10 + k % 50, 20 + k % 70, 40.5, 12.25);
      p.text({}, {}, "Quarterly total 12,345.67", 12 + k % 40, 30 + k % 60, 10);
    }
    content += p.content.size();
  }
  return doc;
}

void BM_Finish2000Pages(benchmark::State& state) {
  double ratio = 0;
  std::size_t content = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pdf::PdfDoc doc = document(content);
    const std::size_t base = g_live.load();
    g_peak.store(base);
    state.ResumeTiming();
    std::string bytes = std::move(doc).finish();
    state.PauseTiming();
    ratio = double(g_peak.load() - base + content) / double(content);  // the pages' content counts once
    benchmark::DoNotOptimize(bytes);
    bytes = {};
    state.ResumeTiming();
  }
  state.counters["peak_x_content"] = ratio;
  state.counters["content_MB"] = double(content) / 1e6;
}
BENCHMARK(BM_Finish2000Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RunLength(benchmark::State& state) {
  // A picture-like mix: flat stretches and noisy ones.
  std::string data(16 << 20, '\0');
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = (i / 4096) % 2 ? char(rng() & 0xFF) : char(i / 65536);
  for (auto _ : state) benchmark::DoNotOptimize(pdf::run_length(data));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_RunLength)->Unit(benchmark::kMillisecond);

void BM_TextWidthAscii(benchmark::State& state) {
  std::string text;
  while (text.size() < (1 << 20)) text += "The quick brown fox jumps over the lazy dog 0123456789. ";
  for (auto _ : state) benchmark::DoNotOptimize(pdf::text_width(pdf::Font{0}, text, 10));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_TextWidthAscii);

}  // namespace
