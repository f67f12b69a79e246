// Chart editing: elements switched on and off, quick layouts, series colours, the
// data a chart shows, one series' colour and moving a chart to another cell or sheet.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "chart/data.h"
#include "cmd/extra_parts.h"
#include "cmd/modules.h"
#include "engine/insert_charts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/printer.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::extra {

namespace {
namespace charts_edit_detail {

using model::features::Chart;
using model::features::ChartKind;
using model::features::LegendPos;
using model::features::Series;
using model::features::Trendline;
using model::features::TrendlineKind;
using model::style::Color;
using nlohmann::json;

constexpr std::string_view kAddElement = "chart.addElement";
constexpr std::string_view kSelectData = "chart.selectData";
constexpr std::string_view kMove = "chart.move";
constexpr std::string_view kNoChartHere = "no chart on this sheet";
constexpr std::string_view kNoChart = "no such chart";
constexpr std::string_view kNoSheet = "no such sheet";
constexpr std::string_view kNoSeries = "no such series";
constexpr std::string_view kNoTrendline = "trendlines need a 2-D column, bar, line, area, scatter or bubble series";
constexpr std::string_view kNotRange = "not a range";
constexpr std::string_view kTooLarge = "range too large for a chart";
constexpr std::string_view kCategoriesNotRange = "`categories` is not a range";
constexpr std::string_view kNothingToSelect = "missing `range`, `categories` or `removeSeries`";
constexpr std::string_view kChartTitle = "Chart Title";
constexpr std::string_view kAxisTitle = "Axis Title";
// Checked in select_data before series are built from `range`: 1000 by 1000 cells pass, 1001 by
// 1000 do not. `categories` is stored only as reference text and is not held to this limit.
constexpr std::uint64_t kMaxChartCells = 1'000'000;

// The fallback is static so that the returned reference stays valid after the call. For an object
// the result is `p` itself, which must outlive its use.
const json& object_or_empty(const json& p) {
  static const json empty = json::object();
  return p.is_object() ? p : empty;
}

// Theme slot of Accent 1; Accent n is this plus n - 1.
constexpr std::uint8_t kAccent1 = 4;

// Clamping happens in 64 bits, before the narrowing, so a tint computed for a high series index
// stops at 800 instead of wrapping.
std::int16_t clamp_tint(std::int64_t t) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(t, -800, 800)); }

// The accent number of "accent{n}": 1 when missing, unreadable, 0 or past 255; 6 from 7 up.
std::uint8_t accent_number(std::string_view rest) {
  // from_chars does not accept a plus sign, so it is removed first and "accent+3" reads as 3.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  unsigned n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // The number must use up the whole rest of the text: "accent2x" falls back to 1 rather than
  // being read as 2.
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || n == 0 || n > 255) return 1;
  return static_cast<std::uint8_t>(std::min(n, 6u));
}

// In a combo chart the series' own kind decides, and a series with no kind of its own, or marked
// as Combo, is accepted. In other charts the chart's kind decides for all series alike.
bool series_carries_trendline(const Chart& c, const Series& s) {
  if (c.kind != ChartKind::Combo) return chart::takes_trendlines(c.kind);
  return !s.kind || *s.kind == ChartKind::Combo || chart::takes_trendlines(*s.kind);
}

// A sheet named in a reference text, or the active sheet without one.
std::expected<std::size_t, EngineError> reference_sheet(const model::workbook::Workbook& wb, std::size_t active,
                                                        const std::optional<std::string>& name) {
  // The active index is returned without checking that such a sheet exists, so callers still have
  // to test the sheet pointer they get from it.
  if (!name) return active;
  auto k = find_sheet(wb, *name);
  if (!k) return std::unexpected(bad(std::string(kSelectData), std::string(kNoSheet)));
  return *k;
}

// Lets references be typed with or without a leading equals sign. The result is a view into the
// caller's text, not a copy, so that text must stay alive.
std::string_view skip_equals(std::string_view s) {
  while (!s.empty() && s.front() == '=') s.remove_prefix(1);
  return s;
}

