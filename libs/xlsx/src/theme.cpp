#include "xlsx/theme.h"

#include <charconv>
#include <optional>

#include "core/text.h"

namespace xlsx::theme {

namespace {

struct Slot {
  std::string_view name;
  std::size_t index;
};
// Document order; dark and light trade places against the index order.
constexpr Slot kSlots[] = {{"dk1", 1},     {"lt1", 0},     {"dk2", 3},     {"lt2", 2},
                           {"accent1", 4}, {"accent2", 5}, {"accent3", 6}, {"accent4", 7},
                           {"accent5", 8}, {"accent6", 9}, {"hlink", 10},  {"folHlink", 11}};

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
        continue;
      }
      const xml::El* sys = e->child("sysClr");
      if (sys && !sys->attrs.empty()) {
        std::optional<std::uint32_t> v;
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
  return t;
}

}  // namespace xlsx::theme
