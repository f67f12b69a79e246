/*
 * Draws each icon from simple shapes laid out on a grid 16 units wide and high, with y growing
 * downwards. A call to paint wraps the painter and target rectangle in a G, which fits the grid to
 * a centred square, and draw then picks the shapes by icon. Shapes go to the painter in call
 * order, so later ones cover earlier ones, and many drawings rely on that to hide joins and
 * overlaps. A separate constant table ties some icons to lowercase names and serves lookups in
 * both directions.
 */
#include "ui/icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace ui::icons {
namespace {

using namespace accent;
using V = Vec2;

constexpr float kPi = std::numbers::pi_v<float>;

// Scales one channel to 45 percent and rounds half up by adding 0.5 before the floor. The largest
// input, 255, gives 114.75 and so 115, which means the cap at 255 has no effect at this factor.
std::uint8_t scale_channel(std::uint8_t v) noexcept {
  return static_cast<std::uint8_t>(std::min(255.0f, std::floor(static_cast<float>(v) * 0.45f + 0.5f)));
}

// Estimates the width instead of measuring it, at 0.55 of the size per character. Bytes of the
// form 10xxxxxx continue a UTF-8 sequence and are skipped, so the two bytes of a Greek capital
// sigma count as one character. Two characters at size 10 come to 11.
float glyph_width(std::string_view s, float size) {
  float n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) n += 1;
  return n * size * 0.55f;
}

// Shared drawings, kept apart so the icons that reuse them draw the same shapes.
void page(G& g, Color c) { g.rect(kWhite, c, 3, 1.5f, 10, 13); }
// Draws the lines alone, without a sheet under them, so the caller must draw its page outline
// itself.
void page_lines(G& g, Color m) {
  for (float y : {5.0f, 8.0f, 11.0f}) g.stroke({{5, y}, {11, y}}, m);
}
void grid3(G& g, Color c) {
  g.rect(std::nullopt, c, 2, 2, 12, 12);
  // The frame runs from 2 to 14, so lines at 6 and 10 cut it into three equal steps of 4 units
  // each way.
  for (float p : {6.0f, 10.0f}) {
    g.stroke({{p, 2}, {p, 14}}, c);
    g.stroke({{2, p}, {14, p}}, c);
  }
}
void magnifier(G& g, Color c) {
  g.ring(6.5f, 6.5f, 4, c);
  // The handle starts about 4.24 units from the ring's centre (3 across and 3 down), just outside
  // the radius of 4, so it touches the lens without running into it.
  g.line({{9.5f, 9.5f}, {14, 14}}, c, 1.6f);
}
void bars(G& g, Color c) {
  g.stroke({{1.5f, 14}, {14.5f, 14}}, c);
  // Each bar's top and height add up to 14, the height of the baseline: 8 + 6, 3 + 11 and 6 + 8.
  // Changing a bar's top means changing its height as well, or it will float above the axis or
  // cross it.
  g.rect(kBlue, std::nullopt, 3, 8, 3, 6);
  g.rect(kGreen, std::nullopt, 6.5f, 3, 3, 11);
  g.rect(kOrange, std::nullopt, 10, 6, 3, 8);
}
void line_chart(G& g, Color m) {
  g.stroke({{1.5f, 14}, {14.5f, 14}}, m);
  g.line({{2, 12}, {5.5f, 7}, {9, 9.5f}, {14, 3}}, kBlue, 1.5f);
}
void border_grid(G& g, Color c) {
  g.rect(std::nullopt, c, 2.5f, 2.5f, 11, 11);
  g.stroke({{8, 2.5f}, {8, 13.5f}}, c);
  g.stroke({{2.5f, 8}, {13.5f, 8}}, c);
}
void cell_sheet(G& g, Color m) {
  g.rect(kWhite, m, 2, 3, 12, 10);
  g.stroke({{2, 6.5f}, {14, 6.5f}}, m);
  g.stroke({{2, 10}, {14, 10}}, m);
  g.stroke({{6, 3}, {6, 13}}, m);
}
void table(G& g, Color c, Color m, Color header) {
  g.rect(kWhite, c, 2, 3, 12, 10);
  // The header band is inset by half a unit so the frame stays visible round it. It ends at 3.5 +
  // 2.5 = 6, which is where the two column lines below begin.
  g.rect(header, std::nullopt, 2.5f, 3.5f, 11, 2.5f);
  g.stroke({{2.5f, 9.5f}, {13.5f, 9.5f}}, m);
  g.stroke({{6, 6}, {6, 13}}, m);
  g.stroke({{10, 6}, {10, 13}}, m);
}
// Takes 0 for left and 1 for centre; any other value aligns right. Lines alternate between 12 and
// 8 units wide, and only the short ones show the alignment: they start at 2, 4 or 6, while the
// long ones start at 2 in all three cases.
void four_lines(G& g, Color c, int align) {
  for (int i = 0; i < 4; ++i) {
    float y = 3.5f + static_cast<float>(i) * 3;
    bool shorter = i % 2 == 1;
    float w = shorter ? 8 : 12;
    float x0 = align == 0 ? 2 : align == 1 ? 8 - w / 2 : 14 - w;
    g.stroke({{x0, y}, {x0 + w, y}}, c);
  }
}
// Draws three upright strokes 5 units tall at x 4.5, 8 and 11.5. The caller sets the vertical
// alignment through y0 alone: 5.5 gives strokes from 5.5 to 10.5, centred on the middle of the
// grid at 8.
void three_short(G& g, Color c, float y0) {
  for (int i = 0; i < 3; ++i) {
    float x = 4.5f + static_cast<float>(i) * 3.5f;
    g.stroke({{x, y0}, {x, y0 + 5}}, c);
  }
}
// The two middle lines start at 7 instead of 2 to leave room for the triangle, which spans 2 to
// 5.5. Only the triangle depends on the direction: it points right for an increase and left for a
// decrease.
void indent(G& g, Color c, bool increase) {
  g.stroke({{2, 3}, {14, 3}}, c);
  g.stroke({{7, 6.5f}, {14, 6.5f}}, c);
  g.stroke({{7, 10}, {14, 10}}, c);
  g.stroke({{2, 13.5f}, {14, 13.5f}}, c);
  if (increase)
    g.poly({{2, 6}, {5.5f, 8.25f}, {2, 10.5f}}, kBlue);
  else
    g.poly({{5.5f, 6}, {2, 8.25f}, {5.5f, 10.5f}}, kBlue);
}
// The shaft stops 2 units above the tip, while the head begins 2.5 units above it. That half unit
// of overlap avoids a gap between them: for y1 = 14 the shaft ends at 12 and the head starts at
// 11.5.
void arrow_down(G& g, float x, float y0, float y1) {
  g.stroke({{x, y0}, {x, y1 - 2}}, kBlue);
  g.poly({{x - 2, y1 - 2.5f}, {x + 2, y1 - 2.5f}, {x, y1}}, kBlue);
}
// The arrow points down in both orders; only the letters change places, so the icon reads as the
// sequence from top to bottom.
void sort_az(G& g, Color c, bool descending, float size) {
  g.text(descending ? "Z" : "A", c, false, false, 4.5f, 4.5f, size);
  g.text(descending ? "A" : "Z", c, false, false, 4.5f, 11.5f, size);
  arrow_down(g, 11, 2, 14);
}
// The bracket starts at y 4, which keeps the top left corner free for the plus or minus sign that
// the group and ungroup icons add afterwards.
void bracket_group(G& g, Color c, Color m) {
  g.line({{5, 4}, {3.5f, 4}, {3.5f, 14}, {5, 14}}, c, 1.15f);
  for (float y : {6.0f, 9.0f, 12.0f}) g.stroke({{7, y}, {14, y}}, m);
}
// The tail goes first, in the outline colour, because the body reaches down to 11.5 and then
// covers the tail's upper edge at 11. Drawn the other way round, the tail would cut into the
// body's outline.
void bubble(G& g, Color c, Color fill) {
  g.poly({{4, 11}, {3, 14.5f}, {7.5f, 11}}, c);
  g.rect(fill, c, 1.5f, 2, 13, 9.5f);
}
// The sheet is filled white, not just outlined, so it hides whatever was drawn behind it; the page
// count icon depends on this.
void page_number(G& g, Color c) {
  page(g, c);
  g.text("#", kBlue, true, false, 8, 8, 8);
}

