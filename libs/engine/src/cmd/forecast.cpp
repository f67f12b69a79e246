// data.forecastSheet: a history of values over a timeline becomes a new sheet with a
// table of the history and live FORECAST.ETS formulas for the forecast and its
// confidence bounds, an optional FORECAST.ETS.STAT block and a chart.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "cmd/whatif.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/selection.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/printer.h"
#include "functions/ets.h"
#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::forecast {

namespace {
namespace forecast_detail {

using core::value::Value;
using nlohmann::json;
using Result = std::expected<json, EngineError>;

constexpr std::string_view kId = "data.forecastSheet";
// One cell more than the 10,000 rows of history, which leaves room for a header.
constexpr std::size_t kMaxHistoryCells = 10'001;
constexpr double kMaxSteps = 10'000;
// Caps history rows times forecast steps, because each forecast formula reads the whole history.
// With 10,000 rows, 50 steps are allowed; with 50 rows or fewer, kMaxSteps is the limit.
constexpr double kMaxProduct = 500'000;

constexpr std::string_view kSynopsis =
    "{timeline?: \"A2:A25\", values?: \"B2:B25\" (default: the first two columns of `range`, the selection or the "
    "current region; a text first cell is the header), end?: timeline value or date text | periods?: n (default: a "
    "third of the history, at least 1; \xE2\x89\xA4" "10,000 and history \xC3\x97 periods \xE2\x89\xA4" "500,000; "
    "history \xE2\x89\xA4" "10,000 rows), confidenceInterval?: bool (default true), confidence?: 0.95 or 95, "
    "seasonality?: \"auto\" | 0 (none) | 2\xE2\x80\x93" "8,760, fillMissing?: interpolate|zeros, aggregate?: "
    "average|count|counta|max|median|min|sum, statistics?: bool, chart?: line|column} \xE2\x86\x92 {sheet, table, "
    "chart, history, periods}. Inserts a sheet before the active one: timeline, values, Forecast (FORECAST.ETS), "
    "Lower/Upper Confidence Bound (FORECAST.ETS.CONFINT), optional FORECAST.ETS.STAT table, and a chart.";

EngineError bad_param(std::string message) { return EngineError::invalid_params(std::string(kId), std::move(message)); }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Returns a pointer into `p`, valid as long as `p` is, or null when the key is missing or the
// parameters are not an object.
const json* get(const json& p, std::string_view key) {
  if (!p.is_object()) return nullptr;
  auto it = p.find(key);
  return it == p.end() ? nullptr : &*it;
}

// A text parameter trimmed; nothing when absent, of another type, or (with
// `empty_absent`) blank.
std::optional<std::string> text_param(const json& p, std::string_view key, bool empty_absent) {
  const json* v = get(p, key);
  if (!v || !v->is_string()) return std::nullopt;
  std::string t(core::text::trim(v->get_ref<const std::string&>()));
  if (empty_absent && t.empty()) return std::nullopt;
  return t;
}

// Number reading: absent or null is absent; a number is taken; a text loses its
// trailing percent signs and is read as a decimal; anything else is refused.
std::expected<std::optional<double>, EngineError> number(const json& p, std::string_view key) {
  const json* v = get(p, key);
  if (!v || v->is_null()) return std::optional<double>();
  if (v->is_number()) return std::optional<double>(v->get<double>());
  if (v->is_string()) {
    std::string_view t = core::text::trim(v->get_ref<const std::string&>());
    while (!t.empty() && t.back() == '%') t.remove_suffix(1);
    t = core::text::trim(t);
    // A blank text, or one made of percent signs alone, counts as absent, so the caller's default
    // applies.
    if (t.empty()) return std::optional<double>();
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (t.front() == '+') t.remove_prefix(1);
    double x = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    // The whole text must be consumed: "12 months" is refused instead of being read as 12. The
    // percent sign is dropped without scaling, so "95%" yields 95 and the caller decides what that
    // means.
    if (ec == std::errc() && end == t.data() + t.size()) return std::optional<double>(x);
  }
  return std::unexpected(bad_param(fmt::format("`{}` is not a number", key)));
}

// The checked settings. Seasonality, completion and aggregation hold the codes that go straight
// into the FORECAST.ETS arguments, so their values must follow that function's numbering.
struct Options {
  // 1 asks the function to detect the season length itself; 0 means no season.
  double seasonality = 1;
  int completion = 1;
  // Empty stands for the average, which is the function's default, so the argument is left out of
  // the formulas.
  std::optional<int> aggregation;
  bool bounds = true;
  double confidence = 0.95;
  bool column_chart = false;
  bool statistics = false;
};

std::expected<Options, EngineError> read_options(const json& p) {
  Options o;
  constexpr std::string_view kSeason = "`seasonality` is \"auto\", 0 (none) or a season length from 2 to 8,760";
  const json* season = get(p, "seasonality");
  // "auto" and a blank text are recognised before the number is read, since number() would refuse
  // the word. The default of 1 then stays in place.
  const bool season_auto = season && season->is_string() &&
                           (core::text::trim(season->get_ref<const std::string&>()).empty() ||
                            core::text::iequals_ascii(core::text::trim(season->get_ref<const std::string&>()), "auto"));
  if (!season_auto) {
    auto s = number(p, "seasonality");
    if (!s) return std::unexpected(s.error());
    if (*s) {
      const double v = **s;
      // The range test is negated so that NaN, which from_chars can read from a text, fails it as
      // well.
      if (!(v >= 0 && v <= 8760) || v != std::floor(v)) return std::unexpected(bad_param(std::string(kSeason)));
      o.seasonality = v;
    }
  }
  // Blank text is not treated as absent here, so an empty `fillMissing` is refused; a value of
  // another type is ignored.
  if (auto fill = text_param(p, "fillMissing", false)) {
    const std::string t = lower_ascii(*fill);
    if (t == "interpolate" || t == "interpolation")
      o.completion = 1;
    else if (t == "zero" || t == "zeros")
      o.completion = 0;
    else
      return std::unexpected(bad_param(fmt::format("`fillMissing` is interpolate or zeros, not `{}`", t)));
  }
  if (auto agg = text_param(p, "aggregate", false)) {
    const std::string t = lower_ascii(*agg);
    static constexpr std::pair<std::string_view, int> kAgg[] = {{"count", 2}, {"counta", 3}, {"max", 4},
                                                                {"median", 5}, {"min", 6},    {"sum", 7}};
    if (t != "average") {
      auto it = std::find_if(std::begin(kAgg), std::end(kAgg), [&](const auto& e) { return e.first == t; });
      if (it == std::end(kAgg)) return std::unexpected(bad_param(fmt::format("unknown `aggregate`: `{}`", t)));
      o.aggregation = it->second;
    }
  }
  o.bounds = bool_param(p, "confidenceInterval").value_or(true);
  // The level is read only when the bounds are wanted; with `confidenceInterval` off, a bad
  // `confidence` does not fail the command.
  if (o.bounds) {
    auto c = number(p, "confidence");
    if (!c) return std::unexpected(c.error());
    if (*c) {
      double v = **c;
      // Values from 1 up are percentages: 95 becomes 0.95, and 1 means 1%. 100 becomes 1, which
      // the next test refuses.
      if (v >= 1) v /= 100;
      if (!(v > 0 && v < 1)) return std::unexpected(bad_param("`confidence` is between 0 and 1 (or 0 and 100%)"));
      o.confidence = v;
    }
  }
  if (auto chart = text_param(p, "chart", false)) {
    const std::string t = lower_ascii(*chart);
    if (t == "column")
      o.column_chart = true;
    else if (t != "line")
      return std::unexpected(bad_param(fmt::format("`chart` is line or column, not `{}`", t)));
  }
  o.statistics = bool_param(p, "statistics").value_or(false);
  return o;
}

// The cells of a one-column range top to bottom, or of a one-row range left to right.
std::expected<std::vector<CellRef>, EngineError> line_cells(const RangeRef& r) {
  const std::uint64_t rows = r.end.row - r.start.row + 1, cols = r.end.col - r.start.col + 1;
  // The size is checked before the vector is filled, so a reference to a whole column is refused
  // without listing its cells.
  if (rows * cols > kMaxHistoryCells) return std::unexpected(bad_param("at most 10000 rows of history"));
  if (rows > 1 && cols > 1)
    return std::unexpected(bad_param("the timeline and the values are each one row or one column"));
  std::vector<CellRef> out;
  for (std::uint32_t row = r.start.row; row <= r.end.row; ++row)
    for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) out.push_back(CellRef{row, col});
  return out;
}

// Forecast steps up to the time stamp `end`.
std::expected<std::uint32_t, EngineError> steps_to(const functions::ets::Timeline& timeline, double limit, double end) {
  // The position is counted in timeline steps, not in days or units, so subjecting it to the same
  // axis as the history gives the distance to `end` in steps.
  const auto pos = timeline.axis.position(end);
  if (!pos || !std::isfinite(*pos)) return std::unexpected(bad_param("`end` is not on the timeline"));
  const double p = *pos - static_cast<double>(timeline.last);
  // The small tolerance keeps rounding in the position from turning the last history point itself
  // into one forecast step.
  if (p < 1e-9) return std::unexpected(EngineError::msg("The forecast end must be after the last point of the timeline."));
  // A part step counts in full: an end 2.4 steps after the last point gives 3 steps, so the
  // forecast reaches it.
  const double steps = std::ceil(p);
  // Checked while the count is still a double, which keeps the conversion to an integer within
  // range.
  if (steps > limit) return std::unexpected(bad_param(fmt::format("at most {} forecast steps for this much history", limit)));
  return static_cast<std::uint32_t>(steps);
}

// The cells to read, paired by index: `timeline[i]` belongs to `values[i]`. choose_cells ensures
// that both vectors have the same length.
struct Source {
  std::size_t sheet = 0;
  std::vector<CellRef> timeline, values;
};

// Finds the history cells, either from `timeline` and `values` together or from the first two
// columns of one range. It also confirms that a document is open, and forecast_sheet relies on
// this.
std::expected<Source, EngineError> choose_cells(Session& s, const json& p) {
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *s.doc()->workbook;
  const auto tl = text_param(p, "timeline", true), vl = text_param(p, "values", true);
  Source src;
  if (tl && vl) {
    auto t = whatif::parse_range(wb, *tl, kId);
    if (!t) return std::unexpected(t.error());
    auto v = whatif::parse_range(wb, *vl, kId);
    if (!v) return std::unexpected(v.error());
    if (t->first != v->first) return std::unexpected(bad_param("the timeline and the values must be on one sheet"));
    auto tc = line_cells(t->second);
    if (!tc) return std::unexpected(tc.error());
    auto vc = line_cells(v->second);
    if (!vc) return std::unexpected(vc.error());
    src.sheet = t->first;
    src.timeline = std::move(*tc);
    src.values = std::move(*vc);
  } else if (tl || vl) {
    return std::unexpected(bad_param("give both `timeline` and `values`, or neither"));
  } else {
    const DocState& doc = *s.doc();
    RangeRef r;
    if (auto given = text_param(p, "range", false)) {
      auto rr = whatif::parse_range(wb, *given, kId);
      if (!rr) return std::unexpected(rr.error());
      src.sheet = rr->first;
      r = rr->second;
    } else {
      src.sheet = doc.workbook->active_sheet;
      const auto& sel = doc.selection;
      // A selection of one cell says nothing about the extent of the data, so the region around
      // the active cell is used instead. With several ranges selected, the last one counts.
      if (!sel.ranges.empty() && !(sel.ranges.back().start == sel.ranges.back().end))
        r = sel.ranges.back();
      else
        r = selection::current_region(*doc.workbook->sheets[src.sheet], sel.active.row, sel.active.col);
    }
    // Two columns are needed; further columns are ignored below.
    if (r.end.col == r.start.col)
      return std::unexpected(EngineError::msg("Select a timeline column and a values column for the forecast."));
    // Rows past the used range hold only empty pairs, which are skipped anyway.
    if (const auto used = doc.workbook->sheets[src.sheet]->used_range())
      r.end.row = std::max(r.start.row, std::min(r.end.row, used->end.row));
    const std::uint64_t rows = r.end.row - r.start.row + 1;
    if (rows > kMaxHistoryCells) return std::unexpected(bad_param("at most 10000 rows of history"));
    for (std::uint32_t row = r.start.row; row <= r.end.row; ++row) {
      src.timeline.push_back(CellRef{row, r.start.col});
      src.values.push_back(CellRef{row, r.start.col + 1});
    }
  }
  if (src.timeline.size() != src.values.size())
    return std::unexpected(bad_param("the timeline and the values need the same number of cells"));
  // Adding a sheet changes the workbook's structure. This has to be tested here, because the
  // transaction later runs with its own protection check switched off.
  if (s.doc()->workbook->protected_structure)
    return std::unexpected(EngineError::msg("The workbook is protected and cannot be changed."));
  return src;
}

// A level as a plain decimal (0.95, never 9.5e-01).
std::string plain_decimal(double x) {
  // The short form is kept when it has no exponent. Otherwise 20 decimals are printed and the
  // trailing zeros cut, so 1e-05 becomes 0.00001.
  std::string t = fmt::format("{}", x);
  if (t.find_first_of("eE") == std::string::npos) return t;
  t = fmt::format("{:.20f}", x);
  while (!t.empty() && t.back() == '0') t.pop_back();
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// One history row. A missing value keeps its time stamp, so the gap stays visible in the new
// sheet.
struct Point {
  double stamp;
  std::optional<double> value;
};

// Checks everything and computes the layout first, then builds the new sheet in one transaction.
// Refusals up to that point leave the workbook unchanged.
Result forecast_sheet(Session& s, const json& p) {
  auto opt = read_options(p);
  if (!opt) return std::unexpected(opt.error());
  auto src = choose_cells(s, p);
  if (!src) return std::unexpected(src.error());
  // Dereferenced without a test because choose_cells has already returned an error when no
  // document is open.
  DocState& doc = **s.doc_mut();
  const auto& wb = *doc.workbook;
  const auto& sheet = *wb.sheets[src->sheet];
  const bool is1904 = wb.date_system == core::date::DateSystem::D1904;

  // Header, labels and number formats.
  const std::size_t cells = src->timeline.size();
  const Value first_t = cells ? sheet.value(src->timeline[0]) : Value();
  const Value first_v = cells ? sheet.value(src->values[0]) : Value();
  // Text in either first cell makes the whole first row a header, so a numeric label such as 2024
  // over the values is still a label when the timeline's first cell is text.
  const bool header = first_t.is_text() || first_v.is_text();
  auto label = [&](const Value& v, std::string_view fallback) {
    // An empty header cell falls back on the default label, since a table column needs a name.
    if (!header || v.is_empty()) return std::string(fallback);
    return v.display();
  };
  const std::string t_label = label(first_t, "Timeline"), v_label = label(first_v, "Values");
  const std::size_t first_data = header ? 1 : 0;
  auto format_of = [&](const std::vector<CellRef>& line) {
    // Without a data row there is no cell to take a format from. Otherwise the first data cell
    // sets the format of its whole output column.
    if (line.size() <= first_data) return std::string("General");
    return std::string(wb.styles.get(sheet.style_id(line[first_data])).num_fmt.code());
  };
  const std::string t_format = format_of(src->timeline), v_format = format_of(src->values);

  // History points.
  std::vector<Point> points;
  for (std::size_t i = first_data; i < cells; ++i) {
    const Value t = sheet.value(src->timeline[i]), v = sheet.value(src->values[i]);
    if (t.is_empty() && v.is_empty()) continue;
    // A value beside an empty or text time stamp stops the command, with the address of the cell;
    // only rows empty on both sides are skipped.
    if (!t.is_number())
      return std::unexpected(EngineError::msg(
          fmt::format("The timeline must hold numbers or dates ({} isn't one).", src->timeline[i].a1())));
    points.push_back(Point{t.as_number(), v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt});
  }
  // The history may stand in any order on the sheet. strong_order gives a total order for doubles,
  // NaN included, as sorting requires, and the stable sort keeps sheet order among equal stamps.
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& a, const Point& b) { return std::strong_order(a.stamp, b.stamp) < 0; });
  std::vector<double> stamps(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) stamps[i] = points[i].stamp;
  const auto timeline = functions::ets::Timeline::detect(stamps, is1904);
  if (!timeline) return std::unexpected(EngineError::msg("The timeline needs at least two points a constant step apart."));
  // Single missing values are acceptable, but a history without one number is not.
  if (std::none_of(points.begin(), points.end(), [](const Point& pt) { return pt.value.has_value(); }))
    return std::unexpected(EngineError::msg("There are no values to forecast."));

