#pragma once
// How a cell's text fits its cell, decided in one place for the grid and for paper: from
// the cell's width in points at 100 % and the widths of the face its font prints in, each
// character taken at its whole-pixel width on a 96 dpi screen at 100 %. The grid draws the
// decision at its zoom and paper at its scale, so a number fits, shrinks or turns into "#"
// marks alike on both, General shows the same digits, and a label wraps into the same lines.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fonts.h"
#include "pdf/pdf.h"

namespace model::style {
struct Alignment;
enum class VAlign : std::uint8_t;
}

namespace engine::cell_fit {

// The face a cell font prints and measures in: the installed family of that name, else its
// metric stand-in, else the family for the name's kind; then the Han face of the forms the
// name asks for (else those of `han`, the workbook's or the interface's), then the other
// fallback faces. Built once per name, style and forms for the life of the process.
pdf::Font face(std::string_view font, bool bold, bool italic, fonts::HanForms han = fonts::HanForms::Unknown);

// The width a text takes when fitting it, in points at `size` points.
double width(pdf::Font face, std::string_view text, double size);

// Points kept free between a cell's edge and its text on each side, at 100 %.
inline constexpr double kSide = 0.75;
// The room for text in a cell `width` points wide whose indent takes `indent` points.
double room(double width, double indent);
// Whether a text `width` points wide (a fitting width) is wider than `room`.
bool wider(double width, double room);

// The General text of a number in `room` points: as many characters as the face's "0"
// fits there (at most 11), else that many "#" marks (at most 255). A cell that `shrink`s
// shows the text of a wide column, made smaller to fit, while the smallest size holds it.
std::string general(double x, double room, pdf::Font face, double size, bool shrink = false);

// A character a number format repeats to fill its cell, and where it goes in the text.
struct Fill {
  char32_t ch = U' ';
  std::size_t pos = 0;
};

struct Line {
  std::string text;
  double size = 0;     // the font size it shows at: smaller when shrunk
  double width = 0;    // its fitting width at that size
  bool marks = false;  // a number that did not fit, shown as "#" marks
  bool shrunk = false;
};
// One line in `room` points. With `shrink` a text wider than the room is made smaller until
// it fits; otherwise a `number` wider than the room becomes as many "#" marks as fit (at
// least one). A fill character is then repeated into the room left.
Line single_line(std::string text, bool number, bool shrink, std::optional<Fill> fill, double room, pdf::Font face,
                 double size);

// Whether a cell's single line is made smaller to fit: shrink on, the text not turned, and
// not Fill, whose text repeats instead.
bool shrinks(const model::style::Alignment& align);

// Whether a cell's text is cut into lines: by the wrap flag, or by Justify on text that is
// not turned. A `number` (a value shown as a number, not as its formula) never is: one that
// does not fit shows "#" marks.
bool wraps(const model::style::Alignment& align, bool number);

// The lines of a text wrapped to `room` points: at line feeds, between words, and inside a
// word wider than the room. At most about 2,000 lines.
std::vector<std::string> wrap_lines(double size, double room, std::string_view text, pdf::Font face);
// The lines of a wrapping cell whose text room is `room` points: never narrower than an em.
std::vector<std::string> cell_lines(double size, double room, std::string_view text, pdf::Font face);

// How wrapped lines stand in their cell, in points at 100 %, for the grid, paper and the
// row fit alike. Each line takes a slot of 1.22 em, its em box (0.78 em above the baseline,
// 0.22 below) centred in it; the block of slots keeps `kWrapPad` (2.5 pixels) from the
// cell's top or bottom edge. A block taller than its cell starts at the top whatever the
// alignment, so its first lines show.
inline constexpr double kWrapPad = 1.875;
double line_height(double size);
// The height a cell needs to show `lines` wrapped lines of `size` points whole.
double wrapped_height(double size, std::size_t lines);
// The height a cell needs to show a line `length` points long at `size` points turned by
// `rotation` degrees whole: its length up the row by the angle's sine, its line across by
// the cosine, and the same gaps as wrapped lines. Stacked text (255) stands one character
// a line: `length` then counts its characters.
double turned_height(double length, double size, int rotation);
struct Block {
  double first = 0;  // the first baseline, below the cell's top edge
  double step = 0;   // from one baseline to the next
};
Block wrapped_block(model::style::VAlign v, double cell_height, double size, std::size_t lines);
// Where a line's em box starts above its baseline, in ems, as the window draws a line.
inline constexpr double kAscent = 0.78;

// Where a line that runs over its cell goes: to the right (Left), both ways (Center) or to
// the left (Right).
enum class Side : std::uint8_t { Left, Center, Right };

// The columns a line runs over beyond its cell, and the room they add on each side (points
// at 100 %).
struct Overflow {
  std::uint32_t cols_left = 0, cols_right = 0;
  double left = 0, right = 0;
};
// Runs a line `width` points wide (its fitting width) over its neighbours, column by column
// away from the cell, until the line lies inside: `next(right, i)` gives the width of the
// i-th column (from 1) on that side, or nothing where the line cannot go (a value, a merged
// area, the sheet's edge). Each side stops past `limit` points.
Overflow overflow(double width, Side side, double cell_width, double indent,
                  const std::function<std::optional<double>(bool right, std::uint32_t i)>& next,
                  double limit = 20'000);

// The pieces of a line that show when it is cut: those lying whole in the window
// [0, `window`] when the line starts `start` points from the window's left edge (points at
// 100 %, fitting widths). A piece is never cut: a character with its marks, an emoji
// sequence, a shaped cluster; pieces stand left to right as the line prints, whatever its
// directions (pdf::lay_out's pieces). The whole line when it fits.
struct Shown {
  std::size_t first = 0, last = 0;  // the pieces shown, [first, last)
  std::size_t begin = 0, end = 0;   // their bytes, when they stand in typed order
  bool in_order = true;             // they do: a left-to-right stretch of the text
  double x0 = 0, x1 = 0;            // their left and right edges, points at 100 % from the line's start
};
Shown shown(std::string_view text, double start, double window, pdf::Font face, double size);
// Where a line `width` points wide starts in its cell (points at 100 % from the cell's left
// edge), as the fit places it.
double line_start(Side side, double cell_width, double indent, double width);

}  // namespace engine::cell_fit
