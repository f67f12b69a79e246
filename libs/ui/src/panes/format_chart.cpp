// The Format Chart pane's decisions: what shows, the commands of each change, the
// series rows, the size draft and what is kept between frames. Drawing is in
// format_chart_draw.cpp.
#include "ui/panes/format_chart.h"

#include <nlohmann/json.hpp>

#include "chart/resolve.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"
#include "ui/toolkit_memory.h"

namespace ui::panes {

namespace format_chart_detail {

// Gathers the call operators of several lambdas into one visitor. Overload resolution prefers an
// exact parameter type to a generic `const auto&`, so a generic lambda serves as the default case.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Folds only A to Z, independent of the locale: "Bottom" equals "bottom", while any other byte has
// to match exactly.
bool same_letters(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Drops what was read; the counts stay.
void forget(FormatChartState& st) {
  st.key.reset();
  st.chart.reset();
  st.resolved.reset();
  st.theme = {};
}

}  // namespace format_chart_detail

// Three kinds of change have a command of their own and the generic lambda sends the rest to
// chart.set. A new alternative in Change therefore compiles here without a word, but
// command_params has no such default and will not compile until it handles it.
std::string_view command_id(const Change& c) {
  return std::visit(format_chart_detail::Overload{[](const change::SeriesFill&) { return std::string_view("chart.formatSelection"); },
                             [](const change::Palette&) { return std::string_view("chart.changeColors"); },
                             [](const change::Layout&) { return std::string_view("chart.quickLayout"); },
                             [](const auto&) { return std::string_view("chart.set"); }},
                    c);
}

// Adds only the members of the change at hand beside the chart id: a Size of 300 by 200 yields
// chart, width and height, and nothing about the title or legend.
nlohmann::json command_params(std::uint32_t chart, const Change& c) {
  nlohmann::json p{{"chart", chart}};
  std::visit(format_chart_detail::Overload{
                 [&](const change::Title& t) { p["title"] = t.text; },
                 [&](const change::Type& t) {
                   p["type"] = t.type;
                   p["subtype"] = t.subtype;  // sent empty for a type's plain form
                 },
                 [&](const change::Legend& l) { p["legend"] = l.position; },
                 [&](const change::DataLabels& d) { p["dataLabels"] = d.on; },
                 [&](const change::Gridlines& g) { p["gridlines"] = g.on; },
                 [&](const change::XTitle& t) { p["xTitle"] = t.text; },
                 [&](const change::YTitle& t) { p["yTitle"] = t.text; },
                 [&](const change::SeriesFill& f) {
                   p["series"] = f.series;
                   // Automatic is no colour of the series' own: null, which reads as no colour.
                   p["color"] = f.choice == "none" ? nlohmann::json(nullptr) : nlohmann::json(f.choice);
                 },
                 [&](const change::Palette& pl) { p["palette"] = pl.name; },
                 [&](const change::Layout& l) { p["layout"] = l.number; },
                 [&](const change::Size& s) {
                   p["width"] = s.width;
                   p["height"] = s.height;
                 },
             },
             c);
  return p;
}

void apply(SheetApp& app, std::uint32_t chart, const Change& c) {
  app.run_or_alert(command_id(c), command_params(chart, c));
}

std::string_view legend_name(model::features::LegendPos pos) noexcept {
  using model::features::LegendPos;
  switch (pos) {
    case LegendPos::None: return "None";
    case LegendPos::Bottom: return "Bottom";
    case LegendPos::Top: return "Top";
    case LegendPos::Left: return "Left";
    case LegendPos::Right: return "Right";
  }
  // Reached only by a value outside the enumerators, which then reads as no legend.
  return "None";
}

bool legend_selected(model::features::LegendPos pos, std::string_view position) noexcept {
  return format_chart_detail::same_letters(legend_name(pos), position);
}

// Joins two sources by index: values come from the chart, name and colour from the resolved list.
// Where that list is shorter, the row still shows: index 2 becomes "Series 3" with the
// kUnresolvedSwatch colour.
SeriesRow series_row(const model::features::Chart& chart, std::size_t i, std::span<const ResolvedSeries> resolved) {
  SeriesRow row;
  if (i < chart.series.size()) row.values = chart.series[i].values;
  if (i < resolved.size()) {
    row.rgb = resolved[i].rgb;
    row.name = resolved[i].name;
  } else {
    row.rgb = kUnresolvedSwatch;
    row.name = "Series " + std::to_string(i + 1);
  }
  return row;
}

std::string_view shown_text(Shown s) noexcept {
  switch (s) {
    case Shown::NoSelection: return kSelectAChart;
    case Shown::Gone: return kChartGone;
    case Shown::Chart: return {};
  }
  return {};
}

// Reads the selected chart again only when the key changes, that is the document, its revision,
// the workbook, the active sheet or the selection. An unchanged key returns the earlier answer, so
// calling this every frame is cheap. It has to run before resolved_series, which works from the
// chart stored here.
Shown refresh(FormatChartState& st, const engine::Session& session, std::optional<std::uint64_t> selected) {
  if (!selected) {
    // Clearing the key as well makes the next selection read afresh, even if it is the same
    // object.
    format_chart_detail::forget(st);
    return st.shown = Shown::NoSelection;
  }
  // Without a document the key holds the selection alone, so a Gone answer is remembered too and
  // not worked out every frame.
  ChartKey key{.selected = *selected};
  const engine::DocState* doc = session.doc();
  const model::workbook::Workbook* wb = doc ? doc->workbook.get() : nullptr;
  if (doc && wb) key = {doc->id, doc->revision, wb, wb->active_sheet, *selected};
  if (st.key == key) return st.shown;

  format_chart_detail::forget(st);
  st.key = key;
  // Gone is the answer until the loop finds the id, which covers a missing sheet, a deleted object
  // and a selected object that is not a chart.
  st.shown = Shown::Gone;
  ++st.reads;
  const model::sheet::Sheet* sheet = wb ? wb->sheet(wb->active_sheet) : nullptr;
  if (!sheet) return st.shown;
  // Object ids are unique in a workbook: the id alone finds the chart.
  for (const auto& c : sheet->charts)
    if (c.id == *selected) {
      st.chart = c;
      st.theme = wb->theme.colors;
      st.shown = Shown::Chart;
      break;
    }
  return st.shown;
}

// Resolves on first use after refresh has dropped the old result, then serves the stored list. The
// span looks into st.resolved, so it must not be kept past the next refresh that forgets it.
std::span<const ResolvedSeries> resolved_series(FormatChartState& st, const engine::Session& session) {
  if (st.resolved) return *st.resolved;
  // The empty list is stored before the checks, so a call that cannot resolve is also remembered
  // until the next forget.
  st.resolved.emplace();
  const engine::DocState* doc = session.doc();
  if (!st.chart || !doc || !doc->workbook) return *st.resolved;
  ++st.resolves;
  const auto& wb = *doc->workbook;
  chart::ChartData data = chart::resolve::resolve(wb, wb.active_sheet, *st.chart);
  st.resolved->reserve(data.series.size());
  // Each colour is packed as 0xRRGGBB: red 16, green 124 and blue 65 become 0x107C41.
  for (const auto& s : data.series)
    st.resolved->push_back({s.name, (std::uint32_t(s.color.r) << 16) | (std::uint32_t(s.color.g) << 8) | s.color.b});
  return *st.resolved;
}

std::pair<float, float> size_shown(platform::Memory& m, const model::features::Chart& chart) {
  return memory::chart_size_shown(m, chart.id, {chart.anchor.width, chart.anchor.height});
}

// Hands the fields' state and the chart's stored size to chart_size_step, and makes a change only
// when that returns a size. A frame without one gives nullopt, so no command is run for it.
std::optional<Change> size_step(platform::Memory& m, const model::features::Chart& chart, const SizeFields& f) {
  memory::ChartSizeInput in{.chart = chart.id,
                            .chart_size = {chart.anchor.width, chart.anchor.height},
                            .shown = f.shown,
                            .focused_or_dragged = f.active,
                            .edit_ended = f.ended,
                            .escape = f.escape};
  auto size = memory::chart_size_step(m, in);
  if (!size) return std::nullopt;
  return change::Size{size->first, size->second};
}

std::optional<std::string> format_color_menu(widgets::Area& area, const widgets::ThemeColors& theme) {
  return widgets::color_palette(area, theme, "Automatic");
}

}  // namespace ui::panes
