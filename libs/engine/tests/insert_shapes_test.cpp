// Shapes, icons and text boxes through Session::run: kinds, defaults, anchors, ids,
// the text box's text and its refusals.
#include "engine/insert.h"
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace {

using model::features::AnchorMode;
using model::features::Shape;
using model::features::ShapeKind;
using model::style::Color;

const Shape& last_shape(Agent& a) { return a.sheet().shapes.back(); }

TEST(InsertShape, KindsSizesAndDefaultColours) {
  struct Case {
    json params;
    ShapeKind kind;
    float width, height;
    Color fill, line;
  };
  // Tints are held in thousandths: the case with tint 0.5 expects 500, so -250 is -0.25.
  const Color accent = Color::theme(4, 0), outline = Color::theme(4, -250);
  // Nothing here is refused; what cannot be used falls back. An unknown or mis-cased kind becomes
  // a rectangle, and a bad size or colour gives the kind's default. "none" is different: it is a
  // valid fill and gives the empty colour. Width is held to 1..10,000 and height to 0..10,000, so
  // a height of 0.5 stays while a width of 0.5 becomes 1. A line is 0 high unless a height is
  // given.
  const Case cases[] = {
      {{{"kind", "rectangle"}}, ShapeKind::Rectangle, 144, 96, accent, outline},
      {{{"kind", "roundedRectangle"}}, ShapeKind::RoundedRectangle, 144, 96, accent, outline},
      {{{"kind", "ellipse"}}, ShapeKind::Ellipse, 144, 96, accent, outline},
      {{{"kind", "oval"}}, ShapeKind::Ellipse, 144, 96, accent, outline},
      {{{"kind", "Ellipse"}}, ShapeKind::Rectangle, 144, 96, accent, outline},  // case matters
      {{{"kind", "triangle"}}, ShapeKind::Triangle, 144, 96, accent, outline},
      {{{"kind", "arrow"}}, ShapeKind::Arrow, 144, 96, accent, outline},
      {{{"kind", "line"}}, ShapeKind::Line, 144, 0, accent, outline},
      {{{"kind", "line"}, {"height", 20}}, ShapeKind::Line, 144, 20, accent, outline},
      {{{"kind", "textBox"}}, ShapeKind::TextBox, 144, 96, Color::rgb(0xFFFFFF), Color::rgb(0x808080)},
      {{{"kind", 3}}, ShapeKind::Rectangle, 144, 96, accent, outline},
      {json::object(), ShapeKind::Rectangle, 144, 96, accent, outline},
      {{{"width", -5}, {"height", 0.5}}, ShapeKind::Rectangle, 1, 0.5, accent, outline},  // object.move's bounds
      {{{"width", 0.5}, {"height", -1}}, ShapeKind::Rectangle, 1, 0, accent, outline},
      {{{"width", 1e12}, {"height", 20000}}, ShapeKind::Rectangle, 10'000, 10'000, accent, outline},
      {{{"width", 10'000}, {"height", 0}}, ShapeKind::Rectangle, 10'000, 0, accent, outline},
      {{{"width", "wide"}}, ShapeKind::Rectangle, 144, 96, accent, outline},
      {{{"fill", "none"}, {"line", "#FF0000"}}, ShapeKind::Rectangle, 144, 96, Color(), Color::rgb(0xFF0000)},
      {{{"fill", "not a colour"}, {"line", 7}}, ShapeKind::Rectangle, 144, 96, accent, outline},
      {{{"fill", {{"theme", 2}, {"tint", 0.5}}}}, ShapeKind::Rectangle, 144, 96, Color::theme(2, 500), outline},
      {{{"kind", "textBox"}, {"fill", "00FF00"}}, ShapeKind::TextBox, 144, 96, Color::rgb(0x00FF00),
       Color::rgb(0x808080)},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("insert.shape", c.params);
    ASSERT_EQ(a.sheet().shapes.size(), 1u) << c.params.dump();
    const Shape& s = last_shape(a);
    EXPECT_EQ(s.kind, c.kind) << c.params.dump();
    EXPECT_EQ(s.anchor.width, c.width) << c.params.dump();
    EXPECT_EQ(s.anchor.height, c.height) << c.params.dump();
    EXPECT_EQ(s.fill, c.fill) << c.params.dump();
    EXPECT_EQ(s.line, c.line) << c.params.dump();
    EXPECT_EQ(s.anchor.dx, 0);
    EXPECT_EQ(s.anchor.dy, 0);
    // The basic parameters must leave the further formatting at its defaults.
    EXPECT_EQ(s.format, model::features::ShapeFormat{});
  }
}

TEST(InsertShape, AnchorCellModeTextAndResult) {
  Agent a;
  // Without `at` a shape is anchored at the active cell, so this decides where the next one lands.
  a.ok("selection.set", {{"range", "C5"}});
  auto r = a.ok("insert.shape", {{"kind", "ellipse"}, {"text", "Hello"}, {"mode", "move only"}});
  EXPECT_EQ(r, (json{{"shape", 1}}));
  EXPECT_EQ(last_shape(a).anchor.cell, at("C5"));
  EXPECT_EQ(last_shape(a).anchor.mode, AnchorMode::MoveOnly);
  EXPECT_EQ(last_shape(a).text, "Hello");

  // `anchorMode` works like `mode`, and a text that is not a string is dropped, which leaves the
  // shape empty.
  a.ok("insert.shape", {{"at", "Sheet1!B2"}, {"anchorMode", "absolute"}, {"text", 5}});
  EXPECT_EQ(last_shape(a).anchor.cell, at("B2"));
  EXPECT_EQ(last_shape(a).anchor.mode, AnchorMode::Absolute);
  EXPECT_EQ(last_shape(a).text, "");
  // An unknown mode quietly gives the default here, whereas `object.setAnchorMode` refuses it.
  a.ok("insert.shape", {{"mode", "sideways"}});
  EXPECT_EQ(last_shape(a).anchor.mode, AnchorMode::MoveAndSize);

  // The anchor is a single cell, so a range is refused even though its first cell would be usable.
  EXPECT_EQ(a.fails("insert.shape", {{"at", "B2:C3"}}), "invalid parameters for `cell`: invalid cell reference `B2:C3` for `at`");
  EXPECT_EQ(a.fails("insert.shape", {{"at", "Nope!B2"}}),
            "invalid parameters for `cell`: `Nope!B2` for `at` names a sheet other than the one this command works on");
  // Three inserts succeeded; the two refused ones must not have left a shape behind.
  EXPECT_EQ(a.sheet().shapes.size(), 3u);
}

TEST(InsertShape, HugeSizesStayFinite) {
  Agent a;
  // A float ends near 3.4e38, so 1e300 has to be bounded while it is still a double.
  a.ok("insert.shape", {{"width", 1e300}, {"height", -1e300}});
  EXPECT_TRUE(std::isfinite(last_shape(a).anchor.width));
  EXPECT_EQ(last_shape(a).anchor.width, 10'000);
  EXPECT_EQ(last_shape(a).anchor.height, 0);
}

TEST(InsertShape, TextBoxAdapterAlwaysMakesATextBox) {
  Agent a;
  // The given kind loses, and the fill and outline are those of a text box, not of an ellipse.
  auto r = a.ok("insert.textBox", {{"kind", "ellipse"}, {"text", "Note"}, {"width", 200}});
  EXPECT_EQ(r, (json{{"shape", 1}}));
  const Shape& s = last_shape(a);
  EXPECT_EQ(s.kind, ShapeKind::TextBox);
  EXPECT_EQ(s.fill, Color::rgb(0xFFFFFF));
  EXPECT_EQ(s.line, Color::rgb(0x808080));
  EXPECT_EQ(s.text, "Note");
  EXPECT_EQ(s.anchor.width, 200);
  a.ok("insert.textBox", json::array({1, 2}));  // not an object: defaults
  EXPECT_EQ(last_shape(a).kind, ShapeKind::TextBox);
}

TEST(InsertShape, IdsAreUniqueAcrossTheWorkbookAndUndoable) {
  Agent a;
  model::features::Chart chart;
  // Ids are shared between kinds: a chart with id 4 makes the next shape 5.
  chart.id = 4;
  a.sheet_mut().charts.push_back(chart);
  EXPECT_EQ(a.ok("insert.shape"), (json{{"shape", 5}}));
  a.ok("home.insertSheet", {{"name", "Two"}});
  // The count goes on from the first sheet although the new, active one is empty.
  EXPECT_EQ(a.ok("insert.icons"), (json{{"shape", 6}}));
  EXPECT_EQ(a.wb().sheets[a.wb().active_sheet]->shapes.size(), 1u);
  // The journal must name the command that was called, even where several commands create shapes.
  EXPECT_EQ(a.session.journal.back().id, "insert.icons");

  // Undoes only the icon; the sheet "Two" stays active, so the checks read the same sheet before
  // and after.
  a.ok("edit.undo");
  EXPECT_TRUE(a.wb().sheets[a.wb().active_sheet]->shapes.empty());
  a.ok("edit.redo");
  EXPECT_EQ(a.wb().sheets[a.wb().active_sheet]->shapes.size(), 1u);
}

TEST(InsertShape, IdAfterTheTopOfTheRangeTakesTheSmallestFree) {
  Agent a;
  Shape top;
  // The largest 32-bit id: one more would wrap around to 0. The search then starts from the
  // bottom, where 1 is taken, so the next two shapes get 2 and 3.
  top.id = 0xFFFF'FFFFu;
  Shape one;
  one.id = 1;
  a.sheet_mut().shapes = {top, one};
  EXPECT_EQ(a.ok("insert.shape"), (json{{"shape", 2}}));
  EXPECT_EQ(a.ok("insert.shape"), (json{{"shape", 3}}));
}

TEST(InsertIcons, SizeNameColourAndOffsets) {
  struct Case {
    json params;
    float size;
  };
  // One `size` sets both sides. It is held to 8..1000, so 2 becomes 8 and 5000 becomes 1000;
  // fractions are kept, and a value that is no number gives 48.
  const Case cases[] = {
      {json::object(), 48}, {{{"size", 2}}, 8}, {{{"size", 5000}}, 1000}, {{{"size", "large"}}, 48}, {{{"size", 64.5}}, 64.5},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("insert.icons", c.params);
    const Shape& s = last_shape(a);
    EXPECT_EQ(s.anchor.width, c.size) << c.params.dump();
    EXPECT_EQ(s.anchor.height, c.size) << c.params.dump();
  }
  Agent a;
  a.ok("insert.icons");
  EXPECT_EQ(last_shape(a).kind, ShapeKind::Icon);
  EXPECT_EQ(last_shape(a).text, "check");
  EXPECT_EQ(last_shape(a).fill, Color::theme(1, 0));
  EXPECT_EQ(last_shape(a).line, Color());
  // Icons start 4 in from the cell's corner on both axes, while other shapes start at 0.
  EXPECT_EQ(last_shape(a).anchor.dx, 4);
  EXPECT_EQ(last_shape(a).anchor.dy, 4);
  // `oneCell` is another accepted spelling of MoveOnly.
  a.ok("insert.icons", {{"name", "unicorn"}, {"color", "#123456"}, {"at", "D4"}, {"mode", "oneCell"}});
  EXPECT_EQ(last_shape(a).text, "unicorn");  // outside the set: stored as given
  EXPECT_EQ(last_shape(a).fill, Color::rgb(0x123456));
  EXPECT_EQ(last_shape(a).anchor.cell, at("D4"));
  EXPECT_EQ(last_shape(a).anchor.mode, AnchorMode::MoveOnly);
  // Pins both ends of the name list; its first name is also the one used when none is given.
  EXPECT_EQ(engine::cmd::insert::kIconNames.front(), "check");
  EXPECT_EQ(engine::cmd::insert::kIconNames.back(), "validation");
}

// Provides a text box and a plain shape. The box is inserted first and gets id 1, the rectangle
// gets 2; Refusals writes these ids as literals, so the order must stay.
struct SetTextFixture : ::testing::Test {
  Agent a;
  std::uint32_t box = 0, rect = 0;
  void SetUp() override {
    box = a.ok("insert.textBox", {{"text", "old"}})["shape"];
    rect = a.ok("insert.shape", {{"kind", "rectangle"}})["shape"];
  }
};

TEST_F(SetTextFixture, ReplacesTheTextAsOneUndoStep) {
  EXPECT_EQ(a.ok("shape.setText", {{"id", box}, {"text", "new"}}), json());
  EXPECT_EQ(a.sheet().shapes[0].text, "new");
  // Counted after the first change, so a step added by repeating the same text would show.
  auto steps = a.doc().undo.size();
  // The same text again: nothing runs, nothing to undo.
  auto before = a.doc().workbook;
  EXPECT_EQ(a.ok("shape.setText", {{"id", box}, {"text", "new"}}), json());
  EXPECT_EQ(a.doc().workbook, before);
  EXPECT_EQ(a.doc().undo.size(), steps);
  // Had the repeated text left a step, this would undo that one and the text would still read
  // "new".
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().shapes[0].text, "old");
}

TEST_F(SetTextFixture, Refusals) {
  const std::string p = "invalid parameters for `shape.setText`: ";
  struct Case {
    json params;
    std::string error;
  };
  // The id must be an integer that fits 32 bits: 1.0 is refused because it is a JSON float, and
  // 4294967296 is 2^32, one past the largest. An id that is well formed but unknown, and one that
  // belongs to the rectangle, get errors of their own.
  const Case cases[] = {
      {{{"id", 1.0}, {"text", "x"}}, p + "`id` must be a text box id"},
      {{{"id", -1}, {"text", "x"}}, p + "`id` must be a text box id"},
      {{{"id", "1"}, {"text", "x"}}, p + "`id` must be a text box id"},
      {{{"id", 4294967296ull}, {"text", "x"}}, p + "`id` must be a text box id"},
      {{{"text", "x"}}, p + "`id` must be a text box id"},
      {{{"id", 1}}, p + "`text` must be a string"},
      {{{"id", 1}, {"text", 5}}, p + "`text` must be a string"},
      {{{"id", 1}, {"text", std::string(32'768, 'a')}}, p + "`text` is longer than 32,767 characters"},
      {{{"id", 99}, {"text", "x"}}, p + "no such text box"},
      {{{"id", 2}, {"text", "x"}}, p + "the shape is not a text box"},
  };
  // One case carries 32,768 characters, so the failure text is cut short.
  for (const auto& c : cases) EXPECT_EQ(a.fails("shape.setText", c.params), c.error) << c.params.dump().substr(0, 60);
  EXPECT_EQ(a.sheet().shapes[0].text, "old");
}

TEST_F(SetTextFixture, LengthCountsCharactersNotBytes) {
  std::string wide;
  // 32,767 characters of 4 bytes make 131,068 bytes, far over the limit if bytes were counted.
  for (int i = 0; i < 32'767; ++i) wide += "\xF0\x9F\x98\x80";  // one 4-byte character each
  a.ok("shape.setText", {{"id", box}, {"text", wide}});
  EXPECT_EQ(a.sheet().shapes[0].text, wide);
  a.ok("shape.setText", {{"id", box}, {"text", std::string(32'767, 'b')}});
  // Character 32,768, a single byte, is the one too many.
  a.fails("shape.setText", {{"id", box}, {"text", wide + "c"}});
}

TEST_F(SetTextFixture, ProtectedSheetRefuses) {
  // Protecting the sheet is enough by itself: a text box left at its defaults counts as locked.
  a.ok("review.protectSheet");
  EXPECT_EQ(a.fails("shape.setText", {{"id", box}, {"text", "new"}}),
            "The cell or chart you're trying to change is on a protected sheet.");
  // The text is compared only after the checks: an unchanged text on a protected sheet is refused too.
  EXPECT_EQ(a.fails("shape.setText", {{"id", box}, {"text", "old"}}),
            "The cell or chart you're trying to change is on a protected sheet.");
}

TEST(InsertShape, NeedsAWorkbook) {
  // A session without a document. The missing workbook is reported before the parameters are
  // looked at; otherwise `shape.setText` would complain about its `id`.
  engine::Session s;
  for (const char* id : {"insert.shape", "insert.icons", "insert.textBox", "shape.setText"})
    EXPECT_EQ(s.run(id, json::object()).error(),
              std::string("command `") + id + "` is not available right now: no workbook open");
}

}  // namespace