// The caller's colour is used for the main strokes and its muted form for secondary ones, while
// accents keep their fixed colours whatever is passed in. The switch has no default, so a value
// without a case draws nothing. Several icons share one case on purpose or by label grouping, and
// changing such a drawing changes all of them.
void draw(G& g, Icon icon, Color c) {
  const Color m = muted(c);
  switch (icon) {
    case Icon::Paste:
      g.rect(kTan, std::nullopt, 3, 2.5f, 9, 12);
      g.rect(kGrey, std::nullopt, 5, 1.5f, 5, 2.5f);
      // This sheet must follow the board, because its white fill is what covers the board's lower
      // right part.
      g.rect(kWhite, c, 6.5f, 6, 7.5f, 9);
      for (float y : {8.5f, 10.5f, 12.5f}) g.stroke({{8, y}, {12.5f, y}}, m);
      break;
    case Icon::Cut:
      g.ring(4.5f, 12, 2, c);
      g.ring(11.5f, 12, 2, c);
      g.stroke({{5.5f, 10.3f}, {11, 1.5f}}, c);
      g.stroke({{10.5f, 10.3f}, {5, 1.5f}}, c);
      break;
    case Icon::Copy:
      g.rect(kWhite, c, 2, 1.5f, 8, 10);
      // The second sheet overlaps the first between x 6 and 10, and its white fill hides the first
      // sheet's edges there. Swapping the two calls would put the back sheet in front.
      g.rect(kWhite, c, 6, 4.5f, 8, 10);
      break;
    case Icon::FormatPainter:
      g.rect(kYellow, c, 2, 1.5f, 11, 4.5f);
      g.line({{13, 4}, {14.5f, 4}, {14.5f, 8}, {8, 8}, {8, 10}}, c, 1.15f);
      g.rect(c, std::nullopt, 6.8f, 10, 2.4f, 5);
      break;
    case Icon::Bold: g.text("B", c, true, false, 8, 8.5f, 12); break;
    case Icon::Italic: g.text("I", c, false, true, 8, 8.5f, 12); break;
    case Icon::Underline:
      g.text("U", c, false, false, 8, 7.5f, 11);
      g.stroke({{4, 14}, {12, 14}}, c);
      break;
    case Icon::Strikethrough:
      g.text("ab", c, false, false, 8, 8, 10);
      g.stroke({{2.5f, 8.5f}, {13.5f, 8.5f}}, c);
      break;
    case Icon::BorderBottom:
      // The whole grid is laid down muted first so that the one strong edge drawn over it stands
      // out.
      border_grid(g, m);
      g.line({{2, 13.5f}, {14, 13.5f}}, c, 1.6f);
      break;
    case Icon::BorderAll:
      border_grid(g, m);
      border_grid(g, c);
      break;
    case Icon::BorderNone:
      // Six positions 2.2 units apart run from 2.5 to 13.5, and each places a dot on all four
      // edges. The corner dots are therefore painted twice.
      for (float p : {2.5f, 4.7f, 6.9f, 9.1f, 11.3f, 13.5f}) {
        g.disc(p, 2.5f, 0.4f, m);
        g.disc(p, 13.5f, 0.4f, m);
        g.disc(2.5f, p, 0.4f, m);
        g.disc(13.5f, p, 0.4f, m);
      }
      break;
    case Icon::BorderOutside:
    case Icon::BorderThickBox: {
      g.stroke({{8, 2.5f}, {8, 13.5f}}, m);
      g.stroke({{2.5f, 8}, {13.5f, 8}}, m);
      float w = icon == Icon::BorderOutside ? 1.2f : 2.2f;
      // The first corner is repeated at the end so that the stroke comes back round to where it
      // began; without it the left side would be missing.
      g.line({{2.5f, 2.5f}, {13.5f, 2.5f}, {13.5f, 13.5f}, {2.5f, 13.5f}, {2.5f, 2.5f}}, c, w);
      break;
    }
    case Icon::FillColor:
      g.poly({{3, 7}, {8, 2}, {13, 7}, {8, 12}}, kWhite);
      // poly only fills, so the outline has to be a separate line over the same corners, drawn
      // after the fill.
      g.line({{3, 7}, {8, 2}, {13, 7}, {8, 12}, {3, 7}}, c, 1.1f);
      g.disc(13.5f, 10, 1.2f, c);
      break;
    case Icon::FontColor: g.text("A", c, false, false, 8, 7, 11); break;
    case Icon::AlignTop:
      g.stroke({{2, 2}, {14, 2}}, m);
      three_short(g, c, 4);
      break;
    case Icon::AlignMiddle: three_short(g, c, 5.5f); break;
    case Icon::AlignBottom:
      three_short(g, c, 7);
      g.stroke({{2, 14}, {14, 14}}, m);
      break;
    case Icon::AlignLeft: four_lines(g, c, 0); break;
    case Icon::AlignCenter: four_lines(g, c, 1); break;
    case Icon::AlignRight: four_lines(g, c, 2); break;
    case Icon::Orientation:
      g.text("ab", c, false, false, 6, 9, 8.5f);
      g.stroke({{9, 12}, {14, 2.5f}}, kBlue);
      g.poly({{14.5f, 1.5f}, {15, 5.5f}, {11.8f, 3.8f}}, kBlue);
      break;
    case Icon::IndentDecrease: indent(g, c, false); break;
    case Icon::IndentIncrease: indent(g, c, true); break;
    case Icon::WrapText:
      g.stroke({{2, 4}, {14, 4}}, c);
      g.stroke({{2, 8}, {12, 8}}, c);
      // The last argument of curve is a width in painter units, passed on unscaled, unlike the
      // factor given to line.
      g.curve({12, 8}, {15, 8}, {15, 12}, {11, 12}, kBlue, 1.1f);
      g.poly({{9, 12}, {11.5f, 10.5f}, {11.5f, 13.5f}}, kBlue);
      g.stroke({{2, 12}, {7, 12}}, c);
      break;
    case Icon::MergeCenter:
      g.rect(std::nullopt, c, 1.5f, 3, 13, 10);
      g.stroke({{4.5f, 8}, {11.5f, 8}}, kBlue);
      g.poly({{3, 8}, {5.5f, 6}, {5.5f, 10}}, kBlue);
      g.poly({{13, 8}, {10.5f, 6}, {10.5f, 10}}, kBlue);
      break;
    case Icon::Accounting: g.text("$", c, false, false, 8, 8.5f, 12); break;
    case Icon::Percent: g.text("%", c, false, false, 8, 8.5f, 11); break;
    case Icon::Comma: g.text(",", c, true, false, 8, 7, 14); break;
    case Icon::DecimalIncrease:
      g.text(".0", c, false, false, 5, 5, 6.5f);
      g.text(".00", c, false, false, 10, 11, 6.5f);
      g.stroke({{2, 12}, {5, 12}}, kBlue);
      g.poly({{1, 12}, {2.8f, 10.6f}, {2.8f, 13.4f}}, kBlue);
      break;
    case Icon::DecimalDecrease:
      g.text(".00", c, false, false, 6, 5, 6.5f);
      g.text(".0", c, false, false, 11, 11, 6.5f);
      g.stroke({{2, 14}, {5, 14}}, kBlue);
      g.poly({{7, 14}, {5.2f, 12.6f}, {5.2f, 15.4f}}, kBlue);
      break;
    case Icon::ConditionalFormat:
      g.rect(kWhite, m, 1.5f, 1.5f, 13, 13);
      // The bars grow by 2.5 units each, 4, 6.5 and 9, and sit 3.4 units apart, so their left ends
      // line up like values in a column.
      g.rect(kRed, std::nullopt, 3.5f, 3.5f, 4, 2.2f);
      g.rect(kYellow, std::nullopt, 3.5f, 6.9f, 6.5f, 2.2f);
      g.rect(kBlue, std::nullopt, 3.5f, 10.3f, 9, 2.2f);
      break;
    case Icon::FormatAsTable:
      g.rect(kWhite, m, 2, 2.5f, 12, 11);
      g.rect(kBlue, std::nullopt, 2.5f, 3, 11, 2.5f);
      g.rect(kLightBlue, std::nullopt, 2.5f, 8, 11, 2.5f);
      g.stroke({{6, 5.5f}, {6, 13}}, m);
      g.stroke({{10, 5.5f}, {10, 13}}, m);
      break;
    case Icon::CellStyles:
      g.rect(kLightGreen, m, 1.5f, 2.5f, 6, 11);
      g.rect(kLightRed, m, 8.5f, 2.5f, 6, 11);
      g.stroke({{3, 8}, {6, 8}}, kGreen);
      g.stroke({{10, 8}, {13, 8}}, kRed);
      break;
    case Icon::InsertCells:
      cell_sheet(g, m);
      // Covers exactly the middle row to the right of the first column as cell_sheet lays it out:
      // from 6 to 14 across and 6.5 to 10 down. If the sheet's lines move, this rectangle must
      // move with them.
      g.rect(kLightBlue, kBlue, 6, 6.5f, 8, 3.5f);
      g.line({{1, 8.2f}, {4.5f, 8.2f}}, kGreen, 1.6f);
      g.line({{2.75f, 6.5f}, {2.75f, 10}}, kGreen, 1.6f);
      break;
    case Icon::DeleteCells:
      cell_sheet(g, m);
      g.line({{8, 6}, {13, 11}}, kRed, 1.6f);
      g.line({{13, 6}, {8, 11}}, kRed, 1.6f);
      break;
    case Icon::FormatCells:
      cell_sheet(g, m);
      // Inset by half a unit from the cell lines at 6, 6.5 and 10, so the fill leaves the sheet's
      // grid visible.
      g.rect(kLightBlue, std::nullopt, 6.5f, 7, 7, 2.5f);
      break;
    case Icon::Sum: g.text("\xCE\xA3", c, false, false, 8, 8, 13); break;
    case Icon::FillDown:
      g.rect(kWhite, m, 2, 1.5f, 12, 13);
      arrow_down(g, 8, 3, 13);
      break;
    case Icon::Eraser:
      g.poly({{2, 10}, {8, 3}, {12, 7}, {6, 14}}, kPink);
      g.poly({{8, 3}, {10, 1}, {14, 5}, {12, 7}}, kPlum);
      break;
    case Icon::SortFilter:
      g.text("A", c, false, false, 3.5f, 4.5f, 6);
      g.text("Z", c, false, false, 3.5f, 11.5f, 6);
      arrow_down(g, 7.5f, 2, 14);
      g.poly({{10, 5}, {15, 5}, {13, 8.5f}, {13, 12}, {12, 11.5f}, {12, 8.5f}}, m);
      break;
    case Icon::Find:
    case Icon::Zoom:
    case Icon::Search: magnifier(g, c); break;
    case Icon::Undo:
      g.curve({4, 7}, {9, 3}, {15, 6}, {12, 12.5f}, c, 1.2f);
      g.poly({{2.5f, 7.5f}, {6.5f, 4.5f}, {6.5f, 9.5f}}, c);
      break;
    case Icon::Redo:
      // A mirror image of the undo arrow: each x becomes 16 - x, so 4, 9, 15, 12 turn into 12, 7,
      // 1, 4, and the arrowhead follows the same rule. Keep the two in step when changing either.
      g.curve({12, 7}, {7, 3}, {1, 6}, {4, 12.5f}, c, 1.2f);
      g.poly({{13.5f, 7.5f}, {9.5f, 4.5f}, {9.5f, 9.5f}}, c);
      break;
    case Icon::Save:
      g.rect(std::nullopt, c, 2, 2, 12, 12);
      g.rect(c, std::nullopt, 5, 2, 6, 4);
      g.rect(std::nullopt, c, 4.5f, 9, 7, 5);
      break;
    case Icon::Home:
      g.line({{1.5f, 8}, {8, 2}, {14.5f, 8}}, c, 1.2f);
      g.line({{3.5f, 6.5f}, {3.5f, 14}, {12.5f, 14}, {12.5f, 6.5f}}, c, 1.2f);
      break;
    case Icon::More:
      for (float x : {4.0f, 8.0f, 12.0f}) g.disc(x, 8, 1, c);
      break;
    case Icon::ChevronDown: g.line({{4, 6}, {8, 10}, {12, 6}}, c, 1.2f); break;
    case Icon::ChevronUp: g.line({{4, 10}, {8, 6}, {12, 10}}, c, 1.2f); break;
    case Icon::ChevronLeft: g.line({{10, 4}, {6, 8}, {10, 12}}, c, 1.2f); break;
    case Icon::ChevronRight: g.line({{6, 4}, {10, 8}, {6, 12}}, c, 1.2f); break;
    case Icon::Close:
      g.line({{4, 4}, {12, 12}}, c, 1.3f);
      g.line({{12, 4}, {4, 12}}, c, 1.3f);
      break;
    case Icon::Check: g.line({{3, 8.5f}, {6.5f, 12}, {13, 4.5f}}, c, 1.3f); break;
    case Icon::Fx: g.text("fx", c, false, true, 8, 8, 10.5f); break;
    case Icon::Plus:
      g.line({{8, 3}, {8, 13}}, c, 1.3f);
      g.line({{3, 8}, {13, 8}}, c, 1.3f);
      break;
    case Icon::Minus: g.line({{3, 8}, {13, 8}}, c, 1.3f); break;
    case Icon::ViewNormal:
    case Icon::Grid:
    case Icon::PrintTitles: grid3(g, c); break;
    case Icon::ViewPageLayout:
    case Icon::PaperSize:
      // Outlined only, so the background shows through, unlike the white sheet that page draws
      // with the same dimensions.
      g.rect(std::nullopt, c, 3, 1.5f, 10, 13);
      page_lines(g, m);
      break;
    case Icon::PageBreak:
      g.rect(std::nullopt, c, 3, 1.5f, 10, 13);
      // Reaches 1.5 units past the page on both sides so that it reads as a cut across the sheet
      // and not as a line of its content.
      g.line({{1.5f, 8}, {14.5f, 8}}, kBlue, 1.6f);
      break;
    case Icon::Table: table(g, c, m, kBlue); break;
    case Icon::PivotTable:
      table(g, c, m, kGreen);
      g.poly({{9, 13}, {13.5f, 13}, {13.5f, 8.5f}}, kOrange);
      break;
    case Icon::Chart:
    case Icon::ColumnChart: bars(g, c); break;
    case Icon::LineChart:
    case Icon::Sparkline: line_chart(g, m); break;
    case Icon::PieChart:
      g.disc(8, 8, 6, kBlue);
      {
        // The slice is built point by point because its arc is computed, and poly accepts only a
        // braced list. The points go straight to the painter, so each has to be converted with at
        // first.
        std::vector<Vec2> pts{g.at(8, 8)};
        for (int i = 0; i <= 8; ++i) {
          float a = static_cast<float>(i) / 8 * kPi / 2;
          // The arc is centred on (8.8, 7.2) while the tip stays at the pie's centre, which pushes
          // the slice 0.8 units up and to the right. It runs clockwise through nine points, from
          // (8.8, 1.2) at the top to (14.8, 7.2) at the right.
          pts.push_back(g.at(8.8f + 6 * std::sin(a), 7.2f - 6 * std::cos(a)));
        }
        g.painter.path(std::move(pts), true, kOrange, {});
      }
      break;
    case Icon::Scatter:
      g.line({{2, 1.5f}, {2, 14}, {14.5f, 14}}, c, 1.15f);
      for (auto p : std::array<V, 5>{{{5, 10}, {7, 7}, {9, 9}, {11, 5}, {13, 3}}}) g.disc(p.x, p.y, 1.1f, kBlue);
      break;
    case Icon::Picture:
      g.rect(kLightBlue, c, 1.5f, 2.5f, 13, 11);
      g.poly({{2, 13}, {6, 7}, {9, 11}, {11, 9}, {14, 13}}, kGreen);
      g.disc(11, 5.5f, 1.5f, kYellow);
      break;
    case Icon::Shapes:
      g.disc(6, 6, 4.5f, kBlue);
      g.rect(kOrange, std::nullopt, 7, 7, 7.5f, 7.5f);
      break;
    case Icon::Link:
      g.rect(std::nullopt, c, 1.5f, 8, 6, 5);
      g.rect(std::nullopt, c, 8.5f, 3, 6, 5);
      g.stroke({{5, 10}, {11, 6}}, c);
      break;
    case Icon::Comment: bubble(g, c, kWhite); break;
    case Icon::Note: bubble(g, c, kPaleYellow); break;
    case Icon::Text:
      g.rect(std::nullopt, c, 2, 2, 12, 12);
      g.text("A", c, false, false, 8, 8, 8);
      break;
    case Icon::Symbol: g.text("\xCE\xA9", c, false, false, 8, 8, 12); break;
    case Icon::Checkbox:
      g.rect(std::nullopt, c, 2, 2, 12, 12);
      g.line({{4.5f, 8}, {7, 10.5f}, {11.5f, 5.5f}}, c, 1.4f);
      break;
    case Icon::InsertFunction: g.text("fx", c, false, true, 8, 8, 11); break;
    case Icon::Name:
      g.rect(std::nullopt, c, 1.5f, 4, 13, 8);
      g.text("ab", c, false, false, 8, 8, 8);
      break;
    case Icon::Trace:
      g.disc(3.5f, 12.5f, 1.5f, kBlue);
      g.disc(8, 8, 1.5f, kBlue);
      g.stroke({{3.5f, 12.5f}, {13, 3}}, kBlue);
      g.poly({{14, 2}, {13.5f, 6}, {10, 2.5f}}, kBlue);
      break;
    case Icon::Calculator:
      g.rect(std::nullopt, c, 3, 1.5f, 10, 13);
      g.rect(m, std::nullopt, 4.5f, 3, 7, 3);
      for (float y : {8.5f, 11.5f})
        for (float x : {5.5f, 8.0f, 10.5f}) g.disc(x, y, 0.8f, c);
      break;
    case Icon::Filter: g.poly({{2, 3}, {14, 3}, {9.5f, 8.5f}, {9.5f, 13.5f}, {6.5f, 12}, {6.5f, 8.5f}}, c); break;
    case Icon::SortAscending: sort_az(g, c, false, 6.5f); break;
    case Icon::SortDescending: sort_az(g, c, true, 6.5f); break;
    case Icon::RemoveDuplicates:
      g.rect(kWhite, c, 1.5f, 2.5f, 10, 4);
      g.rect(kWhite, c, 3.5f, 7, 10, 4);
      g.line({{10, 10.5f}, {14, 14.5f}}, kRed, 1.4f);
      g.line({{14, 10.5f}, {10, 14.5f}}, kRed, 1.4f);
      break;
    case Icon::TextToColumns:
      g.rect(std::nullopt, c, 1.5f, 2, 4.5f, 12);
      g.rect(std::nullopt, c, 10, 2, 4.5f, 12);
      g.poly({{6.8f, 5.5f}, {9.2f, 8}, {6.8f, 10.5f}}, kBlue);
      break;
    case Icon::Validation:
      g.rect(std::nullopt, c, 2, 2, 12, 12);
      g.line({{4.5f, 8}, {7, 10.5f}, {11.5f, 5.5f}}, kGreen, 1.4f);
      break;
    case Icon::Group:
      bracket_group(g, c, m);
      g.text("+", kBlue, true, false, 3, 2.5f, 6);
      break;
    case Icon::Ungroup:
      bracket_group(g, c, m);
      // The three bytes are the UTF-8 form of the minus sign, which glyph_width counts as one
      // character, so it is centred just as the plus sign is.
      g.text("\xE2\x88\x92", kBlue, true, false, 3, 2.5f, 6);
      break;
    case Icon::Subtotal:
      bracket_group(g, c, m);
      g.text("\xCE\xA3", kBlue, true, false, 11, 13, 6);
      break;
    case Icon::Lock:
      g.line({{5, 7}, {5, 4.5f}, {8, 2}, {11, 4.5f}, {11, 7}}, c, 1.2f);
      // The body's top edge is at 7, where both legs of the shackle end, and it is drawn second so
      // that it covers their ends.
      g.rect(kYellow, c, 3, 7, 10, 7.5f);
      break;
    case Icon::Spelling:
      g.text("abc", c, false, false, 7, 6, 7);
      g.line({{4, 11.5f}, {6.5f, 14}, {12.5f, 9}}, kGreen, 1.4f);
      break;
    case Icon::FreezePanes:
      g.rect(std::nullopt, c, 2, 2, 12, 12);
      g.rect(kLightBlue, std::nullopt, 2.5f, 2.5f, 11, 3);
      g.rect(kLightBlue, std::nullopt, 2.5f, 2.5f, 3, 11);
      // The two shaded strips end at 2.5 + 3 = 5.5, and the blue lines run along exactly that
      // edge.
      g.line({{5.5f, 2}, {5.5f, 14}}, kBlue, 1.2f);
      g.line({{2, 5.5f}, {14, 5.5f}}, kBlue, 1.2f);
      break;
    case Icon::Theme:
      g.rect(kBlue, std::nullopt, 2, 2, 5.5f, 5.5f);
      g.rect(kOrange, std::nullopt, 8.5f, 2, 5.5f, 5.5f);
      g.rect(kGreen, std::nullopt, 2, 8.5f, 5.5f, 5.5f);
      g.rect(kPurple, std::nullopt, 8.5f, 8.5f, 5.5f, 5.5f);
      break;
    case Icon::Margins:
      g.rect(std::nullopt, c, 3, 1.5f, 10, 13);
      // Leaves 2 units free on all four sides of the page, which spans 3 to 13 across and 1.5 to
      // 14.5 down.
      g.rect(std::nullopt, kBlue, 5, 3.5f, 6, 9);
      break;
    case Icon::PageOrientation:
      g.rect(std::nullopt, c, 2, 1.5f, 8, 11);
      g.rect(kWhite, kBlue, 5, 7, 10, 7);
      break;
    case Icon::RightToLeft:
      g.rect(std::nullopt, c, 2, 1.5f, 12, 8);
      g.stroke({{2, 5.5f}, {14, 5.5f}}, m);
      g.stroke({{8, 1.5f}, {8, 9.5f}}, m);
      g.stroke({{5, 12.5f}, {14, 12.5f}}, kBlue);
      g.poly({{2, 12.5f}, {5, 10.5f}, {5, 14.5f}}, kBlue);
      break;
    case Icon::PrintArea:
      g.rect(std::nullopt, m, 3, 1.5f, 10, 13);
      g.line({{4.5f, 4}, {11.5f, 4}, {11.5f, 10}, {4.5f, 10}, {4.5f, 4}}, kBlue, 1.4f);
      break;
    case Icon::Console:
      g.rect(std::nullopt, c, 1.5f, 2.5f, 13, 11);
      g.line({{4, 6}, {6.5f, 8}, {4, 10}}, kGreen, 1.15f);
      g.stroke({{8, 10.5f}, {12, 10.5f}}, c);
      break;
    case Icon::Pen:
      g.poly({{4, 10}, {11, 3}, {13, 5}, {6, 12}}, kBlue);
      g.poly({{4, 10}, {6, 12}, {3, 13}}, kBlue);
      g.stroke({{2, 14.5f}, {6, 14.5f}}, c);
      break;
    case Icon::Share:
      g.line({{2.5f, 8}, {2.5f, 14}, {13.5f, 14}, {13.5f, 8}}, c, 1.2f);
      g.line({{8, 11}, {8, 2}}, c, 1.2f);
      g.line({{5, 5}, {8, 2}, {11, 5}}, c, 1.2f);
      break;
    case Icon::Settings:
      g.ring(8, 8, 5, c);
      g.disc(8, 8, 2, c);
      break;
    case Icon::DarkMode: {
      g.ring(8, 8, 5.5f, c);
      std::vector<Vec2> pts;
      for (int i = 0; i <= 12; ++i) {
        // The angle runs from minus to plus a quarter turn, so the 13 points trace the right half
        // of the ring from (8, 2.5) through (13.5, 8) to (8, 13.5). The straight edge down the
        // middle comes from closing the shape.
        float a = (static_cast<float>(i) / 12 - 0.5f) * kPi;
        pts.push_back(g.at(8 + 5.5f * std::cos(a), 8 + 5.5f * std::sin(a)));
      }
      g.painter.path(std::move(pts), true, c, {});
      break;
    }
    case Icon::Book:
      g.rect(kGreen, std::nullopt, 1.5f, 1.5f, 13, 13);
      g.rect(kWhite, std::nullopt, 4, 4, 8, 8);
      g.stroke({{4, 8}, {12, 8}}, kGreen);
      g.stroke({{8, 4}, {8, 12}}, kGreen);
      break;
    case Icon::Folder:
      g.poly({{1.5f, 3}, {6, 3}, {7.5f, 4.5f}, {14.5f, 4.5f}, {14.5f, 13.5f}, {1.5f, 13.5f}}, kYellow);
      break;
    case Icon::Header:
      g.rect(std::nullopt, c, 3, 1.5f, 10, 13);
      g.rect(kBlue, std::nullopt, 3.5f, 2, 9, 2.5f);
      g.stroke({{5, 8}, {11, 8}}, m);
      g.stroke({{5, 11}, {11, 11}}, m);
      break;
    case Icon::Footer:
      g.rect(std::nullopt, c, 3, 1.5f, 10, 13);
      g.stroke({{5, 5}, {11, 5}}, m);
      g.stroke({{5, 8}, {11, 8}}, m);
      g.rect(kBlue, std::nullopt, 3.5f, 11.5f, 9, 2.5f);
      break;
    case Icon::PageNumber: page_number(g, c); break;
    case Icon::PageCount:
      // The rear sheet is offset 2 units right and 1 up, and has to be drawn first so that the
      // white front page covers all but its top and right edges.
      g.rect(std::nullopt, m, 5, 0.5f, 10, 13);
      page_number(g, c);
      break;
    case Icon::Calendar:
      g.rect(kWhite, c, 1.5f, 2, 13, 12);
      g.rect(kBlue, std::nullopt, 2, 2.5f, 12, 2.5f);
      for (auto p : std::array<V, 5>{{{3.5f, 7}, {7, 7}, {10.5f, 7}, {3.5f, 10.5f}, {7, 10.5f}}})
        g.rect(c, std::nullopt, p.x, p.y, 2, 2);
      break;
    case Icon::Clock:
      // ring takes its width unscaled, so it is passed through width here to let the rim thicken
      // with the icon as strokes made by line do.
      g.ring(8, 8, 6, c, g.width(1.15f));
      // Both hands are one stroke that bends at the centre, (8, 8).
      g.stroke({{8, 4.5f}, {8, 8}, {10.8f, 9.6f}}, kBlue);
      break;
    case Icon::Document:
      g.poly({{3, 1.5f}, {10, 1.5f}, {13, 4.5f}, {13, 14.5f}, {3, 14.5f}}, kWhite);
      g.line({{3, 1.5f}, {10, 1.5f}, {13, 4.5f}, {13, 14.5f}, {3, 14.5f}, {3, 1.5f}}, c, 1);
      g.stroke({{5, 8}, {11, 8}}, kBlue);
      g.stroke({{5, 11}, {11, 11}}, m);
      break;
    case Icon::Back:
      g.ring(8, 8, 6.5f, c);
      g.line({{11.5f, 8}, {4.5f, 8}}, c, 1.2f);
      g.line({{7.5f, 5}, {4.5f, 8}, {7.5f, 11}}, c, 1.2f);
      break;
    case Icon::NewFile:
      g.line({{3, 1.5f}, {10, 1.5f}, {13, 4.5f}, {13, 14.5f}, {3, 14.5f}, {3, 1.5f}}, c, 1.1f);
      g.line({{10, 1.5f}, {10, 4.5f}, {13, 4.5f}}, c, 1.1f);
      break;
    case Icon::Open:
      g.line({{1.5f, 13}, {1.5f, 3}, {6, 3}, {7.5f, 4.5f}, {12.5f, 4.5f}, {12.5f, 7}}, c, 1.1f);
      g.line({{1.5f, 13}, {4, 7}, {15, 7}, {12.5f, 13}, {1.5f, 13}}, c, 1.1f);
      break;
    case Icon::Info:
      g.ring(8, 8, 6.5f, c);
      g.stroke({{8, 7}, {8, 11.5f}}, c);
      g.disc(8, 4.8f, 0.9f, c);
      break;
    case Icon::Print:
      g.line({{5, 5}, {5, 1.5f}, {11, 1.5f}, {11, 5}}, c, 1.1f);
      g.line({{1.5f, 11}, {1.5f, 5}, {14.5f, 5}, {14.5f, 11}, {1.5f, 11}}, c, 1.1f);
      g.line({{5, 9}, {5, 14.5f}, {11, 14.5f}, {11, 9}}, c, 1.1f);
      g.disc(12.5f, 7, 0.6f, c);
      break;
  }
}

