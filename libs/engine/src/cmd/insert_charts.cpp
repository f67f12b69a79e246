// Charts: building one from a block of cells, recommending kinds for a block, and the
// edits of an existing chart (properties, switching rows and columns, deleting).
#include <algorithm>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "calc/recalc.h"
#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "engine/insert_charts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/printer.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace charts_detail {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;
using model::features::AnchorMode;
using model::features::Chart;
using model::features::ChartKind;
using model::features::LegendPos;
using model::features::Series;
using nlohmann::json;

constexpr std::string_view kInsertChart = "insert.chart";
constexpr std::string_view kSwitch = "chart.switchRowColumn";
constexpr std::string_view kTooLarge = "range too large for a chart";
constexpr std::string_view kSelectData = "Select data for the chart first.";
constexpr std::string_view kNoChart = "no such chart";
constexpr std::string_view kNoSheet = "no such sheet";
constexpr std::uint64_t kMaxCells = 1'000'000;
constexpr float kDefaultWidth = 480;
constexpr float kDefaultHeight = 288;
constexpr double kMinSize = 20;
constexpr double kMaxSize = 10'000;
constexpr std::size_t kLongSeries = 12;

constexpr Recommendation kScatter{"scatter", "", "Scatter"};
constexpr Recommendation kLineMarkers{"line", "markers", "Line with Markers"};
constexpr Recommendation kColumn{"column", "", "Clustered Column"};
constexpr Recommendation kBar{"bar", "", "Clustered Bar"};
constexpr Recommendation kPie{"pie", "", "Pie"};
constexpr Recommendation kDoughnut{"doughnut", "", "Doughnut"};
constexpr Recommendation kLine{"line", "", "Line"};
constexpr Recommendation kArea{"area", "", "Area"};
constexpr Recommendation kStackedColumn{"column", "stacked", "Stacked Column"};
constexpr Recommendation kStackedBar{"bar", "stacked", "Stacked Bar"};

struct KindRow {
  std::string_view type;
  ChartKind stacked, stacked100, markers, lines, other;
};
constexpr KindRow kSubtyped[] = {
    {"column", ChartKind::ColumnStacked, ChartKind::ColumnStacked100, ChartKind::ColumnClustered,
     ChartKind::ColumnClustered, ChartKind::ColumnClustered},
    {"bar", ChartKind::BarStacked, ChartKind::BarStacked100, ChartKind::BarClustered, ChartKind::BarClustered,
     ChartKind::BarClustered},
    {"line", ChartKind::LineStacked, ChartKind::Line, ChartKind::LineMarkers, ChartKind::Line, ChartKind::Line},
    {"area", ChartKind::AreaStacked, ChartKind::Area, ChartKind::Area, ChartKind::Area, ChartKind::Area},
    {"scatter", ChartKind::Scatter, ChartKind::Scatter, ChartKind::Scatter, ChartKind::ScatterLines,
     ChartKind::Scatter},
};
struct PlainRow {
  std::string_view type;
  ChartKind kind;
};
constexpr PlainRow kPlain[] = {
    {"pie", ChartKind::Pie},           {"doughnut", ChartKind::Doughnut},   {"bubble", ChartKind::Bubble},
    {"radar", ChartKind::Radar},       {"histogram", ChartKind::Histogram}, {"waterfall", ChartKind::Waterfall},
    {"funnel", ChartKind::Funnel},     {"treemap", ChartKind::Treemap},     {"sunburst", ChartKind::Sunburst},
    {"boxWhisker", ChartKind::BoxWhisker}, {"stock", ChartKind::Stock},     {"combo", ChartKind::Combo},
};

bool is_label(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  const Value* v = sheet.value_ref(CellRef{row, col});
  return !v || v->is_empty() || v->is_text();
}
bool is_text(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  const Value* v = sheet.value_ref(CellRef{row, col});
  return v && v->is_text();
}
bool is_empty(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  const Value* v = sheet.value_ref(CellRef{row, col});
  return !v || v->is_empty();
}

