#pragma once
// Text layout: hard line breaks, word wrapping at a width, and positions inside the
// laid-out text. Widths come from a measure function so layout works without a window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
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

// Where a one-line text stands as it is drawn: its letters in display order, so that the
// caret, the selection and a click meet the letters in right-to-left and mixed text.
struct TextPlaces {
  // The width of the text before each byte in typed order (one entry more than the text
  // has bytes; the last is its width). Alone, without the spans below, the text reads
  // left to right and each place stands there.
  std::vector<float> at;
  // At each character's first byte: the left and right edge of what it draws as, and
  // its flags (below). Bytes inside a character have no flags.
  std::vector<float> left, right;
  std::vector<std::uint8_t> flags;
  bool rtl = false;  // the line reads right to left
  static constexpr std::uint8_t kChar = 1, kWhole = 2, kRtl = 4;  // starts a character, a whole one; runs right to left
};

// A text standing in typed order, left to right, by its widths before each byte.
TextPlaces typed_order(std::vector<float> at);

// Which character a caret between two goes with where they stand apart on screen (at a
// boundary of the two directions): the one before it (just typed, or stepped over
// forwards: a letter of its direction typed next follows it), the one after (stepped over
// backwards), or neither (the line's own rule).
enum class CaretSide : std::uint8_t { Line, Before, After };

// The x of the caret before byte `at` (a character boundary). By the line's rule: where a
// letter of the line's own direction typed there appears; between runs of both
// directions, at the end of the character before when that runs as the line does, else at
// the start of the one after. With a side: at the edge of that side's character that
// faces the caret (where a letter of its direction typed there appears).
float caret_x(const TextPlaces& places, std::size_t at, CaretSide side = CaretSide::Line);
// The character boundary a click at `x` puts the caret at: before or after the character
// under it, by the half it falls in and the way that character runs. `side`, when given,
// is told which of the two the caret goes with: the character clicked.
std::size_t byte_at_x(const TextPlaces& places, std::string_view text, float x, CaretSide* side = nullptr);
// What the bytes [a, b) draw as, left to right: one stretch of x for each piece that
// stands apart on screen.
std::vector<std::pair<float, float>> drawn_spans(const TextPlaces& places, std::size_t a, std::size_t b);

// A measure for the window's current font at `size` points (needs the window's toolkit).
Measure font_measure(float size);

}  // namespace ui::platform
