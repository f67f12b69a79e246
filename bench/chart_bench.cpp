// Chart figures: resolve + render of a 100,000-point line chart, render of a 100,000-point
// scatter and of a 255-series x 1,000-category clustered column chart, the memory of
// resolved values and the measurements text fitting takes; the treemap, pie, histogram and
// box-and-whisker kinds over large data, and sparklines over 100,000 values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "chart/render.h"
#include "chart/resolve.h"
#include "chart/sparkline.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace chart_bench {

using chart::ChartData;
using chart::Prim;
using chart::SeriesData;
using model::features::Chart;
using model::features::ChartKind;

// Gives text a made-up width so that no font is loaded and the figures don't depend on one: each
// byte counts as half the size, so "abcd" at size 10 is 4 * 0.5 * 10 = 20 wide. Bytes are counted,
// not characters, so a two-byte UTF-8 letter is as wide as two ASCII ones.
class Measure : public chart::Measure {
 public:
  // Mutable because text_width is const. It only grows, so whoever wants the count for one
  // operation must zero it first, as BM_FitMeasurements does.
  mutable long calls = 0;
  float text_width(std::string_view text, bool, float size) const override {
    ++calls;
    return static_cast<float>(text.size()) * 0.5f * size;
  }
};

// Built on the first call and then shared by the benchmarks that read it, hence const. They call
// it ahead of their timing loops, so filling 100,000 cells stays out of the measured time. The r %
// 7 term lays a small sawtooth over the sine, so neighbouring points don't follow a smooth curve:
// row index 10 holds about 9.98 + 3 = 12.98.
const model::workbook::Workbook& line_book() {
  static const model::workbook::Workbook wb = [] {
    auto w = model::workbook::Workbook::create();
    auto& sh = *w.sheet_mut(0);
    for (std::uint32_t r = 0; r < 100000; ++r) sh.set_value({r, 0}, core::value::Value(std::sin(r * 0.01) * 100 + r % 7));
    return w;
  }();
  return wb;
}

// A line chart over the 100,000 values of line_book().
Chart line_chart() {
  Chart c;
  c.kind = ChartKind::Line;
  model::features::Series s;
  // The range names its sheet, so it depends on the workbook's first sheet being called Sheet1.
  s.values = "Sheet1!A1:A100000";
  c.series.push_back(s);
  return c;
}

// Counts polyline vertices only; circles, wedges and other shapes add nothing, so a drawing
// without polylines gives 0.
std::size_t points_of(const std::vector<Prim>& prims) {
  std::size_t n = 0;
  for (const auto& p : prims)
    if (auto* l = std::get_if<Prim::Polyline>(&p.v)) n += l->points.size();
  return n;
}

