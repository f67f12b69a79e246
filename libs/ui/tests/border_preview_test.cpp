/*
 * Checks which lines a border preset stands for, what the preset buttons and the sample card
 * paint, how each border style is stroked, and what the previews report to screen readers. The
 * widgets draw into a Bench, and the tests pick the painted shapes out by type: solid borders are
 * line shapes, guides are rows of small circles. Shapes keep their paint order, so some checks
 * rely on an index. The painting tests take a fresh Bench or Painter for each drawing they count,
 * while the accessibility test shares one so that its memory lasts across a redraw.
 */
#include <gtest/gtest.h>

#include "ui/border_preview.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"
#include "widgets_test_util.h"

namespace ui::border_preview {
namespace {

using platform::CircleShape;
using platform::LineShape;
using platform::TextShape;
using widgets::testing::Bench;
using model::style::BorderStyle;

TEST(BorderPresets, LinesOfEachKey) {
  using S = BorderStyle;
  // Stands for a slot without a line, where the button paints a dotted guide. The slots run top,
  // bottom, the two sides, inside horizontal, inside vertical.
  const auto g = std::nullopt;
  struct Case {
    std::string_view key;
    PresetLines lines;
  };
  // An unknown key gives the same empty set as "none", so it is not reported as an error.
  const Case cases[] = {
      {"outside", {S::Thin, S::Thin, S::Thin, S::Thin, g, g}},
      {"inside", {g, g, g, g, S::Thin, S::Thin}},
      {"topDoubleBottom", {S::Thin, S::Double, g, g, g, g}},
      {"thickOutside", {S::Thick, S::Thick, S::Thick, S::Thick, g, g}},
      {"none", {}},
      {"Outside", {}},  // keys are case-sensitive
      {"diagonal", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(preset_lines(c.key), c.lines) << c.key;
}

TEST(BorderPresets, ButtonPaintsLinesGuidesAndLabel) {
  const auto& t = theme::Tokens::get();
  struct Case {
    std::string_view key;
    // Counts painted strokes, not filled slots: "topDoubleBottom" fills two slots but paints three
    // lines, since the double one takes two.
    std::size_t solid_lines;
    std::size_t guides;  // dotted lines
  };
  // A 20-point edge has 7 dots, a 16-point one 6 (every 3 points from its start).
  const Case cases[] = {{"outside", 4, 2}, {"inside", 2, 4}, {"none", 0, 6}, {"bogus", 0, 6},
                        {"topDoubleBottom", 3, 4}};
  for (const auto& c : cases) {
    Bench b;
    widgets::Area a = b.area({0, 0});
    auto r = preset_button(a, "Outside Borders", c.key);
    EXPECT_EQ(r.rect, (platform::Rect{{0, 0}, {254, 26}}));
    auto lines = b.all<LineShape>();
    EXPECT_EQ(lines.size(), c.solid_lines) << c.key;
    for (const auto& l : lines) EXPECT_EQ(l.stroke.color, t.text);
    auto dots = b.all<CircleShape>();
    for (const auto& d : dots) {
      EXPECT_FLOAT_EQ(d.radius, 0.45f);
      EXPECT_EQ(d.fill, t.faint);
    }
    // Adds up the dots of the empty slots. Slots 2, 3 and 5 are the upright 16-point edges with 6
    // dots, the others have 7: "outside" leaves slots 4 and 5 empty, 7 + 6 = 13, and "none" leaves
    // all six, 39.
    std::size_t guide_dots = 0;
    for (std::size_t i = 0; i < 6; ++i)
      if (!preset_lines(c.key)[i]) guide_dots += (i == 2 || i == 3 || i == 5) ? 6 : 7;
    EXPECT_EQ(dots.size(), guide_dots) << c.key;
    auto texts = b.all<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0].pos.x, 36);
  }
  // The block spans 6..26 across and centre +-8 down; the double bottom is two thin lines.
  Bench b;
  widgets::Area a = b.area();
  preset_button(a, "Top and Double Bottom Border", "topDoubleBottom");
  auto lines = b.all<LineShape>();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].a, (platform::Vec2{6, 5}));
  EXPECT_EQ(lines[0].b, (platform::Vec2{26, 5}));
  // The button is 26 high, so its centre is 13 and the bottom edge 13 + 8 = 21; the double line's
  // strokes lie one point to either side, at 20 and 22.
  EXPECT_FLOAT_EQ(lines[1].a.y, 20);
  EXPECT_FLOAT_EQ(lines[2].a.y, 22);
  EXPECT_FLOAT_EQ(lines[1].stroke.width, 1);
}

