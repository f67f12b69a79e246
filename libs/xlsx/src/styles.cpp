/*
 * Turns the parsed XML of a workbook's style sheet into complete style values. The palette and
 * number formats are read first, because fonts, fills, borders and cell formats resolve colours
 * and format ids through them. Fonts, fills and borders go into lists in file order, and each cell
 * format picks from these by position. Named styles and differential formats build on the same
 * readers. Missing or unknown input falls back to a default instead of raising an error.
 */
#include "xlsx/styles.h"

#include "xlsx/feature_bags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <cmath>

#include "core/text.h"

namespace xlsx::tables {

// Ids without a case, such as 23 to 36 and those from 50 up, give nullopt and leave the fallback
// to the caller. The views point at string literals, so they stay valid for the whole run.
std::optional<std::string_view> builtin_format(std::uint32_t id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"$\"#,##0_);\\(\"$\"#,##0\\)";
    case 6: return "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)";
    case 7: return "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)";
    case 8: return "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/??";
    // The escaped question mark splits a sequence that older C++ modes read as a trigraph for a
    // backslash.
    case 14: return "m/d/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yyyy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)";
    case 44: return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"?\?_);_(@_)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return std::nullopt;
  }
}

}  // namespace xlsx::tables

namespace xlsx::styles {

using namespace model::style;

namespace {

// Entries 0 to 7 occur again as 8 to 15, so index 2 and index 10 both give 0xFF0000. Position is
// the index used in files, so entries must not be moved or merged.
constexpr std::array<std::uint32_t, 64> kPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000,
    0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080,
    0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080,
    0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99,
    0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699,
    0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// The match is exact and case-sensitive. A missing attribute and an unknown word both give the
// fallback, so callers can't tell them apart.
template <class E, std::size_t N>
E lookup(std::optional<std::string_view> v, const std::pair<std::string_view, E> (&table)[N], E fallback) {
  if (!v) return fallback;
  for (const auto& [name, e] : table)
    if (name == *v) return e;
  return fallback;
}

// The word "none" has no row, because read_fill passes None as the fallback and gets the same
// result.
const std::pair<std::string_view, PatternType> kPatterns[] = {
    {"solid", PatternType::Solid},
    {"mediumGray", PatternType::Gray50},
    {"darkGray", PatternType::Gray75},
    {"lightGray", PatternType::Gray25},
    {"gray125", PatternType::Gray125},
    {"gray0625", PatternType::Gray0625},
    {"darkHorizontal", PatternType::DarkHorizontal},
    {"darkVertical", PatternType::DarkVertical},
    {"darkDown", PatternType::DarkDown},
    {"darkUp", PatternType::DarkUp},
    {"darkGrid", PatternType::DarkGrid},
    {"darkTrellis", PatternType::DarkTrellis},
    {"lightHorizontal", PatternType::LightHorizontal},
    {"lightVertical", PatternType::LightVertical},
    {"lightDown", PatternType::LightDown},
    {"lightUp", PatternType::LightUp},
    {"lightGrid", PatternType::LightGrid},
    {"lightTrellis", PatternType::LightTrellis},
};

const std::pair<std::string_view, BorderStyle> kBorders[] = {
    {"thin", BorderStyle::Thin},
    {"medium", BorderStyle::Medium},
    {"thick", BorderStyle::Thick},
    {"dashed", BorderStyle::Dashed},
    {"dotted", BorderStyle::Dotted},
    {"double", BorderStyle::Double},
    {"hair", BorderStyle::Hair},
    {"mediumDashed", BorderStyle::MediumDashed},
    {"dashDot", BorderStyle::DashDot},
    {"mediumDashDot", BorderStyle::MediumDashDot},
    {"dashDotDot", BorderStyle::DashDotDot},
    {"mediumDashDotDot", BorderStyle::MediumDashDotDot},
    {"slantDashDot", BorderStyle::SlantDashDot},
};

const std::pair<std::string_view, HAlign> kHAlign[] = {
    {"left", HAlign::Left},       {"center", HAlign::Center},   {"right", HAlign::Right},
    {"fill", HAlign::Fill},       {"justify", HAlign::Justify}, {"centerContinuous", HAlign::CenterAcross},
    {"distributed", HAlign::Distributed},
};

// "bottom" is left to the fallback in read_alignment, just as "general" is for the horizontal
// table.
const std::pair<std::string_view, VAlign> kVAlign[] = {
    {"top", VAlign::Top},
    {"center", VAlign::Center},
    {"justify", VAlign::Justify},
    {"distributed", VAlign::Distributed},
};

// A flag element: set unless its val is a false word.
bool flag(const xml::El& e, std::string_view name) {
  const xml::El* c = e.child(name);
  if (!c) return false;
  auto v = c->attr("val");
  // A child without val counts as set, so a bare b element means bold.
  return !v || !(*v == "0" || *v == "f" || *v == "false" || *v == "off");
}

Protection read_protection(const xml::El* p) {
  Protection out;
  // Without the element the type's own defaults stand. With it, a missing locked attribute means
  // locked and a missing hidden attribute means not hidden.
  if (!p) return out;
  out.locked = p->attr_bool("locked").value_or(true);
  out.hidden = p->attr_bool("hidden").value_or(false);
  return out;
}

}  // namespace

std::span<const std::uint32_t> default_palette() { return kPalette; }

// The first attribute present decides, in the order auto, rgb, theme, indexed. An rgb value that
// can't be parsed gives automatic and does not fall through to theme or indexed.
Color read_color(const xml::El& e, std::span<const std::uint32_t> palette) {
  if (e.attr_bool("auto") == true) return Color::automatic();
  if (auto rgb = e.attr("rgb")) return Color::from_hex(*rgb).value_or(Color::automatic());
  if (auto theme = e.attr_u32("theme")) {
    // Theme slots run from 0 to 11. The check also keeps the narrowing to eight bits below from
    // wrapping a large number into a valid slot.
    if (*theme > 11) return Color::automatic();
    double tint = e.attr_f64("tint").value_or(0.0);
    // Tint is kept in whole thousandths, so -0.249977 becomes -250. The clamp holds it to -1000 to
    // 1000, which fits the 16-bit cast.
    double t = std::clamp(std::round(tint * 1000.0), -1000.0, 1000.0);
    return Color::theme(static_cast<std::uint8_t>(*theme), static_cast<std::int16_t>(t));
  }
  if (auto idx = e.attr_u32("indexed")) {
    // The limit is the size of the palette in use. With the 64 default entries, indexes 64 and 65,
    // which the format uses for system colours, become automatic.
    if (*idx < palette.size()) return Color::rgb(palette[*idx]);
    return Color::automatic();
  }
  return Color::automatic();
}

// The workbook's own formats win over the built-in ones, so a file can redefine a built-in id. An
// id found in neither becomes General.
std::string num_fmt_code(std::uint32_t id, const NumFmtMap& map) {
  if (auto it = map.find(id); it != map.end()) return it->second;
  if (auto b = tables::builtin_format(id)) return std::string(*b);
  return "General";
}

Font read_font(const xml::El& e, std::span<const std::uint32_t> palette) {
  Font f;
  const xml::El* name = e.child("name");
  // Rich text runs name their font in rFont, while the style sheet uses name.
  if (!name) name = e.child("rFont");
  if (name) {
    if (auto v = name->attr("val")) f.name = std::string(*v);
  }
  if (const xml::El* sz = e.child("sz")) {
    if (auto v = sz->attr_f64("val")) f.size = static_cast<float>(std::clamp(*v, 1.0, 409.0));
  }
  f.bold = flag(e, "b");
  f.italic = flag(e, "i");
  f.strike = flag(e, "strike");
  if (const xml::El* u = e.child("u")) {
    auto v = u->attr("val");
    // A u element without val means a single underline, and so does an unknown word. Only "none"
    // turns it off explicitly.
    f.underline = !v                            ? Underline::Single
                  : *v == "none"                ? Underline::None
                  : *v == "double"              ? Underline::Double
                  : *v == "singleAccounting"    ? Underline::SingleAccounting
                  : *v == "doubleAccounting"    ? Underline::DoubleAccounting
                                                : Underline::Single;
  }
  if (auto v = e.child_val("vertAlign")) {
    f.vert = *v == "superscript" ? VertAlign::Superscript : *v == "subscript" ? VertAlign::Subscript : VertAlign::Baseline;
  }
  if (const xml::El* c = e.child("color")) {
    f.color = read_color(*c, palette);
    // Theme colour 1 without tint is the usual text colour, so it is folded into automatic. With a
    // tint it stays a theme colour.
    if (f.color == Color::theme(1, 0)) f.color = Color::automatic();
  }
  return f;
}

// Reads a pattern or gradient fill, with the pattern taking precedence if both are present. The
// differential flag is set for dxf entries, where the colour of a solid fill is stored in bgColor
// instead of fgColor.
Fill read_fill(const xml::El& e, std::span<const std::uint32_t> palette, bool differential) {
  Fill out;
  if (const xml::El* p = e.child("patternFill")) {
    const xml::El* fg = p->child("fgColor");
    const xml::El* bg = p->child("bgColor");
    Color fgc = fg ? read_color(*fg, palette) : Color::automatic();
    Color bgc = bg ? read_color(*bg, palette) : Color::automatic();
    auto type = p->attr("patternType");
    if (differential && (!type || *type == "solid")) {
      // The background colour wins and the foreground is the substitute. A dxf with no patternType
      // and bgColor FFFF00 thus becomes a solid fill whose fg is FFFF00.
      Color c = bgc.is_auto() ? fgc : bgc;
      // With neither a pattern type nor a usable colour there is nothing to paint, so the fill
      // stays empty. An explicit "solid" goes on even with an automatic colour.
      if (!type && c.is_auto()) return out;
      out.pattern = PatternType::Solid;
      out.fg = c;
      return out;
    }
    PatternType pt = lookup(type, kPatterns, PatternType::None);
    // The colours are dropped along with the pattern, so a fill of type none equals a default one.
    if (pt == PatternType::None) return out;
    out.pattern = pt;
    out.fg = fgc;
    out.bg = bgc;
    return out;
  }
  if (const xml::El* g = e.child("gradientFill")) {
    auto number = [&](const xml::El& el, std::string_view name) {
      const auto v = el.attr(name);
      double d = 0;
      // from_chars ignores the locale and leaves d at 0 when nothing parses. It does accept "inf"
      // and "nan", which the finite test below turns into 0.
      if (v) std::from_chars(v->data(), v->data() + v->size(), d);
      return std::isfinite(d) ? d : 0.0;
    };
    auto gradient = std::make_shared<model::style::Gradient>();
    gradient->path = g->attr("type") == std::optional<std::string_view>("path");
    gradient->degree = number(*g, "degree");
    gradient->left = number(*g, "left");
    gradient->right = number(*g, "right");
    gradient->top = number(*g, "top");
    gradient->bottom = number(*g, "bottom");
    for (const auto& stop : g->kids("stop"))
      if (const xml::El* c = stop.child("color"))
        gradient->stops.push_back({std::clamp(number(stop, "position"), 0.0, 1.0), read_color(*c, palette)});
    // Stops without a colour were skipped above, so the list can be empty even if the file has
    // stop elements. The front() call below relies on this return.
    if (gradient->stops.empty()) return out;
    out.pattern = PatternType::Solid;
    // The first stop's colour also serves as a plain solid fill, for code that looks at the
    // pattern and fg alone.
    out.fg = gradient->stops.front().color;
    // One stop is just a solid colour, so the gradient is attached only from two stops up.
    if (gradient->stops.size() >= 2) out.gradient = std::move(gradient);
  }
  return out;
}

BorderLine read_line(const xml::El* e, std::span<const std::uint32_t> palette) {
  BorderLine line;
  if (!e) return line;
  BorderStyle s = lookup(e->attr("style"), kBorders, BorderStyle::None);
  // Without a known style there is no line, and its colour is not read.
  if (s == BorderStyle::None) return line;
  line.style = s;
  if (const xml::El* c = e->child("color")) line.color = read_color(*c, palette);
  return line;
}

Borders read_border(const xml::El& e, std::span<const std::uint32_t> palette) {
  Borders b;
  const xml::El* left = e.child("left");
  const xml::El* right = e.child("right");
  // The start and end elements stand in for left and right only if those are absent. An empty left
  // element still wins and gives no line.
  b.left = read_line(left ? left : e.child("start"), palette);
  b.right = read_line(right ? right : e.child("end"), palette);
  b.top = read_line(e.child("top"), palette);
  b.bottom = read_line(e.child("bottom"), palette);
  // The file holds one diagonal line and two flags for its direction. With both flags set the same
  // line is used twice, and with neither it is dropped.
  BorderLine diag = read_line(e.child("diagonal"), palette);
  if (e.attr_bool("diagonalDown") == true) b.diag_down = diag;
  if (e.attr_bool("diagonalUp") == true) b.diag_up = diag;
  return b;
}

Alignment read_alignment(const xml::El& e) {
  Alignment a;
  a.h = lookup(e.attr("horizontal"), kHAlign, HAlign::General);
  a.v = lookup(e.attr("vertical"), kVAlign, VAlign::Bottom);
  a.wrap = e.attr_bool("wrapText") == true;
  a.shrink = e.attr_bool("shrinkToFit") == true;
  // The cap of 250 keeps the value within eight bits, so 300 becomes 250 instead of wrapping to
  // 44.
  a.indent = static_cast<std::uint8_t>(std::min<std::uint32_t>(e.attr_u32("indent").value_or(0), 250));
  auto rot = e.attr_i64("textRotation").value_or(0);
  // Values from 91 to 180 mean downward angles, so 135 becomes -45 and 180 becomes -90. The
  // special value 255, for stacked text, is kept as it is, and anything else becomes 0.
  a.rotation = rot >= 0 && rot <= 90     ? static_cast<std::int16_t>(rot)
               : rot > 90 && rot <= 180  ? static_cast<std::int16_t>(90 - rot)
               : rot == 255              ? std::int16_t{255}
                                         : std::int16_t{0};
  return a;
}

// Resolves the ids of one xf against lists that must already be filled. A missing or out-of-range
// fill or border id keeps the default style's value, while a bad font id falls back to font 0 if
// there is one.
Style read_xf(const xml::El& xf, std::span<const Font> fonts, std::span<const Fill> fills,
              std::span<const Borders> borders, const NumFmtMap& num_fmts) {
  Style s = default_style();
  auto font = xf.attr_u32("fontId");
  if (font && *font < fonts.size()) s.font = fonts[*font];
  else if (!fonts.empty()) s.font = fonts[0];
  if (auto fill = xf.attr_u32("fillId"); fill && *fill < fills.size()) s.fill = fills[*fill];
  if (auto b = xf.attr_u32("borderId"); b && *b < borders.size()) s.borders = borders[*b];
  s.num_fmt = NumFmt::create(num_fmt_code(xf.attr_u32("numFmtId").value_or(0), num_fmts));
  if (const xml::El* a = xf.child("alignment")) s.align = read_alignment(*a);
  s.protection = read_protection(xf.child("protection"));
  return s;
}

StylesIn read_styles(const xml::El& root, std::span<const std::uint8_t> checkbox_flags) {
  StylesIn out;
  out.palette.assign(kPalette.begin(), kPalette.end());
  if (const xml::El* idx = root.path({"colors", "indexedColors"})) {
    std::vector<std::uint32_t> pal;
    for (const auto& c : idx->kids("rgbColor")) {
      // Entries are read against the built-in palette, as the custom one is still being built.
      Color col = read_color(c, kPalette);
      // An entry that yields no RGB colour is stored as 0 instead of being skipped, so later
      // entries keep their index.
      pal.push_back(col.kind() == Color::Kind::Rgb ? col.rgb_value() : 0);
    }
    // A custom palette replaces the default as a whole. If it has 10 entries, index 10 and above
    // resolve to automatic.
    if (!pal.empty()) out.palette = std::move(pal);
  }
  if (const xml::El* nf = root.child("numFmts")) {
    for (const auto& n : nf->kids("numFmt")) {
      auto id = n.attr_u32("numFmtId");
      auto code = n.attr("formatCode");
      // If an id occurs twice, the later code wins.
      if (id && code) out.num_fmts[*id] = std::string(*code);
    }
  }
  // Each element adds one entry even when it holds nothing useful, because xf elements refer to
  // these lists by position.
  std::vector<Font> fonts;
  std::vector<Fill> fills;
  std::vector<Borders> borders;
  if (const xml::El* l = root.child("fonts"))
    for (const auto& f : l->kids("font")) fonts.push_back(read_font(f, out.palette));
  if (const xml::El* l = root.child("fills"))
    for (const auto& f : l->kids("fill")) fills.push_back(read_fill(f, out.palette, false));
  if (const xml::El* l = root.child("borders"))
    for (const auto& b : l->kids("border")) borders.push_back(read_border(b, out.palette));
  if (const xml::El* l = root.child("cellXfs"))
    for (const auto& xf : l->kids("xf")) {
      Style st = read_xf(xf, fonts, fills, borders, out.num_fmts);
      // The checkbox mark replaces whatever number format the xf named, so it has to come after
      // read_xf.
      if (feature_bags::xf_is_checkbox(xf, checkbox_flags)) st.num_fmt = NumFmt::create("checkbox");
      out.cell_xfs.push_back(std::move(st));
    }
  std::vector<Style> style_xfs;
  if (const xml::El* l = root.child("cellStyleXfs"))
    for (const auto& xf : l->kids("xf")) style_xfs.push_back(read_xf(xf, fonts, fills, borders, out.num_fmts));
  if (const xml::El* l = root.child("cellStyles")) {
    for (const auto& cs : l->kids("cellStyle")) {
      auto id = cs.attr_u32("xfId");
      auto name = cs.attr("name");
      // Normal is left out, as are entries without a name or with an xfId that doesn't point into
      // the list just read.
      if (!id || *id >= style_xfs.size() || !name || *name == "Normal") continue;
      out.cell_styles.emplace_back(std::string(*name), style_xfs[*id]);
    }
  }
  if (const xml::El* l = root.child("dxfs")) {
    for (const auto& d : l->kids("dxf")) {
      // A differential format starts from the default style, and the parts it names are laid over
      // that.
      Style s = default_style();
      if (const xml::El* f = d.child("font")) {
        Font rf = read_font(*f, out.palette);
        // Only these fields are copied. A font name or size given in the dxf is left out, so the
        // default style's name and size remain.
        s.font.color = rf.color;
        s.font.bold = rf.bold;
        s.font.italic = rf.italic;
        s.font.strike = rf.strike;
        s.font.vert = rf.vert;
        s.font.underline = rf.underline;
      }
      if (const xml::El* n = d.child("numFmt")) {
        // A code written in the dxf itself comes first. An id alone is looked up in the workbook's
        // formats and then the built-in ones.
        if (auto code = n->attr("formatCode")) s.num_fmt = NumFmt::create(*code);
        else if (auto id = n->attr_u32("numFmtId")) s.num_fmt = NumFmt::create(num_fmt_code(*id, out.num_fmts));
      }
      if (const xml::El* f = d.child("fill")) s.fill = read_fill(*f, out.palette, true);
      if (const xml::El* b = d.child("border")) s.borders = read_border(*b, out.palette);
      if (const xml::El* a = d.child("alignment")) s.align = read_alignment(*a);
      s.protection = read_protection(d.child("protection"));
      // Added even if the dxf was empty, since rules refer to these entries by position.
      out.dxfs.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace xlsx::styles
