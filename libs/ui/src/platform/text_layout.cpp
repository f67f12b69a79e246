#include "ui/platform/text_layout.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "core/line_break.h"
#include "core/text.h"
#include "pdf/grapheme.h"
#include "ui/platform/fonts.h"
#include "ui/platform/shaping.h"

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

namespace {

// Each character's own width at its first byte, summed in typed order; the bytes inside
// a character stand where it starts.
std::vector<float> summed(std::string_view text, const std::vector<float>& own) {
  std::vector<float> at(text.size() + 1, 0.f);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i;
    core::text::next_cp(text, j);
    float w = 0;
    for (std::size_t k = i; k < j; ++k) {
      w += own[k];
      at[k] = at[i];
    }
    at[j] = at[i] + w;
    i = j;
  }
  return at;
}

// A shape's glyph advances given to the bytes their clusters start at.
std::vector<float> shaped_advances(std::string_view text, const ShapedText& shape, float size) {
  std::vector<float> own(text.size() + 1, 0.f);
  const float k = size / shape.em_height;
  for (const ShapedGlyph& g : shape.glyphs) own[std::min<std::size_t>(g.cluster, text.size())] += g.advance * k;
  return summed(text, own);
}

// The toolkit's per-character widths, as it lays a line out.
std::vector<float> toolkit_advances(ImFont* font, float size, std::string_view text) {
  std::vector<float> own(text.size() + 1, 0.f);
  if (font && font->FontSize > 0) {
    const float scale = size / font->FontSize;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t at = i;
      const char32_t c = core::text::next_cp(text, i);
      if (c == '\n' || c == '\r') continue;
      own[at] = font->GetCharAdvance(static_cast<ImWchar>(c < 0x10000 ? c : 0xFFFD)) * scale;
    }
  }
  return summed(text, own);
}

// A text that measures as its composed spelling: each piece that is never cut (a letter
// and its marks, jamo) stands where its composed form does, its marks with its end.
std::vector<float> through_composed(std::string_view text, std::string_view composed, const std::vector<float>& at_c) {
  std::u32string chars;
  std::vector<std::size_t> byte;
  for (std::size_t i = 0; i < text.size();) {
    byte.push_back(i);
    chars.push_back(core::text::next_cp(text, i));
  }
  byte.push_back(text.size());
  std::vector<std::uint8_t> starts;
  pdf::grapheme::starts(chars, starts);
  std::vector<float> at(text.size() + 1, 0.f);
  std::size_t j = 0;
  for (std::size_t a = 0; a < chars.size();) {
    std::size_t b = a + 1;
    while (b < chars.size() && !starts[b]) ++b;
    const std::string_view piece = text.substr(byte[a], byte[b] - byte[a]);
    const std::size_t n = composed_text(piece).value_or(std::string(piece)).size();
    const std::size_t end = std::min(j + n, composed.size());
    for (std::size_t k = byte[a]; k < byte[b]; ++k) at[k] = at_c[std::min(j, composed.size())];
    // Past the letter, before or after its marks, the caret stands after the composed letter.
    for (std::size_t c = a + 1; c < b; ++c)
      for (std::size_t k = byte[c]; k < byte[c + 1]; ++k) at[k] = at_c[end];
    j = end;
    a = b;
  }
  at[text.size()] = at_c.back();
  return at;
}

}  // namespace

std::vector<float> text_advances(ImFont* font, std::string_view family, float size, std::string_view text) {
  if (!font && ImGui::GetCurrentContext()) font = ImGui::GetFont();
  if (FontAtlas* atlas = FontAtlas::current(); atlas && by_shape(*atlas, font, family, text)) {
    const std::string_view fam = family.empty() ? atlas->family_of(font) : family;
    if (!fam.empty()) {
      const auto shape = atlas->shaped(fam, text);
      if (shape->composed) return through_composed(text, *shape->composed, text_advances(font, family, size, *shape->composed));
      if (text.empty() || !shape->glyphs.empty()) return shaped_advances(text, *shape, size);
    }
  }
  if (auto composed = composed_if_marked(text))
    return through_composed(text, *composed, text_advances(font, family, size, *composed));
  return toolkit_advances(font, size, text);
}

}  // namespace ui::platform
