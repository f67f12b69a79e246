#pragma once
// Chart layout: `render` turns a model chart and its resolved data into a flat primitive
// list inside a box, and the services every chart kind shares (text helpers, legend,
// markers, the frame with its value axes, line runs, thinning and trendline drawing).
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chart/axis.h"
#include "chart/data.h"
#include "chart/prim.h"
#include "model/features.h"

namespace chart::render {

// A rectangle of the layout, in chart units.
struct Bx {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Bx&, const Bx&) = default;
};

inline constexpr Color kTextColor = Color::rgb(0x59, 0x59, 0x59);
inline constexpr Color kGridColor = Color::rgb(0xD9, 0xD9, 0xD9);
inline constexpr Color kAxisColor = Color::rgb(0xBF, 0xBF, 0xBF);
inline constexpr Color kDarkText = Color::rgb(0x26, 0x26, 0x26);
inline constexpr Color kWhite = Color::rgb(0xFF, 0xFF, 0xFF);

// Values not finite become absent; the others are clamped to +-1e300.
std::vector<std::optional<double>> sanitize_vals(std::span<const std::optional<double>> values);

// The last pass over a primitive list: drops what has non-finite geometry or nothing to
// show and clips the rest to the box (0, 0)-(w, h); the order is kept.
std::vector<Prim> finalize(std::vector<Prim> prims, float w, float h);

// Texts that break lines become one text a line, each anchored as the whole was and the
// lines standing `measure.line_step` apart (further for Arabic letters, which reach further
// above and below their line) about the anchor as one line would (a line feed
// ends a line, a carriage return before it is dropped): screen and paper draw single lines.
std::vector<Prim> break_lines(std::vector<Prim> prims, const Measure& measure);

// Whether the kind draws axis titles (every kind but the round, radar, funnel and tree ones).
bool has_axis_titles(model::features::ChartKind kind);

// The whole chart for a box of width x height chart units; empty for an unusable size.
std::vector<Prim> render(const model::features::Chart& chart, const ChartData& data, const Measure& measure,
                         float width, float height);

// The layout context every kind routine appends to.
struct Ctx {
  std::vector<Prim> prims;
  const Measure& measure;

  explicit Ctx(const Measure& m) : measure(m) {}
  // Regular text width; NaN, negative or infinite count as 0.
  float width(std::string_view text, float size) const;
  // One horizontal regular Text; nothing for an empty text.
  void text(std::string_view text, Color color, HAnchor h, VAnchor v, float x, float y, float size);
  // The text when it fits max_w, else its longest prefix followed by "…" that fits, else
  // empty (never a lone "…").
  std::string fit(std::string_view text, float size, float max_w) const;
};

enum class Swatch : std::uint8_t { Square, Line, LineMarker, Marker };
// Room the swatch and its gap take before the label.
float swatch_extent(Swatch s);
// The swatch with its left edge at x and its centre line at y.
void draw_swatch(Ctx& ctx, Swatch s, Color color, float x, float y);

struct LegendEntry {
  std::string label;
  Color color;
  Swatch swatch = Swatch::Square;
  friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
};
std::vector<LegendEntry> legend_entries(const model::features::Chart& chart, const ChartData& data);

// Point colours of pie-like kinds: the first series' colour for point 0, else the default
// theme's accents in the tint cycle.
Color point_color(const ChartData& data, std::size_t i);

// Marker circles at the present points, one per 2 x 2 cell, at most 5,000.
void draw_markers(Ctx& ctx, std::span<const std::optional<Point>> points, Color color);

// The bounded, finite copy of the data that layout works on.
ChartData sanitize(const ChartData& data);

// The label of category slot k: the category text, else the number k + 1.
std::string cat_label(std::span<const std::string> categories, std::size_t k);

// Runs of present points as polylines (thinned, optionally Catmull-Rom smoothed inside
// `smooth`).
void draw_runs(Ctx& ctx, std::span<const std::optional<Point>> points, Color color, std::optional<Bx> smooth,
               float width);

// At most about four points per pixel column (the extremes kept), stepped down further
// past 4 x limit; unchanged when it has at most `limit` points.
std::vector<Point> decimate(std::vector<Point> points, std::size_t limit);

// Scale fraction of v, clamped to -0.5..1.5; 0 for a degenerate scale or value.
double fraction(const axis::Scale& scale, double v);

struct ValAxis {
  const axis::Fmt* fmt = nullptr;
  axis::Scale scale;
  // The scale's ticks with their texts.
  std::vector<std::pair<double, std::string>> labels() const;
};

// A run of category slots under one outer label of a multi-level axis.
struct CatGroup {
  std::string_view label;
  std::size_t first = 0, count = 0;
  friend bool operator==(const CatGroup&, const CatGroup&) = default;
};
// The groups of one outer level over `slots` slots: each starts at slot 0 or at a slot with
// a text and runs up to the next start.
std::vector<CatGroup> category_groups(std::span<const std::string> level, std::size_t slots);

