// The drawing part of a worksheet: pictures, chart frames and shapes in two-cell anchors.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "xlsx/drawing.h"
#include "xlsx/write.h"

namespace xlsx::drawing {

using model::features::Anchor;
using model::features::AnchorMode;
using model::features::Shape;
using model::features::ShapeKind;
using model::style::Color;

namespace {

// Whole EMU of a pixel size; NaN and negatives count as 0.
std::int64_t emu(double pixels) {
  // Written as a negated test because every comparison with NaN is false: "pixels <= 0" would let
  // NaN through to the cast.
  if (!(pixels > 0)) return 0;
  return static_cast<std::int64_t>(std::round(pixels * kEmuPerPixel));
}

void put_int(std::string& out, std::int64_t v) { out += std::to_string(v); }

// The caller picks the element name because pictures and shapes need "a:xfrm" while a chart's
// graphic frame needs "xdr:xfrm". The offset stays 0,0 since the position comes from the cell
// anchor that anchor_open writes; only the size is given here. The name goes out unescaped, so
// pass a literal.
std::string xfrm(std::string_view name, const Anchor& a) {
  std::string out = "<";
  out += name;
  out += "><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + std::to_string(emu(a.width)) + "\" cy=\"" +
         std::to_string(emu(a.height)) + "\"/></";
  out += name;
  out += '>';
  return out;
}

// Theme colours are flattened to plain RGB, so the written shape no longer follows a theme change.
// A colour that doesn't resolve falls back to a default Rgb8. Channels 255, 128, 0 give
// val="FF8000"; with two digits a channel the text is 25 characters plus the terminator, which
// fits the buffer.
std::string color_text(const Color& c, const model::style::Theme& theme) {
  auto rgb = c.resolve(theme).value_or(model::style::Rgb8{});
  char buf[40];
  std::snprintf(buf, sizeof buf, "<a:srgbClr val=\"%02X%02X%02X\"/>", rgb.r, rgb.g, rgb.b);
  return buf;
}

// Decides which of the two markups chart() writes. A kind listed here goes out as a chartex frame
// with a fallback; any other kind gets the ordinary c:chart frame.
bool extended(model::features::ChartKind k) {
  using model::features::ChartKind;
  return k == ChartKind::Histogram || k == ChartKind::Waterfall || k == ChartKind::Funnel ||
         k == ChartKind::Treemap || k == ChartKind::Sunburst || k == ChartKind::BoxWhisker;
}

// The alt text is escaped because it is free text, while the relationship id is copied as it
// stands and must already be valid in an attribute. The id has to be unique within the drawing;
// the number only makes the visible name.
void picture(std::string& out, const model::features::Image& img, const std::string& rel, std::size_t id,
             std::size_t number) {
  out += "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + std::to_string(id) + "\" name=\"Picture " +
         std::to_string(number) + "\" descr=\"";
  xml::append_esc_attr(out, img.alt);
  out += "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"";
  out += rel;
  out += "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr>";
  out += xfrm("a:xfrm", img.anchor);
  out += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>";
}

void chart(std::string& out, const model::features::Chart& c, const std::string& rel, std::size_t id,
           std::size_t number) {
  // Both chart markups start with the same frame, so it is built once, before the branch.
  const std::string head = "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + std::to_string(id) +
                           "\" name=\"Chart " + std::to_string(number) +
                           "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>" + xfrm("xdr:xfrm", c.anchor);
  if (!extended(c.kind)) {
    out += head;
    out += "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart r:id=\"" +
           rel + "\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
    return;
  }
  // Funnel charts belong to a later chartex namespace than the other extended kinds, so the prefix
  // and its URI have to change together.
  const bool funnel = c.kind == model::features::ChartKind::Funnel;
  const std::string prefix = funnel ? "cx2" : "cx1";
  const std::string ns = funnel ? "http://schemas.microsoft.com/office/drawing/2015/10/21/chartex"
                                : "http://schemas.microsoft.com/office/drawing/2015/9/8/chartex";
  // Requires names a namespace prefix, which is why that prefix is declared on the same mc:Choice
  // element. A reader that knows the namespace takes the Choice with the chart; another takes the
  // Fallback, a rectangle of the chart's size with a message in it.
  out += "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><mc:Choice xmlns:" +
         prefix + "=\"" + ns + "\" Requires=\"" + prefix + "\">" + head +
         "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/drawing/2014/chartex\"><cx:chart "
         "xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" r:id=\"" +
         rel +
         "\"/></a:graphicData></a:graphic></xdr:graphicFrame></mc:Choice><mc:Fallback><xdr:sp macro=\"\" "
         "textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"0\" name=\"\"/><xdr:cNvSpPr><a:spLocks noTextEdit=\"1\"/>"
         "</xdr:cNvSpPr></xdr:nvSpPr><xdr:spPr>" +
         xfrm("a:xfrm", c.anchor) +
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r>"
         "<a:rPr lang=\"en-US\"/><a:t>This chart type can't be shown by this application.</a:t></a:r></a:p>"
         "</xdr:txBody></xdr:sp></mc:Fallback></mc:AlternateContent>";
}

// The stroke's "x,y;x,y" points (pixels from the shape's corner); malformed pieces are skipped.
std::vector<std::pair<double, double>> stroke_points(std::string_view text) {
  // For example, "1,2;x;3,4" gives (1,2) and (3,4): "x" has no comma and is passed over. A piece
  // also drops out when either number fails to parse, so the result can be shorter than the list,
  // or empty.
  std::vector<std::pair<double, double>> out;
  while (!text.empty()) {
    const std::size_t semi = text.find(';');
    const std::string_view piece = text.substr(0, semi);
    if (const std::size_t comma = piece.find(','); comma != std::string_view::npos) {
      auto x = xml::parse_f64(core::text::trim(piece.substr(0, comma)));
      auto y = xml::parse_f64(core::text::trim(piece.substr(comma + 1)));
      if (x && y) out.emplace_back(*x, *y);
    }
    // Must come before the cut below: npos + 1 wraps to 0, nothing would be removed and the loop
    // would never end.
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return out;
}

// Unlike emu, this keeps negative values, since a stroke may run left of or above its shape's
// corner. The clamp bounds the product before the cast to an integer, and NaN or infinity becomes
// 0.
std::int64_t emu_signed(double pixels) {
  return std::isfinite(pixels) ? static_cast<std::int64_t>(std::round(std::clamp(pixels, -1e9, 1e9) * kEmuPerPixel)) : 0;
}

// An ink stroke as an unfilled freeform through its points, outlined in its colour at its
// pen width (whole points, kept in the fill's red byte).
void ink(std::string& out, const Shape& s, const model::style::Theme& theme, std::size_t id, std::size_t number) {
  out += "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"" + std::to_string(id) + "\" name=\"Shape " +
         std::to_string(number) + "\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>";
  out += xfrm("a:xfrm", s.anchor);
  // The path's w and h repeat the EMU size given in the transform, so path units equal EMU and the
  // points below need no further scaling.
  out += "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/><a:pathLst>"
         "<a:path w=\"" + std::to_string(emu(s.anchor.width)) + "\" h=\"" + std::to_string(emu(s.anchor.height)) + "\">";
  const auto points = stroke_points(s.text);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A path has to start with a move, so the first point gets moveTo and the later ones draw
    // lines from it. With no valid points the path is written empty.
    out += i == 0 ? "<a:moveTo>" : "<a:lnTo>";
    out += "<a:pt x=\"" + std::to_string(emu_signed(points[i].first)) + "\" y=\"" +
           std::to_string(emu_signed(points[i].second)) + "\"/>";
    out += i == 0 ? "</a:moveTo>" : "</a:lnTo>";
  }
  // An RGB fill of 0x030000 gives (0x030000 >> 16) & 255 = 3 points, written as 3 * 12700 = 38100
  // EMU. A fill that isn't plain RGB holds no width, so the pen is then 2 points.
  const std::uint32_t pen = s.fill.kind() == Color::Kind::Rgb ? (s.fill.rgb_value() >> 16) & 255 : 2;
  out += "</a:path></a:pathLst></a:custGeom><a:noFill/><a:ln w=\"" + std::to_string(pen * 12700) +
         "\" cap=\"rnd\"><a:solidFill>";
  out += s.line.is_auto() ? std::string("<a:srgbClr val=\"000000\"/>") : color_text(s.line, theme);
  out += "</a:solidFill><a:round/></a:ln></xdr:spPr></xdr:sp>";
}

// Writes the parts in the order the schema demands: non-visual properties, shape properties, style
// references, text body. When the shape has theme style references, fill, line and text colour are
// compared with what those give, and only differences are written.
void shape(std::string& out, const Shape& s, const model::style::Theme& theme, std::size_t id, std::size_t number) {
  if (s.kind == ShapeKind::Ink) return ink(out, s, theme, id, number);
  const bool icon = s.kind == ShapeKind::Icon;
  std::string_view prst = "rect";
  switch (s.kind) {
    case ShapeKind::RoundedRectangle: prst = "roundRect"; break;
    case ShapeKind::Ellipse: prst = "ellipse"; break;
    case ShapeKind::Triangle: prst = "triangle"; break;
    // Lines and arrows share one geometry; the arrow's head is added later as a line end. Kinds
    // not listed, such as text boxes and icons, keep "rect".
    case ShapeKind::Line:
    case ShapeKind::Arrow: prst = "line"; break;
    default: break;
  }
  // An icon's name is its description, never text drawn on it.
  out += "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"" + std::to_string(id) + (icon ? "\" name=\"Icon " : "\" name=\"Shape ") +
         std::to_string(number) + '"';
  if (icon) out += " descr=\"" + xml::esc_attr(s.text) + '"';
  out += "/><xdr:cNvSpPr";
  if (s.kind == ShapeKind::TextBox) out += " txBox=\"1\"";
  out += "/></xdr:nvSpPr><xdr:spPr>";
  out += xfrm("a:xfrm", s.anchor);
  out += "<a:prstGeom prst=\"";
  out += prst;
  out += "\"><a:avLst/></a:prstGeom>";
  const auto& f = s.format;
  // With the theme's style references kept, what they still give is left to them.
  const model::features::ShapeThemeStyle* ts = f.theme_style ? &*f.theme_style : nullptr;
  // Three outcomes matter here. A set fill that differs from the reference's is written; one equal
  // to it is left out so the reference goes on supplying it; an automatic fill under a reference
  // that would paint (fill_index above 0) needs an explicit noFill, or the shape would come back
  // filled.
  if (!s.fill.is_auto() && !(ts && s.fill == ts->fill)) out += "<a:solidFill>" + color_text(s.fill, theme) + "</a:solidFill>";
  else if (ts && s.fill.is_auto() && ts->fill_index > 0) out += "<a:noFill/>";
  // Without references every set value is written; with them only what differs from theirs.
  const bool own_line = !s.line.is_auto() && !(ts && s.line == ts->line);
  const bool has_width = f.line_width && std::isfinite(*f.line_width);
  // A width that isn't finite counts as not set, so the clamp and rounding below never see NaN.
  const bool own_width = has_width && !(ts && f.line_width == ts->line_width);
  // An arrow whose colour is automatic, with none from the references either, would have no line
  // colour at all, so black is written for it.
  const bool black = s.line.is_auto() && s.kind == ShapeKind::Arrow && (!ts || ts->line.is_auto());
  // no_line wins over everything below, including an arrow's head, which lives inside the a:ln
  // element.
  if (f.no_line) {
    // An arrow needs a:ln even with no colour or width of its own, because its head is a child of
    // it. A width alone isn't enough for other shapes: without references and with an automatic
    // line colour it is dropped.
    out += "<a:ln><a:noFill/></a:ln>";
  } else if (own_line || (own_width && (ts || !s.line.is_auto())) || s.kind == ShapeKind::Arrow) {
    // No width in the model is no width in the file: the reader keeps any width it finds.
    out += "<a:ln";
    // Widths are held to 0 to 1584 points before scaling. At 12700 EMU to a point, 1.5 points are
    // written as 19050.
    if (own_width) out += " w=\"" + std::to_string(std::llround(std::clamp<double>(*f.line_width, 0, 1584) * kEmuPerPoint)) + '"';
    out += '>';
    if (own_line || black) {
      out += "<a:solidFill>";
      out += s.line.is_auto() ? std::string("<a:srgbClr val=\"000000\"/>") : color_text(s.line, theme);
      out += "</a:solidFill>";
    }
    // DrawingML calls the finishing end of a line its tail, so this puts the head where the line
    // ends. It has to follow the fill inside a:ln.
    if (s.kind == ShapeKind::Arrow) out += "<a:tailEnd type=\"triangle\"/>";
    out += "</a:ln>";
  }
  out += "</xdr:spPr>";
  // The stored markup goes out verbatim, so it must be well-formed and use only prefixes declared
  // on the drawing's root. Its place is between the shape properties and the text body.
  if (ts && !ts->xml.empty()) out += "<xdr:style>" + ts->xml + "</xdr:style>";
  if (!s.text.empty() && !icon) {
    out += "<xdr:txBody><a:bodyPr wrap=\"square\" rtlCol=\"0\"";
    // An anchor set in the model always wins. Without one a text box is pinned to the top, while
    // other shapes get no attribute and are left to the reader's default.
    if (f.anchor) {
      using model::features::ShapeTextAnchor;
      out += *f.anchor == ShapeTextAnchor::Top ? " anchor=\"t\"" : *f.anchor == ShapeTextAnchor::Middle ? " anchor=\"ctr\"" : " anchor=\"b\"";
    } else if (s.kind == ShapeKind::TextBox) {
      out += " anchor=\"t\"";
    }
    out += "/><a:lstStyle/>";
    std::string ppr;
    if (f.align) {
      using model::features::ShapeTextAlign;
      ppr = *f.align == ShapeTextAlign::Left ? "<a:pPr algn=\"l\"/>" : *f.align == ShapeTextAlign::Center ? "<a:pPr algn=\"ctr\"/>" : "<a:pPr algn=\"r\"/>";
    }
    std::string run_attrs;
    // Sizes are stored in hundredths of a point, after a clamp to 1 to 4000 points: 10.5 becomes
    // sz="1050".
    if (f.font_size && std::isfinite(*f.font_size))
      run_attrs += " sz=\"" + std::to_string(static_cast<std::int64_t>(std::round(std::clamp<double>(*f.font_size, 1, 4000) * 100))) + '"';
    if (f.bold) run_attrs += " b=\"1\"";
    if (f.italic) run_attrs += " i=\"1\"";
    // The children of the run properties have a fixed order in the schema: outline, then fill,
    // then font. Keep the three steps below in that order.
    std::string run_kids;
    if (f.text_outline && !f.text_outline->first.is_auto()) {
      // An outline width that isn't finite is written as 0 rather than dropping the outline with
      // its colour.
      const double w = std::isfinite(f.text_outline->second) ? std::clamp<double>(f.text_outline->second, 0, 100) : 0;
      run_kids += "<a:ln w=\"" + std::to_string(static_cast<std::int64_t>(std::round(w * 12700))) + "\"><a:solidFill>" +
                  color_text(f.text_outline->first, theme) + "</a:solidFill></a:ln>";
    }
    if (f.text_color && !f.text_color->is_auto() && !(ts && f.text_color == ts->text_color))
      run_kids += "<a:solidFill>" + color_text(*f.text_color, theme) + "</a:solidFill>";
    if (f.font) run_kids += "<a:latin typeface=\"" + xml::esc_attr(*f.font) + "\"/>";
    // Each line of the text becomes its own paragraph, repeating the same alignment and run
    // formatting. "a\n\nb" gives three paragraphs with an empty one in the middle, and a trailing
    // newline gives a last empty paragraph.
    std::size_t start = 0;
    while (true) {
      const std::size_t nl = s.text.find('\n', start);
      const std::string_view piece = std::string_view(s.text).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      out += "<a:p>" + ppr;
      if (piece.empty()) {
        // An empty line has no run to carry formatting, so size, bold and italic go on the
        // paragraph's end mark, which keeps the line's height.
        out += "<a:endParaRPr lang=\"en-US\"" + run_attrs + "/></a:p>";
      } else {
        out += "<a:r><a:rPr lang=\"en-US\"" + run_attrs;
        out += run_kids.empty() ? "/>" : ">" + run_kids + "</a:rPr>";
        out += "<a:t>" + xml::esc(piece) + "</a:t></a:r></a:p>";
      }
      // Leaves before start is moved, since npos + 1 would wrap to 0 and begin the text again.
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    out += "</xdr:txBody>";
  }
  out += "</xdr:sp>";
}

}  // namespace

// The declared MIME type decides first, ignoring ASCII case; the bytes are looked at only when the
// type is not in the table. Returned views point at string literals, so they outlive both
// arguments.
std::string_view image_ext(std::string_view mime, std::span<const std::uint8_t> b) {
  const std::string m = core::text::ascii_lower(mime);
  static constexpr std::pair<std::string_view, std::string_view> kByMime[] = {
      {"image/png", "png"},   {"image/jpeg", "jpeg"}, {"image/jpg", "jpeg"},  {"image/gif", "gif"},
      {"image/bmp", "bmp"},   {"image/tiff", "tiff"}, {"image/webp", "webp"}, {"image/x-emf", "emf"},
      {"image/x-wmf", "wmf"}, {"image/svg+xml", "svg"}};
  for (const auto& [name, ext] : kByMime)
    if (m == name) return ext;
  // FF D8 opens a JPEG, and "GIF8" covers both GIF87a and GIF89a. The size tests come first so
  // that short or empty data isn't read past its end; anything else is called png.
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return "jpeg";
  if (b.size() >= 4 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8') return "gif";
  return "png";
}

// Takes the extensions image_ext returns and matches them exactly, so "jpeg" is known but "jpg" is
// not. "png" has no entry: it shares the fallback with unknown extensions.
std::string_view image_content_type(std::string_view ext) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"gif", "image/gif"},   {"bmp", "image/bmp"},     {"svg", "image/svg+xml"}, {"emf", "image/x-emf"},
      {"wmf", "image/x-wmf"}, {"jpeg", "image/jpeg"},   {"tiff", "image/tiff"},   {"webp", "image/webp"}};
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "image/png";
}

