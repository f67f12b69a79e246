#pragma once
// Sheet feature records: row and column settings, conditional formats,
// validation, filters, tables, pivot tables, charts, sparklines, floating
// objects, comments, links, page setup and protection. Plain data with value
// semantics; the commands and file formats act on them.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "model/json.h"
#include "model/password.h"
#include "model/style.h"

namespace model::features {

using core::addr::CellRef;
using core::addr::RangeRef;
using style::Color;
using style::Style;
using style::StyleId;

// ---------------------------------------------------------------- geometry

// Settings of one row or column that differs from the sheet's defaults.
struct LineInfo {
  std::optional<float> size;  // pixels; none: the sheet's default
  bool hidden = false;
  std::uint8_t outline = 0;
  bool collapsed = false;
  std::optional<StyleId> style;
  bool custom = false;
  friend bool operator==(const LineInfo&, const LineInfo&) = default;
};

// One record shared by the consecutive lines first..last.
struct LineRun {
  std::uint32_t last = 0;
  LineInfo info;
  friend bool operator==(const LineRun&, const LineRun&) = default;
};

// The records of a sheet's rows or columns, kept as runs of equal records so that
// settings over whole spans (hiding A:A, styling every row) cost a few runs, not one
// record per line. Runs never overlap and adjacent equal runs are always joined, so
// two maps holding the same records compare equal. A line with no run has no record.
class LineMap {
 public:
  using Runs = std::map<std::uint32_t, LineRun>;  // first line -> run
  using const_iterator = Runs::const_iterator;
  enum class Gaps : std::uint8_t { Fill, Skip };

  bool empty() const noexcept { return runs_.empty(); }
  std::size_t run_count() const noexcept { return runs_.size(); }
  // Lines that have a record.
  std::uint64_t line_count() const noexcept;
  const Runs& runs() const noexcept { return runs_; }
  const_iterator begin() const noexcept { return runs_.begin(); }
  const_iterator end() const noexcept { return runs_.end(); }
  // The run holding `line`, else the first run after it.
  const_iterator lower_bound(std::uint32_t line) const noexcept;

  const LineInfo* find(std::uint32_t line) const noexcept;
  bool contains(std::uint32_t line) const noexcept { return find(line) != nullptr; }
  // The line's record, or the defaults.
  LineInfo get(std::uint32_t line) const noexcept;

  void set(std::uint32_t line, const LineInfo& info) { assign(line, line, info); }
  void assign(std::uint32_t first, std::uint32_t last, const LineInfo& info);
  void erase(std::uint32_t line) { erase(line, line); }
  void erase(std::uint32_t first, std::uint32_t last);
  // Calls `f` on the record of each line in first..last (a default record for lines
  // without one when `gaps` is Fill; they are left alone when Skip). With `prune`,
  // records left at the defaults are removed. `f` sees each distinct stretch once.
  template <class F>
  void update(std::uint32_t first, std::uint32_t last, F&& f, Gaps gaps = Gaps::Fill, bool prune = false) {
    update_with(first, last, gaps, prune, [](void* ctx, LineInfo& i) { (*static_cast<std::remove_reference_t<F>*>(ctx))(i); },
                static_cast<void*>(&f));
  }
  // Lines first..last, with a flag for `f`.
  struct Span {
    std::uint32_t first, last;
    bool on;
  };
  // Calls `f(record, on)` on the record of every line of each span (a default record for
  // lines without one), in one pass over the map: for many spans (a filter hiding every
  // other row) where `update` per span would search and split the map each time. Records
  // `f` leaves at the defaults are removed. The spans are sorted and do not overlap.
  template <class F>
  void update_spans(const std::vector<Span>& spans, F&& f) {
    update_spans_with(spans, [](void* ctx, LineInfo& i, bool on) { (*static_cast<std::remove_reference_t<F>*>(ctx))(i, on); },
                      static_cast<void*>(&f));
  }
  // Every record at `at` or after moves `count` lines on; records pushed to `limit` or past it go.
  void insert_lines(std::uint32_t at, std::uint32_t count, std::uint32_t limit);
  // The records of at..at+count-1 go; later ones move back by `count`.
  void remove_lines(std::uint32_t at, std::uint32_t count);

