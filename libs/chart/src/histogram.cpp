/*
 * Groups the first series into equal-width bins and draws the counts as touching columns.
 * bin_values() finds the range in one pass and fills the counts in a second. histogram() turns the
 * bin edges into category labels, lets frame() draw the axes, and then adds the bars on top, so
 * they cover the gridlines.
 */
#include <algorithm>
#include <cmath>

#include "chart/render.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::drawable;

constexpr std::size_t kMaxBins = 100;

}  // namespace

Bins bin_values(std::span<const std::optional<double>> values) {
  Bins out;
  std::size_t n = 0;
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& v : values)
    if (v && !std::isnan(*v)) ++n, lo = std::min(lo, *v), hi = std::max(hi, *v);
  if (n == 0) return out;
  const double range = hi - lo;
  // Equal values or an infinite range cannot be divided, so they share one bin of width 1, which
  // also keeps the division below away from zero.
  const bool spread = std::isfinite(range) && range > 0;
  const std::size_t bins =
      spread ? std::min<std::size_t>(static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n)))), kMaxBins) : 1;
  out.lo = lo;
  out.hi = hi;
  out.width = spread ? range / static_cast<double>(bins) : 1.0;
  out.counts.assign(bins, 0);
  for (const auto& v : values) {
    if (!v || std::isnan(*v)) continue;
    const double b = std::floor((*v - lo) / out.width);
    // Negative or NaN positions go to the first bin, the maximum to the last.
    const std::size_t j = b >= 0 ? static_cast<std::size_t>(std::min(b, static_cast<double>(bins - 1))) : 0;
    ++out.counts[j];
  }
  return out;
}

void histogram(Ctx& ctx, bool data_labels, bool gridlines, std::span<const SeriesData> series, Bx rect,
               core::date::DateSystem date_system) {
  if (series.empty()) return;
  const auto& s = series[0];
  const Bins bv = bin_values(s.values);
  if (bv.counts.empty()) return;
  const std::vector<std::uint64_t>& counts = bv.counts;
  const std::size_t bins = counts.size();
  const double lo = bv.lo, hi = bv.hi, width = bv.width;

  const axis::Fmt fmt(s.number_format, date_system);
  std::vector<std::string> labels;
  labels.reserve(bins);
  for (std::size_t j = 0; j < bins; ++j) {
    const double a = lo + width * static_cast<double>(j);
    // The last edge is taken from hi so that rounding in the repeated width does not show in the
    // label.
    const double b = j + 1 == bins ? std::max(hi, a) : a + width;
    labels.push_back((j == 0 ? "[" : "(") + fmt.format(a, width / 10) + ", " + fmt.format(b, width / 10) + "]");
  }

  const std::uint64_t top = *std::max_element(counts.begin(), counts.end());
  // The null formatter makes ValAxis::labels() fall back to its default one, as counts do not use
  // the series' number format.
  ValAxis va{nullptr, axis::nice_scale(true, 0, static_cast<double>(top))};
  const Bx p = frame(ctx, rect, XAxis{XAxis::Categories{labels}}, va, nullptr, false, gridlines);
  if (!drawable(p)) return;
  // Same width as the category bands in frame(), which keeps each bar above its label.
  const float slot = p.w / static_cast<float>(bins);
  for (std::size_t j = 0; j < bins; ++j) {
    const float f = static_cast<float>(fraction(va.scale, static_cast<double>(counts[j])));
    const float x = p.x + slot * static_cast<float>(j);
    const float y = p.y + p.h - f * p.h;
    ctx.prims.push_back({Prim::Rect{x, y, slot, f * p.h, 0, s.color, Stroke{kWhite, 0.75f}}});
    if (data_labels) ctx.text(std::to_string(counts[j]), kTextColor, HAnchor::Center, VAnchor::Bottom, x + slot / 2, y - 2, 9);
  }
}

}  // namespace chart::render
