// Charts: building one from a block of cells, recommending kinds for a block, and the
// edits of an existing chart (properties, switching rows and columns, deleting).
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "calc/recalc.h"
#include "chart/render.h"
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
// The limit for the sum of all areas of a new chart, and for the trimmed block that chart_switch
// reads.
constexpr std::uint64_t kMaxCells = 1'000'000;
constexpr float kDefaultWidth = 480;
constexpr float kDefaultHeight = 288;
constexpr double kMinSize = 20;
constexpr double kMaxSize = 10'000;
// The longest series still treated as short: 12 points get the short list of recommendations, 13
// the long one.
constexpr std::size_t kLongSeries = 12;

// Each entry holds a type, a subtype and a label to show. The first two must be words chart_kind
// knows, since an "auto" chart passes them on to it.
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

// The chart kind for each subtype word of one type. `other` serves a missing or unknown subtype.
struct KindRow {
  std::string_view type;
  ChartKind stacked, stacked100, markers, lines, other;
};
// Where a type lacks a variant, its row names the nearest kind it does have: "line" with
// "stacked100" is a plain line, and "column" with "markers" is a clustered column.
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
// Types without variants; whatever subtype comes with them is ignored.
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

// An absent or empty cell passes as a label, so gaps in a header row or label column do not spoil
// it. Numbers and other non-text values do not pass.
bool is_label(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  const Value* v = sheet.value_ref(CellRef{row, col});
  return !v || v->is_empty() || v->is_text();
}
// Stricter than is_label: an absent or empty cell is not text. series_of needs both, because a row
// of nothing but gaps must not become a header.
bool is_text(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  const Value* v = sheet.value_ref(CellRef{row, col});
  return v && v->is_text();
}
bool is_empty(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  const Value* v = sheet.value_ref(CellRef{row, col});
  return !v || v->is_empty();
}

// The sheet name goes in as it is, so callers quote it beforehand. Rows count from 0 here and from
// 1 in the text: row 0 in column B gives Sheet1!$B$1.
std::string cell_ref(const std::string& sheet, std::uint32_t row, std::uint32_t col) {
  return fmt::format("{}!${}${}", sheet, core::addr::col_to_letters(col), row + 1);
}
std::string range_ref(const std::string& sheet, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1,
                      std::uint32_t c1) {
  return fmt::format("{}!${}${}:${}${}", sheet, core::addr::col_to_letters(c0), r0 + 1, core::addr::col_to_letters(c1),
                     r1 + 1);
}

// The cells a chart is made from, as lines: one line per column of the data when series run
// down columns, one per row when they run along rows. One block gives lines of equal length;
// a selection of several areas puts each area's columns (or rows) side by side, and when
// the areas differ in length every line keeps its own length.
struct Line {
  std::uint32_t fixed = 0;  // the column (down) or row (along) the line lies in
  std::uint32_t start = 0;  // its first row (down) or column (along)
  std::uint32_t len = 0;
};

// A view of the chosen cells that series_of reads as one block, whatever their place on the sheet.
// It only points at the sheet, so it must not outlive it.
struct Grid {
  const model::sheet::Sheet* sheet = nullptr;
  bool by_rows = false;
  std::vector<Line> lines;

  static Grid of_block(const model::sheet::Sheet& sheet, RangeRef block, bool by_rows) {
    Grid g{&sheet, by_rows, {}};
    if (by_rows) {
      g.lines.reserve(block.rows());
      for (std::uint32_t r = block.start.row; r <= block.end.row; ++r)
        g.lines.push_back({r, block.start.col, static_cast<std::uint32_t>(block.cols())});
    } else {
      g.lines.reserve(block.cols());
      for (std::uint32_t c = block.start.col; c <= block.end.col; ++c)
        g.lines.push_back({c, block.start.row, static_cast<std::uint32_t>(block.rows())});
    }
    return g;
  }

