// Objects on a sheet through the session, as an agent drives them: chart recommendations
// and a chart over a 1,000 x 1,000 block, a 61 MiB floating picture from base64, the test
// decode of a 16,000,000-pixel PNG (time, and the memory it takes beyond the bytes), and a
// slicer toggle on a 1,000,000-row table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <png.h>
#include <zlib.h>

#include "engine/io.h"
#include "engine/picture.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace {

using core::addr::CellRef;
using core::value::Value;
using nlohmann::json;

void run_or_skip(benchmark::State& state, engine::Session& s, std::string_view id, const json& params) {
  if (auto r = s.run(id, params); !r) state.SkipWithError(r.error().c_str());
}

// A 1,000 x 1,000 block: a header row, a label column, numbers inside.
engine::Session block_session() {
  engine::Session s;
  s.new_workbook();
  auto* sheet = s.docs[0].workbook_mut().sheet_mut(0);
  for (std::uint32_t c = 1; c < 1000; ++c) sheet->set_value(CellRef{0, c}, Value("S" + std::to_string(c)));
  for (std::uint32_t r = 1; r < 1000; ++r) {
    sheet->set_value(CellRef{r, 0}, Value("R" + std::to_string(r)));
    for (std::uint32_t c = 1; c < 1000; ++c) sheet->set_value(CellRef{r, c}, Value(double(r * 1000 + c)));
  }
  return s;
}

void BM_ChartRecommendations(benchmark::State& state) {
  engine::Session s = block_session();
  for (auto _ : state) run_or_skip(state, s, "insert.chartRecommendations", json{{"range", "A1:ALL1000"}});
}
BENCHMARK(BM_ChartRecommendations)->Unit(benchmark::kMillisecond);

// Each run adds the sheet's only chart: the one made before is removed untimed.
void BM_InsertChart(benchmark::State& state) {
  engine::Session s = block_session();
  for (auto _ : state) {
    run_or_skip(state, s, "insert.chart", json{{"range", "A1:ALL1000"}});
    state.PauseTiming();
    s.docs[0].workbook_mut().sheet_mut(0)->charts.clear();
    s.docs[0].undo.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertChart)->Unit(benchmark::kMillisecond);

// Starts the resident-memory peak (VmHWM) afresh.
void reset_peak() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, "5", 1);
  ::close(fd);
}

std::size_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::string(key).size()));
  return 0;
}

// A large picture that decodes, as a floating picture must: a 4,000 x 4,000 RGBA PNG
// stored without compression (61 MiB; 4,096 x 4,096 is over the decoder's memory limit).
std::string stored_png(std::uint32_t w, std::uint32_t h) {
  std::string raw;
  raw.reserve(std::size_t(h) * (1 + std::size_t(w) * 4));
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back('\0');
    for (std::uint32_t i = 0; i < w * 4; ++i) raw.push_back(static_cast<char>((y * 131u + i * 2654435761u) >> 24));
  }
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 0);
  packed.resize(packed_size);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [&](std::string& to, std::uint32_t v) {
    for (int k = 3; k >= 0; --k) to.push_back(static_cast<char>(v >> (8 * k)));
  };
  auto chunk = [&](const char* type, const std::string& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = type + data;
    out += body;
    be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  chunk("IHDR", ihdr);
  chunk("IDAT", packed);
  chunk("IEND", "");
  return out;
}

// That picture over the cells; "peak_extra_MiB" is the resident peak beyond the base64
// text the parameters already hold.
void BM_InsertPicture64MiB(benchmark::State& state) {
  const json params{{"base64", engine::io::base64_encode(stored_png(4000, 4000))}};
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.new_workbook();
    json given = params;  // handed over, as the interface hands over the bytes it read
    reset_peak();
    const std::size_t before = status_kib("VmRSS:");
    state.ResumeTiming();
    if (auto r = s.run("insert.picture", std::move(given)); !r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    peak = std::max(peak, double(status_kib("VmHWM:") - before) / 1024.0);
    s = engine::Session();
    state.ResumeTiming();
  }
  state.counters["peak_extra_MiB"] = peak;
}
BENCHMARK(BM_InsertPicture64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string big_png() {
  constexpr std::uint32_t w = 4000, h = 4000;
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 9));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// 4,000 x 4,000 RGB: decoded a row at a time and thrown away.
void BM_TestDecode16MP(benchmark::State& state) {
  const std::string png = big_png();
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    const std::size_t before = status_kib("VmRSS:");
    state.ResumeTiming();
    if (!engine::picture::test_decode(png)) state.SkipWithError("did not decode");
    state.PauseTiming();
    peak = std::max(peak, double(status_kib("VmHWM:") - before) / 1024.0);
    state.ResumeTiming();
  }
  state.counters["peak_extra_MiB"] = peak;
  state.counters["bytes_MiB"] = double(png.size()) / 1048576.0;
}
BENCHMARK(BM_TestDecode16MP)->Unit(benchmark::kMillisecond);

// A table of 1,000,000 rows whose Region column holds four values; the toggle filters it
// to one of them and hides three quarters of the rows.
void BM_SlicerToggle(benchmark::State& state) {
  static const char* kRegions[] = {"East", "West", "North", "South"};
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  sheet->set_value(CellRef{0, 0}, Value("Region"));
  sheet->set_value(CellRef{0, 1}, Value("Amount"));
  for (std::uint32_t r = 1; r <= 1'000'000; ++r) {
    sheet->set_value(CellRef{r, 0}, Value(kRegions[r % 4]));
    sheet->set_value(CellRef{r, 1}, Value(double(r)));
  }
  run_or_skip(state, s, "insert.table", json{{"range", "A1:B1000001"}, {"name", "Sales"}});
  run_or_skip(state, s, "insert.slicer", json{{"table", "Sales"}, {"column", "Region"}});
  bool east = true;
  for (auto _ : state) {
    run_or_skip(state, s, "slicer.toggle", json{{"value", east ? "East" : "West"}});
    east = !east;
  }
}
BENCHMARK(BM_SlicerToggle)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
