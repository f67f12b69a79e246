// The PivotTable field list without a window: the engine's answer read, the pivot under
// the active cell, the command behind each control and menu entry, the answer kept
// between frames, and one drawn frame in a headless toolkit context.
#include <gtest/gtest.h>

#include <imgui.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/sheet.h"
#include "ui/pivot_pane/state.h"
#include "ui/sheet_app.h"
#include "ui/widgets/area.h"
#include "../src/pivot_pane/edge.h"
#include "ui/platform/fonts.h"

namespace pivot_pane_test {
namespace {

using json = nlohmann::json;
using namespace ui::pivot_pane;
using Params = std::vector<std::pair<std::string, std::string>>;

// Region/Product/Sales in A1:C5 and a pivot of Sales by Region at E3.
ui::SheetApp app_with_pivot() {
  // The workbook is made before the session moves into the app. After the move s must not be used
  // again, so the setup below goes through app.session.
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  json rows = {{"Region", "Product", "Sales"}, {"East", "A", 10}, {"West", "B", 20}, {"East", "B", 30}, {"North", "A", 40}};
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return an app. A failed setup is reported, but the test that called it runs on.
  EXPECT_TRUE(app.session.run("range.setValues", {{"range", "A1"}, {"values", rows}}));
  // The source takes in the header row, whose texts name the fields used below. Column D stays
  // empty between the data and the report.
  EXPECT_TRUE(app.session.run("insert.pivotTable", {{"source", "A1:C5"},
                                                    {"destination", "Sheet1!E3"},
                                                    {"rows", {"Region"}},
                                                    {"values", {"Sales"}}}));
  return app;
}

// A failed ASSERT leaves just this helper, not the test that called it.
void select(ui::SheetApp& app, const char* cell) { ASSERT_TRUE(app.session.run("selection.set", {{"cell", cell}})); }

// Flattens a menu to text so that one comparison checks the labels, their order and where the
// separators stand. A separator reads "---" whatever its label holds.
std::vector<std::string> labels(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  for (const auto& e : menu) out.push_back(e.separator ? "---" : e.label);
  return out;
}

TEST(PivotPaneMenu, EntriesByArea) {
  // The part shared by the three areas that are not values: sorting, grouping and removal, with a
  // separator before the first and the last group.
  const std::vector<std::string> axis_tail = {"---",          "Sort A to Z",      "Sort Z to A",
                                              "Group by Years", "Group by Quarters", "Group by Months",
                                              "Ungroup",      "---",              "Remove Field"};
  // Takes the moves by value and appends the tail to that copy. An axis area gets 3 moves and 9
  // tail entries, 12 in all; values gets 3 and 12, so 15.
  auto with_moves = [&](std::vector<std::string> moves, const std::vector<std::string>& tail) {
    moves.insert(moves.end(), tail.begin(), tail.end());
    return moves;
  };
  const std::vector<std::string> values_tail = {"---",
                                                "Summarize by Sum",
                                                "Summarize by Count",
                                                "Summarize by Average",
                                                "Summarize by Max",
                                                "Summarize by Min",
                                                "Show as No Calculation",
                                                "Show as % of Grand Total",
                                                "Show as Running Total",
                                                "Show as Rank",
                                                "---",
                                                "Remove Field"};
  struct Case {
    std::string area;
    std::vector<std::string> expected;
  };
  // An area offers moves to the other three and not to itself, in the order rows, columns,
  // filters, values with its own place left out.
  const Case cases[] = {
      {"rows", with_moves({"Move to Column Labels", "Move to Report Filter", "Move to Values"}, axis_tail)},
      {"columns", with_moves({"Move to Row Labels", "Move to Report Filter", "Move to Values"}, axis_tail)},
      {"filters", with_moves({"Move to Row Labels", "Move to Column Labels", "Move to Values"}, axis_tail)},
      {"values", with_moves({"Move to Row Labels", "Move to Column Labels", "Move to Report Filter"}, values_tail)},
  };
  for (const auto& c : cases) EXPECT_EQ(labels(field_menu({}, "P1", c.area, "Region")), c.expected) << c.area;
}

TEST(PivotPaneMenu, EachEntryRunsItsCommand) {
  // A missing label is reported and yields an empty command, so the case fails and the cases after
  // it still run. ADD_FAILURE is used because ASSERT cannot return from a lambda that has a
  // result.
  auto find = [](const std::vector<MenuEntry>& menu, std::string_view label) -> Command {
    for (const auto& e : menu)
      if (e.label == label) return e.command;
    ADD_FAILURE() << "no entry " << label;
    return {};
  };
  const auto rows = field_menu({}, "P1", "rows", "Region");
  // A value entry goes by its data name, "Sum of Sales", not by the source column "Sales". The
  // commands expected below carry that name as their field.
  const auto values = field_menu({}, "P1", "values", "Sum of Sales");
  struct Case {
    const std::vector<MenuEntry>& menu;
    std::string label;
    Command expected;
  };
  // Params is a vector, which compares by position, so the pairs are written in alphabetical key
  // order: area, field, pivot or field, from, pivot, to.
  const Case cases[] = {
      {rows, "Move to Values", {"pivot.moveField", Params{{"field", "Region"}, {"from", "rows"}, {"pivot", "P1"}, {"to", "values"}}}},
      {rows, "Move to Report Filter",
       {"pivot.moveField", Params{{"field", "Region"}, {"from", "rows"}, {"pivot", "P1"}, {"to", "filters"}}}},
      {rows, "Sort Z to A", {"pivot.sort", Params{{"field", "Region"}, {"order", "desc"}, {"pivot", "P1"}}}},
      {rows, "Group by Quarters", {"pivot.group", Params{{"by", "quarters"}, {"field", "Region"}, {"pivot", "P1"}}}},
      {rows, "Ungroup", {"pivot.group", Params{{"by", "none"}, {"field", "Region"}, {"pivot", "P1"}}}},
      {rows, "Remove Field", {"pivot.removeField", Params{{"area", "rows"}, {"field", "Region"}, {"pivot", "P1"}}}},
      {values, "Summarize by Average",
       {"pivot.valueSettings", Params{{"field", "Sum of Sales"}, {"func", "average"}, {"pivot", "P1"}}}},
      {values, "Show as % of Grand Total",
       {"pivot.valueSettings", Params{{"field", "Sum of Sales"}, {"pivot", "P1"}, {"showAs", "percentOfGrandTotal"}}}},
      {values, "Show as No Calculation",
       {"pivot.valueSettings", Params{{"field", "Sum of Sales"}, {"pivot", "P1"}, {"showAs", "normal"}}}},
      {values, "Remove Field",
       {"pivot.removeField", Params{{"area", "values"}, {"field", "Sum of Sales"}, {"pivot", "P1"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(find(c.menu, c.label), c.expected) << c.label;
}

TEST(PivotPaneControls, CheckBoxesAndBottomRow) {
  // Sales is numeric and not placed; Region is text and already placed.
  const Field sales{"Sales", false, true, ""};
  const Field region{"Region", true, false, ""};
  struct Case {
    const char* what;
    Action got;
    Action expected;
  };
  // The last argument of check_box decides between adding and removing, not whether the field is
  // placed: Region is placed, yet checking it still gives pivot.addField. The numeric flag picks
  // values over rows. Clearing names no area, unlike the menu's Remove Field, which names the one
  // it was opened in.
  const Case cases[] = {
      {"numeric checked", check_box("P1", sales, true),
       {{"pivot.addField", Params{{"area", "values"}, {"field", "Sales"}, {"pivot", "P1"}}}, Runner::CheckBox}},
      {"text checked", check_box("P1", region, true),
       {{"pivot.addField", Params{{"area", "rows"}, {"field", "Region"}, {"pivot", "P1"}}}, Runner::CheckBox}},
      {"cleared", check_box("P1", region, false),
       {{"pivot.removeField", Params{{"field", "Region"}, {"pivot", "P1"}}}, Runner::CheckBox}},
      {"refresh", refresh("P1"), {{"pivot.refresh", Params{{"pivot", "P1"}}}, Runner::Alert}},
      {"calculated field", calculated_field("P1"), {{"pivot.calculatedField", Params{{"pivot", "P1"}}}, Runner::Alert}},
      {"layout", layout("P1", "tabular"),
       {{"pivot.layout", Params{{"layout", "tabular"}, {"pivot", "P1"}}}, Runner::Alert}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // Label and command value are joined into one text, so a swapped pair or a changed order shows
  // up in a single comparison.
  std::vector<std::string> choices;
  for (const auto& l : layouts()) choices.push_back(std::string(l.label) + "=" + std::string(l.layout));
  EXPECT_EQ(choices, (std::vector<std::string>{"Compact=compact", "Outline=outline", "Tabular=tabular"}));
}

TEST(PivotPaneAnswer, ReadsFieldsAndAreas) {
  struct Case {
    const char* what;
    json answer;
    // Indexed by area: 0 filters, 1 columns, 2 rows, 3 values. The session tests below read placed
    // with the same numbers.
    std::array<std::vector<std::string>, 4> placed;
  };
  // The fallback works area by area. In the first case rows is found under pivot, so "Other" is
  // ignored, while values is missing there and comes from the top level. In the entry forms name
  // wins over field, giving "B" and not "x"; the number, the numeric name and the empty array add
  // nothing.
  const Case cases[] = {
      {"areas under pivot win over the top level",
       {{"pivot", {{"rows", {"Region"}}}}, {"rows", {"Other"}}, {"values", {"Sales"}}},
       {{{}, {}, {"Region"}, {"Sales"}}}},
      {"an area under pivot that is no list falls back",
       {{"pivot", {{"rows", "Region"}}}, {"rows", {"Product"}}},
       {{{}, {}, {"Product"}, {}}}},
      {"entry forms: text, name, field, sourceCol; others skipped",
       {{"columns",
         {"A", {{"name", "B"}, {"field", "x"}}, {{"field", "C"}}, {{"sourceCol", "D"}}, 7, {{"name", 3}}, json::array()}}},
       {{{}, {"A", "B", "C", "D"}, {}, {}}}},
      {"a filter kept on an axis field is not a report filter",
       {{"filters", {{{"field", "Region"}, {"report", false}}, {{"field", "Product"}, {"report", true}}}}},
       {{{"Product"}, {}, {}, {}}}},
      {"nothing", json::object(), {}},
      {"not an object", json::array(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_fields(c.answer).placed, c.placed) << c.what;

  FieldList l = parse_fields({{"fields",
                               {{{"name", "Sales"}, {"areas", {"values"}}, {"numeric", true}, {"samples", {"10", 20, "30"}}},
                                {{"areas", json::array()}},
                                "junk"}}});
  // Malformed entries keep their slot: the one without a name and the bare text "junk" still
  // count, which makes 3. ASSERT guards the indexing below.
  ASSERT_EQ(l.fields.size(), 3u);
  EXPECT_EQ(l.fields[0].name, "Sales");
  EXPECT_TRUE(l.fields[0].placed);
  EXPECT_TRUE(l.fields[0].numeric);
  // Text and number samples are mixed in the input and come out as one text joined with a comma
  // and a space.
  EXPECT_EQ(l.fields[0].samples, "10, 20, 30");
  EXPECT_EQ(l.fields[1].name, "");
  EXPECT_FALSE(l.fields[1].placed);
  EXPECT_FALSE(l.fields[2].numeric);
}

TEST(PivotPaneAnswer, PivotUnderTheCell) {
  model::sheet::Sheet sheet;
  model::features::PivotTable a;
  a.id = 1;
  a.name = "A";
  a.anchor = {2, 4};
  // Both corners belong to the range, given as row and column counted from zero: (6, 5) is still
  // inside and (7, 5) is outside.
  a.last_range = core::addr::RangeRef{{2, 4}, {6, 5}};
  model::features::PivotTable b;  // anchored inside A's report, with no report of its own
  b.id = 2;
  b.name = "B";
  b.anchor = {5, 5};
  model::features::PivotTable c;  // not run yet: only its anchor counts
  c.id = 3;
  c.name = "C";
  c.anchor = {20, 0};
  // A stands before B, and B's anchor (5, 5) lies within A's range. The lookup there must give A.
  sheet.pivots = {a, b, c};
  struct Case {
    std::uint32_t row, col;
    std::optional<std::string> expected;
  };
  const Case cases[] = {{2, 4, "A"}, {6, 5, "A"}, {5, 5, "A"}, {7, 5, std::nullopt}, {20, 0, "C"}, {21, 0, std::nullopt}};
  for (const auto& k : cases) {
    auto at = pivot_at(sheet, k.row, k.col);
    // A miss becomes nullopt before the comparison, so an empty result is not dereferenced.
    EXPECT_EQ(at ? std::optional<std::string>(at->name) : std::nullopt, k.expected) << k.row << "," << k.col;
  }
  // The index is the position in sheet.pivots, counted from zero, while the id is the pivot's own
  // number: C has index 2 and id 3.
  EXPECT_EQ(pivot_at(sheet, 20, 0)->index, 2u);
  EXPECT_EQ(pivot_at(sheet, 20, 0)->id, 3u);
}

TEST(PivotPaneSession, ShowsInsideThePivotOnlyAndKeepsTheAnswer) {
  ui::SheetApp app = app_with_pivot();
  select(app, "A1");
  // A1 is in the source data but outside the report, so there is no width, and the engine is not
  // even asked.
  EXPECT_EQ(width(app), std::nullopt);
  EXPECT_EQ(app.pivot_pane.fetches, 0u);
  select(app, "E3");
  EXPECT_EQ(width(app), kDefaultWidth);
  // Stands for a hundred frames on the same cell: they reuse the answer, and the fetch count stays
  // at 1.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(width(app));
  EXPECT_EQ(app.pivot_pane.fetches, 1u);
  auto now = current(app);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->first, "PivotTable1");
  ASSERT_EQ(now->second->fields.size(), 3u);
  // Samples are distinct and sorted: the column holds East, West, East, North and gives East,
  // North, West.
  EXPECT_EQ(now->second->fields[0].samples, "East, North, West");
  EXPECT_EQ(now->second->placed[2], std::vector<std::string>{"Region"});
  // The pivot was inserted with "Sales", but the area lists the data name the engine gave it.
  EXPECT_EQ(now->second->placed[3], std::vector<std::string>{"Sum of Sales"});

  // A change to the document is read again, once.
  perform(app, check_box(now->first, now->second->fields[1], true));
  ASSERT_FALSE(app.message);
  // Taken again after the command, because the list held before it describes the earlier document.
  now = current(app);
  ASSERT_TRUE(now);
  EXPECT_EQ(app.pivot_pane.fetches, 2u);
  EXPECT_TRUE(now->second->fields[1].placed);
  // Product is text, so its check box put it in rows, after the field already there.
  EXPECT_EQ(now->second->placed[2], (std::vector<std::string>{"Region", "Product"}));
  (void)current(app);
  EXPECT_EQ(app.pivot_pane.fetches, 2u);
  // Undo brings the earlier answer back.
  ASSERT_TRUE(app.run("edit.undo", json::object()));
  now = current(app);
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->second->fields[1].placed);

  // The width is kept, never below the minimum.
  app.pivot_pane.width = 120;
  // The width is set past the drag code here, so the minimum has to hold when it is read as well.
  EXPECT_EQ(width(app), kMinWidth);
  // 280 - 100 is 180 and is raised to 200; 280 + 40 is 320 and passes unchanged.
  EXPECT_EQ(resized(280, -100), 200);
  EXPECT_EQ(resized(280, 40), 320);
}

TEST(PivotPaneControls, DraggingTheLeftEdge) {
  using ui::platform::Vec2;
  const ui::platform::Rect region{{1000, 100}, {1280, 700}};
  // A pointer with the button down, carrying both where it is now and where it was pressed.
  auto held = [](Vec2 press, Vec2 now) { return ui::widgets::Pointer{now, true, press, false}; };
  struct Case {
    const char* what;
    ui::widgets::Pointer pointer;
    float width;
  };
  // The press point decides whether a drag starts: 1 and 2 units from the left edge at 1000 count,
  // 10 units do not, nor does a press above the top at 100. Moving from 1002 to 942 is 60 to the
  // left, so 280 becomes 340; the change in y has no effect. Moving 199 to the right would leave
  // 81, so the minimum applies.
  const Case cases[] = {
      {"press on the strip, moved left", held({1002, 300}, {942, 310}), 340},
      {"moved right, stops at the minimum", held({1001, 300}, {1200, 300}), kMinWidth},
      {"press inside the panel", held({1010, 300}, {900, 300}), kDefaultWidth},
      {"press above the panel", held({1002, 90}, {900, 90}), kDefaultWidth},
      {"not held", ui::widgets::Pointer{Vec2{900, 300}, false, std::nullopt, true}, kDefaultWidth},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so that no drag or width carries over from the one before.
    State st;
    EdgeDrag drag;
    drag_edge(st, drag, region, c.pointer);
    EXPECT_EQ(st.width, c.width) << c.what;
  }
  // The drag measures from where it began while the panel grows under it; the release ends it.
  State st;
  EdgeDrag drag;
  drag_edge(st, drag, region, held({1002, 300}, {972, 300}));
  EXPECT_TRUE(st.resizing);
  // The edge now stands at 970 after the first 30. Counted from the press the move is 60, so the
  // width is 280 + 60 = 340, not 310 + 60 = 370. The press point is by now 32 inside the panel,
  // and the drag still goes on.
  drag_edge(st, drag, ui::platform::Rect{{970, 100}, {1280, 700}}, held({1002, 300}, {942, 300}));
  EXPECT_EQ(st.width, 340);
  drag_edge(st, drag, region, ui::widgets::Pointer{Vec2{942, 300}, false, std::nullopt, true});
  EXPECT_FALSE(drag.from);
  EXPECT_FALSE(st.resizing);
  // A press well inside the panel after the release must not resume the old drag, so the width
  // stays at 340.
  drag_edge(st, drag, region, held({1100, 300}, {900, 300}));
  EXPECT_EQ(st.width, 340);
}

TEST(PivotPaneSession, FailuresGoToTheirBoxes) {
  ui::SheetApp app = app_with_pivot();
  select(app, "E3");
  // The source has no column "Nope", so the command fails, and the CheckBox runner puts the
  // failure in a box with its own title.
  perform(app, check_box("PivotTable1", Field{"Nope", false, false, ""}, true));
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "PivotTable");
  EXPECT_FALSE(app.message->text.empty());
  // The text is meant for the user and must not contain the command's name.
  EXPECT_EQ(app.message->text.find("pivot.addField"), std::string::npos) << app.message->text;
  // Cleared so that the next ASSERT sees a new message and not this one.
  app.message.reset();
  // Entry 0 is a move to another area, which fails on the unknown field too. The Alert runner
  // gives the box a different title.
  perform(app, Action{field_menu({}, "PivotTable1", "rows", "Nope")[0].command, Runner::Alert});
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Tallymor");
}

TEST(PivotPaneSession, MenuEntriesChangeThePivot) {
  ui::SheetApp app = app_with_pivot();
  select(app, "E3");
  auto entry = [](const std::vector<MenuEntry>& menu, std::string_view label) {
    for (const auto& e : menu)
      if (e.label == label) return Action{e.command, Runner::Alert};
    ADD_FAILURE() << label;
    return Action{};
  };
  perform(app, entry(field_menu({}, "PivotTable1", "values", "Sum of Sales"), "Show as % of Grand Total"));
  // The streamed text is evaluated just on failure, when there is a message to read.
  ASSERT_FALSE(app.message) << app.message->text;
  // Asks the engine itself rather than the pane's kept answer, so the change is checked in the
  // document.
  json listed = *app.session.run("pivot.list", json::object());
  EXPECT_EQ(listed[0]["values"][0]["showAs"], "percentOfGrandTotal");
  perform(app, entry(field_menu({}, "PivotTable1", "rows", "Region"), "Move to Column Labels"));
  ASSERT_FALSE(app.message) << app.message->text;
  auto now = current(app);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->second->placed[1], std::vector<std::string>{"Region"});
  // The field was moved and not copied: columns has it and rows is left empty.
  EXPECT_TRUE(now->second->placed[2].empty());
}

struct Headless : ui::platform::HeadlessContext {
  // Large enough to hold the pane's region in the frame test, which reaches to x 1280 and y 700.
  Headless() : HeadlessContext(1280, 800) {}
};

TEST(PivotPaneDraw, AFrameDrawsWithoutAskingAgain) {
  // Made before the first ImGui call and kept to the end of the test, since the frames below need
  // a current context.
  Headless ctx;
  ui::SheetApp app = app_with_pivot();
  select(app, "E3");
  // The first frame needs an answer, and the next two must draw from the kept one, so the count
  // below is 1.
  for (int i = 0; i < 3; ++i) {
    ImGui::NewFrame();
    ImGui::Begin("root");
    show(app, ui::platform::Rect{{1000, 100}, {1280, 700}});
    ImGui::End();
    // Closes the frame without rendering; the test needs the calls to run, not their pixels.
    ImGui::EndFrame();
  }
  EXPECT_EQ(app.pivot_pane.fetches, 1u);
  EXPECT_FALSE(app.message);
}

}  // namespace
}  // namespace pivot_pane_test
