// Lays out charts of every kind over random data and box sizes (NaN, +-1e300, empty and
// long lists, odd trendlines) and checks that every primitive comes out finite and
// inside the box.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "chart/render.h"

namespace {

// Turns the fuzzer's bytes into typed values, each method taking what it needs from the front.
// Reading past the end yields zeros instead of failing, so even an empty input describes a
// complete chart.
class Reader {
 public:
  Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  std::uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
  bool flag() { return byte() & 1; }
  // The result runs from 0 to max inclusive: a raw value of 10 with max 3 gives 10 % 4 = 2.
  std::size_t count(std::size_t max) { return max ? (std::size_t(byte()) << 8 | byte()) % (max + 1) : 0; }
  double number() {
    static const double kSpecial[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 1e308, -1e308, 0, -0.0, 1e-300, 5e-324};
    const std::uint8_t b = byte();
    // Exhausted input reads as byte 0, which picks the first entry, NaN.
    if (b < 24) return kSpecial[b % 11];
    // Any bit pattern is accepted as a double. With fewer than 8 bytes left, these lead bytes fall
    // through to the small numbers below.
    if (b < 64 && i_ + 8 <= n_) {
      double x;
      std::memcpy(&x, d_ + i_, 8);
      i_ += 8;
      return x;
    }
    // Lead byte 130 followed by 4 gives 2 * 5 = 10.
    return (double(b) - 128) * (1 + byte());
  }
  float size() {
    const std::uint8_t b = byte();
    // Bytes 2 to 7 give tiny boxes of about 0.6 to 2.1; larger bytes reach up to 255 * 40 =
    // 10,200.
    if (b < 8) return b == 0 ? NAN : b == 1 ? INFINITY : float(b) * 0.3f;
    return float(b) * float(1 + byte() % 40);
  }
  std::string text() {
    std::string s(count(40) % 24, 'a');
    // 0xE2 opens a three-byte UTF-8 sequence, but no continuation bytes follow it, so the text is
    // often malformed.
    for (auto& c : s) c = static_cast<char>(byte() % 3 == 0 ? 0xE2 : 'a' + byte() % 26);
    return s;
  }
  std::vector<std::optional<double>> values(std::size_t max) {
    std::size_t n = count(max);
    if (flag()) n *= 97;  // long lists, cheap to make
    std::vector<std::optional<double>> v;
    v.reserve(n);
    const double base = number();
    for (std::size_t k = 0; k < n; ++k) {
      // Only the first 64 entries consume input. The rest repeat base + 0 to base + 12, so a few
      // bytes can describe up to 400 * 97 = 38,800 values.
      if (k < 64)
        v.push_back(byte() % 5 == 0 ? std::nullopt : std::optional(number()));
      else
        v.push_back(base + double(k % 13));
    }
    return v;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_, i_ = 0;
};

class Measure : public chart::Measure {
 public:
  float text_width(std::string_view t, bool, float size) const override {
    return t.size() == 7 ? NAN : float(t.size()) * 0.5f * size;  // NaN widths must not matter
  }
};

// The edges count as inside. If w or h is NaN the comparison with it fails, so no primitive that
// has a point passes for such a box.
bool inside(float x, float y, float w, float h) { return std::isfinite(x) && std::isfinite(y) && x >= 0 && x <= w && y >= 0 && y <= h; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r(data, size);
  model::features::Chart chart;
  chart.kind = static_cast<model::features::ChartKind>(r.byte() % 25);
  chart.legend = static_cast<model::features::LegendPos>(r.byte() % 5);
  chart.data_labels = r.flag();
  chart.gridlines = r.flag();
  if (r.flag()) chart.title = r.text();
  if (r.flag()) chart.x_title = r.text();
  if (r.flag()) chart.y_title = r.text();

  chart::ChartData d;
  d.date_system = r.flag() ? core::date::DateSystem::D1904 : core::date::DateSystem::D1900;
  for (std::size_t k = r.count(300); k > 0; --k) d.categories.push_back(r.text());
  for (std::size_t s = r.count(12); s > 0; --s) {
    chart::SeriesData sd;
    sd.name = r.text();
    // The lists draw their lengths separately, so values, x values, bubble sizes and categories
    // need not match in length.
    sd.values = r.values(400);
    if (r.flag()) sd.x_values = r.values(400);
    if (r.flag()) sd.bubble_sizes = r.values(100);
    sd.color = chart::Color{r.byte(), r.byte(), r.byte(), r.byte()};
    sd.secondary = r.flag();
    sd.smooth = r.flag();
    sd.kind = static_cast<model::features::ChartKind>(r.byte() % 25);
    static const char* kFormats[] = {"General", "0%", "yyyy-mm-dd", "0.00E+00", "#,##0.00", "[h]:mm", "@", ""};
    sd.number_format = kFormats[r.byte() % 8];
    for (std::size_t t = r.count(3); t > 0; --t) {
      model::features::Trendline tl;
      switch (r.byte() % 6) {
        case 0: tl.kind = {model::features::trendline::Linear{}}; break;
        case 1: tl.kind = {model::features::trendline::Exponential{}}; break;
        case 2: tl.kind = {model::features::trendline::Logarithmic{}}; break;
        case 3: tl.kind = {model::features::trendline::Power{}}; break;
        // The degree, like the moving average's period below, is passed on unfiltered, from 0 to
        // 255.
        case 4: tl.kind = {model::features::trendline::Polynomial{r.byte()}}; break;
        default: tl.kind = {model::features::trendline::MovingAverage{r.byte()}}; break;
      }
      tl.forward = r.number();
      tl.backward = r.number();
      if (r.flag()) tl.intercept = r.number();
      tl.display_equation = r.flag();
      tl.display_r_squared = r.flag();
      if (r.flag()) tl.width = float(r.number());
      sd.trendlines.push_back({tl, sd.color});
    }
    d.series.push_back(std::move(sd));
  }
  // Read last, so an input already used up by the series gives a NaN box.
  const float w = r.size(), h = r.size();
  Measure m;
  for (const auto& p : chart::render::render(chart, d, m, w, h)) {
    bool ok = std::visit(
        [&](const auto& q) {
          using T = std::decay_t<decltype(q)>;
          if constexpr (std::is_same_v<T, chart::Prim::Rect>) {
            // Checking the opposite corner as well covers the whole rectangle, whatever the signs
            // of its width and height.
            return inside(q.x, q.y, w, h) && inside(q.x + q.w, q.y + q.h, w, h);
          } else if constexpr (std::is_same_v<T, chart::Prim::Polyline> || std::is_same_v<T, chart::Prim::Polygon>) {
            for (auto pt : q.points)
              if (!inside(pt.x, pt.y, w, h)) return false;
            return true;
          } else if constexpr (std::is_same_v<T, chart::Prim::Text>) {
            return inside(q.x, q.y, w, h) && !q.text.empty() && std::isfinite(q.size);
          } else {
            // The full extent of the circle must fit, not just its centre; q.r > 0 also rejects a
            // NaN radius.
            return inside(q.cx, q.cy, w, h) && q.r > 0 && q.cx - q.r >= 0 && q.cx + q.r <= w && q.cy - q.r >= 0 &&
                   q.cy + q.r <= h;
          }
        },
        p.v);
    // The trap ends the process, so the fuzzer keeps the input that caused it.
    if (!ok) __builtin_trap();
  }
  return 0;
}