struct GalleryEntry {
  std::string_view name;
  Icon icon;
};
// The size is written out here and again for kGalleryNames, so both must change when a row is
// added. Names are unique and so are icons, which lets a name from gallery_name lead back to the
// same icon through from_gallery_name.
constexpr std::array<GalleryEntry, 30> kGallery{{
    {"check", Icon::Check},       {"close", Icon::Close},          {"plus", Icon::Plus},
    {"minus", Icon::Minus},       {"chart", Icon::Chart},          {"line chart", Icon::LineChart},
    {"pie chart", Icon::PieChart}, {"scatter", Icon::Scatter},     {"table", Icon::Table},
    {"sum", Icon::Sum},           {"filter", Icon::Filter},        {"lock", Icon::Lock},
    {"comment", Icon::Comment},   {"note", Icon::Note},            {"picture", Icon::Picture},
    {"book", Icon::Book},         {"folder", Icon::Folder},        {"search", Icon::Search},
    {"calculator", Icon::Calculator}, {"link", Icon::Link},        {"pen", Icon::Pen},
    {"share", Icon::Share},       {"settings", Icon::Settings},    {"home", Icon::Home},
    {"save", Icon::Save},         {"theme", Icon::Theme},          {"shapes", Icon::Shapes},
    {"text", Icon::Text},         {"trace", Icon::Trace},          {"validation", Icon::Validation},
}};
// Built at compile time into static storage, so the span that gallery_names returns stays valid
// for the whole run of the program.
constexpr std::array<std::string_view, 30> kGalleryNames = [] {
  std::array<std::string_view, 30> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = kGallery[i].name;
  return a;
}();

