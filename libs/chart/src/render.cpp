/*
 * Lays out a whole chart and returns its drawing primitives. render checks the size, takes a
 * sanitised copy of the data if needed, then lets the title, the legend and the axis titles cut
 * their room from one shared Area, in that order, before the chart kind's routine draws into what
 * is left. The routines append to ctx.prims; texts may hold line feeds until break_lines splits
 * them at the end. The remaining functions supply measuring, colours, swatches, markers and legend
 * entries.
 */
#include "chart/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "chart/resolve.h"
#include "chart/trend.h"
#include "model/style.h"
#include "render_shared.h"

namespace chart::render {

namespace {

using model::features::ChartKind;
using model::features::LegendPos;
using shared::drawable;
// Layout keeps to the limits resolution keeps to.
using resolve::kMaxSeries;
using resolve::kMaxTrendlines;
using resolve::kMaxValues;

// Shared by is_clean and sanitize, which have to apply the same limit.
constexpr std::size_t kMaxCategories = 100000;
constexpr std::size_t kMaxPointEntries = 20000;
// Bounds the work of Ctx::fit: a shortened text keeps fewer than 400 characters, however long the
// original.
constexpr std::size_t kMaxFitChars = 400;
constexpr std::size_t kMaxMarkers = 5000;
constexpr float kLegendRow = 14.4f;
constexpr float kLegendGap = 11.7f;
constexpr float kAxisTitleBand = 16.f;

// NaN, infinite and negative measurements count as 0, so they can't spread into the layout.
float clean_width(float w) { return std::isfinite(w) && w >= 0 ? w : 0.f; }

// Byte offsets of the first characters (Unicode scalar values) of UTF-8 text.
std::vector<std::size_t> char_starts(std::string_view s, std::size_t max) {
  // Bytes of the form 10xxxxxx continue a character and are skipped: a one-byte letter followed by
  // a two-byte one gives the offsets 0 and 1.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size() && out.size() < max; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  return out;
}

Swatch swatch_for(ChartKind k) {
  switch (k) {
    case ChartKind::Line:
    case ChartKind::LineStacked:
    case ChartKind::ScatterLines:
    case ChartKind::Radar: return Swatch::Line;
    case ChartKind::LineMarkers: return Swatch::LineMarker;
    case ChartKind::Scatter:
    case ChartKind::Bubble: return Swatch::Marker;
    default: return Swatch::Square;
  }
}


// Free area of the chart box while the title, legend and axis titles take their room.
struct Area {
  // Whoever takes room from the top or left has to move that edge and shrink the size as well;
  // room at the bottom or right only shrinks the size.
  float left, top, w, h;
};

// Draws the legend and takes its room out of `a`. It uses `pad` as the left edge of the area, so
// it has to run before anything moves a.left. Entries that find no room are left out.
void draw_legend(Ctx& ctx, const std::vector<LegendEntry>& entries, LegendPos pos, float pad, Area& a) {
  if (entries.empty() || !drawable(a.w, a.h)) return;
  // An entry takes the room of all its lines: a row for the first, a line step for each
  // further one, its swatch beside their middle.
  std::vector<float> natural, tall;
  natural.reserve(entries.size());
  tall.reserve(entries.size());
  for (const auto& e : entries) {
    const auto lines = shared::text_lines(e.label);
    float widest = 0;
    for (const auto line : lines) widest = std::max(widest, ctx.width(line, 9));
    natural.push_back(swatch_extent(e.swatch) + widest);
    // Letters that step further take a taller row as well.
    const float step = ctx.measure.line_step(9), k = step > 0 ? shared::line_step(ctx.measure, 9, e.label) / step : 1;
    // With a line step of 10, two lines take 14.4 + 10 = 24.4; letters with a step 1.4 times as
    // large make that 34.16.
    tall.push_back(k * (kLegendRow + step * static_cast<float>(lines.size() - 1)));
  }
  auto entry = [&](std::size_t i, float x, float top, float ew) {
    const auto& e = entries[i];
    const float ext = swatch_extent(e.swatch), cy = top + tall[i] / 2;
    draw_swatch(ctx, e.swatch, e.color, x, cy);
    const auto lines = shared::text_lines(e.label);
    std::string label;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (k > 0) label += '\n';
      // The half unit of slack absorbs rounding: an entry at its natural width would otherwise
      // risk being cut when the swatch is added and subtracted again.
      label += ctx.fit(lines[k], 9, std::max(ew - ext, 0.f) + 0.5f);
    }
    // A label whose lines all came out empty consists of line feeds only; its swatch is already
    // drawn and stays.
    if (label.find_first_not_of('\n') == std::string::npos) return;
    ctx.text(label, kTextColor, HAnchor::Left, VAnchor::Middle, x + ext, cy, 9);
  };
  if (pos == LegendPos::Left || pos == LegendPos::Right) {
    // The column is as wide as its widest entry but takes at most 35 % of the width; longer labels
    // are shortened to fit.
    const float cw = std::min(*std::max_element(natural.begin(), natural.end()), a.w * 0.35f);
    // Counts the entries that fit from the top. The first is taken even if it is taller than the
    // area, so the legend never comes out empty.
    std::size_t rows = 0;
    float used = 0;
    while (rows < entries.size() && (rows == 0 || used + tall[rows] <= a.h)) used += tall[rows++];
    float y = a.top + std::max(0.f, a.h - used) * 0.5f;
    const float x = pos == LegendPos::Right ? pad + a.w - cw : pad;
    for (std::size_t i = 0; i < rows; ++i) {
      entry(i, x, y, cw);
      y += tall[i];
    }
    // The 8 units keep the plot clear of the legend. On the right only the width shrinks; on the
    // left the edge moves too.
    a.w -= cw + 8;
    if (pos == LegendPos::Left) a.left = pad + cw + 8;
    return;
  }
  // Rows are collected before drawing, because a legend at the bottom needs its full height to
  // find its top.
  struct Row {
    std::vector<std::size_t> items;
    float width = 0, height = 0;
  };
  std::vector<Row> rows;
  float legend_h = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Capped at the area's width, so a single entry always fits a row of its own.
    const float ew = std::min(natural[i], a.w);
    // Fills rows greedily: in a width of 200, entries of 90 make 90, then 191.7 with the gap of
    // 11.7; a third would reach 293.4 and starts a new row.
    if (rows.empty() || (!rows.back().items.empty() && rows.back().width + kLegendGap + ew > a.w)) {
      // Rows past 30 % of the room are left out; the first always shows.
      if (!rows.empty() && legend_h + tall[i] > std::max(a.h * 0.3f, kLegendRow)) break;
      rows.emplace_back();
    }
    Row& r = rows.back();
    r.width += (r.items.empty() ? 0 : kLegendGap) + ew;
    r.items.push_back(i);
    // Only the growth of the row counts: an entry of 25.4 joining a row of 14.4 adds 11, and a
    // lower one adds nothing.
    legend_h += std::max(tall[i] - r.height, 0.f);
    r.height = std::max(r.height, tall[i]);
  }
  const float ltop = pos == LegendPos::Bottom ? a.top + a.h - legend_h : a.top;
  float top = ltop;
  for (const Row& row : rows) {
    float sum = 0;
    for (std::size_t i : row.items) sum += std::min(natural[i], a.w);
    // Centres the row by its entries and the gaps between them, one gap fewer than entries.
    float x = pad + std::max(0.f, a.w - (sum + kLegendGap * static_cast<float>(row.items.size() - 1))) * 0.5f;
    for (std::size_t i : row.items) {
      const float ew = std::min(natural[i], a.w);
      // Entries of a row share its middle.
      entry(i, x, top + (row.height - tall[i]) / 2, ew);
      x = x + ew + kLegendGap;
    }
    top += row.height;
  }
  // The plot keeps 4 units away from the legend; for a legend at the bottom a.top stays where it
  // is.
  a.h -= legend_h + 4;
  if (pos == LegendPos::Top) a.top += legend_h + 4;
}