std::string cell_ref(const std::string& sheet, std::uint32_t row, std::uint32_t col) {
  return fmt::format("{}!${}${}", sheet, core::addr::col_to_letters(col), row + 1);
}
std::string range_ref(const std::string& sheet, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1,
                      std::uint32_t c1) {
  return fmt::format("{}!${}${}:${}${}", sheet, core::addr::col_to_letters(c0), r0 + 1, core::addr::col_to_letters(c1),
                     r1 + 1);
}

// A reference text on a named sheet: its sheet and the range it covers.
std::optional<std::pair<std::string, RangeRef>> parse_ref(std::string_view text) {
  SheetSplit split = split_sheet(text);
  if (!split.sheet) return std::nullopt;
  auto range = RangeRef::parse(split.reference);
  if (!range) return std::nullopt;
  return std::pair{std::move(*split.sheet), *range};
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string source_text(const model::sheet::Sheet& sheet, RangeRef block) {
  return fmt::format("{}!{}", formula::printer::quote_sheet(sheet.name), block.a1());
}

// Charts keep sizes a canvas can draw and a file can hold.
float chart_length(double v) { return static_cast<float>(std::clamp(v, kMinSize, kMaxSize)); }

std::expected<RangeRef, EngineError> chart_block(const Session& session, const json& params) {
  auto block = insert::block(session, params);
  if (!block) return std::unexpected(block.error());
  if (block->rows() * block->cols() > kMaxCells)
    return std::unexpected(bad(std::string(kInsertChart), std::string(kTooLarge)));
  return *block;
}

// The title a new chart gets without "title": "Chart Title" over several series, else the
// value of the one series' name as a formula standing in the anchor cell.
std::optional<std::string> default_title(const model::workbook::Workbook& wb, std::size_t sheet, CellRef anchor,
                                         const std::vector<Series>& series) {
  if (series.size() != 1) return "Chart Title";
  if (!series.front().name) return std::nullopt;
  Value v = calc::recalc::evaluate(wb, sheet, anchor, *series.front().name);
  return v.scalar().display();
}

Result insert_built(Session& session, BuiltChart built) {
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<std::uint32_t, EngineError> {
    auto sheet = ctx.sheet_mut(built.sheet);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    built.chart.id = new_object_id(ctx.workbook);
    (*sheet)->charts.push_back(std::move(built.chart));
    return (*sheet)->charts.back().id;
  });
  if (!r) return std::unexpected(r.error());
  return json{{"chart", *r}};
}

Result chart_recommendations(Session& session, const json& params) {
  auto list = recommend_charts(session, params);
  if (!list) return std::unexpected(list.error());
  json out = json::array();
  for (const Recommendation& r : *list) out.push_back({{"label", r.label}, {"subtype", r.subtype}, {"type", r.type}});
  return out;
}

std::optional<std::string> title_param(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace charts_detail
}  // namespace

using model::features::ChartKind;
using model::features::Series;

ChartKind chart_kind(std::string_view type, std::string_view subtype) {
  using namespace charts_detail;
  for (const KindRow& row : kSubtyped) {
    if (row.type != type) continue;
    if (subtype == "stacked") return row.stacked;
    if (subtype == "stacked100") return row.stacked100;
    if (subtype == "markers") return row.markers;
    if (subtype == "lines") return row.lines;
    return row.other;
  }
  for (const PlainRow& row : kPlain)
    if (row.type == type) return row.kind;
  return ChartKind::ColumnClustered;
}

