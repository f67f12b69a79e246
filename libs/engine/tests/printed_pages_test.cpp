// Pages drawn one at a time for the preview: the same pages the print run has, each drawn
// by the calls that print it (bold faces, borders, charts, footers numbered in the run).
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "engine/printed_pages.h"
#include "test_util.h"

namespace printed_pages_test {

using engine::paper::DrawnPage;
using engine::paper::PrintedPages;
using engine_test::Agent;
using engine_test::json;

PrintedPages make(Agent& a, const json& params = json::object()) {
  auto pages = PrintedPages::make(a.session, params, "file.printPreview");
  EXPECT_TRUE(pages.has_value()) << (pages ? "" : pages.error().text());
  return pages ? std::move(*pages) : PrintedPages{};
}

const pdf::op::Text* text_op(const DrawnPage& page, std::string_view text) {
  for (const pdf::Op& op : page.ops)
    if (auto* t = std::get_if<pdf::op::Text>(&op); t && t->text == text) return t;
  return nullptr;
}

template <class Op, class Pred>
std::size_t count(const DrawnPage& page, Pred pred) {
  return static_cast<std::size_t>(std::ranges::count_if(page.ops, [&](const pdf::Op& op) {
    auto* o = std::get_if<Op>(&op);
    return o && pred(*o);
  }));
}

// Item/Total with a bold header, all borders on A1:B6, a column chart at D2, a footer
// numbering the pages, and a second sheet of one value.
void budget(Agent& a) {
  a.ok("range.setValues", {{"range", "A1:B6"},
                           {"values", json::parse(R"([["Item","Total"],["Rent",900],["Food",400],["Car",250],
                                                     ["Power",120],["Fun",80]])")}});
  a.ok("home.bold", {{"range", "A1:B1"}});
  a.ok("home.borders", {{"range", "A1:B6"}, {"preset", "all"}});
  a.ok("insert.chart", {{"range", "A1:B6"}, {"at", "D2"}, {"width", 300}, {"height", 200}});
  a.ok("pageLayout.pageSetup", {{"footer", "&CPage &P of &N"}});
  a.ok("home.insertSheet", {{"name", "Notes"}});
  a.ok("cell.set", {{"sheet", "Notes"}, {"cell", "A1"}, {"value", "see budget"}});
  a.ok("pageLayout.pageSetup", {{"sheet", "Notes"}, {"footer", "&CPage &P of &N"}});
  a.ok("sheet.activate", {{"sheet", "Sheet1"}});
}

TEST(PrintedPages, SamePagesAsThePreviewList) {
  Agent a;
  budget(a);
  for (const json& params : {json::object(), json{{"sheets", "all"}}, json{{"sheets", "all"}, {"fitToPage", true}}}) {
    const PrintedPages pages = make(a, params);
    EXPECT_EQ(pages.size(), a.ok("file.printPreview", params)["pages"].get<std::size_t>()) << params;
  }
  a.ok("range.setValues", {{"range", "A100:A100"}, {"values", json::array({json::array({"far"})})}});
  EXPECT_EQ(make(a).size(), a.ok("file.printPreview")["pages"].get<std::size_t>());
}

TEST(PrintedPages, RefusesAsPrintingDoes) {
  Agent a;
  auto bad = PrintedPages::make(a.session, {{"range", "A1:nope"}}, "file.printPreview");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), a.fails("file.printPreview", {{"range", "A1:nope"}}));
  a.ok("file.close");
  auto none = PrintedPages::make(a.session, json::object(), "file.printPreview");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "no workbook open");
}

TEST(PrintedPages, APageDrawsWhatPrints) {
  Agent a;
  budget(a);
  const PrintedPages pages = make(a, {{"sheets", "all"}});
  ASSERT_EQ(pages.size(), 2u);
  const DrawnPage first = pages.draw(a.wb(), 0);
  EXPECT_EQ(first.width, 612);
  EXPECT_EQ(first.height, 792);
  // Bold prints in the bold face, other cells in the plain one; the footer counts the run.
  const pdf::Font bold = pdf::Font::of(pdf::Font::kSans, true, false);
  ASSERT_TRUE(text_op(first, "Item"));
  EXPECT_EQ(text_op(first, "Item")->face, bold.face);
  ASSERT_TRUE(text_op(first, "900"));
  EXPECT_EQ(text_op(first, "900")->face, 0);
  EXPECT_TRUE(text_op(first, "Page 1 of 2"));
  // The text stands inside the left margin of 0.7 inch.
  EXPECT_GT(text_op(first, "Rent")->x, 0.7 * 72);
  // Borders: black lines around the 12 cells, each cell drawing its four sides.
  EXPECT_GE((count<pdf::op::Path>(first, [](const pdf::op::Path& p) {
              return p.stroke && p.stroke->color == pdf::Rgb{0, 0, 0} && p.points.size() == 2;
            })),
            48u);
  // The chart: its title and columns in the first series colour.
  EXPECT_TRUE(text_op(first, "Total") && text_op(first, "Total")->size > 10);
  EXPECT_GE((count<pdf::op::Rect>(first, [](const pdf::op::Rect& r) { return r.fill == pdf::Rgb::hex(0x156082); })) +
                (count<pdf::op::Path>(first, [](const pdf::op::Path& p) { return p.fill == pdf::Rgb::hex(0x156082); })),
            5u);
  // Every save has its restore.
  EXPECT_EQ(count<pdf::op::Save>(first, [](auto&) { return true; }),
            count<pdf::op::Restore>(first, [](auto&) { return true; }));

  const DrawnPage second = pages.draw(a.wb(), 1);
  EXPECT_TRUE(text_op(second, "see budget"));
  EXPECT_TRUE(text_op(second, "Page 2 of 2"));
  EXPECT_FALSE(text_op(second, "Item"));

  const DrawnPage past = pages.draw(a.wb(), 2);
  EXPECT_TRUE(past.ops.empty());
  EXPECT_EQ(past.width, 612);
}