// Whether the data already is its own sanitised copy, so layout can read it in place.
bool is_clean(const ChartData& d) {
  // NaN fails both comparisons, so the negated range test rejects it along with infinities and
  // values beyond 1e300. Absent values pass.
  auto clean = [](const std::vector<std::optional<double>>& v) {
    if (v.size() > kMaxValues) return false;
    for (const auto& x : v)
      if (x && !(*x >= -1e300 && *x <= 1e300)) return false;
    return true;
  };
  // The limits here mirror the cuts in sanitize. A cut made there but not tested here would let
  // oversized data reach the layout uncopied.
  if (d.categories.size() > kMaxCategories || d.series.size() > kMaxSeries) return false;
  for (const auto& level : d.category_levels)
    if (level.size() > kMaxCategories) return false;
  for (const auto& s : d.series) {
    if (s.trendlines.size() > kMaxTrendlines || !clean(s.values)) return false;
    if ((s.x_values && !clean(*s.x_values)) || (s.bubble_sizes && !clean(*s.bubble_sizes))) return false;
  }
  return true;
}

// A title's lines, each fitted to `max_w` on its own, joined again for break_lines to place
// one below the other; `extra` is the room the lines after the first take. A further line
// is shown while `first` (the first line's band) and the steps down to it stay within `room`.
struct Titled {
  std::string text;
  float extra = 0;
};
Titled titled(const Ctx& ctx, std::string_view title, float size, float max_w, float first, float room) {
  const auto lines = shared::text_lines(title);
  const float step = shared::line_step(ctx.measure, size, title);
  // The first line is shown whatever the room. With a first band of 18.2, a step of 17 and room
  // 60, the third line ends at 52.2 and still fits, the fourth would need 69.2; extra is then 34.
  std::size_t shown = 1;
  while (shown < lines.size() && first + step * static_cast<float>(shown) <= room) ++shown;
  Titled out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out.text += '\n';
    out.text += ctx.fit(lines[i], size, max_w);
  }
  // If no line keeps a character, only line feeds are left; clearing them lets callers test for an
  // empty text. The extra room is still reported.
  if (out.text.find_first_not_of('\n') == std::string::npos) out.text.clear();
  out.extra = step * static_cast<float>(shown - 1);
  return out;
}

}  // namespace

