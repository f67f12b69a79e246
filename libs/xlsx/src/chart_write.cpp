// A model chart written as a DrawingML chart part: fixed styling around the kind, the
// series references with caches of the current cell values, titles and legend.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "formula/parser.h"
#include "xlsx/chart.h"
#include "xlsx/chartex.h"
#include "xlsx/fmla.h"
#include "xlsx/write.h"

namespace xlsx::chart {

using model::features::Chart;
using model::features::LegendPos;
using model::features::Series;
using model::features::Trendline;
using model::features::TrendlineKind;

namespace {

// A 64-bit value has at most 20 decimal digits, so the 24-byte buffer cannot overflow and the
// error code needs no test.
void put_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, p);
}

// `<c:{name} val="{v}"/>`
void val_el(std::string& out, std::string_view name, std::string_view v) {
  // The value goes in unescaped, so it must hold no quote, ampersand or angle bracket. Cell text
  // and names go through the xml escaping calls instead.
  out += "<c:";
  out += name;
  out += " val=\"";
  out += v;
  out += "\"/>";
}

void val_el(std::string& out, std::string_view name, std::uint64_t v) {
  out += "<c:";
  out += name;
  out += " val=\"";
  put_uint(out, v);
  out += "\"/>";
}

// True when the whole text parses to a single reference or a defined name. A formula that merely
// contains a reference, such as A1+1, has a different root node and fails.
bool is_ref(std::string_view text) {
  auto parsed = formula::parser::parse_syntax(text);
  return parsed && (parsed->get_if<formula::ast::Expr::Ref>() || parsed->get_if<formula::ast::Expr::Name>());
}

// A reference in the file's form: a workbook name alone carries "[0]!" before it.
std::string ref_to_file(std::string_view ref) {
  auto parsed = formula::parser::parse_syntax(ref);
  // A name TaxRate becomes [0]!TaxRate. Anything else, including text that does not parse, is left
  // to the general formula conversion.
  if (parsed && parsed->get_if<formula::ast::Expr::Name>()) return "[0]!" + std::string(core::text::trim(ref));
  return fmla::text_to_file(ref);
}

// A literal text as stored: double quotes around it removed, doubled quotes made single.
std::string unquoted(std::string_view text) {
  const std::string_view t = core::text::trim(text);
  // Text without a quote at both ends comes back as given, with its outer spaces; trimming serves
  // only the test. A lone quote has size 1 and counts as unquoted.
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::string(text);
  std::string out;
  const std::string_view inner = t.substr(1, t.size() - 2);
  for (std::size_t k = 0; k < inner.size(); ++k) {
    out += inner[k];
    // The second quote of a pair is skipped after the first was copied, so a""b gives a"b.
    if (inner[k] == '"' && k + 1 < inner.size() && inner[k + 1] == '"') ++k;
  }
  return out;
}

// The pieces of an array constant: braces stripped at both ends, split at "," and ";".
std::vector<std::string_view> array_pieces(std::string_view f) {
  while (!f.empty() && (f.front() == '{' || f.front() == '}')) f.remove_prefix(1);
  while (!f.empty() && (f.back() == '{' || f.back() == '}')) f.remove_suffix(1);
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the final piece is stored too. For
  // {1,2;3} the result is 1, 2, 3, with rows and columns flattened into one list; for {} it is one
  // empty piece.
  for (std::size_t i = 0; i <= f.size(); ++i)
    if (i == f.size() || f[i] == ',' || f[i] == ';') {
      out.push_back(f.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Leaves the point open: the caller appends an escaped text or a number and then kPointEnd. The
// index is the slot in the data, so skipped slots show up as gaps in the numbering.
void point(std::string& out, std::size_t idx) {
  out += "<c:pt idx=\"";
  put_uint(out, idx);
  out += "\"><c:v>";
}

constexpr std::string_view kPointEnd = "</c:v></c:pt>";

// The argument is a finished colour element from color_text, not a hex value. DrawingML widths are
// in EMU, 12700 to the point, so 28575 is 2.25 points.
std::string line_color(const std::string& c) {
  return "<c:spPr><a:ln w=\"28575\" cap=\"rnd\"><a:solidFill>" + c + "</a:solidFill><a:round/></a:ln></c:spPr>";
}
std::string fill_color(const std::string& c) { return "<c:spPr><a:solidFill>" + c + "</a:solidFill></c:spPr>"; }
constexpr std::string_view kNoLine = "<c:spPr><a:ln w=\"19050\"><a:noFill/></a:ln></c:spPr>";
constexpr std::string_view kNoMarker = "<c:marker><c:symbol val=\"none\"/></c:marker>";
// Switches the connecting line off and puts the series colour on the circles, which is how a
// scatter chart without lines keeps its colour.
std::string marker_only(const std::string& c) {
  return "<c:spPr><a:ln w=\"19050\"><a:noFill/></a:ln></c:spPr><c:marker><c:symbol val=\"circle\"/><c:size "
         "val=\"5\"/><c:spPr><a:solidFill>" +
         c + "</a:solidFill></c:spPr></c:marker>";
}

// The children are appended in the order the chart schema prescribes: name, shape properties,
// type, order or period, forward, backward, intercept, the two display flags, label. Keep that
// order when adding one, because the schema defines a sequence.
void trendline_xml(std::string& out, const Trendline& t, const model::style::Theme& theme) {
  out += "<c:trendline>";
  if (t.name) {
    out += "<c:name>";
    xml::append_esc(out, *t.name);
    out += "</c:name>";
  }
  // An automatic colour is treated like no colour at all, so the shape properties appear only when
  // a real colour, a dash or a width was set.
  const bool colored = t.color && !t.color->is_auto();
  if (colored || t.dash || t.width) {
    out += "<c:spPr><a:ln";
    if (t.width && std::isfinite(*t.width)) {
      // Points to EMU: 1.5 gives 19050. The upper bound 20116800 is 1584 points. Clamping comes
      // before the cast because converting a negative or too large double to an unsigned integer
      // is undefined.
      const double w = std::clamp(std::round(double(*t.width) * 12700), 0.0, 20116800.0);
      out += " w=\"";
      put_uint(out, static_cast<std::uint64_t>(w));
      out += '"';
    }
    out += " cap=\"rnd\">";
    if (colored) out += "<a:solidFill>" + color_text(*t.color, theme) + "</a:solidFill>";
    if (t.dash) out += "<a:prstDash val=\"" + std::string(dash_name(*t.dash)) + "\"/>";
    out += "</a:ln></c:spPr>";
  }
  // The order and period elements belong to one kind each, so they are written in the matching
  // branch right after the type, where the schema expects them.
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, TrendlineKind::Linear>) val_el(out, "trendlineType", "linear");
        else if constexpr (std::is_same_v<K, TrendlineKind::Exponential>) val_el(out, "trendlineType", "exp");
        else if constexpr (std::is_same_v<K, TrendlineKind::Logarithmic>) val_el(out, "trendlineType", "log");
        else if constexpr (std::is_same_v<K, TrendlineKind::Power>) val_el(out, "trendlineType", "power");
        else if constexpr (std::is_same_v<K, TrendlineKind::Polynomial>) {
          val_el(out, "trendlineType", "poly");
          // The schema allows orders 2 to 6, so a stored 1 becomes 2 and a 9 becomes 6.
          val_el(out, "order", std::clamp<std::uint64_t>(k.value, 2, 6));
        } else {
          // This last branch takes whatever kind the tests above did not match. A new trendline
          // kind whose value member fits would silently be written as a moving average.
          val_el(out, "trendlineType", "movingAvg");
          val_el(out, "period", std::clamp<std::uint64_t>(k.value, 2, 255));
        }
      },
      t.kind.v);
  // Infinite, NaN, zero and negative extensions are left out; a missing element means no
  // extension. The intercept below may be zero or negative, so it is tested only for being finite.
  if (std::isfinite(t.forward) && t.forward > 0) val_el(out, "forward", xml::num(t.forward));
  if (std::isfinite(t.backward) && t.backward > 0) val_el(out, "backward", xml::num(t.backward));
  if (t.intercept && std::isfinite(*t.intercept)) val_el(out, "intercept", xml::num(*t.intercept));
  val_el(out, "dispRSqr", t.display_r_squared ? "1" : "0");
  val_el(out, "dispEq", t.display_equation ? "1" : "0");
  // The label element is there only when the equation or R squared is shown, since it formats that
  // text.
  if (t.display_equation || t.display_r_squared)
    out += "<c:trendlineLbl><c:numFmt formatCode=\"General\" sourceLinked=\"0\"/></c:trendlineLbl>";
  out += "</c:trendline>";
}