  // Forecast steps.
  const std::size_t h = points.size();
  // For 24 points this gives min(10000, floor(500000 / 24)) = 10000; for 5,000 points it gives
  // 100.
  const double limit = h > kMaxProduct ? 1 : std::min(kMaxSteps, std::floor(kMaxProduct / static_cast<double>(std::max<std::size_t>(h, 1))));
  std::uint32_t steps = 0;
  std::optional<double> end;
  // `end` takes precedence: `periods` is not read when a usable `end` is present. Text goes
  // through the same parser as cell input, with the workbook's date system, so dates become serial
  // numbers.
  if (const json* e = get(p, "end"); e && e->is_number()) {
    end = e->get<double>();
  } else if (auto text = text_param(p, "end", true)) {
    auto parsed = core::parse::parse_input(*text, is1904);
    if (!parsed.value.is_number())
      return std::unexpected(bad_param(fmt::format("`end` is not a number or a date: `{}`", *text)));
    end = parsed.value.as_number();
  }
  if (end) {
    auto st = steps_to(*timeline, limit, *end);
    if (!st) return std::unexpected(st.error());
    steps = *st;
  } else {
    auto periods = number(p, "periods");
    if (!periods) return std::unexpected(periods.error());
    if (*periods) {
      const double v = **periods;
      // Fractions are rounded up before the comparison: 2.5 periods means 3 steps. The negated
      // test also refuses NaN.
      if (!(v >= 1) || std::ceil(v) > limit)
        return std::unexpected(bad_param(fmt::format("`periods` is from 1 to {} for {} rows of history", limit, h)));
      steps = static_cast<std::uint32_t>(std::ceil(v));
    } else {
      // A third of the history, rounded up: 24 points give 8 steps and 2 points give 1, capped by
      // the limit.
      steps = static_cast<std::uint32_t>(std::max(1.0, std::min(std::ceil(static_cast<double>(h) / 3), limit)));
    }
  }
  // The stamps are worked out before the transaction, so running past the last valid date fails
  // without a half-built sheet.
  std::vector<double> future;
  future.reserve(steps);
  for (std::uint32_t k = 1; k <= steps; ++k) {
    auto at = timeline->after_last(k);
    if (!at) return std::unexpected(bad_param("the forecast runs past the last date"));
    future.push_back(*at);
  }