// Kinds not listed count as having axis titles, so a new kind without them has to be added here or
// render will reserve bands for it.
bool has_axis_titles(model::features::ChartKind k) {
  switch (k) {
    case model::features::ChartKind::Pie:
    case model::features::ChartKind::Doughnut:
    case model::features::ChartKind::Radar:
    case model::features::ChartKind::Funnel:
    case model::features::ChartKind::Treemap:
    case model::features::ChartKind::Sunburst: return false;
    default: return true;
  }
}

// Layout should measure through this rather than through measure directly, since it filters
// unusable widths.
float Ctx::width(std::string_view text, float size) const { return clean_width(measure.text_width(text, false, size)); }

// The text may hold line feeds: it stays one primitive until break_lines spreads it around the
// anchor. It is always upright; turned text has to be pushed directly.
void Ctx::text(std::string_view text, Color color, HAnchor h, VAnchor v, float x, float y, float size) {
  if (text.empty()) return;
  prims.push_back({Prim::Text{std::string(text), x, y, size, color, 0, false, h, v}});
}

// Returns the text unchanged if it fits, else the longest prefix that fits together with an
// ellipsis, or an empty string if not even one character does. Cuts fall between characters, never
// inside a UTF-8 sequence.
std::string Ctx::fit(std::string_view text, float size, float max_w) const {
  if (width(text, size) <= max_w) return std::string(text);
  const auto starts = char_starts(text, kMaxFitChars);
  // The first k characters plus the ellipsis; starts[k] is the byte where character k begins, so
  // it is also where the prefix ends.
  auto candidate = [&](std::size_t k) {
    std::string c(text.substr(0, k < starts.size() ? starts[k] : text.size()));
    return c + "…";
  };
  // Widths grow with the prefix, so the longest fitting prefix is found by bisection.
  std::size_t lo = 0, hi = starts.empty() ? 0 : starts.size() - 1;  // candidates 1..hi
  // lo is the longest prefix known to fit, and those above hi are known not to. mid is rounded up
  // so that lo moves on: with lo = 3 and hi = 4, rounding down would try 3 again without end.
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo + 1) / 2;
    if (width(candidate(mid), size) <= max_w)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo == 0 ? std::string() : candidate(lo);
}