// Consulted only by the default branch of combo_group. The kinds it decides there are the ones
// without a case of their own: plain lines, scatter, bubble and radar.
bool extended_or_linelike(ChartKind k) {
  switch (k) {
    case ChartKind::Line:
    case ChartKind::LineMarkers:
    case ChartKind::LineStacked:
    case ChartKind::Area:
    case ChartKind::AreaStacked:
    case ChartKind::Scatter:
    case ChartKind::ScatterLines:
    case ChartKind::Bubble:
    case ChartKind::Radar: return true;
    default: return false;
  }
}

// The meaning of the second field, read as g.first, depends on the type: horizontal bars for Bar,
// stacked for Line and Area, joined points for Scatter. The third is the marker flag, which
// series_into reads for Line, and the grouping text is used for Bar alone.
ChartGroup group_of(const Chart& c) {
  switch (c.kind) {
    case ChartKind::ColumnStacked: return {GroupType::Bar, false, false, "stacked"};
    case ChartKind::ColumnStacked100: return {GroupType::Bar, false, false, "percentStacked"};
    case ChartKind::BarClustered: return {GroupType::Bar, true, false, "clustered"};
    case ChartKind::BarStacked: return {GroupType::Bar, true, false, "stacked"};
    case ChartKind::BarStacked100: return {GroupType::Bar, true, false, "percentStacked"};
    case ChartKind::Line: return {GroupType::Line, false, false};
    case ChartKind::LineMarkers: return {GroupType::Line, false, true};
    case ChartKind::LineStacked: return {GroupType::Line, true, false};
    case ChartKind::Pie: return {GroupType::Pie};
    case ChartKind::Doughnut: return {GroupType::Doughnut};
    case ChartKind::Area: return {GroupType::Area, false};
    case ChartKind::AreaStacked: return {GroupType::Area, true};
    case ChartKind::Scatter: return {GroupType::Scatter, false};
    case ChartKind::ScatterLines: return {GroupType::Scatter, true};
    case ChartKind::Bubble: return {GroupType::Bubble};
    case ChartKind::Radar: return {GroupType::Radar};
    case ChartKind::Stock:
      // A stock chart element must hold three or four series by the schema. With any other number
      // the data is written as a plain line chart.
      if (c.series.size() == 3 || c.series.size() == 4) return {GroupType::Stock};
      return {GroupType::Line, false, false};
    // Clustered columns are the fallback for each kind without a case above.
    default: return {GroupType::Bar, false, false, "clustered"};
  }
}

// The group a combo series of kind k goes to: bars, lines and areas keep their grouping;
// kinds that cannot share category axes become lines.
ChartGroup combo_group(ChartKind k) {
  switch (k) {
    case ChartKind::ColumnClustered: return {GroupType::Bar, false, false, "clustered"};
    case ChartKind::ColumnStacked: return {GroupType::Bar, false, false, "stacked"};
    case ChartKind::ColumnStacked100: return {GroupType::Bar, false, false, "percentStacked"};
    case ChartKind::BarClustered: return {GroupType::Bar, true, false, "clustered"};
    case ChartKind::BarStacked: return {GroupType::Bar, true, false, "stacked"};
    case ChartKind::BarStacked100: return {GroupType::Bar, true, false, "percentStacked"};
    case ChartKind::LineMarkers: return {GroupType::Line, false, true};
    case ChartKind::LineStacked: return {GroupType::Line, true, false};
    case ChartKind::Area: return {GroupType::Area, false};
    case ChartKind::AreaStacked: return {GroupType::Area, true};
    default:
      if (extended_or_linelike(k)) return {GroupType::Line, false, false};
      // What is left here, such as pie, doughnut and stock, becomes clustered columns, so it can
      // stand on the shared category and value axes.
      return {GroupType::Bar, false, false, "clustered"};
  }
}

}  // namespace

