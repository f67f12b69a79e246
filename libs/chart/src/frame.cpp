/*
 * Lays out the axes around a plot and returns the box left for the data. frame() formats and
 * measures the labels first, takes margins from the area to suit them, and then appends gridlines,
 * axis lines and texts to ctx.prims. Value positions go through fraction(), so a chart that places
 * its data with the same scale and the returned box lines up with the ticks. Vertical and
 * horizontal layouts are separate branches; the horizontal one uses neither a secondary axis nor a
 * value-based x axis.
 */
#include <algorithm>
#include <cmath>

#include "chart/render.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::kMaxMeasured;
using shared::drawable;

constexpr float kLabelSize = 9;

void line(Ctx& ctx, float x0, float y0, float x1, float y1, Color c) {
  ctx.prims.push_back({Prim::Polyline{{{x0, y0}, {x1, y1}}, c, 0.75f, false}});
}

// Widths are taken at kLabelSize, the size frame() draws with; changing one without the other
// would make the margins wrong.
float widest(const Ctx& ctx, const std::vector<std::pair<double, std::string>>& labels) {
  float w = 0;
  for (const auto& l : labels) w = std::max(w, ctx.width(l.second, kLabelSize));
  return w;
}

// Measuring stops after kMaxMeasured labels to bound the cost. A wider label further on does not
// enlarge the margin, but frame() passes category texts through ctx.fit with the room they have.
float widest_cats(const Ctx& ctx, std::span<const std::string> cats) {
  float w = 0;
  const std::size_t n = std::min(cats.size(), kMaxMeasured);
  for (std::size_t i = 0; i < n; ++i) w = std::max(w, ctx.width(cats[i], kLabelSize));
  return w;
}

constexpr float kRow = 12.6f;          // one row of category labels
constexpr std::size_t kMaxLevels = 8;  // outer label rows drawn

float widest_groups(const Ctx& ctx, const std::vector<CatGroup>& groups) {
  float w = 0;
  const std::size_t n = std::min(groups.size(), kMaxMeasured);
  for (std::size_t i = 0; i < n; ++i) w = std::max(w, ctx.width(groups[i].label, kLabelSize));
  return w;
}

// The axis line sits at 0 when the scale spans it, else at the scale's minimum.
double base_of(const axis::Scale& s) { return s.min <= 0 && 0 <= s.max ? 0.0 : s.min; }

}  // namespace

// A non-empty text opens a group and the blanks after it extend that group. Slots past the end of
// the level count as blank, and slot 0 opens a group even when blank, so out.back() is valid and
// the counts add up to slots. For {"A", "", "B"} and 4 slots the result is A at 0 with count 2 and
// B at 2 with count 2.
std::vector<CatGroup> category_groups(std::span<const std::string> level, std::size_t slots) {
  std::vector<CatGroup> out;
  for (std::size_t k = 0; k < slots; ++k) {
    const std::string_view t = k < level.size() ? std::string_view(level[k]) : std::string_view();
    if (out.empty() || !t.empty()) out.push_back({t, k, 0});
    ++out.back().count;
  }
  return out;
}

// Maps a value to its share of the scale: on 0 to 50, 20 gives 0.4. Values off the scale may
// overshoot by half a plot length, so 200 gives 1.5 rather than 4, which keeps coordinates
// bounded. An empty or non-finite scale gives 0.
double fraction(const axis::Scale& scale, double v) {
  const double span = scale.max - scale.min;
  if (!std::isfinite(span) || !(span > 0) || !std::isfinite(v)) return 0;
  return std::clamp((v - scale.min) / span, -0.5, 1.5);
}

std::vector<std::pair<double, std::string>> ValAxis::labels() const {
  static const axis::Fmt kGeneral;
  const axis::Fmt& f = fmt ? *fmt : kGeneral;
  std::vector<std::pair<double, std::string>> out;
  for (double t : scale.ticks()) out.emplace_back(t, f.format(t, scale.step));
  return out;
}

