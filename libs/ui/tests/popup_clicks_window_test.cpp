// Pop-ups over the grid in a real window (ctest ui.popup_window): a click on a menu row,
// a filter value or a list item acts on the pop-up only, never on the cells or objects
// under it; Escape and a click outside close a menu and do nothing else; pointing a
// formula's reference with the pointer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "ui/control.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/widgets/accessible.h"
#include "window_driver.h"

namespace ui {
namespace popup_clicks_window_test {
namespace {

namespace p = ui::platform;
using json = nlohmann::json;
using Where = std::function<std::optional<p::Vec2>()>;
using Step = std::function<void(p::FrameInput&)>;

std::optional<p::Vec2> mid(p::Rect r) { return p::Vec2{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

std::optional<p::Rect> inspected(const std::vector<ribbon::InspectRect>& list, std::string_view label) {
  for (const auto& c : list)
    if (c.label == label) return c.rect;
  return std::nullopt;
}

class PopupClicksWindow : public ::testing::Test {
 protected:
  std::unique_ptr<p::Window> w;
  SheetApp app{engine::Session{}, Services{}};
  std::vector<Step> steps;
  std::vector<std::string> missed;  // places a step could not find

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    w = window_driver::open_window("Popups", 1440, 900);
    ASSERT_TRUE(w);
    app.session.new_workbook();
  }
  void run() {
    window_driver::Driver d(app);
    d.steps = std::move(steps);
    ASSERT_TRUE(w->run(d));
    EXPECT_TRUE(missed.empty()) << missed.front();
  }
  std::string selection() { return app.session.doc()->selection.a1(); }

  // Places, looked up in the frame that uses them.
  Where control(std::string label) {
    return [this, label] { return inspected(app.ribbon_inspect.controls, label).and_then(mid); };
  }
  Where row(std::string label) {
    return [this, label] { return inspected(app.ribbon_inspect.rows, label).and_then(mid); };
  }
  Where item(std::string id) {
    return [this, id]() -> std::optional<p::Vec2> {
      for (const auto& e : app.accessible)
        if (e.id == id) return mid(e.rect);
      return std::nullopt;
    };
  }
  Where cell(std::string a1) {
    return [this, a1]() -> std::optional<p::Vec2> {
      auto at = core::addr::CellRef::parse(a1);
      auto c = at ? control::cell_center(app, at->row, at->col) : std::nullopt;
      if (!c) return std::nullopt;
      return p::Vec2{c->first, c->second};
    };
  }

  void idle(int frames = 1) {
    for (int i = 0; i < frames; ++i) steps.push_back([](p::FrameInput&) {});
  }
  Step at(Where where, std::string what, std::function<void(p::FrameInput&, p::Vec2)> act) {
    return [this, where, what, act](p::FrameInput& in) {
      if (auto v = where())
        act(in, *v);
      else
        missed.push_back(what);
    };
  }
  // A person's click: the press and the release in frames of their own.
  void click(Where where, std::string what, int mods = 0) {
    steps.push_back(at(where, what, [mods](p::FrameInput& in, p::Vec2 v) {
      in.push(p::PointerMoved{v.x, v.y});
      in.push(p::PointerButton{0, true, mods, v.x, v.y});
    }));
    steps.push_back(at(where, what, [mods](p::FrameInput& in, p::Vec2 v) { in.push(p::PointerButton{0, false, mods, v.x, v.y}); }));
    idle(3);
  }
  // The control port's click: press and release in one frame.
  void tap(Where where, std::string what) {
    steps.push_back(at(where, what, [](p::FrameInput& in, p::Vec2 v) { in.push(p::PointerMoved{v.x, v.y}); }));
    steps.push_back(at(where, what, [](p::FrameInput& in, p::Vec2 v) {
      in.push(p::PointerButton{0, true, 0, v.x, v.y});
      in.push(p::PointerButton{0, false, 0, v.x, v.y});
    }));
    idle(3);
  }
  void key(int k) {
    steps.push_back([k](p::FrameInput& in) {
      in.push(p::KeyEvent{k, 0, true, false});
      in.push(p::KeyEvent{k, 0, false, false});
    });
    idle(3);
  }
  void check(std::function<void()> f) {
    steps.push_back([f](p::FrameInput&) { f(); });
  }
};

TEST_F(PopupClicksWindow, MenuRowsOverTheGridActOnTheMenuOnly) {
  const char* names[] = {"Name", "Ada", "Bo"};
  for (int r = 0; r < 3; ++r)
    ASSERT_TRUE(app.session.run("cell.set", {{"cell", "B" + std::to_string(r + 2)}, {"input", names[r]}}));
  ASSERT_TRUE(app.session.run("selection.set", {{"range", "B3"}}));
  idle(3);
  click(control("Find & Select"), "Find & Select");
  click(row("Go To\u2026"), "Go To row");
  bool go_to = false;
  check([&] { go_to = app.dialog && app.dialog->id == "goTo"; });
  check([&] { app.dialog.reset(); });
  idle(2);
  // A row lying over the cells, clicked in one frame as the control port clicks.
  click(control("Sort & Filter"), "Sort & Filter");
  tap(row("Filter"), "Filter row");
  idle(2);
  const std::size_t from = app.session.journal.size();
  run();
  EXPECT_TRUE(go_to);
  EXPECT_EQ(selection(), "B3");
  std::vector<std::string> ids;
  for (std::size_t i = from; i < app.session.journal.size(); ++i) ids.push_back(app.session.journal[i].id);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "data.filter"), ids.end());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "selection.set"), 0);
}

