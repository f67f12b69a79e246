/*
 * Checks the platform layer's plain data types without opening a window: the per-frame event
 * queue, the keyed store, the recorded shapes, text layout and the PNG codec. The queue tests push
 * events and let consumers remove what they act on, so what is left and its order matter as much
 * as the return values. Painter tests record shapes and compare their bounds with boxes worked out
 * by hand. Layout tests pass in their own width function, which keeps the expected breaks
 * independent of fonts. Image tests encode and decode in memory, then try input that must be
 * refused.
 */
#include <gtest/gtest.h>

#include "ui/platform/events.h"
#include "ui/platform/image.h"
#include "ui/platform/memory.h"
#include "ui/platform/painter.h"
#include "ui/platform/text_layout.h"

namespace ui::platform {
namespace {

TEST(FrameInput, WidgetsTakeWhatTheyActOnInOrder) {
  FrameInput in;
  in.push(KeyEvent{key::kDown, 0, true});
  in.push(TextEvent{"a"});
  in.push(KeyEvent{key::kEnter, kModCtrl, true});
  in.push(KeyEvent{key::kDown, 0, true});
  in.push(TextEvent{"\xC3\xA9"});

  EXPECT_TRUE(in.has_text());
  EXPECT_EQ(in.text(), "a\xC3\xA9");
  // Only the exact chord is taken, and only its first press.
  EXPECT_FALSE(in.consume_key(0, key::kEnter));
  EXPECT_TRUE(in.consume_key(kModCtrl, key::kEnter));
  EXPECT_TRUE(in.consume_key(0, key::kDown));
  // Five events went in; Ctrl+Enter and the first Down were taken. What stays is "a", the second
  // Down and the two-byte character, in that order.
  ASSERT_EQ(in.events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<TextEvent>(in.events[0]));
  EXPECT_TRUE(is_press(in.events[1], key::kDown));

  auto texts = in.take_if([](const Event& e) { return std::holds_alternative<TextEvent>(e); });
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_FALSE(in.has_text());
  // Handing back keeps the original order in front of what arrived meanwhile.
  in.push(ScrollEvent{0, 1});
  // The two texts go back to the front, so the queue reads text, text, Down, scroll. The scroll
  // pushed in between ends up at index 3.
  in.give_back(std::move(texts));
  ASSERT_EQ(in.events.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<TextEvent>(in.events[0]));
  EXPECT_TRUE(std::holds_alternative<ScrollEvent>(in.events[3]));
}

TEST(FrameInput, ConsumeAllOfCountsPressesAndDropsReleases) {
  FrameInput in;
  in.push(KeyEvent{key::kUp, 0, true});
  // Unlike consume_key, which wants the exact modifiers, consume_all_of also counts this Shift
  // press. The release below is removed but not counted, which gives 2.
  in.push(KeyEvent{key::kUp, kModShift, true, true});
  in.push(KeyEvent{key::kUp, 0, false});
  in.push(KeyEvent{key::kLeft, 0, true});
  EXPECT_EQ(in.consume_all_of(key::kUp), 2);
  ASSERT_EQ(in.events.size(), 1u);
  EXPECT_TRUE(is_press(in.events[0], key::kLeft));
}

TEST(FrameInput, KeyAndModifierNames) {
  // Names match in either case. A single letter or digit maps to its ASCII code, so "7" is 55, and
  // "F" is the letter although it also begins the function keys. Names outside F1 to F12, the
  // empty string and a near miss give nullopt.
  struct Case {
    const char* name;
    std::optional<int> key;
  } cases[] = {{"Enter", key::kEnter}, {"escape", key::kEscape}, {"PageDown", key::kPageDown}, {"F4", key::kF4},
               {"f12", key::kF12},     {"a", key::kA},           {"Z", key::kZ},               {"7", 55},
               {"F13", std::nullopt},  {"F", 70 /* the letter */},      {"F0", std::nullopt},          {"", std::nullopt}, {"Enterr", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(key_from_name(c.name), c.key) << c.name;
  EXPECT_EQ(mod_from_name("CTRL"), kModCtrl);
  EXPECT_EQ(mod_from_name("meta"), std::nullopt);
}

TEST(Memory, TypedEntriesUnderKeys) {
  Memory m;
  m.insert("filter", std::string("abc"));
  ASSERT_NE(m.get<std::string>("filter"), nullptr);
  EXPECT_EQ(*m.get<std::string>("filter"), "abc");
  EXPECT_EQ(m.get<int>("filter"), nullptr);  // a read with the wrong type finds nothing
  // The id joins its two parts with '#', and the returned reference points into the store, so
  // writing 9 through it shows up in the later get. It must not be used once the entry is replaced
  // by a double below.
  int& n = m.get_or_insert(Memory::id("reply", "7"), 3);
  n = 9;
  EXPECT_EQ(*m.get<int>("reply#7"), 9);
  // An entry of another type under the same key is replaced, not reinterpreted.
  EXPECT_EQ(m.get_or_insert<double>("reply#7", 1.5), 1.5);
  m.remove("filter");
  EXPECT_FALSE(m.contains("filter"));
  // Replacing the int by a double reused its key, so after the removal only "reply#7" is left.
  EXPECT_EQ(m.size(), 1u);
}

TEST(Painter, RecordsShapesThatCanBeEditedByIndex) {
  Painter p;
  EXPECT_EQ(p.bounds(), Rect{});
  p.rect_filled({{10, 10}, {20, 30}}, Color::rgb(1, 2, 3));
  p.line({0, 5}, {40, 5}, Stroke{2, Color::rgb(0, 0, 0)});
  p.clip({{-100, -100}, {100, 100}});
  p.text({50, 50}, "x", 12, Color::rgb(0, 0, 0), 8);
  ASSERT_EQ(p.size(), 4u);
  // Strokes widen the bounds by half their width; clip shapes take no room.
  EXPECT_EQ(bounds(p.shapes()[1]), (Rect{{-1, 4}, {41, 6}}));
  // The union of three boxes: the rectangle (10,10)-(20,30), the widened line (-1,4)-(41,6) and
  // the text, which runs from (50,50) by its width 8 and size 12 to (58,62). Had the clip counted,
  // the minimum would be -100.
  EXPECT_EQ(p.bounds(), (Rect{{-1, 4}, {58, 62}}));
  std::get<RectShape>(p.at(0)).rect = {{12, 10}, {22, 30}};  // e.g. a mirrored layer
  EXPECT_EQ(std::get<RectShape>(p.shapes()[0]).rect.min.x, 12);
  EXPECT_THROW(p.at(9), std::out_of_range);
}

TEST(Painter, PathAndCircleBounds) {
  EXPECT_EQ(bounds(Shape{PathShape{{{1, 2}, {5, -3}, {2, 8}}, true, {}, Stroke{}}}), (Rect{{1, -3}, {5, 8}}));
  EXPECT_EQ(bounds(Shape{PathShape{}}), Rect{});
  // The radius 4 plus half the stroke width 2 reaches 5 from the centre, hence 5 to 15 on both
  // axes.
  EXPECT_EQ(bounds(Shape{CircleShape{{10, 10}, 4, {}, Stroke{2, {}}}}), (Rect{{5, 5}, {15, 15}}));
  Rect inf{{0, 0}, {std::numeric_limits<float>::infinity(), 1}};
  EXPECT_FALSE(inf.is_finite());
}

TEST(Painter, RotatedTextAndMeshBounds) {
  constexpr float kQuarter = 1.5707964f;
  // The text is 40 wide and 10 high at (10,20), so unrotated it covers (10,20)-(50,30). A quarter
  // turn swaps the extents: upwards it is 10 wide and rises 40, from y 20 to -20. Half a turn
  // about its own centre (30,25) maps the box onto itself.
  struct Case {
    const char* what;
    float angle;
    Vec2 pivot;
    Rect box;
  } cases[] = {
      {"unrotated", 0, {}, {{10, 20}, {50, 30}}},
      {"upwards about its top-left", -kQuarter, {10, 20}, {{10, -20}, {20, 20}}},
      {"downwards about its top-left", kQuarter, {10, 20}, {{0, 20}, {10, 60}}},
      {"half a turn about its centre", 2 * kQuarter, {30, 25}, {{10, 20}, {50, 30}}},
  };
  for (const auto& c : cases) {
    Painter p;
    p.text_rotated({10, 20}, "abcd", 10, Color::rgb(0, 0, 0), 40, "ui", c.angle, c.pivot);
    Rect b = bounds(p.shapes()[0]);
    // The angles are rounded floats, so the turned corners miss the whole numbers slightly and
    // need a tolerance.
    EXPECT_NEAR(b.min.x, c.box.min.x, 1e-3) << c.what;
    EXPECT_NEAR(b.min.y, c.box.min.y, 1e-3) << c.what;
    EXPECT_NEAR(b.max.x, c.box.max.x, 1e-3) << c.what;
    EXPECT_NEAR(b.max.y, c.box.max.y, 1e-3) << c.what;
  }
  // The point lies 10 to the right of the pivot (10,0). With y growing downwards, a clockwise
  // quarter turn puts it 10 below, at (10,10).
  Vec2 r = rotate({20, 0}, {10, 0}, kQuarter);
  EXPECT_NEAR(r.x, 10, 1e-4);
  EXPECT_NEAR(r.y, 10, 1e-4) << "positive angles turn clockwise on screen";

  Painter p;
  p.mesh({{0, 0}, {10, 0}, {4, 7}}, {0, 1, 2}, Color::rgb(1, 2, 3));
  EXPECT_EQ(p.bounds(), (Rect{{0, 0}, {10, 7}}));
}

// Every character is 10 wide, so widths are easy to work out.
float fixed(std::string_view s) {
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte character
  // counts once.
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  return 10.f * static_cast<float>(chars);
}

// A wrap of 0 means no width limit, leaving only line feeds to break. "one two" is 70 wide: at 65
// it splits, at 75 it fits. The blank at a break and the "\r" before a line feed belong to no
// line.
TEST(TextLayout, BreaksAtLineFeedsBlanksAndInsideLongWords) {
  struct Case {
    std::string text;
    float wrap;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 100, {""}},
      {"abc", 0, {"abc"}},
      {"ab\ncd\r\n\nx", 0, {"ab", "cd", "", "x"}},
      {"one two three", 65, {"one", "two", "three"}},
      {"one two three", 75, {"one two", "three"}},
      {"one two three", 85, {"one two", "three"}},
      {"abcdefghij", 40, {"abcd", "efgh", "ij"}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 20, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},  // never inside a character
      {"a", 5, {"a"}},                                                        // at least one character a line
  };
  for (const auto& c : cases) {
    TextLayout l = layout_text(c.text, c.wrap, 16, fixed);
    std::vector<std::string> got;
    // Lines hold byte offsets into the source text rather than copies, so the text must be kept to
    // read them.
    for (const auto& line : l.lines) got.push_back(c.text.substr(line.begin, line.end - line.begin));
    EXPECT_EQ(got, c.lines) << c.text << " @" << c.wrap;
    // An empty line is as high as a full one, and empty text still has one line: "" is 16 high.
    EXPECT_EQ(l.height(), 16.f * static_cast<float>(c.lines.size()));
  }
  TextLayout l = layout_text("one two three", 85, 16, fixed);
  // The widest line, "one two", measures 70; the blank dropped at the break would have made it 80.
  EXPECT_EQ(l.width, 70);
  EXPECT_EQ(l.lines[1].width, 50);
}

TEST(TextLayout, OffsetAtPicksTheNearestBoundary) {
  // The literal is split because a hex escape takes as many hex digits as follow, and "d" is one.
  std::string text = "ab\xC3\xA9" "d";
  TextLayout l = layout_text(text, 0, 16, fixed);
  EXPECT_EQ(offset_at(text, l, 0, -5, fixed), 0u);
  EXPECT_EQ(offset_at(text, l, 0, 4, fixed), 0u);
  // Boundaries stand at x 0, 10, 20, 30 and 40. 4 is nearer to 0 and 6 nearer to 10, while 26 is
  // nearest to 30, which is byte 4 because the third character fills bytes 2 and 3.
  EXPECT_EQ(offset_at(text, l, 0, 6, fixed), 1u);
  EXPECT_EQ(offset_at(text, l, 0, 26, fixed), 4u);  // after the two-byte character
  EXPECT_EQ(offset_at(text, l, 0, 500, fixed), 5u);
  EXPECT_EQ(offset_at(text, l, 7, 500, fixed), 5u);  // a line past the end means the last one
}

TEST(Image, PngRoundTrip) {
  Image img{3, 2, {}};
  // Six pixels of four bytes each. Red runs from 0 to 200 and alpha from 255 down to 250, so
  // swapped pixels or a dropped alpha channel would show in the comparison.
  for (int i = 0; i < 6; ++i) img.rgba.insert(img.rgba.end(), {std::uint8_t(i * 40), 7, 200, std::uint8_t(255 - i)});
  auto png = encode_png(img);
  ASSERT_TRUE(png.has_value()) << png.error();
  ASSERT_GT(png->size(), 8u);
  // A PNG file starts with an eight-byte signature whose second to fourth bytes spell "PNG".
  EXPECT_EQ((*png)[1], 'P');
  auto back = decode_png(*png);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->rgba, img.rgba);
}

TEST(Image, RefusesBadInput) {
  EXPECT_FALSE(encode_png(Image{}).has_value());
  // 2 by 2 pixels need 16 bytes; this buffer is one short.
  EXPECT_FALSE(encode_png(Image{2, 2, std::vector<std::uint8_t>(15)}).has_value());
  std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5};
  EXPECT_FALSE(decode_png(junk).has_value());
  // The image itself is valid, so the failure comes from the path.
  EXPECT_FALSE(save_png(Image{1, 1, {0, 0, 0, 255}}, "/nonexistent-dir/x.png").has_value());
}

}  // namespace
}  // namespace ui::platform