  // Areas run along rows when they are rows (one row tall, some wider than a cell) or blocks
  // of one width wider than a column; otherwise each column of each area is a line.
  static Grid of_areas(const model::sheet::Sheet& sheet, std::span<const RangeRef> areas) {
    // Compares every area with the first by one measure, the height or the width.
    auto same = [&](auto size) {
      return std::ranges::all_of(areas, [&](const RangeRef& r) { return size(r) == size(areas.front()); });
    };
    auto height = [](const RangeRef& r) { return r.rows(); };
    auto width = [](const RangeRef& r) { return r.cols(); };
    const bool rows_only = std::ranges::all_of(areas, [](const RangeRef& r) { return r.rows() == 1; });
    const bool wide = std::ranges::any_of(areas, [](const RangeRef& r) { return r.cols() > 1; });
    bool by_rows = false;
    // A1:A9 with N1:N9 are equally tall, so their columns are the lines. A1:F1 with A5:F5 are also
    // equally tall, but as wide single rows they run along rows. A1:D3 with A10:D14 differ in
    // height and share a width above 1, so they run along rows too, giving 8 lines.
    if (same(height) && !(rows_only && wide)) by_rows = false;
    else by_rows = rows_only || (same(width) && wide);
    Grid g{&sheet, by_rows, {}};
    for (const RangeRef& r : areas) {
      Grid part = of_block(sheet, r, by_rows);
      g.lines.insert(g.lines.end(), part.lines.begin(), part.lines.end());
    }
    return g;
  }

  // Cell (vr, vc) of the grid read as a block; none past the end of a short line.
  std::optional<CellRef> cell(std::size_t vr, std::size_t vc) const {
    // The grid position is turned into a line and a place on it; which of the two numbers is which
    // depends on the direction.
    const std::size_t line = by_rows ? vr : vc, k = by_rows ? vc : vr;
    if (line >= lines.size() || k >= lines[line].len) return std::nullopt;
    const Line& l = lines[line];
    const auto at = static_cast<std::uint32_t>(l.start + k);
    return by_rows ? CellRef{l.fixed, at} : CellRef{at, l.fixed};
  }
  // The grid is as long as its longest line. With lines of 3 and 5 cells it has length 5, and the
  // last two places of the short line hold no cell.
  std::size_t longest() const {
    std::size_t n = 0;
    for (const Line& l : lines) n = std::max<std::size_t>(n, l.len);
    return n;
  }
  std::size_t rows() const { return by_rows ? lines.size() : longest(); }
  std::size_t cols() const { return by_rows ? longest() : lines.size(); }

  // The reference to line `line` from its k0-th cell to its end; none when nothing is left.
  std::optional<std::string> rest(const std::string& name, std::size_t line, std::size_t k0) const {
    // `line` must be a valid index; unlike cell(), this method does not check it.
    const Line& l = lines[line];
    if (k0 >= l.len) return std::nullopt;
    // A line starting at index 4 with 5 cells, read from k0 = 1, covers indexes 5 to 8. The check
    // above also guarantees at least one cell, so the subtraction cannot wrap.
    const auto a = static_cast<std::uint32_t>(l.start + k0), b = l.start + l.len - 1;
    return by_rows ? range_ref(name, l.fixed, a, l.fixed, b) : range_ref(name, a, l.fixed, b, l.fixed);
  }
};

// A place past the end of a short line counts as a label and as empty, but not as text. Short
// lines thus neither prevent a header nor make one.
bool label_at(const Grid& g, std::size_t vr, std::size_t vc) {
  auto c = g.cell(vr, vc);
  return !c || is_label(*g.sheet, c->row, c->col);
}
bool text_at(const Grid& g, std::size_t vr, std::size_t vc) {
  auto c = g.cell(vr, vc);
  return c && is_text(*g.sheet, c->row, c->col);
}
bool empty_at(const Grid& g, std::size_t vr, std::size_t vc) {
  auto c = g.cell(vr, vc);
  return !c || is_empty(*g.sheet, c->row, c->col);
}

