// Imports, samples, ink and arrangement through the session: a 1,000,000 by 10 CSV
// imported as a table (with the peak resident size), the sales sample, a stroke of
// 20,000 points and aligning 10,000 shapes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

using nlohmann::json;

// On failure the command's error is reported in place of a timing; the caller's current loop pass
// still runs to its end before the loop stops.
void run_or_skip(benchmark::State& state, engine::Session& s, std::string_view id, const json& params) {
  if (auto r = s.run(id, params); !r) state.SkipWithError(r.error().c_str());
}

// Linux gives ru_maxrss in KiB, hence the division. It is the peak of the whole process and never
// falls, so it also covers the CSV text and whatever ran before.
double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_ImportCsv1Mx10(benchmark::State& state) {
  std::string text = "id,name,qty,price,city,code,flag,score,note,day\n";
  // A row takes at most 52 bytes, so the text stays under this size and never regrows.
  text.reserve(80'000'000);
  static const char* kCities[] = {"Oslo", "Lima", "Pune", "Kyiv", "Nice"};
  // Starting at 1 makes 999,999 data rows, 1,000,000 lines with the header.
  for (int r = 1; r < 1'000'000; ++r) {
    text += std::to_string(r);
    text += ",item";
    text += std::to_string(r % 997);
    text += ',';
    text += std::to_string(r % 50);
    text += ',';
    // to_string writes six decimals: row 1 gives 0.125000.
    text += std::to_string((r % 1000) / 8.0);
    text += ',';
    text += kCities[r % 5];
    text += ",C";
    text += std::to_string(r % 89);
    text += r % 2 ? ",yes," : ",no,";
    text += std::to_string(r % 101);
    text += ",ok,";
    text += std::to_string(r % 28 + 1);
    text += '\n';
  }
  const json params{{"text", std::move(text)}};
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.new_workbook();
    state.ResumeTiming();
    run_or_skip(state, s, "data.fromTextCsv", params);
    state.PauseTiming();
    // The workbook's first sheet plus the imported one.
    if (s.docs[0].workbook->sheets.size() != 2) state.SkipWithError("no sheet added");
    // Frees the workbook while the clock is stopped; left to the end of the scope, that would be
    // timed.
    s = engine::Session();
    state.ResumeTiming();
  }
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ImportCsv1Mx10)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SampleSales(benchmark::State& state) {
  engine::Session s;
  for (auto _ : state) {
    run_or_skip(state, s, "file.new", {{"sample", "sales"}});
    state.PauseTiming();
    // Keeps documents from piling up over the runs.
    s.close_document(s.active);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SampleSales)->Unit(benchmark::kMillisecond);

void BM_Stroke20kPoints(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  json points = json::array();
  // Fifty lines of 400 points: point 401 lies at 10.37, 21.3.
  for (int i = 0; i < 20'000; ++i) points.push_back(json::array({10 + (i % 400) * 0.37, 20 + (i / 400) * 1.3}));
  const json params{{"points", points}};
  for (auto _ : state) {
    // The interface hands its points over; the copy for the next run is not the command's.
    state.PauseTiming();
    json given = params;
    state.ResumeTiming();
    if (auto r = s.run("draw.stroke", std::move(given)); !r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_Stroke20kPoints)->Unit(benchmark::kMillisecond);

void BM_Align10kShapes(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  auto& sheet = *s.docs[0].workbook_mut().sheet_mut(0);
  json ids = json::array();
  for (std::uint32_t i = 0; i < 10'000; ++i) {
    model::features::Shape shape;
    shape.id = i + 1;
    // Both 40 and 50 divide 2,000, so shapes 2,000 apart share cell and offset, in stacks of five.
    shape.anchor.cell = {i % 2000, i % 40};
    shape.anchor.dx = static_cast<float>(i % 50);
    shape.anchor.width = 30;
    shape.anchor.height = 12;
    sheet.shapes.push_back(shape);
    ids.push_back(i + 1);
  }
  bool right = false;
  for (auto _ : state) {
    // Alternating the side gives each run shapes to move; the same side twice would find them
    // already aligned.
    run_or_skip(state, s, "arrange.align", {{"ids", ids}, {"align", right ? "right" : "center"}});
    right = !right;
  }
}
BENCHMARK(BM_Align10kShapes)->Unit(benchmark::kMillisecond);

}  // namespace
