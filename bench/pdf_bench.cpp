// The PDF writer: finishing a 2,000-page document of 50 KB pages (time and peak memory
// against the content), run-length encoding and text measuring.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "pdf/pdf.h"

namespace {

// Starts the resident-memory peak (VmHWM) afresh.
void reset_peak() {
  // If the file can't be opened, the peak is left as it was, and a later VmHWM reading may still
  // show an earlier high.
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, "5", 1);
  ::close(fd);
}

// `key` must include the colon and is matched only at the start of a line. std::stoul skips the
// blanks and stops at the unit, so "VmRSS:   1234 kB" gives 1234; a key that is not found gives 0.
std::size_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::string(key).size()));
  return 0;
}

constexpr int kPages = 2000;
constexpr std::size_t kPageBytes = 50'000;

// Each page is filled until it reaches kPageBytes, so it ends at or a little over that size.
// `content` therefore returns the measured sum, slightly above 2,000 x 50,000 bytes, and is reset
// here because the caller reuses the variable.
pdf::PdfDoc document(std::size_t& content) {
  pdf::PdfDoc doc;
  content = 0;
  for (int i = 0; i < kPages; ++i) {
    pdf::Page& p = doc.add_page(612, 792);
    for (int k = 0; p.content.size() < kPageBytes; ++k) {
      // The coordinates cycle with different periods, so the rectangle's position repeats only
      // after 350 steps and the text's after 120.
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
    reset_peak();
    // Read after the document is built and the peak is reset, so the document's own memory belongs
    // to the baseline and only what finish() adds counts as extra.
    const std::size_t before = status_kib("VmRSS:");
    state.ResumeTiming();
    std::string bytes = std::move(doc).finish();
    state.PauseTiming();
    // The resident peak beyond the built document, plus the pages' content counted once.
    const double extra = (double(status_kib("VmHWM:")) - double(before)) * 1024.0;
    // With 100 MB of content and a peak 30 MB above the baseline this gives 1.3. The counter
    // reports the last iteration's value.
    ratio = (extra + double(content)) / double(content);
    benchmark::DoNotOptimize(bytes);
    bytes = {};
    state.ResumeTiming();
  }
  state.counters["peak_x_content"] = ratio;
  state.counters["content_MB"] = double(content) / 1e6;
}
// The count is fixed because each iteration also builds a document of about 100 MB, which takes
// real time although it is not measured.
BENCHMARK(BM_Finish2000Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RunLength(benchmark::State& state) {
  // A picture-like mix: flat stretches and noisy ones.
  std::string data(16 << 20, '\0');
  std::mt19937 rng(7);
  // Blocks of 4,096 bytes alternate: even ones hold a single value that changes every 64 KiB, odd
  // ones are random. Byte 8,192 lies in block 2 and is 0; byte 5,000 lies in block 1 and is noise.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = (i / 4096) % 2 ? char(rng() & 0xFF) : char(i / 65536);
  for (auto _ : state) benchmark::DoNotOptimize(pdf::run_length(data));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_RunLength)->Unit(benchmark::kMillisecond);

void BM_TextWidthAscii(benchmark::State& state) {
  std::string text;
  while (text.size() < (1 << 20)) text += "The quick brown fox jumps over the lazy dog 0123456789. ";
  for (auto _ : state) benchmark::DoNotOptimize(pdf::text_width(pdf::Font{0}, text, 10));
  // The text is pure ASCII, so its byte count is also its character count and the rate is per
  // character.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_TextWidthAscii);

}  // namespace