std::string color_text(const model::style::Color& c, const model::style::Theme& theme) {
  auto rgb = c.resolve(theme);
  // An empty result means the colour did not resolve. series_into relies on this and then leaves
  // the colour to the application.
  if (!rgb) return {};
  char buf[40];
  std::snprintf(buf, sizeof buf, "<a:srgbClr val=\"%02X%02X%02X\"/>", rgb->r, rgb->g, rgb->b);
  return buf;
}

std::optional<std::vector<core::value::Value>> ref_values(const model::workbook::Workbook& wb, std::size_t sheet,
                                                          std::string_view ref) {
  // The values come back row by row. No result means the reference did not resolve, lies outside
  // the used cells or covers too many of them; the callers then write the reference without a
  // cache.
  auto target = chartex::ref_range(wb, sheet, ref);
  if (!target || target->first >= wb.sheets.size()) return std::nullopt;
  const auto& s = *wb.sheets[target->first];
  core::addr::RangeRef r = target->second;
  // Whole-column references are cut down to the cells in use: A1:A1048576 on a sheet used in
  // A1:C10 gives ten values instead of a million.
  if (auto used = s.used_range()) {
    r.start.row = std::max(r.start.row, used->start.row);
    r.start.col = std::max(r.start.col, used->start.col);
    r.end.row = std::min(r.end.row, used->end.row);
    r.end.col = std::min(r.end.col, used->end.col);
    // Without overlap the clipped ends cross: E1:E5 against A1:C10 would start at column E and end
    // at column C. Stopping here keeps the unsigned subtraction below from wrapping.
    if (r.start.row > r.end.row || r.start.col > r.end.col) return std::nullopt;
  }
  // Widened to 64 bits before multiplying: a full sheet of 1048576 rows by 16384 columns has
  // 17179869184 cells, more than 32 bits can hold.
  const std::uint64_t rows = std::uint64_t(r.end.row) - r.start.row + 1, cols = std::uint64_t(r.end.col) - r.start.col + 1;
  if (rows * cols > kMaxCacheCells) return std::nullopt;
  std::vector<core::value::Value> out;
  out.reserve(rows * cols);
  for (std::uint32_t row = r.start.row; row <= r.end.row; ++row)
    for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) out.push_back(s.value({row, col}));
  return out;
}