// Writes the opening tag and both corner markers but leaves the element open; the caller adds the
// object, its client data and the closing tag. The end corner is worked out in sheet pixels. With
// 64-pixel columns, an object in column 1 with dx 10 and width 100 spans 74 to 174, so it ends in
// column 2, 174 - 128 = 46 pixels in.
std::string anchor_open(const model::sheet::Sheet& sheet, const Anchor& a) {
  const double left = sheet.col_left(a.cell.col) + a.dx;
  const double top = sheet.row_top(a.cell.row) + a.dy;
  // A negative size counts as 0, so the end corner can't come before the start.
  const double right = left + std::max<double>(a.width, 0);
  const double bottom = top + std::max<double>(a.height, 0);
  const std::uint32_t end_col =
      model::features::line_at(sheet.cols, model::features::kColCount, right, sheet.default_col_width);
  const std::uint32_t end_row =
      model::features::line_at(sheet.rows, model::features::kRowCount, bottom, sheet.default_row_height);
  std::string out = "<xdr:twoCellAnchor";
  // A mode other than these two gets no attribute, which the schema reads as "twoCell": the object
  // moves and resizes with its cells.
  if (a.mode == AnchorMode::MoveOnly) out += " editAs=\"oneCell\"";
  if (a.mode == AnchorMode::Absolute) out += " editAs=\"absolute\"";
  out += "><xdr:from><xdr:col>";
  put_int(out, a.cell.col);
  out += "</xdr:col><xdr:colOff>";
  put_int(out, emu(a.dx));
  out += "</xdr:colOff><xdr:row>";
  put_int(out, a.cell.row);
  out += "</xdr:row><xdr:rowOff>";
  put_int(out, emu(a.dy));
  out += "</xdr:rowOff></xdr:from><xdr:to><xdr:col>";
  put_int(out, end_col);
  out += "</xdr:col><xdr:colOff>";
  put_int(out, emu(right - sheet.col_left(end_col)));
  out += "</xdr:colOff><xdr:row>";
  put_int(out, end_row);
  out += "</xdr:row><xdr:rowOff>";
  put_int(out, emu(bottom - sheet.row_top(end_row)));
  out += "</xdr:rowOff></xdr:to>";
  return out;
}

