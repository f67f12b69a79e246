/*
 * Draws a stock chart with one slot per category: a high-low line, plus a dot, a tick or an
 * open-close box for the close. The value range is taken over all series, then frame yields the
 * plot box, and each slot is drawn from whatever values it has. Which series plays which role
 * depends on their order and number alone.
 */
#include <algorithm>
#include <cmath>

#include "chart/render.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::drawable;

constexpr std::size_t kMaxStockCategories = 20000;
constexpr Color kInk = Color::rgb(0x40, 0x40, 0x40);

}  // namespace

void stock(Ctx& ctx, const ChartData& data, Bx rect) {
  const std::size_t n = shared::slot_count(data, kMaxStockCategories);
  if (n == 0 || data.series.empty()) return;
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& s : data.series)
    for (const auto& v : s.values)
      if (v && !std::isnan(*v)) lo = std::min(lo, *v), hi = std::max(hi, *v);
  // Still true from the starting infinities when no value was found, so nothing is drawn.
  if (lo > hi) return;

  std::vector<std::string> made;
  const auto labels = shared::slot_labels(data.categories, n, n, made);
  const axis::Fmt fmt(data.series[0].number_format, data.date_system);
  ValAxis va{&fmt, axis::nice_scale(false, lo, hi)};
  const Bx p = frame(ctx, rect, XAxis{XAxis::Categories{labels}}, va, nullptr, false, true);
  if (!drawable(p)) return;

  // Roles by series count: close; high, low; high, low, close; open, high, low, close.
  const SeriesData* open = nullptr;
  const SeriesData* high = nullptr;
  const SeriesData* low = nullptr;
  const SeriesData* close = nullptr;
  const auto& ss = data.series;
  // Five or more series are treated like four; the extra ones still counted towards the range
  // above.
  switch (std::min<std::size_t>(ss.size(), 4)) {
    case 1: close = &ss[0]; break;
    case 2: high = &ss[0], low = &ss[1]; break;
    case 3: high = &ss[0], low = &ss[1], close = &ss[2]; break;
    default: open = &ss[0], high = &ss[1], low = &ss[2], close = &ss[3]; break;
  }
  // An absent role and a series too short for slot k both give nothing, so just that part of the
  // slot is left out.
  auto value = [](const SeriesData* s, std::size_t k) -> std::optional<double> {
    return s && k < s->values.size() ? s->values[k] : std::nullopt;
  };
  const float slot = p.w / static_cast<float>(n);
  // With 30 slots across 300 units, a slot is 10 wide, the tick 2.5 and the box 5; the floors keep
  // both visible in crowded charts.
  const float tick = std::max(slot * 0.25f, 1.f);
  const float body = std::max(slot * 0.5f, 1.f);
  auto y = [&](double v) { return shared::value_y(p, va.scale, v); };
  for (std::size_t k = 0; k < n; ++k) {
    const float x = p.x + slot * (static_cast<float>(k) + 0.5f);
    const auto h = value(high, k), l = value(low, k), o = value(open, k), c = value(close, k);
    if (h && l) ctx.prims.push_back({Prim::Polyline{{{x, y(*h)}, {x, y(*l)}}, kInk, 1.25f, false}});
    if (c && !o) {
      // Asks whether the chart has a high series, not whether this slot has a high value. The dot
      // is for charts of closes alone, and a missing high still gets a tick.
      if (!high)
        ctx.prims.push_back({Prim::Circle{x, y(*c), 2.5f, kInk, std::nullopt}});
      else
        ctx.prims.push_back({Prim::Polyline{{{x, y(*c)}, {x + tick, y(*c)}}, kInk, 1.25f, false}});
    } else if (c && o) {
      const float yo = y(*o), yc = y(*c);
      // A fall is filled dark and a rise or no change white: open 12, close 10 is dark. The box is
      // drawn after the high-low line and covers its middle.
      const Color fill = *c < *o ? kInk : kWhite;
      ctx.prims.push_back(
          {Prim::Rect{x - body / 2, std::min(yo, yc), body, std::max(std::abs(yo - yc), 0.75f), 0, fill, Stroke{kInk, 1}}});
    }
  }
}

}  // namespace chart::render
