// A DrawingML chart part read into the model's small picture of a chart: kind, series
// references, titles, legend and switches; formatting other than colours is dropped.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text.h"
#include "xlsx/chart.h"
#include "xlsx/drawing.h"

namespace xlsx::chart {

using model::features::Chart;
using model::features::LegendPos;
using model::features::LineDash;
using model::features::Series;
using model::features::Trendline;
using model::features::TrendlineKind;
using xml::El;

namespace {

// "1", "t", "true", "on" and their opposites; a missing or other `val` counts as set.
bool switch_on(const El& e) { return e.attr_bool("val").value_or(true); }


// A reference of the file in the model's form: no leading "=", and workbook names
// without the file's "[0]!" (this workbook) before them.
std::string ref_text(std::string_view f) {
  // The trim has to come before the test for "=", or leading blanks would hide it.
  f = core::text::trim(f);
  if (f.starts_with('=')) f.remove_prefix(1);
  std::string out;
  out.reserve(f.size());
  // Holds the quote character while inside a quoted part, where "[0]!" is ordinary text and stays.
  // A doubled quote closes and at once reopens the part, so 'It''s' passes unchanged.
  char quote = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (f.substr(i).starts_with("[0]!")) {
      // Together with the loop's own step this skips all four characters: "=[0]!Sales" becomes
      // "Sales".
      i += 3;
      continue;
    }
    out += c;
  }
  return out;
}

// Whether a literal name would be taken for a reference or formula when shown or saved.
bool reads_as_ref(std::string_view text) {
  const std::string_view t = core::text::trim(text);
  return t.starts_with('=') || t.starts_with('"') || t.find('!') != std::string_view::npos;
}

// A series name linked to cells: the reference, marked with "=" when it names no sheet.
std::string link_text(std::string_view f) {
  std::string ref = ref_text(f);
  // Sheet1!$B$1 stays as it is, while a workbook name such as Sales becomes "=Sales", which tells
  // it apart from a literal name.
  return ref.find('!') == std::string::npos ? "=" + ref : ref;
}

// A literal series name; quoted when it would otherwise read as a reference.
std::string literal_text(std::string_view v) {
  // The text a!b is returned inside double quotes, and quotes within such a text are doubled.
  if (!reads_as_ref(v)) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// Reads `val` as a whole number, and gives none for a missing attribute, a minus sign, trailing
// characters or a value too large for T, such as 300 for an 8-bit T. One leading "+" is dropped
// here because from_chars does not accept it.
template <class T>
std::optional<T> unsigned_val(const El* e, bool trim) {
  if (!e) return std::nullopt;
  auto v = e->attr("val");
  if (!v) return std::nullopt;
  std::string_view s = trim ? core::text::trim(*v) : *v;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  T out{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return out;
}

std::optional<double> f64_val(const El* e) {
  if (!e) return std::nullopt;
  auto v = e->attr("val");
  if (!v) return std::nullopt;
  return xml::parse_f64(core::text::trim(*v));
}

// The series' own line or marker rule of a line group.
ChartKind line_kind(const El& g) {
  if (g.children.empty()) return ChartKind::LineMarkers;
  // A marker switch on the group that is present and not on settles the matter before the series
  // are looked at.
  if (const El* m = g.child("marker"))
    if (auto v = m->attr("val"); v && *v != "true" && *v != "1") return ChartKind::Line;
  bool any = false;
  for (const El& s : g.kids("ser")) {
    any = true;
    const El* m = s.child("marker");
    const El* sym = m ? m->child("symbol") : nullptr;
    // Markers are shown unless a series says "none" outright, so one series without a symbol is
    // enough for the kind with markers. A group without series gets that kind too.
    auto v = sym ? sym->attr("val") : std::nullopt;
    if (!v || *v != "none") return ChartKind::LineMarkers;
  }
  return any ? ChartKind::Line : ChartKind::LineMarkers;
}

// Counts as points without lines when the style says "marker", or when every series has its line
// set to noFill; one series with a visible line makes it a lines chart.
ChartKind scatter_kind(const El& g) {
  if (g.children.empty()) return ChartKind::ScatterLines;
  if (g.child_val("scatterStyle") == "marker") return ChartKind::Scatter;
  bool any = false;
  for (const El& s : g.kids("ser")) {
    any = true;
    const El* ln = s.path({"spPr", "ln"});
    if (!ln || !ln->child("noFill")) return ChartKind::ScatterLines;
  }
  return any ? ChartKind::Scatter : ChartKind::ScatterLines;
}

// The colour of a fill: a solid fill's, a gradient's first stop, a pattern's foreground.
std::optional<model::style::Color> fill_of(const El* parent) {
  if (!parent) return std::nullopt;
  if (const El* f = parent->child("solidFill")) return drawing::dml_color(*f);
  if (const El* g = parent->child("gradFill"))
    if (const El* list = g->child("gsLst"))
      for (const El& stop : list->kids("gs")) return drawing::dml_color(stop);
  if (const El* p = parent->path({"pattFill", "fgClr"})) return drawing::dml_color(*p);
  return std::nullopt;
}


// position is the number of series read before this one across all groups. later_group is set for
// every series as soon as the chart has more than one group, the first group included; other_axes
// says that the group uses different axes from the first.
Series read_series(const El& ser, std::size_t position, ChartKind kind, bool later_group, bool other_axes) {
  Series s;
  if (const El* tx = ser.child("tx")) {
    if (const El* f = tx->path({"strRef", "f"})) s.name = link_text(f->text);
    else if (const El* v = tx->child("v")) s.name = literal_text(v->text);
  }
  s.index = unsigned_val<std::uint32_t>(ser.child("idx"), true);
  // The index is kept only where it departs from the position: 2 at position 2 is dropped, 5 at
  // position 2 stays.
  if (s.index == position) s.index.reset();
  const El* sp = ser.child("spPr");
  // The shape's fill comes first, then its line, then the marker, so a line series without a fill
  // still gets a colour.
  s.color = fill_of(sp);
  if (!s.color && sp) s.color = fill_of(sp->child("ln"));
  if (!s.color) s.color = fill_of(ser.path({"marker", "spPr"}));
  s.categories = data_ref(ser.child("cat"));
  // Scatter and bubble series hold their data in xVal and yVal in place of cat and val.
  if (!s.categories) s.categories = data_ref(ser.child("xVal"));
  auto values = data_ref(ser.child("val"));
  if (!values) values = data_ref(ser.child("yVal"));
  // A series without values gets an empty reference and is still kept.
  s.values = values.value_or("");
  s.bubble_sizes = data_ref(ser.child("bubbleSize"));
  if (const El* sm = ser.child("smooth")) s.smooth = switch_on(*sm);
  for (const El& t : ser.kids("trendline"))
    if (auto tl = read_trendline(t)) s.trendlines.push_back(std::move(*tl));
  if (later_group) {
    s.kind = kind;
    s.secondary = other_axes;
  }
  return s;
}

bool shows_values(const El* dlbls) {
  if (!dlbls) return false;
  auto v = dlbls->child_val("showVal");
  return v == "1" || v == "true";
}

// Returns the first axis in file order that lies at either of the two positions, or null.
const El* first_val_ax_at(const std::vector<const El*>& val_axes, std::string_view a, std::string_view b) {
  for (const El* ax : val_axes) {
    auto pos = ax->child_val("axPos");
    if (pos == a || pos == b) return ax;
  }
  return nullptr;
}

// A title linked to a cell stays a link ("=" and the reference); else its text.
std::optional<std::string> linked_title(const El& title) {
  if (const El* f = title.path({"tx", "strRef", "f"})) {
    std::string ref = ref_text(f->text);
    // An empty reference falls through to rich_title, which can still use the cached text.
    if (!ref.empty()) return "=" + ref;
  }
  return rich_title(title);
}

std::optional<std::string> axis_title(const El* axis) {
  if (!axis) return std::nullopt;
  const El* t = axis->child("title");
  return t ? linked_title(*t) : std::nullopt;
}

// The axis's own number format, when it is not taken from the source cells.
std::optional<std::string> axis_format(const El* axis) {
  const El* f = axis ? axis->child("numFmt") : nullptr;
  if (!f) return std::nullopt;
  auto code = f->attr("formatCode");
  auto linked = f->attr_bool("sourceLinked");
  // A missing sourceLinked counts as not linked, so the format is kept; an empty code is treated
  // as none.
  if (!code || code->empty() || linked.value_or(false)) return std::nullopt;
  return std::string(*code);
}

}  // namespace

// The names are the preset dash values of DrawingML. dash_from_name searches through this
// function, so the two directions cannot drift apart.
std::string_view dash_name(LineDash d) {
  switch (d) {
    case LineDash::Solid: return "solid";
    case LineDash::Dot: return "dot";
    case LineDash::Dash: return "dash";
    case LineDash::LgDash: return "lgDash";
    case LineDash::DashDot: return "dashDot";
    case LineDash::LgDashDot: return "lgDashDot";
    case LineDash::LgDashDotDot: return "lgDashDotDot";
    case LineDash::SysDash: return "sysDash";
    case LineDash::SysDot: return "sysDot";
    case LineDash::SysDashDot: return "sysDashDot";
    case LineDash::SysDashDotDot: return "sysDashDotDot";
  }
  return "solid";
}

std::optional<LineDash> dash_from_name(std::string_view name) {
  // Relies on the enumerators running from 0 without gaps and on SysDashDotDot being the last; one
  // added after it would not be found.
  for (int i = 0; i <= static_cast<int>(LineDash::SysDashDotDot); ++i)
    if (dash_name(static_cast<LineDash>(i)) == name) return static_cast<LineDash>(i);
  return std::nullopt;
}

// Maps a child of the plot area to a chart kind, or to none when it is something else, such as an
// axis. 3-D variants share the kind of their flat form. The returned pointer is to e itself, so
// the element tree must outlive the result.
std::optional<std::pair<const El*, ChartKind>> group_kind(const El& e) {
  auto grouping = e.child_val("grouping");
  const bool stacked = grouping == "stacked", percent = grouping == "percentStacked";
  const std::string_view n = e.name;
  ChartKind k;
  if (n == "barChart" || n == "bar3DChart") {
    // Anything but "bar", a missing direction included, makes columns.
    const bool bar = e.child_val("barDir") == "bar";
    k = bar ? (stacked ? ChartKind::BarStacked : percent ? ChartKind::BarStacked100 : ChartKind::BarClustered)
            : (stacked ? ChartKind::ColumnStacked : percent ? ChartKind::ColumnStacked100 : ChartKind::ColumnClustered);
  } else if (n == "lineChart" || n == "line3DChart") {
    // Lines and areas have a single stacked kind, so percentStacked is folded into it.
    k = stacked || percent ? ChartKind::LineStacked : line_kind(e);
  } else if (n == "pieChart" || n == "pie3DChart" || n == "ofPieChart") {
    k = ChartKind::Pie;
  } else if (n == "doughnutChart") {
    k = ChartKind::Doughnut;
  } else if (n == "areaChart" || n == "area3DChart") {
    k = stacked || percent ? ChartKind::AreaStacked : ChartKind::Area;
  } else if (n == "scatterChart") {
    k = scatter_kind(e);
  } else if (n == "bubbleChart") {
    k = ChartKind::Bubble;
  } else if (n == "radarChart") {
    k = ChartKind::Radar;
  } else if (n == "stockChart") {
    k = ChartKind::Stock;
  } else {
    return std::nullopt;
  }
  return std::pair{&e, k};
}

std::vector<std::string> axis_ids(const El& group) {
  std::vector<std::string> out;
  for (const El& a : group.kids("axId"))
    if (auto v = a.attr("val")) out.emplace_back(*v);
  return out;
}

// A reference wins over literal data. Literals become an array constant: the numbers 1 and 2 give
// {1,2}, and the text a"b gives {"a""b"}. Neither form present means none, which lets read_series
// try the next element.
std::optional<std::string> data_ref(const El* e) {
  if (!e) return std::nullopt;
  for (std::string_view kind : {"numRef", "strRef", "multiLvlStrRef"})
    if (const El* r = e->child(kind))
      if (const El* f = r->child("f")) return ref_text(f->text);
  const El* lit = e->child("numLit");
  const bool num = lit != nullptr;
  if (!lit) lit = e->child("strLit");
  if (!lit) return std::nullopt;
  std::string out = "{";
  bool first = true;
  for (const El& pt : lit->kids("pt")) {
    const El* v = pt.child("v");
    if (!v) continue;
    if (!first) out += ',';
    first = false;
    if (num) {
      out += core::text::trim(v->text);
    } else {
      out += '"';
      for (char c : v->text) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
  }
  out += '}';
  return out;
}

// Joins the text runs within a paragraph and separates paragraphs by line breaks, so "Sales" and
// "2020" in two paragraphs give a title of two lines. For a linked title the cached text is used
// first and the reference itself failing that.
std::optional<std::string> rich_title(const El& title) {
  const El* tx = title.child("tx");
  if (!tx) return std::nullopt;
  if (const El* rich = tx->child("rich")) {
    std::string out;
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
  if (const El* ref = tx->child("strRef")) {
    if (const El* v = ref->path({"strCache", "pt", "v"})) return v->text;
    if (const El* f = ref->child("f")) return std::string(core::text::trim(f->text));
  }
  return std::nullopt;
}

std::optional<Trendline> read_trendline(const El& e) {
  Trendline t;
  // Applies when the type element or its value is missing. An unknown type gives none, and
  // read_series then leaves the trendline out.
  std::string_view type = "linear";
  if (const El* ty = e.child("trendlineType"))
    if (auto v = ty->attr("val")) type = *v;
  if (type == "linear") t.kind.v = TrendlineKind::Linear{};
  else if (type == "exp") t.kind.v = TrendlineKind::Exponential{};
  else if (type == "log") t.kind.v = TrendlineKind::Logarithmic{};
  else if (type == "power") t.kind.v = TrendlineKind::Power{};
  else if (type == "poly") {
    auto order = unsigned_val<std::uint8_t>(e.child("order"), true);
    // An order of 9 becomes 6. One that is missing, or does not fit 8 bits such as 300, becomes 2.
    t.kind.v = TrendlineKind::Polynomial{order ? std::clamp<std::uint8_t>(*order, 2, 6) : std::uint8_t(2)};
  } else if (type == "movingAvg") {
    auto period = unsigned_val<std::uint32_t>(e.child("period"), true);
    t.kind.v = TrendlineKind::MovingAverage{period ? std::clamp<std::uint32_t>(*period, 2, 255) : 2u};
  } else {
    return std::nullopt;
  }
  if (const El* n = e.child("name")) t.name = n->text;
  // A missing or negative extension becomes 0.
  t.forward = std::max(f64_val(e.child("forward")).value_or(0), 0.0);
  t.backward = std::max(f64_val(e.child("backward")).value_or(0), 0.0);
  t.intercept = f64_val(e.child("intercept"));
  if (const El* d = e.child("dispEq")) t.display_equation = switch_on(*d);
  if (const El* d = e.child("dispRSqr")) t.display_r_squared = switch_on(*d);
  if (const El* ln = e.path({"spPr", "ln"})) {
    t.color = fill_of(ln);
    if (auto w = ln->attr("w"))
      if (auto v = xml::parse_f64(*w)) {
        // The file gives the width in EMU, 12700 to the point, so 19050 is 1.5 points. Negative or
        // non-finite widths leave the model's default.
        const double pt = *v / 12700;
        if (std::isfinite(pt) && pt >= 0) t.width = static_cast<float>(pt);
      }
    if (auto d = ln->child_val("prstDash")) t.dash = dash_from_name(*d);
  }
  return t;
}

// Collects the chart groups first, because the overall kind, the series' own kinds and the choice
// of axes all depend on them. A root without a plot area, or with no known group in it, gives
// none.
std::optional<Chart> read_chart(const El& root) {
  const El* chart = root.child("chart");
  const El* plot = chart ? chart->child("plotArea") : nullptr;
  if (!plot) return std::nullopt;
  std::vector<std::pair<const El*, ChartKind>> groups;
  for (const El& c : plot->children)
    if (auto g = group_kind(c)) groups.push_back(*g);
  if (groups.empty()) return std::nullopt;

  Chart out;
  const auto first_ids = axis_ids(*groups[0].first);
  // In a combo every group's series carry their kind, the first group's too.
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const auto& [g, kind] = groups[gi];
    // A group is on secondary axes when its list of axis ids differs from the first group's; the
    // ids are compared as text and in order.
    const bool other_axes = gi > 0 && axis_ids(*g) != first_ids;
    // The running size serves as position, so after a first group of two series the next group
    // starts at 2.
    for (const El& ser : g->kids("ser")) out.series.push_back(read_series(ser, out.series.size(), kind, groups.size() > 1, other_axes));
  }
  out.kind = groups.size() == 1 ? groups[0].second : ChartKind::Combo;

  // The model has one switch for the whole chart, so labels on a single group or series turn it
  // on.
  for (const auto& [g, kind] : groups) {
    if (shows_values(g->child("dLbls"))) out.data_labels = true;
    for (const El& ser : g->kids("ser"))
      if (shows_values(ser.child("dLbls"))) out.data_labels = true;
  }

  std::vector<const El*> val_axes;
  for (const El& c : plot->kids("valAx")) val_axes.push_back(&c);
  const El* cat_axis = plot->child("catAx");
  if (!cat_axis) cat_axis = plot->child("dateAx");
  const ChartKind first = groups[0].second;
  const El *x_axis, *y_axis;
  // These kinds have two value axes and no category axis, so the axes are told apart by their
  // side: bottom or top is x, left or right is y. In a combo the first group decides for the
  // chart.
  if (first == ChartKind::Scatter || first == ChartKind::ScatterLines || first == ChartKind::Bubble) {
    x_axis = first_val_ax_at(val_axes, "b", "t");
    y_axis = first_val_ax_at(val_axes, "l", "r");
  } else {
    x_axis = cat_axis;
    y_axis = val_axes.empty() ? nullptr : val_axes[0];
  }
  out.x_title = axis_title(x_axis);
  out.y_title = axis_title(y_axis);
  out.x_format = axis_format(x_axis);
  out.y_format = axis_format(y_axis);
  // Major gridlines on one value axis are enough.
  out.gridlines = std::any_of(val_axes.begin(), val_axes.end(), [](const El* a) { return a->child("majorGridlines"); });

  if (const El* t = chart->child("title")) out.title = linked_title(*t);
  if (const El* legend = chart->child("legend")) {
    // A legend without a position goes to the right, and so do positions not listed here, such as
    // "tr".
    auto pos = legend->child_val("legendPos").value_or("r");
    out.legend = pos == "b" ? LegendPos::Bottom : pos == "t" ? LegendPos::Top : pos == "l" ? LegendPos::Left : LegendPos::Right;
  } else {
    out.legend = LegendPos::None;
  }
  // The value is read without trimming, so a padded number falls back to 2 just as a missing one
  // does.
  out.style = unsigned_val<std::uint32_t>(root.child("style"), false).value_or(2);
  if (const El* name = root.path({"pivotSource", "name"})) {
    std::string_view text = core::text::trim(name->text);
    if (!text.empty()) out.pivot = std::string(text);
  }
  return out;
}

}  // namespace xlsx::chart