// Replaces texts that hold line feeds by one text per line, in the place of the original so the
// drawing order stays. The pieces keep the anchor, size, colour and angle.
std::vector<Prim> break_lines(std::vector<Prim> prims, const Measure& measure) {
  const auto broken = [](const Prim& p) {
    const auto* t = std::get_if<Prim::Text>(&p.v);
    return t && t->text.find('\n') != std::string::npos;
  };
  if (std::ranges::none_of(prims, broken)) return prims;
  std::vector<Prim> out;
  out.reserve(prims.size());
  for (Prim& p : prims) {
    if (!broken(p)) {
      out.push_back(std::move(p));
      continue;
    }
    const auto& t = std::get<Prim::Text>(p.v);
    const auto lines = shared::text_lines(t.text);
    const float step = shared::line_step(measure, t.size, t.text), n = static_cast<float>(lines.size() - 1);
    // Offset of the first line from the anchor, so that the block as a whole is aligned: three
    // lines with step 12 start at 0 for Top, -12 for Middle and -24 for Bottom.
    const float first = t.valign == VAnchor::Top ? 0 : t.valign == VAnchor::Middle ? -step * n / 2 : -step * n;
    // Down the turned text: (0, 1) turned by the angle.
    const float dx = -std::sin(t.angle), dy = std::cos(t.angle);
    // For a text turned by -π/2, dx is 1 and dy is 0, so further lines move to the right.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A blank line draws nothing but keeps its step, as the offset comes from i.
      if (lines[i].empty()) continue;
      Prim::Text line = t;
      line.text = std::string(lines[i]);
      const float along = first + step * static_cast<float>(i);
      line.x += dx * along;
      line.y += dy * along;
      out.push_back({std::move(line)});
    }
  }
  return out;
}

// Weighs the channels by how bright they look: pure red (255, 0, 0) gives about 76 and takes white
// text, yellow (255, 255, 0) gives about 226 and takes dark text.
Color label_on(Color fill) {
  const float b = 0.299f * fill.r + 0.587f * fill.g + 0.114f * fill.b;
  return b < 150 ? kWhite : kDarkText;
}

// Absent values and NaN are passed over. If nothing is left, lo stays above hi and the result is
// {0, 0}; equal values give a range of zero width.
std::pair<double, double> value_range(std::span<const SeriesData> series) {
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& s : series)
    for (const auto& v : s.values)
      if (v && !std::isnan(*v)) lo = std::min(lo, *v), hi = std::max(hi, *v);
  if (lo > hi) return {0, 0};
  return {lo, hi};
}

// The swatch plus a gap of 4 before the label: 7.2 + 4 for a square, 14.4 + 4 for the others.
// These have to follow the sizes in draw_swatch.
float swatch_extent(Swatch s) { return s == Swatch::Square ? 11.2f : 18.4f; }

// x is the left edge and y the vertical middle. A lone marker is centred in the 14.4 units a line
// would take, so labels start at the same x for both.
void draw_swatch(Ctx& ctx, Swatch s, Color color, float x, float y) {
  switch (s) {
    case Swatch::Square: ctx.prims.push_back({Prim::Rect{x, y - 3.6f, 7.2f, 7.2f, 0, color, std::nullopt}}); break;
    case Swatch::Line:
    case Swatch::LineMarker:
      ctx.prims.push_back({Prim::Polyline{{{x, y}, {x + 14.4f, y}}, color, 2, false}});
      if (s == Swatch::LineMarker) ctx.prims.push_back({Prim::Circle{x + 7.2f, y, 2.52f, color, std::nullopt}});
      break;
    case Swatch::Marker: ctx.prims.push_back({Prim::Circle{x + 7.2f, y, 2.88f, color, std::nullopt}}); break;
  }
}

// Only point 0 takes the series' own colour; point 36 wraps round to palette entry 0, which may
// differ from it.
Color point_color(const ChartData& data, std::size_t i) {
  if (i == 0 && !data.series.empty()) return data.series[0].color;
  // The palette repeats every 36 points; tinting per point costs charts of 20,000 slices.
  static const auto kPalette = [] {
    const model::style::Theme theme{};
    std::array<Color, 36> out;
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = shared::accent_color(theme, k);
    return out;
  }();
  return kPalette[i % 36];
}

