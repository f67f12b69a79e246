/*
 * Turns the first series into boxes that each start where the one before ended, closes them with a
 * total, and draws the result. waterfall_boxes fills boxes and labels in step, one label per box,
 * and waterfall scales the axis over both ends of the boxes before it draws bars, connectors and
 * value texts.
 */
#include <algorithm>
#include <cmath>

#include "chart/render.h"
#include "core/text.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::drawable;
using shared::kDecrease;
using shared::kIncrease;
using shared::kMaxLabelled;
using shared::value_y;

constexpr std::size_t kMaxBoxes = 20000;
constexpr std::size_t kMaxConnected = 500;

bool names_total(std::string_view label) { return core::text::ascii_lower(label).find("total") != std::string::npos; }

}  // namespace

std::vector<WaterfallBox> waterfall_boxes(const ChartData& data, std::vector<std::string>& labels) {
  labels.clear();
  std::vector<WaterfallBox> boxes;
  if (data.series.empty()) return boxes;
  const auto& vals = data.series[0].values;
  // The longer list decides the count, and a missing value counts as 0. Three categories with five
  // values give five boxes.
  const std::size_t n = std::min(std::max(data.categories.size(), vals.size()), kMaxBoxes);
  if (n == 0) return boxes;
  labels.reserve(n + 1);
  for (std::size_t k = 0; k < n; ++k) labels.push_back(cat_label(data.categories, k));
  auto value = [&](std::size_t k) { return k < vals.size() ? vals[k].value_or(0.0) : 0.0; };
  // A last label containing "total" in any letter case turns that row into the total; otherwise an
  // extra box is added for it.
  const bool matched = names_total(labels.back());
  if (!matched) labels.push_back("Total");
  const std::size_t total_at = labels.size() - 1;
  boxes.reserve(labels.size());
  double running = 0;
  // Values 10, -4 and 3 give boxes 0 to 10, 10 to 6 and 6 to 9, then a total from 0 to 9.
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const double v = k < n ? value(k) : 0.0;
    if (k == total_at) {
      // A non-zero value in the total row wins over the running sum.
      const double total = matched && v != 0 ? v : running;
      boxes.push_back({0, total, WaterfallBox::Kind::Total});
      running = total;
      continue;
    }
    double next = running + v;
    // A non-finite sum restarts at 0, so one bad value does not spoil the boxes after it.
    next = std::isfinite(next) ? std::clamp(next, -1e300, 1e300) : 0.0;
    boxes.push_back({running, next, v < 0 ? WaterfallBox::Kind::Decrease : WaterfallBox::Kind::Increase});
    running = next;
  }
  return boxes;
}

void waterfall(Ctx& ctx, bool data_labels, bool gridlines, const ChartData& data, Bx rect) {
  std::vector<std::string> labels;
  const auto boxes = waterfall_boxes(data, labels);
  if (boxes.empty()) return;
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& b : boxes) lo = std::min({lo, b.from, b.to}), hi = std::max({hi, b.from, b.to});
  const axis::Fmt fmt(data.series[0].number_format, data.date_system);
  ValAxis va{&fmt, axis::nice_scale(true, lo, hi)};
  const Bx p = frame(ctx, rect, XAxis{XAxis::Categories{labels}}, va, nullptr, false, gridlines);
  if (!drawable(p)) return;

  const std::size_t count = boxes.size();
  const float slot = p.w / static_cast<float>(count);
  // A bar takes two thirds of its slot: a slot of 30 holds a bar of 20 with 5 free on each side.
  const float bw = slot / 1.5f;
  const bool connect = count <= kMaxConnected;
  const bool label = data_labels && count <= kMaxLabelled;
  const Color total_color = data.series[0].color;
  for (std::size_t k = 0; k < count; ++k) {
    const auto& b = boxes[k];
    const float xk = p.x + (static_cast<float>(k) + 0.5f) * slot - bw / 2;
    const float yf = value_y(p, va.scale, b.from), yt = value_y(p, va.scale, b.to);
    const Color c = b.kind == WaterfallBox::Kind::Increase   ? kIncrease
                    : b.kind == WaterfallBox::Kind::Decrease ? kDecrease
                                                             : total_color;
    const float top = std::min(yf, yt);
    // The minimum height keeps a zero change visible.
    ctx.prims.push_back({Prim::Rect{xk, top, bw, std::max(std::abs(yf - yt), 0.5f), 0, c, std::nullopt}});
    // The connector runs at this box's end level to the left edge of the next bar; the last box
    // has none.
    if (connect && k + 1 < count) ctx.prims.push_back({Prim::Polyline{{{xk + bw, yt}, {xk + slot, yt}}, kAxisColor, 0.75f, true}});
    if (label)
      ctx.text(fmt.format(b.kind == WaterfallBox::Kind::Total ? b.to : b.to - b.from), kTextColor, HAnchor::Center,
               VAnchor::Bottom, xk + bw / 2, top - 2, 9);
  }
}

}  // namespace chart::render