// Plain comparisons keep this independent of the locale and well defined for bytes above 127,
// which isspace does not accept as negative chars.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Used for `categories`, where text made only of blanks, or an equals sign between blanks, has to
// count as empty and so clear the categories.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace charts_edit_detail
}  // namespace

// Searches the active sheet only. The result is a pair of positions rather than a pointer, so it
// holds only until the sheet or chart list changes; use it at once.
std::expected<ChartPlace, EngineError> find_chart(const Session& s, const nlohmann::json& params) {
  using namespace charts_edit_detail;
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
  const auto* sheet = doc->workbook->sheet(index);
  auto none = [] { return std::unexpected(bad("chart", std::string(kNoChartHere))); };
  if (!sheet) return none();
  const auto& charts = sheet->charts;
  // An explicit id must match: an unknown one is an error and does not fall back to the last
  // chart, which would edit something the caller did not mean.
  if (auto id = u32_param(params, "chart")) {
    for (std::size_t k = 0; k < charts.size(); ++k)
      if (charts[k].id == *id) return ChartPlace{index, k};
    return none();
  }
  if (charts.empty()) return none();
  // Without an id the last chart in the list is taken. The empty check above keeps the subtraction
  // from wrapping around.
  return ChartPlace{index, charts.size() - 1};
}

