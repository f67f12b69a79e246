/*
 * Draws the first series as a stack of centred bars, one row per value, with category names in a
 * column on the left. funnel_rows() fixes the number of rows and their magnitudes; funnel() then
 * sizes the name column, scales bars against the largest row and emits bar, value and name row by
 * row.
 */
#include <algorithm>
#include <cmath>

#include "chart/render.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::kMaxMeasured;

constexpr std::size_t kMaxRows = 20000;

}  // namespace

std::vector<double> funnel_rows(const ChartData& data) {
  std::vector<double> out;
  if (data.series.empty()) return out;
  const auto& vals = data.series[0].values;
  // The longer of values and categories decides, so a category without a value still gets a row,
  // with magnitude 0.
  const std::size_t n = std::min(std::max(vals.size(), data.categories.size()), kMaxRows);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(i < vals.size() && vals[i] ? std::abs(*vals[i]) : 0.0);
  return out;
}

void funnel(Ctx& ctx, const ChartData& data, Bx rect) {
  const std::vector<double> rows = funnel_rows(data);
  const std::size_t n = rows.size();
  if (n == 0) return;
  const double vmax = *std::max_element(rows.begin(), rows.end());
  if (!(vmax > 0)) return;
  float lw = 0;
  for (std::size_t i = 0; i < std::min(n, kMaxMeasured); ++i) lw = std::max(lw, ctx.width(cat_label(data.categories, i), 9));
  // The 8 is padding that ctx.fit below gives back as c - 8, so a measured name fits whole unless
  // the 35% cap applies.
  const float c = std::min(lw + 8, rect.w * 0.35f);
  const float bw = rect.w - c;
  if (!std::isfinite(bw) || !(bw > 4)) return;

  const auto& s = data.series[0];
  const axis::Fmt fmt(s.number_format, data.date_system);
  const float x0 = rect.x + c;
  const float band = rect.h / static_cast<float>(n);
  const float bh = band * 0.85f;
  const float gap = (band - bh) / 2;
  // Rows thinner than this show bars without any text.
  const bool texts = band >= 8.1f;
  const Color on_bar = label_on(s.color);
  for (std::size_t i = 0; i < n; ++i) {
    // With bw 200, a row of 30 against a maximum of 120 is 50 wide and starts 75 in from x0.
    const float w = bw * static_cast<float>(rows[i] / vmax);
    if (w > 0)
      ctx.prims.push_back(
          {Prim::Rect{x0 + (bw - w) / 2, rect.y + static_cast<float>(i) * band + gap, w, bh, 0, s.color, std::nullopt}});
    if (!texts) continue;
    const float y = rect.y + (static_cast<float>(i) + 0.5f) * band;
    // The original signed value is printed, although the bar uses its magnitude. The index test is
    // needed because rows can outnumber values.
    const std::string value = fmt.format(i < s.values.size() ? s.values[i].value_or(0.0) : 0.0);
    // A value wider than its bar is written over the background instead.
    const Color vc = ctx.width(value, 9) + 4 > w ? kTextColor : on_bar;
    ctx.text(value, vc, HAnchor::Center, VAnchor::Middle, x0 + bw / 2, y, 9);
    ctx.text(ctx.fit(cat_label(data.categories, i), 9, c - 8), kTextColor, HAnchor::Right, VAnchor::Middle, x0 - 6, y, 9);
  }
}

}  // namespace chart::render