// Series from the grid: a header row names them (or gives categories along rows) and a
// label column gives categories (or names along rows) when the cells look like them.
std::vector<Series> series_of(const Grid& g) {
  const std::size_t rows = g.rows(), cols = g.cols();
  std::vector<Series> out;
  if (rows == 0 || cols == 0) return out;
  bool header = false;
  // A single row is never taken as a header, because no data would be left.
  if (rows > 1) {
    bool any_text = false, labels = true;
    // A header needs at least one text and, apart from the corner, nothing but labels. The corner
    // is exempt from the label test, though a text there counts. An empty corner followed by Sales
    // and Cost is a header; Year followed by 2021 and 2022 is not.
    for (std::size_t c = 0; c < cols && labels; ++c) {
      if (text_at(g, 0, c)) any_text = true;
      if (c != 0 && !label_at(g, 0, c)) labels = false;
    }
    header = any_text && labels;
  }
  bool label_col = false;
  // A single column is never taken as labels, for the same reason as a single row is no header.
  if (cols > 1) {
    label_col = true;
    // An empty corner under a header is enough to make the first column labels, even if it holds
    // numbers. With A1 empty, Sales in B1 and the years 2021 to 2023 in A2:A4, the years become
    // categories. Otherwise every cell below the header must look like a label.
    if (!(header && empty_at(g, 0, 0)))
      for (std::size_t r = header ? 1 : 0; r < rows && label_col; ++r) label_col = label_at(g, r, 0);
  }
  // The first data row and the first data column, once header and labels are set aside.
  const std::size_t d0 = header ? 1 : 0, e0 = label_col ? 1 : 0;
  const std::string name = formula::printer::quote_sheet(g.sheet->name);
  auto one_cell = [&](std::size_t vr, std::size_t vc) {
    auto c = g.cell(vr, vc);
    return c ? std::optional(cell_ref(name, c->row, c->col)) : std::nullopt;
  };
  // Along rows line r is row r of the grid and the header row is line 0; down columns line
  // c is column c and the label column is line 0.
  const std::size_t first = g.by_rows ? d0 : e0, skip = g.by_rows ? e0 : d0;
  // Take A1:C4 on Sheet1 with a header and labels, read down columns. Lines B and C are the
  // series; B has values Sheet1!$B$2:$B$4, the name Sheet1!$B$1 and the categories
  // Sheet1!$A$2:$A$4. Along rows, header and label column swap these two roles.
  const bool named = g.by_rows ? label_col : header, labelled = g.by_rows ? header : label_col;
  // The minimum keeps the unsigned subtraction from going below zero.
  out.reserve(g.lines.size() - std::min(first, g.lines.size()));
  for (std::size_t line = first; line < g.lines.size(); ++line) {
    auto values = g.rest(name, line, skip);
    // A line that holds nothing beyond its header or label cell makes no series.
    if (!values) continue;
    Series s;
    s.values = std::move(*values);
    if (named) s.name = g.by_rows ? one_cell(line, 0) : one_cell(0, line);
    if (labelled) s.categories = g.rest(name, 0, skip);
    out.push_back(std::move(s));
  }
  return out;
}

// A reference text on a named sheet: its sheet and the range it covers.
std::optional<std::pair<std::string, RangeRef>> parse_ref(std::string_view text) {
  // A reference without a sheet name gives nothing, as does one whose range part cannot be parsed.
  SheetSplit split = split_sheet(text);
  if (!split.sheet) return std::nullopt;
  auto range = RangeRef::parse(split.reference);
  if (!range) return std::nullopt;
  return std::pair{std::move(*split.sheet), *range};
}

// Folds only the letters A to Z; all other bytes have to match exactly, so accented letters in
// different case count as different.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "Sheet1!A1:D5"; several areas are listed after the one sheet name ("Sheet1!A1:A9,N1:N9").
std::string source_text(const model::sheet::Sheet& sheet, std::span<const RangeRef> areas) {
  std::string out = formula::printer::quote_sheet(sheet.name) + "!";
  for (std::size_t k = 0; k < areas.size(); ++k) out += (k ? "," : "") + areas[k].a1();
  return out;
}

// Charts keep sizes a canvas can draw and a file can hold.
float chart_length(double v) { return static_cast<float>(std::clamp(v, kMinSize, kMaxSize)); }

// The areas a chart is made from: every area of a "range" list or of a selection of several
// areas, else the one block the insert commands take.
std::expected<std::vector<RangeRef>, EngineError> chart_areas(const Session& session, const json& params) {
  // A `range` parameter takes precedence over the selection, which is used only when it has
  // several areas.
  std::vector<RangeRef> areas;
  if (params.is_object() && params.contains("range")) {
    auto ranges = target_ranges(session, params);
    if (!ranges) return std::unexpected(ranges.error());
    areas = std::move(*ranges);
  } else if (const DocState* doc = session.doc(); doc && doc->selection.ranges.size() > 1) {
    areas = doc->selection.ranges;
  }
  // With fewer than two areas, block() resolves the target from the parameters instead, so a
  // single range is treated here as in the other insert commands.
  if (areas.size() < 2) {
    auto block = insert::block(session, params);
    if (!block) return std::unexpected(block.error());
    areas.assign(1, *block);
  }
  std::uint64_t cells = 0;
  // The limit is on the total: two areas of 600,000 cells are refused, though either alone would
  // pass. Cells in overlapping areas count once for each area.
  for (const RangeRef& r : areas) cells += r.rows() * r.cols();
  if (cells > kMaxCells) return std::unexpected(bad(std::string(kInsertChart), std::string(kTooLarge)));
  return areas;
}