TEST_F(PopupClicksWindow, EscapeAndAClickOutsideCloseAMenuAndDoNothingElse) {
  idle(3);
  click(control("Find & Select"), "Find & Select");
  bool open_before = false, open_after = false;
  check([&] { open_before = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); });
  key(p::key::kEscape);
  check([&] { open_after = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); });
  // The title bar's "more" menu, then a click on a cell: the menu closes, the cell is not selected.
  click(control("more"), "more");
  bool more_open = false, more_after = true;
  check([&] { more_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); });
  click(cell("D6"), "D6");
  check([&] { more_after = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); });
  run();
  EXPECT_TRUE(open_before);
  EXPECT_FALSE(open_after);
  EXPECT_TRUE(more_open);
  EXPECT_FALSE(more_after);
  EXPECT_EQ(selection(), "A1");
  EXPECT_FALSE(app.dialog);
}

TEST_F(PopupClicksWindow, TheFilterDropDownTicksAndTheListPickerEnters) {
  const char* fruit[] = {"Fruit", "Apple", "Pear", "Apple", "Plum"};
  for (int r = 0; r < 5; ++r)
    ASSERT_TRUE(app.session.run("cell.set", {{"cell", "A" + std::to_string(r + 1)}, {"input", fruit[r]}}));
  ASSERT_TRUE(app.session.run("selection.set", {{"range", "A1:A5"}}));
  ASSERT_TRUE(app.session.run("data.filter", json::object()));
  ASSERT_TRUE(app.session.run("data.validation", {{"range", "C2"}, {"type", "list"}, {"formula1", "Yes,No"}}));
  ASSERT_TRUE(app.session.run("selection.set", {{"range", "C2"}}));
  idle(3);
  check([&] { app.grid_input.filter_menu = std::pair{core::addr::CellRef{0, 0}, p::Vec2{300, 300}}; });
  idle(3);
  click(item("filter_menu/value:Pear"), "Pear");
  bool still_open = false;
  check([&] { still_open = app.grid_input.filter_menu.has_value(); });
  click(item("filter_menu/Apply"), "Apply");
  idle(2);
  check([&] { app.grid_input.list_picker = core::addr::CellRef{1, 2}; });
  idle(3);
  click(item("dv_list/No"), "No");
  run();
  EXPECT_TRUE(still_open);
  EXPECT_FALSE(app.grid_input.filter_menu);
  json filter;
  for (const auto& j : app.session.journal)
    if (j.id == "data.filterBy" && j.params) filter = *j.params;
  EXPECT_EQ(filter["values"], json::array({"Apple", "Plum"}));
  auto c2 = app.session.run("cell.get", {{"cell", "C2"}});
  ASSERT_TRUE(c2);
  EXPECT_EQ((*c2)["value"], "No");
  EXPECT_FALSE(app.grid_input.list_picker);
  EXPECT_EQ(selection(), "C2");
}