// A gradient fill reaches the preview as the shading it prints (axial for a linear one,
// radial from the inner box for a path one) with its stops; an icon set and a data bar
// reach it as the shapes they print.
TEST(PrintedPages, GradientsIconsAndBarsDrawAsTheyPrint) {
  Agent a;
  using model::style::Color;
  auto fill = [&](const char* cell, model::style::Gradient g) {
    model::style::Style st;
    st.fill.pattern = model::style::PatternType::Solid;
    st.fill.fg = g.stops.front().color;
    st.fill.gradient = std::make_shared<const model::style::Gradient>(std::move(g));
    a.sheet_mut().set_style(engine_test::at(cell), a.doc().workbook_mut().styles.intern(st));
  };
  fill("C1", {false, 0, 0, 0, 0, 0, {{0, Color::rgb(0xFF0000)}, {1, Color::rgb(0x0000FF)}}});
  fill("C3", {true, 0, 0.5, 0.5, 0.5, 0.5,
              {{0, Color::rgb(0xFFFFFF)}, {0.4, Color::rgb(0xFFFF00)}, {1, Color::rgb(0x00FF00)}}});
  a.ok("range.setValues", {{"range", "A1:A3"}, {"values", json::parse("[[1],[2],[3]]")}});
  a.ok("home.conditionalFormat", {{"range", "A1:A3"}, {"rule", {{"type", "iconSet"}, {"set", "3Arrows"}}}});
  a.ok("range.setValues", {{"range", "E1:E2"}, {"values", json::parse("[[0],[10]]")}});
  a.ok("home.conditionalFormat",
       {{"range", "E1:E2"}, {"rule", {{"type", "dataBar"}, {"color", "#638EC6"}, {"gradient", false}}}});
  const DrawnPage page = make(a).draw(a.wb(), 0);

  std::vector<const pdf::op::Shade*> shades;
  for (const pdf::Op& op : page.ops)
    if (auto* s = std::get_if<pdf::op::Shade>(&op)) shades.push_back(s);
  ASSERT_EQ(shades.size(), 2u);
  auto stops = [](const pdf::op::Shade& s) {
    std::vector<std::pair<double, pdf::Rgb>> out;
    for (const pdf::ColorStop& st : s.stops) out.emplace_back(st.position, st.color);
    return out;
  };
  const pdf::op::Shade& linear = *shades[0];
  EXPECT_FALSE(linear.radial);
  EXPECT_EQ(stops(linear), (std::vector<std::pair<double, pdf::Rgb>>{{0, pdf::Rgb::hex(0xFF0000)},
                                                                      {1, pdf::Rgb::hex(0x0000FF)}}));
  // Left to right across the cell, level through its middle.
  EXPECT_DOUBLE_EQ(linear.from.x, linear.x);
  EXPECT_DOUBLE_EQ(linear.to.x, linear.x + linear.w);
  EXPECT_DOUBLE_EQ(linear.from.y, linear.y + linear.h / 2);
  EXPECT_DOUBLE_EQ(linear.to.y, linear.from.y);
  const pdf::op::Shade& path = *shades[1];
  EXPECT_TRUE(path.radial);
  EXPECT_EQ(stops(path), (std::vector<std::pair<double, pdf::Rgb>>{{0, pdf::Rgb::hex(0xFFFFFF)},
                                                                    {0.4, pdf::Rgb::hex(0xFFFF00)},
                                                                    {1, pdf::Rgb::hex(0x00FF00)}}));
  // From the cell's centre out to its corners.
  EXPECT_DOUBLE_EQ(path.from.x, path.x + path.w / 2);
  EXPECT_DOUBLE_EQ(path.from.y, path.y + path.h / 2);
  EXPECT_DOUBLE_EQ(path.r0, 0);
  EXPECT_NEAR(path.r1, std::hypot(path.w, path.h) / 2, 1e-9);
  EXPECT_GT(path.y, linear.y + linear.h) << "C3 below C1";

  // Three arrows: red down, yellow aside, green up; one bar as long as E2's cell allows.
  std::vector<pdf::Rgb> arrows;
  for (const pdf::Op& op : page.ops)
    if (auto* p = std::get_if<pdf::op::Path>(&op); p && p->closed && p->fill && p->points.size() == 3)
      arrows.push_back(*p->fill);
  EXPECT_EQ(arrows, (std::vector<pdf::Rgb>{pdf::Rgb::hex(0xD13B2F), pdf::Rgb::hex(0xF2B82E), pdf::Rgb::hex(0x2E9E4F)}));
  EXPECT_EQ(count<pdf::op::Rect>(page, [](const pdf::op::Rect& r) { return r.fill == pdf::Rgb::hex(0x638EC6); }), 1u);
}

}  // namespace printed_pages_test