namespace {

// The data elements, series and groups append to one buffer: a cache of many points is
// copied once, not again at every level.
void num_data_into(std::string& out, std::string_view name, std::string_view formula,
                   const model::workbook::Workbook& wb, std::size_t sheet) {
  // The formula picks one of three forms: empty gives a literal with no points, a leading brace
  // gives a literal list, anything else is written as a reference with a cache. Each branch ends
  // in an unfinished closing tag, and the name appended at the end completes it.
  const std::string_view f = core::text::trim(formula);
  out += "<c:";
  out += name;
  if (f.empty()) {
    out += "><c:numLit><c:ptCount val=\"0\"/></c:numLit></c:";
  } else if (f.starts_with('{')) {
    const auto pieces = array_pieces(f);
    out += "><c:numLit><c:formatCode>General</c:formatCode>";
    // The count covers all pieces, also those that are not numbers. For {1,x,3} it is 3 and the
    // points have the indexes 0 and 2, so the 3 stays in its slot.
    val_el(out, "ptCount", pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (auto v = xml::parse_f64(core::text::trim(pieces[i]))) {
        point(out, i);
        xml::append_num(out, *v);
        out += kPointEnd;
      }
    out += "</c:numLit></c:";
  } else {
    out += "><c:numRef><c:f>";
    // Only the written text is converted to the file's form. The lookup below uses the model's
    // form, which is what ref_values resolves.
    xml::append_esc(out, ref_to_file(f));
    out += "</c:f>";
    if (auto values = ref_values(wb, sheet, f)) {
      // An estimate of about 40 bytes for each point plus the tags around them, to spare repeated
      // growth on large ranges.
      out.reserve(out.size() + values->size() * 40 + 128);
      out += "<c:numCache><c:formatCode>General</c:formatCode>";
      val_el(out, "ptCount", values->size());
      // Text, empty and other non-numeric cells get no point but still use up their index, so
      // later values keep their place.
      for (std::size_t i = 0; i < values->size(); ++i)
        if ((*values)[i].is_number()) {
          point(out, i);
          xml::append_num(out, (*values)[i].as_number());
          out += kPointEnd;
        }
      out += "</c:numCache>";
    }
    out += "</c:numRef></c:";
  }
  out += name;
  out += '>';
}

// A category reference several columns (or rows) deep: a multi-level reference whose cache
// holds the slot labels as its first level and each outer level after it, innermost first.
bool multi_level_into(std::string& out, std::string_view f, const model::workbook::Workbook& wb, std::size_t sheet) {
  // Each return of false comes before anything is appended, so the caller can carry on with an
  // ordinary reference in the same buffer.
  const auto target = chartex::ref_range(wb, sheet, f);
  if (!target || target->first >= wb.sheets.size()) return false;
  const auto lines = model::features::category_lines(target->second);
  if (lines.empty()) return false;
  const auto& sh = *wb.sheets[target->first];
  // Each line is a single row or column, so one of the two differences is zero. For A2:A6 this is
  // 4 + 0 + 1 = 5 slots.
  const std::uint64_t per_line = std::uint64_t(lines[0].end.row) - lines[0].start.row + lines[0].end.col -
                                 lines[0].start.col + 1;
  out += "<c:multiLvlStrRef><c:f>";
  xml::append_esc(out, ref_to_file(f));
  out += "</c:f>";
  // Over the limit only the cache is dropped; the reference is still written. The limit applies to
  // all levels together, so 3 lines of 100 slots count as 300.
  if (per_line * lines.size() <= kMaxCacheCells) {
    out += "<c:multiLvlStrCache>";
    val_el(out, "ptCount", per_line);
    // Counts down from the last line to the first, which puts the innermost labels first. The
    // decrement sits in the test because an unsigned index cannot go below zero to end the loop.
    for (std::size_t j = lines.size(); j-- > 0;) {
      out += "<c:lvl>";
      const auto& l = lines[j];
      std::size_t i = 0;
      for (std::uint32_t row = l.start.row; row <= l.end.row; ++row)
        for (std::uint32_t col = l.start.col; col <= l.end.col; ++col, ++i) {
          const auto v = sh.value({row, col});
          // An empty cell writes no point, yet the loop header still advances i. An outer label
          // standing in the first of three rows is therefore written once, at index 0.
          if (v.is_empty()) continue;
          point(out, i);
          xml::append_esc(out, v.display());
          out += kPointEnd;
        }
      out += "</c:lvl>";
    }
    out += "</c:multiLvlStrCache>";
  }
  out += "</c:multiLvlStrRef>";
  return true;
}

void str_data_into(std::string& out, std::string_view name, std::string_view formula,
                   const model::workbook::Workbook& wb, std::size_t sheet) {
  // Works like num_data_into but with text: a leading brace gives a string literal, anything else
  // a string reference with a cache.
  const std::string_view f = core::text::trim(formula);
  out += "<c:";
  out += name;
  // Only categories may have several levels; a series name or title stays a plain string
  // reference. The tag is closed before the attempt because multi_level_into appends straight
  // after it, and if it declines, the bracket is taken off again for the branches below, which
  // bring their own.
  if (name == "cat" && !f.starts_with('{')) {
    out += '>';
    if (multi_level_into(out, f, wb, sheet)) {
      out += "</c:cat>";
      return;
    }
    out.pop_back();
  }
  if (f.starts_with('{')) {
    const auto pieces = array_pieces(f);
    out += "><c:strLit>";
    val_el(out, "ptCount", pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string_view p = core::text::trim(pieces[i]);
      while (!p.empty() && p.front() == '"') p.remove_prefix(1);
      while (!p.empty() && p.back() == '"') p.remove_suffix(1);
      // Every piece gets a point here, an empty one too, unlike in the numeric list where pieces
      // that do not parse are passed over.
      point(out, i);
      xml::append_esc(out, p);
      out += kPointEnd;
    }
    out += "</c:strLit></c:";
  } else {
    out += "><c:strRef><c:f>";
    xml::append_esc(out, ref_to_file(f));
    out += "</c:f>";
    if (auto values = ref_values(wb, sheet, f)) {
      out.reserve(out.size() + values->size() * 40 + 128);
      out += "<c:strCache>";
      val_el(out, "ptCount", values->size());
      // Values of all types but empty are stored as their display text, so a column of years can
      // serve as labels. An empty cell leaves a gap in the indexes.
      for (std::size_t i = 0; i < values->size(); ++i) {
        const auto& v = (*values)[i];
        if (v.is_empty()) continue;
        point(out, i);
        xml::append_esc(out, v.display());
        out += kPointEnd;
      }
      out += "</c:strCache>";
    }
    out += "</c:strRef></c:";
  }
  out += name;
  out += '>';
}

void series_into(std::string& out, const Series& s, std::size_t n, const ChartGroup& g,
                 const model::workbook::Workbook& wb, std::size_t sheet) {
  out += "<c:ser>";
  // The idx is the series' lasting number, taken from the file when there is one, while order is
  // its position in the whole chart. In a combo chart n still counts over all groups, so positions
  // do not restart in each.
  val_el(out, "idx", s.index.value_or(n));
  val_el(out, "order", n);
  if (s.name) {
    // A name that is a reference is written with a cache of the cell's text. Any other name is a
    // literal, stored without its surrounding quotes.
    if (auto link = linked_ref(*s.name)) {
      str_data_into(out, "tx", *link, wb, sheet);
    } else {
      out += "<c:tx><c:v>";
      xml::append_esc(out, unquoted(*s.name));
      out += "</c:v></c:tx>";
    }
  }
  const std::string color = s.color ? color_text(*s.color, wb.theme) : std::string();
  // An unset colour and one that did not resolve both end up as the empty string and are treated
  // alike from here on.
  const bool has_color = !color.empty();
  // The lambdas below are the shared parts of a series. The switch calls them in the order the
  // schema gives for each series type: formatting, markers, trendlines, categories or x values,
  // values, then the extras.
  auto trendlines = [&] {
    for (const auto& t : s.trendlines) trendline_xml(out, t, wb.theme);
  };
  auto categories = [&] {
    if (s.categories) str_data_into(out, "cat", *s.categories, wb, sheet);
  };
  auto values = [&] { num_data_into(out, "val", s.values, wb, sheet); };
  auto xy = [&] {
    // Scatter and bubble charts take their x values from the categories field, read as numbers.
    // Without one the element is omitted and only y values are written.
    if (s.categories) num_data_into(out, "xVal", *s.categories, wb, sheet);
    num_data_into(out, "yVal", s.values, wb, sheet);
  };
  auto smooth = [&] { val_el(out, "smooth", s.smooth ? "1" : "0"); };
  switch (g.type) {
    case GroupType::Bar:
      if (has_color) out += fill_color(color);
      out += "<c:invertIfNegative val=\"0\"/>";
      trendlines();
      categories();
      values();
      break;
    case GroupType::Line:
      if (has_color) out += line_color(color);
      // With the marker flag set nothing is written, which leaves the choice of symbol to the
      // application. Otherwise the symbol is switched off explicitly.
      if (!g.markers) out += kNoMarker;
      trendlines();
      categories();
      values();
      smooth();
      break;
    case GroupType::Pie:
    case GroupType::Doughnut:
      if (has_color) out += fill_color(color);
      // Pie and doughnut series have no trendline element in the schema, so trendlines in the
      // model are not written here. The same holds for radar below.
      categories();
      values();
      break;
    case GroupType::Area:
      if (has_color) out += fill_color(color);
      trendlines();
      categories();
      values();
      break;
    case GroupType::Scatter:
      // Here first means that the points are joined: a line without symbols. In the other case the
      // line is turned off and only symbols remain.
      if (g.first) {
        if (has_color) out += line_color(color);
        out += kNoMarker;
      } else {
        out += has_color ? marker_only(color) : std::string(kNoLine);
      }
      trendlines();
      xy();
      smooth();
      break;
    case GroupType::Bubble:
      if (has_color) out += fill_color(color);
      out += "<c:invertIfNegative val=\"0\"/>";
      trendlines();
      xy();
      // Without sizes of their own the bubbles are sized by the y values. Both arms are made views
      // so that the conditional has one type and copies no string.
      num_data_into(out, "bubbleSize", s.bubble_sizes ? std::string_view(*s.bubble_sizes) : std::string_view(s.values),
                    wb, sheet);
      out += "<c:bubble3D val=\"0\"/>";
      break;
    case GroupType::Radar:
      if (has_color) out += line_color(color);
      categories();
      values();
      break;
    case GroupType::Stock:
      out += has_color ? fill_color(color) : std::string(kNoLine);
      out += kNoMarker;
      trendlines();
      categories();
      values();
      break;
  }
  out += "</c:ser>";
}

}  // namespace

// num_data, str_data and series_xml give the same output as the appending functions, each in a
// string of its own. Code that builds a large chart should append to the shared buffer instead.
std::string num_data(std::string_view name, std::string_view formula, const model::workbook::Workbook& wb,
                     std::size_t sheet) {
  std::string out;
  num_data_into(out, name, formula, wb, sheet);
  return out;
}

std::string str_data(std::string_view name, std::string_view formula, const model::workbook::Workbook& wb,
                     std::size_t sheet) {
  std::string out;
  str_data_into(out, name, formula, wb, sheet);
  return out;
}

std::string series_xml(const Series& s, std::size_t n, const ChartGroup& g, const model::workbook::Workbook& wb,
                       std::size_t sheet) {
  std::string out;
  series_into(out, s, n, g, wb, sheet);
  return out;
}

std::optional<std::string> linked_ref(std::string_view text) {
  std::string_view t = core::text::trim(text);
  const bool marked = t.starts_with('=');
  if (marked) t = core::text::trim(t.substr(1));
  // An equals sign makes a bare name a link, and without it an exclamation mark is needed. So
  // =Total and Sheet1!A1 are links, while Total or B2 alone stay literal text, although both would
  // parse as references.
  if (t.empty() || (!marked && t.find('!') == std::string_view::npos) || !is_ref(t)) return std::nullopt;
  return std::string(t);
}

std::string title_xml(std::string_view text, const model::workbook::Workbook& wb, std::size_t sheet) {
  // A linked title is written as a string reference and its cached text, so it follows the cell.
  // Only literal text becomes rich text.
  if (auto link = linked_ref(text)) {
    std::string out = "<c:title>";
    str_data_into(out, "tx", *link, wb, sheet);
    return out + "<c:overlay val=\"0\"/></c:title>";
  }
  std::string out = "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>";
  std::size_t start = 0;
  // One paragraph for each line: two lines joined by a newline give two paragraphs. Empty text or
  // a trailing newline still yields an empty paragraph, because the end is tested after writing.
  while (true) {
    const std::size_t nl = text.find('\n', start);
    out += "<a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>";
    xml::append_esc(out, text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    out += "</a:t></a:r></a:p>";
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  out += "</c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
  return out;
}

// The id and cross fields must name each other's axis in a pair, and the ids must match those
// given to group_into. The elements follow the schema's sequence, so new ones need their proper
// place.
std::string axis_xml(const ChartAxis& a, const model::workbook::Workbook& wb, std::size_t sheet) {
  const std::string_view tag = a.category ? "catAx" : "valAx";
  std::string out = "<c:";
  out += tag;
  out += '>';
  val_el(out, "axId", a.id);
  out += "<c:scaling><c:orientation val=\"minMax\"/></c:scaling>";
  val_el(out, "delete", a.deleted ? "1" : "0");
  val_el(out, "axPos", a.pos);
  if (a.gridlines) out += "<c:majorGridlines/>";
  if (a.title) out += title_xml(*a.title, wb, sheet);
  if (a.format) {
    out += "<c:numFmt formatCode=\"";
    // Number formats often contain quotes around units, which would end the attribute, hence the
    // attribute form of escaping. A format of its own also turns off the link to the source cells.
    xml::append_esc_attr(out, *a.format);
    out += "\" sourceLinked=\"0\"/>";
  } else {
    out += "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>";
  }
  out += "<c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/><c:tickLblPos val=\"nextTo\"/>";
  val_el(out, "crossAx", a.cross);
  // With max this axis crosses the other one at its far end. write_chart uses that to put the
  // secondary value axis on the right.
  val_el(out, "crosses", a.cross_max ? "max" : "autoZero");
  out += a.category
             ? "<c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/><c:noMultiLvlLbl val=\"0\"/></c:catAx>"
             : "<c:crossBetween val=\"between\"/></c:valAx>";
  return out;
}

namespace {

void group_into(std::string& out, const ChartGroup& g, std::span<const IndexedSeries> series, bool data_labels,
                std::uint32_t ax1, std::uint32_t ax2, const model::workbook::Workbook& wb, std::size_t sheet) {
  // The group's data labels follow directly after its series, as the schema requires. The element
  // is written even when labels are off, with showVal set to 0.
  auto ser = [&] {
    // n is the position in the whole chart as stored in the pair, not the position within this
    // span.
    for (const auto& [n, s] : series) series_into(out, *s, n, g, wb, sheet);
    out += "<c:dLbls><c:showLegendKey val=\"0\"/><c:showVal val=\"";
    out += data_labels ? '1' : '0';
    out +=
        "\"/><c:showCatName val=\"0\"/><c:showSerName val=\"0\"/><c:showPercent val=\"0\"/><c:showBubbleSize "
        "val=\"0\"/></c:dLbls>";
  };
  // Ties the group to its two axes. The same numbers must be used for the axes written after the
  // groups, or the group would refer to axes that do not exist.
  auto ax = [&] {
    val_el(out, "axId", ax1);
    val_el(out, "axId", ax2);
  };
  const std::string_view grouping = g.first ? "stacked" : "standard";
  switch (g.type) {
    case GroupType::Bar:
      out += "<c:barChart><c:barDir val=\"";
      out += g.first ? "bar" : "col";
      out += "\"/><c:grouping val=\"";
      out += g.grouping;
      out += "\"/><c:varyColors val=\"0\"/>";
      ser();
      out += "<c:gapWidth val=\"150\"/>";
      // Stacked bars need a full overlap; otherwise the parts of a stack would be drawn shifted
      // sideways instead of on top of each other. Clustered bars keep the default.
      if (g.grouping != "clustered") out += "<c:overlap val=\"100\"/>";
      ax();
      out += "</c:barChart>";
      break;
    case GroupType::Line:
      out += "<c:lineChart><c:grouping val=\"";
      out += grouping;
      out += "\"/><c:varyColors val=\"0\"/>";
      ser();
      out += "<c:marker val=\"1\"/>";
      ax();
      out += "</c:lineChart>";
      break;
    case GroupType::Pie:
      // Here the colours vary by point so that each slice gets its own, while the other groups
      // that write this setting colour by series. Pies and doughnuts have no axes, so ax is not
      // called.
      out += "<c:pieChart><c:varyColors val=\"1\"/>";
      ser();
      out += "<c:firstSliceAng val=\"0\"/></c:pieChart>";
      break;
    case GroupType::Doughnut:
      out += "<c:doughnutChart><c:varyColors val=\"1\"/>";
      ser();
      out += "<c:firstSliceAng val=\"0\"/><c:holeSize val=\"50\"/></c:doughnutChart>";
      break;
    case GroupType::Area:
      out += "<c:areaChart><c:grouping val=\"";
      out += grouping;
      out += "\"/><c:varyColors val=\"0\"/>";
      ser();
      ax();
      out += "</c:areaChart>";
      break;
    case GroupType::Scatter:
      out += "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:varyColors val=\"0\"/>";
      ser();
      ax();
      out += "</c:scatterChart>";
      break;
    case GroupType::Bubble:
      out += "<c:bubbleChart><c:varyColors val=\"0\"/>";
      ser();
      out += "<c:bubbleScale val=\"100\"/><c:showNegBubbles val=\"0\"/>";
      ax();
      out += "</c:bubbleChart>";
      break;
    case GroupType::Radar:
      out += "<c:radarChart><c:radarStyle val=\"marker\"/><c:varyColors val=\"0\"/>";
      ser();
      ax();
      out += "</c:radarChart>";
      break;
    case GroupType::Stock:
      out += "<c:stockChart>";
      ser();
      // The vertical lines from the highest to the lowest value in each category; the series
      // themselves are written without markers.
      out += "<c:hiLowLines/>";
      ax();
      out += "</c:stockChart>";
      break;
  }
}

}  // namespace

std::string group_xml(const ChartGroup& g, std::span<const IndexedSeries> series, bool data_labels, std::uint32_t ax1,
                      std::uint32_t ax2, const model::workbook::Workbook& wb, std::size_t sheet) {
  std::string out;
  group_into(out, g, series, data_labels, ax1, ax2, wb, sheet);
  return out;
}

namespace {

// A chart that was only moved or given a new id still counts as unchanged. Overwriting these two
// fields in a copy lets the whole-value comparison cover everything else.
bool same_chart(const Chart& a, const Chart& b) {
  // Id and place aside; the part a chart was read from never takes part in equality.
  Chart x = b;
  x.id = a.id;
  x.anchor = a.anchor;
  return x == a;
}

std::string unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool done = false;
    if (text[i] == '&')
      for (const auto& [name, c] : kEntities)
        if (text.substr(i).starts_with(name)) {
          out += c;
          // Moves to the end of the entity; the loop adds the last step. Decoded text is not
          // scanned again, so &amp;lt; gives &lt; and not a bracket. Entities outside the table,
          // such as numeric ones, stay as they are.
          i += name.size() - 1;
          done = true;
          break;
        }
    if (!done) out += text[i];
  }
  return out;
}

std::string_view between(std::string_view text, std::string_view open, std::string_view close) {
  // Finds the first match only and returns a view into the given text, which must outlive it. A
  // missing marker and an empty content both give an empty view.
  const auto a = text.find(open);
  if (a == std::string_view::npos) return {};
  const auto b = text.find(close, a + open.size());
  if (b == std::string_view::npos) return {};
  return text.substr(a + open.size(), b - a - open.size());
}

// Every `c:numRef` and `c:strRef` of a kept part with the cells' current values in its
// cache (the cache's number format kept); one whose reference has no cells stays as it is.
std::string refresh_caches(std::string_view xml, const model::workbook::Workbook& wb, std::size_t sheet) {
  std::string out;
  out.reserve(xml.size());
  std::size_t pos = 0;
  while (true) {
    const auto num = xml.find("<c:numRef>", pos), str = xml.find("<c:strRef>", pos);
    // A failed search yields npos, the largest value, so the minimum picks whichever element comes
    // first and is npos only when neither is left.
    const auto a = std::min(num, str);
    if (a == std::string_view::npos) break;
    const bool is_num = a == num;
    const std::string_view close = is_num ? "</c:numRef>" : "</c:strRef>";
    const auto b = xml.find(close, a);
    // Without a closing tag the scan stops, and the remaining text is copied unchanged after the
    // loop.
    if (b == std::string_view::npos) break;
    const std::string_view el = xml.substr(a, b + close.size() - a);
    out += xml.substr(pos, a - pos);
    pos = a + el.size();
    // The reference is raw XML text, so a sheet called A&B appears with an escaped ampersand and
    // has to be decoded before lookup. It is escaped again when the element is rebuilt.
    const std::string ref = unescape(between(el, "<c:f>", "</c:f>"));
    // When the cells cannot be read, the old element is copied with its old cache, so the chart
    // keeps showing something.
    if (ref.empty() || !ref_values(wb, sheet, ref)) {
      out += el;
      continue;
    }
    // The rebuilt element comes inside a one-letter wrapper that is cut off below. Its name must
    // not be "cat", because then str_data_into might produce a multi-level reference instead.
    std::string fresh;
    if (is_num) num_data_into(fresh, "x", ref, wb, sheet);
    else str_data_into(fresh, "x", ref, wb, sheet);
    std::string_view inner = fresh;
    inner = inner.substr(5, inner.size() - 5 - 6);  // without <c:x> and </c:x>
    const std::string_view code = between(el, "<c:formatCode>", "</c:formatCode>");
    // num_data_into writes General as the cache's format; here it is replaced by the format from
    // the old element. That text was taken raw and is already escaped, so it goes back as it is.
    if (is_num && !code.empty()) {
      std::string with(inner);
      const std::string general = "<c:formatCode>General</c:formatCode>";
      if (auto at = with.find(general); at != std::string::npos)
        with.replace(at, general.size(), "<c:formatCode>" + std::string(code) + "</c:formatCode>");
      out += with;
    } else {
      out += inner;
    }
  }
  out += xml.substr(pos);
  return out;
}

// Removes each element `<tag .../>` or `<tag ...>...</tag>`; true when one was there.
bool drop_element(std::string& xml, std::string_view tag) {
  bool any = false;
  const std::string open = "<" + std::string(tag), close = "</" + std::string(tag) + ">";
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    // The search also hits longer names that begin with the tag, so the next character must end
    // the name. Such a longer name is stepped over.
    const char next = at + open.size() < xml.size() ? xml[at + open.size()] : '>';
    if (next != ' ' && next != '/' && next != '>') {
      at += open.size();
      continue;
    }
    const auto gt = xml.find('>', at);
    if (gt == std::string::npos) break;
    std::size_t end = gt + 1;
    // A slash right before the bracket marks an element without content, which ends there.
    // Otherwise the first closing tag after it is the end, so an element nested in one of the same
    // name is not supported.
    if (xml[gt - 1] != '/') {
      const auto c = xml.find(close, gt);
      if (c == std::string::npos) break;
      end = c + close.size();
    }
    // The position stays the same after erasing, as the following text has moved up to it and may
    // start with another match.
    xml.erase(at, end - at);
    any = true;
  }
  return any;
}

}  // namespace