std::vector<Series> series_from_range(const model::sheet::Sheet& sheet, core::addr::RangeRef block, bool by_rows) {
  using namespace charts_detail;
  const std::uint32_t r0 = block.start.row, r1 = block.end.row, c0 = block.start.col, c1 = block.end.col;
  bool header = false;
  if (r1 > r0) {
    bool any_text = false, labels = true;
    for (std::uint32_t c = c0; c <= c1 && labels; ++c) {
      if (is_text(sheet, r0, c)) any_text = true;
      if (c != c0 && !is_label(sheet, r0, c)) labels = false;
    }
    header = any_text && labels;
  }
  bool label_col = false;
  if (c1 > c0) {
    if (header && is_empty(sheet, r0, c0)) {
      label_col = true;
    } else {
      label_col = true;
      for (std::uint32_t r = r0 + (header ? 1 : 0); r <= r1 && label_col; ++r) label_col = is_label(sheet, r, c0);
    }
  }
  const std::uint32_t d0 = r0 + (header ? 1 : 0), e0 = c0 + (label_col ? 1 : 0);
  const std::string name = formula::printer::quote_sheet(sheet.name);
  std::vector<Series> out;
  if (by_rows) {
    out.reserve(r1 - d0 + 1);
    for (std::uint32_t r = d0; r <= r1; ++r) {
      Series s;
      s.values = range_ref(name, r, e0, r, c1);
      if (label_col) s.name = cell_ref(name, r, c0);
      if (header) s.categories = range_ref(name, r0, e0, r0, c1);
      out.push_back(std::move(s));
    }
  } else {
    out.reserve(c1 - e0 + 1);
    for (std::uint32_t c = e0; c <= c1; ++c) {
      Series s;
      s.values = range_ref(name, d0, c, r1, c);
      if (header) s.name = cell_ref(name, r0, c);
      if (label_col) s.categories = range_ref(name, d0, c0, r1, c0);
      out.push_back(std::move(s));
    }
  }
  return out;
}

void scatter_x_from_first(ChartKind kind, std::vector<Series>& series) {
  if (kind != ChartKind::Scatter && kind != ChartKind::ScatterLines) return;
  if (series.size() < 2 || series.front().categories) return;
  std::string x = std::move(series.front().values);
  series.erase(series.begin());
  for (Series& s : series) s.categories = x;
}

std::optional<std::pair<std::string, bool>> series_block(const std::vector<Series>& series) {
  using namespace charts_detail;
  if (series.empty()) return std::nullopt;
  std::optional<std::string> sheet;
  std::optional<RangeRef> box;
  bool by_rows = true;
  auto take = [&](const std::string& text, bool is_values) {
    auto ref = parse_ref(text);
    if (!ref) return false;
    if (!sheet) sheet = ref->first;
    else if (!iequal(*sheet, ref->first)) return false;
    const RangeRef& r = ref->second;
    if (!box) {
      box = r;
    } else {
      box->start.row = std::min(box->start.row, r.start.row);
      box->start.col = std::min(box->start.col, r.start.col);
      box->end.row = std::max(box->end.row, r.end.row);
      box->end.col = std::max(box->end.col, r.end.col);
    }
    if (is_values && !(r.rows() == 1 && r.cols() > 1)) by_rows = false;
    return true;
  };
  for (const Series& s : series) {
    if (!take(s.values, true)) return std::nullopt;
    if (s.categories && !take(*s.categories, false)) return std::nullopt;
    if (s.name && !take(*s.name, false)) return std::nullopt;
  }
  return std::pair{fmt::format("{}!{}", formula::printer::quote_sheet(*sheet), box->a1()), by_rows};
}

std::expected<ChartAt, EngineError> find_chart(const Session& session, const nlohmann::json& params) {
  using namespace charts_detail;
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
  const auto* sheet = doc->workbook->sheet(index);
  auto none = [] { return std::unexpected(bad("chart", std::string(kNoChart))); };
  if (!sheet) return none();
  const auto& charts = sheet->charts;
  const json* given = params.is_object() && params.contains("chart") ? &params["chart"] : nullptr;
  if (given && given->is_number_integer() && (given->is_number_unsigned() || given->get<std::int64_t>() >= 0)) {
    auto id = given->get<std::uint64_t>();
    for (std::size_t k = 0; k < charts.size(); ++k)
      if (charts[k].id == id) return ChartAt{index, k};
    return none();
  }
  if (charts.empty()) return none();
  return ChartAt{index, charts.size() - 1};
}

