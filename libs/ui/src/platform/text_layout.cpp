#include "ui/platform/text_layout.h"

#include <cmath>

#include <imgui.h>

#include "ui/platform/fonts.h"

namespace ui::platform {
namespace {

std::size_t next_char(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Lays out one paragraph (no line feeds) starting at `base`.
void wrap_paragraph(std::string_view text, std::size_t base, std::size_t end, float wrap, const Measure& m,
                    std::vector<LaidLine>& out) {
  std::size_t start = base;
  if (start == end) {
    out.push_back({start, end, 0});
    return;
  }
  while (start < end) {
    std::string_view rest = text.substr(start, end - start);
    float full = m(rest);
    if (wrap <= 0 || full <= wrap) {
      out.push_back({start, end, full});
      return;
    }
    // Longest prefix that fits, preferring a break after a blank.
    std::size_t fit = start, last_blank = std::string_view::npos;
    for (std::size_t i = start; i < end;) {
      std::size_t n = next_char(text, i);
      if (m(text.substr(start, n - start)) > wrap) break;
      if (text[i] == ' ') last_blank = n;
      fit = n;
      i = n;
    }
    std::size_t cut = fit;
    if (fit < end && text[fit] != ' ' && last_blank != std::string_view::npos && last_blank > start) cut = last_blank;
    if (cut == start) cut = next_char(text, start);  // at least one character per line
    std::size_t shown = cut;
    while (shown > start && text[shown - 1] == ' ') --shown;  // trailing blanks take no room
    out.push_back({start, shown, m(text.substr(start, shown - start))});
    start = cut;
    while (start < end && text[start] == ' ') ++start;
  }
}

}  // namespace

TextLayout layout_text(std::string_view text, float wrap_width, float line_height, const Measure& measure) {
  TextLayout l;
  l.line_height = line_height;
  std::size_t p = 0;
  while (true) {
    std::size_t nl = text.find('\n', p);
    std::size_t e = nl == std::string_view::npos ? text.size() : nl;
    std::size_t pe = e > p && text[e - 1] == '\r' ? e - 1 : e;
    wrap_paragraph(text, p, pe, wrap_width, measure, l.lines);
    if (nl == std::string_view::npos) break;
    p = nl + 1;
  }
  for (const auto& line : l.lines) l.width = std::max(l.width, line.width);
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