TEST_F(PopupClicksWindow, PointingByPointerDragsAndShiftClicks) {
  idle(3);
  check([&] { app.begin_edit(std::string("=SUM(")); });
  idle(2);
  Where b2 = cell("B2"), d2 = cell("D2");
  steps.push_back(at(b2, "B2", [](p::FrameInput& in, p::Vec2 v) {
    in.push(p::PointerMoved{v.x, v.y});
    in.push(p::PointerButton{0, true, 0, v.x, v.y});
  }));
  for (int i = 1; i <= 4; ++i)
    steps.push_back([this, b2, d2, i](p::FrameInput& in) {
      auto a = b2(), b = d2();
      if (!a || !b) return missed.push_back("drag");
      float t = static_cast<float>(i) / 4;
      in.push(p::PointerMoved{a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t});
    });
  steps.push_back(at(d2, "D2", [](p::FrameInput& in, p::Vec2 v) { in.push(p::PointerButton{0, false, 0, v.x, v.y}); }));
  idle(2);
  std::string dragged;
  check([&] { dragged = app.edit ? app.edit->text : "(no edit)"; });
  click(cell("D4"), "D4", p::kModShift);
  run();
  EXPECT_EQ(dragged, "=SUM(B2:D2");
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "=SUM(B2:D4");
  EXPECT_EQ(selection(), "A1");
}

// Rows lying over the formula bar and over other ribbon controls: the press and release
// are the row's; the bar and the control beneath see neither. Each row runs its one
// command and opens only what it opens itself, which is closed before the next row.
TEST_F(PopupClicksWindow, RowsOverTheFormulaBarAndOtherControlsActAlone) {
  ASSERT_TRUE(app.session.run("formulas.defineName", {{"name", "Rate"}, {"refersTo", "=Sheet1!$H$1"}}));
  struct Case {
    const char* tab;
    const char* opener;
    const char* row;
    const char* command;  // the one command the row runs, if any
    const char* dialog;   // the dialog it opens, if any
    const char* edit;     // the edit it begins, if any
  };
  const Case cases[] = {
      {"Insert", "insert.chart.column", "100% Stacked Column", "insert.chart", nullptr, nullptr},
      {"Home", "home.mergeCenter/menu", "Merge Across", "home.mergeAcross", nullptr, nullptr},
      {"View", "view.freezePanes", "Freeze Panes", "view.freezePanes", nullptr, nullptr},
      {"Home", "formulas.autoSum/menu", "SUM", "formulas.autoSum", nullptr, "=SUM()"},
      {"Home", "Fill", "Down", "edit.fillDown", nullptr, nullptr},
      {"Home", "Insert", "Insert Cells\u2026", nullptr, "insertCells", nullptr},
      {"Home", "Delete", "Delete Cells\u2026", nullptr, "deleteCells", nullptr},
      {"Insert", "insert.chart.line", "Line", "insert.chart", nullptr, nullptr},
      {"Formulas", "formulas.pasteName", "Rate", nullptr, nullptr, "=Rate"},
  };
  struct Seen {
    std::vector<std::string> ran;
    std::string dialog, edit;
    bool popup = false;
  };
  std::vector<Seen> seen(std::size(cases));
  std::size_t from = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    check([this, &from, tab = std::string(c.tab)] {
      ASSERT_TRUE(app.session.run("cell.set", {{"cell", "B2"}, {"input", "1200"}}));
      ASSERT_TRUE(app.session.run("selection.set", {{"range", "B2"}}));
      app.state.ribbon_tab = tab;
      from = app.session.journal.size();
    });
    idle(2);
    click(control(c.opener), c.opener);
    // One case by the control port's timing (press and release in one frame), the others
    // a frame apart as the toolkit sees a person's click.
    if (std::string_view(c.row) == "SUM")
      tap(row(c.row), c.row);
    else
      click(row(c.row), c.row);
    idle(2);
    check([this, &from, &s = seen[i]] {
      for (std::size_t j = from; j < app.session.journal.size(); ++j)
        if (app.session.journal[j].id != "cell.set" && app.session.journal[j].id != "selection.set")
          s.ran.push_back(app.session.journal[j].id);
      s.dialog = app.dialog ? app.dialog->id : "";
      s.edit = app.edit ? app.edit->text : "";
      s.popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
      // Back to the cells for the next row.
      app.dialog.reset();
      if (app.edit) app.cancel_edit();
      if (!s.ran.empty() && s.ran.front() == "insert.chart") app.session.run("edit.undo", json::object());
    });
    idle(2);
  }
  run();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.row);
    EXPECT_EQ(seen[i].ran, c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{});
    EXPECT_EQ(seen[i].dialog, c.dialog ? c.dialog : "");
    EXPECT_EQ(seen[i].edit, c.edit ? c.edit : "");
    EXPECT_FALSE(seen[i].popup);
  }
}

