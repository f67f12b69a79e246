/*
 * Turns the first series into a ring or full pie of wedges. Magnitudes come from pie(), and
 * circular() scales them by their sum and walks a running angle from twelve o'clock, clockwise.
 * Wedges go straight into ctx.prims, while labels wait in a local list until the walk is over.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "chart/render.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::kMaxLabelled;
using shared::kTwoPi;

constexpr std::size_t kMaxSlices = 20000;

}  // namespace

// Result index i matches values[i]: a missing value becomes 0 instead of being removed, which lets
// circular() look up the colour, category and original value by the same index.
std::vector<double> pie(const ChartData& data) {
  std::vector<double> out;
  if (data.series.empty()) return out;
  const auto& vals = data.series[0].values;
  const std::size_t n = std::min(vals.size(), kMaxSlices);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(vals[i] ? std::abs(*vals[i]) : 0.0);
  return out;
}

void circular(Ctx& ctx, const ChartData& data, Bx rect, float hole, bool value_labels, bool category_labels) {
  const std::vector<double> v = pie(data);
  double total = 0;
  for (double x : v) total += x;
  const float radius = std::min(rect.w, rect.h) * 0.5f * 0.92f;
  // The negated comparisons also reject NaN, and an infinite total would turn the shares into 0 or
  // NaN.
  if (!std::isfinite(total) || !(total > 0) || !(radius >= 2)) return;
  const auto& s = data.series[0];
  const axis::Fmt fmt(s.number_format, data.date_system);
  const float cx = rect.x + rect.w * 0.5f, cy = rect.y + rect.h * 0.5f;
  const float inner = radius * hole;
  const float lr = inner > 0 ? (radius + inner) * 0.5f : radius * 0.65f;
  const float ring = radius - inner;
  const bool labelled = (value_labels || category_labels) && v.size() <= kMaxLabelled;

  std::vector<Prim::Text> labels;
  ctx.prims.reserve(ctx.prims.size() + v.size());
  float a = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const float sweep = static_cast<float>(v[i] / total) * kTwoPi;
    // Rounding of the running angle can carry the last slices past a full turn, where a
    // wedge would run backwards over the first ones.
    if (sweep <= 0.0001f || a >= kTwoPi) {
      // A skipped slice still advances the angle, so later slices keep their true position.
      a += sweep;
      continue;
    }
    const Color c = point_color(data, i);
    ctx.prims.push_back({Prim::Wedge{cx, cy, radius, inner, a, std::min(a + sweep, kTwoPi), c, Stroke{kWhite, 1.5f}}});
    if (labelled) {
      std::string text = category_labels ? cat_label(data.categories, i) : fmt.format(s.values[i].value_or(0.0));
      const float tw = ctx.width(text, 9);
      const float arc = lr * sweep;
      // The text must fit along the arc or across the ring. With radius 100 and hole 0.5, lr is 75
      // and ring 50, so a quarter slice has an arc of about 118.
      if (!text.empty() && arc >= 9 && tw <= std::max(arc, ring)) {
        const float m = a + sweep / 2;
        labels.push_back({std::move(text), cx + lr * std::sin(m), cy - lr * std::cos(m), 9, label_on(c), 0, false,
                          HAnchor::Center, VAnchor::Middle});
      }
    }
    a += sweep;
  }
  // Labels go last so that no wedge covers one.
  for (auto& t : labels) ctx.prims.push_back({std::move(t)});
}

}  // namespace chart::render
