/*
 * Turns lists of points into polylines and keeps their length bounded. draw_runs cuts its input at
 * absent points and hands the runs to emit_run, which thins them with decimate and adds a straight
 * or a smoothed line to ctx.prims. cat_label stands apart and supplies category names.
 */
#include <algorithm>
#include <cmath>

#include "chart/render.h"

namespace chart::render {

// A slot past the end gets its number counted from 1: with 3 categories, k = 3 gives "4".
std::string cat_label(std::span<const std::string> categories, std::size_t k) {
  return k < categories.size() ? categories[k] : std::to_string(k + 1);
}

std::vector<Point> decimate(std::vector<Point> pts, std::size_t limit) {
  if (pts.size() <= limit) return pts;
  std::vector<Point> out;
  out.reserve(std::min(pts.size(), limit * 4 + 4));
  std::size_t i = 0;
  while (i < pts.size()) {
    const float col = std::floor(pts[i].x);
    std::size_t end = i + 1, lo = i, hi = i;
    while (end < pts.size() && std::floor(pts[end].x) == col) {
      if (pts[end].y < pts[lo].y) lo = end;
      if (pts[end].y > pts[hi].y) hi = end;
      ++end;
    }
    // First, lowest, highest and last of the column, in index order, each once.
    std::size_t pick[4] = {i, std::min(lo, hi), std::max(lo, hi), end - 1};
    // pts.size() is no valid index, so the first pick always goes in. The picks never descend, so
    // comparing with the previous one is enough to drop duplicates.
    std::size_t last = pts.size();
    for (std::size_t k : pick)
      if (k != last) out.push_back(pts[last = k]);
    i = end;
  }
  // Many narrow columns can still leave too much: with limit 2000, 10,000 points give step 2 and
  // about 5,000 remain.
  if (out.size() > 4 * limit) {
    const std::size_t step = out.size() / (2 * limit);
    std::vector<Point> thin;
    thin.reserve(out.size() / step + 2);
    for (std::size_t k = 0; k < out.size(); k += step) thin.push_back(out[k]);
    if (!(thin.back() == out.back())) thin.push_back(out.back());
    return thin;
  }
  return out;
}

namespace {

void emit_run(Ctx& ctx, std::vector<Point> run, Color color, const std::optional<Bx>& smooth, float width) {
  if (run.size() < 2) return;
  run = decimate(std::move(run), 2000);
  if (run.size() < 2) return;
  if (!smooth || run.size() < 3) {
    ctx.prims.push_back({Prim::Polyline{std::move(run), color, width, false}});
    return;
  }
  const std::size_t n = run.size();
  // Steps per segment, aimed at about 4000 points in all: 1000 points give 4, while 3 points stop
  // at the cap of 100.
  const std::size_t s = n > 4000 ? 1 : std::min<std::size_t>(4000 / n, 100);
  const Bx& r = *smooth;
  // The smoothed curve can swing past its points, so it is held inside the box.
  auto clamp = [&](Point p) {
    return Point{std::clamp(p.x, r.x, r.x + r.w), std::clamp(p.y, r.y, r.y + r.h)};
  };
  std::vector<Point> out;
  out.reserve((n - 1) * s + 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // At the ends a point stands in for its absent neighbour. With t = 0, f yields a1, so the
    // curve starts each segment on its own point.
    const Point p0 = run[i == 0 ? 0 : i - 1], p1 = run[i], p2 = run[i + 1], p3 = run[std::min(i + 2, n - 1)];
    for (std::size_t j = 0; j < s; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(s), t2 = t * t, t3 = t2 * t;
      auto f = [&](float a0, float a1, float a2, float a3) {
        return 0.5f * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 + (-a0 + 3 * a1 - 3 * a2 + a3) * t3);
      };
      out.push_back(clamp({f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)}));
    }
  }
  out.push_back(clamp(run.back()));
  ctx.prims.push_back({Prim::Polyline{std::move(out), color, width, false}});
}

}  // namespace

void draw_runs(Ctx& ctx, std::span<const std::optional<Point>> points, Color color, std::optional<Bx> smooth,
               float width) {
  std::vector<Point> run;
  for (const auto& p : points) {
    if (p) {
      run.push_back(*p);
      continue;
    }
    emit_run(ctx, std::move(run), color, smooth, width);
    // The move leaves run in an unspecified state; clearing makes it usable again.
    run.clear();
  }
  emit_run(ctx, std::move(run), color, smooth, width);
}

}  // namespace chart::render
