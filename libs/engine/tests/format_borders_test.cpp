// Border presets through Session::run: the lines each cell of a range gets from its
// place in the range, clearing with the neighbours' facing edges, and the cap.
#include "format_util.h"

using namespace engine_test;

namespace {

using model::style::BorderLine;
using model::style::BorderStyle;
using model::style::Color;

// The four edges of a cell as "LRTB" letters (a dash for no line).
std::string edges(Agent& a, std::string_view cell) {
  // Only the presence of a line counts here: a thick and a thin line give the same letter.
  // Diagonal lines have no letter, so a cell that holds nothing else reads "----".
  const auto& b = style_at(a, cell).borders;
  std::string out;
  out += b.left.style != BorderStyle::None ? 'L' : '-';
  out += b.right.style != BorderStyle::None ? 'R' : '-';
  out += b.top.style != BorderStyle::None ? 'T' : '-';
  out += b.bottom.style != BorderStyle::None ? 'B' : '-';
  return out;
}

// B2 is the top left corner of the range, C2 lies in the middle of its top row, C3 is the centre
// and D4 the bottom right corner. With "inside", B2 gets only right and bottom, because its left
// and top lie on the rim of the range, while C3 gets all four.
TEST(FormatBorders, PresetsOnB2D4) {
  struct Case {
    const char* preset;
    const char* b2;
    const char* c2;
    const char* c3;
    const char* d4;
  };
  const Case cases[] = {
      {"all", "LRTB", "LRTB", "LRTB", "LRTB"},
      {"outside", "L-T-", "--T-", "----", "-R-B"},
      {"thickOutside", "L-T-", "--T-", "----", "-R-B"},
      {"inside", "-R-B", "LR-B", "LRTB", "L-T-"},
      {"insideHorizontal", "---B", "---B", "--TB", "--T-"},
      {"insideVertical", "-R--", "LR--", "LR--", "L---"},
      {"top", "--T-", "--T-", "----", "----"},
      {"bottom", "----", "----", "----", "---B"},
      {"left", "L---", "----", "----", "----"},
      {"right", "----", "----", "----", "-R--"},
      {"topBottom", "--T-", "--T-", "----", "---B"},
      {"topThickBottom", "--T-", "--T-", "----", "---B"},
      {"diagonalUp", "----", "----", "----", "----"},
      {"Outside", "----", "----", "----", "----"},  // presets are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    Agent a;
    a.ok("home.borders", {{"range", "B2:D4"}, {"preset", c.preset}, {"style", "medium"}});
    EXPECT_EQ(edges(a, "B2"), c.b2);
    EXPECT_EQ(edges(a, "C2"), c.c2);
    EXPECT_EQ(edges(a, "C3"), c.c3);
    EXPECT_EQ(edges(a, "D4"), c.d4);
    // A2 and B1 touch the range from outside. Drawing a preset writes only the range's own cells,
    // so A2 stays bare even where B2 has a left line.
    EXPECT_EQ(edges(a, "A2"), "----");
    EXPECT_EQ(edges(a, "B1"), "----");
  }
}

TEST(FormatBorders, LineStylesAndColours) {
  Agent a;
  // The thick half of the preset's name wins over the style parameter: the top line is dashed as
  // asked, the bottom line is thick. The same holds for thickOutside with "dotted" below.
  a.ok("home.borders", {{"range", "A1:A3"}, {"preset", "topThickBottom"}, {"style", "dashed"}});
  EXPECT_EQ(style_at(a, "A1").borders.top.style, BorderStyle::Dashed);
  EXPECT_EQ(style_at(a, "A3").borders.bottom.style, BorderStyle::Thick);
  a.ok("home.borders", {{"range", "B1:C2"}, {"preset", "thickOutside"}, {"style", "dotted"}});
  EXPECT_EQ(style_at(a, "C2").borders.right.style, BorderStyle::Thick);
  a.ok("home.borders", {{"range", "D1"}, {"preset", "thickBottom"}, {"color", "#FF0000"}});
  EXPECT_EQ(style_at(a, "D1").borders.bottom, (BorderLine{BorderStyle::Thick, Color::rgb(0xFF0000)}));
  a.ok("home.borders", {{"range", "E1"}, {"preset", "doubleBottom"}, {"color", {{"theme", 4}}}});
  EXPECT_EQ(style_at(a, "E1").borders.bottom, (BorderLine{BorderStyle::Double, Color::theme(4, 0)}));
  // A diagonal preset takes the style parameter and sets one direction only, leaving the other at
  // None.
  a.ok("home.borders", {{"range", "F1:G2"}, {"preset", "diagonalUp"}, {"style", "mediumDashDotDot"}});
  EXPECT_EQ(style_at(a, "G2").borders.diag_up.style, BorderStyle::MediumDashDotDot);
  EXPECT_EQ(style_at(a, "G2").borders.diag_down.style, BorderStyle::None);
  // An unknown style or colour doesn't fail the command: it falls back to a thin line in the
  // automatic colour.
  a.ok("home.borders", {{"range", "H1"}, {"preset", "all"}, {"style", "misspelt"}, {"color", "red"}});
  EXPECT_EQ(style_at(a, "H1").borders.left, (BorderLine{BorderStyle::Thin, Color::automatic()}));
  // Presets combine: inside after outside is a full grid.
  a.ok("home.borders", {{"range", "B5:C6"}, {"preset", "outside"}});
  // B5 has its left and top from the first command and gains right and bottom here, so a preset
  // must leave the edges it doesn't name as they were.
  a.ok("home.borders", {{"range", "B5:C6"}, {"preset", "inside"}});
  for (const char* cell : {"B5", "C5", "B6", "C6"}) EXPECT_EQ(edges(a, cell), "LRTB") << cell;
  // A single cell is on every edge of its range.
  a.ok("home.borders", {{"range", "J9"}, {"preset", "outside"}});
  EXPECT_EQ(edges(a, "J9"), "LRTB");
  // A lone cell shares no edge with another cell of its range, so "inside" has nothing to draw.
  a.ok("home.borders", {{"range", "K9"}, {"preset", "inside"}});
  EXPECT_EQ(edges(a, "K9"), "----");
}

TEST(FormatBorders, DefaultIsAThinBottomOnTheSelection) {
  Agent a;
  a.ok("selection.set", {{"range", "B2:C3"}});
  // Without parameters the range comes from the selection. B2 stays bare because it isn't in the
  // bottom row of B2:C3.
  a.ok("home.borders");
  EXPECT_EQ(edges(a, "B2"), "----");
  EXPECT_EQ(style_at(a, "C3").borders.bottom, (BorderLine{BorderStyle::Thin, Color::automatic()}));
}

TEST(FormatBorders, NoneClearsTheNeighboursFacingEdges) {
  Agent a;
  a.ok("home.borders", {{"range", "A1:E6"}, {"preset", "all"}});
  // Each neighbour loses just the side that faces the range: B1 its bottom, A2 its right, E3 its
  // left and C5 its top. Otherwise the line would still show along the cleared range.
  a.ok("home.borders", {{"range", "B2:D4"}, {"preset", "none"}});
  EXPECT_EQ(edges(a, "C3"), "----");
  EXPECT_EQ(edges(a, "B1"), "LRT-");
  EXPECT_EQ(edges(a, "A2"), "L-TB");
  EXPECT_EQ(edges(a, "E3"), "-RTB");
  EXPECT_EQ(edges(a, "C5"), "LR-B");
  EXPECT_EQ(edges(a, "A1"), "LRTB");  // diagonal neighbours keep theirs

  Agent b;
  b.ok("home.borders", {{"range", "A1:C3"}, {"preset", "all"}});
  // This range starts in the sheet's first row and column, so it has neighbours only below and to
  // the right.
  b.ok("home.borders", {{"range", "A1:B2"}, {"preset", "none"}});
  EXPECT_EQ(edges(b, "A3"), "LR-B");
  EXPECT_EQ(edges(b, "C1"), "-RTB");
  // Neighbours are written only when they change: none gets a stored cell.
  Agent c;
  c.ok("home.borders", {{"range", "B2"}, {"preset", "none"}});
  EXPECT_EQ(c.sheet().cells.len(), 0u);
}

TEST(FormatBorders, TheCapCountsTheWholeCommand) {
  Agent a;
  a.ok("home.borders", {{"range", "A:A"}, {"preset", "left"}});  // 1,048,576 cells
  EXPECT_EQ(style_at(a, "A1048576").borders.left.style, BorderStyle::Thin);
  auto wb = a.doc().workbook;
  // The third case adds up to 1,000,000 + 1,000,001 = 2,000,001 cells, though either part is
  // smaller than the column accepted above. The limit therefore has to be checked on the sum, and
  // before the first write, since the workbook must be unchanged after a refusal.
  for (const char* range : {"B:C", "B:B,C:C", "B1:B1000000,C1:C1000001"}) {
    EXPECT_EQ(a.fails("home.borders", {{"range", range}, {"preset", "all"}}),
              "invalid parameters for `home.borders`: selection too large")
        << range;
    EXPECT_EQ(a.doc().workbook, wb);
  }
}

}  // namespace
