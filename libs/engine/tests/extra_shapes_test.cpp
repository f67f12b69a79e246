// Shape editing and object arrangement through Session::run: colours, the quarter turn,
// stacking order, alignment and grouping, the selection pane and Draw Border.
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace extra_shapes_test {

using model::features::Shape;
using model::features::ShapeKind;
using model::style::Color;

// Edits shapes through commands and checks the sheet's shape list, whose order is the stacking
// order with the topmost shape last. Commands address a shape by the id that the insert returns,
// while the checks use its index in the list, so tests keep the ids in creation order to map one
// to the other. An anchor stores a cell plus an offset inside it, so positions are compared only
// after adding the cell's own left or top edge. Later tests cover the selection pane, which lists
// other object kinds too, and cell borders.
std::uint32_t add_shape(Agent& a, std::string_view kind = "rectangle", std::string_view cell = "B2", double width = 80,
                        double height = 40) {
  return a.ok("insert.shape", {{"kind", kind}, {"at", cell}, {"width", width}, {"height", height}})["shape"]
      .get<std::uint32_t>();
}

// Ids in list order, back to front, which lets a test compare a stacking order in one step.
std::vector<std::uint32_t> shape_ids(Agent& a) {
  std::vector<std::uint32_t> out;
  for (const auto& s : a.sheet().shapes) out.push_back(s.id);
  return out;
}

// For example, a shape in column B with dx 36 lies at 64 + 36 = 100 when columns have the default
// width of 64.
double left_of(Agent& a, const Shape& s) { return a.sheet().col_left(s.anchor.cell.col) + s.anchor.dx; }

// A command without an id acts on the last shape in the list, here the ellipse, and fails when the
// sheet has no shape at all.
TEST(ShapeEdit, FillOutlineAndRotate) {
  Agent a;
  EXPECT_EQ(a.fails("chart.shapeOutline", {{"color", "#FF0000"}}), "invalid parameters for `shape`: no such shape");
  const auto first = add_shape(a);
  add_shape(a, "ellipse", "D4", 30, 70);
  a.ok("chart.shapeOutline", {{"color", "#FF0000"}});
  EXPECT_EQ(a.sheet().shapes[1].line, Color::rgb(0xFF0000));
  a.ok("chart.shapeFill", {{"kind", "shape"}, {"id", first}, {"color", "00FF00"}});
  EXPECT_EQ(a.sheet().shapes[0].fill, Color::rgb(0x00FF00));
  // The leading # is optional, as the call above shows, but a colour word is not read as a colour:
  // the fill turns automatic and no error is raised.
  a.ok("chart.shapeFill", {{"kind", "shape"}, {"id", first}, {"color", "green"}});
  EXPECT_TRUE(a.sheet().shapes[0].fill.is_auto());
  EXPECT_EQ(a.fails("chart.shapeFill", {{"kind", "shape"}, {"id", 999}, {"color", "#000000"}}),
            "invalid parameters for `shape`: no such shape");

  // The ellipse is 30 by 70, so one turn gives 70 by 30 and the second gives 30 by 70 again. Width
  // and height are swapped in the anchor, and no angle is checked here.
  const auto before = a.sheet().shapes[1].anchor;
  const std::size_t undo = a.doc().undo.size();
  a.ok("arrange.rotate", {});
  EXPECT_EQ(a.sheet().shapes[1].anchor.width, before.height);
  EXPECT_EQ(a.sheet().shapes[1].anchor.height, before.width);
  a.ok("arrange.rotate", {});
  EXPECT_EQ(a.sheet().shapes[1].anchor, before);  // size back, corner never moved
  EXPECT_EQ(a.doc().undo.size(), undo + 2);
}

TEST(ShapeEdit, StackingOrder) {
  struct Case {
    const char* command;
    json params;  // "id" is the index of the shape to move
    std::vector<std::size_t> order;
  };
  // Starting from {0, 1, 2}, moving 0 forward swaps it with its neighbour and gives {1, 0, 2};
  // toFront carries it to the end as {1, 2, 0}. A shape already at the end stays put. sendBackward
  // goes all the way with either flag, while bringForward with toFront false takes one step even
  // if toBack is true. An id given with kind "chart" does not match a shape.
  const Case cases[] = {
      {"arrange.bringForward", {{"id", 0}}, {1, 0, 2}},
      {"arrange.bringForward", {{"id", 2}}, {0, 1, 2}},
      {"arrange.bringForward", {{"id", 0}, {"toFront", true}}, {1, 2, 0}},
      {"arrange.sendBackward", {{"id", 2}}, {0, 2, 1}},
      {"arrange.sendBackward", {{"id", 0}}, {0, 1, 2}},
      {"arrange.sendBackward", {{"id", 2}, {"toBack", true}}, {2, 0, 1}},
      {"arrange.sendBackward", {{"id", 2}, {"toFront", true}}, {2, 0, 1}},
      {"arrange.bringForward", {{"id", 0}, {"toFront", false}, {"toBack", true}}, {1, 0, 2}},
      {"arrange.bringForward", {{"id", 0}, {"kind", "chart"}}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    Agent a;
    std::vector<std::uint32_t> ids{add_shape(a), add_shape(a), add_shape(a)};
    json p = c.params;
    // The table holds indexes because ids are known only after the inserts; this swaps in the real
    // id.
    p["id"] = ids[p["id"].get<std::size_t>()];
    EXPECT_EQ(a.ok(c.command, p), json());
    std::vector<std::uint32_t> want;
    for (auto k : c.order) want.push_back(ids[k]);
    EXPECT_EQ(shape_ids(a), want) << c.command << " " << c.params.dump();
  }
  Agent a;
  add_shape(a);
  // A negative id counts as missing and is refused, unlike a well-formed id that matches nothing.
  EXPECT_EQ(a.fails("arrange.bringForward", {{"id", -1}}), "invalid parameters for `arrange`: missing `id`");
  a.ok("arrange.sendBackward", {{"id", 4000}});  // no such object: nothing happens
}

TEST(ShapeEdit, AlignToCommonBounds) {
  struct Case {
    const char* align;
    std::vector<double> x;  // new left edges
  };
  // The three shapes span 10 to 150, the right edge being 100 + 50. Right gives 150 - 20 = 130 and
  // 150 - 50 = 100; center uses the middle, 80, and gives 80 - 10 = 70 and 80 - 25 = 55.
  const Case cases[] = {{"right", {130, 130, 100}}, {"center", {70, 70, 55}}, {"left", {10, 10, 10}}};
  for (const auto& c : cases) {
    Agent a;
    // Default columns are 64 wide: x 10 lies in A, 40 in A, 100 in B.
    std::vector<std::uint32_t> ids{add_shape(a, "rectangle", "A1", 20, 10), add_shape(a, "rectangle", "A3", 20, 10),
                                   add_shape(a, "rectangle", "B5", 50, 10)};
    auto& sh = a.sheet_mut();
    // The offsets are written into the model directly, since the insert helper places shapes by
    // cell only.
    sh.shapes.mut(0).anchor.dx = 10;
    sh.shapes.mut(1).anchor.dx = 40;
    sh.shapes.mut(2).anchor.dx = 36;
    const auto rows_before = std::vector<std::uint32_t>{sh.shapes[0].anchor.cell.row, sh.shapes[1].anchor.cell.row,
                                                        sh.shapes[2].anchor.cell.row};
    // The ids come out of order and mixed with a text and a negative number. Entries that are no
    // usable id are passed over without an error, and the order has no effect on the result.
    a.ok("arrange.align", {{"ids", json::array({ids[2], ids[0], "x", ids[1], -4})}, {"align", c.align}});
    for (std::size_t k = 0; k < 3; ++k) {
      const Shape& s = a.sheet().shapes[k];
      EXPECT_DOUBLE_EQ(left_of(a, s), c.x[k]) << c.align << " " << k;
      EXPECT_EQ(s.anchor.cell.row, rows_before[k]);
      // A moved shape is anchored again to the column it now lies in. A left edge of 130 becomes
      // column C, which starts at 128, with dx 2, so the offset stays below one column width.
      EXPECT_GE(s.anchor.dx, 0);
      EXPECT_LT(s.anchor.dx, 64);
    }
    if (std::string_view(c.align) == "center") {
      for (const auto& s : a.sheet().shapes) EXPECT_DOUBLE_EQ(left_of(a, s) + s.anchor.width / 2, 80);
    }
  }
}

TEST(ShapeEdit, AlignVerticallyAndGroup) {
  Agent a;
  // The second shape starts lower and is taller, so its bottom edge, top1 + 30, is the common
  // bottom, and only the first shape has to move.
  std::vector<std::uint32_t> ids{add_shape(a, "rectangle", "A1", 20, 10), add_shape(a, "rectangle", "C3", 20, 30)};
  const double top0 = a.sheet().row_top(0), top1 = a.sheet().row_top(2);
  a.ok("arrange.align", {{"ids", json::array({ids[0], ids[1]})}, {"align", "bottom"}});
  auto top_of = [&](const Shape& s) { return a.sheet().row_top(s.anchor.cell.row) + s.anchor.dy; };
  EXPECT_DOUBLE_EQ(top_of(a.sheet().shapes[0]) + 10, top1 + 30);
  a.ok("arrange.align", {{"ids", json::array({ids[0], ids[1]})}, {"align", "top"}});
  EXPECT_DOUBLE_EQ(top_of(a.sheet().shapes[0]), top_of(a.sheet().shapes[1]));
  (void)top0;

  // Grouping always lines the objects up on the leftmost edge.
  a.ok("arrange.group", {{"ids", json::array({ids[0], ids[1]})}, {"align", "right"}});
  // The "right" passed to the group command has no effect: the leftmost edge is that of column A,
  // so the second shape moves from column C to column 0.
  EXPECT_EQ(a.sheet().shapes[1].anchor.cell.col, 0u);
  EXPECT_FLOAT_EQ(a.sheet().shapes[1].anchor.dx, 0);

  // One matching object, or none, moves nothing and leaves no undo step.
  const std::size_t undo = a.doc().undo.size();
  a.ok("arrange.align", {{"ids", json::array({ids[0]})}, {"align", "right"}});
  a.ok("arrange.align", {{"ids", json::array({ids[0], ids[1]})}, {"kind", "chart"}});
  EXPECT_EQ(a.doc().undo.size(), undo);
}

// The objects are created as chart, shape, picture but listed as shape, image, chart, so the pane
// groups by kind and not by time of creation.
TEST(ShapeEdit, SelectionPaneListsEveryKind) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::array({json::array({"h", 1}), json::array({"i", 2})})}});
  a.ok("insert.chart", {{"range", "A1:B2"}, {"at", "E5"}});
  // A null title is stored as such. The chart's row must still carry the "title" key with null,
  // whereas the shape's row has no such key.
  a.ok("chart.set", {{"title", nullptr}});
  const auto shape = add_shape(a, "textBox", "C2");
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  a.ok("insert.picture", {{"base64", png}, {"at", "D3"}});
  const auto undo = a.doc().undo.size();
  json pane = a.ok("arrange.selectionPane");
  ASSERT_EQ(pane.size(), 3u);
  EXPECT_EQ(pane[0]["kind"], "shape");
  // Names are made up from the kind and the object's id, so the expected text needs the id
  // returned by the insert.
  EXPECT_EQ(pane[0]["name"], "TextBox " + std::to_string(shape));
  EXPECT_EQ(pane[0]["at"], "C2");
  EXPECT_FALSE(pane[0].contains("title"));
  EXPECT_EQ(pane[1]["kind"], "image");
  EXPECT_EQ(pane[1]["name"], "Picture " + std::to_string(pane[1]["id"].get<int>()));
  EXPECT_EQ(pane[2]["kind"], "chart");
  EXPECT_EQ(pane[2]["at"], "E5");
  EXPECT_EQ(pane[2]["anchorMode"], "moveAndSize");
  ASSERT_TRUE(pane[2].contains("title"));
  EXPECT_TRUE(pane[2]["title"].is_null());
  EXPECT_EQ(a.doc().undo.size(), undo);  // the pane changes nothing
}