  friend bool operator==(const LineMap&, const LineMap&) = default;

 private:
  void update_with(std::uint32_t first, std::uint32_t last, Gaps gaps, bool prune, void (*fn)(void*, LineInfo&),
                   void* ctx);
  void update_spans_with(const std::vector<Span>& spans, void (*fn)(void*, LineInfo&, bool), void* ctx);
  // Makes `line` the first line of its run, if a run holds it.
  void split_before(std::uint64_t line);
  // Joins equal neighbours among the runs touching first-1..last+1.
  void join(std::uint32_t first, std::uint32_t last);
  Runs runs_;
};

inline constexpr std::uint32_t kRowCount = core::addr::kMaxRows;
inline constexpr std::uint32_t kColCount = core::addr::kMaxCols;

// A size from outside as geometry uses it: NaN, infinities and negatives count as 0.
double sane_size(double size) noexcept;
// 0 when hidden, else its own size, else the default (all made sane).
double effective_size(const LineInfo* info, double default_size) noexcept;

// Offset of the start of `line` by walking the map.
double line_offset(const LineMap& map, std::uint32_t line, double default_size) noexcept;
// The line at an offset; an offset on a boundary belongs to the line that begins there.
std::uint32_t line_at(const LineMap& map, std::uint32_t count, double offset, double default_size) noexcept;

class LineIndex {
 public:
  // One run of equal lines: where its first line starts and each line's size.
  struct Entry {
    double start;
    std::uint32_t line;
    std::uint32_t last;
    double size;
  };
  static LineIndex create(const LineMap& map, std::uint32_t count, double default_size);
  double offset_of(std::uint32_t line) const noexcept;
  std::uint32_t line_at_offset(double offset) const noexcept;
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::vector<Entry> entries_;
  double default_ = 0;
  std::uint32_t count_ = 0;
};

// ------------------------------------------- conditional formats, validation, filters
// Records without stated defaults start empty, false, 0 and at their first variant.

enum class CfOperator : std::uint8_t { Between, NotBetween, Equal, NotEqual, Greater, Less, GreaterOrEqual, LessOrEqual };

namespace cf_value {
struct Min {
  friend bool operator==(const Min&, const Min&) = default;
};
struct Max {
  friend bool operator==(const Max&, const Max&) = default;
};
struct Number {
  double value = 0;
  friend bool operator==(const Number&, const Number&) = default;
};
struct Percent {
  double value = 0;
  friend bool operator==(const Percent&, const Percent&) = default;
};
struct Percentile {
  double value = 0;
  friend bool operator==(const Percentile&, const Percentile&) = default;
};
struct Formula {
  std::string value;
  friend bool operator==(const Formula&, const Formula&) = default;
};
}  // namespace cf_value

struct CfValueKind {
  using Min = cf_value::Min;
  using Max = cf_value::Max;
  using Number = cf_value::Number;
  using Percent = cf_value::Percent;
  using Percentile = cf_value::Percentile;
  using Formula = cf_value::Formula;
  std::variant<Min, Max, Number, Percent, Percentile, Formula> v;
  friend bool operator==(const CfValueKind&, const CfValueKind&) = default;
};

namespace cf_rule {
struct CellIs {
  CfOperator op = CfOperator::Between;
  std::string a;
  std::optional<std::string> b;
  Style style;
  friend bool operator==(const CellIs&, const CellIs&) = default;
};
struct Expression {
  std::string formula;
  Style style;
  friend bool operator==(const Expression&, const Expression&) = default;
};
struct ContainsText {
  std::string text;
  Style style;
  friend bool operator==(const ContainsText&, const ContainsText&) = default;
};
struct NotContainsText {
  std::string text;
  Style style;
  friend bool operator==(const NotContainsText&, const NotContainsText&) = default;
};
struct BeginsWith {
  std::string text;
  Style style;
  friend bool operator==(const BeginsWith&, const BeginsWith&) = default;
};
struct EndsWith {
  std::string text;
  Style style;
  friend bool operator==(const EndsWith&, const EndsWith&) = default;
};
struct Blanks {
  Style style;
  friend bool operator==(const Blanks&, const Blanks&) = default;
};
struct NoBlanks {
  Style style;
  friend bool operator==(const NoBlanks&, const NoBlanks&) = default;
};
struct Errors {
  Style style;
  friend bool operator==(const Errors&, const Errors&) = default;
};
struct NoErrors {
  Style style;
  friend bool operator==(const NoErrors&, const NoErrors&) = default;
};
struct Duplicate {
  Style style;
  friend bool operator==(const Duplicate&, const Duplicate&) = default;
};
struct Unique {
  Style style;
  friend bool operator==(const Unique&, const Unique&) = default;
};
struct Top10 {
  bool bottom = false;
  bool percent = false;
  std::uint32_t rank = 0;
  Style style;
  friend bool operator==(const Top10&, const Top10&) = default;
};
struct AboveAverage {
  bool below = false;
  bool equal = false;
  std::uint8_t std_dev = 0;
  Style style;
  friend bool operator==(const AboveAverage&, const AboveAverage&) = default;
};
struct TimePeriod {
  std::string period;
  Style style;
  friend bool operator==(const TimePeriod&, const TimePeriod&) = default;
};
struct ColorScale {
  std::vector<std::pair<CfValueKind, Color>> stops;
  friend bool operator==(const ColorScale&, const ColorScale&) = default;
};
struct DataBar {
  CfValueKind min{CfValueKind::Min{}};
  CfValueKind max{CfValueKind::Min{}};
  Color color;
  bool gradient = false;
  bool show_value = false;
  friend bool operator==(const DataBar&, const DataBar&) = default;
};
struct IconSet {
  std::string set;
  std::vector<CfValueKind> thresholds;
  bool reverse = false;
  bool show_value = false;
  friend bool operator==(const IconSet&, const IconSet&) = default;
};
}  // namespace cf_rule

struct CfRule {
  using CellIs = cf_rule::CellIs;
  using Expression = cf_rule::Expression;
  using ContainsText = cf_rule::ContainsText;
  using NotContainsText = cf_rule::NotContainsText;
  using BeginsWith = cf_rule::BeginsWith;
  using EndsWith = cf_rule::EndsWith;
  using Blanks = cf_rule::Blanks;
  using NoBlanks = cf_rule::NoBlanks;
  using Errors = cf_rule::Errors;
  using NoErrors = cf_rule::NoErrors;
  using Duplicate = cf_rule::Duplicate;
  using Unique = cf_rule::Unique;
  using Top10 = cf_rule::Top10;
  using AboveAverage = cf_rule::AboveAverage;
  using TimePeriod = cf_rule::TimePeriod;
  using ColorScale = cf_rule::ColorScale;
  using DataBar = cf_rule::DataBar;
  using IconSet = cf_rule::IconSet;
  std::variant<CellIs, Expression, ContainsText, NotContainsText, BeginsWith, EndsWith, Blanks, NoBlanks, Errors,
               NoErrors, Duplicate, Unique, Top10, AboveAverage, TimePeriod, ColorScale, DataBar, IconSet>
      v;
  friend bool operator==(const CfRule&, const CfRule&) = default;
};

struct CondFormat {
  std::vector<RangeRef> ranges;
  CfRule rule;
  std::uint32_t priority = 0;
  bool stop_if_true = false;
  friend bool operator==(const CondFormat&, const CondFormat&) = default;
};

// Thresholds of an icon set named `set`: n icons (3 to 5, from its first digit), Percent round(100*i/n).
std::vector<CfValueKind> default_icon_thresholds(std::string_view set);

enum class ValidationKind : std::uint8_t { Any, Whole, Decimal, List, Date, Time, TextLength, Custom };
enum class ErrorStyle : std::uint8_t { Stop, Warning, Information };

struct Validation {
  std::vector<RangeRef> ranges;
  ValidationKind kind = ValidationKind::Any;
  CfOperator op = CfOperator::Between;
  std::string f1;
  std::optional<std::string> f2;
  bool allow_blank = false;
  bool in_cell_dropdown = false;
  std::string input_title;
  std::string input_message;
  bool show_input = false;
  std::string error_title;
  std::string error_message;
  ErrorStyle error_style = ErrorStyle::Stop;
  bool show_error = false;
  friend bool operator==(const Validation&, const Validation&) = default;
};

namespace filter {
struct Values {
  std::vector<std::string> values;
  bool blanks = false;
  friend bool operator==(const Values&, const Values&) = default;
};
struct Custom {
  std::pair<std::string, std::string> a;
  std::optional<std::pair<std::string, std::string>> b;
  bool and_ = false;  // "and" in the JSON form
  friend bool operator==(const Custom&, const Custom&) = default;
};
struct Top10 {
  bool bottom = false;
  bool percent = false;
  std::uint32_t count = 0;
  friend bool operator==(const Top10&, const Top10&) = default;
};
struct AboveAverage {
  bool value = true;
  friend bool operator==(const AboveAverage&, const AboveAverage&) = default;
};
struct FillColor {
  Color value;
  friend bool operator==(const FillColor&, const FillColor&) = default;
};
struct FontColor {
  Color value;
  friend bool operator==(const FontColor&, const FontColor&) = default;
};
struct Icon {
  std::string set;
  std::optional<std::uint32_t> id;
  friend bool operator==(const Icon&, const Icon&) = default;
};
}  // namespace filter

struct FilterCriterion {
  using Values = filter::Values;
  using Custom = filter::Custom;
  using Top10 = filter::Top10;
  using AboveAverage = filter::AboveAverage;
  using FillColor = filter::FillColor;
  using FontColor = filter::FontColor;
  using Icon = filter::Icon;
  std::variant<Values, Custom, Top10, AboveAverage, FillColor, FontColor, Icon> v;
  friend bool operator==(const FilterCriterion&, const FilterCriterion&) = default;
};

struct AutoFilter {
  RangeRef range;
  std::vector<std::pair<std::uint32_t, FilterCriterion>> criteria;
  friend bool operator==(const AutoFilter&, const AutoFilter&) = default;
};

// ------------------------------------------------------------- tables, pivots

enum class TotalsFn : std::uint8_t { None, Average, Count, CountNums, Max, Min, Sum, StdDev, Var, Custom };

struct TableColumn {
  std::string name;
  TotalsFn totals = TotalsFn::None;
  std::optional<std::string> totals_label;  // the formula when `totals` is Custom
  std::optional<std::string> formula;
  friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

struct Table {
  std::uint32_t id = 0;
  std::string name;
  RangeRef range;
  bool header_row = false;
  bool totals_row = false;
  std::vector<TableColumn> columns;
  std::string style;
  bool banded_rows = false;
  bool banded_cols = false;
  bool first_col = false;
  bool last_col = false;
  bool filter_button = false;
  std::vector<std::pair<std::uint32_t, FilterCriterion>> filter;