// The box is returned even when drawable() rejects it, in which case nothing has been drawn;
// callers have to repeat that test before using it.
Bx frame(Ctx& ctx, Bx area, const XAxis& x_axis, const ValAxis& axis, const ValAxis* secondary, bool horizontal,
         bool gridlines) {
  const auto labels = axis.labels();
  const auto* cats = std::get_if<XAxis::Categories>(&x_axis.v);
  const auto* xvals = std::get_if<XAxis::Values>(&x_axis.v);
  const std::span<const std::string> cat_labels = cats ? cats->labels : std::span<const std::string>{};
  const std::size_t n = cat_labels.size();
  // Outer label rows, the one next to the leaf labels first.
  std::vector<std::vector<CatGroup>> outer;
  if (cats && n > 0)
    for (std::size_t j = 0; j < std::min(cats->outer.size(), kMaxLevels); ++j) {
      // Levels are read from the back, so the last one in cats->outer lands next to the leaf
      // labels. Beyond kMaxLevels it is the levels at the front that are left out.
      auto groups = category_groups(cats->outer[cats->outer.size() - 1 - j], n);
      // A level of more groups than can be measured keeps its row but draws nothing.
      if (groups.size() > kMaxMeasured) groups.clear();
      outer.push_back(std::move(groups));
    }
  const float outer_rows = static_cast<float>(outer.size());

  if (!horizontal) {
    std::vector<std::pair<double, std::string>> sec_labels;
    if (secondary) sec_labels = secondary->labels();
    std::vector<std::pair<double, std::string>> x_labels;
    if (xvals) x_labels = xvals->labels();

    // Six units pad the widest label, and the cap at 40% of the area keeps long labels from
    // squeezing out the plot.
    const float left = std::min(labels.empty() ? 6.f : widest(ctx, labels) + 6, area.w * 0.4f);
    float right = 4;
    if (secondary) {
      right = std::min(sec_labels.empty() ? 6.f : widest(ctx, sec_labels) + 6, area.w * 0.3f);
    } else if (xvals) {
      static const axis::Fmt kGeneral;
      const axis::Fmt& f = xvals->fmt ? *xvals->fmt : kGeneral;
      // The last x label is centred on the plot's right edge, so half its width sticks out and
      // needs room.
      right = std::min(ctx.width(f.format(xvals->scale.max, xvals->scale.step), kLabelSize) / 2, area.w * 0.2f);
    }
    // The 18.9 is 6.3 above the plot, half a row for the top tick's label, plus one 12.6 row below
    // it. The 4 covers the gap under the axis, and each outer level adds a row.
    const Bx p{area.x + left, area.y + 6.3f, area.w - left - right, area.h - 18.9f - 4 - kRow * outer_rows};
    if (!drawable(p)) return p;
    const float bottom = p.y + p.h;

    for (const auto& [tick, text] : labels) {
      // Y grows downwards, so the share is subtracted from the bottom: with bottom 210, height 200
      // and share 0.4 the tick is at 130.
      const float yy = static_cast<float>(bottom - p.h * fraction(axis.scale, tick));
      if (gridlines) line(ctx, p.x, yy, p.x + p.w, yy, kGridColor);
      ctx.text(text, kTextColor, HAnchor::Right, VAnchor::Middle, p.x - 4, yy, kLabelSize);
    }
    if (secondary)
      for (const auto& [tick, text] : sec_labels) {
        const float yy = static_cast<float>(bottom - p.h * fraction(secondary->scale, tick));
        ctx.text(text, kTextColor, HAnchor::Left, VAnchor::Middle, p.x + p.w + 4, yy, kLabelSize);
      }
    const float yb = static_cast<float>(bottom - p.h * fraction(axis.scale, base_of(axis.scale)));
    line(ctx, p.x, yb, p.x + p.w, yb, kAxisColor);

    if (cats) {
      const float band = p.w / static_cast<float>(std::max<std::size_t>(n, 1));
      const float m = widest_cats(ctx, cat_labels);
      // Labels are thinned until the widest fits its share of bands. A widest label of 34 with
      // bands of 15 gives ceil(40 / 15) = 3, so categories 0, 3, 6 are written.
      double k = std::ceil((m + 6) / std::max(band, 0.001f));
      k = std::min(k, static_cast<double>(n));
      // With no categories the cap above yields 0, and a step has to be at least 1.
      if (k == 0) k = 1;
      const std::size_t step = static_cast<std::size_t>(k);
      for (std::size_t i = 0; i < n; i += step)
        ctx.text(ctx.fit(cat_labels[i], kLabelSize, band * static_cast<float>(step) - 2), kTextColor, HAnchor::Center,
                 VAnchor::Top, p.x + band * (static_cast<float>(i) + 0.5f), bottom + 3, kLabelSize);
      // Outer rows: each group's label centred under its slots, a divider at its edges.
      for (std::size_t j = 0; j < outer.size(); ++j) {
        const float row_y = bottom + 3 + kRow * static_cast<float>(j + 1);
        for (const auto& g : outer[j]) {
          const float x0 = p.x + band * static_cast<float>(g.first), gw = band * static_cast<float>(g.count);
          // Dividers start at the axis and not at their own row, so those of an outer level also
          // cut through the rows nearer the plot.
          line(ctx, x0, bottom, x0, row_y + kRow - 3, kAxisColor);
          ctx.text(ctx.fit(g.label, kLabelSize, gw - 2), kTextColor, HAnchor::Center, VAnchor::Top, x0 + gw / 2, row_y,
                   kLabelSize);
        }
        line(ctx, p.x + p.w, bottom, p.x + p.w, row_y + kRow - 3, kAxisColor);
      }
    } else if (xvals) {
      const float m = x_labels.empty() ? 6.f : widest(ctx, x_labels) + 6;
      const float cell = p.w / static_cast<float>(std::max<std::size_t>(x_labels.size(), 1));
      // Here skip counts the labels left out between two written ones: m of 30 over cells of 12
      // gives 2, so every third is drawn. The limit of 1e6 is applied before the cast to an
      // integer.
      const double skip = std::max(std::ceil(m / std::max(cell, 0.001f)) - 1, 0.f);
      const std::size_t every = static_cast<std::size_t>(std::min(skip, 1e6)) + 1;
      for (std::size_t i = 0; i < x_labels.size(); i += every)
        ctx.text(x_labels[i].second, kTextColor, HAnchor::Center, VAnchor::Top,
                 static_cast<float>(p.x + p.w * fraction(xvals->scale, x_labels[i].first)), bottom + 3, kLabelSize);
      // The vertical axis line marks x = 0 and is left out when the scale does not reach it.
      if (xvals->scale.min <= 0 && 0 <= xvals->scale.max) {
        const float x0 = static_cast<float>(p.x + p.w * std::min(fraction(xvals->scale, 0), 1.5));
        line(ctx, x0, p.y, x0, bottom, kAxisColor);
      }
    }
    return p;
  }

  // Bars: categories up the left side, values along the bottom.
  // Label columns right to left: the leaf labels, then each outer level; shrunk together
  // when they would take more than the margin allows.
  std::vector<float> cols{n == 0 ? 6.f : widest_cats(ctx, cat_labels) + 6};
  for (const auto& groups : outer) cols.push_back(widest_groups(ctx, groups) + 6);
  float wanted = 0;
  for (float c : cols) wanted += c;
  const float left = std::min(wanted, area.w * 0.35f);
  if (wanted > left && wanted > 0)
    for (float& c : cols) c *= left / wanted;
  const float right = std::min(labels.empty() ? 0.f : ctx.width(labels.back().second, kLabelSize) / 2, area.w * 0.2f);
  const Bx p{area.x + left, area.y + 2, area.w - left - (right + 2), area.h - 12.6f - 6};
  if (!drawable(p)) return p;
  const float bottom = p.y + p.h;

  const float cell = p.w / static_cast<float>(std::max<std::size_t>(labels.size(), 1));
  const double k = std::max(1.0, static_cast<double>(std::ceil((widest(ctx, labels) + 6) / std::max(cell, 0.001f))));
  const std::size_t every = static_cast<std::size_t>(std::min(k, 1e6));
  for (std::size_t j = 0; j < labels.size(); ++j) {
    const float xx = static_cast<float>(p.x + p.w * fraction(axis.scale, labels[j].first));
    // Gridlines are drawn at each tick, while the texts are thinned by `every`.
    if (gridlines) line(ctx, xx, p.y, xx, bottom, kGridColor);
    if (j % every == 0) ctx.text(labels[j].second, kTextColor, HAnchor::Center, VAnchor::Top, xx, bottom + 3, kLabelSize);
  }
  const float xb = static_cast<float>(p.x + p.w * fraction(axis.scale, base_of(axis.scale)));
  line(ctx, xb, p.y, xb, bottom, kAxisColor);

  if (cats) {
    // Categories are stacked from the bottom up, so index 0 is the lowest band.
    const float band = p.h / static_cast<float>(std::max<std::size_t>(n, 1));
    const double c = std::ceil(12.6f / std::max(band, 0.001f));
    // Bands of 5 give ceil(2.52) = 3, hence 2 labels skipped after each one drawn. The test for 0
    // keeps the unsigned subtraction from wrapping.
    const std::size_t skip = c == 0 ? 0 : static_cast<std::size_t>(std::min(c, static_cast<double>(std::max<std::size_t>(n, 1)))) - 1;
    // Half a unit of slack: the column was sized by the widest label, which must still fit
    // though the width came back through a sum of floats.
    for (std::size_t i = 0; i < n; i += skip + 1)
      ctx.text(ctx.fit(cat_labels[i], kLabelSize, cols[0] - 6 + 0.5f), kTextColor, HAnchor::Right, VAnchor::Middle,
               p.x - 4, bottom - band * (static_cast<float>(i) + 0.5f), kLabelSize);
    // Right-hand side of the column being drawn. It moves left by col_w only after a level's
    // dividers and labels are done, since they are placed from it.
    float edge = p.x - cols[0];
    for (std::size_t j = 0; j < outer.size(); ++j) {
      const float col_w = cols[j + 1];
      for (const auto& g : outer[j]) {
        const float y0 = bottom - band * static_cast<float>(g.first), gh = band * static_cast<float>(g.count);
        line(ctx, edge - col_w + 3, y0, p.x, y0, kAxisColor);
        ctx.text(ctx.fit(g.label, kLabelSize, col_w - 6 + 0.5f), kTextColor, HAnchor::Right, VAnchor::Middle, edge - 4,
                 y0 - gh / 2, kLabelSize);
      }
      // Dividers sit at the lower edge of each group, so the top of the plot needs its own closing
      // line.
      line(ctx, edge - col_w + 3, p.y, p.x, p.y, kAxisColor);
      edge -= col_w;
    }
  }
  return p;
}

}  // namespace chart::render
