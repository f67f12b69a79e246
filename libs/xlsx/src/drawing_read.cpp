// Floating pictures and shapes of a worksheet's drawing part.
#include <algorithm>
#include <array>
#include <memory>
#include <charconv>
#include <cmath>
#include <limits>

#include <cstdio>

#include "core/text.h"
#include "xlsx/chart.h"
#include "xlsx/chartex.h"
#include "xlsx/drawing.h"
#include "xlsx/read.h"

namespace xlsx::drawing {

using model::features::Anchor;
using model::features::AnchorMode;
using model::features::ShapeKind;
using model::style::Color;

namespace {

// A chart part larger than this is read but not kept for writing back as it was.
constexpr std::uint64_t kMaxKeptChart = 16'777'216;

// Only text that is a whole number from end to end counts: "12.5", "7px", an empty string and a
// value beyond 64 bits all give 0, so callers can't tell a bad number from a real zero.
std::int64_t int_text(std::string_view text) {
  text = core::text::trim(text);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return 0;
  return v;
}

// EMU as pixels, clamped and never negative.
float pixels(std::int64_t emu) {
  // The clamp comes before the narrowing to float. With the max on the next line the result lies
  // between 0 and 10,000,000, so a negative offset or size ends up as 0.
  double p = std::clamp(double(emu) / kEmuPerPixel, -10'000'000.0, 10'000'000.0);
  return static_cast<float>(std::max(p, 0.0));
}

// A null element is accepted and reads as 0, like a missing attribute, so the result of `child`
// can be passed in unchecked.
float attr_pixels(const xml::El* e, std::string_view name) {
  if (!e) return 0;
  auto a = e->attr(name);
  return a ? pixels(int_text(*a)) : 0.0f;
}

// The type is judged from the part's name alone, ignoring case; the picture's bytes are not looked
// at. The returned view points at static text, so it outlives `part`.
std::string_view mime_of(std::string_view part) {
  auto dot = part.rfind('.');
  const std::string ext = core::text::ascii_lower(dot == std::string_view::npos ? part : part.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},  {"jpe", "image/jpeg"},    {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},   {"bmp", "image/bmp"},   {"tif", "image/tiff"},    {"tiff", "image/tiff"},
      {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"emf", "image/x-emf"}, {"wmf", "image/x-wmf"}};
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

// The counter stops at the largest 32-bit value instead of wrapping to 0; from then on that last
// id is handed out again.
std::uint32_t take_id(read::Ctx& ctx) {
  const std::uint32_t id = ctx.next_id;
  if (ctx.next_id != std::numeric_limits<std::uint32_t>::max()) ++ctx.next_id;
  return id;
}

// The anchor's placement; none when it needs a `from` marker and has none.
std::optional<Anchor> placement(const xml::El& a, const model::sheet::Sheet& sheet) {
  Anchor out;
  if (a.name == "absoluteAnchor") {
    const xml::El* pos = a.child("pos");
    const float x = attr_pixels(pos, "x"), y = attr_pixels(pos, "y");
    // An absolute position is turned into a cell plus the distance left over inside it, the form
    // the other anchors have already. The max below keeps that distance from falling under zero.
    // The size comes from `ext` at the end.
    out.cell.col = model::features::line_at(sheet.cols, model::features::kColCount, x, sheet.default_col_width);
    out.cell.row = model::features::line_at(sheet.rows, model::features::kRowCount, y, sheet.default_row_height);
    out.dx = static_cast<float>(std::max(x - sheet.col_left(out.cell.col), 0.0));
    out.dy = static_cast<float>(std::max(y - sheet.row_top(out.cell.row), 0.0));
    out.mode = AnchorMode::Absolute;
  } else {
    // Both kinds of cell anchor start at `from`; without it the caller drops the anchor with all
    // its objects.
    const xml::El* from = a.child("from");
    if (!from) return std::nullopt;
    Marker m = marker(*from);
    out.cell = {m.row, m.col};
    out.dx = m.dx;
    out.dy = m.dy;
    if (a.name == "oneCellAnchor") {
      out.mode = AnchorMode::MoveOnly;
    } else {
      // With `to` missing, the end marker equals the start and the object gets a size of zero.
      const xml::El* to_el = a.child("to");
      Marker t = to_el ? marker(*to_el) : m;
      // The size is the distance between the two marked points on the sheet, so it depends on the
      // column widths and row heights already in `sheet`. A start column at 100 with offset 10 and
      // an end column at 300 with offset 5 give 305 - 110 = 195 pixels. An end before the start
      // gives 0.
      out.width = static_cast<float>(
          std::max(sheet.col_left(t.col) + t.dx - (sheet.col_left(m.col) + m.dx), 0.0));
      out.height = static_cast<float>(
          std::max(sheet.row_top(t.row) + t.dy - (sheet.row_top(m.row) + m.dy), 0.0));
      // A missing or unknown `editAs` means the object moves and sizes with its cells. The early
      // return keeps the size just worked out from being replaced by `ext`.
      auto edit = a.attr("editAs");
      out.mode = edit == "oneCell" ? AnchorMode::MoveOnly : edit == "absolute" ? AnchorMode::Absolute : AnchorMode::MoveAndSize;
      return out;
    }
  }
  // Only absolute and one-cell anchors get here, as they have no end marker. A missing `ext`
  // leaves the size at zero.
  const xml::El* ext = a.child("ext");
  out.width = attr_pixels(ext, "cx");
  out.height = attr_pixels(ext, "cy");
  return out;
}

// The anchor's objects with markup-compatibility blocks replaced by the branch we read.
std::vector<const xml::El*> flatten(const xml::El& a) {
  // The pointers lead into the tree under `a` and are good only while that tree lives. Document
  // order is kept.
  std::vector<const xml::El*> out;
  for (const auto& c : a.children) {
    if (c.name != "AlternateContent") {
      out.push_back(&c);
      continue;
    }
    // `Choice` is taken only when a `graphicFrame` sits directly in it; otherwise the `Fallback`
    // is read. A block with neither adds nothing, and a further block nested inside the chosen
    // branch is not opened.
    const xml::El* choice = c.child("Choice");
    const xml::El* branch = choice && choice->child("graphicFrame") ? choice : c.child("Fallback");
    if (branch)
      for (const auto& k : branch->children) out.push_back(&k);
  }
  return out;
}

// A freeform of straight segments without fill is an ink stroke: its points, relative to
// the shape's corner in pixels, as "x,y;x,y".
std::optional<std::string> ink_points(const xml::El& geom, const Anchor& anchor) {
  const xml::El* paths = geom.child("pathLst");
  if (!paths) return std::nullopt;
  std::string out;
  char buf[64];
  for (const auto& path : paths->kids("path")) {
    const double w = int_text(path.attr("w").value_or("0")), h = int_text(path.attr("h").value_or("0"));
    // Path coordinates are scaled from the path's own width and height to the anchor's pixels:
    // with `w` 200 and an anchor 50 wide, sx is 0.25 and x = 100 becomes 25.0. A path without a
    // positive size has its coordinates taken as EMU.
    const double sx = w > 0 ? anchor.width / w : 1 / kEmuPerPixel, sy = h > 0 ? anchor.height / h : 1 / kEmuPerPixel;
    for (const auto& step : path.children) {
      // One step of another sort, such as a curve or a close, rejects the whole freeform, and
      // `read_shape` goes on to treat it as an ordinary shape.
      if (step.name != "moveTo" && step.name != "lnTo") return std::nullopt;
      const xml::El* pt = step.child("pt");
      if (!pt) continue;
      // The points of all paths run on in a single list; the start of a new path is not marked.
      if (!out.empty()) out += ';';
      std::snprintf(buf, sizeof buf, "%.1f,%.1f", int_text(pt->attr("x").value_or("0")) * sx,
                    int_text(pt->attr("y").value_or("0")) * sy);
      out += buf;
    }
  }
  return out;
}

// A DrawingML element (every name in the main drawing namespace) as text again.
void dml_text(std::string& out, const xml::El& e) {
  // The prefix is always written as `a` and namespace declarations are dropped, so whatever takes
  // in this text has to bind that prefix itself.
  out += "<a:";
  out += e.name;
  for (const auto& [k, v] : e.attrs) {
    if (k.starts_with("xmlns")) continue;
    out += ' ';
    out += k;
    out += "=\"";
    xml::append_esc_attr(out, v);
    out += '"';
  }
  if (e.children.empty() && e.text.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  // Text is written ahead of the children, whatever their order was in the source.
  xml::append_esc(out, e.text);
  for (const auto& kid : e.children) dml_text(out, kid);
  out += "</a:";
  out += e.name;
  out += '>';
}

// The shape must have an `spPr` child, which is dereferenced unchecked; `read_drawing` tests for
// it first. `anchor` serves only to scale ink points. The id and anchor of the result are left for
// the caller to set.
model::features::Shape read_shape(const xml::El& sp, const Anchor& anchor, const std::array<float, 3>& line_widths) {
  model::features::Shape s;
  const xml::El& pr = *sp.child("spPr");
  const xml::El* ln = pr.child("ln");
  const xml::El* body = sp.child("txBody");
  std::string_view geom = "rect";
  if (const xml::El* g = pr.child("prstGeom"))
    if (auto p = g->attr("prst")) geom = *p;
  const xml::El* nv = sp.path({"nvSpPr", "cNvSpPr"});
  const bool text_box = nv && nv->attr_bool("txBox") == true;
  bool arrow = false;
  if (ln) {
    const xml::El* end = ln->child("tailEnd");
    if (!end) end = ln->child("headEnd");
    if (end)
      if (auto t = end->attr("type")) arrow = *t != "none";
  }
  const bool line = geom == "line" || geom == "straightConnector1";
  // The order matters: the text box flag wins over any geometry, and a line with an arrowhead must
  // be caught before the plain line. Geometry not listed here, or missing, becomes a rectangle.
  s.kind = text_box                ? ShapeKind::TextBox
           : line && arrow         ? ShapeKind::Arrow
           : line                  ? ShapeKind::Line
           : geom == "rightArrow"  ? ShapeKind::Arrow
           : geom == "roundRect"   ? ShapeKind::RoundedRectangle
           : geom == "ellipse"     ? ShapeKind::Ellipse
           : geom == "triangle"    ? ShapeKind::Triangle
                                   : ShapeKind::Rectangle;
  // A shape styled through the theme takes the fill, outline and text colours its own
  // properties leave open from the style's references.
  const xml::El* style = sp.child("style");
  auto ref = [&](std::string_view name) -> const xml::El* { return style ? style->child(name) : nullptr; };
  // An index of 0 stands for "no reference", which is also what a missing element, a missing
  // attribute or unreadable text gives. An index above 0 therefore proves the pointer is not null.
  auto ref_index = [](const xml::El* r) {
    auto idx = r ? r->attr("idx") : std::nullopt;
    return idx ? std::clamp<std::int64_t>(int_text(*idx), 0, 1000) : 0;
  };
  const xml::El* fill_ref = ref("fillRef");
  const xml::El* line_ref = ref("lnRef");
  model::features::ShapeThemeStyle given;
  // The shape's own fill comes first, then an explicit `noFill`, and only then the style. `given`
  // records just the values that came from the style, so they can be told from the shape's own.
  if (const xml::El* f = pr.child("solidFill")) {
    s.fill = dml_color(*f).value_or(Color());
  } else if (!pr.child("noFill") && ref_index(fill_ref) > 0) {
    s.fill = dml_color(*fill_ref).value_or(Color());
    given.fill = s.fill;
  }
  if (ln) {
    if (const xml::El* f = ln->child("solidFill")) s.line = dml_color(*f).value_or(Color());
    s.format.no_line = ln->child("noFill") != nullptr;
    // Widths are stored in points. The finite test is needed because a NaN would pass through the
    // clamp unchanged.
    if (auto w = ln->attr("w"))
      if (auto v = xml::parse_f64(core::text::trim(*w)); v && std::isfinite(*v))
        s.format.line_width = static_cast<float>(std::clamp(*v / kEmuPerPoint, 0.0, 1584.0));
  }
  if (const std::int64_t idx = ref_index(line_ref); idx > 0 && !s.format.no_line) {
    // An outline with its own `solidFill` keeps that result even when its colour could not be
    // read; the style's colour steps in only where none was given.
    if (s.line.is_auto() && !(ln && ln->child("solidFill"))) given.line = s.line = dml_color(*line_ref).value_or(Color());
    // The width of the theme's line style the reference names (the last for a higher index).
    if (!s.format.line_width)
      given.line_width = s.format.line_width = line_widths[static_cast<std::size_t>(std::min<std::int64_t>(idx, 3) - 1)];
  }
  // The font colour is held back until the shape is known to carry text; ink, icons and shapes
  // without a text body return before it is used.
  std::optional<Color> font_ref;
  if (const xml::El* r = ref("fontRef"); r && r->attr("idx") != "none") font_ref = dml_color(*r);
  if (style && !style->children.empty()) {
    given.fill_index = static_cast<std::uint32_t>(ref_index(fill_ref));
    // Only the children of the style element are stored, one after another, without the element
    // around them.
    for (const auto& kid : style->children) dml_text(given.xml, kid);
    s.format.theme_style = std::move(given);
  }
  // Ink strokes and icons are written as an unfilled freeform and as a rectangle named
  // "Icon {}" carrying the icon's name in its description.
  if (const xml::El* custom = pr.child("custGeom"); custom && pr.child("noFill") && ln && !s.format.no_line) {
    if (auto points = ink_points(*custom, anchor)) {
      s.kind = ShapeKind::Ink;
      s.text = std::move(*points);
      double pen = 2;
      if (auto w = ln->attr("w"))
        if (auto v = xml::parse_f64(core::text::trim(*w))) pen = *v / kEmuPerPoint;
      // An ink stroke has no fill, so the fill colour carries the pen width instead, as whole
      // points from 0 to 255 in bits 16 to 23: a pen of 3 is stored as 0x030000.
      s.fill = Color::rgb(static_cast<std::uint32_t>(std::clamp(std::round(pen), 0.0, 255.0)) << 16);
      return s;
    }
  }
  // Only a shape that came out as a plain rectangle can be an icon. Without a description it stays
  // a rectangle and its text is read below.
  if (const xml::El* nv_pr = sp.path({"nvSpPr", "cNvPr"}); nv_pr && s.kind == ShapeKind::Rectangle)
    if (auto name = nv_pr->attr("name"); name && name->starts_with("Icon "))
      if (auto descr = nv_pr->attr("descr")) {
        s.kind = ShapeKind::Icon;
        s.text = std::string(*descr);
        return s;
      }
  if (!body) return s;
  s.format.text_color = font_ref;
  if (s.format.theme_style) s.format.theme_style->text_color = font_ref;
  std::string text;
  bool first = true;
  // Each paragraph after the first starts a new line, so an empty one leaves a blank line: "A", ""
  // and "B" give "A\n\nB". Only `r` runs add text.
  for (const auto& p : body->kids("p")) {
    if (!first) text += '\n';
    first = false;
    for (const auto& r : p.kids("r"))
      if (const xml::El* t = r.child("t")) text += t->text;
  }
  s.text = std::move(text);
  using model::features::ShapeTextAlign;
  using model::features::ShapeTextAnchor;
  if (const xml::El* bp = body->child("bodyPr"))
    if (auto a = bp->attr("anchor"))
      s.format.anchor = *a == "b" ? ShapeTextAnchor::Bottom : *a == "ctr" ? ShapeTextAnchor::Middle : ShapeTextAnchor::Top;
  if (const xml::El* p = body->child("p"))
    if (const xml::El* ppr = p->child("pPr"))
      if (auto a = ppr->attr("algn"))
        s.format.align = *a == "r" ? ShapeTextAlign::Right : *a == "ctr" ? ShapeTextAlign::Center : ShapeTextAlign::Left;
  // The model holds one set of font properties for the whole shape, so the first run that has an
  // `rPr` speaks for all. The inner break leaves just the loop over runs, hence the second test
  // after it.
  const xml::El* rpr = nullptr;
  for (const auto& p : body->kids("p")) {
    for (const auto& r : p.kids("r"))
      if ((rpr = r.child("rPr"))) break;
    if (rpr) break;
  }
  if (!rpr) return s;
  if (auto sz = rpr->attr("sz"))
    if (auto v = xml::parse_f64(core::text::trim(*sz)); v && std::isfinite(*v))
      s.format.font_size = static_cast<float>(std::clamp(*v / 100, 1.0, 4000.0));
  s.format.bold = rpr->attr_bool("b") == true;
  s.format.italic = rpr->attr_bool("i") == true;
  // A typeface starting with '+' refers to a theme font rather than naming one, so the font is
  // left unset.
  if (const xml::El* latin = rpr->child("latin"))
    if (auto face = latin->attr("typeface"); face && !face->empty() && !face->starts_with('+'))
      s.format.font = std::string(*face);
  // A run's own colour replaces the one from `fontRef`, while the stored theme style keeps the
  // reference's colour. An unreadable colour changes nothing.
  if (const xml::El* f = rpr->child("solidFill"))
    if (auto c = dml_color(*f)) s.format.text_color = c;
  if (const xml::El* outline = rpr->child("ln"))
    if (const xml::El* f = outline->child("solidFill"))
      if (auto c = dml_color(*f)) {
        double w = 0.75;
        if (auto wa = outline->attr("w"))
          if (auto v = xml::parse_f64(core::text::trim(*wa)); v && std::isfinite(*v)) w = std::clamp(*v / kEmuPerPoint, 0.0, 100.0);
        s.format.text_outline = std::pair{*c, static_cast<float>(w)};
      }
  return s;
}

}  // namespace

// `e` is the element that holds the colour, such as a `solidFill` or a style reference. The light
// and dark adjustments are applied to scheme colours only.
std::optional<Color> dml_color(const xml::El& e) {
  if (const xml::El* c = e.child("srgbClr"))
    if (auto v = c->attr("val")) return Color::from_hex(*v);
  if (const xml::El* c = e.child("sysClr"))
    if (auto v = c->attr("lastClr")) return Color::from_hex(*v);
  if (const xml::El* c = e.child("schemeClr")) {
    auto v = c->attr("val");
    if (!v) return std::nullopt;
    // Names sharing a slot are synonyms here, as with lt1 and bg1. A scheme name not in the table
    // gives no colour, and the caller chooses the default.
    static constexpr std::pair<std::string_view, std::uint8_t> kSlots[] = {
        {"lt1", 0},     {"bg1", 0},     {"dk1", 1},     {"tx1", 1},     {"lt2", 2},     {"bg2", 2},
        {"dk2", 3},     {"tx2", 3},     {"accent1", 4}, {"accent2", 5}, {"accent3", 6}, {"accent4", 7},
        {"accent5", 8}, {"accent6", 9}, {"hlink", 10},  {"folHlink", 11}};
    // Lightened (lumMod with lumOff) or darkened (lumMod alone) shades become tints.
    auto per_cent = [&](std::string_view child) -> std::optional<double> {
      // Values are in thousandths of a per cent, so 40000 becomes 0.4.
      const xml::El* m = c->child(child);
      auto text = m ? m->attr("val") : std::nullopt;
      auto n = text ? xml::parse_f64(core::text::trim(*text)) : std::nullopt;
      return n && std::isfinite(*n) ? std::optional(*n / 100000) : std::nullopt;
    };
    // A positive `lumOff` decides the tint alone: lumMod 60000 with lumOff 40000 gives 0.4, stored
    // as 400. Without it, lumMod 75000 gives 0.75 - 1 = -0.25, stored as -250. `shade` is used
    // only when neither applies.
    double tint = 0;
    if (auto off = per_cent("lumOff"); off && *off > 0) tint = *off;
    else if (auto mod = per_cent("lumMod")) tint = *mod - 1;
    else if (auto shade = per_cent("shade")) tint = *shade - 1;
    const auto thousandths = static_cast<std::int16_t>(std::lround(std::clamp(tint, -1.0, 1.0) * 1000));
    for (const auto& [name, slot] : kSlots)
      if (*v == name) return Color::theme(slot, thousandths);
  }
  return std::nullopt;
}

// Column and row are counted from 0 and forced onto the grid, so they can serve as positions
// without another check. Missing or unreadable children count as 0.
Marker marker(const xml::El& e) {
  Marker m;
  auto num = [&](std::string_view name) -> std::int64_t {
    const xml::El* c = e.child(name);
    return c ? int_text(c->text) : 0;
  };
  m.col = static_cast<std::uint32_t>(std::clamp<std::int64_t>(num("col"), 0, model::features::kColCount - 1));
  m.row = static_cast<std::uint32_t>(std::clamp<std::int64_t>(num("row"), 0, model::features::kRowCount - 1));
  m.dx = pixels(num("colOff"));
  m.dy = pixels(num("rowOff"));
  return m;
}

// Objects are appended to the sheet in document order, so an error part way leaves those already
// read in place. Column widths and row heights must be loaded beforehand, since `placement`
// measures with them.
std::expected<void, IoError> read_drawing(read::Ctx& ctx, std::string_view part, model::sheet::Sheet& sheet) {
  auto root = ctx.feature_xml(part);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return {};
  std::vector<package::Rel> rels;
  // Only an oversized relationship part ends the read. After any other failure the list stays
  // empty: shapes still load, while pictures and charts find no target and are skipped.
  if (auto r = ctx.package->rels(part)) rels = std::move(*r);
  else if (r.error().kind == IoError::Kind::TooLarge) return std::unexpected(std::move(r.error()));
  for (const auto& a : (*root)->children) {
    if (a.name != "twoCellAnchor" && a.name != "oneCellAnchor" && a.name != "absoluteAnchor") continue;
    auto anchor = placement(a, sheet);
    if (!anchor) continue;
    for (const xml::El* o : flatten(a)) {
      if (o->name == "sp" || o->name == "cxnSp") {
        if (!o->child("spPr")) continue;
        auto shape = read_shape(*o, *anchor, ctx.theme_line_widths);
        // Ids are drawn only once an object is sure to be kept, so skipped ones use none up.
        shape.id = take_id(ctx);
        shape.anchor = *anchor;
        sheet.shapes.push_back(std::move(shape));
      } else if (o->name == "grpSp") {
        ctx.report.warn("grouped shapes are not supported and were skipped");
      } else if (o->name == "pic") {
        const xml::El* blip = o->path({"blipFill", "blip"});
        auto embed = blip ? blip->attr("embed") : std::nullopt;
        if (!embed) continue;
        auto rel = std::find_if(rels.begin(), rels.end(), [&](const package::Rel& r) { return r.id == *embed; });
        if (rel == rels.end() || rel->external) {
          ctx.report.warn("a linked (not embedded) picture was skipped");
          continue;
        }
        // The limit is 512 MiB. Too large and missing each cost only this picture and a warning;
        // any other read error ends the whole drawing.
        auto bytes = ctx.package->read_limited(rel->target, 536'870'912);
        if (!bytes && bytes.error().kind == IoError::Kind::TooLarge) {
          // One oversized picture must not cost the workbook its cells.
          ctx.report.warn("picture " + rel->target + " is too large and was skipped");
          continue;
        }
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        if (!*bytes) {
          ctx.report.warn("missing picture " + rel->target);
          continue;
        }
        model::features::Image img;
        const xml::El* nv = o->path({"nvPicPr", "cNvPr"});
        img.alt = std::string(nv ? nv->attr("descr").value_or("") : "");
        img.id = take_id(ctx);
        img.anchor = *anchor;
        img.data.assign((*bytes)->begin(), (*bytes)->end());
        img.mime = std::string(mime_of(rel->target));
        sheet.images.push_back(std::move(img));
      } else if (o->name == "graphicFrame") {
        const xml::El* data = o->path({"graphic", "graphicData"});
        if (!data) continue;
        const std::string_view uri = data->attr("uri").value_or("");
        const xml::El* c = data->child("chart");
        auto chart_id = c ? c->attr("id") : std::nullopt;
        if (!chart_id) {
          ctx.report.warn(uri.find("chartex") != std::string_view::npos || uri.find("chartEx") != std::string_view::npos
                              ? "a histogram, waterfall, treemap… chart without its chart part was skipped"
                              : "an embedded object (SmartArt, OLE…) was skipped");
          continue;
        }
        auto rel = std::find_if(rels.begin(), rels.end(), [&](const package::Rel& r) { return r.id == *chart_id; });
        if (rel == rels.end()) continue;
        auto chart_root = ctx.feature_xml(rel->target);
        // A chart part that fails to read ends the drawing, whereas one that yields no root is
        // passed over without a warning.
        if (!chart_root) return std::unexpected(std::move(chart_root.error()));
        if (!*chart_root) continue;
        auto chart = uri.find("chartex") != std::string_view::npos ? chartex::read_chartex(**chart_root)
                                                                    : chart::read_chart(**chart_root);
        if (!chart) {
          ctx.report.warn("chart " + rel->target + " has no supported plot and was skipped");
          continue;
        }
        // The part's bytes are kept beside a copy of the chart as it was parsed. The copy is made
        // before the id and anchor are set, so it has neither. If the bytes can't be had or pass
        // the limit, the chart is still added, without a source.
        if (uri.find("chartex") == std::string_view::npos)
          if (auto raw = ctx.package->read_limited(rel->target, kMaxKeptChart); raw && *raw)
            chart->file.source = std::make_shared<const model::features::ChartSource>(model::features::ChartSource{
                std::string((*raw)->begin(), (*raw)->end()), std::make_shared<const model::features::Chart>(*chart)});
        chart->id = take_id(ctx);
        chart->anchor = *anchor;
        sheet.charts.push_back(std::move(*chart));
      }
    }
  }
  return {};
}

}  // namespace xlsx::drawing
