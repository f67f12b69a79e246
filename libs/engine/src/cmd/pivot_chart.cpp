// PivotCharts: a chart whose series are a PivotTable's report cells and follow its rewrites.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cmd/pivot_parts.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/pivot.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "engine/insert_charts.h"

namespace engine::cmd::pivot {

using core::text::iequals_ascii;
using model::features::ChartKind;
using model::features::PivotTable;

namespace {
namespace chart_detail {

// Used in the error text that pivot_at_cell builds when a cell lies outside the reports; the other
// failures in insert_pivot_chart carry their own messages.
constexpr std::string_view kCmd = "insert.pivotChart";
constexpr std::string_view kNotRefreshed = "Refresh the PivotTable before adding a PivotChart.";
constexpr std::string_view kNoData = "Add a field to the Values area and one to Rows or Columns before creating a PivotChart.";
// Zero-based index of the last column the default placement may use; insert_pivot_chart subtracts
// its two-column offset from this before adding it back.
constexpr std::uint32_t kLastCol = 16'383;
constexpr float kDefaultWidth = 480;
constexpr float kDefaultHeight = 288;
constexpr float kMinSize = 10;
constexpr float kMaxSize = 10'000;

// A missing size takes the fallback and a present one is clamped to 10..10000, so 3 becomes 10 and
// infinity becomes 10000. NaN is tested first because its comparisons are all false, so std::clamp
// would hand it straight back.
float size_param(const json& params, std::string_view key, float fallback) {
  const double v = f64_param(params, key).value_or(fallback);
  if (std::isnan(v)) return fallback;
  return static_cast<float>(std::clamp(v, double(kMinSize), double(kMaxSize)));
}

// "pivot" read as a report cell ("Sheet2!B5" or "B5"): the PivotTable there, an error when the
// sheet exists but no report holds the cell, none when the text is no cell reference.
std::optional<std::expected<Address, EngineError>> pivot_at_cell(const Session& session, const json& params) {
  const DocState* doc = session.doc();
  // Returning none here, as for text that is no cell or names an unknown sheet, sends the caller
  // on to find_pivot, which gets the same params.
  if (!doc || !params.is_object() || !params.contains("pivot") || !params["pivot"].is_string()) return std::nullopt;
  const auto& wb = *doc->workbook;
  const std::string& whole = params["pivot"].get_ref<const std::string&>();
  std::optional<std::size_t> sheet;
  std::string_view cell_text = whole;
  // The last "!" splits sheet from cell, so a sheet name that itself contains "!" still reads
  // correctly.
  if (const auto bang = whole.rfind('!'); bang != std::string::npos) {
    std::string name(core::text::trim(std::string_view(whole).substr(0, bang)));
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
      std::string unquoted;
      // Strips the outer quotes and folds each doubled quote into one: 'It''s' becomes It's. The i
      // + 2 bound keeps the closing quote from being taken as the second half of a pair.
      for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        unquoted.push_back(name[i]);
        if (name[i] == '\'' && i + 2 < name.size() && name[i + 1] == '\'') ++i;
      }
      name = std::move(unquoted);
    }
    sheet = find_sheet(wb, name);
    cell_text = std::string_view(whole).substr(bang + 1);
  } else {
    // A bare cell such as B5 is looked up on the active sheet.
    sheet = static_cast<std::size_t>(wb.active_sheet);
  }
  std::string cleaned;
  // Dropping "$" lets absolute references through, so $B$5 parses as B5.
  for (char c : core::text::trim(cell_text))
    if (c != '$') cleaned.push_back(c);
  const auto cell = core::addr::CellRef::parse(cleaned);
  if (!cell || !sheet || *sheet >= wb.sheets.size()) return std::nullopt;
  const auto& pivots = wb.sheets[*sheet]->pivots;
  // The anchor test also finds a PivotTable that has no last_range yet. insert_pivot_chart can
  // then answer with the refresh message instead of saying that the cell is in no PivotTable.
  for (std::size_t i = 0; i < pivots.size(); ++i)
    if ((pivots[i].last_range && pivots[i].last_range->contains(*cell)) || pivots[i].anchor == *cell)
      return Address{*sheet, i};
  return std::unexpected(bad(std::string(kCmd), fmt::format("{} is not in a PivotTable", whole)));
}

}  // namespace chart_detail
}  // namespace

