// The Format Chart pane without a window: what shows, the command of each change as the
// engine takes it, the series rows, the size draft and what is kept between frames.
#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/session.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/panes/format_chart.h"
#include "ui/sheet_app.h"
#include "ui/platform/fonts.h"

namespace format_chart_test {
namespace {

using nlohmann::json;
using ui::SheetApp;
namespace panes = ui::panes;
namespace mf = model::features;
namespace ch = ui::panes::change;

// A workbook with a chart over A1:B4 (one series) and a shape; the chart's id.
struct Fixture {
  // The session starts without a document; the constructor adds the workbook before any command
  // runs.
  SheetApp app{engine::Session{}, ui::Services{}};
  std::uint32_t chart = 0;
  std::uint64_t shape = 0;
  Fixture() {
    app.session.new_workbook();
    // Fills A1:A4 with m1 to m4 and B1:B4 with 10, 20, 30 and 40, so the chart has one column of
    // names and one of numbers.
    for (int i = 1; i <= 4; ++i) {
      (void)app.session.run("cell.set", {{"cell", "A" + std::to_string(i)}, {"value", "m" + std::to_string(i)}});
      (void)app.session.run("cell.set", {{"cell", "B" + std::to_string(i)}, {"value", i * 10}});
    }
    auto r = app.session.run("insert.chart", {{"type", "column"}, {"range", "A1:B4"}});
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return from the function and
    // cannot be used in a constructor. After a failure `chart` stays 0.
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (r) chart = (*r)["chart"].get<std::uint32_t>();
    auto s = app.session.run("insert.shape", {{"kind", "rectangle"}});
    EXPECT_TRUE(s) << (s ? "" : s.error());
    // The id is read back from the sheet, not from the command's result. The loop keeps the last
    // one, which is exact as long as the sheet has a single shape.
    for (const auto& sh : sheet().shapes) shape = sh.id;
  }
  // This is the first sheet, where the chart was made, whichever sheet is active.
  const model::sheet::Sheet& sheet() const { return *app.session.doc()->workbook->sheets[0]; }
  // Searched by id on each call, so it shows the chart as the latest command left it. Call it
  // again after a command instead of holding on to the reference.
  const mf::Chart& the_chart() const {
    for (const auto& c : sheet().charts)
      if (c.id == chart) return c;
    ADD_FAILURE() << "chart gone";
    // Static so that the returned reference outlives the call. The failure is already recorded,
    // and the test goes on with an empty chart.
    static const mf::Chart none;
    return none;
  }
};

// Finds a button by its label, so the cases below send the type and subtype of the pane's own
// table and not a copy of them. An unknown label fails the test and falls back to the first
// button, since a reference has to be returned.
const panes::ChartTypeButton& type_button(std::string_view label) {
  for (const auto& b : panes::kChartTypeButtons)
    if (b.label == label) return b;
  ADD_FAILURE() << "no button " << label;
  return panes::kChartTypeButtons[0];
}

TEST(FormatChartPane, ShowsWhatTheSelectionNames) {
  Fixture f;
  panes::FormatChartState st;
  // The shape's id does exist on the sheet, yet it gives the same answer as an unknown id, because
  // only charts are looked for.
  struct Case {
    const char* what;
    std::function<std::optional<std::uint64_t>()> selected;
    panes::Shown shown;
    std::string_view text;
  } cases[] = {
      {"nothing selected", [] { return std::nullopt; }, panes::Shown::NoSelection, "Select a chart to format it."},
      {"a shape", [&] { return std::optional<std::uint64_t>(f.shape); }, panes::Shown::Gone,
       "The chart no longer exists."},
      {"an unknown id", [] { return std::optional<std::uint64_t>(999999); }, panes::Shown::Gone,
       "The chart no longer exists."},
      {"the chart", [&] { return std::optional<std::uint64_t>(f.chart); }, panes::Shown::Chart, ""},
  };
  // One state goes through all the cases, and the chart comes last so that the checks after the
  // loop can look at what it left in `st`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(panes::refresh(st, f.app.session, c.selected()), c.shown);
    EXPECT_EQ(panes::shown_text(c.shown), c.text);
    // The state holds a chart exactly when one is shown, so code that draws can rely on st.chart
    // after Shown::Chart and must not read it otherwise.
    EXPECT_EQ(st.chart.has_value(), c.shown == panes::Shown::Chart);
  }
  ASSERT_TRUE(st.chart);
  EXPECT_EQ(st.chart->id, f.chart);
  EXPECT_EQ(st.theme, f.app.session.doc()->workbook->theme.colors);

