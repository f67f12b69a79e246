#pragma once
// The one rule that cuts a text into lines at a width, for the window and for paper alike:
// at line feeds, at the places Unicode's line breaking allows (after blanks and hyphens,
// between ideographs), and between grapheme clusters inside a word wider than the line.
// Each piece is measured once, by the caller's measure in the caller's units, so the work
// follows the length of the text.
#include <cstddef>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace core::line_break {

// The width of a piece of UTF-8 text.
using Measure = std::function<double(std::string_view)>;

struct Line {
  std::size_t begin = 0;  // byte range of the line in the text, without its break
  std::size_t end = 0;    // and without the blanks where it was wrapped
  double width = 0;       // the sum of its pieces' widths
  friend bool operator==(const Line&, const Line&) = default;
};

struct Options {
  // Lines wider than this are wrapped; 0 or less (or not a number) only breaks at line feeds.
  double width = 0;
  // No more lines than this are laid out (the text past them is left out).
  std::size_t max_lines = std::numeric_limits<std::size_t>::max();
  // Blanks at the start of a paragraph take no room (they show on no line).
  bool drop_leading_blanks = false;
};

// Lines of `text` in reading order, each paragraph (cut at line feeds; a carriage return
// before a line feed belongs to the break) giving at least one line. A line holds at least
// one grapheme cluster, however narrow the width.
std::vector<Line> wrap(std::string_view text, const Options& options, const Measure& measure);

// A piece of text between two of Unicode's word boundaries: a word, or what stands
// between words (a run of blanks, a mark of punctuation, an emoji).
struct Word {
  std::size_t begin = 0;  // byte range in the text
  std::size_t end = 0;
  bool word = false;      // letters, digits, kana or ideographs rather than what stands between
  friend bool operator==(const Word&, const Word&) = default;
};

// The pieces of a text in order, covering it whole: what a double click selects.
std::vector<Word> words(std::string_view text);

}  // namespace core::line_break
