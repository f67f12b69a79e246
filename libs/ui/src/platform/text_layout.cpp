#include "ui/platform/text_layout.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "core/line_break.h"
#include "ui/platform/fonts.h"

namespace ui::platform {
namespace {

std::size_t next_char(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

TextLayout layout_text(std::string_view text, float wrap_width, float line_height, const Measure& measure) {
  TextLayout l;
  l.line_height = line_height;
  const auto lines = core::line_break::wrap(text, {.width = wrap_width},
                                            [&](std::string_view piece) { return static_cast<double>(measure(piece)); });
  l.lines.reserve(lines.size());
  for (const auto& line : lines) {
    l.lines.push_back({line.begin, line.end, static_cast<float>(line.width)});
    l.width = std::max(l.width, l.lines.back().width);
  }
  return l;
}

std::size_t offset_at(std::string_view text, const TextLayout& layout, std::size_t line, float x, const Measure& measure) {
  if (layout.lines.empty()) return 0;
  const LaidLine& ln = layout.lines[std::min(line, layout.lines.size() - 1)];
  std::size_t best = ln.begin;
  float prev = 0;
  for (std::size_t i = ln.begin; i < ln.end;) {
    std::size_t n = next_char(text, i);
    float w = measure(text.substr(ln.begin, n - ln.begin));
    if (x < (prev + w) / 2) return best;
    best = n;
    prev = w;
    i = n;
  }
  return best;
}

Measure font_measure(float size) {
  return [size](std::string_view s) {
    return text_width(ImGui::GetFont(), {}, size, s);
  };
}

}  // namespace ui::platform
