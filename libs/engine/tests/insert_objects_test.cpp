// Moving, deleting and anchoring objects through Session::run, on a sheet holding a
// chart, a picture, shapes and a slicer.
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace {

using model::features::Anchor;
using model::features::AnchorMode;

// Seeds one sheet with objects whose ids run on across kinds: chart 1, image 2 and slicer 3 go
// straight into the model, then two commands add shapes that take 4 and 5. The order matters,
// because a new id follows the largest one in the workbook; inserting the shapes first would shift
// the literal ids the tests use.
struct ObjectsFixture : ::testing::Test {
  Agent a;
  void SetUp() override {
    auto& s = a.sheet_mut();
    model::features::Chart chart;
    chart.id = 1;
    chart.anchor = Anchor{at("B2"), 0, 0, 400, 300, AnchorMode::MoveAndSize};
    s.charts.push_back(chart);
    model::features::Image image;
    image.id = 2;
    image.anchor = Anchor{at("D4"), 1, 2, 50, 60, AnchorMode::MoveOnly};
    s.images.push_back(image);
    model::features::Slicer slicer;
    slicer.id = 3;
    slicer.anchor = Anchor{at("F1"), 0, 0, 100, 200, AnchorMode::Absolute};
    s.slicers.push_back(slicer);
    a.ok("insert.shape", {{"at", "A1"}});    // id 4
    a.ok("insert.textBox", {{"at", "A2"}});  // id 5
  }
  // The index is a position in the list, not an id: 0 is shape 4 and 1 is shape 5 until a test
  // deletes or renumbers one.
  const Anchor& shape_anchor(std::size_t i) { return a.sheet().shapes[i].anchor; }
};

TEST_F(ObjectsFixture, MoveSetsOnlyTheGivenFieldsWithinBounds) {
  struct Case {
    json params;
    Anchor expected;
  };
  // What `insert.shape` gives at A1 without a size. An expected anchor is this one plus the named
  // changes, so a field the move touched by mistake fails the comparison.
  const Anchor start{at("A1"), 0, 0, 144, 96, AnchorMode::MoveAndSize};
  // Changes a copy, so one case's edits do not leak into the next.
  auto with = [&](auto change) {
    Anchor x = start;
    change(x);
    return x;
  };
  // Width is held to 1..10000 and height to 0..10000: 0 becomes 1 for the width but stays 0 for
  // the height, and -4 gives 1 and 0. Offsets may be negative. A value of the wrong type, such as
  // the text "10" or null, counts as not given and is no error.
  const Case cases[] = {
      {json::object(), start},
      {{{"at", "C3"}}, with([](Anchor& x) { x.cell = at("C3"); })},
      {{{"dx", -30}, {"dy", 7.5}}, with([](Anchor& x) { x.dx = -30, x.dy = 7.5; })},
      {{{"width", 0}, {"height", 0}}, with([](Anchor& x) { x.width = 1, x.height = 0; })},
      {{{"width", 20000}, {"height", 20000}}, with([](Anchor& x) { x.width = 10000, x.height = 10000; })},
      {{{"width", -4}, {"height", -4}}, with([](Anchor& x) { x.width = 1, x.height = 0; })},
      {{{"width", "10"}, {"dx", nullptr}, {"at", nullptr}}, start},
  };
  for (const auto& c : cases) {
    // The moves would add up on a shared workbook. In a new one the shape is the first object,
    // hence id 1 below and not the fixture's 4.
    Agent fresh;
    fresh.ok("insert.shape", {{"at", "A1"}});
    json p = c.params;
    p["kind"] = "shape";
    p["id"] = 1;
    EXPECT_EQ(fresh.ok("object.move", p), json()) << p.dump();
    EXPECT_EQ(fresh.sheet().shapes[0].anchor, c.expected) << p.dump();
  }
}

TEST_F(ObjectsFixture, MoveReachesEveryKindAndUndoes) {
  a.ok("object.move", {{"kind", "chart"}, {"id", 1}, {"at", "H2"}});
  a.ok("object.move", {{"kind", "image"}, {"id", 2}, {"width", 80}});
  a.ok("object.move", {{"kind", "slicer"}, {"id", 3}, {"dy", 12}});
  // A sheet prefix is accepted as long as it names the sheet being worked on.
  a.ok("object.move", {{"kind", "shape"}, {"id", 5}, {"at", "Sheet1!E9"}});
  EXPECT_EQ(a.sheet().charts[0].anchor.cell, at("H2"));
  EXPECT_EQ(a.sheet().images[0].anchor.width, 80);
  EXPECT_EQ(a.sheet().slicers[0].anchor.dy, 12);
  EXPECT_EQ(shape_anchor(1).cell, at("E9"));
  EXPECT_EQ(shape_anchor(0).cell, at("A1"));
  // Each move is a step of its own: one undo sends shape 5 back to A2 and leaves the slicer's
  // offset from the move before.
  a.ok("edit.undo");
  EXPECT_EQ(shape_anchor(1).cell, at("A2"));
  EXPECT_EQ(a.sheet().slicers[0].anchor.dy, 12);
}

TEST_F(ObjectsFixture, MoveRefusals) {
  const std::string p = "invalid parameters for `object.move`: ";
  struct Case {
    json params;
    std::string error;
  };
  // Kinds are matched exactly, case included, and a missing kind finds nothing. An id that is not
  // a non-negative integer is reported as missing, not as unknown. A bad `at` is reported under
  // `cell`, not under the command's name.
  const Case cases[] = {
      {{{"kind", "Chart"}, {"id", 1}}, p + "no such object"},
      {{{"kind", "table"}, {"id", 4}}, p + "no such object"},
      {{{"id", 4}}, p + "no such object"},
      {{{"kind", "image"}, {"id", 1}}, p + "no such object"},  // the id of a chart
      {{{"kind", "shape"}, {"id", 99}}, p + "no such object"},
      {{{"kind", "shape"}, {"id", "4"}}, p + "missing `id`"},
      {{{"kind", "shape"}, {"id", -4}}, p + "missing `id`"},
      {{{"kind", "shape"}}, p + "missing `id`"},
      {{{"kind", "shape"}, {"id", 4}, {"at", "ZZZZ1"}},
       "invalid parameters for `cell`: invalid cell reference `ZZZZ1` for `at`"},
  };
  // Compared once after the whole table, so a refusal that had already changed something would
  // show.
  auto before = a.doc().workbook;
  for (const auto& c : cases) EXPECT_EQ(a.fails("object.move", c.params), c.error) << c.params.dump();
  EXPECT_EQ(a.doc().workbook, before);
}

TEST_F(ObjectsFixture, DeleteByKindKeepsTheOrderOfTheRest) {
  a.ok("insert.shape");  // id 6
  EXPECT_EQ(a.ok("object.delete", {{"kind", "shape"}, {"id", 5}}), json());
  ASSERT_EQ(a.sheet().shapes.size(), 2u);
  EXPECT_EQ(a.sheet().shapes[0].id, 4u);
  EXPECT_EQ(a.sheet().shapes[1].id, 6u);

  // A chart and a shape sharing an id: the kind decides which goes. A misspelt kind
  // ("Chart", "table", "") deletes nothing, the shape with that id included.
  a.sheet_mut().shapes.mut(0).id = 1;
  for (const char* kind : {"Chart", "table", ""})
    EXPECT_EQ(a.fails("object.delete", {{"kind", kind}, {"id", 1}}),
              "invalid parameters for `object.delete`: no such object")
        << kind;
  EXPECT_EQ(a.sheet().charts.size(), 1u);
  EXPECT_EQ(a.sheet().shapes.size(), 2u);
  a.ok("object.delete", {{"kind", 7}, {"id", 1}});  // not a text: the shapes, as with no kind
  // The shape numbered 1 went and the chart with the same id stayed, which leaves shape 6.
  EXPECT_EQ(a.sheet().charts.size(), 1u);
  EXPECT_EQ(a.sheet().shapes.size(), 1u);
  a.ok("object.delete", {{"kind", "chart"}, {"id", 1}});
  EXPECT_TRUE(a.sheet().charts.empty());
  a.ok("object.delete", {{"kind", "image"}, {"id", 2}});
  a.ok("object.delete", {{"kind", "slicer"}, {"id", 3}});
  EXPECT_TRUE(a.sheet().images.empty());
  EXPECT_TRUE(a.sheet().slicers.empty());

  // Takes back only the last delete, the slicer's.
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().slicers.size(), 1u);
}

