// The Format Chart pane in a real window under a virtual display (ctest
// ui.format_chart_window): controls found by what the pane drew last, commands read from
// the journal, screenshots of both looks kept under test-artifacts.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/panes/format_chart.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace format_chart_window_test {
namespace {

namespace fs = std::filesystem;
namespace p = ui::platform;
namespace panes = ui::panes;
using json = nlohmann::json;
using ui::SheetApp;
using window_driver::Step;

using window_driver::Driver;

std::unique_ptr<p::Window> open_window() { return window_driver::open_window("Format Chart", 1280, 860); }

// A task pane 300 points wide holding the Format Chart body, for as long as the frame has
// no task pane of its own; `open_all` opens every section.
void host_pane(SheetApp& app, bool open_all) {
  // Leaves a task pane that the app already has alone, so this stands in only when there is none.
  if (app.hooks.task_pane.draw) return;
  // An empty width is the answer for any other pane, so this hook gives room to the Format Chart
  // pane alone.
  app.hooks.task_pane.width = [](SheetApp& a) -> std::optional<float> {
    if (a.task_pane == "formatChart") return 300.f;
    return std::nullopt;
  };
  // `open_all` is captured by value because the hook is called in later frames, after host_pane
  // has returned.
  app.hooks.task_pane.draw = [open_all](SheetApp& a, p::Window& w, ui::widgets::Area&, p::Rect r) {
    const auto& t = ui::theme::Tokens::get();
    ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.min.y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(t.pane.r, t.pane.g, t.pane.b, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    ImGui::BeginChild("task_pane", ImVec2(r.width(), r.height()), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Done in each frame and inside the child window, whose id is part of the section ids. With
    // open_all set, a section that was closed by a click is therefore open again in the next
    // frame.
    if (open_all)
      for (auto heading : panes::kFormatChartSections)
        ImGui::GetStateStorage()->SetInt(ImGui::GetID(heading.data(), heading.data() + heading.size()), 1);
    panes::format_chart(a, w);
    // EndChild has to follow BeginChild whatever that returned, and the two pops below undo the
    // two pushes above it. Left out, the style would leak into the rest of the frame.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  };
}

using window_driver::idle;

// A workbook with two series over A1:C5, its chart selected and the pane opened.
struct Script {
  // The session gets its workbook before the app takes it over, so the constructor below can run
  // commands at once.
  SheetApp app{[] {
    engine::Session s;
    s.new_workbook();
    return s;
  }(), ui::Services{}};
  // Set only while go() runs, so the steps can use it but the checks after the run cannot.
  p::Window* window = nullptr;
  std::uint32_t chart = 0;
  // The two idle steps let the pane be drawn before the first click has to find something in it.
  std::vector<Step> steps{idle, idle};

  explicit Script(bool open_all) {
    const char* names[] = {"Month", "North", "South"};
    const char* cols[] = {"A", "B", "C"};
    for (int c = 0; c < 3; ++c) (void)app.session.run("cell.set", {{"cell", std::string(cols[c]) + "1"}, {"value", names[c]}});
    // Row 2 holds M1, 14 and 34 and row 5 holds M4, 35 and 25, so one series rises while the other
    // falls and the two are easy to tell apart.
    for (int r = 2; r <= 5; ++r) {
      (void)app.session.run("cell.set", {{"cell", "A" + std::to_string(r)}, {"value", "M" + std::to_string(r - 1)}});
      (void)app.session.run("cell.set", {{"cell", "B" + std::to_string(r)}, {"value", r * 7}});
      (void)app.session.run("cell.set", {{"cell", "C" + std::to_string(r)}, {"value", 40 - r * 3}});
    }
    auto made = app.session.run("insert.chart", {{"type", "column"}, {"range", "A1:C5"}, {"title", "Sales"}});
    EXPECT_TRUE(made) << (made ? "" : made.error());
    if (made) chart = (*made)["chart"].get<std::uint32_t>();
    app.selected_object = chart;
    app.open_dialog("formatChart", json::object());
    host_pane(app, open_all);
  }

  // Null when there is no window or the pane has not been drawn yet, and callers have to allow for
  // that.
  const panes::FormatChartState* pane() {
    return window ? window->memory().get<panes::FormatChartState>(panes::kFormatChartState) : nullptr;
  }
  // Works from the rectangles the pane noted as it drew, so a click follows the layout and needs
  // no fixed coordinates. The first item with the label is taken.
  std::optional<p::Vec2> centre_of(std::string_view label) {
    if (const auto* st = pane())
      for (const auto& d : st->drawn)
        if (d.label == label) return p::Vec2{(d.rect.min.x + d.rect.max.x) / 2, (d.rect.min.y + d.rect.max.y) / 2};
    return std::nullopt;
  }
  const model::features::Chart* stored() const {
    for (const auto& c : app.session.doc()->workbook->sheets[0]->charts)
      if (c.id == chart) return &c;
    return nullptr;
  }
  // Collects the parameters of the journal entries with this command id, in journal order. An
  // entry without parameters gives a null, so it still counts.
  std::vector<json> journal_of(std::string_view id) const {
    std::vector<json> out;
    for (const auto& e : app.session.journal)
      if (e.id == id) out.push_back(e.params ? *e.params : json());
    return out;
  }

  // A press on what the pane drew as `label`, the release two frames later.
  void click(std::string label) {
    // The place is known only when the press step runs, long after click() has returned, and the
    // release has to use the same one. Both steps share it through this pointer, also after go()
    // copies the steps.
    auto pos = std::make_shared<std::optional<p::Vec2>>();
    steps.push_back([this, label, pos](p::FrameInput& in) {
      *pos = centre_of(label);
      // A failed ASSERT leaves only this step and the run goes on, which is why the release checks
      // the place again.
      ASSERT_TRUE(*pos) << "nothing drawn as " << label;
      // The move comes before the press so that the pointer is already over the control when the
      // button goes down.
      in.push(p::PointerMoved{(*pos)->x, (*pos)->y});
      in.push(p::PointerButton{0, true, 0, (*pos)->x, (*pos)->y});
    });
    steps.push_back(idle);
    steps.push_back([pos](p::FrameInput& in) {
      if (*pos) in.push(p::PointerButton{0, false, 0, (*pos)->x, (*pos)->y});
    });
    // Time for the click to take effect and be drawn, since the next click looks its label up in
    // what was drawn last.
    steps.insert(steps.end(), {idle, idle});
  }
  // The whole text goes in as one event to whatever has the keyboard, so a click on the field has
  // to come first.
  void type(std::string text) {
    steps.push_back([text](p::FrameInput& in) { in.push(p::TextEvent{text}); });
    steps.insert(steps.end(), {idle, idle});
  }
  void then(Step s) { steps.push_back(std::move(s)); }

  // False when no window opens or the run fails. The steps are copied into the driver, and
  // `window` is cleared before the window itself is destroyed on return.
  bool go(std::size_t shots = 0, std::map<int, p::Image>* keep = nullptr) {
    auto w = open_window();
    if (!w) return false;
    window = w.get();
    Driver d(app);
    d.steps = steps;
    d.shots_wanted = shots;
    const bool ok = static_cast<bool>(w->run(d));
    if (keep) *keep = std::move(d.shots);
    window = nullptr;
    return ok;
  }
};

TEST(FormatChartWindow, TypeTitleAndSizeEachSendOneCommand) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Script s(false);
  std::optional<std::pair<float, float>> size_before;
  // The first step of its own, so the size is taken before any click can change the chart.
  s.then([&](p::FrameInput&) {
    if (const auto* c = s.stored()) size_before = std::pair{c->anchor.width, c->anchor.height};
  });
  // The sections start closed in this script, so the heading is clicked first and only then is the
  // control inside it drawn and found.
  s.click("Chart Type");
  s.click("Line");
  s.click("Chart Title");
  s.click("title");
  s.type("Sales Q3");  // the field selects its text as it takes the keyboard
  s.click("Chart Type");  // a press outside the field commits it
  ASSERT_TRUE(s.go());

  const auto sets = s.journal_of("chart.set");
  // Opening sections and typing send nothing. One command comes from the Line button and one from
  // the title when the field is left, not one for each letter.
  ASSERT_EQ(sets.size(), 2u) << json(sets).dump();
  EXPECT_EQ(sets[0], (json{{"chart", s.chart}, {"type", "line"}, {"subtype", "markers"}}));
  EXPECT_EQ(sets[1], (json{{"chart", s.chart}, {"title", "Sales Q3"}}));
  const auto* c = s.stored();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, model::features::ChartKind::LineMarkers);
  EXPECT_EQ(c->title, "Sales Q3");
  ASSERT_TRUE(size_before);
  EXPECT_EQ(c->anchor.width, size_before->first);
  EXPECT_FALSE(s.app.message);
}

TEST(FormatChartWindow, AutomaticFillSendsNullAndTheTextsWithoutAChart) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Script s(true);
  // Gives series 1 a fixed colour, so that Automatic has something to clear.
  ASSERT_TRUE(s.app.session.run("chart.formatSelection", {{"chart", s.chart}, {"series", 1}, {"color", "#C00000"}}));
  // The command above is of the same kind as the one looked for below. Clearing the journal leaves
  // only what the click sends.
  s.app.session.journal.clear();
  s.click("Fill 1");
  // The palette's first entry is its "Automatic" button.
  auto pos = std::make_shared<std::optional<p::Vec2>>();
  // The whole palette is noted as one item, so its button is reached by an offset from the top
  // left corner and not by a label. The press and release are written out here because click()
  // aims at the centre.
  s.then([&s, pos](p::FrameInput& in) {
    if (const auto* st = s.pane())
      for (const auto& d : st->drawn)
        if (d.label == "palette") *pos = p::Vec2{d.rect.min.x + 20, d.rect.min.y + 8};
    ASSERT_TRUE(*pos) << "no palette drawn";
    in.push(p::PointerMoved{(*pos)->x, (*pos)->y});
    in.push(p::PointerButton{0, true, 0, (*pos)->x, (*pos)->y});
  });
  s.then(idle);
  s.then([pos](p::FrameInput& in) {
    if (*pos) in.push(p::PointerButton{0, false, 0, (*pos)->x, (*pos)->y});
  });
  s.then(idle);
  std::optional<panes::Shown> gone, none;
  // An id that belongs to no chart gives Gone, while an empty selection gives NoSelection. The
  // idle step after each change lets the pane be drawn before its answer is read.
  s.then([&](p::FrameInput&) { s.app.selected_object = 987654; });
  s.then(idle);
  s.then([&](p::FrameInput&) {
    gone = s.pane()->shown;
    s.app.selected_object.reset();
  });
  s.then(idle);
  s.then([&](p::FrameInput&) { none = s.pane()->shown; });
  ASSERT_TRUE(s.go());
  const auto fills = s.journal_of("chart.formatSelection");
  ASSERT_EQ(fills.size(), 1u);
  // Automatic is sent as a null colour and not left out, so the engine can tell clearing the
  // colour from not mentioning it.
  EXPECT_EQ(fills[0], (json{{"chart", s.chart}, {"series", 1}, {"color", nullptr}}));
  EXPECT_FALSE(s.stored()->series.at(1).color);
  EXPECT_EQ(gone, panes::Shown::Gone);
  EXPECT_EQ(none, panes::Shown::NoSelection);
}

TEST(FormatChartWindow, ScreenshotsOfBothLooks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const fs::path dir = fs::path(TALLYMOR_ARTIFACTS_DIR);
  fs::create_directories(dir);
  for (bool dark : {false, true}) {
    Script s(true);
    s.app.state.dark = dark;
    s.app.state.system_theme = false;
    ASSERT_TRUE(s.app.session.run("chart.set", {{"chart", s.chart}, {"legend", "bottom"}, {"xTitle", "Month"}}));
    s.then(idle);
    // The lambda reads s.window only when the step runs, which is inside go(), where it is set.
    // The number passed is the key of the picture in `shots`.
    s.then([&s](p::FrameInput&) { s.window->request_screenshot(0); });
    s.then(idle);
    // Opens the colour menu of the first series, so the second picture shows the menu over the
    // pane.
    s.click("Fill 0");
    s.then([&s](p::FrameInput&) { s.window->request_screenshot(1); });
    s.then(idle);
    std::map<int, p::Image> shots;
    ASSERT_TRUE(s.go(2, &shots));
    ASSERT_EQ(shots.size(), 2u);
    const std::string look = dark ? "_dark.png" : "_light.png";
    // Two pictures for each look, so four files in all, such as format_chart_pane_dark.png. at()
    // is safe from a missing key because the size was asserted above and the keys are the two
    // numbers requested.
    for (const auto& [n, name] : {std::pair{0, "format_chart_pane"}, std::pair{1, "format_chart_fill_menu"}}) {
      auto saved = p::save_png(shots.at(n), (dir / (std::string(name) + look)).string());
      EXPECT_TRUE(saved) << saved.error();
    }
  }
}

}  // namespace
}  // namespace format_chart_window_test
