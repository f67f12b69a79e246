/*
 * Converts a workbook theme between its DrawingML text and the Theme model. Reading starts from
 * the model's defaults and replaces a value only when the XML supplies a usable one, so damaged or
 * partial themes still give a full result. Writing emits a whole theme, with fixed fill and effect
 * lists around the model's colours, fonts and line widths. Both directions map colour names
 * through the same slot table, and widths are points in the model but EMU in the XML.
 */
#include "xlsx/theme.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/text.h"

namespace xlsx::theme {

namespace {

struct Slot {
  std::string_view name;
  // Position in Theme::colors, not in the document: dk1 comes first in the XML but is stored at 1.
  std::size_t index;
};
// Document order; dark and light trade places against the index order.
constexpr Slot kSlots[] = {{"dk1", 1},     {"lt1", 0},     {"dk2", 3},     {"lt2", 2},
                           {"accent1", 4}, {"accent2", 5}, {"accent3", 6}, {"accent4", 7},
                           {"accent5", 8}, {"accent6", 9}, {"hlink", 10},  {"folHlink", 11}};

// The whole trimmed text must be hexadecimal, with an optional plus; "12G" or more than 32 bits
// gives no value. The mask drops a leading alpha byte, so FF336699 yields 0x336699.
std::optional<std::uint32_t> hex_u32(std::string_view s) {
  s = core::text::trim(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v & 0xFFFFFF;
}

}  // namespace

model::style::Theme read_theme(const xml::El& root) {
  model::style::Theme t;
  if (auto n = root.attr("name")) t.name = std::string(*n);
  const xml::El* elements = root.child("themeElements");
  if (!elements) return t;
  if (const xml::El* scheme = elements->child("clrScheme")) {
    for (const auto& slot : kSlots) {
      const xml::El* e = scheme->child(slot.name);
      if (!e) continue;
      const xml::El* srgb = e->child("srgbClr");
      if (srgb && srgb->attr("val")) {
        if (auto v = hex_u32(*srgb->attr("val"))) t.colors[slot.index] = *v;
        // An srgbClr with a val settles the slot even if it does not parse; the default then stays
        // and sysClr is not tried.
        continue;
      }
      const xml::El* sys = e->child("sysClr");
      if (sys && !sys->attrs.empty()) {
        std::optional<std::uint32_t> v;
        // lastClr holds the colour the system last resolved, so it is preferred. Without a usable
        // one, only window and windowText have a fallback, and other names leave the default.
        if (auto last = sys->attr("lastClr")) v = hex_u32(*last);
        if (!v) {
          auto val = sys->attr("val");
          if (val == "window") v = 0xFFFFFF;
          else if (val == "windowText") v = 0x000000;
        }
        if (v) t.colors[slot.index] = *v;
      }
    }
  }
  if (const xml::El* fonts = elements->child("fontScheme")) {
    if (const xml::El* latin = fonts->path({"majorFont", "latin"}))
      if (auto tf = latin->attr("typeface"); tf && !tf->empty()) t.major_font = std::string(*tf);
    if (const xml::El* latin = fonts->path({"minorFont", "latin"}))
      if (auto tf = latin->attr("typeface"); tf && !tf->empty()) t.minor_font = std::string(*tf);
  }
  if (const xml::El* lines = elements->path({"fmtScheme", "lnStyleLst"})) {
    // Counts ln elements, including those without a valid width, so later widths keep their slots.
    // Elements beyond the array are ignored.
    std::size_t i = 0;
    for (const auto& ln : lines->kids("ln")) {
      if (i == t.line_widths.size()) break;
      // A point is 12700 EMU, so 9525 becomes 0.75. Negative or non-finite widths keep the
      // default, and larger ones are capped at 1584 points.
      if (auto w = ln.attr("w"))
        if (auto v = xml::parse_f64(core::text::trim(*w)); v && std::isfinite(*v) && *v >= 0)
          t.line_widths[i] = static_cast<float>(std::min(*v / 12700, 1584.0));
      ++i;
    }
  }
  return t;
}

std::string write_theme(const model::style::Theme& theme) {
  const std::string n = theme.name.empty() ? std::string("Tarnel") : xml::esc_attr(theme.name);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  out += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"" + n +
         "\"><a:themeElements><a:clrScheme name=\"" + n + "\">";
  for (const auto& slot : kSlots) {
    // Six digits and the terminator need seven bytes; the mask below guarantees that no more
    // digits appear.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(theme.colors[slot.index] & 0xFFFFFF));
    out += "<a:" + std::string(slot.name) + "><a:srgbClr val=\"" + hex + "\"/></a:" + std::string(slot.name) + ">";
  }
  out += "</a:clrScheme><a:fontScheme name=\"" + n + "\"><a:majorFont><a:latin typeface=\"" +
         xml::esc_attr(theme.major_font) +
         "\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"" +
         xml::esc_attr(theme.minor_font) + "\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>";
  // phClr is a placeholder that takes the colour of whatever object uses the style. The schema
  // asks for at least three entries in each style list, hence the loops of three.
  constexpr std::string_view kSolid = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  out += "<a:fmtScheme name=\"Tarnel\"><a:fillStyleLst>";
  for (int i = 0; i < 3; ++i) out += kSolid;
  out += "</a:fillStyleLst><a:lnStyleLst>";
  for (float pt : theme.line_widths) {
    // The finite test must come first, because clamp would let NaN through to llround, whose
    // result is then unspecified. A width of 0.75 is written as 9525.
    const double w = std::isfinite(pt) ? std::clamp<double>(pt, 0, 1584) : 0;
    out += "<a:ln w=\"" + std::to_string(std::llround(w * 12700)) + "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\">";
    out += kSolid;
    out += "<a:prstDash val=\"solid\"/></a:ln>";
  }
  out += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 3; ++i) out += "<a:effectStyle><a:effectLst/></a:effectStyle>";
  out += "</a:effectStyleLst><a:bgFillStyleLst>";
  for (int i = 0; i < 3; ++i) out += kSolid;
  out += "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
  return out;
}

}  // namespace xlsx::theme