// Folds only the letters A to Z, independent of locale; other bytes must match exactly. The length
// test comes first and also keeps the index into b within range.
bool iequal_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lo = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    if (lo(a[i]) != lo(b[i])) return false;
  }
  return true;
}

}  // namespace

// Alpha is scaled together with the colour channels, so opaque white becomes 115 in all four.
Color muted(Color c) noexcept {
  return {scale_channel(c.r), scale_channel(c.g), scale_channel(c.b), scale_channel(c.a)};
}

// Uses the largest square that fits, centred in the rectangle, so icons keep their proportions. A
// 40 by 20 rectangle at the origin gives a square from (10, 0) to (30, 20), and one grid unit, a
// sixteenth of the side, is then 1.25.
G::G(platform::Painter& p, Rect r) noexcept : painter(p) {
  float side = std::min(r.width(), r.height());
  float cx = (r.min.x + r.max.x) / 2, cy = (r.min.y + r.max.y) / 2;
  min_ = {cx - side / 2, cy - side / 2};
  max_ = {cx + side / 2, cy + side / 2};
  unit_ = side * 0.0625f;
}

// Strokes scale with the icon only while a grid unit lies between 1 and 2, which keeps small icons
// legible and large ones from looking heavy. With a factor of 1.5, a 10 wide icon gets 1.5 and a
// 64 wide one gets 3, not 6.
float G::width(float factor) const noexcept { return factor * std::clamp(unit_, 1.0f, 2.0f); }