  // Position of the first column whose name equals `name`, ASCII case ignored.
  std::optional<std::size_t> column_index(std::string_view name) const;
  friend bool operator==(const Table&, const Table&) = default;
};

enum class PivotLayout : std::uint8_t { Compact, Outline, Tabular };
enum class PivotSort : std::uint8_t { Asc, Desc, None };
enum class PivotDateGroup : std::uint8_t { None, Years, Quarters, Months, Days };
enum class PivotFunc : std::uint8_t { Sum, Count, Average, Max, Min, Product, CountNumbers, StdDev, StdDevP, Var, VarP };
enum class PivotShowAs : std::uint8_t { Normal, PercentOfGrandTotal, PercentOfColumnTotal, PercentOfRowTotal, RunningTotal, Rank };

struct PivotField {
  std::string source_col;
  PivotSort sort = PivotSort::Asc;
  PivotDateGroup date_group = PivotDateGroup::None;
  std::vector<std::string> collapsed_items;
  friend bool operator==(const PivotField&, const PivotField&) = default;
};

struct PivotValue {
  std::string source_col;
  PivotFunc func = PivotFunc::Sum;
  std::string name;
  PivotShowAs show_as = PivotShowAs::Normal;
  std::optional<std::string> number_format;
  friend bool operator==(const PivotValue&, const PivotValue&) = default;
};

struct PivotFilter {
  std::string source_col;
  std::optional<std::vector<std::string>> selected;
  friend bool operator==(const PivotFilter&, const PivotFilter&) = default;
};

struct PivotCalcField {
  std::string name;
  std::string formula;
  friend bool operator==(const PivotCalcField&, const PivotCalcField&) = default;
};

struct PivotTable {
  std::uint32_t id = 0;
  std::string name = "PivotTable1";
  std::string source;
  CellRef anchor;
  std::vector<PivotField> rows;
  std::vector<PivotField> columns;
  std::vector<PivotValue> values;
  std::vector<PivotFilter> filters;
  PivotLayout layout = PivotLayout::Compact;
  bool grand_totals_rows = true;
  bool grand_totals_cols = true;
  bool subtotals = true;
  bool subtotals_top = true;
  std::string style = "PivotStyleLight16";
  bool show_headers = true;
  std::optional<RangeRef> last_range;
  std::vector<PivotCalcField> calculated_fields;
  // Row and column fields without a sort keep the item order a file gave them: the field's
  // name and its item labels in that order (items not listed follow in order of first
  // appearance). Kept in memory only.
  std::vector<std::pair<std::string, std::vector<std::string>>> item_orders;
  friend bool operator==(const PivotTable&, const PivotTable&) = default;
};

// ------------------------------------------- charts, sparklines, floating objects

enum class AnchorMode : std::uint8_t { MoveAndSize, MoveOnly, Absolute };

// Pixels of 1/96 inch at 100 percent zoom.
struct Anchor {
  CellRef cell;
  float dx = 0;
  float dy = 0;
  float width = 0;
  float height = 0;
  AnchorMode mode = AnchorMode::MoveAndSize;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

enum class ChartKind : std::uint8_t {
  ColumnClustered, ColumnStacked, ColumnStacked100, BarClustered, BarStacked, BarStacked100, Line, LineMarkers,
  LineStacked, Pie, Doughnut, Area, AreaStacked, Scatter, ScatterLines, Bubble, Radar, Histogram, Waterfall, Funnel,
  Treemap, Sunburst, BoxWhisker, Stock, Combo
};
enum class LegendPos : std::uint8_t { None, Bottom, Top, Left, Right };
enum class LineDash : std::uint8_t {
  Solid, Dot, Dash, LgDash, DashDot, LgDashDot, LgDashDotDot, SysDash, SysDot, SysDashDot, SysDashDotDot
};

namespace trendline {
struct Linear {
  friend bool operator==(const Linear&, const Linear&) = default;
};
struct Exponential {
  friend bool operator==(const Exponential&, const Exponential&) = default;
};
struct Logarithmic {
  friend bool operator==(const Logarithmic&, const Logarithmic&) = default;
};
struct Polynomial {
  std::uint8_t value = 0;  // order
  friend bool operator==(const Polynomial&, const Polynomial&) = default;
};
struct Power {
  friend bool operator==(const Power&, const Power&) = default;
};
struct MovingAverage {
  std::uint32_t value = 0;  // period
  friend bool operator==(const MovingAverage&, const MovingAverage&) = default;
};
}  // namespace trendline

struct TrendlineKind {
  using Linear = trendline::Linear;
  using Exponential = trendline::Exponential;
  using Logarithmic = trendline::Logarithmic;
  using Polynomial = trendline::Polynomial;
  using Power = trendline::Power;
  using MovingAverage = trendline::MovingAverage;
  std::variant<Linear, Exponential, Logarithmic, Polynomial, Power, MovingAverage> v;
  friend bool operator==(const TrendlineKind&, const TrendlineKind&) = default;
};

struct Trendline {
  TrendlineKind kind;
  std::optional<std::string> name;
  double forward = 0;
  double backward = 0;
  std::optional<double> intercept;
  bool display_equation = false;
  bool display_r_squared = false;
  std::optional<Color> color;
  std::optional<float> width;
  std::optional<LineDash> dash;
  friend bool operator==(const Trendline&, const Trendline&) = default;
};

struct Series {
  // A reference ("Sheet1!$B$1", or "=" and a formula), else literal text; a literal that
  // would read as a reference is stored in double quotes.
  std::optional<std::string> name;
  std::optional<std::string> categories;
  std::string values;
  std::optional<std::string> bubble_sizes;
  std::optional<Color> color;
  bool secondary = false;
  std::optional<ChartKind> kind;
  bool smooth = false;
  std::vector<Trendline> trendlines;
  // The series' number in the file (`c:idx`) where it is not its position: its automatic
  // colour follows it.
  std::optional<std::uint32_t> index;
  friend bool operator==(const Series&, const Series&) = default;
};

struct Chart;
// A chart part as a file held it, with the chart read from it: written back as it was
// (its cached values refreshed) while the chart still equals what was read.
struct ChartSource {
  std::string xml;
  std::shared_ptr<const Chart> as_read;
};

// The part a chart was read from. It is no part of what the chart is: charts compare
// equal whatever part they came from.
struct ChartFile {
  std::shared_ptr<const ChartSource> source;
  explicit operator bool() const noexcept { return source != nullptr; }
  const ChartSource* operator->() const noexcept { return source.get(); }
  friend bool operator==(const ChartFile&, const ChartFile&) noexcept { return true; }
};

// The label lines of a category range several columns and rows wide (a multi-level
// axis), outermost first and the slot labels last: its columns when it is at least as tall
// as wide, else its rows; empty for a single row or column.
std::vector<core::addr::RangeRef> category_lines(const core::addr::RangeRef& r);

struct Chart {
  std::uint32_t id = 0;
  ChartKind kind = ChartKind::ColumnClustered;
  Anchor anchor;
  std::optional<std::string> title;
  std::vector<Series> series;
  LegendPos legend = LegendPos::None;
  bool data_labels = false;
  bool gridlines = false;
  std::uint32_t style = 0;
  std::optional<std::string> x_title;
  std::optional<std::string> y_title;
  std::optional<std::string> source;
  bool by_rows = false;
  std::optional<std::string> pivot;
  // The axes' own number formats (not linked to the source cells).
  std::optional<std::string> x_format;
  std::optional<std::string> y_format;
  ChartFile file;  // not saved in the program's own files
  friend bool operator==(const Chart&, const Chart&) = default;
};

enum class SparklineKind : std::uint8_t { Line, Column, WinLoss };

struct Sparkline {
  CellRef cell;
  std::string source;
  SparklineKind kind = SparklineKind::Line;
  Color color;
  bool markers = false;
  friend bool operator==(const Sparkline&, const Sparkline&) = default;
};

struct Image {
  std::uint32_t id = 0;
  Anchor anchor;
  std::vector<std::uint8_t> data;
  std::string mime;
  std::string alt;
  friend bool operator==(const Image&, const Image&) = default;
};

enum class ShapeKind : std::uint8_t { Rectangle, RoundedRectangle, Ellipse, Triangle, Line, Arrow, TextBox, Icon, Ink };
enum class ShapeTextAlign : std::uint8_t { Left, Center, Right };
enum class ShapeTextAnchor : std::uint8_t { Top, Middle, Bottom };

// A shape's references into the theme's style lists (its `lnRef`, `fillRef`, `effectRef`
// and `fontRef`) as the file wrote them, with what they gave the shape when it was read:
// while the shape still shows that, saving writes the references instead of fixed values.
struct ShapeThemeStyle {
  std::string xml;  // the style element's children, kept as they were
  std::uint32_t fill_index = 0;
  Color fill, line;
  std::optional<float> line_width;
  std::optional<Color> text_color;
  friend bool operator==(const ShapeThemeStyle&, const ShapeThemeStyle&) = default;
};

struct ShapeFormat {
  bool no_line = false;
  // The outline's width in points as the file gives it; none: the usual thin line.
  std::optional<float> line_width;
  std::optional<float> font_size;
  bool bold = false;
  bool italic = false;
  std::optional<std::string> font;
  std::optional<Color> text_color;
  std::optional<std::pair<Color, float>> text_outline;
  std::optional<ShapeTextAlign> align;
  std::optional<ShapeTextAnchor> anchor;
  std::optional<ShapeThemeStyle> theme_style;
  friend bool operator==(const ShapeFormat&, const ShapeFormat&) = default;
};

struct Shape {
  std::uint32_t id = 0;
  ShapeKind kind = ShapeKind::Rectangle;
  Anchor anchor;
  Color fill;
  Color line;
  std::string text;
  ShapeFormat format;
  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Slicer {
  std::uint32_t id = 0;
  std::string table;
  std::string column;
  std::string caption;
  Anchor anchor;
  std::optional<std::vector<std::string>> selected;
  std::uint32_t columns = 0;
  friend bool operator==(const Slicer&, const Slicer&) = default;
};

// ------------------------------------------ comments, links, page setup, protection

struct Comment {
  std::string author;
  std::string text;
  std::vector<std::pair<std::string, std::string>> replies;
  bool threaded = false;
  bool resolved = false;
  bool visible = false;
  std::vector<std::string> dates;
  friend bool operator==(const Comment&, const Comment&) = default;
};

struct Hyperlink {
  std::string target;
  std::optional<std::string> tooltip;
  friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
};

enum class Orientation : std::uint8_t { Portrait, Landscape };

struct PrintSettings {
  Orientation orientation = Orientation::Portrait;
  std::string paper = "Letter";
  std::array<float, 6> margins = {0.7f, 0.7f, 0.75f, 0.75f, 0.3f, 0.3f};  // left right top bottom header footer
  std::optional<RangeRef> print_area;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> title_rows;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> title_cols;
  std::uint16_t scale = 100;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> fit_to;
  bool gridlines = false;
  bool headings = false;
  bool center_h = false;
  bool center_v = false;
  std::string header;
  std::string footer;
  std::vector<std::uint32_t> row_breaks;
  std::vector<std::uint32_t> col_breaks;
  bool different_first = false;
  bool different_odd_even = false;
  std::string first_header;
  std::string first_footer;
  std::string even_header;
  std::string even_footer;
  bool hf_scale_with_doc = true;
  bool hf_align_with_margins = true;
  friend bool operator==(const PrintSettings&, const PrintSettings&) = default;
};

inline constexpr std::string_view kWrongPassword = "The password you supplied is not correct.";

struct SheetProtection {
  std::optional<password::PasswordHash> password;
  std::optional<std::uint64_t> password_hash;  // older unsalted form: only ever checked, never made
  bool select_locked = false;
  bool select_unlocked = false;
  bool format_cells = false;
  bool format_columns = false;
  bool format_rows = false;
  bool insert_columns = false;
  bool insert_rows = false;
  bool delete_columns = false;
  bool delete_rows = false;
  bool sort = false;
  bool autofilter = false;

