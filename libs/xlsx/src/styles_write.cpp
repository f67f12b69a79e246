/*
 * Turns a style table into the XML text of a workbook's styles part. Fonts, fills and borders are
 * rendered to text first, and that text is the deduplication key: a pool returns its position,
 * which the xf records then cite. Number formats take their ids from a NumFmts the caller shares,
 * and more are registered while the records are built. So write_styles collects the record bodies
 * in strings and assembles the document last, when the lists are complete. The fragment functions
 * also serve differential records, where a flag drops or changes parts.
 */
#include "xlsx/styles_write.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "xlsx/feature_bags.h"
#include "xlsx/styles.h"
#include "xlsx/xml.h"

namespace xlsx::styles {

using namespace model::style;

namespace {

constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string_view pattern_name(PatternType p) {
  switch (p) {
    case PatternType::None: return "none";
    case PatternType::Solid: return "solid";
    // The file format names the middle greys by weight, not by percentage: 50 is mediumGray, 75
    // darkGray and 25 lightGray.
    case PatternType::Gray50: return "mediumGray";
    case PatternType::Gray75: return "darkGray";
    case PatternType::Gray25: return "lightGray";
    case PatternType::Gray125: return "gray125";
    case PatternType::Gray0625: return "gray0625";
    case PatternType::DarkHorizontal: return "darkHorizontal";
    case PatternType::DarkVertical: return "darkVertical";
    case PatternType::DarkDown: return "darkDown";
    case PatternType::DarkUp: return "darkUp";
    case PatternType::DarkGrid: return "darkGrid";
    case PatternType::DarkTrellis: return "darkTrellis";
    case PatternType::LightHorizontal: return "lightHorizontal";
    case PatternType::LightVertical: return "lightVertical";
    case PatternType::LightDown: return "lightDown";
    case PatternType::LightUp: return "lightUp";
    case PatternType::LightGrid: return "lightGrid";
    case PatternType::LightTrellis: return "lightTrellis";
  }
  return "none";
}

std::string_view border_name(BorderStyle s) {
  switch (s) {
    case BorderStyle::None: return "none";
    case BorderStyle::Thin: return "thin";
    case BorderStyle::Medium: return "medium";
    case BorderStyle::Thick: return "thick";
    case BorderStyle::Dashed: return "dashed";
    case BorderStyle::Dotted: return "dotted";
    case BorderStyle::Double: return "double";
    case BorderStyle::Hair: return "hair";
    case BorderStyle::MediumDashed: return "mediumDashed";
    case BorderStyle::DashDot: return "dashDot";
    case BorderStyle::MediumDashDot: return "mediumDashDot";
    case BorderStyle::DashDotDot: return "dashDotDot";
    case BorderStyle::MediumDashDotDot: return "mediumDashDotDot";
    case BorderStyle::SlantDashDot: return "slantDashDot";
  }
  return "none";
}

// Index of a value by its written form, appended when new.
struct Pool {
  // Kept in order of first insertion, so the position of a text here equals the id stored for it
  // in index.
  std::vector<std::string> texts;
  std::unordered_map<std::string, std::uint32_t> index;
  // The size before insertion serves as the candidate id, so the first text gets 0. On a repeat
  // try_emplace leaves the entry alone and the earlier id comes back. The key is a copy, which is
  // why text can still be moved afterwards.
  std::uint32_t intern(std::string text) {
    auto [it, fresh] = index.try_emplace(text, static_cast<std::uint32_t>(texts.size()));
    if (fresh) texts.push_back(std::move(text));
    return it->second;
  }
};

// Locked and not hidden is the default and gives an empty string, which write_styles takes as no
// protection element at all. Unlocked and visible gives locked="0" hidden="0".
std::string protection_xml(const Protection& p) {
  if (p.locked && !p.hidden) return {};
  return std::string("<protection locked=\"") + (p.locked ? "1" : "0") + "\" hidden=\"" + (p.hidden ? "1" : "0") +
         "\"/>";
}

}  // namespace

// Tries the listed built-in ids in ascending order before the registered codes, so a built-in
// match wins. The scan skips 5 to 8 and 23 to 36. Nothing is registered here.
std::optional<std::uint32_t> NumFmts::lookup(std::string_view code) const {
  for (std::uint32_t b : {0u, 1u, 2u, 3u, 4u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u,
                          37u, 38u, 39u, 40u, 41u, 42u, 43u, 44u, 45u, 46u, 47u, 48u, 49u})
    if (tables::builtin_format(b) == code) return b;
  if (auto it = map.find(std::string(code)); it != map.end()) return it->second;
  return std::nullopt;
}

// Returns the known id or registers the code. Custom ids start at 164, above the range set aside
// for built-ins, and follow the list size: with two entries present the next is 166. The list must
// therefore only grow, and list and map must be filled together, or ids would repeat.
std::uint32_t NumFmts::id(std::string_view code) {
  if (auto known = lookup(code)) return *known;
  std::uint32_t id = 164 + static_cast<std::uint32_t>(list.size());
  list.emplace_back(id, std::string(code));
  map.emplace(std::string(code), id);
  return id;
}

// Yields attributes without an element, so callers can put them on color, fgColor or bgColor.
std::string color_attrs(const Color& c) {
  char buf[32];
  switch (c.kind()) {
    case Color::Kind::Auto: return "auto=\"1\"";
    case Color::Kind::Rgb:
      // The leading FF is full opacity, and padding to six digits keeps small values valid:
      // 0x00FF00 becomes FF00FF00.
      std::snprintf(buf, sizeof buf, "rgb=\"FF%06X\"", static_cast<unsigned>(c.rgb_value()));
      return buf;
    case Color::Kind::Theme: {
      std::string out = "theme=\"" + std::to_string(c.theme_index()) + "\"";
      // Tint is held in thousandths, so 400 is written as 0.4; zero is left out.
      if (c.tint() != 0) out += " tint=\"" + xml::num(c.tint() / 1000.0) + "\"";
      return out;
    }
  }
  return "auto=\"1\"";
}

// In differential mode size, name, family and an automatic colour are left out, so the record
// overrides only what it sets. A full font carries them all.
std::string font_xml(const Font& f, bool differential) {
  std::string o = "<font>";
  if (f.bold) o += "<b/>";
  if (f.italic) o += "<i/>";
  if (f.strike) o += "<strike/>";
  switch (f.underline) {
    case Underline::None: break;
    case Underline::Single: o += "<u/>"; break;
    case Underline::Double: o += "<u val=\"double\"/>"; break;
    case Underline::SingleAccounting: o += "<u val=\"singleAccounting\"/>"; break;
    case Underline::DoubleAccounting: o += "<u val=\"doubleAccounting\"/>"; break;
  }
  if (f.vert == VertAlign::Superscript) o += "<vertAlign val=\"superscript\"/>";
  if (f.vert == VertAlign::Subscript) o += "<vertAlign val=\"subscript\"/>";
  if (differential) {
    if (!f.color.is_auto()) o += "<color " + color_attrs(f.color) + "/>";
  } else {
    o += "<sz val=\"" + xml::num(f.size) + "\"/>";
    // Automatic becomes theme colour 1, the index that the theme code pairs with dk1.
    o += f.color.is_auto() ? std::string("<color theme=\"1\"/>") : "<color " + color_attrs(f.color) + "/>";
    o += "<name val=\"" + xml::esc_attr(f.name) + "\"/><family val=\"2\"/>";
  }
  o += "</font>";
  return o;
}

std::string fill_xml(const Fill& f, bool differential) {
  // Tested before the gradient, so a fill with pattern None drops its gradient too.
  if (f.pattern == PatternType::None) return "<fill><patternFill patternType=\"none\"/></fill>";
  // A differential record gets no gradient and falls through to the pattern branches below.
  if (f.gradient && !differential) {
    const auto& g = *f.gradient;
    auto num = [](double v) {
      char buf[32];
      // to_chars gives the shortest text that reads back as the same double and ignores the
      // locale, so the decimal sign stays a point. 32 characters hold any double in this form.
      return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    };
    std::string o = "<fill><gradientFill";
    if (g.path) {
      o += " type=\"path\"";
      for (auto [name, v] : {std::pair{"left", g.left}, {"right", g.right}, {"top", g.top}, {"bottom", g.bottom}})
        if (v != 0) o += std::string(" ") + name + "=\"" + num(v) + "\"";
    } else if (g.degree != 0) {
      o += " degree=\"" + num(g.degree) + "\"";
    }
    o += ">";
    for (const auto& stop : g.stops) o += "<stop position=\"" + num(stop.position) + "\"><color " + color_attrs(stop.color) + "/></stop>";
    return o + "</gradientFill></fill>";
  }
  // Spreadsheet applications take the colour of a solid differential fill from bgColor, while an
  // ordinary cell fill uses fgColor. Writing the foreground into both covers either reading; the
  // fill's own bg is not used here.
  if (differential && f.pattern == PatternType::Solid) {
    std::string c = color_attrs(f.fg);
    return "<fill><patternFill patternType=\"solid\"><fgColor " + c + "/><bgColor " + c + "/></patternFill></fill>";
  }
  std::string o = "<fill><patternFill patternType=\"" + std::string(pattern_name(f.pattern)) + "\">";
  // An automatic foreground is written as palette entry 64, the system foreground, except for
  // gray125, which gets no fgColor.
  if (!f.fg.is_auto()) o += "<fgColor " + color_attrs(f.fg) + "/>";
  else if (f.pattern != PatternType::Gray125) o += "<fgColor indexed=\"64\"/>";
  o += f.bg.is_auto() ? std::string("<bgColor indexed=\"64\"/>") : "<bgColor " + color_attrs(f.bg) + "/>";
  o += "</patternFill></fill>";
  return o;
}

// A line without style still yields an empty element, so a border has all its sides present. Its
// colour is dropped, which lets borders that differ only there share one pool entry.
std::string line_xml(std::string_view name, const BorderLine& line) {
  std::string n(name);
  if (line.style == BorderStyle::None) return "<" + n + "/>";
  std::string color = line.color.is_auto() ? "<color indexed=\"64\"/>" : "<color " + color_attrs(line.color) + "/>";
  return "<" + n + " style=\"" + std::string(border_name(line.style)) + "\">" + color + "</" + n + ">";
}

std::string border_xml(const Borders& b) {
  std::string o = "<border";
  if (b.diag_up.style != BorderStyle::None) o += " diagonalUp=\"1\"";
  if (b.diag_down.style != BorderStyle::None) o += " diagonalDown=\"1\"";
  o += ">";
  o += line_xml("left", b.left) + line_xml("right", b.right) + line_xml("top", b.top) + line_xml("bottom", b.bottom);
  // The format has a single diagonal element for both directions, with the two flags saying which
  // are drawn. If both are set the down line supplies style and colour: thin down with thick up is
  // written as thin for both.
  o += line_xml("diagonal", b.diag_down.style != BorderStyle::None ? b.diag_down : b.diag_up);
  o += "</border>";
  return o;
}

// No value means default alignment, and write_styles then omits both the element and
// applyAlignment.
std::optional<std::string> alignment_xml(const Alignment& a) {
  if (a == Alignment{}) return std::nullopt;
  std::string o = "<alignment";
  // Both tables are indexed by enumerator value, so their order must follow HAlign and VAlign, and
  // a new enumerator needs an entry. The empty strings stand for General and Bottom, which the
  // checks below skip.
  static constexpr std::string_view kH[] = {"", "left", "center", "right", "fill", "justify", "centerContinuous",
                                            "distributed"};
  static constexpr std::string_view kV[] = {"top", "center", "", "justify", "distributed"};
  if (a.h != HAlign::General) o += " horizontal=\"" + std::string(kH[static_cast<int>(a.h)]) + "\"";
  if (a.v != VAlign::Bottom) o += " vertical=\"" + std::string(kV[static_cast<int>(a.v)]) + "\"";
  // Upward angles 1 to 90 and the stacked-text code 255 go out unchanged. Downward angles are
  // stored as 90 plus their size: -45 becomes 135 and -90 becomes 180. Zero or a value outside
  // these ranges writes no attribute.
  if ((a.rotation >= 1 && a.rotation <= 90) || a.rotation == 255)
    o += " textRotation=\"" + std::to_string(a.rotation) + "\"";
  else if (a.rotation <= -1 && a.rotation >= -90)
    o += " textRotation=\"" + std::to_string(90 - a.rotation) + "\"";
  if (a.wrap) o += " wrapText=\"1\"";
  if (a.indent != 0) o += " indent=\"" + std::to_string(a.indent) + "\"";
  if (a.shrink) o += " shrinkToFit=\"1\"";
  o += "/>";
  return o;
}

// The id is the position in dxfs, found by a linear search on equality. write_styles writes
// records in the order given, so the list must not be reordered or shortened once ids are handed
// out.
std::uint32_t dxf_id(std::vector<Style>& dxfs, const Style& style) {
  auto it = std::find(dxfs.begin(), dxfs.end(), style);
  if (it != dxfs.end()) return static_cast<std::uint32_t>(it - dxfs.begin());
  dxfs.push_back(style);
  return static_cast<std::uint32_t>(dxfs.size() - 1);
}

// num_fmts is both input and output: formats registered earlier are written too, and codes met
// here are added. Cell xf records follow the order of table.styles(), so a style's position there
// is its xf index.
std::string write_styles(const StyleTable& table, std::span<const std::pair<std::string, Style>> cell_styles,
                         std::span<const Style> dxfs, std::span<const std::string> pivot_codes, NumFmts& num_fmts) {
  Pool fonts, fills, borders;
  // The default entries must be interned before any style so that index 0 means the default. Font
  // 0 comes from the table's first style, or from the default style if the table is empty.
  fonts.intern(font_xml(table.size() > 0 ? table.get(0).font : default_style().font, false));
  // The format reserves fills 0 and 1 for none and gray125, so the first other fill gets index 2.
  fills.intern(fill_xml(Fill{}, false));
  fills.intern(fill_xml(Fill{PatternType::Gray125, {}, {}}, false));
  borders.intern(border_xml(Borders{}));

  std::string xfs;
  for (const Style& s : table.styles()) {
    std::uint32_t font = fonts.intern(font_xml(s.font, false));
    std::uint32_t fill = fills.intern(fill_xml(s.fill, false));
    std::uint32_t border = borders.intern(border_xml(s.borders));
    // "checkbox" is a marker and not a number format. Such a cell gets format 0 plus an extension
    // element, and the word is not registered as a format code from here.
    const bool checkbox = s.num_fmt.code() == "checkbox";
    std::uint32_t fmt = checkbox ? 0 : num_fmts.id(s.num_fmt.code());
    auto align = alignment_xml(s.align);
    std::string prot = protection_xml(s.protection);
    xfs += "<xf numFmtId=\"" + std::to_string(fmt) + "\" fontId=\"" + std::to_string(font) + "\" fillId=\"" +
           std::to_string(fill) + "\" borderId=\"" + std::to_string(border) + "\" xfId=\"0\"";
    // Index 0 is what the base style xf uses, so an apply flag is set only where the cell departs
    // from it.
    if (fmt != 0) xfs += " applyNumberFormat=\"1\"";
    if (font != 0) xfs += " applyFont=\"1\"";
    if (fill != 0) xfs += " applyFill=\"1\"";
    if (border != 0) xfs += " applyBorder=\"1\"";
    if (align) xfs += " applyAlignment=\"1\"";
    if (!prot.empty()) xfs += " applyProtection=\"1\"";
    if (align || !prot.empty() || checkbox) {
      // The schema fixes the child order: alignment, protection, then the extension.
      xfs += ">" + align.value_or("") + prot;
      if (checkbox)
        xfs += feature_bags::checkbox_ext();
      xfs += "</xf>";
    } else {
      xfs += "/>";
    }
  }

  std::string style_xfs = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
  std::string styles_text = "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>";
  // Starts at 1 because the Normal style above already holds position 0; it ends as the count for
  // both cellStyleXfs and cellStyles.
  std::int32_t counter = 1;
  for (const auto& [name, s] : cell_styles) {
    // Normal is already written, and a nameless style cannot be listed. Skipped entries do not
    // advance the counter, so xfId stays equal to the position in cellStyleXfs.
    if (name.empty() || name == "Normal") continue;
    std::uint32_t font = fonts.intern(font_xml(s.font, false));
    std::uint32_t fill = fills.intern(fill_xml(s.fill, false));
    std::uint32_t border = borders.intern(border_xml(s.borders));
    std::uint32_t fmt = num_fmts.id(s.num_fmt.code());
    auto align = alignment_xml(s.align);
    std::string prot = protection_xml(s.protection);
    style_xfs += "<xf numFmtId=\"" + std::to_string(fmt) + "\" fontId=\"" + std::to_string(font) + "\" fillId=\"" +
                 std::to_string(fill) + "\" borderId=\"" + std::to_string(border) + "\"";
    style_xfs += (!align && prot.empty()) ? "/>" : ">" + align.value_or("") + prot + "</xf>";
    styles_text += "<cellStyle name=\"" + xml::esc_attr(name) + "\" xfId=\"" + std::to_string(counter) +
                   "\" customBuiltin=\"1\"/>";
    ++counter;
  }

  std::string dxf_text;
  const Style& def = default_style();
  for (const Style& s : dxfs) {
    // Written even when nothing differs from the default, because cells refer to these records by
    // position.
    dxf_text += "<dxf>";
    const Font& f = s.font;
    // Size and name are not tested, since the differential font does not write them; a font
    // differing only there gives no element. The parts that follow keep the schema's order: font,
    // numFmt, fill, alignment, border.
    if (f.bold || f.italic || f.strike || f.underline != Underline::None || f.vert != VertAlign::Baseline ||
        !f.color.is_auto())
      dxf_text += font_xml(f, true);
    if (s.num_fmt.code() != "General")
      dxf_text += "<numFmt numFmtId=\"" + std::to_string(num_fmts.id(s.num_fmt.code())) + "\" formatCode=\"" +
                  xml::esc_attr(s.num_fmt.code()) + "\"/>";
    if (!(s.fill == Fill{})) dxf_text += fill_xml(s.fill, true);
    if (auto a = alignment_xml(s.align)) dxf_text += *a;
    if (!(s.borders == def.borders)) dxf_text += border_xml(s.borders);
    dxf_text += "</dxf>";
  }
  // Only the registration matters here, so the returned ids are ignored. It has to happen before
  // the numFmts block is written below.
  for (const auto& code : pivot_codes) num_fmts.id(code);

  std::string o = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"";
  o += kMainNs;
  o += "\">";
  if (!num_fmts.list.empty()) {
    o += "<numFmts count=\"" + std::to_string(num_fmts.list.size()) + "\">";
    for (const auto& [id, code] : num_fmts.list)
      o += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + xml::esc_attr(code) + "\"/>";
    o += "</numFmts>";
  }
  auto list = [&o](std::string_view tag, const Pool& p) {
    o += "<" + std::string(tag) + " count=\"" + std::to_string(p.texts.size()) + "\">";
    for (const auto& t : p.texts) o += t;
    o += "</" + std::string(tag) + ">";
  };
  // Each pool is written in insertion order, which makes the ids cited by the xf records match.
  // The sequence of sections from numFmts to tableStyles is fixed by the schema.
  list("fonts", fonts);
  list("fills", fills);
  list("borders", borders);
  o += "<cellStyleXfs count=\"" + std::to_string(counter) + "\">" + style_xfs + "</cellStyleXfs>";
  o += "<cellXfs count=\"" + std::to_string(table.size()) + "\">" + xfs + "</cellXfs>";
  o += "<cellStyles count=\"" + std::to_string(counter) + "\">" + styles_text + "</cellStyles>";
  o += "<dxfs count=\"" + std::to_string(dxfs.size()) + "\">" + dxf_text + "</dxfs>";
  o += "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" defaultPivotStyle=\"PivotStyleLight16\"/>"
       "</styleSheet>";
  return o;
}

}  // namespace xlsx::styles