void G::line(std::initializer_list<Vec2> pts, Color c, float factor) {
  std::vector<Vec2> out;
  out.reserve(pts.size());
  for (auto p : pts) out.push_back(at(p.x, p.y));
  painter.path(std::move(out), false, Color{0, 0, 0, 0}, {width(factor), c});
}

void G::poly(std::initializer_list<Vec2> pts, Color c) {
  std::vector<Vec2> out;
  out.reserve(pts.size());
  for (auto p : pts) out.push_back(at(p.x, p.y));
  painter.path(std::move(out), true, c, {});
}

// Either part may be left out, and the fill goes first so the outline stays on top. The outline is
// 1 wide at any icon size and is pulled in by half of that, so it lies within the rectangle's
// edges.
void G::rect(std::optional<Color> fill, std::optional<Color> outline, float x, float y, float w, float h) {
  Rect r{at(x, y), at(x + w, y + h)};
  if (fill) painter.rect_filled(r, *fill, 1);
  if (outline) painter.rect_stroke({{r.min.x + 0.5f, r.min.y + 0.5f}, {r.max.x - 0.5f, r.max.y - 0.5f}}, {1, *outline}, 1);
}

// Centres the text on (x, y) using the estimated width, so a font with other proportions will sit
// slightly off centre. The size is in grid units: 12 at a unit of 1.25 becomes 15. Bold wins when
// both styles are asked for.
void G::text(std::string_view s, Color c, bool bold, bool italic, float x, float y, float size) {
  float pts = size * unit_;
  float w = glyph_width(s, pts);
  Vec2 centre = at(x, y);
  painter.add(platform::TextShape{{centre.x - w / 2, centre.y - pts / 2}, std::string(s), pts, c, w,
                                  bold ? "cell-bold" : italic ? "cell-italic" : "cell"});
}

