#include "ui/platform/text_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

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

// The shape a text is measured and drawn from, when it is drawn shaped (`by_shape`).
std::shared_ptr<const ShapedText> drawn_shape(ImFont*& font, std::string_view family, std::string_view text) {
  if (!font && ImGui::GetCurrentContext()) font = ImGui::GetFont();
  FontAtlas* atlas = FontAtlas::current();
  if (!atlas || !by_shape(*atlas, font, family, text)) return nullptr;
  const std::string_view fam = family.empty() ? atlas->family_of(font) : family;
  return fam.empty() ? nullptr : atlas->shaped(fam, text);
}

// Each glyph cluster's stretch as drawn, shared among the whole characters it stands for
// (a ligature of two letters gives each half), first in typed order at the run's start;
// a mark or a joined character stands at the end of the one it goes with.
TextPlaces shaped_places(std::string_view text, const ShapedText& shape, float size) {
  TextPlaces p;
  p.at = shaped_advances(text, shape, size);
  p.rtl = shape.rtl;
  const std::size_t n = text.size();
  p.left.assign(n + 1, 0.f);
  p.right.assign(n + 1, 0.f);
  p.flags.assign(n + 1, 0);
  std::u32string chars;
  std::vector<std::size_t> byte;
  for (std::size_t i = 0; i < n;) {
    byte.push_back(i);
    chars.push_back(core::text::next_cp(text, i));
  }
  std::vector<std::uint8_t> whole;
  pdf::grapheme::starts(chars, whole);
  for (std::size_t c = 0; c < chars.size(); ++c)
    p.flags[byte[c]] = TextPlaces::kChar | (whole[c] ? TextPlaces::kWhole : 0);

  struct Stretch {
    std::size_t cluster;
    float l, r;
    bool rtl;
  };
  std::vector<Stretch> stretches;
  const float k = size / shape.em_height;
  float pen = 0;
  for (const ShapedGlyph& g : shape.glyphs) {
    const float l = pen * k;
    pen += g.advance;
    const float r = pen * k;
    const std::size_t c = std::min<std::size_t>(g.cluster, n);
    if (!stretches.empty() && stretches.back().cluster == c) {
      stretches.back().l = std::min(stretches.back().l, l);
      stretches.back().r = std::max(stretches.back().r, r);
    } else {
      stretches.push_back({c, l, r, g.rtl});
    }
  }
  std::vector<std::size_t> starts;
  for (const Stretch& s : stretches) starts.push_back(s.cluster);
  std::ranges::sort(starts);
  for (const Stretch& s : stretches) {
    const auto next = std::ranges::upper_bound(starts, s.cluster);
    const std::size_t end = next == starts.end() ? n : *next;
    auto leads = [&](std::size_t b) { return b == s.cluster || (p.flags[b] & TextPlaces::kWhole); };
    std::size_t count = 0;
    for (std::size_t b = s.cluster; b < end; ++b)
      if (p.flags[b] && leads(b)) ++count;
    const float w = count ? (s.r - s.l) / static_cast<float>(count) : 0.f;
    float edge = s.rtl ? s.r : s.l;  // the end of the last whole character placed
    for (std::size_t b = s.cluster, j = 0; b < end; ++b) {
      if (!p.flags[b]) continue;
      if (s.rtl) p.flags[b] |= TextPlaces::kRtl;
      if (leads(b)) {
        const float from = s.rtl ? s.r - static_cast<float>(j) * w : s.l + static_cast<float>(j) * w;
        edge = s.rtl ? from - w : from + w;
        ++j;
        p.left[b] = std::min(from, edge);
        p.right[b] = std::max(from, edge);
        p.flags[b] |= TextPlaces::kWhole;  // a stretch opening with a mark is clicked as one
      } else {
        p.left[b] = p.right[b] = edge;
      }
    }
  }
  return p;
}

// The first byte of the character holding byte `b`.
std::size_t char_start(const TextPlaces& p, std::size_t b) {
  while (b > 0 && !(p.flags[b] & TextPlaces::kChar)) --b;
  return b;
}

}  // namespace

