/*
 * Checks the ribbon's logic without drawing it: tab clicks, key tip sequences, drop-down rows,
 * contextual tabs and the JSON that describes the ribbon's layout. The first tests call free
 * functions on small values, or on an app whose session holds a fresh workbook. The key tip tests
 * go through the whole path instead: key events are pushed into a frame's input, keytip_step takes
 * them and advances the typed sequence, and a finished sequence either runs a command or names the
 * control to open.
 */
#include "ui/ribbon/ribbon.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"

namespace ui::ribbon {
namespace {

using json = nlohmann::json;

TEST(RibbonFrame, TabClicks) {
  struct Case {
    const char* name;
    const char* tab;
    bool collapsed;
    const char* clicked;
    const char* want_tab;
    bool want_collapsed;
  };
  const Case cases[] = {
      {"active tab collapses", "Home", false, "Home", "Home", true},
      {"any tab expands a collapsed ribbon", "Home", true, "Insert", "Insert", false},
      {"the active tab expands it too", "Home", true, "Home", "Home", false},
      {"another tab selects", "Home", false, "Data", "Data", false},
      {"a contextual tab selects", "Home", false, "Table Design", "Table Design", false},
  };
  for (const auto& c : cases) {
    UiState st;
    st.ribbon_tab = c.tab;
    st.ribbon_collapsed = c.collapsed;
    // The collapsed state is handed over separately from the UI state; here both start out equal.
    click_tab(st, c.clicked, c.collapsed);
    EXPECT_EQ(st.ribbon_tab, c.want_tab) << c.name;
    EXPECT_EQ(st.ribbon_collapsed, c.want_collapsed) << c.name;
  }
  // A double click on the active tab is two clicks: collapse, then expand.
  UiState st;
  // Taken before the first click, because that click changes the field. The second call reads the
  // field again and so sees the ribbon collapsed.
  bool at_start = st.ribbon_collapsed;
  click_tab(st, "Home", at_start);
  click_tab(st, "Home", st.ribbon_collapsed);
  EXPECT_FALSE(st.ribbon_collapsed);
}

TEST(RibbonFrame, BodiesAndBadges) {
  EXPECT_EQ(body_for("Page Layout"), "Page Layout");
  EXPECT_EQ(body_for("Header & Footer"), "Header & Footer");
  EXPECT_EQ(body_for("home"), "Home");  // byte for byte
  EXPECT_EQ(body_for("Nonsense"), "Home");
  EXPECT_EQ(tab_sequence("Home"), "H");  // the first Tab row, not "E" or "O"
  EXPECT_EQ(tab_sequence("Draw"), "JI");
  EXPECT_EQ(tab_sequence("Automate"), std::nullopt);
  EXPECT_EQ(tab_sequence("Table Design"), std::nullopt);
  // The pointer is the sequence typed so far, and the badge shows what is left to type. Null means
  // key tips are off, while an empty string means they are on with nothing typed. After "H", "HFF"
  // shows "FF"; once it is typed in full, or if it does not begin with the typed keys, there is no
  // badge.
  const std::string none, h = "H", hf = "HF", hff = "HFF";
  EXPECT_EQ(badge_text(nullptr, "HFF"), std::nullopt);
  EXPECT_EQ(badge_text(&none, "H"), "H");
  EXPECT_EQ(badge_text(&h, "HFF"), "FF");
  EXPECT_EQ(badge_text(&hf, "HFF"), "F");
  EXPECT_EQ(badge_text(&hff, "HFF"), std::nullopt);
  EXPECT_EQ(badge_text(&h, "NT"), std::nullopt);
  // A row's sequence is its menu's sequence plus the row's own key, here "HB" and "G". A menu
  // without a sequence gives its rows none.
  EXPECT_EQ(row_sequence("HB", "home.drawBorder"), "HBG");
  EXPECT_EQ(row_sequence("", "home.drawBorder"), std::nullopt);
}

TEST(RibbonFrame, DropDownRows) {
  // The label "-" marks a separator, which stays inert even when it carries a command and
  // arguments.
  EXPECT_FALSE(row_action({"-", "home.bold", R"({"x":1})"}));
  auto d = row_action({"Format Cells…", "dialog:formatCells", R"({"tab":"Border"})"});
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->dialog);
  EXPECT_EQ(d->id, "formatCells");
  // Compared as parsed JSON, so spacing and key order do not matter.
  EXPECT_EQ(json::parse(d->args), json::parse(R"({"tab":"Border"})"));
  auto c = row_action({"Bold", "home.bold", ""});
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->dialog);
  EXPECT_EQ(c->id, "home.bold");
  // Empty arguments become an empty object, so the text can still be parsed as JSON.
  EXPECT_EQ(c->args, "{}");
}

