// Extended chart parts: written with fixed styling and data held in hidden names, and
// read back into model charts of the six extended kinds.
#include "xlsx/chartex.h"

#include <algorithm>
#include <cstdio>

#include "core/text.h"
#include "formula/parser.h"
#include "xlsx/chart.h"
#include "xlsx/drawing.h"
#include "xlsx/fmla.h"
#include "xlsx/write.h"

namespace xlsx::chartex {

using model::features::Chart;
using model::features::ChartKind;
using model::features::LegendPos;
using model::features::Series;
using xml::El;

namespace {

// One row of fixed markup choices per chart kind. The views point at string literals, so a row can
// be returned by value, and layout_pr is spliced into the output as raw XML without escaping.
struct KindSettings {
  std::string_view layout;
  std::string_view values_type;
  std::string_view gap;  // empty: no axes
  bool value_axis;
  std::string_view layout_pr;
};

KindSettings settings(ChartKind k) {
  switch (k) {
    case ChartKind::Histogram:
      return {"clusteredColumn", "val", "0", true, "<cx:layoutPr><cx:binning intervalClosed=\"r\"/></cx:layoutPr>"};
    case ChartKind::Waterfall: return {"waterfall", "val", "0.5", true, ""};
    case ChartKind::Funnel: return {"funnel", "val", "0.06", false, ""};
    case ChartKind::Treemap:
      return {"treemap", "size", "", false, "<cx:layoutPr><cx:parentLabelLayout val=\"overlapping\"/></cx:layoutPr>"};
    case ChartKind::Sunburst: return {"sunburst", "size", "", false, ""};
    case ChartKind::BoxWhisker:
      return {"boxWhisker", "val", "1", true,
              "<cx:layoutPr><cx:visibility meanLine=\"0\" meanMarker=\"1\" nonoutliers=\"0\" outliers=\"1\"/>"
              "<cx:statistics quartileMethod=\"exclusive\"/></cx:layoutPr>"};
    // A kind outside the six still gets a complete row. The blank gap means write_chartex emits no
    // axes for it.
    default: return {"clusteredColumn", "val", "", false, ""};
  }
}

// Shared by the gridlines and the outer border. The luminance is scaled to 25% and then raised by
// 75%, so a black text colour comes out as a light grey of 75% luminance.
constexpr std::string_view kMuted =
    "<a:schemeClr val=\"tx1\"><a:lumMod val=\"25000\"/><a:lumOff val=\"75000\"/></a:schemeClr>";

// n counts from 1, so callers turn a zero-based index into n % 6 + 1 to stay within the six theme
// accents.
std::string accent(std::size_t n) { return "<a:schemeClr val=\"accent" + std::to_string(n) + "\"/>"; }

std::string title_el(std::string_view text) {
  return "<cx:title><cx:tx><cx:txData><cx:v>" + xml::esc(text) + "</cx:v></cx:txData></cx:tx></cx:title>";
}

void data_point(std::string& out, std::size_t idx, std::size_t accent_no) {
  out += "<cx:dataPt idx=\"" + std::to_string(idx) + "\"><cx:spPr><a:solidFill>" + accent(accent_no) +
         "</a:solidFill></cx:spPr></cx:dataPt>";
}

// Bounds how many values are scanned, not how many points are written. A waterfall value at index
// 10000 or later keeps the series colour even when it is negative.
constexpr std::size_t kMaxDataPoints = 10'000;

// Writes one series element and ties it to its data block through k. A name that is a reference
// goes through f_xml and so adds an entry to names; a literal name adds none.
void series_xml(std::string& out, const model::workbook::Workbook& wb, std::size_t sheet, const Chart& c,
                const Series& s, std::size_t k, const KindSettings& ks, std::vector<std::string>& names) {
  char uid[64];
  // Puts the chart id in eight hex digits and the series index in four, so chart 26, series 1 ends
  // in 0000001A0001. The mask keeps the last group at twelve digits, so the index part repeats
  // after 65536 series.
  std::snprintf(uid, sizeof uid, "{00000000-0000-0000-0000-%08X%04X}", static_cast<unsigned>(c.id),
                static_cast<unsigned>(k & 0xFFFF));
  out += "<cx:series layoutId=\"";
  out += ks.layout;
  out += "\" uniqueId=\"";
  out += uid;
  out += "\">";
  if (s.name) {
    if (ref_range(wb, sheet, *s.name)) {
      std::string first;
      // The first cell's display text is written beside the formula as its cached value. If the
      // reference yields no values, the cache is blank but the formula is still written.
      if (auto v = chart::ref_values(wb, sheet, *s.name); v && !v->empty()) first = v->front().display();
      out += "<cx:tx><cx:txData>" + f_xml(wb, sheet, *s.name, names) + "<cx:v>" + xml::esc(first) +
             "</cx:v></cx:txData></cx:tx>";
    } else {
      // A name that is not a reference is written as literal text. One pair of enclosing quotes is
      // dropped, so "Sales" in quotes becomes plain Sales, while unquoted text keeps its outer
      // spaces.
      std::string_view text = *s.name;
      std::string_view t = core::text::trim(text);
      if (t.size() >= 2 && t.front() == '"' && t.back() == '"') text = t.substr(1, t.size() - 2);
      out += "<cx:tx><cx:txData><cx:v>" + xml::esc(text) + "</cx:v></cx:txData></cx:tx>";
    }
  }
  std::string color = s.color ? chart::color_text(*s.color, wb.theme) : std::string();
  // Covers both a series without a colour and one whose colour could not be turned into markup.
  // Series 0 gets accent 1, series 5 accent 6, and series 6 starts again at accent 1.
  if (color.empty()) color = accent(k % 6 + 1);
  out += "<cx:spPr><a:solidFill>" + color + "</a:solidFill>";
  if (c.kind == ChartKind::BoxWhisker) out += "<a:ln w=\"9525\"><a:solidFill>" + color + "</a:solidFill></a:ln>";
  out += "</cx:spPr>";
  // Negative steps take the accent after the series' own default: series 0 uses accent 2 for them,
  // and series 5 wraps round to accent 1.
  if (c.kind == ChartKind::Waterfall) {
    if (auto values = chart::ref_values(wb, sheet, s.values))
      for (std::size_t i = 0; i < std::min(values->size(), kMaxDataPoints); ++i)
        if ((*values)[i].is_number() && (*values)[i].as_number() < 0) data_point(out, i, (k + 1) % 6 + 1);
  } else if ((c.kind == ChartKind::Treemap || c.kind == ChartKind::Sunburst) && !s.color) {
    // Gives each value its own accent by position, so index 6 repeats accent 1. A colour set on
    // the series turns this off, because point fills would override it.
    if (auto values = chart::ref_values(wb, sheet, s.values))
      for (std::size_t i = 0; i < std::min(values->size(), kMaxDataPoints); ++i) data_point(out, i, i % 6 + 1);
  }
  if (c.data_labels)
    out += "<cx:dataLabels><cx:visibility seriesName=\"0\" categoryName=\"0\" value=\"1\"/></cx:dataLabels>";
  // Must equal the id that write_chartex gave this series' data block; read_chartex joins the two
  // by the same value.
  out += "<cx:dataId val=\"" + std::to_string(k) + "\"/>";
  out += ks.layout_pr;
  out += "</cx:series>";
}

// Trims the text and removes one leading equals sign, so "=Sheet1!A1" becomes "Sheet1!A1".
std::string ref_text(std::string_view f) {
  f = core::text::trim(f);
  if (f.starts_with('=')) f.remove_prefix(1);
  return std::string(f);
}

// Returns the first dimension in document order whose type is listed; the order of the types sets
// no preference. The pointer refers into the parsed tree, so it must not outlive data.
const El* dim_of(const El& data, std::string_view name, std::initializer_list<std::string_view> types) {
  for (const El& d : data.kids(name)) {
    auto t = d.attr("type");
    if (t && std::find(types.begin(), types.end(), *t) != types.end()) return &d;
  }
  return nullptr;
}

struct DataEntry {
  std::string id;
  std::optional<std::string> categories, values;
};

// Text categories win over numeric ones. The numeric dimension is tried only when no text
// dimension matches, not when the matching one lacks a formula.
std::optional<std::string> category_formula(const El& data) {
  const El* dim = dim_of(data, "strDim", {"cat", "x"});
  if (!dim) dim = dim_of(data, "numDim", {"cat", "x"});
  const El* f = dim ? dim->child("f") : nullptr;
  if (!f) return std::nullopt;
  return fmla::from_file(ref_text(f->text));
}

}  // namespace

// Succeeds only when the whole formula is a single reference. Parse failures, calculations,
// unknown sheets and qualifiers that are neither one sheet nor the formula's own all give nullopt.
// An unqualified reference resolves to the sheet passed in.
std::optional<std::pair<std::size_t, core::addr::RangeRef>> ref_range(const model::workbook::Workbook& wb,
                                                                      std::size_t sheet, std::string_view formula) {
  auto parsed = formula::parser::parse_syntax(formula);
  if (!parsed) return std::nullopt;
  const auto* ref = parsed->get_if<formula::ast::Expr::Ref>();
  if (!ref) return std::nullopt;
  std::size_t at = sheet;
  if (const auto* one = ref->ref.sheet.one()) {
    auto it = std::find_if(wb.sheets.begin(), wb.sheets.end(),
                           [&](const auto& s) { return core::text::iequals_ascii(s->name, one->name.view()); });
    // An unknown sheet name fails here instead of falling back to the current sheet, which would
    // point at the wrong cells.
    if (it == wb.sheets.end()) return std::nullopt;
    at = static_cast<std::size_t>(it - wb.sheets.begin());
  } else if (!ref->ref.sheet.is_own()) {
    return std::nullopt;
  }
  return std::pair{at, ref->ref.range()};
}

// Stores the formula in names and writes only the prefix plus its position. With three entries
// already present, the new one gets number 3. Entries must therefore never be reordered or removed
// once written, and a repeated formula gets a new entry each time.
std::string f_xml(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view formula,
                  std::vector<std::string>& names) {
  auto r = ref_range(wb, sheet, formula);
  // Only a range one row high and several columns wide is marked as a row: A1:D1 is, while A1,
  // A1:A4, A1:D4 and formulas that do not resolve are not.
  const bool row = r && r->second.start.row == r->second.end.row && r->second.start.col != r->second.end.col;
  const std::size_t p = names.size();
  names.emplace_back(formula);
  std::string out = row ? "<cx:f dir=\"row\">" : "<cx:f>";
  out += kNamePrefix;
  out += std::to_string(p);
  out += "</cx:f>";
  return out;
}

// Writes all data blocks before any series, and that order fixes the numbering in names. Starting
// from an empty list, one series with categories and a referenced name uses 0 for categories, 1
// for values and 2 for the name.
std::string write_chartex(const model::workbook::Workbook& wb, std::size_t sheet, const Chart& c,
                          std::vector<std::string>& names) {
  const KindSettings ks = settings(c.kind);
  std::string out(write::kDecl);
  out +=
      "<cx:chartSpace xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\"><cx:chartData>";
  for (std::size_t k = 0; k < c.series.size(); ++k) {
    const Series& s = c.series[k];
    out += "<cx:data id=\"" + std::to_string(k) + "\">";
    // Histogram categories are left out because the bins are worked out from the values
    // themselves.
    if (c.kind != ChartKind::Histogram && s.categories)
      out += "<cx:strDim type=\"cat\">" + f_xml(wb, sheet, *s.categories, names) + "</cx:strDim>";
    out += "<cx:numDim type=\"" + std::string(ks.values_type) + "\">" + f_xml(wb, sheet, s.values, names) +
           "</cx:numDim></cx:data>";
  }
  out += "</cx:chartData><cx:chart>";
  if (c.title && !c.title->empty())
    out += "<cx:title pos=\"t\" align=\"ctr\" overlay=\"0\"><cx:tx><cx:txData><cx:v>" + xml::esc(*c.title) +
           "</cx:v></cx:txData></cx:tx></cx:title>";
  out += "<cx:plotArea><cx:plotAreaRegion>";
  for (std::size_t k = 0; k < c.series.size(); ++k) series_xml(out, wb, sheet, c, c.series[k], k, ks, names);
  out += "</cx:plotAreaRegion>";
  // The gap decides whether axes exist at all. A funnel gets just the category axis, so its y
  // title and gridlines are not written; treemap and sunburst get neither axis. Ids 0 and 1 are
  // what read_chartex uses to tell the axes apart.
  if (!ks.gap.empty()) {
    out += "<cx:axis id=\"0\"><cx:catScaling gapWidth=\"" + xml::esc_attr(ks.gap) + "\"/>";
    if (c.x_title && !c.x_title->empty()) out += title_el(*c.x_title);
    out += "<cx:tickLabels/></cx:axis>";
    if (ks.value_axis) {
      out += "<cx:axis id=\"1\"><cx:valScaling/>";
      if (c.y_title && !c.y_title->empty()) out += title_el(*c.y_title);
      if (c.gridlines)
        out += "<cx:majorGridlines><cx:spPr><a:ln w=\"9525\"><a:solidFill>" + std::string(kMuted) +
               "</a:solidFill></a:ln></cx:spPr></cx:majorGridlines>";
      out += "<cx:tickLabels/></cx:axis>";
    }
  }
  out += "</cx:plotArea>";
  if (c.legend != LegendPos::None) {
    const std::string_view pos = c.legend == LegendPos::Bottom ? "b"
                                 : c.legend == LegendPos::Top  ? "t"
                                 : c.legend == LegendPos::Left ? "l"
                                                               : "r";
    out += "<cx:legend pos=\"" + std::string(pos) + "\" align=\"ctr\" overlay=\"0\"/>";
  }
  out += "</cx:chart><cx:spPr><a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill><a:ln w=\"9525\"><a:solidFill>";
  out += kMuted;
  out += "</a:solidFill></a:ln></cx:spPr></cx:chartSpace>";
  return out;
}

std::string style_xml() {
  static constexpr std::string_view kNames[] = {
      "axisTitle",       "categoryAxis",   "chartArea",      "dataLabel",    "dataLabelCallout",      "dataPoint",
      "dataPoint3D",     "dataPointLine",  "dataPointMarker", "dataPointMarkerLayout", "dataPointWireframe",
      "dataTable",       "downBar",        "dropLine",       "errorBar",     "floor",                 "gridlineMajor",
      "gridlineMinor",   "hiLoLine",       "leaderLine",     "legend",       "plotArea",              "plotArea3D",
      "seriesAxis",      "seriesLine",     "title",          "trendline",    "trendlineLabel",        "upBar",
      "valueAxis",       "wall"};
  std::string out(write::kDecl);
  out +=
      "<cs:chartStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" id=\"201\">";
  for (std::string_view n : kNames) {
    // This entry carries marker attributes in place of the reference children that the other
    // entries share.
    if (n == "dataPointMarkerLayout") {
      out += "<cs:dataPointMarkerLayout symbol=\"circle\" size=\"5\"/>";
      continue;
    }
    out += "<cs:";
    out += n;
    out +=
        "><cs:lnRef idx=\"0\"/><cs:fillRef idx=\"0\"/><cs:effectRef idx=\"0\"/><cs:fontRef idx=\"minor\">"
        "<a:schemeClr val=\"tx1\"/></cs:fontRef></cs:";
    out += n;
    out += '>';
  }
  out += "</cs:chartStyle>";
  return out;
}

std::string colors_xml() {
  std::string out(write::kDecl);
  out +=
      "<cs:colorStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" meth=\"cycle\" id=\"10\">";
  // Lists the same six accents, in the same order, that the series and point colours cycle
  // through.
  for (std::size_t i = 1; i <= 6; ++i) out += accent(i);
  out += "<cs:variation/></cs:colorStyle>";
  return out;
}

// Prefers a formula to its cached value, and does not look at rich text once txData is present.
// Rich text joins the runs of a paragraph directly and separates paragraphs with a newline.
std::optional<std::string> text(const El& tx) {
  if (const El* data = tx.child("txData")) {
    if (const El* f = data->child("f")) return ref_text(f->text);
    if (const El* v = data->child("v")) return v->text;
    return std::nullopt;
  }
  const El* rich = tx.child("rich");
  if (!rich) return std::nullopt;
  std::string out;
  // A flag is used rather than testing whether out is empty, so that a blank first paragraph still
  // contributes its line break.
  bool first = true;
  for (const El& p : rich->kids("p")) {
    if (!first) out += '\n';
    first = false;
    for (const El& r : p.kids("r"))
      if (const El* t = r.child("t")) out += t->text;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> formula(const El& dim) {
  const El* f = dim.child("f");
  if (!f) return std::nullopt;
  return fmla::from_file(ref_text(f->text));
}

// Rejects the whole chart when the plot region is absent, when a series has no layout or an
// unknown one, or when nothing but pareto lines is found. Data blocks are collected first so that
// each series can look up its own by id.
std::optional<Chart> read_chartex(const El& root) {
  const El* chart = root.child("chart");
  const El* plot = chart ? chart->child("plotArea") : nullptr;
  const El* region = plot ? plot->child("plotAreaRegion") : nullptr;
  // A region implies that chart and plot were found too, which is why the code below uses both
  // pointers without testing them.
  if (!region) return std::nullopt;

  std::vector<DataEntry> table;
  if (const El* cd = root.child("chartData"))
    for (const El& d : cd->kids("data")) {
      DataEntry e;
      e.id = std::string(d.attr("id").value_or(""));
      e.categories = category_formula(d);
      if (const El* v = dim_of(d, "numDim", {"y", "size", "val"})) e.values = formula(*v);
      table.push_back(std::move(e));
    }

  Chart out;
  out.style = 2;
  // Only a legend element switches the legend on, so a chart without one must start from None.
  out.legend = LegendPos::None;
  bool any = false;
  for (const El& s : region->kids("series")) {
    auto layout = s.attr("layoutId");
    if (!layout) return std::nullopt;
    ChartKind kind;
    // Clustered columns are read as a histogram whatever their layout properties say. A pareto
    // line is skipped without adding a series or settling the kind.
    if (*layout == "clusteredColumn") kind = ChartKind::Histogram;
    else if (*layout == "waterfall") kind = ChartKind::Waterfall;
    else if (*layout == "funnel") kind = ChartKind::Funnel;
    else if (*layout == "treemap") kind = ChartKind::Treemap;
    else if (*layout == "sunburst") kind = ChartKind::Sunburst;
    else if (*layout == "boxWhisker") kind = ChartKind::BoxWhisker;
    else if (*layout == "paretoLine") continue;
    else return std::nullopt;
    // The first series that is kept decides the kind; later series with another layout are still
    // added under it.
    if (!any) out.kind = kind;
    any = true;

    Series series;
    std::string_view id;
    if (const El* d = s.child("dataId")) id = d->attr("val").value_or("");
    // The first data block with a matching id wins. Without a match, the series keeps its default
    // values and no categories.
    for (const auto& e : table)
      if (e.id == id) {
        series.categories = e.categories;
        if (e.values) series.values = *e.values;
        break;
      }
    // The model holds one label setting per chart, so a single series showing values turns labels
    // on for all of them.
    if (const El* vis = s.path({"dataLabels", "visibility"}))
      if (vis->attr_bool("value") == true) out.data_labels = true;
    if (const El* tx = s.child("tx")) series.name = text(*tx);
    if (const El* fill = s.path({"spPr", "solidFill"})) {
      auto color = drawing::dml_color(*fill);
      const auto i = out.series.size();
      // Theme colours 4 to 9 are accents 1 to 6, so this drops the automatic colour series_xml
      // would have written: theme 4 for series 0, theme 5 for series 7. Keeping it would make the
      // colour explicit and stop treemap and sunburst points from getting their own accents on the
      // next write.
      if (color && *color == model::style::Color::theme(static_cast<std::uint8_t>(4 + i % 6), 0)) color.reset();
      series.color = color;
    }
    out.series.push_back(std::move(series));
  }
  if (!any) return std::nullopt;

  if (const El* legend = chart->child("legend")) {
    // A missing or unrecognised position is read as right, matching the writer's fallback.
    const std::string_view pos = legend->attr("pos").value_or("r");
    out.legend = pos == "b" ? LegendPos::Bottom : pos == "t" ? LegendPos::Top : pos == "l" ? LegendPos::Left : LegendPos::Right;
  }
  if (const El* tx = chart->path({"title", "tx"})) out.title = text(*tx);
  const El* x_axis = nullptr;
  const El* y_axis = nullptr;
  for (const El& a : plot->kids("axis")) {
    // Gridlines on any axis count, whereas titles come only from the first axis with id 0 and the
    // first with id 1.
    if (a.child("majorGridlines")) out.gridlines = true;
    auto id = a.attr("id");
    if (id == "0" && !x_axis) x_axis = &a;
    if (id == "1" && !y_axis) y_axis = &a;
  }
  if (x_axis)
    if (const El* tx = x_axis->path({"title", "tx"})) out.x_title = text(*tx);
  if (y_axis)
    if (const El* tx = y_axis->path({"title", "tx"})) out.y_title = text(*tx);
  return out;
}

}  // namespace xlsx::chartex