TEST(ShapeEdit, DrawBorderPresets) {
  using model::style::BorderStyle;
  Agent a;
  a.ok("home.drawBorder", {{"range", "B2:C3"}, {"edge", "outline"}});
  // A cell holds just a style id; the borders come from the workbook's style table through that
  // id.
  auto style = [&](std::string_view cell) { return a.wb().styles.get(a.sheet().style_id(at(cell))).borders; };
  EXPECT_NE(style("B2").top.style, BorderStyle::None);
  EXPECT_NE(style("B2").left.style, BorderStyle::None);
  EXPECT_EQ(style("B2").right.style, BorderStyle::None);  // an outside border only
  EXPECT_EQ(style("C3").top.style, BorderStyle::None);
  a.ok("home.drawBorder", {{"range", "E2:F3"}, {"edge", "diagonal"}});
  EXPECT_NE(style("E2").right.style, BorderStyle::None);  // every other edge draws all borders
  EXPECT_NE(style("F3").top.style, BorderStyle::None);
  // "top" marks the first row of the range and nothing below it: H2 gets a top border and H3 does
  // not.
  a.ok("home.drawBorder", {{"range", "H2:I3"}, {"edge", "top"}});
  EXPECT_NE(style("H2").top.style, BorderStyle::None);
  EXPECT_EQ(style("H3").top.style, BorderStyle::None);
}

}  // namespace extra_shapes_test