std::vector<float> text_advances(ImFont* font, std::string_view family, float size, std::string_view text) {
  if (const auto shape = drawn_shape(font, family, text)) {
    if (shape->composed) return through_composed(text, *shape->composed, text_advances(font, family, size, *shape->composed));
    if (text.empty() || !shape->glyphs.empty()) return shaped_advances(text, *shape, size);
  }
  if (auto composed = composed_if_marked(text))
    return through_composed(text, *composed, text_advances(font, family, size, *composed));
  return toolkit_advances(font, size, text);
}

TextPlaces text_places(ImFont* font, std::string_view family, float size, std::string_view text) {
  // A composed spelling never reads right to left (`composed_text`): it stands in typed order.
  if (const auto shape = drawn_shape(font, family, text); shape && !shape->composed && !shape->glyphs.empty())
    return shaped_places(text, *shape, size);
  return typed_order(text_advances(font, family, size, text));
}

TextPlaces typed_order(std::vector<float> at) {
  TextPlaces p;
  p.at = std::move(at);
  return p;
}

float caret_x(const TextPlaces& p, std::size_t at, CaretSide side) {
  if (p.at.empty()) return 0;
  const std::size_t n = p.at.size() - 1;
  at = std::min(at, n);
  if (p.left.empty()) return p.at[at];
  if (at < n) at = char_start(p, at);
  if (side == CaretSide::Before && at > 0) {
    const std::size_t before = char_start(p, at - 1);
    return (p.flags[before] & TextPlaces::kRtl) ? p.left[before] : p.right[before];
  }
  if (side == CaretSide::After && at < n) return (p.flags[at] & TextPlaces::kRtl) ? p.right[at] : p.left[at];
  const float width = p.at.back();
  // The character before: a letter of the line's direction typed here follows it.
  if (at == 0) return p.rtl ? width : 0.f;
  const std::size_t before = char_start(p, at - 1);
  const bool rtl_before = (p.flags[before] & TextPlaces::kRtl) != 0;
  if (rtl_before == p.rtl) return rtl_before ? p.left[before] : p.right[before];
  // It runs the other way: the letter goes before the character after.
  if (at == n) return p.rtl ? 0.f : width;
  return (p.flags[at] & TextPlaces::kRtl) ? p.right[at] : p.left[at];
}

std::size_t byte_at_x(const TextPlaces& p, std::string_view text, float x, CaretSide* side) {
  if (side) *side = CaretSide::Line;
  if (p.at.empty()) return 0;
  const std::size_t n = std::min(text.size(), p.at.size() - 1);
  if (p.left.empty()) {
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i;
      core::text::next_cp(text, j);
      if (x < (p.at[i] + p.at[j]) / 2) return i;
      i = j;
    }
    return n;
  }
  // The whole character under x, else the nearest one.
  std::size_t best = n;
  float far = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < n && far > 0; ++i) {
    if (!(p.flags[i] & TextPlaces::kWhole)) continue;
    const float d = x < p.left[i] ? p.left[i] - x : x > p.right[i] ? x - p.right[i] : 0.f;
    if (d < far) {
      far = d;
      best = i;
    }
  }
  if (best == n) return n;
  const bool rtl = (p.flags[best] & TextPlaces::kRtl) != 0;
  if ((x < (p.left[best] + p.right[best]) / 2) != rtl) {
    if (side) *side = CaretSide::After;
    return best;
  }
  // After it: past its marks and joined characters too.
  std::size_t after = best + 1;
  while (after < n && !(p.flags[after] & TextPlaces::kWhole)) ++after;
  if (side) *side = CaretSide::Before;
  return after;
}

std::vector<std::pair<float, float>> drawn_spans(const TextPlaces& p, std::size_t a, std::size_t b) {
  std::vector<std::pair<float, float>> out;
  if (p.at.empty()) return out;
  b = std::min(b, p.at.size() - 1);
  if (a >= b) return out;
  if (p.left.empty()) return {{p.at[a], p.at[b]}};
  for (std::size_t i = a; i < b; ++i)
    if ((p.flags[i] & TextPlaces::kChar) && p.right[i] > p.left[i]) out.emplace_back(p.left[i], p.right[i]);
  std::ranges::sort(out);
  // Neighbours on screen make one stretch.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (kept > 0 && out[i].first <= out[kept - 1].second + 0.5f)
      out[kept - 1].second = std::max(out[kept - 1].second, out[i].second);
    else
      out[kept++] = out[i];
  }
  out.resize(kept);
  return out;
}

}  // namespace ui::platform