TEST_F(ObjectsFixture, DeleteRemovesEveryMatchAndToleratesUnknownIds) {
  a.sheet_mut().shapes.mut(1).id = 4;  // two shapes with one id (as a foreign file might hold)
  a.ok("object.delete", {{"id", 4}});
  EXPECT_TRUE(a.sheet().shapes.empty());
  // A known kind with an unknown id succeeds and changes nothing, whereas `object.move` refuses
  // it.
  EXPECT_EQ(a.ok("object.delete", {{"kind", "chart"}, {"id", 77}}), json());
  EXPECT_EQ(a.sheet().charts.size(), 1u);
  // A fraction is no id, and an array has no fields to read one from; both count as missing.
  EXPECT_EQ(a.fails("object.delete", {{"kind", "chart"}, {"id", 1.5}}),
            "invalid parameters for `object.delete`: missing `id`");
  EXPECT_EQ(a.fails("object.delete", json::array()), "invalid parameters for `object.delete`: missing `id`");
}

TEST_F(ObjectsFixture, AnchorModeSpellingsAndRefusals) {
  struct Case {
    json params;
    AnchorMode mode;
    std::string name;
  };
  // Case, spaces and hyphens do not matter, the long dialog wording works too, and the field may
  // be `mode` or `anchorMode`. The reply holds the canonical name. The first case sets the mode
  // the shape already has, so only its reply is telling.
  const Case cases[] = {
      {{{"kind", "shape"}, {"id", 4}, {"mode", "MOVE AND SIZE"}}, AnchorMode::MoveAndSize, "moveAndSize"},
      {{{"kind", "shape"}, {"id", 4}, {"mode", "move-only"}}, AnchorMode::MoveOnly, "moveOnly"},
      {{{"kind", "shape"}, {"id", 4}, {"anchorMode", "Don't move or size with cells"}}, AnchorMode::Absolute,
       "absolute"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.ok("object.setAnchorMode", c.params), (json{{"mode", c.name}}));
    EXPECT_EQ(shape_anchor(0).mode, c.mode);
  }
  // Both modes differ from those set up in the fixture, so an untouched anchor cannot pass.
  a.ok("object.setAnchorMode", {{"kind", "chart"}, {"id", 1}, {"mode", "absolute"}});
  a.ok("object.setAnchorMode", {{"kind", "image"}, {"id", 2}, {"mode", "moveAndSize"}});
  EXPECT_EQ(a.sheet().charts[0].anchor.mode, AnchorMode::Absolute);
  EXPECT_EQ(a.sheet().images[0].anchor.mode, AnchorMode::MoveAndSize);

  const std::string p = "invalid parameters for `object.setAnchorMode`: ";
  struct Bad {
    json params;
    std::string error;
  };
  // Stricter than its neighbours: slicers can be moved but not given a mode here, and a missing
  // kind is refused where `object.delete` would take the shapes.
  const Bad refusals[] = {
      {{{"kind", "shape"}, {"id", 4}, {"mode", "float"}}, p + "mode must be moveAndSize, moveOnly or absolute"},
      {{{"kind", "shape"}, {"id", 4}}, p + "mode must be moveAndSize, moveOnly or absolute"},
      {{{"kind", "slicer"}, {"id", 3}, {"mode", "absolute"}}, p + "kind must be chart, image or shape"},
      {{{"id", 4}, {"mode", "absolute"}}, p + "kind must be chart, image or shape"},
      {{{"kind", "image"}, {"id", 4}, {"mode", "absolute"}}, p + "no such object"},
      {{{"kind", "shape"}, {"id", "7"}, {"mode", "absolute"}}, p + "missing `id`"},
  };
  for (const auto& c : refusals) EXPECT_EQ(a.fails("object.setAnchorMode", c.params), c.error) << c.params.dump();
}

TEST_F(ObjectsFixture, OnlyTheActiveSheetIsSearched) {
  // The new sheet becomes the active one, while chart 1 stays on the first.
  a.ok("home.insertSheet", {{"name", "Two"}});
  EXPECT_EQ(a.fails("object.move", {{"kind", "chart"}, {"id", 1}, {"dx", 5}}),
            "invalid parameters for `object.move`: no such object");
  // Succeeds as for an unknown id; the chart on the other sheet must survive it.
  a.ok("object.delete", {{"kind", "chart"}, {"id", 1}});
  EXPECT_EQ(a.sheet(0).charts.size(), 1u);
}

}  // namespace