// The filter drop-down's list is as tall as its values, up to 220: four need no scrolling.
TEST_F(PopupClicksWindow, TheFilterListShowsFourValuesWhole) {
  const char* fruit[] = {"Fruit", "Apple", "Pear", "Plum", "Quince"};
  for (int r = 0; r < 5; ++r)
    ASSERT_TRUE(app.session.run("cell.set", {{"cell", "A" + std::to_string(r + 1)}, {"input", fruit[r]}}));
  ASSERT_TRUE(app.session.run("selection.set", {{"range", "A1:A5"}}));
  ASSERT_TRUE(app.session.run("data.filter", json::object()));
  idle(3);
  check([&] { app.grid_input.filter_menu = std::pair{core::addr::CellRef{0, 0}, p::Vec2{300, 300}}; });
  idle(4);
  std::optional<p::Vec2> last, clear;
  check([&] {
    last = item("filter_menu/value:Quince")();
    clear = item("filter_menu/Clear Filter")();
  });
  run();
  ASSERT_TRUE(last && clear);
  // A list that scrolls puts its last row under its bottom edge, down at the buttons.
  EXPECT_LT(last->y + 10, clear->y - 10);
}

// German labels make the Home tab wider than the window: the wheel over it, with or
// without Shift, brings Find & Select into view. The window is narrow enough for that in
// every interface face the machine may have.
TEST_F(PopupClicksWindow, TheWheelScrollsAnOverflowingRibbonSideways) {
  constexpr int kWidth = 1100;
  w->set_size(kWidth, 900);
  app.state.language = i18n::Language::De;
  idle(4);
  std::optional<p::Vec2> before, after;
  check([&] { before = control("Find & Select")(); });
  auto wheel = [&](float notches) {
    steps.push_back([notches](p::FrameInput& in) {
      in.push(p::PointerMoved{400, 110});
      in.push(p::ScrollEvent{0, notches});
    });
    idle(2);
  };
  for (int i = 0; i < 30; ++i) wheel(-1);
  check([&] { after = control("Find & Select")(); });
  run();
  ASSERT_TRUE(before && after);
  EXPECT_GT(before->x, kWidth - 20);
  EXPECT_LT(after->x, kWidth - 20);
  EXPECT_LT(after->x, before->x);
}

}  // namespace
}  // namespace popup_clicks_window_test
}  // namespace ui