std::expected<std::vector<Recommendation>, EngineError> recommend_charts(const Session& session,
                                                                         const nlohmann::json& params) {
  using namespace charts_detail;
  auto block = chart_block(session, params);
  if (!block) return std::unexpected(block.error());
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto* sheet = doc->workbook->sheet(*target);
  if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
  const bool by_rows = block->cols() > block->rows() + 1;
  const std::vector<Series> series = series_from_range(*sheet, *block, by_rows);

  // Only numbers count; the scan stops once it has seen a number and a negative one.
  bool any_number = false, negative = false;
  std::uint64_t points = 0;
  for (std::size_t k = 0; k < series.size() && !(any_number && negative); ++k) {
    auto ref = parse_ref(series[k].values);
    if (!ref) continue;
    const RangeRef r = ref->second;
    if (k == 0) points = r.rows() * r.cols();
    for (std::uint32_t row = r.start.row; row <= r.end.row && !(any_number && negative); ++row)
      for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) {
        const Value* v = sheet->value_ref(CellRef{row, col});
        if (!v || !v->is_number()) continue;
        any_number = true;
        if (v->as_number() < 0) negative = true;
      }
  }
  if (!any_number) return std::unexpected(EngineError::msg(std::string(kSelectData)));

  const bool long_series = points > kLongSeries;
  if (!by_rows && series.size() == 2 && !series.front().categories) return std::vector{kScatter, kLineMarkers, kColumn};
  if (series.size() == 1) {
    if (long_series) return std::vector{kLine, kColumn, kArea};
    std::vector out{kColumn, kBar};
    if (points >= 2 && !negative) {
      out.push_back(kPie);
      out.push_back(kDoughnut);
    }
    out.push_back(kLineMarkers);
    return out;
  }
  if (long_series) return std::vector{kLine, kColumn, kArea, kStackedColumn};
  return std::vector{kColumn, kBar, kStackedColumn, kLineMarkers, kStackedBar};
}

std::expected<BuiltChart, EngineError> build_chart(const Session& session, const nlohmann::json& params) {
  using namespace charts_detail;
  auto block = chart_block(session, params);
  if (!block) return std::unexpected(block.error());
  std::string type(str_param(params, "type").value_or("column"));
  std::string subtype(str_param(params, "subtype").value_or(""));
  if (type == "auto") {
    auto list = recommend_charts(session, params);
    if (!list) return std::unexpected(list.error());
    type = list->empty() ? "column" : std::string(list->front().type);
    subtype = list->empty() ? "" : std::string(list->front().subtype);
  }
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  const auto* sheet = wb.sheet(*target);
  if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));

  Chart chart;
  chart.kind = chart_kind(type, subtype);
  chart.by_rows = block->cols() > block->rows() + 1;
  chart.series = series_from_range(*sheet, *block, chart.by_rows);
  if (chart.series.empty()) return std::unexpected(EngineError::msg(std::string(kSelectData)));
  scatter_x_from_first(chart.kind, chart.series);
  chart.id = new_object_id(wb);

  auto at = cell_param_on(session, params, "at", *target);
  if (!at) return std::unexpected(at.error());
  // One empty column between the data and the chart, held at the sheet's last column.
  const std::uint32_t col = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t(block->end.col) + 2, core::addr::kLastCol));
  chart.anchor.cell = at->value_or(CellRef{block->start.row, col});
  if (auto title = str_param(params, "title"))
    chart.title = std::string(*title);
  else
    chart.title = default_title(wb, *target, chart.anchor.cell, chart.series);
  chart.anchor.width = chart_length(f64_param(params, "width").value_or(kDefaultWidth));
  chart.anchor.height = chart_length(f64_param(params, "height").value_or(kDefaultHeight));
  chart.anchor.mode = anchor_mode_param(params).value_or(AnchorMode::MoveAndSize);
  chart.source = source_text(*sheet, *block);
  const bool round = chart.kind == ChartKind::Pie || chart.kind == ChartKind::Doughnut;
  chart.legend = round ? LegendPos::Right : LegendPos::Bottom;
  chart.gridlines = !(round || chart.kind == ChartKind::Funnel || chart.kind == ChartKind::Treemap ||
                      chart.kind == ChartKind::Sunburst);
  chart.style = 1;
  return BuiltChart{*target, std::move(chart)};
}

Result insert_chart(Session& session, const nlohmann::json& params) {
  auto built = build_chart(session, params);
  if (!built) return std::unexpected(built.error());
  return charts_detail::insert_built(session, std::move(*built));
}

Result recommended_charts(Session& session, const nlohmann::json& params) {
  if (params.is_object() && params.contains("type")) return insert_chart(session, params);
  return insert_chart(session, with(params, "type", "auto"));
}

Result chart_recommendations(Session& session, const nlohmann::json& params) {
  return charts_detail::chart_recommendations(session, params);
}