// Lists the entries in legend order: points for the kinds coloured by point, otherwise the series
// and, after all of them, their trendlines. An empty list makes draw_legend take no room.
std::vector<LegendEntry> legend_entries(const model::features::Chart& chart, const ChartData& data) {
  std::vector<LegendEntry> out;
  if (chart.legend == LegendPos::None) return out;
  switch (chart.kind) {
    case ChartKind::Pie:
    case ChartKind::Doughnut:
    case ChartKind::Treemap:
    case ChartKind::Sunburst: {
      if (data.series.empty()) return out;
      const std::size_t n = std::min(data.series[0].values.size(), kMaxPointEntries);
      out.reserve(n);
      for (std::size_t i = 0; i < n; ++i) out.push_back({cat_label(data.categories, i), point_color(data, i), Swatch::Square});
      return out;
    }
    case ChartKind::Histogram:
    case ChartKind::Funnel:
    case ChartKind::Stock: return out;
    // These boxes are coloured by their role, not by series or point, so three fixed entries
    // explain them.
    case ChartKind::Waterfall:
      if (!data.series.empty())
        out = {{"Increase", shared::kIncrease, Swatch::Square},
               {"Decrease", shared::kDecrease, Swatch::Square},
               {"Total", data.series[0].color, Swatch::Square}};
      return out;
    default: break;
  }
  const bool combo = chart.kind == ChartKind::Combo;
  // In a combo chart the series carry their own kinds; one that itself says Combo is treated as a
  // line.
  auto own = [&](const SeriesData& s) { return s.kind == ChartKind::Combo ? ChartKind::Line : s.kind; };
  const std::size_t n = std::min(data.series.size(), kMaxSeries);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = data.series[i];
    out.push_back({s.name, s.color, swatch_for(combo ? own(s) : chart.kind)});
  }
  // A combo chart goes on regardless, because there the question is settled for each series in the
  // loop below.
  if (chart.kind != ChartKind::Combo && !takes_trendlines(chart.kind)) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = data.series[i];
    if (combo && (own(s) == ChartKind::Combo || !takes_trendlines(own(s)))) continue;
    const std::size_t m = std::min(s.trendlines.size(), kMaxTrendlines);
    for (std::size_t t = 0; t < m; ++t) {
      const auto& td = s.trendlines[t];
      out.push_back({td.trendline.name ? *td.trendline.name : trend::auto_name(td.trendline.kind, s.name), td.color,
                     Swatch::Line});
    }
  }
  return out;
}

// Draws circles at the present points, thinning out those that crowd together. The first point in
// a cell wins, and only drawn markers count towards the limit of 5000.
void draw_markers(Ctx& ctx, std::span<const std::optional<Point>> points, Color color) {
  std::unordered_set<std::uint64_t> cells;
  std::size_t drawn = 0;
  for (const auto& p : points) {
    if (drawn >= kMaxMarkers) break;
    if (!p) continue;
    // Cells of 2 x 2 units: a second marker in the same cell would not show.
    auto cell = [](float v) {
      // Converting a float outside the integer's range is undefined, so such values are pinned to
      // the ends first. The negated test catches NaN, which would pass an ordinary less-than.
      float t = std::trunc(v * 0.5f);
      if (!(t >= -2147483648.f)) return std::int32_t(INT32_MIN);  // NaN too
      if (t >= 2147483647.f) return std::int32_t(INT32_MAX);
      return static_cast<std::int32_t>(t);
    };
    // Packs both cells into one key: x = 101, y = 7 gives cells 50 and 3. Going through uint32_t
    // keeps the sign of a negative y from spilling into the half that holds x.
    const std::uint64_t key = (std::uint64_t(std::uint32_t(cell(p->x))) << 32) | std::uint32_t(cell(p->y));
    if (!cells.insert(key).second) continue;
    ctx.prims.push_back({Prim::Circle{p->x, p->y, 3.5f, color, Stroke{kWhite, 0.75f}}});
    ++drawn;
  }
}

