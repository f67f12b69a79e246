#pragma once
// DrawingML chart parts: a chart part read into a model chart, and a model chart written
// as a chart part with its series references and cached cell values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"
#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "xlsx/xml.h"

namespace xlsx::chart {

using model::features::ChartKind;

// ---- reading

// The model chart a chart part's root ("chartSpace") draws; none when its plot area holds
// no group the model has. Never warns.
std::optional<model::features::Chart> read_chart(const xml::El& root);
// A plot-area child as a chart group and its kind; none for anything else.
std::optional<std::pair<const xml::El*, ChartKind>> group_kind(const xml::El& e);
// The `val` of every `axId` child, in order.
std::vector<std::string> axis_ids(const xml::El& group);
// A series data reference ("cat", "val", "xVal", "yVal", "bubbleSize"): the reference text,
// or literal points as an array constant.
std::optional<std::string> data_ref(const xml::El* e);
// The text of a `title` element.
std::optional<std::string> rich_title(const xml::El& title);
std::optional<model::features::Trendline> read_trendline(const xml::El& e);

std::string_view dash_name(model::features::LineDash d);
std::optional<model::features::LineDash> dash_from_name(std::string_view name);

// ---- writing

enum class GroupType : std::uint8_t { Bar, Line, Pie, Doughnut, Area, Scatter, Bubble, Radar, Stock };

// One chart group of the plot area. `first` is horizontal bars (bar), stacked (line,
// area) or lines drawn (scatter); `grouping` is the bar grouping.
struct ChartGroup {
  GroupType type = GroupType::Bar;
  bool first = false;
  bool markers = false;
  std::string_view grouping = "clustered";
};

struct ChartAxis {
  std::optional<std::string> title;
  std::string_view pos = "b";
  std::uint32_t id = 1;
  std::uint32_t cross = 2;
  bool category = true;
  bool deleted = false;
  bool gridlines = false;
  bool cross_max = false;
  std::optional<std::string> format = std::nullopt;  // the axis's own number format; else linked to the source
};

// A series with its position in the chart's series list.
using IndexedSeries = std::pair<std::size_t, const model::features::Series*>;

// The chart part text; `sheet` is the chart's sheet position, for references without a sheet.
std::string write_chart(const model::workbook::Workbook& wb, std::size_t sheet, const model::features::Chart& c);
std::string group_xml(const ChartGroup& g, std::span<const IndexedSeries> series, bool data_labels, std::uint32_t ax1,
                      std::uint32_t ax2, const model::workbook::Workbook& wb, std::size_t sheet);
std::string axis_xml(const ChartAxis& a, const model::workbook::Workbook& wb, std::size_t sheet);
// A title's text, or a link to cells ("=" and a reference) with its cached text.
std::string title_xml(std::string_view text, const model::workbook::Workbook& wb, std::size_t sheet);
// The link of a series name or title ("=" and a reference, or a reference naming its
// sheet) in the file's form; none for literal text.
std::optional<std::string> linked_ref(std::string_view text);
// What a rewritten chart loses of the part it was read from (3-D view, ...), for the save
// report; empty when nothing known is lost.
std::vector<std::string> unkept_features(std::string_view xml);
// The part as it was read, its cached values refreshed from the cells; none when the chart
// was changed since, or its part refers to other parts this save does not write.
std::optional<std::string> kept_chart(const model::workbook::Workbook& wb, std::size_t sheet,
                                      const model::features::Chart& c);

// One `c:ser` element; `n` is the series' position in the chart.
std::string series_xml(const model::features::Series& s, std::size_t n, const ChartGroup& g,
                       const model::workbook::Workbook& wb, std::size_t sheet);
// `<c:{name}>` with a number or string reference and its cache, or literal points.
std::string num_data(std::string_view name, std::string_view formula, const model::workbook::Workbook& wb,
                     std::size_t sheet);
std::string str_data(std::string_view name, std::string_view formula, const model::workbook::Workbook& wb,
                     std::size_t sheet);

// Caches are built only for references of at most this many cells after clipping.
inline constexpr std::uint64_t kMaxCacheCells = 100'000;
// The cell values a reference shows, row by row, clipped to its sheet's used range; none
// for anything but one reference on an existing sheet, or past kMaxCacheCells.
std::optional<std::vector<core::value::Value>> ref_values(const model::workbook::Workbook& wb, std::size_t sheet,
                                                          std::string_view ref);
// `<a:srgbClr val="RRGGBB"/>` of an RGB or theme colour (theme lookup and tint applied);
// empty for Auto.
std::string color_text(const model::style::Color& c, const model::style::Theme& theme);

}  // namespace xlsx::chart