  // Without a document nothing is a chart any more.
  f.app.session.close_document(0);
  // The same id was found a moment ago, so the chart kept in the state is not enough: refresh
  // looks at the session again.
  EXPECT_EQ(panes::refresh(st, f.app.session, f.chart), panes::Shown::Gone);
}

TEST(FormatChartPane, ChartOnAnotherSheetIsGone) {
  Fixture f;
  ASSERT_TRUE(f.app.session.run("home.insertSheet", json::object()));
  // The rest depends on this: the new sheet has become the active one, and the chart stays behind
  // on sheet 0. The pane looks only at the active sheet, so an id that is still valid in the
  // workbook counts as gone.
  ASSERT_NE(f.app.session.doc()->workbook->active_sheet, 0u);
  panes::FormatChartState st;
  EXPECT_EQ(panes::refresh(st, f.app.session, f.chart), panes::Shown::Gone);
}

TEST(FormatChartPane, EachChangeRunsItsCommandAndTheEngineTakesIt) {
  Fixture f;
  using Check = std::function<void(const mf::Chart&)>;
  const auto& line = type_button("Line");
  const auto& column = type_button("Column");
  const auto& stacked = type_button("Stacked");
  // The cases share one fixture and run in order, each on the chart the last one left. The fill
  // colour comes before Automatic for that reason, so that there is a colour for the null to
  // clear.
  struct Case {
    const char* what;
    panes::Change change;
    json params;  // without "chart"
    std::string_view undo;
    // Reads the stored chart after the command. Palette and layout have an empty check, so for
    // them the parameters, the lack of a message and the undo entry are all that is tested.
    Check check;
  } cases[] = {
      {"Line sends markers", ch::Type{line.type, line.subtype}, {{"type", "line"}, {"subtype", "markers"}},
       "Chart Properties", [](const mf::Chart& c) { EXPECT_EQ(c.kind, mf::ChartKind::LineMarkers); }},
      {"Column sends an empty subtype", ch::Type{column.type, column.subtype}, {{"type", "column"}, {"subtype", ""}},
       "Chart Properties", [](const mf::Chart& c) { EXPECT_EQ(c.kind, mf::ChartKind::ColumnClustered); }},
      {"Stacked", ch::Type{stacked.type, stacked.subtype}, {{"type", "column"}, {"subtype", "stacked"}},
       "Chart Properties", [](const mf::Chart& c) { EXPECT_EQ(c.kind, mf::ChartKind::ColumnStacked); }},
      {"title", ch::Title{"Sales"}, {{"title", "Sales"}}, "Chart Properties",
       [](const mf::Chart& c) { EXPECT_EQ(c.title, "Sales"); }},
      {"legend", ch::Legend{"left"}, {{"legend", "left"}}, "Chart Properties",
       [](const mf::Chart& c) { EXPECT_EQ(c.legend, mf::LegendPos::Left); }},
      {"data labels", ch::DataLabels{true}, {{"dataLabels", true}}, "Chart Properties",
       [](const mf::Chart& c) { EXPECT_TRUE(c.data_labels); }},
      {"gridlines off", ch::Gridlines{false}, {{"gridlines", false}}, "Chart Properties",
       [](const mf::Chart& c) { EXPECT_FALSE(c.gridlines); }},
      {"x title", ch::XTitle{"Month"}, {{"xTitle", "Month"}}, "Chart Properties",
       [](const mf::Chart& c) { EXPECT_EQ(c.x_title, "Month"); }},
      {"y title", ch::YTitle{"Units"}, {{"yTitle", "Units"}}, "Chart Properties",
       [](const mf::Chart& c) { EXPECT_EQ(c.y_title, "Units"); }},
      {"a fill colour", ch::SeriesFill{0, "#C00000"}, {{"series", 0}, {"color", "#C00000"}}, "Format Selection",
       [](const mf::Chart& c) { EXPECT_EQ(c.series.at(0).color, model::style::Color::rgb(0xC00000)); }},
      {"Automatic sends null", ch::SeriesFill{0, "none"}, {{"series", 0}, {"color", nullptr}}, "Format Selection",
       [](const mf::Chart& c) { EXPECT_FALSE(c.series.at(0).color); }},
      {"palette", ch::Palette{"accent2"}, {{"palette", "accent2"}}, "Change Colors", [](const mf::Chart&) {}},
      {"layout", ch::Layout{3}, {{"layout", 3}}, "Quick Layout", [](const mf::Chart&) {}},
      {"size", ch::Size{450, 300}, {{"width", 450.0}, {"height", 300.0}}, "Chart Properties",
       [](const mf::Chart& c) {
         EXPECT_EQ(c.anchor.width, 450);
         EXPECT_EQ(c.anchor.height, 300);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    json want = c.params;
    // command_params adds the chart's id to the change's own parameters. For the Line button the
    // whole object is the chart's id, type "line" and subtype "markers".
    want["chart"] = f.chart;
    EXPECT_EQ(panes::command_params(f.chart, c.change), want);
    const auto undo_before = f.app.session.doc()->undo.size();
    panes::apply(f.app, f.chart, c.change);
    // The text after << is evaluated only when the check fails, which is when there is a message
    // to read.
    EXPECT_FALSE(f.app.message) << f.app.message->text;
    f.app.message.reset();
    // One change is exactly one step for the user to undo. This asserts, because the next line
    // reads the last entry.
    ASSERT_EQ(f.app.session.doc()->undo.size(), undo_before + 1);
    EXPECT_EQ(f.app.session.doc()->undo.back().label, c.undo);
    c.check(f.the_chart());
  }
}

// No chart has this id, so the engine refuses the command. apply puts the reason into app.message,
// where the user sees it, and the test needs a text that is not empty.
TEST(FormatChartPane, ARefusalIsShownToTheUser) {
  Fixture f;
  panes::apply(f.app, 424242, ch::Title{"x"});
  ASSERT_TRUE(f.app.message);
  EXPECT_FALSE(f.app.message->text.empty());
}

TEST(FormatChartPane, LegendButtonSelectedByPositionName) {
  struct Case {
    mf::LegendPos pos;
    std::string_view selected;
  } cases[] = {{mf::LegendPos::None, "none"},
               {mf::LegendPos::Bottom, "bottom"},
               {mf::LegendPos::Top, "top"},
               {mf::LegendPos::Left, "left"},
               {mf::LegendPos::Right, "right"}};
  // Each position is tried against each button, so a button that lights up for the wrong position
  // is caught as well as one that stays dark for its own.
  for (const auto& c : cases)
    for (const auto& b : panes::kLegendButtons)
      EXPECT_EQ(panes::legend_selected(c.pos, b.position), b.position == c.selected)
          << panes::legend_name(c.pos) << " / " << b.label;
  EXPECT_TRUE(panes::legend_selected(mf::LegendPos::Bottom, "BOTTOM"));
  // The letter case is ignored but the whole name has to match. "bottomx" begins with the right
  // name, so a comparison that stopped at the shorter length would accept it.
  EXPECT_FALSE(panes::legend_selected(mf::LegendPos::Bottom, "bottomx"));
}

// The chart is built by hand with three series, of which only two are resolved. Row 2 is beyond
// the list, so it takes grey and the name "Series 3", its index plus one, while its range still
// comes from the chart.
TEST(FormatChartPane, SeriesRowsFallBackToNumberAndGreyBeyondWhatResolved) {
  mf::Chart c;
  c.series.resize(3);
  c.series[0].values = "Sheet1!B1:B4";
  c.series[1].values = "Sheet1!C1:C4";
  c.series[2].values = "'My Data'!D1:D4";
  const std::vector<panes::ResolvedSeries> two{{"North", 0x156082}, {"South", 0xE97132}};
  EXPECT_EQ(panes::series_row(c, 0, two), (panes::SeriesRow{0x156082, "North", "Sheet1!B1:B4"}));
  EXPECT_EQ(panes::series_row(c, 1, two), (panes::SeriesRow{0xE97132, "South", "Sheet1!C1:C4"}));
  EXPECT_EQ(panes::series_row(c, 2, two), (panes::SeriesRow{0xA0A0A0, "Series 3", "'My Data'!D1:D4"}));
  // Nothing resolved: every row is still usable.
  EXPECT_EQ(panes::series_row(c, 0, {}), (panes::SeriesRow{0xA0A0A0, "Series 1", "Sheet1!B1:B4"}));
}

TEST(FormatChartPane, ResolvedSeriesCarryTheChartsNamesAndColours) {
  Fixture f;
  ASSERT_TRUE(f.app.session.run("chart.formatSelection", {{"chart", f.chart}, {"series", 0}, {"color", "#112233"}}));
  panes::FormatChartState st;
  // refresh has to come first, because resolved_series works from the chart that it puts into the
  // state.
  ASSERT_EQ(panes::refresh(st, f.app.session, f.chart), panes::Shown::Chart);
  auto resolved = panes::resolved_series(st, f.app.session);
  ASSERT_EQ(resolved.size(), f.the_chart().series.size());
  // The "#112233" given as text comes back as the number 0x112233, so the pane's colour is the one
  // stored on the series.
  EXPECT_EQ(resolved[0].rgb, 0x112233u);
  EXPECT_FALSE(resolved[0].name.empty());
}

TEST(FormatChartPane, ReadsAndResolvesOncePerRevisionAndChart) {
  Fixture f;
  // Made before the first refresh, so that this command's change to the document is not counted
  // among the reads below.
  auto second = f.app.session.run("insert.chart", {{"type", "pie"}, {"range", "A1:B4"}});
  ASSERT_TRUE(second);
  const auto other = (*second)["chart"].get<std::uint32_t>();
  panes::FormatChartState st;
  // Five frames with no command in between: the first one reads and resolves, and the other four
  // use what the state keeps.
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_EQ(panes::refresh(st, f.app.session, f.chart), panes::Shown::Chart);
    (void)panes::resolved_series(st, f.app.session);
  }
  EXPECT_EQ(st.reads, 1u);
  EXPECT_EQ(st.resolves, 1u);

  // A stored change shows on the next frame.
  ASSERT_TRUE(f.app.session.run("chart.set", {{"chart", f.chart}, {"title", "Again"}}));
  // The command changed the document, so the same chart is read a second time. The resolved series
  // are dropped with it, and stay dropped until they are asked for.
  panes::refresh(st, f.app.session, f.chart);
  EXPECT_EQ(st.reads, 2u);
  ASSERT_TRUE(st.chart);
  EXPECT_EQ(st.chart->title, "Again");
  EXPECT_FALSE(st.resolved);  // resolved again when the Series section asks
  (void)panes::resolved_series(st, f.app.session);
  EXPECT_EQ(st.resolves, 2u);

  // Undo goes back to what was read before.
  ASSERT_TRUE(f.app.session.run("edit.undo", json::object()));
  panes::refresh(st, f.app.session, f.chart);
  EXPECT_EQ(st.chart->title, f.the_chart().title);
  // The check above would also hold if the undo had done nothing, since both sides would then say
  // "Again".
  EXPECT_NE(st.chart->title, "Again");

  // Another chart is read at once.
  panes::refresh(st, f.app.session, other);
  // No command has run since the last refresh, so the different id alone is what causes this read.
  ASSERT_TRUE(st.chart);
  EXPECT_EQ(st.chart->id, other);
  EXPECT_EQ(st.chart->kind, mf::ChartKind::Pie);
}

TEST(FormatChartPane, SizeDraftPerChartAppliedOnceWhenTheEditEnds) {
  Fixture f;
  ui::platform::Memory m;
  // A copy with a size of its own. It is not written back to the engine, so it reads 400 by 300 to
  // the end, and anything else that size_shown returns must come from a draft in `m`.
  mf::Chart c = f.the_chart();
  c.anchor.width = 400;
  c.anchor.height = 300;
  mf::Chart other = c;
  // Same size but a different id, which shows that the draft belongs to a chart and not to the
  // pane.
  other.id = c.id + 1;
  EXPECT_EQ(panes::size_shown(m, c), (std::pair<float, float>{400, 300}));

  // Dragging the width to 450: nothing sent while dragging; the draft holds the value.
  for (float w : {410.f, 430.f, 450.f}) {
    // While a field is held the step returns nothing and keeps the shown size as the draft, so
    // dragging through 410, 430 and 450 makes no commands and no undo entries.
    EXPECT_FALSE(panes::size_step(m, c, {.shown = {w, 300}, .active = true}));
    EXPECT_EQ(panes::size_shown(m, c), (std::pair<float, float>{w, 300}));
  }
  EXPECT_EQ(panes::size_shown(m, other), (std::pair<float, float>{400, 300}));  // its own size
  // The end of the edit returns one Size change with the last values, to be sent as chart.set, and
  // drops the draft.
  auto done = panes::size_step(m, c, {.shown = {450, 300}, .ended = true});
  ASSERT_TRUE(done);
  EXPECT_EQ(panes::command_id(*done), "chart.set");
  EXPECT_EQ(panes::command_params(c.id, *done), (json{{"chart", c.id}, {"width", 450.0}, {"height", 300.0}}));
  // The copy still says 400, so a draft that was kept would show up here as 450.
  EXPECT_EQ(panes::size_shown(m, c), (std::pair<float, float>{400, 300}));  // follows the chart again

  // Escape while typing: nothing sent, the stored size is back.
  EXPECT_FALSE(panes::size_step(m, c, {.shown = {999, 300}, .active = true}));
  // The edit ends and Escape is set in the same step; Escape wins, so 999 is neither sent nor
  // kept.
  EXPECT_FALSE(panes::size_step(m, c, {.shown = {999, 300}, .ended = true, .escape = true}));
  EXPECT_EQ(panes::size_shown(m, c), (std::pair<float, float>{400, 300}));

  // Neither field held: no draft is kept.
  EXPECT_FALSE(panes::size_step(m, c, {.shown = {777, 300}}));
  EXPECT_EQ(panes::size_shown(m, c), (std::pair<float, float>{400, 300}));
}

struct Headless : ui::platform::HeadlessContext {
  Headless() : HeadlessContext(1200, 900) {}
};

// Draws the pane for one frame without a window. The frame is ended and not rendered, since the
// tests look at the state the pane leaves behind and not at pixels.
void frame(SheetApp& app, const panes::PaneHost& host) {
  // Dear ImGui takes the time step from its host and expects it to be above zero.
  ImGui::GetIO().DeltaTime = 1.f / 60;
  ImGui::NewFrame();
  ImGui::SetNextWindowSize(ImVec2(300, 800));
  ImGui::Begin("task_pane");
  // Marks each section as open before the body is drawn, so that the Series section runs and
  // resolves. The ids depend on the window they are made in, so this has to stand between Begin
  // and End. The headings are string views, which is why their ends are passed too.
  for (auto heading : panes::kFormatChartSections)
    ImGui::GetStateStorage()->SetInt(ImGui::GetID(heading.data(), heading.data() + heading.size()), 1);
  panes::format_chart_body(app, host);
  ImGui::End();
  ImGui::EndFrame();
}

TEST(FormatChartPane, DrawnFramesReadTheChartOnlyWhenItChanged) {
  // Declared first so that the ImGui context is there for all the frames and is the last thing to
  // be destroyed.
  Headless h;
  Fixture f;
  ui::platform::Memory memory;
  ui::platform::FrameInput input;
  // The host refers to `memory` and `input` and does not own them, so both are declared before it.
  // The pane keeps its state in `memory` from one frame to the next.
  const panes::PaneHost host{memory, [&](ui::platform::Painter& p) { return ui::widgets::Area{p, memory, input}; }};
  frame(f.app, host);  // nothing selected
  f.app.selected_object = f.chart;
  // Four frames for the same chart. With the empty frame before them, the counts below must still
  // be one read and one resolve.
  for (int i = 0; i < 4; ++i) frame(f.app, host);
  const auto* st = memory.get<panes::FormatChartState>(panes::kFormatChartState);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->shown, panes::Shown::Chart);
  EXPECT_EQ(st->reads, 1u);     // nothing is read for an empty selection
  EXPECT_EQ(st->resolves, 1u);  // the open Series section resolved once
  ASSERT_TRUE(f.app.session.run("chart.set", {{"chart", f.chart}, {"legend", "top"}}));
  frame(f.app, host);
  EXPECT_EQ(st->reads, 2u);
  EXPECT_EQ(st->chart->legend, mf::LegendPos::Top);
  // A change of legend also resolves the series again: what is resolved lasts only as long as the
  // chart it was read with.
  EXPECT_EQ(st->resolves, 2u);
  // Drawing alone changed nothing.
  EXPECT_EQ(f.app.session.doc()->undo.back().label, "Chart Properties");
  EXPECT_FALSE(f.app.message);
}

}  // namespace
}  // namespace format_chart_test