// A plain text search over the part, listing what is lost when a chart is written from the model.
// Without a bracket "3DChart" matches bars, lines and pies alike, while the closing bracket in
// "<c:dLbl>" keeps it from matching the group-wide dLbls. Several marks share one description,
// hence the check for duplicates.
std::vector<std::string> unkept_features(std::string_view xml) {
  static constexpr std::pair<std::string_view, std::string_view> kMarks[] = {
      {"3DChart", "3-D view"},           {"<c:explosion", "exploded slices"},
      {"<c:dPt>", "colours of single points"}, {"<c:dLbl>", "single data labels"},
      {"<c:logBase", "axis scaling"},    {"<c:max ", "axis scaling"},
      {"<c:min ", "axis scaling"},       {"<c:userShapes", "shapes drawn on the chart"},
      {"<a:gradFill", "gradient fills"}, {"<a:effectLst>", "shape effects"},
  };
  std::vector<std::string> out;
  for (const auto& [mark, what] : kMarks)
    if (xml.find(mark) != std::string_view::npos && std::find(out.begin(), out.end(), what) == out.end())
      out.emplace_back(what);
  return out;
}

std::optional<std::string> kept_chart(const model::workbook::Workbook& wb, std::size_t sheet, const Chart& c) {
  // Only a chart that still equals the one read from the file may keep its original XML. After an
  // edit that text would no longer match the model, so no result is given.
  if (!c.file || !c.file->as_read || !same_chart(c, *c.file->as_read)) return std::nullopt;
  std::string xml = c.file->xml;
  // A byte order mark would make both start tests below fail.
  if (xml.starts_with("\xEF\xBB\xBF")) xml.erase(0, 3);
  if (!xml.starts_with("<?xml") && !xml.starts_with("<c:chartSpace")) return std::nullopt;
  if (xml.find("<c:chartSpace") == std::string::npos) return std::nullopt;
  // Links to other parts of the chart (an embedded workbook, drawn shapes) are not
  // written with it; a part with any other link is written from the model instead.
  drop_element(xml, "c:externalData");
  // Tested after externalData was removed, because that element carries an r:id itself and would
  // otherwise rule out each chart with an embedded workbook.
  if (xml.find("r:id=") != std::string::npos || xml.find("r:embed=") != std::string::npos ||
      xml.find("r:link=") != std::string::npos)
    return std::nullopt;
  // The chart is unchanged, but its cells may not be, so the cached values are brought up to date.
  return refresh_caches(xml, wb, sheet);
}