// The direction travels with the series because the chart stores it, and chart_switch later
// reverses it.
struct Made {
  std::vector<Series> series;
  bool by_rows = false;
};
// One block keeps its orientation by shape; several areas lie as Grid::of_areas lays them.
Made series_of_areas(const model::sheet::Sheet& sheet, std::span<const RangeRef> areas) {
  if (areas.size() == 1) {
    // Series run along rows only when the block is wider than its height plus one. 4 rows by 5
    // columns still runs down columns; 4 rows by 6 columns runs along rows.
    const bool by_rows = areas.front().cols() > areas.front().rows() + 1;
    return {series_from_range(sheet, areas.front(), by_rows), by_rows};
  }
  Grid g = Grid::of_areas(sheet, areas);
  return {series_of(g), g.by_rows};
}

// The title a new chart gets without "title": "Chart Title" over several series, else the
// value of the one series' name as a formula standing in the anchor cell.
std::optional<std::string> default_title(const model::workbook::Workbook& wb, std::size_t sheet, CellRef anchor,
                                         const std::vector<Series>& series) {
  // Zero series would also land here, but build_chart has already refused an empty list.
  if (series.size() != 1) return "Chart Title";
  if (!series.front().name) return std::nullopt;
  // The series name is a reference, so evaluating it yields the content of the name cell. The
  // title keeps the text of that moment and does not follow later edits of the cell.
  Value v = calc::recalc::evaluate(wb, sheet, anchor, *series.front().name);
  return v.scalar().display();
}

// Appends a finished chart to its sheet and returns its id. Charts go to the end of the list,
// where find_chart looks when no id is given.
Result insert_built(Session& session, BuiltChart built) {
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<std::uint32_t, EngineError> {
    auto sheet = ctx.sheet_mut(built.sheet);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    // The id is drawn again from the workbook being edited, replacing the one build_chart set.
    built.chart.id = new_object_id(ctx.workbook);
    (*sheet)->charts.push_back(std::move(built.chart));
    // Read back from the list because `built.chart` has been moved from.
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

// A string sets the title and any other value, such as null, clears it. Callers check first that
// the key is present, as absence means "leave it".
std::optional<std::string> title_param(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace charts_detail
}  // namespace

using model::features::ChartKind;
using model::features::Series;

// This never fails: a known type with an unknown subtype gives its basic kind, and an unknown type
// gives a clustered column.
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

// Reads one block in the direction the caller demands. A new chart picks it by shape, while
// chart_switch forces the opposite of the present one.
std::vector<Series> series_from_range(const model::sheet::Sheet& sheet, core::addr::RangeRef block, bool by_rows) {
  return charts_detail::series_of(charts_detail::Grid::of_block(sheet, block, by_rows));
}

// For scatter kinds, turns the first series into the x values of the others. Columns A, B and C of
// numbers become two series, B and C, both with A as x. A lone series, or a first one that already
// has categories, is left as it is.
void scatter_x_from_first(ChartKind kind, std::vector<Series>& series) {
  if (kind != ChartKind::Scatter && kind != ChartKind::ScatterLines) return;
  if (series.size() < 2 || series.front().categories) return;
  // The reference is moved out before the erase, which destroys the first series along with its
  // name.
  std::string x = std::move(series.front().values);
  series.erase(series.begin());
  for (Series& s : series) s.categories = x;
}

// Rebuilds a source block from the references of a chart: the smallest rectangle around all
// values, categories and names. Values B2:B4, name B1 and categories A2:A4 give A1:B4. It gives
// nothing if a reference does not parse or if they lie on different sheets.
std::optional<std::pair<std::string, bool>> series_block(const std::vector<Series>& series) {
  using namespace charts_detail;
  if (series.empty()) return std::nullopt;
  std::optional<std::string> sheet;
  std::optional<RangeRef> box;
  bool by_rows = true;
  // Adds one reference to the rectangle and returns false when it cannot be used. The first
  // reference fixes the sheet that the later ones must name, ignoring ASCII case.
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
    // The direction is "along rows" only if every series' values are a single row wider than one
    // cell. Values of one cell count as running down columns.
    if (is_values && !(r.rows() == 1 && r.cols() > 1)) by_rows = false;
    return true;
  };
  for (const Series& s : series) {
    if (!take(s.values, true)) return std::nullopt;
    if (s.categories && !take(*s.categories, false)) return std::nullopt;
    if (s.name && !take(*s.name, false)) return std::nullopt;
  }
  // Both optionals are filled by now: there is at least one series, and its values were taken
  // successfully.
  return std::pair{fmt::format("{}!{}", formula::printer::quote_sheet(*sheet), box->a1()), by_rows};
}

// Finds a chart on the active sheet and returns its position, not a pointer, so that callers can
// look it up again inside their transaction.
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
  // An id that is given must match; it does not fall back to another chart. Anything but a
  // non-negative integer is treated as if no id had been given.
  if (given && given->is_number_integer() && (given->is_number_unsigned() || given->get<std::int64_t>() >= 0)) {
    auto id = given->get<std::uint64_t>();
    for (std::size_t k = 0; k < charts.size(); ++k)
      if (charts[k].id == id) return ChartAt{index, k};
    return none();
  }
  if (charts.empty()) return none();
  // Without an id the last chart of the list is meant.
  return ChartAt{index, charts.size() - 1};
}