// Copies the data with its lists cut to the limits and its numbers passed through sanitize_vals.
// Fields are copied one by one, so a new field has to be added here or it is lost whenever
// is_clean turns the data down.
ChartData sanitize(const ChartData& data) {
  ChartData out;
  out.date_system = data.date_system;
  out.title = data.title;
  out.x_title = data.x_title;
  out.y_title = data.y_title;
  out.x_format = data.x_format;
  out.y_format = data.y_format;
  auto first_categories = [](const std::vector<std::string>& v) {
    return std::vector<std::string>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), kMaxCategories)));
  };
  out.categories = first_categories(data.categories);
  for (const auto& level : data.category_levels) out.category_levels.push_back(first_categories(level));
  const std::size_t n = std::min(data.series.size(), kMaxSeries);
  out.series.reserve(n);
  auto first = [](const std::vector<std::optional<double>>& v) {
    return sanitize_vals(std::span(v).first(std::min(v.size(), kMaxValues)));
  };
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = data.series[i];
    SeriesData c;
    c.name = s.name;
    c.number_format = s.number_format;
    c.color = s.color;
    c.secondary = s.secondary;
    c.smooth = s.smooth;
    c.kind = s.kind;
    c.values = first(s.values);
    // Absent lists stay absent rather than becoming empty, so the two cases remain distinct.
    if (s.x_values) c.x_values = first(*s.x_values);
    if (s.bubble_sizes) c.bubble_sizes = first(*s.bubble_sizes);
    c.trendlines.assign(s.trendlines.begin(),
                        s.trendlines.begin() + static_cast<std::ptrdiff_t>(std::min(s.trendlines.size(), kMaxTrendlines)));
    out.series.push_back(std::move(c));
  }
  return out;
}