TEST(BorderSample, GuidesDiagonalsAndThemeColours) {
  model::style::Theme theme;
  {
    Bench b;
    widgets::Area a = b.area();
    sample(a, {}, theme);
    EXPECT_TRUE(b.all<LineShape>().empty());
    auto dots = b.all<CircleShape>();
    ASSERT_FALSE(dots.empty());
    for (const auto& d : dots) EXPECT_EQ(d.fill, platform::Color::rgb(0xBE, 0xBE, 0xBE));
  }
  model::style::Borders borders;
  borders.diag_down = {BorderStyle::Thin, model::style::Color::automatic()};
  // The tint is given in thousandths, so -250 is the -0.25 used for the expected colour below, and
  // theme index 4 counts from zero.
  borders.top = {BorderStyle::Medium, model::style::Color::theme(4, -250)};
  Bench b;
  widgets::Area a = b.area();
  sample(a, borders, theme);
  auto lines = b.all<LineShape>();
  ASSERT_EQ(lines.size(), 2u);
  // Top first, in the fifth theme colour darkened by a quarter.
  auto want = model::style::apply_tint({0x15, 0x60, 0x82}, -0.25);
  EXPECT_EQ(lines[0].stroke.color, platform::Color::rgb(want.r, want.g, want.b));
  EXPECT_FLOAT_EQ(lines[0].stroke.width, 2);
  // The diagonal runs from the sample cell's top-left to its bottom-right corner.
  const auto& card = std::get<platform::RectShape>(b.painter.shapes()[1]).rect;
  EXPECT_EQ(lines[1].a, (platform::Vec2{card.min.x + 30, card.min.y + 20}));
  EXPECT_EQ(lines[1].b, (platform::Vec2{card.max.x - 30, card.max.y - 20}));
  // An automatic border colour is painted black.
  EXPECT_EQ(lines[1].stroke.color, platform::Color::rgb(0, 0, 0));
  EXPECT_FLOAT_EQ(card.width(), 248);
  EXPECT_FLOAT_EQ(card.height(), 104);
}

TEST(BorderLines, StylesAsTheGridDrawsThem) {
  struct Case {
    BorderStyle style;
    std::size_t segments;
    float width;
  };
  // A 20-point line: dashes 3 on 1 off give 5, dots 1 on 1 off give 10.
  const Case cases[] = {{BorderStyle::Thin, 1, 1},    {BorderStyle::Medium, 1, 2}, {BorderStyle::Thick, 1, 3},
                        {BorderStyle::Hair, 1, 0.5f}, {BorderStyle::Dashed, 5, 1}, {BorderStyle::Dotted, 10, 1},
                        {BorderStyle::Double, 2, 1},  {BorderStyle::None, 0, 0}};
  for (const auto& c : cases) {
    platform::Painter p;
    paint_line(p, {0, 0}, {20, 0}, c.style, platform::Color::rgb(0, 0, 0));
    ASSERT_EQ(p.size(), c.segments) << static_cast<int>(c.style);
    // None paints no shape, so there is no first stroke whose width could be read.
    if (c.segments) {
      EXPECT_FLOAT_EQ(std::get<LineShape>(p.shapes()[0]).stroke.width, c.width);
    }
  }
}

// Screen readers learn each preview's role and label from the description it reports.
TEST(BorderPreviews, ReportThemselvesForAccessibility) {
  Bench b;
  widgets::Area a = b.area({0, 0});
  auto top = preset_button(a, "Top Border", "top");
  auto bottom = preset_button(a, "Thick Bottom Border", "thickBottom");
  sample(a, model::style::Borders{}, model::style::Theme{});
  using widgets::Role;
  EXPECT_NE(top.id, bottom.id);
  EXPECT_EQ(widgets::reported(b.memory, top.id), (widgets::Accessible{Role::Button, "Top Border"}));
  EXPECT_EQ(widgets::reported(b.memory, bottom.id), (widgets::Accessible{Role::Button, "Thick Bottom Border"}));
  // The sample's id is derived from the area it was drawn in, so it must be looked up through that
  // same area.
  EXPECT_EQ(widgets::reported(b.memory, a.child_id("border_sample")),
            (widgets::Accessible{Role::Label, "Border preview"}));
  EXPECT_EQ(widgets::role_name(Role::Button), "button");
  // Drawn again, a button keeps one description, with the new label.
  widgets::Area again = b.area({0, 0});
  // The key stays "top" while the label changes, and the description is still found under the
  // first button's id, so the label plays no part in that id.
  preset_button(again, "Top", "top");
  EXPECT_EQ(widgets::reported(b.memory, top.id)->label, "Top");
  // Two buttons and the sample make three; the redraw replaced an entry and did not add a fourth.
  EXPECT_EQ(b.memory.get<widgets::AccessTree>(widgets::kAccessKey)->size(), 3u);
  EXPECT_FALSE(widgets::reported(b.memory, "nothing"));
}

}  // namespace
}  // namespace ui::border_preview
