/*
 * Headless checks of the notice bar, message box and toast, which draw into a `Bench` whose
 * painter records shapes in paint order and whose input can be loaded with keys or a click. Each
 * widget takes its state as an optional and empties it when the notice, box or toast is done, so
 * the tests check both the return value and whether the optional survived. Indexes into `shapes()`
 * therefore pin the drawing order as well as the look. Tests that click a message box button first
 * draw the box in a probe bench to find the label, then click there in a fresh one.
 */
#include <gtest/gtest.h>

#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/notices.h"
#include "widgets_test_util.h"

namespace ui::widgets {
namespace {

using platform::RectShape;
using platform::TextShape;
using testing::Bench;
using theme::Tokens;

TEST(NoticeBar, ColoursAndIconByKind) {
  struct Case {
    bool warning;
    Color fill, outline;
  };
  const Tokens& t = Tokens::get();
  // Expected colours come from the active token set, so the test holds for whichever set is
  // active.
  for (auto c : {Case{true, t.warning_fill, t.warning_border}, Case{false, t.info_fill, t.info_border}}) {
    Bench b;
    Area a = b.area({0, 100});
    std::optional<Notice> n = Notice{"Opened read-only", c.warning, std::nullopt};
    EXPECT_FALSE(notice_bar(a, n, 800));
    EXPECT_TRUE(n);
    const auto& panel = std::get<RectShape>(b.painter.shapes()[0]);
    EXPECT_EQ(panel.fill, c.fill);
    // The bar starts at the area's cursor, y 100, and is 20 high; the cursor must then stand at
    // 120 so that whatever follows is placed below it.
    EXPECT_EQ(panel.rect, (Rect{{0, 100}, {800, 120}}));
    EXPECT_EQ(std::get<RectShape>(b.painter.shapes()[1]).stroke, (platform::Stroke{1, c.outline}));
    EXPECT_FLOAT_EQ(a.cursor.y, 120);
    // The text starts after the 12-point margin, the icon and 6 points.
    auto texts = b.all<TextShape>();
    // One text only: the icon is not drawn as a `TextShape`, and without an action there is no
    // link label.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0].pos.x, 34);
  }
}

TEST(NoticeBar, DismissClearsActionOpensAndKeeps) {
  Notice base{"Links were not updated", false, std::pair<std::string, std::string>{"Edit Links", "editLinks"}};
  // The dismiss button is the right-most 20 points inside the 12-point margin.
  {
    Bench b;
    // 800 - 12 - 10 = 778 is the middle of the dismiss button, which spans 768 to 788.
    Area a = b.pointing({800 - 12 - 10, 11}, false, true);
    std::optional<Notice> n = base;
    EXPECT_FALSE(notice_bar(a, n, 800));
    EXPECT_FALSE(n);
  }
  {
    Bench b;
    // Steps left past the margin, the dismiss button and a 4-point gap, then 10 points into the
    // action label: x = 754. Following the action returns its id and leaves the notice up.
    Area a = b.pointing({800 - 12 - 20 - 4 - 10, 11}, false, true);
    std::optional<Notice> n = base;
    EXPECT_EQ(notice_bar(a, n, 800), "editLinks");
    EXPECT_TRUE(n);
  }
  {
    Bench b;
    Area a = b.area();
    std::optional<Notice> none;
    EXPECT_FALSE(notice_bar(a, none, 800));
    EXPECT_EQ(b.painter.size(), 0u);
  }
}

TEST(MessageBox, EnterOrEscapeAcknowledgesClickOutsideDoesNot) {
  using namespace platform::key;
  for (int key : {kEnter, kEscape}) {
    Bench b;
    b.input.push(platform::KeyEvent{key, 0, true, false});
    std::optional<MessageBox> m = MessageBox{"Tallymor", "Cannot change part of a merged cell."};
    Area a = b.area();
    EXPECT_TRUE(message_box(a, m, {1000, 700}));
    EXPECT_FALSE(m);
    // The closing key is consumed, so nothing later in the frame can act on the same press.
    EXPECT_TRUE(b.input.empty());
  }
  Bench b;
  std::optional<MessageBox> m = MessageBox{"Tallymor", "text"};
  // The box is 404 wide and centred in 1000, so it starts at x = 298 and (5, 5) lies on the
  // backdrop.
  Area a = b.pointing({5, 5}, false, true);
  EXPECT_FALSE(message_box(a, m, {1000, 700}));
  EXPECT_TRUE(m);
  // Backdrop over the window, black at alpha 100; the box is 380 wide inside its padding.
  const auto& backdrop = std::get<RectShape>(b.painter.shapes()[0]);
  EXPECT_EQ(backdrop.fill, (Color{0, 0, 0, 100}));
  const auto& box = std::get<RectShape>(b.painter.shapes()[1]);
  EXPECT_FLOAT_EQ(box.rect.width(), kMessageBoxWidth + 24);
  EXPECT_FLOAT_EQ(box.rect.min.x + box.rect.max.x, 1000);
  bool ok = false;
  // The spaces are part of the painted label; lookups by label need the exact text.
  for (const auto& t : b.all<TextShape>()) ok |= t.text == "  OK  ";
  EXPECT_TRUE(ok);
}

// While the box shows, every key press and all typing are its own: it gives back only the
// presses that close it, and leaves releases and the pointer to the frame.
TEST(MessageBox, TakesTheKeysAndTypingWhileShown) {
  using namespace platform::key;
  using platform::KeyEvent;
  platform::FrameInput in;
  // A mix of closing keys, other keys, typing, a paste, releases and a pointer move. Ctrl+Enter
  // closes like plain Enter, while the paste and Tab end up in neither list below.
  const std::vector<platform::Event> events = {
      KeyEvent{'3', 0, true, false},    platform::TextEvent{"3"},         KeyEvent{'3', 0, false, false},
      KeyEvent{kEscape, 0, true, false}, platform::TextEvent{"\u00fc"},    KeyEvent{kEscape, 0, false, false},
      platform::PointerMoved{5, 5},      platform::PasteEvent{"=A1"},      KeyEvent{kTab, 0, true, false},
      KeyEvent{kKeypadEnter, 0, true, false}, KeyEvent{kEnter, platform::kModCtrl, true, false},
  };
  for (const auto& e : events) in.push(e);
  const std::vector<platform::Event> box = take_message_box_keys(in);
  EXPECT_EQ(box, (std::vector<platform::Event>{KeyEvent{kEscape, 0, true, false}, KeyEvent{kKeypadEnter, 0, true, false},
                                               KeyEvent{kEnter, platform::kModCtrl, true, false}}));
  EXPECT_EQ(in.events, (std::vector<platform::Event>{KeyEvent{'3', 0, false, false}, KeyEvent{kEscape, 0, false, false},
                                                     platform::PointerMoved{5, 5}}));
}

TEST(MessageBox, OkButtonAcknowledges) {
  // This probe has no input, so `m` stays set for the second frame. Both frames need the same box
  // text and window size, or the button would move away from the click.
  Bench probe;
  std::optional<MessageBox> m = MessageBox{"Title", "Body"};
  Area pa = probe.area();
  message_box(pa, m, {800, 600});
  Rect ok{};
  for (const auto& s : probe.painter.shapes())
    if (auto* t = std::get_if<TextShape>(&s); t && t->text == "  OK  ") ok = {t->pos, {t->pos.x + t->width, t->pos.y + t->size}};
  Bench b;
  Area a = b.pointing(centre(ok), false, true);
  EXPECT_TRUE(message_box(a, m, {800, 600}));
  EXPECT_FALSE(m);
}

TEST(Toast, LifeAndPlacement) {
  Rect grid{{0, 100}, {1000, 700}};
  struct Case {
    double age;
    std::optional<Rect> grid;
    bool drawn, kept;
  };
  // The toast is stamped 10'000 and drawn at 10'000 plus the age. Age 2500 is still drawn and 2501
  // is not, so the limit is inclusive.
  const Case cases[] = {
      {2400, grid, true, true},
      {2500, grid, true, true},
      {2501, grid, false, false},
      {100, std::nullopt, false, true},   // no grid yet: waits
      {3000, std::nullopt, false, false},  // expired unseen: cleared anyway
  };
  for (const auto& c : cases) {
    Bench b;
    std::optional<Toast> t = Toast{"Not available right now", 10'000};
    Area a = b.area();
    auto repaint = toast(a, t, c.grid, 10'000 + c.age);
    EXPECT_EQ(repaint.has_value(), c.drawn) << c.age;
    EXPECT_EQ(t.has_value(), c.kept) << c.age;
    EXPECT_EQ(b.painter.size() > 0, c.drawn) << c.age;
    if (c.drawn) {
      EXPECT_EQ(*repaint, kToastRepaintMs);
      Rect frame = std::get<RectShape>(b.painter.shapes()[0]).rect;
      // x is (1000 - 320) / 2 = 340, and y is 48 above the grid's bottom edge of 700.
      EXPECT_EQ(frame.min, (Vec2{340, 652}));
      EXPECT_LE(frame.width(), 320 + 16);
    }
  }
}

}  // namespace
}  // namespace ui::widgets

namespace ui::widgets {
namespace {

using platform::TextShape;
using testing::Bench;

// The rectangle of the button whose label is `label`, from a probe frame.
Rect button_of(const std::optional<MessageBox>& m, std::string_view label) {
  Bench probe;
  // `message_box` may empty the optional it is given, so the probe works on a copy.
  std::optional<MessageBox> copy = m;
  Area pa = probe.area();
  message_box(pa, copy, {800, 600});
  for (const auto& s : probe.painter.shapes())
    if (auto* t = std::get_if<TextShape>(&s); t && t->text == label) return {t->pos, {t->pos.x + t->width, t->pos.y + t->size}};
  // The failure is recorded but does not stop the test; the caller goes on with an empty
  // rectangle.
  ADD_FAILURE() << "no button " << label;
  return {};
}

TEST(MessageBox, QuestionsAreConfirmedOnlyByTheirButton) {
  struct Case {
    const char* name;
    MessageBox box;
    const char* click;  // a button label, or none for the Enter key
    bool accepted;
  };
  const Case cases[] = {
      {"discard", MessageBox{"Tallymor", "Quit anyway?", true, std::nullopt}, "Discard", true},
      {"cancel quitting", MessageBox{"Tallymor", "Quit anyway?", true, std::nullopt}, "Cancel", false},
      {"Enter never discards", MessageBox{"Tallymor", "Quit anyway?", true, std::nullopt}, nullptr, false},
      {"open a link", MessageBox{"Tallymor", "Open it?", false, std::string("file:///x")}, "Open", true},
      {"a plain box is only acknowledged", MessageBox{"Tallymor", "Done."}, "  OK  ", false},
  };
  for (const auto& c : cases) {
    std::optional<MessageBox> m = c.box;
    Bench b;
    if (!c.click) b.input.push(platform::KeyEvent{platform::key::kEnter, 0, true, false});
    Area a = c.click ? b.pointing(centre(button_of(m, c.click)), false, true) : b.area();
    // Starts as true so that the false cases prove `message_box` writes the result. Its return
    // value only says that the box closed, which holds for Cancel too.
    bool accepted = true;
    EXPECT_TRUE(message_box(a, m, {800, 600}, &accepted)) << c.name;
    EXPECT_EQ(accepted, c.accepted) << c.name;
    EXPECT_FALSE(m) << c.name;
  }
}

}  // namespace
}  // namespace ui::widgets