Result chart_set(Session& session, const nlohmann::json& params) {
  using namespace charts_detail;
  auto found = find_chart(session, params);
  if (!found) return std::unexpected(found.error());
  auto at = cell_param_on(session, params, "at", found->sheet);
  if (!at) return std::unexpected(at.error());
  const json empty = json::object();
  const json& p = params.is_object() ? params : empty;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(found->sheet);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    if (found->chart >= (*sheet)->charts.size()) return std::unexpected(bad("chart", std::string(kNoChart)));
    Chart& c = (*sheet)->charts[found->chart];
    if (auto type = str_param(p, "type")) c.kind = chart_kind(*type, str_param(p, "subtype").value_or(""));
    if (p.contains("title")) c.title = title_param(p["title"]);
    if (auto legend = str_param(p, "legend"))
      c.legend = *legend == "top"     ? LegendPos::Top
                 : *legend == "right" ? LegendPos::Right
                 : *legend == "none"  ? LegendPos::None
                 : *legend == "left"  ? LegendPos::Left
                                      : LegendPos::Bottom;
    if (auto labels = bool_param(p, "dataLabels")) c.data_labels = *labels;
    if (auto grid = bool_param(p, "gridlines")) c.gridlines = *grid;
    if (auto style = u32_param(p, "style")) c.style = *style == 0 ? 1 : std::min<std::uint32_t>(*style, 16);
    if (p.contains("xTitle")) c.x_title = title_param(p["xTitle"]);
    if (p.contains("yTitle")) c.y_title = title_param(p["yTitle"]);
    if (*at) c.anchor.cell = **at;
    if (auto w = f64_param(p, "width")) c.anchor.width = chart_length(*w);
    if (auto h = f64_param(p, "height")) c.anchor.height = chart_length(*h);
    if (auto dx = f64_param(p, "dx")) c.anchor.dx = to_length(*dx);
    if (auto dy = f64_param(p, "dy")) c.anchor.dy = to_length(*dy);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

Result chart_switch(Session& session, const nlohmann::json& params) {
  using namespace charts_detail;
  auto found = find_chart(session, params);
  if (!found) return std::unexpected(found.error());
  const auto& wb = *session.doc()->workbook;
  const Chart& chart = wb.sheets[found->sheet]->charts[found->chart];
  std::optional<std::pair<std::string, bool>> block;
  if (chart.source)
    block = std::pair{*chart.source, chart.by_rows};
  else
    block = series_block(chart.series);
  if (!block) return json();
  SheetSplit split = split_sheet(block->first);
  std::size_t data_sheet = found->sheet;
  if (split.sheet)
    if (auto k = find_sheet(wb, *split.sheet)) data_sheet = *k;
  auto range = RangeRef::parse(split.reference);
  if (!range) return json();
  if (auto used = wb.sheets[data_sheet]->used_range()) {
    range->end.row = std::max(range->start.row, std::min(range->end.row, used->end.row));
    range->end.col = std::max(range->start.col, std::min(range->end.col, used->end.col));
  }
  if (range->rows() * range->cols() > kMaxCells)
    return std::unexpected(bad(std::string(kSwitch), std::string(kTooLarge)));
  const bool by_rows = !block->second;
  std::vector<Series> series = series_from_range(*wb.sheets[data_sheet], *range, by_rows);
  std::string source = block->first;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(found->sheet);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    if (found->chart >= (*sheet)->charts.size()) return std::unexpected(bad("chart", std::string(kNoChart)));
    Chart& c = (*sheet)->charts[found->chart];
    if (!c.source) c.source = std::move(source);
    c.by_rows = by_rows;
    c.series = std::move(series);
    scatter_x_from_first(c.kind, c.series);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

Result chart_delete(Session& session, const nlohmann::json& params) {
  using namespace charts_detail;
  auto found = find_chart(session, params);
  if (!found) return std::unexpected(found.error());
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(found->sheet);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    auto& charts = (*sheet)->charts;
    if (found->chart >= charts.size()) return std::unexpected(bad("chart", std::string(kNoChart)));
    charts.erase(charts.begin() + static_cast<std::ptrdiff_t>(found->chart));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

}  // namespace engine::cmd::insert
