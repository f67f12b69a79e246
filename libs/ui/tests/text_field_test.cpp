#include <gtest/gtest.h>

#include "ui/widgets/text_field.h"
#include "widgets_test_util.h"

namespace ui::widgets {
namespace {

using platform::KeyEvent;
using platform::TextEvent;
using testing::Bench;
using testing::press;
namespace key = platform::key;

// One field drawn frame after frame against a value the caller owns.
struct Field {
  Bench b;
  std::string value = "Table1";

  std::optional<std::string> frame(std::initializer_list<platform::Event> events, std::optional<Vec2> click = {}) {
    b.painter.clear();
    b.input.clear();
    for (const auto& e : events) b.input.push(e);
    Area a = click ? b.pointing(*click, false, true) : b.area();
    return committed_text(a, "tallymor.table_name#Table1", value);
  }
  std::string shown() const {
    for (const auto& s : b.painter.shapes())
      if (auto* t = std::get_if<platform::TextShape>(&s)) return t->text;
    return {};
  }
};


TEST(CommittedText, EnterCommitsOnceThenShowsTheCallersValue) {
  Field f;
  EXPECT_FALSE(f.frame({}, Vec2{10, 10}));  // click in: focus
  EXPECT_FALSE(f.frame({press(key::kBackspace), TextEvent{"Sales"}}));
  EXPECT_EQ(f.shown(), "TableSales");
  EXPECT_EQ(f.frame({press(key::kEnter)}), "TableSales");
  EXPECT_TRUE(f.b.input.empty());  // the Enter was the field's
  f.value = "TableSales2";          // what the command made of it
  EXPECT_FALSE(f.frame({}));
  EXPECT_EQ(f.shown(), "TableSales2");
  EXPECT_FALSE(f.b.memory.contains(draft_key("tallymor.table_name#Table1")));
}

TEST(CommittedText, EscapeCancels) {
  Field f;
  f.frame({}, Vec2{10, 10});
  f.frame({TextEvent{"X"}});
  EXPECT_FALSE(f.frame({press(key::kEscape)}));
  EXPECT_FALSE(f.frame({}));
  EXPECT_EQ(f.shown(), "Table1");
}

TEST(CommittedText, ClickingOutWithoutTypingReturnsTheUnchangedValue) {
  Field f;
  f.frame({}, Vec2{10, 10});
  EXPECT_EQ(f.frame({}, Vec2{500, 500}), "Table1");
  // Tab also ends the edit.
  f.frame({}, Vec2{10, 10});
  EXPECT_EQ(f.frame({press(key::kTab)}), "Table1");
}

TEST(CommittedText, WindowLosingFocusDropsTheDraft) {
  Field f;
  f.frame({}, Vec2{10, 10});
  f.frame({TextEvent{"Z"}});
  EXPECT_FALSE(f.frame({platform::FocusEvent{false}}));
  EXPECT_FALSE(f.b.memory.contains(draft_key("tallymor.table_name#Table1")));
  f.value = "Renamed";
  EXPECT_FALSE(f.frame({platform::FocusEvent{true}}));
  EXPECT_EQ(f.shown(), "Renamed");
}

TEST(CommittedText, UnfocusedFieldIgnoresKeysAndFollowsTheValue) {
  Field f;
  EXPECT_FALSE(f.frame({TextEvent{"q"}, press(key::kEnter)}));
  EXPECT_EQ(f.b.input.events.size(), 2u);  // left for the widgets after it
  f.value = "Other";
  f.frame({});
  EXPECT_EQ(f.shown(), "Other");
}

}  // namespace
}  // namespace ui::widgets
