#pragma once
// Shaping for the window: a text cut into runs of one face, one script and one bidi
// level, each run shaped by its face's own rules (Arabic letters joined, Indic conjuncts
// formed and vowel signs placed), the runs put in display order. Each character takes
// the first face of its family that has it, else a face of the machine that covers it,
// so nothing draws as "?" while any installed face has the character. Positions are in
// ems of the family's first face; glyphs are named by the face's own glyph ids.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
  long ft_size = 0;         // the size it was last set to, in 64ths of a pixel
};

struct ShapedGlyph {
  const ShapeFace* face = nullptr;
  std::uint32_t glyph = 0;
  float x = 0, y = 0;  // pen position in ems from the text's left edge; y up from the baseline
  float advance = 0;
  std::uint32_t cluster = 0;  // byte offset of the first character it stands for
  bool rtl = false;           // its run reads right to left
};

struct ShapedText {
  std::vector<ShapedGlyph> glyphs;  // left to right as drawn
  float width = 0;                  // in ems
  bool rtl = false;                 // the paragraph runs right to left
  // Some characters wait for the search of their face and stand as the missing-glyph box
  // for now: shape the text again once `face_search_frame` tells of new findings.
  bool unresolved = false;
  // The family's em height, and the text's composed spelling when it measures and draws
  // as that (`composed_text`): kept with the shape rather than asked again every frame.
  float em_height = 1;
  std::optional<std::string> composed;
};

// The face of the machine for a character no face of a family has: the scalable outline
// face fontconfig ranks first for that character. Which faces map which characters is
// read once and fontconfig's ranking asked once per Unicode block, so a character no face
// maps is told at once however many such characters a text has.
enum class Coverage : std::uint8_t { Face, None, Later };
struct MachineFace {
  Coverage coverage = Coverage::None;  // Later: the search is not done (see below)
  const ShapeFace* face = nullptr;
  std::string_view file;  // the face's file, when one maps the character
};
MachineFace machine_face(char32_t c);

// A window keeps the search off its frames: fontconfig is read and ranked by a worker,
// which calls `wake` when it found more, and opening the faces found takes at most
// `per_frame_ms` of a frame. Without it (tests, tools), every search ends before the call
// returns; a null `wake` goes back to that.
void search_faces_aside(std::function<void()> wake, double per_frame_ms);
// Starts a frame's share; the count of findings so far. When it moved, texts shaped
// `unresolved` are shaped again.
std::uint64_t face_search_frame();
// The last frame's share ran out with characters left: another frame should follow.
bool face_search_ran_out();

// Whether a UTF-8 text has characters the per-character path cannot draw right: letters
// of scripts that join or reorder (Arabic, Hebrew, Syriac, Thaana, the Indic scripts,
// Myanmar, Khmer, Tibetan, Sinhala) and characters beyond the first 65,536.
bool needs_shaping(std::string_view utf8) noexcept;
// A text whose marks and jamo all compose into letters of their own ("e" + U+0301 as "é"),
// composed (NFC), so that it measures and draws as its composed spelling does; nothing for
// any other text.
std::optional<std::string> composed_text(std::string_view utf8);
// `composed_text` for a text that may hold marks at all (a character from U+0300 on).
std::optional<std::string> composed_if_marked(std::string_view utf8);

// Shapes a text with the faces of `family` in `defs`; empty when the family has no face
// the shaper can read. Line feeds are not treated: one line at a time.
ShapedText shape_text(const FontDefinitions& defs, std::string_view family, std::string_view text);

// The ascent plus descent of the family's first face in ems (1 when unknown): a text drawn
// at size s has an em of s divided by it, as the toolkit sizes its fonts.
float family_em_height(const FontDefinitions& defs, std::string_view family);

// A rasterised glyph: coverage bytes, `left`/`top` from the pen on the baseline (top up),
// inside a clear border of `pad` pixels that the width and height count.
struct GlyphBitmap {
  int width = 0, height = 0, left = 0, top = 0;
  std::vector<std::uint8_t> pixels;
};
GlyphBitmap rasterise(const ShapeFace& face, std::uint32_t glyph, float em_px, int pad = 0);
// Closes the rasteriser's faces, with their sizes and caches: each opens again when a glyph
// of it is next drawn.
void close_rasterisers();

}  // namespace ui::platform