// A width or height that is not finite, is below 1 or is above ten million yields no primitives at
// all. Otherwise the result holds at least the background passed to finalize, even for data
// without series.
std::vector<Prim> render(const model::features::Chart& chart, const ChartData& input, const Measure& measure,
                         float width, float height) {
  auto usable = [](float v) { return std::isfinite(v) && v >= 1 && v <= 10'000'000.f; };
  if (!usable(width) || !usable(height)) return {};
  // Resolved data is usually clean already; copying 100,000 categories per paint is not free.
  std::optional<ChartData> copy;
  if (!is_clean(input)) copy = sanitize(input);
  // Refers either to the copy or to the caller's data, so `copy` has to live as long as `data` is
  // used.
  const ChartData& data = copy ? *copy : input;
  Ctx ctx(measure);
  ctx.prims.push_back({Prim::Rect{0, 0, width, height, 0, kWhite, Stroke{kGridColor, 1}}});

  // A chart of 400 x 200 gets a margin of 8; the clamp keeps tiny charts at 2 and large ones at
  // 10.
  const float pad = std::clamp(std::min(width, height) * 0.04f, 2.f, 10.f);
  Area a{pad, pad, width - 2 * pad, height - 2 * pad};

  // The data's title takes precedence over the chart's. A title that is set but blank still
  // counts, so it suppresses the fallback to the name of a single series.
  const auto& chart_title = data.title ? data.title : chart.title;
  std::string title = chart_title ? std::string(shared::trim_ascii(*chart_title)) : std::string();
  if (!chart_title && data.series.size() == 1) title = data.series[0].name;
  if (!title.empty()) {
    // A height of 100 gives size 12; from about 117 upwards it stays at 14, and it never drops
    // below 4.
    const float size = std::max(std::min(height * 0.12f, 14.f), 4.f);
    // Lines past half the chart's height are left out.
    const Titled t = titled(ctx, title, size, a.w, size * 1.3f, height / 2 - pad);
    ctx.text(t.text, kTextColor, HAnchor::Center, VAnchor::Top, width / 2, pad, size);
    const float band = size * 1.3f + 4 + t.extra;
    a.top += band;
    a.h -= band;
  }

  // Comes after the title, so the legend lies below it, and before the axis titles, which then
  // centre on the plot alone.
  draw_legend(ctx, legend_entries(chart, data), chart.legend, pad, a);

  // Without series or room the chart ends here, with its frame and whatever title and legend were
  // drawn.
  if (drawable(a.w, a.h) && !data.series.empty()) {
    if (has_axis_titles(chart.kind)) {
      const auto& x_title = data.x_title ? data.x_title : chart.x_title;
      const auto& y_title = data.y_title ? data.y_title : chart.y_title;
      // An axis title takes a band of 16 for its first line and a line step for each
      // further one, so its lines keep clear of the axis labels; lines past half the
      // plot's height or width are left out.
      std::string under = x_title ? std::string(shared::trim_ascii(*x_title)) : std::string();
      std::string beside = y_title ? std::string(shared::trim_ascii(*y_title)) : std::string();
      // Bars lie across: the category axis stands at the left and the values along the
      // bottom, each title beside its own axis.
      if (chart.kind == ChartKind::BarClustered || chart.kind == ChartKind::BarStacked ||
          chart.kind == ChartKind::BarStacked100)
        std::swap(under, beside);
      if (!under.empty()) {
        const Titled t = titled(ctx, under, 10, a.w, kAxisTitleBand, a.h / 2);
        ctx.text(t.text, kTextColor, HAnchor::Center, VAnchor::Bottom, a.left + a.w * 0.5f, a.top + a.h, 10);
        // The height shrinks before the other title is placed, so that one is fitted to and
        // centred on the remaining height.
        a.h -= kAxisTitleBand + t.extra;
      }
      if (!beside.empty()) {
        const Titled t = titled(ctx, beside, 10, a.h, kAxisTitleBand, a.w / 2);
        // Pushed directly because Ctx::text can't turn text. Turned by -π/2 with a Top anchor, its
        // first line starts at the left edge and further lines move towards the plot.
        if (!t.text.empty())
          ctx.prims.push_back({Prim::Text{t.text, a.left, a.top + a.h * 0.5f, 10, kTextColor,
                                          -std::numbers::pi_v<float> / 2, false, HAnchor::Center, VAnchor::Top}});
        a.w -= kAxisTitleBand + t.extra;
        a.left += kAxisTitleBand + t.extra;
      }
    }
    // Checked again, since the axis titles may have used up the room.
    if (drawable(a.w, a.h)) {
      const Bx plot{a.left, a.top, a.w, a.h};
      switch (chart.kind) {
        case ChartKind::ColumnClustered:
        case ChartKind::ColumnStacked:
        case ChartKind::ColumnStacked100:
        case ChartKind::Line:
        case ChartKind::LineMarkers:
        case ChartKind::LineStacked:
        case ChartKind::Area:
        case ChartKind::AreaStacked:
        case ChartKind::Combo: cartesian(ctx, chart, data, plot, false); break;
        // The bar kinds share the routine of the column kinds and differ in the last argument.
        case ChartKind::BarClustered:
        case ChartKind::BarStacked:
        case ChartKind::BarStacked100: cartesian(ctx, chart, data, plot, true); break;
        case ChartKind::Scatter:
        case ChartKind::ScatterLines:
        case ChartKind::Bubble: scatter(ctx, chart, data.series, plot, data.date_system); break;
        case ChartKind::Pie: circular(ctx, data, plot, 0, chart.data_labels, false); break;
        case ChartKind::Doughnut: circular(ctx, data, plot, 0.5f, chart.data_labels, false); break;
        case ChartKind::Sunburst: circular(ctx, data, plot, 0.2f, false, true); break;
        case ChartKind::Waterfall: waterfall(ctx, chart.data_labels, chart.gridlines, data, plot); break;
        case ChartKind::Histogram:
          histogram(ctx, chart.data_labels, chart.gridlines, data.series, plot, data.date_system);
          break;
        case ChartKind::BoxWhisker: box_whisker(ctx, data.series, plot, data.date_system); break;
        case ChartKind::Radar: radar(ctx, chart.gridlines, data, plot); break;
        case ChartKind::Funnel: funnel(ctx, data, plot); break;
        case ChartKind::Stock: stock(ctx, data, plot); break;
        case ChartKind::Treemap: treemap(ctx, chart.data_labels, data, plot); break;
      }
    }
  }
  // Lines are split only here, so drawing routines can push a text of several lines as one
  // primitive.
  return finalize(break_lines(std::move(ctx.prims), measure), width, height);
}

}  // namespace chart::render
