/*
 * Pins down exact sizes, painted shapes, clicks, ids and texts of the button and palette widgets,
 * and the points of chart wedge outlines, without opening a window. A widget test makes a Bench,
 * takes an Area from it with or without a pointer, calls the widget, then checks the returned
 * response and the shapes the painter recorded. Painted shapes, widget memory and input live in
 * the Bench and outlast an Area, so independent cases each get a new Bench while the keyboard test
 * keeps one across frames. Many checks pick shapes by index, so paint order matters as much as
 * geometry. Cursor moves, palette colours and wedges are checked by plain function calls.
 */
#include <gtest/gtest.h>

#include "ui/i18n.h"
#include "ui/theme.h"
#include "ui/wedge.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/palette.h"
#include "widgets_test_util.h"

namespace ui::widgets {
namespace {

using platform::PathShape;
using platform::RectShape;
using platform::TextShape;
using testing::Bench;
using testing::press;
using theme::Tokens;

// ---- Buttons ---------------------------------------------------------------------

TEST(BigButton, SizesFollowTheWidestLine) {
  struct Case {
    std::string_view label;
    bool arrow;
    float width;  // approx_width: 5.75 points a character at 11.5
  };
  const Case cases[] = {
      {"Paste", false, 44},                     // 28.75 + 12 < 44
      {"", true, 44},                           // 14 + 12 < 44
      {"Conditional\nFormatting", false, 75.25f},  // 11 chars: 63.25 + 12
      {"Conditional\nFormatting", true, 83.5f},    // last line 57.5 + 14 = 71.5, + 12
  };
  for (const auto& c : cases) {
    Bench b;
    // Starting away from the origin shows that the button is placed at the cursor rather than at
    // 0, 0.
    Area a = b.area({10, 20});
    Response r = big_button(a, Icon::Paste, c.label, "Paste", c.arrow);
    EXPECT_FLOAT_EQ(r.rect.width(), c.width) << c.label;
    EXPECT_FLOAT_EQ(r.rect.height(), 72) << c.label;
    EXPECT_EQ(r.rect.min, (Vec2{10, 20}));
    // The cursor moves right by exactly the button's width, so the next widget starts at its edge
    // with no gap: 10 + 44 = 54 for "Paste".
    EXPECT_FLOAT_EQ(a.cursor.x, 10 + c.width);
  }
}

TEST(BigButton, LinesAreCentredThirteenPointsApart) {
  Bench b;
  Area a = b.area();
  Response r = big_button(a, Icon::ConditionalFormat, "Conditional\nFormatting", "Conditional Formatting", false);
  // Texts come back in paint order, one shape per label line, so index i is also the line number.
  auto texts = b.all<TextShape>();
  ASSERT_EQ(texts.size(), 2u);
  float cx = r.rect.width() / 2;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(texts[i].pos.x + texts[i].width / 2, cx);
    // The vertical middle of the text is compared, not its top, so the check does not depend on
    // the font size: 46 for the first line and 59 for the second.
    EXPECT_FLOAT_EQ(texts[i].pos.y + texts[i].size / 2, 46 + 13 * static_cast<float>(i));
    EXPECT_FLOAT_EQ(texts[i].size, kBigLabelSize);
  }
  // Icon square 30 x 30 centred 21 below the top: nothing of it above 6 or below 36.
  Rect icon = b.painter.bounds();
  // A square of 30 centred at 21 starts at 21 - 15 = 6; one point of slack is allowed. The bounds
  // take in the label below the icon too, so only their top edge says anything about the icon.
  EXPECT_GE(icon.min.y, 6 - 1.0f);
}

TEST(BigButton, ArrowSitsRightOfTheLastLineEvenWhenEmpty) {
  Bench b;
  Area a = b.area();
  Response r = big_button(a, Icon::Paste, "", "Paste", true);
  EXPECT_TRUE(b.all<TextShape>().empty());
  // The chevron is the last shape: its 10 x 10 square ends 7 right of the centre
  // (the empty line is 14 wide, centred) and is centred 1 below the line's centre.
  const auto& chevron = std::get<PathShape>(b.painter.shapes().back());
  float cx = r.rect.width() / 2;
  // The icon is laid out on a 16-unit grid and scaled to 10 points. With the minimum width of 44
  // the centre is 22, the square starts at 19, and grid x 4 lands at 19 + 2.5 = 21.5.
  EXPECT_FLOAT_EQ(chevron.points[0].x, cx + 7 - 10 + 4 * 10.0f / 16);
  // The square's top is 47 - 5 = 42, and grid y 10 adds 6.25, giving 48.25.
  EXPECT_FLOAT_EQ(chevron.points[1].y, 47 - 5 + 10 * 10.0f / 16);
  EXPECT_EQ(chevron.stroke.color, Tokens::get().muted);
}

TEST(BigButton, LabelIsTranslatedAndSplitAfterwards) {
  Bench b;
  // The language is kept in widget memory, so it has to be set before the button is drawn.
  i18n::set_current(b.memory, i18n::Language::Ja);
  Area a = b.area();
  std::string_view label = "Conditional\nFormatting";
  // The whole label, line break included, is the translation key. Splitting it first would look up
  // "Conditional" and "Formatting" separately and miss this entry.
  auto want = i18n::tr(i18n::Language::Ja, label);
  Response r = big_button(a, Icon::ConditionalFormat, label, "Paste", false);
  std::string joined;
  // Painted lines are joined with the break that separated them, so the result can be compared
  // with the unsplit translation.
  for (const auto& t : b.all<TextShape>()) joined += (joined.empty() ? "" : "\n") + t.text;
  EXPECT_EQ(joined, want);
  EXPECT_EQ(r.hover_text, i18n::tr(i18n::Language::Ja, "Paste"));
}

TEST(SmallButton, Sizes) {
  struct Case {
    std::string_view label;
    bool arrow;
    float width;
  };
  // approx_width at 12.5: 6.25 a character.
  const Case cases[] = {{"", false, 24}, {"", true, 36}, {"Wrap", false, 25 + 30}, {"Wrap", true, 25 + 42}};
  for (const auto& c : cases) {
    Bench b;
    Area a = b.area();
    Response r = small_button(a, Icon::WrapText, c.label, "Wrap Text", c.arrow);
    EXPECT_FLOAT_EQ(r.rect.width(), c.width) << c.label << c.arrow;
    EXPECT_FLOAT_EQ(r.rect.height(), 23);
  }
  Bench b;
  Area a = b.area({100, 0});
  small_button(a, Icon::WrapText, "Wrap", "Wrap Text", false);
  auto texts = b.all<TextShape>();
  ASSERT_EQ(texts.size(), 1u);
  // The label starts 24 right of the button's left edge: 100 + 24. Its 25 points of text and 6
  // more make up the width of 55.
  EXPECT_FLOAT_EQ(texts[0].pos.x, 124);
  // Half of the height of 23, so the text is centred vertically.
  EXPECT_FLOAT_EQ(texts[0].pos.y + texts[0].size / 2, 11.5f);
}

TEST(Buttons, BackgroundFollowsPointer) {
  const Tokens& t = Tokens::get();
  struct Case {
    bool hover, down;
    std::optional<Color> fill;
  };
  // Down without hover is left out, because the Bench can only press where its pointer rests.
  for (auto c : {Case{false, false, std::nullopt}, Case{true, false, t.hover}, Case{true, true, t.pressed}}) {
    Bench b;
    Area a = c.hover ? b.pointing({5, 5}, c.down) : b.area();
    Response r = small_button(a, Icon::Bold, "", "Bold", false);
    EXPECT_EQ(r.hovered, c.hover);
    EXPECT_EQ(r.held, c.down);
    // The background must be painted before the icon or it would cover it, hence index 0. The
    // pointer is null when the first shape is not a rectangle, which is why the filled cases
    // assert it before reading.
    const auto* first = std::get_if<RectShape>(&b.painter.shapes()[0]);
    if (c.fill) {
      ASSERT_TRUE(first);
      EXPECT_EQ(first->fill, *c.fill);
      EXPECT_EQ(first->rect, r.rect);
      EXPECT_FLOAT_EQ(first->rounding, 4);
    } else {
      // Without a hover the first shape may be anything but a rectangle covering the whole button.
      EXPECT_FALSE(first && first->rect == r.rect);
    }
  }
}

TEST(ToggleButton, OnShowsPressedFillAndOutlineWhetherHoveredOrNot) {
  const Tokens& t = Tokens::get();
  for (bool hover : {false, true}) {
    Bench b;
    // The hovered case also holds the button down, so neither hovering nor pressing may change how
    // a switched-on toggle looks.
    Area a = hover ? b.pointing({3, 3}, true) : b.area();
    Response r = toggle_button(a, Icon::Bold, true, "Bold");
    EXPECT_EQ(r.rect.width(), 26);
    EXPECT_EQ(r.rect.height(), 24);
    // Fill first, then outline: drawn the other way round, the fill would hide the outline.
    const auto& fill = std::get<RectShape>(b.painter.shapes()[0]);
    const auto& outline = std::get<RectShape>(b.painter.shapes()[1]);
    EXPECT_EQ(fill.fill, t.pressed);
    EXPECT_EQ(outline.stroke, (platform::Stroke{1, t.separator}));
    EXPECT_EQ(platform::bounds(b.painter.shapes()[1]), r.rect);
  }
  // Off and held: only the hover fill.
  Bench b;
  Area a = b.pointing({3, 3}, true);
  toggle_button(a, Icon::Bold, false, "Bold");
  // A held toggle that is off differs here from a held small button, which takes the pressed fill.
  EXPECT_EQ(std::get<RectShape>(b.painter.shapes()[0]).fill, t.hover);
}

TEST(SplitButton, ArrowClickHighlightsTheWholeButtonAndIsNoMainClick) {
  const Tokens& t = Tokens::get();
  Bench b;
  // The button is a main part 25 wide followed by an arrow part 13 wide, so x 30 falls on the
  // arrow. A release sets the press position to the same point, which makes it a click.
  Area a = b.pointing({30, 10}, false, true);
  auto [main_clicked, arrow] = split_button(a, Icon::FillColor, Color::rgb(255, 255, 0), "Fill Color");
  EXPECT_FALSE(main_clicked);
  EXPECT_TRUE(arrow.clicked);
  EXPECT_EQ(arrow.rect, (Rect{{25, 0}, {38, 24}}));
  const auto& fill = std::get<RectShape>(b.painter.shapes()[0]);
  // The fill spans both parts, 0 to 38, although the pointer is only over the arrow.
  EXPECT_EQ(fill.rect, (Rect{{0, 0}, {38, 24}}));
  EXPECT_EQ(fill.fill, t.hover);
  const auto& divider = std::get<platform::LineShape>(b.painter.shapes()[1]);
  // The divider stands on the boundary between the parts and stops 3 short of the top and bottom
  // edges.
  EXPECT_EQ(divider.a, (Vec2{25, 3}));
  EXPECT_EQ(divider.b, (Vec2{25, 21}));
  // The colour bar, 17 x 3 below the icon.
  bool bar = false;
  // The bar is searched for by rectangle and colour, so this check does not depend on when it is
  // painted.
  for (const auto& r : b.all<RectShape>())
    if (r.rect == Rect{{4, 19}, {21, 22}} && r.fill == Color::rgb(255, 255, 0)) bar = true;
  EXPECT_TRUE(bar);

  Bench m;
  // The same click at x 10 lands on the main part, and only that part may report it.
  Area am = m.pointing({10, 10}, false, true);
  auto [clicked, arrow2] = split_button(am, Icon::FillColor, std::nullopt, "Fill Color");
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(arrow2.clicked);
}

TEST(SplitButton, PartIdsComeFromTheHoverText) {
  Bench b;
  // All three buttons share one area, so any difference between their ids comes from the
  // arguments.
  Area a = b.area();
  auto first = split_button(a, Icon::FillColor, std::nullopt, "Fill Color").second;
  auto second = split_button(a, Icon::FillColor, std::nullopt, "Fill Color").second;
  auto other = split_button(a, Icon::FontColor, std::nullopt, "Font Color").second;
  EXPECT_EQ(first.id, second.id);  // the clash callers must avoid
  EXPECT_NE(first.id, other.id);
}

TEST(IconButton, CallerSizeAndColour) {
  Bench b;
  Area a = b.pointing({10, 10});
  Color red = Color::rgb(200, 0, 0);
  Response r = icon_button(a, {20, 20}, Icon::Close, red, "Dismiss");
  EXPECT_EQ(r.rect, (Rect{{0, 0}, {20, 20}}));
  EXPECT_EQ(r.hover_text, "Dismiss");
  const auto& x = std::get<PathShape>(b.painter.shapes()[1]);
  EXPECT_EQ(x.stroke.color, red);
  // Centring leaves (20 - 16) / 2 = 2 on each side, and the cross begins 4 into its square: 2 + 4
  // = 6.
  EXPECT_EQ(x.points[0], (Vec2{6, 6}));  // the 16-point square centred in 20 x 20
}

// ---- Palette ---------------------------------------------------------------------

ThemeColors office_like() {
  // The first entry is white and fills palette column 0, which the colour and click tests below
  // rely on.
  return {0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A, 0x4472C4, 0xED7D31,
          0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};
}

TEST(Palette, CursorMoves) {
  using C = std::optional<PaletteCursor>;
  struct Case {
    C from;
    PaletteKeys keys;
    C to;
  };
  // Columns wrap between 0 and 9 while rows stop at 0 and 6. With no cursor yet, Left and Right
  // move as if from row 0, column 0, but Down only makes the cursor appear there instead of going
  // on to row 1. Enter never moves or creates a cursor.
  const Case cases[] = {
      {std::nullopt, {.right = true}, PaletteCursor{0, 1}},
      {std::nullopt, {.left = true}, PaletteCursor{0, 9}},
      {std::nullopt, {.down = true}, PaletteCursor{0, 0}},
      {std::nullopt, {.up = true}, PaletteCursor{0, 0}},
      {std::nullopt, {.enter = true}, std::nullopt},
      {PaletteCursor{6, 3}, {.down = true}, PaletteCursor{6, 3}},
      {PaletteCursor{0, 3}, {.up = true}, PaletteCursor{0, 3}},
      {PaletteCursor{2, 9}, {.right = true}, PaletteCursor{2, 0}},
      {PaletteCursor{2, 0}, {.left = true}, PaletteCursor{2, 9}},
      {PaletteCursor{5, 4}, {.down = true}, PaletteCursor{6, 4}},
      // Up wins over Down, Left over Right; a row and a column move together.
      {PaletteCursor{3, 3}, {.left = true, .right = true, .up = true, .down = true}, PaletteCursor{2, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(palette_move(c.from, c.keys), c.to);
}

TEST(Palette, ColoursOfTintsAndStandardRow) {
  ThemeColors th = office_like();
  // White darkens to 191 and 128 grey; the lighter tints stay white.
  EXPECT_EQ(palette_text(th, {0, 0}), "#FFFFFF");
  for (std::uint8_t row : {1, 2, 3}) EXPECT_EQ(palette_text(th, {row, 0}), "#FFFFFF");
  EXPECT_EQ(palette_text(th, {4, 0}), "#BFBFBF");
  EXPECT_EQ(palette_text(th, {5, 0}), "#808080");
  // Row 6 holds the standard colours. The three checked here do not occur in the theme above, so
  // they cannot come from it.
  EXPECT_EQ(palette_text(th, {6, 0}), "#C00000");
  EXPECT_EQ(palette_text(th, {6, 9}), "#7030A0");
  EXPECT_EQ(palette_rgb(th, {6, 4}), 0x92D050u);
}


TEST(Palette, KeysAreTakenFromTheInputAndEnterPicks) {
  using namespace platform::key;
  Bench b;
  ThemeColors th = office_like();
  b.input.push(press(kEnter));
  // A text event stands next to the key to show that the palette removes only the keys it handles.
  b.input.push(platform::TextEvent{"x"});
  {
    Area a = b.area();
    EXPECT_FALSE(color_palette(a, th, "No Fill"));  // Enter with no cursor picks nothing
  }
  ASSERT_EQ(b.input.events.size(), 1u);  // but the Enter is gone
  EXPECT_TRUE(std::holds_alternative<platform::TextEvent>(b.input.events[0]));

  b.input.clear();
  b.input.push(press(kDown));
  // A Down with Shift held is taken as well, so modifiers do not keep a key from the palette.
  b.input.push(platform::KeyEvent{kDown, platform::kModShift, true, false});
  {
    Area a = b.area();
    EXPECT_FALSE(color_palette(a, th, "No Fill"));
  }
  EXPECT_TRUE(b.input.empty());  // both presses removed, counted once
  // Down alone puts the cursor on row 0, column 0; six more Downs reach the standard row.
  for (int i = 0; i < 6; ++i) {
    b.input.push(press(kDown));
    // Each pass is a new frame with a new area; the cursor carries over only because the Bench's
    // memory is the same.
    Area a = b.area();
    color_palette(a, th, "No Fill");
  }
  b.input.push(press(kEnter));
  Area a = b.area();
  EXPECT_EQ(color_palette(a, th, "No Fill"), "#C00000");
  // The cursor survives under the palette's id.
  auto* stored = b.memory.get<std::optional<PaletteCursor>>(palette_id(a));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, (PaletteCursor{6, 0}));
}

TEST(Palette, ClicksAndHighlight) {
  ThemeColors th = office_like();
  // A first palette is drawn only to learn where the swatches are. Its positions hold for the
  // later ones because all of them start at 0, 0, even though their labels differ.
  Bench probe;
  Area pa = probe.area();
  color_palette(pa, th, "No Fill");
  // Find the swatches by their fills: the theme grid's bottom-left swatch and the
  // first standard one.
  auto rect_of = [&](Color fill) {
    // The width test keeps out other rectangles that happen to share the fill; the first match in
    // paint order wins.
    for (const auto& r : probe.all<RectShape>())
      if (r.fill == fill && r.rect.width() == kSwatch.x) return r.rect;
    return Rect{};
  };
  Rect grey = rect_of(Color::rgb(0x80, 0x80, 0x80));
  Rect first_standard = rect_of(Color::rgb(0xC0, 0, 0));
  // An unfound swatch yields an empty rectangle, which would send the click to 3, 3 and test the
  // wrong spot, so the test stops here.
  ASSERT_GT(grey.width(), 0);
  ASSERT_GT(first_standard.width(), 0);

  struct Case {
    Vec2 at;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {platform::Vec2{grey.min.x + 3, grey.min.y + 3}, "#808080"},
      {platform::Vec2{first_standard.min.x + 3, first_standard.min.y + 3}, "#C00000"},
      {platform::Vec2{4, 4}, "none"},  // the no-colour button, whatever its label says
  };
  for (const auto& c : cases) {
    Bench b;
    // Released with the press at the same point, so this single frame is a complete click.
    Area a = b.pointing(c.at, false, true);
    // The no-colour button returns the text "none", which differs from the empty result that means
    // nothing was picked.
    EXPECT_EQ(color_palette(a, th, "Automatic"), c.result);
    // The hovered swatch gets the orange ring 1 point outside it.
    if (*c.result != "none") {
      bool ring = false;
      for (const auto& r : b.all<RectShape>())
        if (r.stroke.color == kSwatchHighlight && r.stroke.width == 1.5f) ring = true;
      EXPECT_TRUE(ring);
    }
  }
  // Captions and the label are shown as given, in any language.
  Bench b;
  i18n::set_current(b.memory, i18n::Language::De);
  Area a = b.area();
  color_palette(a, th, "No Color");
  std::vector<std::string> texts;
  for (const auto& t : b.all<TextShape>()) texts.push_back(t.text);
  // The order is paint order from top to bottom. With German set, the texts still come out
  // unchanged, unlike big button labels, which are translated by the widget.
  EXPECT_EQ(texts, (std::vector<std::string>{"No Color", "Theme Colors", "Standard Colors"}));
}

// ---- Wedge outlines --------------------------------------------------------------

TEST(Wedge, PointCountsAndEnds) {
  constexpr float kPi = 3.14159265f;
  struct Case {
    float outer, inner, a0, a1;
    std::uint32_t segments;
    std::size_t points;
  };
  // A full wedge has one more arc point than segments, plus the centre: 32 + 2 = 34. A ring has
  // two arcs and no centre: 2 * (126 + 1) = 254. The segment counts fit steps of 0.05 radians
  // rounded up: 1.571 / 0.05 = 31.4 gives 32.
  const Case cases[] = {
      {10, 0, 0, kPi / 2, 32, 34},       // 33 arc points and the centre
      {10, 5, 0, 2 * kPi, 126, 254},     // outer arc then inner arc back
      {10, 0, 1, 1, 2, 4},               // equal angles still get two segments
      {10, 0, 0, 100, 400, 402},         // capped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chartview::wedge_segments(c.a0, c.a1), c.segments);
    auto pts = chartview::wedge_outline({50, 50}, c.outer, c.inner, 2, c.a0, c.a1);
    EXPECT_EQ(pts.size(), c.points);
  }
  // The fourth argument scales the radii, so 10 becomes 20 around the centre 50, 50. Angles start
  // at 12 o'clock and grow clockwise with y pointing down, which puts the first point at 50, 30.
  auto quarter = chartview::wedge_outline({50, 50}, 10, 0, 2, 0, kPi / 2);
  EXPECT_NEAR(quarter.front().x, 50, 1e-4);  // 12 o'clock
  EXPECT_NEAR(quarter.front().y, 30, 1e-4);
  EXPECT_NEAR(quarter[32].x, 70, 1e-4);  // 3 o'clock
  EXPECT_NEAR(quarter[32].y, 50, 1e-3);
  EXPECT_EQ(quarter.back(), (Vec2{50, 50}));
  auto ring = chartview::wedge_outline({0, 0}, 10, 5, 1, 0, kPi / 2);
  // The outer arc takes indices 0 to 32, so 33 is the first inner point. The inner arc runs
  // backwards so the outline closes without crossing itself, and it ends at the starting angle, at
  // 0, -5.
  EXPECT_NEAR(ring[33].x, 5, 1e-4);  // inner arc starts at a1
  EXPECT_NEAR(ring.back().y, -5, 1e-4);
  // Decreasing angles walk counter-clockwise: from 3 o'clock back to 12.
  auto back = chartview::wedge_outline({0, 0}, 10, 0, 1, kPi / 2, 0);
  EXPECT_NEAR(back.front().x, 10, 1e-4);
  // Index 32 is still the end of the arc, so a negative span is divided into as many segments as
  // the same positive one.
  EXPECT_NEAR(back[32].y, -10, 1e-4);
}

}  // namespace
}  // namespace ui::widgets