std::string write_chart(const model::workbook::Workbook& wb, std::size_t sheet, const Chart& chart) {
  // The file's series numbers stay while they are distinct.
  std::optional<Chart> renumbered;
  {
    std::vector<std::uint32_t> seen;
    for (const auto& s : chart.series)
      if (s.index) seen.push_back(*s.index);
    // Sorting puts equal numbers side by side, where adjacent_find can see them. With 0, 2, 2 all
    // numbers are cleared in a copy, and series_into then uses the positions 0, 1, 2.
    std::ranges::sort(seen);
    if (std::ranges::adjacent_find(seen) != seen.end()) {
      renumbered = chart;
      for (auto& s : renumbered->series) s.index.reset();
    }
  }
  // From here on c is read, not the parameter, so that the renumbered copy takes effect. The
  // series pointers collected below point into it, so it must live until the output is complete.
  const Chart& c = renumbered ? *renumbered : chart;
  std::string out(write::kDecl);
  out +=
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:roundedCorners val=\"0\"/>";
  // The schema allows styles 1 to 48; for any other value the element is omitted and the default
  // applies.
  if (c.style >= 1 && c.style <= 48) val_el(out, "style", c.style);
  if (c.pivot) {
    const std::string_view p = core::text::trim(*c.pivot);
    if (!p.empty()) {
      out += "<c:pivotSource><c:name>";
      xml::append_esc(out, p);
      out += "</c:name><c:fmtId val=\"0\"/></c:pivotSource>";
    }
  }
  out += "<c:chart>";
  if (c.title && !c.title->empty()) out += title_xml(*c.title, wb, sheet) + "<c:autoTitleDeleted val=\"0\"/>";
  else out += "<c:autoTitleDeleted val=\"1\"/>";
  out += "<c:plotArea><c:layout/>";

  // Writes the pair with ids 1 and 2, each crossing the other. For horizontal bars the categories
  // move to the left and the values to the bottom. Gridlines belong to the value axis.
  auto primary_axes = [&](bool horizontal) {
    ChartAxis cat{c.x_title, horizontal ? "l" : "b", 1, 2, true};
    cat.format = c.x_format;
    ChartAxis val{c.y_title, horizontal ? "b" : "l", 2, 1, false};
    val.gridlines = c.gridlines;
    val.format = c.y_format;
    out += axis_xml(cat, wb, sheet) + axis_xml(val, wb, sheet);
  };

  if (c.kind != ChartKind::Combo) {
    const ChartGroup g = group_of(c);
    std::vector<IndexedSeries> all;
    all.reserve(c.series.size());
    for (std::size_t i = 0; i < c.series.size(); ++i) all.emplace_back(i, &c.series[i]);
    group_into(out, g, all, c.data_labels, 1, 2, wb, sheet);
    // Both axes carry values here: the x axis has numbers rather than labels, so primary_axes with
    // its category axis does not fit.
    if (g.type == GroupType::Scatter || g.type == GroupType::Bubble) {
      ChartAxis x{c.x_title, "b", 1, 2, false};
      x.format = c.x_format;
      ChartAxis y{c.y_title, "l", 2, 1, false};
      y.gridlines = c.gridlines;
      y.format = c.y_format;
      out += axis_xml(x, wb, sheet) + axis_xml(y, wb, sheet);
    } else if (g.type == GroupType::Bar && g.first) {
      primary_axes(true);
    } else if (g.type != GroupType::Pie && g.type != GroupType::Doughnut) {
      // Pies and doughnuts are drawn without axes, and their group refers to none.
      primary_axes(false);
    }
  } else {
    // One group per kind and axis pair, in the order their first series come.
    struct Group {
      ChartGroup g;
      bool secondary;
      std::vector<IndexedSeries> series;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < c.series.size(); ++i) {
      const Series& s = c.series[i];
      // A series without a usable kind becomes columns when it is the first and a line otherwise,
      // which gives the usual mix of columns with lines over them. Combo itself is no drawable
      // kind, so it counts as missing.
      const ChartKind k = s.kind && *s.kind != ChartKind::Combo ? *s.kind
                          : i == 0                              ? ChartKind::ColumnClustered
                                                                : ChartKind::Line;
      const ChartGroup g = combo_group(k);
      // All four properties and the axis pair must agree, since one chart element can have only
      // one grouping, direction and set of axes. Stacked and clustered columns thus land in
      // separate groups.
      auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& x) {
        return x.secondary == s.secondary && x.g.type == g.type && x.g.first == g.first && x.g.markers == g.markers &&
               x.g.grouping == g.grouping;
      });
      // The insertion may move the vector's storage, so the iterator it returns replaces the old
      // one.
      if (it == groups.end()) it = groups.insert(groups.end(), Group{g, s.secondary, {}});
      it->series.emplace_back(i, &s);
    }
    // The schema requires at least one chart element in a plot area, so a combo without series
    // gets an empty column group.
    if (groups.empty()) groups.push_back(Group{{GroupType::Bar, false, false, "clustered"}, false, {}});
    bool any_secondary = false, horizontal = false, primary_seen = false;
    for (const Group& x : groups) {
      any_secondary = any_secondary || x.secondary;
      // The first group on the primary axes decides their orientation; later groups and those on
      // the secondary axes have no say.
      if (!x.secondary && !primary_seen) {
        primary_seen = true;
        horizontal = x.g.type == GroupType::Bar && x.g.first;
      }
    }
    // Primary groups use axes 1 and 2, secondary ones 3 and 4. These match the axes written right
    // after.
    for (const Group& x : groups)
      group_into(out, x.g, x.series, c.data_labels, x.secondary ? 3 : 1, x.secondary ? 4 : 2, wb, sheet);
    primary_axes(horizontal);
    if (any_secondary) {
      // The secondary category axis is marked deleted, so it stays hidden, but it has to exist
      // because the secondary value axis must cross an axis of its own pair.
      ChartAxis cat{std::nullopt, "b", 3, 4, true};
      cat.deleted = true;
      ChartAxis val{std::nullopt, "r", 4, 3, false};
      val.cross_max = true;
      out += axis_xml(cat, wb, sheet) + axis_xml(val, wb, sheet);
    }
  }
  out += "</c:plotArea>";
  if (c.legend != LegendPos::None) {
    const std::string_view pos = c.legend == LegendPos::Bottom ? "b"
                                 : c.legend == LegendPos::Top  ? "t"
                                 : c.legend == LegendPos::Left ? "l"
                                                               : "r";
    out += "<c:legend><c:legendPos val=\"" + std::string(pos) + "\"/><c:overlay val=\"0\"/></c:legend>";
  }
  // Blank cells are drawn as gaps, in keeping with the caches, where such cells have no point.
  // Data in hidden rows and columns is not plotted.
  out += "<c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
  return out;
}

}  // namespace xlsx::chart