// Writes the objects in vector order, which is also their stacking order, later ones on top. The
// prefixes xdr, a, r and c are declared once on the root for the helpers above; the chartex ones
// are declared where they are used.
std::string write_drawing(const model::sheet::Sheet& sheet, const model::style::Theme& theme,
                          const std::vector<Obj>& objects) {
  std::string out(write::kDecl);
  out +=
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">";
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Ids start at 2, one above the number shown in the name. The count runs across kinds, so a
    // picture followed by a chart gives "Picture 1" with id 2 and "Chart 2" with id 3.
    const std::size_t id = i + 2, number = i + 1;
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          // The image, chart or shape behind each object is dereferenced without a test, so the
          // pointer must be set.
          if constexpr (std::is_same_v<T, PictureObj>) {
            out += anchor_open(sheet, o.image->anchor);
            picture(out, *o.image, o.rel_id, id, number);
          } else if constexpr (std::is_same_v<T, ChartObj>) {
            out += anchor_open(sheet, o.chart->anchor);
            chart(out, *o.chart, o.rel_id, id, number);
          } else {
            // This branch takes whatever is neither picture nor chart, so another alternative in
            // Obj would need a branch of its own.
            out += anchor_open(sheet, o.shape->anchor);
            shape(out, *o.shape, theme, id, number);
          }
        },
        objects[i]);
    // The schema wants clientData after the object in every anchor, even when it is empty.
    out += "<xdr:clientData/>";
    out += kTwoCellEnd;
  }
  out += "</xdr:wsDr>";
  return out;
}

}  // namespace xlsx::drawing