// Suggests chart types from the number of series, their length and their values. The order
// matters, because a chart of type "auto" takes the first entry.
std::expected<std::vector<Recommendation>, EngineError> recommend_charts(const Session& session,
                                                                         const nlohmann::json& params) {
  using namespace charts_detail;
  auto areas = chart_areas(session, params);
  if (!areas) return std::unexpected(areas.error());
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto* sheet = doc->workbook->sheet(*target);
  if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
  // The same reading of the areas as in build_chart, so the advice is based on the series the
  // chart would get.
  const auto [series, by_rows] = series_of_areas(*sheet, *areas);

  // Only numbers count; the scan stops once it has seen a number and a negative one.
  bool any_number = false, negative = false;
  std::uint64_t points = 0;
  for (std::size_t k = 0; k < series.size() && !(any_number && negative); ++k) {
    auto ref = parse_ref(series[k].values);
    if (!ref) continue;
    const RangeRef r = ref->second;
    // Only the first series is measured, and its length stands for all of them.
    if (k == 0) points = r.rows() * r.cols();
    for (std::uint32_t row = r.start.row; row <= r.end.row && !(any_number && negative); ++row)
      for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) {
        const Value* v = sheet->value_ref(CellRef{row, col});
        if (!v || !v->is_number()) continue;
        any_number = true;
        if (v->as_number() < 0) negative = true;
      }
  }
  // Cells without a single number have nothing to plot, so the user is asked to select data.
  if (!any_number) return std::unexpected(EngineError::msg(std::string(kSelectData)));

  const bool long_series = points > kLongSeries;
  // Two number columns without labels look like x and y pairs, so scatter comes first. If it is
  // chosen, scatter_x_from_first makes the first column the x values.
  if (!by_rows && series.size() == 2 && !series.front().categories) return std::vector{kScatter, kLineMarkers, kColumn};
  if (series.size() == 1) {
    if (long_series) return std::vector{kLine, kColumn, kArea};
    std::vector out{kColumn, kBar};
    // Shares of a whole need at least two parts and no negative ones, so pie and doughnut are
    // offered only then.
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

// Makes the complete chart but changes nothing in the session; insert_built stores it. Order
// matters in the middle part, where the axis title, the scatter step and the default title each
// depend on the series as they stand at that point.
std::expected<BuiltChart, EngineError> build_chart(const Session& session, const nlohmann::json& params) {
  using namespace charts_detail;
  auto areas = chart_areas(session, params);
  if (!areas) return std::unexpected(areas.error());
  std::string type(str_param(params, "type").value_or("column"));
  std::string subtype(str_param(params, "subtype").value_or(""));
  // Here the checks of recommend_charts apply as well, so an "auto" chart fails on cells without
  // numbers. A chart with a named type fails only when no series can be formed.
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
  auto made = series_of_areas(*sheet, *areas);
  chart.by_rows = made.by_rows;
  chart.series = std::move(made.series);
  if (chart.series.empty()) return std::unexpected(EngineError::msg(std::string(kSelectData)));
  // Categories from the first of several areas: its header, a text, titles the category axis.
  if (areas->size() > 1 && chart::render::has_axis_titles(chart.kind) && chart.series.front().name && chart.series.front().categories) {
    // This looks at the first series, so it has to come before the scatter step, which may remove
    // that series. The title is stored as a formula, and so refers to the header cell.
    const RangeRef& first = areas->front();
    if (is_text(*sheet, first.start.row, first.start.col))
      chart.x_title = "=" + cell_ref(formula::printer::quote_sheet(sheet->name), first.start.row, first.start.col);
  }
  // Done before the default title is chosen, as that depends on how many series remain. Two number
  // columns headed x and y leave one scatter series, and the chart is titled y.
  scatter_x_from_first(chart.kind, chart.series);
  chart.id = new_object_id(wb);

  // `at` is read against the data's sheet, which is also where the chart goes.
  auto at = cell_param_on(session, params, "at", *target);
  if (!at) return std::unexpected(at.error());
  // One empty column between the data and the chart, held at the sheet's last column.
  std::uint32_t top = areas->front().start.row, right = areas->front().end.col;
  for (const RangeRef& r : *areas) {
    top = std::min(top, r.start.row);
    right = std::max(right, r.end.col);
  }
  // Data ending in column D puts the chart at F and leaves E free. With several areas the
  // rightmost end counts, even if another area comes later in the list. Adding in 64 bits keeps
  // the sum from wrapping before it is limited.
  const auto col = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(right) + 2, core::addr::kLastCol));
  chart.anchor.cell = at->value_or(CellRef{top, col});
  if (auto title = str_param(params, "title"))
    chart.title = std::string(*title);
  else
    chart.title = default_title(wb, *target, chart.anchor.cell, chart.series);
  // A size that is given is held within the limits; 5 becomes 20 and 50,000 becomes 10,000.
  chart.anchor.width = chart_length(f64_param(params, "width").value_or(kDefaultWidth));
  chart.anchor.height = chart_length(f64_param(params, "height").value_or(kDefaultHeight));
  chart.anchor.mode = anchor_mode_param(params).value_or(AnchorMode::MoveAndSize);
  // Source and direction are stored together so that chart_switch can read the same cells again.
  chart.source = source_text(*sheet, *areas);
  const bool round = chart.kind == ChartKind::Pie || chart.kind == ChartKind::Doughnut;
  chart.legend = round ? LegendPos::Right : LegendPos::Bottom;
  // Kinds that are not drawn against a value axis get no gridlines.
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