  // Whether `password` unprotects the sheet, or why the stored hash cannot be used.
  std::expected<bool, std::string> check_password(std::string_view password) const;
  friend bool operator==(const SheetProtection&, const SheetProtection&) = default;
};

// 64-bit FNV-1a of the UTF-8 bytes from the standard offset basis (the older sheet-password form).
std::uint64_t legacy_fnv_hash(std::string_view text) noexcept;

struct EditRange {
  std::string title;
  std::vector<RangeRef> ranges;
  std::optional<password::PasswordHash> password;
  std::optional<std::string> security_descriptor;
  friend bool operator==(const EditRange&, const EditRange&) = default;
};

// JSON writers; readers are model::from_json<T>.
#define MODEL_FEATURES_RECORDS(X)                                                                                     \
  X(LineInfo) X(CfValueKind) X(CfRule) X(CondFormat) X(Validation) X(FilterCriterion) X(AutoFilter) X(TableColumn)    \
  X(Table) X(PivotField) X(PivotValue) X(PivotFilter) X(PivotCalcField) X(PivotTable) X(Anchor) X(TrendlineKind)      \
  X(Trendline) X(Series) X(Chart) X(Sparkline) X(Image) X(ShapeFormat) X(Shape) X(Slicer) X(Comment) X(Hyperlink)     \
  X(PrintSettings) X(SheetProtection) X(EditRange)
#define MODEL_FEATURES_DECLARE_WRITER(T) void to_json(nlohmann::ordered_json& j, const T& v);
MODEL_FEATURES_RECORDS(MODEL_FEATURES_DECLARE_WRITER)
#undef MODEL_FEATURES_DECLARE_WRITER

}  // namespace model::features

namespace model {
#define MODEL_FEATURES_DECLARE_READER(T) \
  template <>                            \
  std::expected<features::T, std::string> from_json<features::T>(const nlohmann::ordered_json&);
MODEL_FEATURES_RECORDS(MODEL_FEATURES_DECLARE_READER)
#undef MODEL_FEATURES_DECLARE_READER
}  // namespace model
