/*
 * Draws a single series as a tiny line, column or win/loss chart inside a w by h box.
 * render_sparkline cleans the values, finds their range and fills a Frame, then lets line or bars
 * append shapes, which finalize turns into the result. The Frame has to be complete before
 * drawing, since both helpers take their heights from it.
 */
#include "chart/sparkline.h"

#include <algorithm>
#include <cmath>

#include "chart/render.h"

namespace chart::sparkline {

namespace {

using model::features::SparklineKind;

constexpr std::size_t kMaxValues = 100'000;
constexpr float kLineWidth = 1.25f;

// NaN and infinite sizes are refused along with those outside 1 to 1,000,000, so the layout
// divides up a real, positive area.
bool usable(float v) noexcept { return std::isfinite(v) && v >= 1 && v <= 1'000'000; }

// The inner area and the value-to-height mapping of one sparkline.
struct Frame {
  float m = 0, W = 0, H = 0;
  double lo = 0, hi = 0;
  bool line = false;
  float y(double v) const {
    // When all values are equal there is no range to divide by: a line then runs at mid-height and
    // bars sit on the bottom. Otherwise, with m = 2, H = 16 and a range of 0 to 10, the value 2.5
    // lands at y = 14.
    double t = hi > lo ? (v - lo) / (hi - lo) : line ? 0.5 : 0.0;
    return static_cast<float>(m + H - H * t);
  }
};

void line(std::vector<Prim>& out, const Frame& f, std::span<const std::optional<double>> vals, Color color,
          bool markers, float radius) {
  std::size_t n = vals.size();
  // A single value sits in the centre, which also avoids dividing by n - 1 = 0.
  auto x = [&](std::size_t i) {
    return n == 1 ? f.m + f.W * 0.5f : f.m + f.W * static_cast<float>(i) / static_cast<float>(n - 1);
  };
  std::size_t i = 0;
  while (i < n) {
    if (!vals[i]) {
      ++i;
      continue;
    }
    // Finds the end of a run of present values. Each run becomes its own polyline, so a gap breaks
    // the line instead of being bridged.
    std::size_t end = i;
    while (end < n && vals[end]) ++end;
    std::size_t len = end - i;
    if (len >= 2) {
      // Long runs keep a few points per pixel column.
      std::size_t step = len > 4000 ? len / 2000 + 1 : 1;
      Prim::Polyline pl{{}, color, kLineWidth, false};
      pl.points.reserve(len / step + 1);
      for (std::size_t k = i; k < end; k += step) pl.points.push_back({x(k), f.y(*vals[k])});
      out.push_back({std::move(pl)});
    }
    i = end;
  }
  // A lone value makes no line, so it gets its dot even with markers off.
  if (!markers && n != 1) return;
  std::size_t every = std::max<std::size_t>(1, n / 500);
  for (std::size_t k = 0; k < n; k += every)
    // Built in place: moving a braced Prim here trips a false GCC -O3 warning.
    if (vals[k]) out.emplace_back().v.emplace<Prim::Circle>(Prim::Circle{x(k), f.y(*vals[k]), radius, color, std::nullopt});
}

void bars(std::vector<Prim>& out, const Frame& f, std::span<const std::optional<double>> vals, Color color,
          bool winloss) {
  float slot = f.W / static_cast<float>(vals.size());
  float bar = std::max(slot * 0.8f, 0.25f);
  // Bars grow up or down from the height of zero, which the caller keeps inside the range lo to
  // hi.
  float zero = f.y(0);
  out.reserve(out.size() + vals.size());
  for (std::size_t i = 0; i < vals.size(); ++i) {
    if (!vals[i]) continue;
    double v = *vals[i];
    if (winloss) {
      // In win/loss mode a zero draws nothing and other values count by sign alone. In column mode
      // a zero still gets a bar of the minimum height.
      if (v == 0) continue;
      v = v > 0 ? 1 : -1;
    }
    float yv = f.y(v);
    Prim::Rect r;
    r.x = f.m + slot * static_cast<float>(i) + (slot - bar) / 2;
    r.y = std::min(zero, yv);
    r.w = bar;
    r.h = std::max(std::fabs(zero - yv), 0.5f);
    r.fill = v >= 0 ? color : kNegativeBar;
    out.push_back({r});
  }
}

}  // namespace

std::vector<Prim> render_sparkline(SparklineKind kind, std::span<const std::optional<double>> values, Color color,
                                   bool markers, float w, float h) {
  if (!usable(w) || !usable(h) || values.empty()) return {};
  auto vals = render::sanitize_vals(values.first(std::min(values.size(), kMaxValues)));
  auto present = [](const std::optional<double>& v) { return v.has_value(); };
  if (std::none_of(vals.begin(), vals.end(), present)) return {};
  // The range starts from the first present value, not from 0, so a line over 5 to 9 uses the full
  // height.
  double lo = 0, hi = 0;
  bool first = true;
  for (const auto& v : vals) {
    if (!v) continue;
    lo = first ? *v : std::min(lo, *v);
    hi = first ? *v : std::max(hi, *v);
    first = false;
  }
  Frame f;
  f.m = std::clamp(h * 0.1f, 0.5f, 2.f);
  // The floor of 0.5 matters for tiny boxes: w = 1 less two margins of 0.5 would leave no width.
  f.W = w - 2 * f.m > 0.5f ? w - 2 * f.m : 0.5f;
  f.H = h - 2 * f.m > 0.5f ? h - 2 * f.m : 0.5f;
  std::vector<Prim> out;
  switch (kind) {
    case SparklineKind::Line:
      f.lo = lo;
      f.hi = hi;
      f.line = true;
      line(out, f, vals, color, markers, std::clamp(h * 0.08f, 1.f, 3.f));
      break;
    case SparklineKind::Column:
      // Columns need zero in their range as a baseline, so values of 5 to 9 are scaled over 0 to
      // 9.
      f.lo = std::min(lo, 0.0);
      f.hi = std::max(hi, 0.0);
      bars(out, f, vals, color, false);
      break;
    case SparklineKind::WinLoss:
      f.lo = -1;
      f.hi = 1;
      bars(out, f, vals, color, true);
      break;
  }
  return render::finalize(std::move(out), w, h);
}

}  // namespace chart::sparkline