struct XAxis {
  struct Categories {
    std::span<const std::string> labels;
    std::span<const std::vector<std::string>> outer = {};  // outermost first
  };
  using Values = ValAxis;
  std::variant<Categories, Values> v;
};

// Draws the value labels, grid lines, axis line and category or x labels around the area
// and returns the inner plot rectangle (the caller checks it is larger than 4 x 4).
Bx frame(Ctx& ctx, Bx area, const XAxis& x_axis, const ValAxis& axis, const ValAxis* secondary, bool horizontal,
         bool gridlines);

// Families of the cartesian kinds: stacking and drawing pass.
enum class Fam : std::uint8_t { Clustered, Stacked, Stacked100, Line, StackedLine, Area, StackedArea };
Fam family(model::features::ChartKind kind);

void cartesian(Ctx& ctx, const model::features::Chart& chart, const ChartData& data, Bx rect, bool horizontal);
void scatter(Ctx& ctx, const model::features::Chart& chart, std::span<const SeriesData> series, Bx rect,
             core::date::DateSystem date_system = core::date::DateSystem::D1900);

using DataPoint = std::pair<double, double>;
using ToUnit = std::function<DataPoint(double, double)>;
using ToPlot = std::function<Point(double, double)>;

// The series' fitted trendlines sampled, clipped to the unit square and drawn; the
// equation and R² texts they show go to `labels`.
void draw_trendlines(Ctx& ctx, std::span<const TrendlineData> trendlines, std::span<const DataPoint> points,
                     const ToUnit& to_unit, const ToPlot& to_plot, std::vector<std::string>& labels);
// The collected trendline texts down the top-right corner of the plot.
void draw_trend_labels(Ctx& ctx, Bx plot, std::span<const std::string> labels);

// Text colour over a fill: #262626 over bright fills, white over dark ones.
Color label_on(Color fill);

// The smallest and largest present value over the series; (0, 0) when there is none.
std::pair<double, double> value_range(std::span<const SeriesData> series);

// Slice values of the circular kinds: |value| of the first series' first 20,000 values,
// an absent value as 0.
std::vector<double> pie(const ChartData& data);
// Pie (hole 0), doughnut (0.5) and sunburst (0.2, category labels) as one ring of wedges.
void circular(Ctx& ctx, const ChartData& data, Bx rect, float hole, bool value_labels, bool category_labels);

void radar(Ctx& ctx, bool gridlines, const ChartData& data, Bx rect);

// Row values of a funnel: |value| per row (0 when absent), at most 20,000 rows.
std::vector<double> funnel_rows(const ChartData& data);
void funnel(Ctx& ctx, const ChartData& data, Bx rect);

struct Cell {
  std::size_t point = 0;
  Bx box;
  friend bool operator==(const Cell&, const Cell&) = default;
};
// Squarified layout of (point, area) items, taken in the given order, inside `free`.
std::vector<Cell> squarify(std::span<const std::pair<std::size_t, double>> items, Bx free);
void treemap(Ctx& ctx, bool data_labels, const ChartData& data, Bx rect);

void stock(Ctx& ctx, const ChartData& data, Bx rect);

// Equal-width bins of the present values: ceil(sqrt(N)) of them (at most 100), one when all
// are equal; a value on an inner boundary counts in the upper bin. No counts without values.
struct Bins {
  double lo = 0, hi = 0, width = 1;
  std::vector<std::uint64_t> counts;
};
Bins bin_values(std::span<const std::optional<double>> values);
void histogram(Ctx& ctx, bool data_labels, bool gridlines, std::span<const SeriesData> series, Bx rect,
               core::date::DateSystem date_system = core::date::DateSystem::D1900);

// Summary of one box over the present values (inclusive quartiles, 1.5 IQR fences);
// nullopt without values.
struct BoxStats {
  double q1 = 0, median = 0, q3 = 0, low = 0, high = 0, mean = 0;
  std::vector<double> outliers;  // ascending, at most 5,000
};
std::optional<BoxStats> box_stats(std::span<const std::optional<double>> values);
void box_whisker(Ctx& ctx, std::span<const SeriesData> series, Bx rect,
                 core::date::DateSystem date_system = core::date::DateSystem::D1900);

struct WaterfallBox {
  enum class Kind : std::uint8_t { Increase, Decrease, Total };
  double from = 0, to = 0;
  Kind kind = Kind::Increase;
  friend bool operator==(const WaterfallBox&, const WaterfallBox&) = default;
};
// The boxes of the first series with their category labels ("Total" appended when the last
// label does not name a total).
std::vector<WaterfallBox> waterfall_boxes(const ChartData& data, std::vector<std::string>& labels);
void waterfall(Ctx& ctx, bool data_labels, bool gridlines, const ChartData& data, Bx rect);

}  // namespace chart::render