TEST(RibbonFrame, ContextualTabsFollowTheActiveCell) {
  SheetApp none(engine::Session{}, Services{});
  EXPECT_TRUE(contextual_tabs(none).empty());
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  ASSERT_TRUE(app.session.run("insert.table", {{"range", "B2:C5"}}));
  // C5 is the table's last cell and D5 lies one column past it, so the pair pins the range's
  // inclusive right edge.
  ASSERT_TRUE(app.session.run("selection.set", {{"cell", "C5"}}));
  EXPECT_EQ(contextual_tabs(app), std::vector<std::string>{"Table Design"});
  ASSERT_TRUE(app.session.run("selection.set", {{"cell", "D5"}}));
  EXPECT_TRUE(contextual_tabs(app).empty());
  app.selected_object = 99;  // no chart of that id
  EXPECT_TRUE(contextual_tabs(app).empty());
  // An open header or footer edit brings its tab.
  app.grid.hf_edit.emplace();
  EXPECT_EQ(contextual_tabs(app), std::vector<std::string>{"Header & Footer"});
}

TEST(RibbonFrame, InspectJson) {
  Inspect in;
  in.tabs.push_back({"Home", {{10, 34}, {60, 64}}, true, false});
  in.controls.push_back({"file", {{0, 34}, {46, 64}}});
  json j = inspect_json(in);
  // Rectangles are kept as two corners but written as x, y, width and height: (10,34)-(60,64)
  // becomes 10, 34, 50, 30.
  EXPECT_EQ(j["tabs"][0]["rect"], json::parse("[10.0, 34.0, 50.0, 30.0]"));
  EXPECT_EQ(j["tabs"][0]["active"], true);
  EXPECT_EQ(j["controls"][0]["id"], "file");
  EXPECT_TRUE(j["rows"].empty());
  EXPECT_TRUE(j["keytips"].is_null());
  in.keytips = "H";
  EXPECT_EQ(inspect_json(in)["keytips"], "H");
}

}  // namespace
}  // namespace ui::ribbon

namespace ui::ribbon {
namespace {

TEST(RibbonKeyTips, F10HBABordersEverySideOfTheSelection) {
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  ASSERT_TRUE(app.session.run("selection.set", {{"range", "A1:B2"}}));
  const std::size_t undo_before = app.session.doc()->undo.size();
  platform::FrameInput in;
  // The whole sequence arrives in one frame, so a single keytip_step has to work through four keys
  // and also take their releases, or the queue would not end up empty.
  for (int k : {keytips::kF10, int('H'), int('B'), int('A')}) {
    in.push(platform::KeyEvent{k, 0, true, false});
    in.push(platform::KeyEvent{k, 0, false, false});
  }
  app.keytip_step(in, false, false);
  EXPECT_TRUE(in.empty());
  EXPECT_FALSE(app.keytips.on());
  const auto* doc = app.session.doc();
  EXPECT_EQ(doc->undo.size(), undo_before + 1);  // one command
  const auto& wb = *doc->workbook;
  const auto& sheet = *wb.sheets[wb.active_sheet];
  // Cells are addressed by zero-based row and column, so {0, 0} is A1 and {1, 1} is B2. The sheet
  // stores only a style id; the borders come from the workbook's style table.
  const auto& a1 = wb.styles.get(sheet.style_id({0, 0})).borders;
  const auto& b2 = wb.styles.get(sheet.style_id({1, 1})).borders;
  using model::style::BorderStyle;
  // "All": the top-left cell has its top and left lines, not only a bottom one.
  EXPECT_NE(a1.top.style, BorderStyle::None);
  EXPECT_NE(a1.left.style, BorderStyle::None);
  EXPECT_NE(b2.right.style, BorderStyle::None);
  EXPECT_NE(b2.bottom.style, BorderStyle::None);
}

TEST(RibbonKeyTips, AControlKeyTipAsksItsControlForOneFrame) {
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  platform::FrameInput in;
  in.push(platform::KeyEvent{keytips::kF10, 0, true, false});
  EXPECT_FALSE(app.keytip_step(in, false, false));  // hidden before: no popup to close
  for (int k : {int('H'), int('F')}) in.push(platform::KeyEvent{k, 0, true, false});
  EXPECT_TRUE(app.keytip_step(in, false, false));  // the sequence changed: popups close
  // "HF" is only the beginning of longer sequences such as "HFF", so no control is asked for yet.
  EXPECT_FALSE(app.keytip_control);
  in.push(platform::KeyEvent{'F', 0, true, false});
  in.push(platform::PointerButton{0, true});
  // A pointer press in the same frame keeps the popup it opens.
  EXPECT_FALSE(app.keytip_step(in, false, false));
  // The second F completes "HFF", which names the font box rather than running a command.
  EXPECT_EQ(app.keytip_control, "home.fontName");
  // A dialog open: F10 is left for it.
  app.open_dialog("formatCells", nlohmann::json::object());
  if (app.dialog) {
    platform::FrameInput more;
    more.push(platform::KeyEvent{keytips::kF10, 0, true, false});
    EXPECT_FALSE(app.keytip_step(more, false, false));
    // The key press is still queued, so the dialog can act on it.
    EXPECT_EQ(more.events.size(), 1u);
    EXPECT_FALSE(app.keytips.on());
  }
}

}  // namespace
}  // namespace ui::ribbon