using namespace chart_detail;

// Locates the PivotTable, checks that its report can be charted, builds the whole chart from
// params and the report, and then appends it in one edit transaction. Every check on params and on
// the report comes before the transaction, so a rejected request has changed nothing.
Result insert_pivot_chart(Session& session, const json& params) {
  // The initial error is a placeholder, since both branches below assign to it.
  std::expected<Address, EngineError> at = std::unexpected(EngineError::no_workbook());
  if (auto by_cell = pivot_at_cell(session, params))
    at = std::move(*by_cell);
  else
    at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  const auto* sheet = wb.sheet(at->first);
  // The address is checked again before indexing, because the sheet pointer may be null and the
  // pivot index is used directly on the vector.
  if (!sheet || at->second >= sheet->pivots.size())
    return std::unexpected(EngineError::msg(std::string(engine::pivot::kNoSuchPivot)));
  const PivotTable& pt = sheet->pivots[at->second];
  // Without a last written range there are no report cells for the series to refer to, and no
  // place to derive the default position from.
  if (!pt.last_range) return std::unexpected(EngineError::msg(std::string(kNotRefreshed)));
  auto report = engine::pivot::compute(wb, pt, at->first);
  if (!report) return std::unexpected(EngineError::msg(report.error()));
  // Both are needed: chart_rows gives the points and value_cols the series, so a report lacking
  // either has nothing to plot.
  if (report->chart_rows.empty() || report->value_cols.empty())
    return std::unexpected(EngineError::msg(std::string(kNoData)));
  const RangeRef range = *pt.last_range;

  model::features::Chart chart;
  // Series are addressed from the top-left cell of the last written range, on the PivotTable's own
  // sheet.
  chart.series = engine::pivot::chart_series(sheet->name, range.start.row, range.start.col, *report);
  chart.kind = insert::chart_kind(str_param(params, "type").value_or("column"), str_param(params, "subtype").value_or(""));
  // "at" names a cell of the chart's own sheet, which need not be the active one.
  auto cell = cell_param_on(session, params, "at", at->first);
  if (!cell) return std::unexpected(cell.error());
  // By default the chart starts on the report's first row, two columns past its last one, which
  // leaves one column free: a report ending in column 5 puts it at 7. The cap is applied before
  // adding, so a report ending in column 16383 gives 16381 + 2 = 16383 and stays on the sheet.
  chart.anchor.cell = cell->value_or(CellRef{range.start.row, std::min<std::uint32_t>(range.end.col, kLastCol - 2) + 2});
  chart.anchor.width = size_param(params, "width", kDefaultWidth);
  chart.anchor.height = size_param(params, "height", kDefaultHeight);
  chart.anchor.mode = anchor_mode_param(params).value_or(model::features::AnchorMode::MoveAndSize);
  // A string is used as given, even when empty, and an explicit null leaves the title unset. An
  // absent title, or one of another type, gets a default that depends on the number of series.
  if (params.contains("title") && params["title"].is_string())
    chart.title = params["title"].get<std::string>();
  else if (!(params.contains("title") && params["title"].is_null()))
    chart.title = chart.series.size() == 1 ? "Total" : "Chart Title";
  const bool round = chart.kind == ChartKind::Pie || chart.kind == ChartKind::Doughnut;
  chart.legend = round ? model::features::LegendPos::Right : model::features::LegendPos::Bottom;
  // Gridlines are switched off for the kinds listed here and on for the rest.
  chart.gridlines = !(round || chart.kind == ChartKind::Funnel || chart.kind == ChartKind::Treemap ||
                      chart.kind == ChartKind::Sunburst);
  chart.style = 1;
  chart.pivot = engine::pivot::chart_link(sheet->name, pt.name);
  chart.id = wb.next_object_id();
  // Name, count and sheet index are copied out beforehand, so the edit below works without going
  // back through pt or sheet.
  const std::string name = pt.name;
  const std::size_t count = chart.series.size();
  const std::size_t target = at->first;
  return edit_transaction(session, [&](Ctx& ctx) -> Result {
    auto m = ctx.sheet_mut(target);
    if (!m) return std::unexpected(EngineError::msg("no such sheet"));
    (*m)->charts.push_back(chart);
    return json{{"chart", chart.id}, {"pivot", name}, {"series", count}};
  });
}

}  // namespace engine::cmd::pivot