  // Names and ids.
  const std::string sheet_name = wb.next_sheet_name();
  std::string table_name;
  // Takes the first free number: with Table1 and Table2 present, the new one is Table3.
  for (std::uint64_t n = 1;; ++n) {
    table_name = fmt::format("Table{}", n);
    if (!wb.table(table_name)) break;
  }
  const std::uint32_t chart_id = wb.next_object_id();
  // The order is the column order of the sheet: A timeline, B values, C forecast, then D and E for
  // the bounds. There are 3 or 5 names, and the formulas below rely on these positions.
  std::vector<std::string> names{t_label, v_label, fmt::format("Forecast({})", v_label)};
  if (opt->bounds) {
    names.push_back(fmt::format("Lower Confidence Bound({})", v_label));
    names.push_back(fmt::format("Upper Confidence Bound({})", v_label));
  }
  // Column names in a table must differ, ignoring case. Each name is compared with those before it
  // and numbered from 2: if both headers read "Sales", the second becomes "Sales2". The first name
  // is left as it is.
  for (std::size_t i = 1; i < names.size(); ++i) {
    auto taken = [&](const std::string& candidate) {
      for (std::size_t j = 0; j < i; ++j)
        if (core::text::iequals_ascii(names[j], candidate)) return true;
      return false;
    };
    if (!taken(names[i])) continue;
    for (std::uint64_t k = 2;; ++k) {
      std::string candidate = fmt::format("{}{}", names[i], k);
      if (!taken(candidate)) {
        names[i] = std::move(candidate);
        break;
      }
    }
  }
  // The closing arguments shared by the three FORECAST.ETS functions, in their fixed order:
  // seasonality, completion and, if set, aggregation.
  std::string tail = fmt::format("{},{}", opt->seasonality, opt->completion);
  if (opt->aggregation) tail += fmt::format(",{}", *opt->aggregation);