// A `type` in the call is respected. Without one the chart is built as "auto", which takes the
// first recommendation.
Result recommended_charts(Session& session, const nlohmann::json& params) {
  if (params.is_object() && params.contains("type")) return insert_chart(session, params);
  return insert_chart(session, with(params, "type", "auto"));
}

Result chart_recommendations(Session& session, const nlohmann::json& params) {
  return charts_detail::chart_recommendations(session, params);
}

// Changes only what the call names; every property whose key is absent keeps its value. The series
// and their source are not rebuilt here, even when the type changes.
Result chart_set(Session& session, const nlohmann::json& params) {
  using namespace charts_detail;
  auto found = find_chart(session, params);
  if (!found) return std::unexpected(found.error());
  // Resolved before the transaction, so a bad address fails before any property is changed.
  auto at = cell_param_on(session, params, "at", found->sheet);
  if (!at) return std::unexpected(at.error());
  // Stands in when `params` is not an object, so that the lookups below find no keys. It has to
  // live as long as `p`, which may refer to it.
  const json empty = json::object();
  const json& p = params.is_object() ? params : empty;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(found->sheet);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    // The position was found before the transaction, so it is checked against the list that is
    // actually edited.
    if (found->chart >= (*sheet)->charts.size()) return std::unexpected(bad("chart", std::string(kNoChart)));
    Chart& c = (*sheet)->charts[found->chart];
    // A `subtype` takes effect only together with `type`.
    if (auto type = str_param(p, "type")) c.kind = chart_kind(*type, str_param(p, "subtype").value_or(""));
    // Tested by presence, not with str_param, so that a null can clear the title. The two axis
    // titles work the same way.
    if (p.contains("title")) c.title = title_param(p["title"]);
    if (auto legend = str_param(p, "legend"))
      c.legend = *legend == "top"     ? LegendPos::Top
                 : *legend == "right" ? LegendPos::Right
                 : *legend == "none"  ? LegendPos::None
                 : *legend == "left"  ? LegendPos::Left
                                      : LegendPos::Bottom;
    if (auto labels = bool_param(p, "dataLabels")) c.data_labels = *labels;
    if (auto grid = bool_param(p, "gridlines")) c.gridlines = *grid;
    // Styles are held between 1 and 16: 0 becomes 1 and 40 becomes 16.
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

// Reads the chart's source block again in the other direction and replaces its series. If no block
// can be worked out, the command succeeds without changing anything.
Result chart_switch(Session& session, const nlohmann::json& params) {
  using namespace charts_detail;
  auto found = find_chart(session, params);
  if (!found) return std::unexpected(found.error());
  // find_chart succeeded, so there is a document and both indexes below are valid.
  const auto& wb = *session.doc()->workbook;
  const Chart& chart = wb.sheets[found->sheet]->charts[found->chart];
  std::optional<std::pair<std::string, bool>> block;
  // The stored source is preferred; otherwise the block is derived from the series, which works
  // only if they all refer to one sheet.
  if (chart.source)
    block = std::pair{*chart.source, chart.by_rows};
  else
    block = series_block(chart.series);
  if (!block) return json();
  SheetSplit split = split_sheet(block->first);
  // If the source names no sheet, or one that cannot be found, the chart's own sheet is read.
  std::size_t data_sheet = found->sheet;
  if (split.sheet)
    if (auto k = find_sheet(wb, *split.sheet)) data_sheet = *k;
  auto range = RangeRef::parse(split.reference);
  if (!range) return json();
  if (auto used = wb.sheets[data_sheet]->used_range()) {
    // The block is cut back to the used cells, so a source of whole columns with data down to row
    // 20 is read as 20 rows. The outer maximum keeps at least the first row and column when the
    // block starts beyond the used range.
    range->end.row = std::max(range->start.row, std::min(range->end.row, used->end.row));
    range->end.col = std::max(range->start.col, std::min(range->end.col, used->end.col));
  }
  // Checked after the trimming, so large but mostly empty sources still pass.
  if (range->rows() * range->cols() > kMaxCells)
    return std::unexpected(bad(std::string(kSwitch), std::string(kTooLarge)));
  const bool by_rows = !block->second;
  std::vector<Series> series = series_from_range(*wb.sheets[data_sheet], *range, by_rows);
  // The source text is kept untrimmed, so rows filled in later are included the next time the
  // chart is switched.
  std::string source = block->first;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(found->sheet);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    if (found->chart >= (*sheet)->charts.size()) return std::unexpected(bad("chart", std::string(kNoChart)));
    Chart& c = (*sheet)->charts[found->chart];
    // A chart that had no source gets the derived one, so that the next switch starts from the
    // same block and just turns it back.
    if (!c.source) c.source = std::move(source);
    c.by_rows = by_rows;
    c.series = std::move(series);
    // Rebuilding gives plain series again, so a scatter chart has to have its x values taken from
    // the first one once more.
    scatter_x_from_first(c.kind, c.series);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

// Without a `chart` id this removes the last chart of the active sheet, following the rule of
// find_chart.
Result chart_delete(Session& session, const nlohmann::json& params) {
  using namespace charts_detail;
  auto found = find_chart(session, params);
  if (!found) return std::unexpected(found.error());
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(found->sheet);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    auto& charts = (*sheet)->charts;
    if (found->chart >= charts.size()) return std::unexpected(bad("chart", std::string(kNoChart)));
    // Later charts move up one position, so positions found earlier no longer hold, while ids stay
    // valid.
    charts.erase(charts.begin() + static_cast<std::ptrdiff_t>(found->chart));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

}  // namespace engine::cmd::insert