void BM_ResolveRenderLine100k(benchmark::State& state) {
  const auto& wb = line_book();
  const Chart c = line_chart();
  Measure m;
  std::size_t points = 0;
  for (auto _ : state) {
    // Resolving inside the loop makes the time cover both halves; BM_ResolveLine100k and
    // BM_RenderLine100k time them apart.
    auto data = chart::resolve::resolve(wb, 0, c);
    auto prims = chart::render::render(c, data, m, 800, 500);
    points = points_of(prims);
    benchmark::DoNotOptimize(prims);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ResolveRenderLine100k)->Unit(benchmark::kMillisecond);

void BM_RenderScatter100k(benchmark::State& state) {
  ChartData d;
  SeriesData s;
  s.name = "S";
  // x_values is optional and must be engaged before the loop pushes through it. The loop then adds
  // one x for each y, which keeps the two lists equally long.
  s.x_values.emplace();
  for (int i = 0; i < 100000; ++i) {
    s.values.push_back(std::sin(i * 0.37) * 50 + i % 13);
    s.x_values->push_back(std::cos(i * 0.11) * 80 + i % 29);
  }
  d.series.push_back(std::move(s));
  Chart c;
  c.kind = ChartKind::Scatter;
  Measure m;
  std::size_t markers = 0;
  for (auto _ : state) {
    auto prims = chart::render::render(c, d, m, 800, 500);
    // Starts again on each pass, otherwise the counter would add up the markers of all iterations.
    markers = 0;
    for (const auto& p : prims) markers += std::holds_alternative<Prim::Circle>(p.v);
    benchmark::DoNotOptimize(prims);
  }
  state.counters["markers"] = static_cast<double>(markers);
}
BENCHMARK(BM_RenderScatter100k)->Unit(benchmark::kMillisecond);

void BM_RenderColumns255x1000(benchmark::State& state) {
  ChartData d;
  for (int i = 0; i < 255; ++i) {
    SeriesData s;
    s.name = "Series" + std::to_string(i + 1);
    // Values stay within 0 to 100, and since 13 and 101 share no factor, a series runs through all
    // 101 of them before repeating. Series 1 at category 10 gets (7 + 130) % 101 = 36.
    for (int k = 0; k < 1000; ++k) s.values.push_back((i * 7 + k * 13) % 101);
    // The index ends at 254, so it fits a byte and gives each series its own red.
    s.color = chart::Color::rgb(std::uint8_t(i), 90, 160);
    d.series.push_back(std::move(s));
  }
  for (int k = 0; k < 1000; ++k) d.categories.push_back("Item " + std::to_string(k + 1));
  Chart c;
  c.kind = ChartKind::ColumnClustered;
  c.legend = model::features::LegendPos::Right;
  c.gridlines = true;
  Measure m;
  for (auto _ : state) {
    auto prims = chart::render::render(c, d, m, 1200, 800);
    benchmark::DoNotOptimize(prims);
  }
}
BENCHMARK(BM_RenderColumns255x1000)->Unit(benchmark::kMillisecond);

// Bytes held per resolved value of the 100,000-value series.
void BM_ChartDataBytesPerValue(benchmark::State& state) {
  const auto& wb = line_book();
  Chart c;
  model::features::Series s;
  s.values = "A1:A100000";
  c.series.push_back(s);
  double per_value = 0;
  for (auto _ : state) {
    auto data = chart::resolve::resolve(wb, 0, c);
    const auto& v = data.series[0].values;
    // Uses capacity, not size, so that room left over from growth counts as held. With 8-byte
    // elements, 100,000 values in room for 131,072 would give about 10.5 bytes each, not 8.
    per_value = static_cast<double>(v.capacity() * sizeof(v[0])) / static_cast<double>(v.size());
    benchmark::DoNotOptimize(data);
  }
  state.counters["bytes_per_value"] = per_value;
}
BENCHMARK(BM_ChartDataBytesPerValue)->Unit(benchmark::kMillisecond)->Iterations(3);

// The counter matters more than the time here: it shows how many width measurements one fit costs.
// At size 9 the 1,000 bytes measure 4,500, while only 22 of them (99) stay within 100.
void BM_FitMeasurements(benchmark::State& state) {
  Measure m;
  chart::render::Ctx ctx(m);
  const std::string text(1000, 'x');
  long per_fit = 0;
  for (auto _ : state) {
    m.calls = 0;
    benchmark::DoNotOptimize(ctx.fit(text, 9, 100));
    per_fit = m.calls;
  }
  state.counters["measures_per_fit"] = static_cast<double>(per_fit);
}
BENCHMARK(BM_FitMeasurements);

// The two halves of the line figure apart.
void BM_ResolveLine100k(benchmark::State& state) {
  const auto& wb = line_book();
  const Chart c = line_chart();
  for (auto _ : state) benchmark::DoNotOptimize(chart::resolve::resolve(wb, 0, c));
}
BENCHMARK(BM_ResolveLine100k)->Unit(benchmark::kMillisecond);

void BM_RenderLine100k(benchmark::State& state) {
  const auto& wb = line_book();
  const Chart c = line_chart();
  const auto data = chart::resolve::resolve(wb, 0, c);
  Measure m;
  for (auto _ : state) benchmark::DoNotOptimize(chart::render::render(c, data, m, 800, 500));
}
BENCHMARK(BM_RenderLine100k)->Unit(benchmark::kMillisecond);

// Makes repeatable data without a workbook. The sine gives -100 to 100 and the second term 0 to
// 100, so values lie between -100 and 200; i shifts the phase by one radian per series. For i = 0,
// k = 3 the value is about 3.9 + 111 % 101 = 13.9.
ChartData wave(std::size_t series, std::size_t n, bool positive) {
  ChartData d;
  for (std::size_t i = 0; i < series; ++i) {
    SeriesData s;
    s.name = "S" + std::to_string(i + 1);
    s.values.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double v = std::sin(double(k) * 0.013 + double(i)) * 100 + double((k * 37) % 101);
      // With `positive` set the result is at least 1, which the treemap needs because its tile
      // areas stand for the values.
      s.values.push_back(positive ? std::abs(v) + 1 : v);
    }
    s.color = chart::Color::rgb(0x15, 0x60, 0x82);
    d.series.push_back(std::move(s));
  }
  return d;
}

