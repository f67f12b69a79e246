#pragma once
// Shaping for the window: a text cut into runs of one face, one script and one bidi
// level, each run shaped by its face's own rules (Arabic letters joined, Indic conjuncts
// formed and vowel signs placed), the runs put in display order. Each character takes
// the first face of its family that has it, else a face of the machine that covers it,
// so nothing draws as "?" while any installed face has the character. Positions are in
// ems of the family's first face; glyphs are named by the face's own glyph ids.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace ui::platform {

struct FontDefinitions;
class FileBytes;

// A face the shaper and the rasteriser have opened, kept for the program's life.
struct ShapeFace {
  std::shared_ptr<const FileBytes> bytes;
  std::uint32_t index = 0;
  std::uint16_t units_per_em = 1000;
  void* hb_font = nullptr;  // the shaper's font
  void* ft_face = nullptr;  // the rasteriser's face, opened when a glyph is first drawn
};

struct ShapedGlyph {
  const ShapeFace* face = nullptr;
  std::uint32_t glyph = 0;
  float x = 0, y = 0;  // pen position in ems from the text's left edge; y up from the baseline
  float advance = 0;
  std::uint32_t cluster = 0;  // byte offset of the first character it stands for
};

struct ShapedText {
  std::vector<ShapedGlyph> glyphs;  // left to right as drawn
  float width = 0;                  // in ems
  bool rtl = false;                 // the paragraph runs right to left
};

// Whether a UTF-8 text has characters the per-character path cannot draw right: letters
// of scripts that join or reorder (Arabic, Hebrew, Syriac, Thaana, the Indic scripts,
// Myanmar, Khmer, Tibetan, Sinhala) and characters beyond the first 65,536.
bool needs_shaping(std::string_view utf8) noexcept;

// Shapes a text with the faces of `family` in `defs`; empty when the family has no face
// the shaper can read. Line feeds are not treated: one line at a time.
ShapedText shape_text(const FontDefinitions& defs, std::string_view family, std::string_view text);

// The ascent plus descent of the family's first face in ems (1 when unknown): a text drawn
// at size s has an em of s divided by it, as the toolkit sizes its fonts.
float family_em_height(const FontDefinitions& defs, std::string_view family);

// A rasterised glyph: coverage bytes, `left`/`top` from the pen on the baseline (top up).
struct GlyphBitmap {
  int width = 0, height = 0, left = 0, top = 0;
  std::vector<std::uint8_t> pixels;
};
GlyphBitmap rasterise(const ShapeFace& face, std::uint32_t glyph, float em_px);

}  // namespace ui::platform