  // With 24 history points and 8 steps, n is 25 and m is 33: the header is row 1, the history rows
  // 2 to 25 and the forecast rows 26 to 33. Both are 1-based, while CellRef counts from 0.
  const auto n = static_cast<std::uint32_t>(h + 1);           // sheet row of the last history point
  const auto m = static_cast<std::uint32_t>(h + steps + 1);   // last row of the table
  // Absolute references to the history, so the same text fits each formula whatever row it stands
  // in.
  const std::string T = fmt::format("$A$2:$A${}", n), V = fmt::format("$B$2:$B${}", n);
  const auto C = static_cast<std::uint32_t>(names.size());
  // The new sheet takes the active sheet's place and pushes it one to the right; the minimum keeps
  // the insert position within the list.
  const std::size_t pos = std::min<std::size_t>(wb.active_sheet, wb.sheets.size());
  const std::string conf = plain_decimal(opt->confidence);

  auto r = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto& w = ctx.workbook;
    auto num_style = [&](const std::string& code) {
      return w.styles.derive(0, [&](model::style::Style& st) { st.num_fmt = model::style::NumFmt::create(code); });
    };
    const auto t_style = num_style(t_format), v_style = num_style(v_format);
    const auto bold = w.styles.derive(0, [](model::style::Style& st) { st.font.bold = true; });
    model::sheet::Sheet out = model::sheet::Sheet::create(sheet_name);
    std::vector<std::pair<CellRef, model::cell::Cell>> items;
    // These three helpers only collect cells in `items`; put_all stores them together once the
    // sheet's content is complete.
    auto text = [&](std::uint32_t row, std::uint32_t col, std::string_view t, model::style::StyleId st = 0) {
      items.emplace_back(CellRef{row, col}, model::cell::Cell(Value::text(t), {}, st));
    };
    auto number = [&](std::uint32_t row, std::uint32_t col, double x, model::style::StyleId st) {
      items.emplace_back(CellRef{row, col}, model::cell::Cell(Value::number(x), {}, st));
    };
    // Formula cells start without a value. The full recalculation requested at the end of the
    // transaction fills them in.
    auto formula = [&](std::uint32_t row, std::uint32_t col, const std::string& f, model::style::StyleId st) {
      const CellRef at{row, col};
      items.emplace_back(at, model::cell::Cell(Value(), model::cell::Formula::create_at(f, at), st));
    };
    for (std::uint32_t c = 0; c < C; ++c) text(0, c, names[c]);
    for (std::size_t i = 0; i < h; ++i) {
      const auto row = static_cast<std::uint32_t>(i + 1);
      number(row, 0, points[i].stamp, t_style);
      if (points[i].value)
        number(row, 1, *points[i].value, v_style);
      else if (v_style != 0)
        items.emplace_back(CellRef{row, 1}, model::cell::Cell(Value(), {}, v_style));
    }
    // The forecast and both bounds repeat the last actual value in the last history row, so their
    // chart lines start where the history line ends.
    formula(n - 1, 2, fmt::format("=B{}", n), v_style);
    if (opt->bounds) {
      formula(n - 1, 3, fmt::format("=C{}", n), v_style);
      formula(n - 1, 4, fmt::format("=C{}", n), v_style);
    }
    for (std::uint32_t k = 0; k < steps; ++k) {
      // With n = 25, the first step (k = 0) is sheet row 26: its cells are written at index 25 and
      // its formulas refer to A26.
      const std::uint32_t r1 = n + 1 + k;  // 1-based sheet row
      number(r1 - 1, 0, future[k], t_style);
      formula(r1 - 1, 2, fmt::format("=FORECAST.ETS(A{},{},{},{})", r1, V, T, tail), v_style);
      if (opt->bounds) {
        // FORECAST.ETS.CONFINT returns the half width of the interval, so the bounds are the
        // forecast in column C minus and plus that amount.
        const std::string ci = fmt::format("FORECAST.ETS.CONFINT(A{},{},{},{},{})", r1, V, T, conf, tail);
        formula(r1 - 1, 3, fmt::format("=C{}-{}", r1, ci), v_style);
        formula(r1 - 1, 4, fmt::format("=C{}+{}", r1, ci), v_style);
      }
    }
    if (opt->statistics) {
      // One column stays empty between the table and the statistics. With 5 table columns (A to
      // E), the labels stand in G and the results in H.
      const std::uint32_t lc = C + 1, vc = C + 2;
      text(0, lc, "Statistic", bold);
      text(0, vc, "Value", bold);
      static constexpr std::string_view kStats[] = {"Alpha", "Beta", "Gamma", "MASE", "SMAPE", "MAE", "RMSE"};
      for (std::uint32_t i = 0; i < 7; ++i) {
        text(i + 1, lc, kStats[i]);
        // The statistic's number is its place in kStats plus 1, so the order of that list must not
        // change.
        formula(i + 1, vc, fmt::format("=FORECAST.ETS.STAT({},{},{},{})", V, T, i + 1, tail), 0);
      }
    }
    out.cells.put_all(std::move(items));
    // One width for each possible column; without the bounds only the first three are used.
    static constexpr float kWidths[] = {90, 90, 130, 230, 230};
    for (std::uint32_t c = 0; c < C; ++c) {
      model::features::LineInfo info;
      info.size = kWidths[c];
      info.custom = true;
      out.cols.set(c, info);
    }
    model::features::Table table;
    // chart_id is the next free object id, so the table takes the one after it to keep the two
    // apart.
    table.id = chart_id + 1;
    table.name = table_name;
    // The range covers the header through row m, here 0-based and inclusive. The column names
    // listed below must match the texts written in the header row.
    table.range = RangeRef{CellRef{0, 0}, CellRef{m - 1, C - 1}};
    table.header_row = true;
    table.totals_row = false;
    table.banded_rows = true;
    table.filter_button = true;
    table.style = "TableStyleMedium2";
    for (const auto& nm : names) table.columns.push_back(model::features::TableColumn{nm, {}, {}, {}});
    out.tables.push_back(std::move(table));
    model::features::Chart chart;
    chart.id = chart_id;
    chart.kind = opt->column_chart ? model::features::ChartKind::ColumnClustered : model::features::ChartKind::Line;
    // The chart leaves one empty column to its left. With 5 table columns it starts in column G,
    // or in J when the statistics fill G and H.
    chart.anchor.cell = CellRef{1, opt->statistics ? C + 4 : C + 1};
    chart.anchor.width = 480;
    chart.anchor.height = 288;
    chart.anchor.mode = model::features::AnchorMode::MoveAndSize;
    chart.legend = model::features::LegendPos::Bottom;
    chart.gridlines = true;
    chart.style = 1;
    // The series refer to the new sheet by name, quoted where the formula syntax needs it.
    const std::string q = formula::printer::quote_sheet(sheet_name);
    // Starts at 1 because column A supplies the categories. Each series runs to row m over history
    // and forecast alike, so they share one axis, and cells without content leave gaps.
    for (std::uint32_t c = 1; c < C; ++c) {
      const std::string X = core::addr::col_to_letters(c);
      model::features::Series se;
      se.name = fmt::format("{}!${}$1", q, X);
      se.categories = fmt::format("{}!${}$2:${}${}", q, "A", "A", m);
      se.values = fmt::format("{}!${}$2:${}${}", q, X, X, m);
      // In a column chart the two bounds, columns D and E, are still drawn as lines.
      if (opt->column_chart && c >= 3) se.kind = model::features::ChartKind::Line;
      chart.series.push_back(std::move(se));
    }
    out.charts.push_back(std::move(chart));
    w.sheets.insert(w.sheets.begin() + static_cast<std::ptrdiff_t>(pos),
                    std::make_shared<const model::sheet::Sheet>(std::move(out)));
    // Name scopes refer to sheets by position, so they have to follow the sheets that the insert
    // moved.
    model::workbook::scopes_after_insert(w.names, pos);
    w.active_sheet = pos;
    // The new sheet becomes the active one, so the old sheet's selection must not carry over.
    ctx.selection = Selection{};
    ctx.full_recalc = true;
    ctx.skip_protection = true;  // no cell of an existing sheet changes
    return {};
  });
  if (!r) return std::unexpected(r.error());
  // The stored selections run parallel to the sheets, so an empty one goes in at the same
  // position. The list may be shorter than the sheet list, hence the minimum. This waits until the
  // transaction has succeeded, so a failure leaves the two lists aligned.
  auto& sels = doc.sheet_selections;
  sels.insert(sels.begin() + static_cast<std::ptrdiff_t>(std::min(pos, sels.size())), Selection{});
  return json{{"sheet", sheet_name},
              {"table", table_name},
              {"chart", chart_id},
              {"history", h},
              {"periods", steps}};
}

const CommandSpec kSpecs[] = {
    {std::nullopt, kId, "Forecast Sheet", menu("Data", "Forecast"), kSynopsis, has_doc, forecast_sheet, true, true},
};

}  // namespace forecast_detail
}  // namespace

std::span<const CommandSpec> specs() { return forecast_detail::kSpecs; }

}  // namespace engine::cmd::forecast
