/*
 * Draws the first series as a treemap, with rectangles whose areas follow the values. treemap
 * keeps the positive values, sorts them largest first and scales them to the area of the box;
 * squarify then packs them into rows that stay as close to square as it can manage. Each item
 * carries its original index, so that colour, label and value can still be found after sorting.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/render.h"

namespace chart::render {

namespace {

constexpr std::size_t kMaxItems = 5000;

// Worst aspect ratio of a row with area sum s, largest area a_max and smallest a_min.
double worst(double side, double s, double a_max, double a_min) {
  // An empty row counts as infinitely bad, so adding an item to it is accepted.
  if (!(side > 0) || !(s > 0)) return std::numeric_limits<double>::infinity();
  const double side2 = side * side;
  // Areas 20 and 5 along a side of 10 form a strip 2.5 thick with lengths 8 and 2. Their ratios
  // are 3.2 and 1.25, and 3.2 is returned.
  return std::max(side2 * a_max / (s * s), (s * s) / (side2 * a_min));
}

}  // namespace

// Expects areas already scaled to the size of free. Rows are filled greedily and never reopened,
// and cells come out in the order of items.
std::vector<Cell> squarify(std::span<const std::pair<std::size_t, double>> items, Bx free) {
  std::vector<Cell> out;
  out.reserve(items.size());
  double fx = free.x, fy = free.y, fw = free.w, fh = free.h;
  std::size_t begin = 0;  // the row is items[begin, end)
  double sum = 0, a_max = 0, a_min = 0;
  // Places items[begin, end) along the shorter side of the free box, cuts that strip off and
  // starts a new row. In a 6 by 4 box, areas 6 and 6 form a column 3 wide with cells 2 high,
  // leaving 3 by 4.
  auto lay_row = [&](std::size_t end) {
    if (sum > 0) {
      if (fh <= fw) {
        const double cw = sum / std::max(fh, 0.000001);
        double y = fy;
        for (std::size_t j = begin; j < end; ++j) {
          const double h = items[j].second / std::max(cw, 0.000001);
          out.push_back({items[j].first, Bx{static_cast<float>(fx), static_cast<float>(y), static_cast<float>(cw),
                                            static_cast<float>(h)}});
          y += h;
        }
        fx += cw;
        // Rounding could take the remainder slightly below zero.
        fw = std::max(fw - cw, 0.0);
      } else {
        const double bh = sum / std::max(fw, 0.000001);
        double x = fx;
        for (std::size_t j = begin; j < end; ++j) {
          const double w = items[j].second / std::max(bh, 0.000001);
          out.push_back({items[j].first, Bx{static_cast<float>(x), static_cast<float>(fy), static_cast<float>(w),
                                            static_cast<float>(bh)}});
          x += w;
        }
        fy += bh;
        fh = std::max(fh - bh, 0.0);
      }
    }
    begin = end;
    sum = 0;
  };
  // Running sum, largest and smallest of the row keep each comparison constant-time.
  for (std::size_t i = 0; i < items.size();) {
    const double a = items[i].second;
    // A new row takes its first item untested, which guarantees progress after lay_row.
    if (begin == i) {
      sum = a, a_max = a, a_min = a;
      ++i;
      continue;
    }
    const double side = std::min(fw, fh);
    const double with = worst(side, sum + a, std::max(a_max, a), std::min(a_min, a));
    // An item joins if the worst ratio does not grow. With side 4, a row of 6 has 2.67; a second 6
    // gives 1.5 and joins, then a 4 would give 4 and is refused.
    if (with <= worst(side, sum, a_max, a_min)) {
      sum += a, a_max = std::max(a_max, a), a_min = std::min(a_min, a);
      ++i;
    } else {
      // i stays put, so the refused item opens the next row.
      lay_row(i);
    }
  }
  if (begin < items.size()) lay_row(items.size());
  return out;
}

void treemap(Ctx& ctx, bool data_labels, const ChartData& data, Bx rect) {
  if (data.series.empty()) return;
  const auto& s = data.series[0];
  std::vector<std::pair<std::size_t, double>> items;
  const std::size_t n = std::min(s.values.size(), kMaxItems);
  double total = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (s.values[i] && *s.values[i] > 0) items.emplace_back(i, *s.values[i]), total += *s.values[i];
  // Equal values keep their data order, so the layout is stable.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const double area = static_cast<double>(rect.w) * static_cast<double>(rect.h);
  if (!(area > 0) || !(total > 0) || !std::isfinite(total)) return;
  // A 200 by 100 box and a total of 50 give 400 per unit, so the value 5 covers 2,000.
  const double scale = area / total;
  for (auto& it : items) it.second *= scale;
  const auto cells = squarify(items, rect);

  const axis::Fmt fmt(s.number_format, data.date_system);
  ctx.prims.reserve(ctx.prims.size() + cells.size());
  for (const auto& cell : cells) {
    const Bx& b = cell.box;
    const Color c = point_color(data, cell.point);
    ctx.prims.push_back({Prim::Rect{b.x, b.y, b.w, b.h, 0, c, Stroke{kWhite, 1.5f}}});
    // Smaller cells keep their colour but get no text; a value line needs about twice this height.
    if (!(b.w > 24 && b.h > 14.4f)) continue;
    const Color tc = label_on(c);
    ctx.text(ctx.fit(cat_label(data.categories, cell.point), 9, b.w - 8), tc, HAnchor::Left, VAnchor::Top, b.x + 4,
             b.y + 4, 9);
    if (b.h > 28.8f && data_labels)
      ctx.text(ctx.fit(fmt.format(*s.values[cell.point]), 9, b.w - 8), tc, HAnchor::Left, VAnchor::Top, b.x + 4,
               b.y + 16.6f, 9);
  }
}

}  // namespace chart::render