// The shared path for edits to a single chart: it opens the transaction, finds the chart on the
// writable sheet and hands it to `body`, whose error becomes the result. Success is a null value,
// so callers build their own reply.
Result with_chart(Session& s, ChartPlace at, const ChartBody& body) {
  using namespace charts_edit_detail;
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(at.sheet);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    // The position was found before the transaction began, so it is tested again here before it is
    // used as an index.
    if (at.chart >= (*sheet)->charts.size()) return std::unexpected(bad("chart", std::string(kNoChart)));
    return body((*sheet)->charts[at.chart], **sheet);
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

// Builds a trendline from the parameters alone, without looking at a chart, so add_element can
// refuse bad input before it opens a transaction.
std::expected<model::features::Trendline, EngineError> trendline_param(const nlohmann::json& params) {
  using namespace charts_edit_detail;
  Trendline t;
  std::string_view type = str_param(params, "type").value_or("linear");
  if (type == "linear" || type == "linearForecast") {
    t.kind.v = TrendlineKind::Linear{};
  } else if (type == "exponential") {
    t.kind.v = TrendlineKind::Exponential{};
  } else if (type == "logarithmic") {
    t.kind.v = TrendlineKind::Logarithmic{};
  } else if (type == "power") {
    t.kind.v = TrendlineKind::Power{};
  } else if (type == "polynomial") {
    auto order = u32_param(params, "order").value_or(2);
    // Clamped before the cast to 8 bits: an order of 300 becomes 6, whereas casting first would
    // turn it into 44. An order of 1 is raised to 2.
    t.kind.v = TrendlineKind::Polynomial{static_cast<std::uint8_t>(std::clamp<std::uint32_t>(order, 2, 6))};
  } else if (type == "movingAverage") {
    auto period = u32_param(params, "period").value_or(2);
    t.kind.v = TrendlineKind::MovingAverage{std::clamp<std::uint32_t>(period, 2, 255)};
  } else {
    return std::unexpected(bad(std::string(kAddElement), fmt::format("unknown trendline type `{}`", type)));
  }
  // Missing, negative, infinite and NaN lengths all become 0, meaning the line is not extended.
  auto periods = [&](std::string_view key) {
    auto v = f64_param(params, key);
    return v && std::isfinite(*v) && *v >= 0 ? *v : 0.0;
  };
  t.forward = periods("forward");
  t.backward = periods("backward");
  // A forecast is a linear trendline that reaches forward, so a length of 0, whether missing,
  // unusable or given as such, becomes 2. A given 5 stays 5.
  if (type == "linearForecast" && t.forward == 0) t.forward = 2;
  t.display_equation = bool_param(params, "displayEquation").value_or(false);
  t.display_r_squared = bool_param(params, "displayRSquared").value_or(false);
  return t;
}

// The element name and any trendline settings are checked before the transaction; the series index
// and the series kinds can be judged only inside it, with the chart at hand. Without parameters it
// turns the title on.
Result add_element(Session& s, const nlohmann::json& params_in) {
  using namespace charts_edit_detail;
  const json& params = object_or_empty(params_in);
  auto at = find_chart(s, params);
  if (!at) return std::unexpected(at.error());
  const std::string element(str_param(params, "element").value_or("title"));
  const bool on = bool_param(params, "on").value_or(true);
  static constexpr std::string_view kKnown[] = {"title",      "legend", "dataLabels", "gridlines",
                                                "axisTitles", "smooth", "trendline"};
  // The check is needed because the last branch of the edit below takes whatever is left to be a
  // trendline; an unknown name would otherwise end up there.
  if (std::find(std::begin(kKnown), std::end(kKnown), element) == std::end(kKnown))
    return std::unexpected(bad(std::string(kAddElement), fmt::format("unknown element `{}`", element)));
  // Filled only when a trendline is being switched on, so removal ignores `type` and cannot fail
  // on it. The branch that reads it is reached only with `on` set.
  std::optional<Trendline> trend;
  if (element == "trendline" && on) {
    auto t = trendline_param(params);
    if (!t) return std::unexpected(t.error());
    trend = std::move(*t);
  }
  const std::optional<std::uint32_t> only = u32_param(params, "series");
  const std::string position(str_param(params, "position").value_or(""));
  // Unchecked indexing is fine here because find_chart has just returned this place. The reply
  // carries the id, which stays meaningful when positions in the list shift.
  const std::uint32_t id = s.doc()->workbook->sheets[at->sheet]->charts[at->chart].id;
  auto done = with_chart(s, *at, [&](Chart& c, model::sheet::Sheet&) -> std::expected<void, EngineError> {
    if (element == "title") {
      // Switching off stores an empty string rather than no title, so the two states stay
      // distinct. Switching on treats both as missing and keeps a title that has text.
      if (!on) c.title = std::string();
      else if (!c.title || c.title->empty()) c.title = std::string(kChartTitle);
    } else if (element == "legend") {
      // A missing or unknown position puts the legend at the bottom.
      c.legend = !on                    ? LegendPos::None
                 : position == "right" ? LegendPos::Right
                 : position == "left"  ? LegendPos::Left
                 : position == "top"   ? LegendPos::Top
                                       : LegendPos::Bottom;
    } else if (element == "dataLabels") {
      c.data_labels = on;
    } else if (element == "gridlines") {
      c.gridlines = on;
    } else if (element == "axisTitles") {
      if (on) {
        // Each axis is filled only if it has no title, so existing wording survives. Switching off
        // drops the wording, and switching on again brings back the placeholder.
        if (!c.x_title) c.x_title = std::string(kAxisTitle);
        if (!c.y_title) c.y_title = std::string(kAxisTitle);
      } else {
        c.x_title.reset();
        c.y_title.reset();
      }
    } else if (element == "smooth") {
      for (auto& ser : c.series) ser.smooth = on;
    } else {
      // Pointers into the chart's series list stay valid because nothing below adds or removes a
      // series.
      std::vector<Series*> listed;
      if (only) {
        if (*only >= c.series.size()) return std::unexpected(bad(std::string(kAddElement), std::string(kNoSeries)));
        listed.push_back(&c.series[*only]);
      } else {
        for (auto& ser : c.series) listed.push_back(&ser);
      }
      // Clearing comes before the filter by kind, so trendlines can also be removed from series
      // whose present kind does not take them.
      if (!on) {
        for (auto* ser : listed) ser->trendlines.clear();
        return {};
      }
      // Series that cannot carry a trendline are passed over quietly as long as another one can;
      // the command fails only when none is left. With `series` given, that one series decides.
      std::erase_if(listed, [&](const Series* ser) { return !series_carries_trendline(c, *ser); });
      if (listed.empty()) return std::unexpected(bad(std::string(kAddElement), std::string(kNoTrendline)));
      // The trendline is added to those already there, so repeating the command gives the series a
      // second one.
      for (auto* ser : listed) ser->trendlines.push_back(*trend);
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json{{"chart", id}};
}

Result quick_layout(Session& s, const nlohmann::json& params) {
  using namespace charts_edit_detail;
  auto at = find_chart(s, params);
  if (!at) return std::unexpected(at.error());
  std::uint32_t layout = u32_param(params, "layout").value_or(1);
  // Anything outside 1 to 6 becomes layout 1, so 0 and 7 both do. This also keeps the table index
  // below in bounds.
  if (layout < 2 || layout > 6) layout = 1;
  struct Row {
    LegendPos legend;
    bool labels, grid, titles;
  };
  // Each row lists legend place, data labels, gridlines and axis titles, in that order. Layout 2
  // is thus a legend on top with data labels, without gridlines or axis titles. The chart's own
  // title is not part of a layout.
  static constexpr Row kLayouts[] = {
      {LegendPos::Right, false, true, false}, {LegendPos::Top, true, false, false},
      {LegendPos::Bottom, false, true, false}, {LegendPos::Bottom, true, false, false},
      {LegendPos::None, false, true, true},   {LegendPos::Right, false, true, true},
  };
  const Row& row = kLayouts[layout - 1];
  const std::uint32_t id = s.doc()->workbook->sheets[at->sheet]->charts[at->chart].id;
  auto done = with_chart(s, *at, [&](Chart& c, model::sheet::Sheet&) -> std::expected<void, EngineError> {
    c.legend = row.legend;
    c.data_labels = row.labels;
    c.gridlines = row.grid;
    // As in add_element, titles already written are kept, and a layout without axis titles
    // discards their text.
    if (row.titles) {
      if (!c.x_title) c.x_title = std::string(kAxisTitle);
      if (!c.y_title) c.y_title = std::string(kAxisTitle);
    } else {
      c.x_title.reset();
      c.y_title.reset();
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json{{"chart", id}};
}

Result change_colors(Session& s, const nlohmann::json& params) {
  using namespace charts_edit_detail;
  auto at = find_chart(s, params);
  if (!at) return std::unexpected(at.error());
  // Entries that are not strings or do not parse as colours are skipped and the rest close up, so
  // a list of red, 5 and blue acts as red and blue.
  std::vector<Color> colors;
  if (params.is_object())
    if (auto it = params.find("colors"); it != params.end() && it->is_array())
      for (const auto& e : *it)
        if (e.is_string())
          if (auto c = Color::from_hex(e.get_ref<const std::string&>())) colors.push_back(*c);
  const std::string palette(str_param(params, "palette").value_or("colorful"));
  auto colour_of = [&](std::size_t i) -> std::optional<Color> {
    // A usable colour list wins over `palette` and repeats when there are more series than
    // colours: with two colours, the fourth series takes the second.
    if (!colors.empty()) return colors[i % colors.size()];
    // The cap keeps the products below far from overflow. It alters no colour, since the tint has
    // reached its limit long before that index.
    const auto k = static_cast<std::int64_t>(std::min<std::size_t>(i, 1'000'000));
    // Tints start at -400 and rise by 200 per series, so the third series has the plain accent,
    // and from the seventh on they stay at 800.
    if (palette == "monochrome") return Color::theme(kAccent1, clamp_tint(200 * k - 400));
    if (palette.starts_with("accent")) {
      // "accent3" gives slot 4 + 3 - 1 = 6, and the tints of its series run -500, -250, 0, 250 and
      // so on. The prefix test guarantees the six characters that are cut off.
      const std::uint8_t n = accent_number(std::string_view(palette).substr(6));
      return Color::theme(static_cast<std::uint8_t>(kAccent1 + n - 1), clamp_tint(250 * k - 500));
    }
    // "colorful" and unknown palette names end here, which removes each series' own colour instead
    // of setting one.
    return std::nullopt;
  };
  const std::uint32_t id = s.doc()->workbook->sheets[at->sheet]->charts[at->chart].id;
  auto done = with_chart(s, *at, [&](Chart& c, model::sheet::Sheet&) -> std::expected<void, EngineError> {
    for (std::size_t i = 0; i < c.series.size(); ++i) c.series[i].color = colour_of(i);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json{{"chart", id}};
}

// Reads and checks all three inputs first and only then edits the chart, so a bad reference leaves
// it untouched. The edit applies them in a fixed order: new range, removals, categories.
Result select_data(Session& s, const nlohmann::json& params) {
  using namespace charts_edit_detail;
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  const auto active = static_cast<std::size_t>(wb.active_sheet);

  struct NewData {
    std::vector<Series> series;
    std::string source;
    bool by_rows = false;
  };
  std::optional<NewData> data;
  if (auto range_text = str_param(params, "range")) {
    SheetSplit split = split_sheet(skip_equals(*range_text));
    auto sheet = reference_sheet(wb, active, split.sheet);
    if (!sheet) return std::unexpected(sheet.error());
    const auto* from = wb.sheet(*sheet);
    if (!from) return std::unexpected(bad(std::string(kSelectData), std::string(kNoSheet)));
    auto range = RangeRef::parse(split.reference);
    if (!range) return std::unexpected(bad(std::string(kSelectData), std::string(kNotRange)));
    if (range->rows() * range->cols() > kMaxChartCells)
      return std::unexpected(bad(std::string(kSelectData), std::string(kTooLarge)));
    // Without `byRows`, a range clearly wider than tall is read by rows. Three rows by five
    // columns gives 5 > 4, so by rows; three by four gives 4 > 4, so by columns.
    const bool by_rows = bool_param(params, "byRows").value_or(range->cols() > range->rows() + 1);
    data = NewData{insert::series_from_range(*from, *range, by_rows),
                   fmt::format("{}!{}", formula::printer::quote_sheet(from->name), range->a1()), by_rows};
  }

  // Set: the stored text; set to nothing: clear.
  std::optional<std::optional<std::string>> categories;
  if (auto cat_text = str_param(params, "categories")) {
    std::string_view text = trim_blanks(*cat_text);
    // Blank text or a lone equals sign is a request to clear, which differs from leaving
    // `categories` out, where the present ones stay.
    if (skip_equals(text).empty()) {
      categories.emplace(std::nullopt);
    } else {
      SheetSplit split = split_sheet(skip_equals(text));
      auto sheet = reference_sheet(wb, active, split.sheet);
      if (!sheet) return std::unexpected(sheet.error());
      const auto* from = wb.sheet(*sheet);
      if (!from) return std::unexpected(bad(std::string(kSelectData), std::string(kNoSheet)));
      auto range = RangeRef::parse(split.reference);
      if (!range) return std::unexpected(bad(std::string(kSelectData), std::string(kCategoriesNotRange)));
      // Stored as an absolute reference. Rows count from 0 internally, hence the added 1: B2:B6
      // has rows 1 to 5 and is written as $B$2:$B$6 after the sheet name.
      categories.emplace(fmt::format("{}!${}${}:${}${}", formula::printer::quote_sheet(from->name),
                                     core::addr::col_to_letters(range->start.col), range->start.row + 1,
                                     core::addr::col_to_letters(range->end.col), range->end.row + 1));
    }
  }

  // Negative, fractional and non-numeric entries are ignored. Values too big for 32 bits are
  // pinned to the maximum, which matches no series; a plain cast would turn 4294967296 into 0 and
  // remove the first one.
  std::vector<std::uint32_t> removals;
  if (params.is_object())
    if (auto it = params.find("removeSeries"); it != params.end() && it->is_array())
      for (const auto& e : *it)
        if (e.is_number_unsigned() || (e.is_number_integer() && e.get<std::int64_t>() >= 0))
          removals.push_back(static_cast<std::uint32_t>(
              std::min<std::uint64_t>(e.get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max())));
  // Sorting allows removal from the back, and duplicates must go because a repeated index would
  // remove the neighbour that moved into its place.
  std::sort(removals.begin(), removals.end());
  removals.erase(std::unique(removals.begin(), removals.end()), removals.end());

  if (!data && !categories && removals.empty())
    return std::unexpected(bad(std::string(kSelectData), std::string(kNothingToSelect)));

  // Looked up after the inputs are parsed, so a faulty reference is reported ahead of a missing
  // chart.
  auto at = find_chart(s, params);
  if (!at) return std::unexpected(at.error());
  const std::uint32_t id = wb.sheets[at->sheet]->charts[at->chart].id;
  auto done = with_chart(s, *at, [&](Chart& c, model::sheet::Sheet&) -> std::expected<void, EngineError> {
    if (data) {
      // The parsed data is moved out here, so this body can do its work only once.
      c.series = std::move(data->series);
      // Runs before the removals, so the indices in `removeSeries` count the series as this step
      // leaves them, not those the chart had before.
      insert::scatter_x_from_first(c.kind, c.series);
      c.source = std::move(data->source);
      c.by_rows = data->by_rows;
    }
    // Going from the highest index down keeps the lower ones valid: to remove 1 and 3, 3 goes
    // first. The size test leaves at least one series, so removing 0 and 1 from two series keeps
    // the first.
    for (auto k = removals.rbegin(); k != removals.rend(); ++k)
      if (*k < c.series.size() && c.series.size() > 1) c.series.erase(c.series.begin() + *k);
    // Done last so that it also overrides categories that came with a new range. A cleared value
    // removes them from each remaining series.
    if (categories)
      for (auto& ser : c.series) ser.categories = *categories;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json{{"chart", id}};
}

// Sets the colour of one series, the first unless `series` says otherwise. A missing or unreadable
// `color` leaves `colour` empty, which takes the series' own colour away.
Result format_series(Session& s, const nlohmann::json& params) {
  using namespace charts_edit_detail;
  auto at = find_chart(s, params);
  if (!at) return std::unexpected(at.error());
  const std::uint32_t index = u32_param(params, "series").value_or(0);
  std::optional<Color> colour;
  if (auto text = str_param(params, "color")) colour = Color::from_hex(*text);
  const std::uint32_t id = s.doc()->workbook->sheets[at->sheet]->charts[at->chart].id;
  auto done = with_chart(s, *at, [&](Chart& c, model::sheet::Sheet&) -> std::expected<void, EngineError> {
    // An index past the last series changes nothing, and the reply still names the chart.
    if (index < c.series.size()) c.series[index].color = colour;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json{{"chart", id}};
}

// Only a `kind` of exactly "shape" goes to the shape painter; a missing or different one is
// treated as a chart series.
Result shape_fill(Session& s, const nlohmann::json& params) {
  if (str_param(params, "kind") == "shape") return shape_colour(s, params, ShapePaint::Fill);
  return format_series(s, params);
}

// Moves the chart whole, with its id and series; only its anchor cell can change. The new place
// may be on the same sheet, on another one, or both a new sheet and a new cell.
Result move_chart(Session& s, const nlohmann::json& params) {
  using namespace charts_edit_detail;
  auto at = find_chart(s, params);
  if (!at) return std::unexpected(at.error());
  const auto& wb = *s.doc()->workbook;
  std::size_t dest = at->sheet;
  if (auto name = str_param(params, "sheet")) {
    auto k = find_sheet(wb, *name);
    if (!k) return std::unexpected(bad(std::string(kMove), std::string(kNoSheet)));
    dest = *k;
  }
  // Resolved against the destination, so `dest` must be settled first. Without `at` the chart
  // keeps its anchor cell on the new sheet.
  auto cell = cell_param_on(s, params, "at", dest);
  if (!cell) return std::unexpected(cell.error());
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto from = ctx.sheet_mut(at->sheet);
    if (!from) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    auto& charts = (*from)->charts;
    if (at->chart >= charts.size()) return std::unexpected(bad("chart", std::string(kNoChart)));
    // The chart is taken out before its emptied slot is erased, and added again at the end of a
    // list. Even a move within one sheet thus makes it the last chart, the one find_chart picks
    // when no id is given.
    Chart chart = std::move(charts[at->chart]);
    charts.erase(charts.begin() + static_cast<std::ptrdiff_t>(at->chart));
    if (*cell) chart.anchor.cell = **cell;
    // Fetched only once work on the source list is finished; for a move within one sheet this is
    // the same sheet again.
    auto to = ctx.sheet_mut(dest);
    if (!to) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    (*to)->charts.push_back(std::move(chart));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

}  // namespace engine::cmd::extra
