/*
 * Draws one box with whiskers per series, side by side on a shared value axis. box_whisker takes
 * the range over all series, has the frame drawn, and then asks box_stats for the summary of each
 * series and turns it into lines, a rectangle and circles. box_stats works on a sorted copy of the
 * present values, because its quartiles, fences and outliers are all read by position in that
 * order.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "chart/render.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::drawable;

constexpr std::size_t kMaxOutliers = 5000;

// Keys whose unsigned order is the total order of doubles.
std::uint64_t key_of(double v) {
  // Positive doubles get the top bit set and negative ones are inverted, which puts negatives
  // first and the largest magnitude among them lowest. value_of undoes exactly this, so the two
  // must change together.
  const auto b = std::bit_cast<std::uint64_t>(v);
  return b & (std::uint64_t(1) << 63) ? ~b : b | (std::uint64_t(1) << 63);
}
double value_of(std::uint64_t k) {
  return std::bit_cast<double>(k & (std::uint64_t(1) << 63) ? k & ~(std::uint64_t(1) << 63) : ~k);
}

// Present values in total order: a radix sort, as comparison sorts of 100,000 values per
// series are too slow for a chart repaint.
std::vector<double> sorted_values(std::span<const std::optional<double>> vals) {
  std::vector<std::uint64_t> a, b;
  a.reserve(vals.size());
  for (const auto& v : vals)
    if (v) a.push_back(key_of(*v));
  if (a.size() < 256) {
    std::sort(a.begin(), a.end());
  } else {
    b.resize(a.size());
    for (int shift = 0; shift < 64; shift += 8) {
      // Counts are stored one place up, so the running sums below turn count[d] into the first
      // free position for digit d. Each pass keeps the order of equal digits, which the passes
      // from low to high byte depend on.
      std::size_t count[257] = {};
      for (auto k : a) ++count[((k >> shift) & 0xFF) + 1];
      if (count[((a[0] >> shift) & 0xFF) + 1] == a.size()) continue;  // one digit everywhere
      for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
      for (auto k : a) b[count[(k >> shift) & 0xFF]++] = k;
      a.swap(b);
    }
  }
  std::vector<double> out;
  out.reserve(a.size());
  for (auto k : a) out.push_back(value_of(k));
  return out;
}

}  // namespace

std::optional<BoxStats> box_stats(std::span<const std::optional<double>> values) {
  const std::vector<double> v = sorted_values(values);
  if (v.empty()) return std::nullopt;
  BoxStats st;
  const std::size_t n = v.size();
  auto quantile = [&](double p) {
    // Interpolates between neighbours at rank (n - 1) * p. For 1, 2, 3, 4 the first quartile has
    // rank 0.75 and is 1 + 0.75 * (2 - 1) = 1.75.
    const double q = static_cast<double>(n - 1) * p;
    const std::size_t i = static_cast<std::size_t>(std::floor(q));
    const double next = i + 1 < n ? v[i + 1] : v[i];
    return v[i] + (q - static_cast<double>(i)) * (next - v[i]);
  };
  st.q1 = quantile(0.25);
  st.median = quantile(0.5);
  st.q3 = quantile(0.75);
  const double iqr = st.q3 - st.q1;
  const double lower = st.q1 - 1.5 * iqr, upper = st.q3 + 1.5 * iqr;
  st.low = st.q1;
  st.high = st.q3;
  // Whiskers end at the outermost values within the fences, and a value exactly on a fence counts
  // as inside. For 1, 2, 3, 4, 100 the quartiles are 2 and 4, the fences -1 and 7, the whiskers 1
  // and 4, and 100 is an outlier.
  auto lo_it = std::lower_bound(v.begin(), v.end(), lower);
  if (lo_it != v.end()) st.low = *lo_it;
  auto hi_it = std::upper_bound(v.begin(), v.end(), upper);
  if (hi_it != v.begin()) st.high = *std::prev(hi_it);
  double sum = 0;
  for (double x : v) sum += x;
  st.mean = sum / static_cast<double>(n);
  // Low outliers go in first and share the cap with the high ones, so the list stays ascending.
  for (auto it = v.begin(); it != lo_it && st.outliers.size() < kMaxOutliers; ++it) st.outliers.push_back(*it);
  for (auto it = hi_it; it != v.end() && st.outliers.size() < kMaxOutliers; ++it) st.outliers.push_back(*it);
  return st;
}

void box_whisker(Ctx& ctx, std::span<const SeriesData> series, Bx rect, core::date::DateSystem date_system) {
  if (series.empty()) return;
  const auto [lo, hi] = value_range(series);
  bool any = false;
  for (const auto& s : series)
    for (const auto& v : s.values) any = any || v.has_value();
  // value_range gives (0, 0) both for no values and for zeros, hence the separate test.
  if (!any) return;
  std::vector<std::string> names;
  names.reserve(series.size());
  for (const auto& s : series) names.push_back(s.name);
  const axis::Fmt fmt(series[0].number_format, date_system);
  // The axis keeps a pointer to fmt and the categories a span over names, so both must outlive the
  // frame call.
  ValAxis va{&fmt, axis::nice_scale(false, lo, hi)};
  const Bx p = frame(ctx, rect, XAxis{XAxis::Categories{names}}, va, nullptr, false, true);
  if (!drawable(p)) return;

  const float slot = p.w / static_cast<float>(series.size());
  const float bw = std::min(slot * 0.4f, 80.f);
  auto y = [&](double v) { return shared::value_y(p, va.scale, v); };
  auto line = [&](float x0, float y0, float x1, float y1, Color c, float w) {
    ctx.prims.push_back({Prim::Polyline{{{x0, y0}, {x1, y1}}, c, w, false}});
  };
  for (std::size_t i = 0; i < series.size(); ++i) {
    const auto stats = box_stats(series[i].values);
    // A series without values keeps its slot and name but gets no box.
    if (!stats) continue;
    const BoxStats& st = *stats;
    const Color c = series[i].color;
    const float x = p.x + slot * (static_cast<float>(i) + 0.5f);
    const float yh = y(st.high), yl = y(st.low), y3 = y(st.q3), y1 = y(st.q1);
    line(x, yh, x, y3, c, 1.25f);
    line(x, y1, x, yl, c, 1.25f);
    line(x - bw / 4, yh, x + bw / 4, yh, c, 1.25f);
    line(x - bw / 4, yl, x + bw / 4, yl, c, 1.25f);
    // y grows downwards, so the third quartile is the top edge. The minimum height keeps a box of
    // equal values visible, and the white median and mean marks must follow it to lie on top.
    ctx.prims.push_back({Prim::Rect{x - bw / 2, y3, bw, std::max(y1 - y3, 0.5f), 0, c, std::nullopt}});
    const float ym = y(st.median);
    line(x - bw / 2, ym, x + bw / 2, ym, kWhite, 1.5f);
    const float ya = y(st.mean);
    line(x - 3, ya - 3, x + 3, ya + 3, kWhite, 1.25f);
    line(x - 3, ya + 3, x + 3, ya - 3, kWhite, 1.25f);
    for (double o : st.outliers) ctx.prims.push_back({Prim::Circle{x, y(o), 2.5f, std::nullopt, Stroke{c, 1}}});
  }
}

}  // namespace chart::render
