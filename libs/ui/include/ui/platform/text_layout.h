#pragma once
// Text layout: hard line breaks, word wrapping at a width, and positions inside the
// laid-out text. Widths come from a measure function so layout works without a window.
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace ui::platform {

// Width of a UTF-8 text at the layout's font size.
using Measure = std::function<float(std::string_view)>;

struct LaidLine {
  std::size_t begin = 0;  // byte range of the line in the text, without its break
  std::size_t end = 0;
  float width = 0;
};

struct TextLayout {
  std::vector<LaidLine> lines;
  float line_height = 0;
  float width = 0;  // widest line
  float height() const noexcept { return line_height * static_cast<float>(lines.size()); }
};

// Lays `text` out by the one line-breaking rule (core/line_break.h): a wrap width of 0 or
// less only breaks at line feeds; otherwise lines break where Unicode allows (after blanks
// and hyphens, between ideographs), a word wider than the wrap width between grapheme
// clusters.
TextLayout layout_text(std::string_view text, float wrap_width, float line_height, const Measure& measure);

// The byte offset of the character boundary nearest to `x` on line `line`.
std::size_t offset_at(std::string_view text, const TextLayout& layout, std::size_t line, float x, const Measure& measure);

// A measure for the window's current font at `size` points (needs the window's toolkit).
Measure font_measure(float size);

}  // namespace ui::platform