// The kind routine alone, in the plot rectangle a chart of 1200 x 800 would give it.
template <class F>
void kind_bench(benchmark::State& state, F&& f) {
  Measure m;
  std::size_t prims = 0;
  for (auto _ : state) {
    // A new context for each pass, because the primitives collect in it: a shared one would keep
    // growing, and the count would cover all passes.
    chart::render::Ctx ctx(m);
    f(ctx, chart::render::Bx{10, 30, 1180, 760});
    prims = ctx.prims.size();
    benchmark::DoNotOptimize(ctx.prims);
  }
  state.counters["prims"] = static_cast<double>(prims);
}

void BM_Treemap5000(benchmark::State& state) {
  const auto d = wave(1, 5000, true);
  kind_bench(state, [&](chart::render::Ctx& ctx, chart::render::Bx r) { chart::render::treemap(ctx, true, d, r); });
}
BENCHMARK(BM_Treemap5000)->Unit(benchmark::kMillisecond);

void BM_Pie20000(benchmark::State& state) {
  const auto d = wave(1, 20000, false);
  kind_bench(state,
             [&](chart::render::Ctx& ctx, chart::render::Bx r) { chart::render::circular(ctx, d, r, 0, true, false); });
}
BENCHMARK(BM_Pie20000)->Unit(benchmark::kMillisecond);

// The whole chart, with its legend of 20,000 points.
void BM_RenderPie20000(benchmark::State& state) {
  const auto d = wave(1, 20000, false);
  Chart c;
  c.kind = ChartKind::Pie;
  c.legend = model::features::LegendPos::Right;
  Measure m;
  std::size_t wedges = 0;
  for (auto _ : state) {
    auto prims = chart::render::render(c, d, m, 1200, 800);
    wedges = 0;
    for (const auto& p : prims) wedges += std::holds_alternative<Prim::Wedge>(p.v);
    benchmark::DoNotOptimize(prims);
  }
  state.counters["wedges"] = static_cast<double>(wedges);
}
BENCHMARK(BM_RenderPie20000)->Unit(benchmark::kMillisecond);

void BM_Histogram100k(benchmark::State& state) {
  const auto d = wave(1, 100000, false);
  kind_bench(state, [&](chart::render::Ctx& ctx, chart::render::Bx r) {
    chart::render::histogram(ctx, true, true, d.series, r);
  });
}
BENCHMARK(BM_Histogram100k)->Unit(benchmark::kMillisecond);

void BM_BoxWhisker10x100k(benchmark::State& state) {
  const auto d = wave(10, 100000, false);
  kind_bench(state,
             [&](chart::render::Ctx& ctx, chart::render::Bx r) { chart::render::box_whisker(ctx, d.series, r); });
}
BENCHMARK(BM_BoxWhisker10x100k)->Unit(benchmark::kMillisecond);

// Hands the values over directly, so no resolving is timed. At a width of 120 there are about 833
// values per unit, and the counters show how far the output is thinned. `points` sees polylines
// only; for a kind drawn with other shapes, `prims` is the one to read.
void sparkline_bench(benchmark::State& state, model::features::SparklineKind kind) {
  const auto d = wave(1, 100000, false);
  std::size_t points = 0, prims = 0;
  for (auto _ : state) {
    auto p = chart::sparkline::render_sparkline(kind, d.series[0].values, chart::Color::rgb(0x15, 0x60, 0x82), false,
                                                120, 20);
    points = points_of(p);
    prims = p.size();
    benchmark::DoNotOptimize(p);
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["prims"] = static_cast<double>(prims);
}

void BM_SparklineLine100k(benchmark::State& state) { sparkline_bench(state, model::features::SparklineKind::Line); }
BENCHMARK(BM_SparklineLine100k)->Unit(benchmark::kMillisecond);

void BM_SparklineColumn100k(benchmark::State& state) { sparkline_bench(state, model::features::SparklineKind::Column); }
BENCHMARK(BM_SparklineColumn100k)->Unit(benchmark::kMillisecond);

}  // namespace chart_bench