void G::disc(float x, float y, float r, Color c) { painter.circle_filled(at(x, y), r * unit_, c); }

// The radius is in grid units but the width is not scaled.
void G::ring(float x, float y, float r, Color c, float w) { painter.circle_stroke(at(x, y), r * unit_, {w, c}); }

// Flattens a cubic Bézier curve into 16 straight segments. The four weights add up to 1 at each
// step; at t = 0 only a counts and at t = 1 only d, so the ends are met exactly. The control
// points are blended in grid units and converted afterwards.
void G::curve(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Color col, float w) {
  constexpr int kSteps = 16;
  std::vector<Vec2> pts;
  pts.reserve(kSteps + 1);
  for (int i = 0; i <= kSteps; ++i) {
    float t = static_cast<float>(i) / kSteps, u = 1 - t;
    float k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
    pts.push_back(at(k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y));
  }
  painter.path(std::move(pts), false, Color{0, 0, 0, 0}, {w, col});
}

void paint(platform::Painter& painter, Rect rect, Icon icon, Color colour) {
  G g(painter, rect);
  draw(g, icon, colour);
}

std::span<const std::string_view> gallery_names() noexcept { return kGalleryNames; }

// Gives nothing for an icon without a row, even when it shares a drawing with one that has a row:
// Find looks like Search but has no name.
std::optional<std::string_view> gallery_name(Icon icon) noexcept {
  for (const auto& e : kGallery)
    if (e.icon == icon) return e.name;
  return std::nullopt;
}

// Case is ignored but spaces count: "Pie Chart" is found, "piechart" is not.
std::optional<Icon> from_gallery_name(std::string_view name) noexcept {
  for (const auto& e : kGallery)
    if (iequal_ascii(e.name, name)) return e.icon;
  return std::nullopt;
}

}  // namespace ui::icons
