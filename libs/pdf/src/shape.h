#pragma once
// Shaping of the scripts whose letters take other forms beside their neighbours or stand
// out of their typed order (Arabic, Syriac, the Indic scripts, Myanmar, Khmer): a chain's
// text cut into runs of one face and one direction, in the order they are laid out, the
// runs of those scripts shaped by their face's own substitution and positioning rules.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf.h"

namespace pdf::detail {

bool needs_shaping(char32_t c) noexcept;
// Whether a UTF-8 text is laid out in runs (`shape_text`): it holds a character that needs
// shaping or that can make part of it run right to left.
bool in_runs(std::string_view text) noexcept;

// A shaped glyph: advance and offsets in thousandths of the font size; `cluster` is the
// run character it came from (the first of those it stands for).
struct ShapedGlyph {
  std::uint16_t glyph = 0;
  std::int32_t advance = 0, dx = 0, dy = 0;
  std::uint32_t cluster = 0;
};

struct ShapedRun {
  int face = -1;  // −1: the standard face
  bool shaped = false;
  bool rtl = false;
  std::u32string chars;               // logical order when shaped, else as laid out
  std::vector<ShapedGlyph> glyphs;    // as laid out, left to right
};

// The runs of a chain's text, left to right as they print.
std::vector<ShapedRun> shape_text(const FaceChain& chain, std::string_view text);

// The width of a chain's text in thousandths of the font size, shaped runs measured as
// they print.
std::uint64_t shaped_width(Font font, std::string_view text);

}  // namespace pdf::detail
