#pragma once
// The one resolution of direction, for the window and for paper alike: a line cut into runs
// of one face, one script and one embedding level, standing in the order they are laid out,
// by the Unicode bidirectional algorithm. A number after Arabic letters joins their run, a
// line whose first letter reads right to left is a right-to-left paragraph, and the window
// and the printed page cannot order a line differently.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pdf::bidi {

struct Run {
  std::size_t begin = 0, end = 0;  // characters of the line, typed order
  std::uint8_t level = 0;          // odd levels read right to left
  std::uint32_t script = 0;        // OpenType/ISO 15924 tag as HarfBuzz takes it; blanks and digits take their neighbours'
  bool rtl() const noexcept { return (level & 1) != 0; }
};

struct Line {
  bool rtl = false;       // the paragraph reads right to left (its first strong letter does)
  std::vector<Run> runs;  // left to right as laid out
};

// The runs of a line of characters; `faces[i]` is the face character i is drawn in (a run
// never spans two faces). `faces` may be shorter than `chars`: the rest count as face 0.
Line line_runs(std::u32string_view chars, std::span<const int> faces);

// Whether a character reverses its run when laid out right to left: brackets and the like
// take their mirrored form (")" for "("); others give themselves.
char32_t mirrored(char32_t c) noexcept;

// Whether any character of a line can make any part of it run right to left (Hebrew and
// Arabic letters, Arabic digits, direction marks and embeddings).
bool any_right_to_left(std::u32string_view chars) noexcept;

}  // namespace pdf::bidi
