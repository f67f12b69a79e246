// The task pane's decisions, headless: which pane shows, its width, the comment cards in
// view, reply drafts, the watch list and the selection list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/control.h"
#include "ui/panes/panes.h"
#include "ui/platform/memory.h"
#include "ui/sheet_app.h"

namespace panes_test {
namespace {

using nlohmann::json;
using ui::panes::Command;
namespace panes = ui::panes;
namespace p = ui::platform;

ui::SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return ui::SheetApp(std::move(s), ui::Services{});
}

// The frame's step before drawing: the decision's commands run, the width says whether a panel shows.
std::optional<float> frame_step(ui::SheetApp& app) { return panes::side_panel().width(app); }

TEST(PaneDecision, TableOfNamesAndFlag) {
  struct Case {
    std::optional<std::string> name;
    bool flag;
    std::optional<std::string> name_after;
    std::vector<Command> commands;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {std::nullopt, false, std::nullopt, {}, std::nullopt},
      {std::nullopt, true, std::nullopt, {}, "comments"},
      // A "comments" name is never kept: it turns into the flag.
      {"comments", false, std::nullopt, {{"review.showComments", true}}, "comments"},
      {"comments", true, std::nullopt, {{"review.showComments", true}}, "comments"},
      // A name beats the Comments pane and turns the flag off.
      {"watch", true, "watch", {{"review.showComments", false}}, "watch"},
      {"selection", true, "selection", {{"review.showComments", false}}, "selection"},
      {"watch", false, "watch", {}, "watch"},
      {"formatChart", false, "formatChart", {}, "formatChart"},
      {"other", false, "other", {}, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("(none)") + (c.flag ? " +flag" : ""));
    panes::Decision d = panes::decide(c.name, c.flag);
    EXPECT_EQ(d.name, c.name_after);
    EXPECT_EQ(d.commands, c.commands);
    EXPECT_EQ(d.shown, c.shown);
  }
}

TEST(PaneDecision, TitlesAndClosing) {
  const std::pair<std::string_view, std::string_view> titles[] = {
      {"comments", "Comments"}, {"watch", "Watch Window"}, {"selection", "Selection"},
      {"formatChart", "Format Chart Area"}, {"other", ""}};
  for (auto [name, title] : titles) EXPECT_EQ(panes::title(name), title) << name;
  EXPECT_EQ(panes::close_commands("comments"), (std::vector<Command>{{"review.showComments", false}}));
  EXPECT_TRUE(panes::close_commands("watch").empty());
}

TEST(PaneDecision, OpeningPanesThroughDialogIdsAndTheFrame) {
  ui::SheetApp app = make_app();
  EXPECT_EQ(frame_step(app), std::nullopt);  // nothing open: no panel

  app.open_dialog("comments", json::object());
  EXPECT_TRUE(app.session.show_comments);
  EXPECT_EQ(app.task_pane, std::nullopt);
  EXPECT_EQ(frame_step(app), 300.0f);
  EXPECT_EQ(ui::control::inspect(app)["taskPane"], "comments");

  // The Watch Window replaces the Comments pane and turns the flag off.
  app.open_dialog("watch", json::object());
  EXPECT_EQ(frame_step(app), 300.0f);
  EXPECT_FALSE(app.session.show_comments);
  EXPECT_EQ(app.task_pane, "watch");
  EXPECT_EQ(ui::control::inspect(app)["taskPane"], "watch");

  // "comments" while the Watch Window is open: the name goes, the flag comes.
  app.open_dialog("comments", json::object());
  EXPECT_EQ(frame_step(app), 300.0f);
  EXPECT_EQ(app.task_pane, std::nullopt);
  EXPECT_TRUE(app.session.show_comments);

  // The Review tab's button names "comments"; the frame turns it into the flag.
  app.session.show_comments = false;
  app.task_pane = "comments";
  EXPECT_EQ(frame_step(app), 300.0f);
  EXPECT_EQ(app.task_pane, std::nullopt);
  EXPECT_TRUE(app.session.show_comments);

  for (std::string_view id : {"selection", "formatChart", "watch"}) {
    app.open_dialog(id, json::object());
    EXPECT_EQ(app.task_pane, id);
    EXPECT_FALSE(app.dialog.has_value()) << id;  // a pane, not a dialog window
  }
  EXPECT_EQ(frame_step(app), 300.0f);
  EXPECT_FALSE(app.session.show_comments);
  // Closing: the name is cleared and nothing shows.
  app.task_pane.reset();
  EXPECT_EQ(frame_step(app), std::nullopt);
  EXPECT_EQ(ui::control::inspect(app)["taskPane"], nullptr);
}

TEST(PaneDecision, ARefusedSwitchOffIsNotRepeatedEveryFrame) {
  // No document: `review.showComments` is refused.
  ui::SheetApp app(engine::Session{}, ui::Services{});
  app.session.show_comments = true;
  app.task_pane = "watch";
  EXPECT_EQ(frame_step(app), 300.0f);
  EXPECT_TRUE(app.toast || app.message);  // the refusal is shown once
  EXPECT_FALSE(app.session.show_comments);
  app.toast.reset();
  app.message.reset();
  EXPECT_EQ(frame_step(app), 300.0f);
  EXPECT_FALSE(app.toast || app.message);
  EXPECT_EQ(ui::control::inspect(app)["taskPane"], "watch");
}

TEST(PaneWidth, SplitterDragsAndClamps) {
  p::Memory memory;
  const p::Rect grip{{1000, 100}, {1005, 800}};
  auto pointer = [](std::optional<p::Vec2> pos, bool down, std::optional<p::Vec2> press) {
    ui::widgets::Pointer ptr;
    ptr.pos = pos;
    ptr.down = down;
    ptr.press_pos = press;
    return ptr;
  };
  const p::Vec2 press{1002, 300};
  // A press elsewhere moves nothing.
  EXPECT_EQ(panes::splitter_step(memory, pointer(p::Vec2{900, 300}, true, p::Vec2{990, 300}), grip, 300, 1440), 300);
  EXPECT_EQ(panes::splitter_step(memory, pointer(press, true, press), grip, 300, 1440), 300);
  // Left widens, measured from where the drag began.
  EXPECT_EQ(panes::splitter_step(memory, pointer(p::Vec2{952, 300}, true, press), grip, 300, 1440), 350);
  EXPECT_EQ(panes::splitter_step(memory, pointer(p::Vec2{972, 300}, true, press), grip, 350, 1440), 330);
  // Far right: never narrower than 96.
  EXPECT_EQ(panes::splitter_step(memory, pointer(p::Vec2{1400, 300}, true, press), grip, 330, 1440), 96);
  // Released: the width stays and the next press outside the grip starts nothing.
  EXPECT_EQ(panes::splitter_step(memory, pointer(p::Vec2{1400, 300}, false, std::nullopt), grip, 96, 1440), 96);
  EXPECT_EQ(panes::splitter_step(memory, pointer(p::Vec2{800, 300}, true, p::Vec2{1200, 300}), grip, 96, 1440), 96);

  const std::tuple<float, float, float> clamps[] = {
      {50, 1440, 96}, {300, 1440, 300}, {5000, 1440, 1280}, {400, 200, 96}, {400, 0, 400}};
  for (auto [wanted, window, expected] : clamps) EXPECT_EQ(panes::clamp_width(wanted, window), expected) << wanted;
}

TEST(PaneWidth, KeptWidthIsWhatTheFrameLaysOut) {
  ui::SheetApp app = make_app();
  app.window_size = {1440, 900};
  app.task_pane = "watch";
  app.task_pane_width = 420;
  EXPECT_EQ(frame_step(app), 420.0f);
  app.task_pane_width = 20;  // never below the minimum
  EXPECT_EQ(frame_step(app), 96.0f);
}

model::features::Comment comment(std::string author, std::string text,
                                 std::vector<std::pair<std::string, std::string>> replies = {}, bool resolved = false) {
  model::features::Comment c;
  c.author = std::move(author);
  c.text = std::move(text);
  c.replies = std::move(replies);
  c.threaded = true;
  c.resolved = resolved;
  return c;
}

TEST(CommentCards, OrderHeightsAndOnlyTheCardsInView) {
  auto sheet = model::sheet::Sheet::create("Sheet1");
  using core::addr::CellRef;
  sheet.comments[CellRef{2, 2}] = comment("Ann", "third");
  sheet.comments[CellRef{0, 1}] = comment("Bo", "two\nlines", {{"Cy", "ok"}});
  sheet.comments[CellRef{0, 0}] = comment("Di", "first", {}, true);
  const panes::CardMetrics m{10, 20, 5, 6, 2};

  // Header, the text's lines, one per reply.
  EXPECT_EQ(panes::card_lines(sheet.comments.at(CellRef{0, 1})), 4u);
  EXPECT_EQ(panes::card_height(sheet.comments.at(CellRef{0, 0}), m), 2 * 5 + 2 * 12 + 20);  // 54
  EXPECT_EQ(panes::card_height(sheet.comments.at(CellRef{0, 1}), m), 2 * 5 + 4 * 12 + 20);  // 78

  // Everything in view: by row, then column.
  panes::CardWindow all = panes::visible_cards(sheet, 0, 10'000, m);
  ASSERT_EQ(all.cards.size(), 3u);
  EXPECT_EQ(all.cards[0].second.address, "A1");
  EXPECT_EQ(all.cards[1].second.address, "B1");
  EXPECT_EQ(all.cards[2].second.address, "C3");
  EXPECT_EQ(all.cards[1].first, 60);   // 54 + gap 6
  EXPECT_EQ(all.cards[2].first, 144);  // 60 + 78 + 6
  EXPECT_EQ(all.total, 144 + 54 + 6);

  // A band over the middle card only; the total stays the whole list's.
  panes::CardWindow band = panes::visible_cards(sheet, 56, 140, m);
  ASSERT_EQ(band.cards.size(), 1u);
  EXPECT_EQ(band.cards[0].second.address, "B1");
  EXPECT_EQ(band.total, all.total);
  EXPECT_TRUE(panes::visible_cards(sheet, 300, 400, m).cards.empty());

  EXPECT_EQ(panes::reply_line("Cy", "ok"), "\xE2\x86\xB3 Cy: ok");
}

TEST(CommentCards, ReplyDraftIsKeptWhenTheReplyIsRefused) {
  ui::SheetApp app = make_app();
  ASSERT_TRUE(app.run("review.newComment", json{{"cell", "B2"}, {"text", "Check this"}}));
  auto send_to = [&](std::string cell) {
    return [&app, cell](const std::string& text) {
      return app.run("review.replyComment", json{{"cell", cell}, {"text", text}}).has_value();
    };
  };
  struct Case {
    std::string cell, draft;
    bool attempted;
    std::string draft_after;
  };
  const Case cases[] = {
      {"B2", "", false, ""},               // an empty draft sends nothing
      {"B2", "Done", true, ""},            // sent: the field empties
      {"D9", "Lost?", true, "Lost?"},      // refused (no comment there): the typing stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell + " " + c.draft);
    std::string draft = c.draft;
    EXPECT_EQ(panes::send_reply(draft, send_to(c.cell)), c.attempted);
    EXPECT_EQ(draft, c.draft_after);
  }
  const auto* sheet = app.session.doc()->workbook->sheet(0);
  const auto& replies = sheet->comments.at(core::addr::CellRef{1, 1}).replies;
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].second, "Done");

  // Enter counts only in the frame the field lets go of the focus.
  const std::tuple<bool, bool, bool, bool> sends[] = {
      {true, false, false, true}, {false, true, true, true}, {false, true, false, false}, {false, false, true, false}};
  for (auto [click, deactivated, enter, sent] : sends)
    EXPECT_EQ(panes::reply_sent(click, deactivated, enter), sent) << click << deactivated << enter;
  // Drafts are kept per card.
  EXPECT_NE(panes::reply_key("A1"), panes::reply_key("A2"));
  EXPECT_TRUE(panes::reply_key("A1").starts_with("reply"));
}

TEST(WatchWindow, RowsFromTheListAndQuotedReferences) {
  EXPECT_TRUE(panes::watch_rows(json{{"error", "x"}}).empty());
  json list = json::array({json{{"cell", "Sheet1!B5"}, {"value", "3"}, {"formula", "=1+2"}},
                           json{{"cell", "Sheet1!C1"}, {"value", 4}, {"formula", nullptr}}, json("odd")});
  EXPECT_EQ(panes::watch_rows(list),
            (std::vector<panes::WatchRow>{{"Sheet1!B5", "3", "=1+2"}, {"Sheet1!C1", "", ""}, {"", "", ""}}));

  const std::tuple<std::string, std::uint32_t, std::uint32_t, std::string> refs[] = {
      {"Sheet1", 4, 1, "Sheet1!B5"}, {"My Data", 0, 0, "'My Data'!A1"}, {"Bob's", 9, 27, "'Bob''s'!AB10"}};
  for (const auto& [sheet, row, col, ref] : refs) EXPECT_EQ(panes::watch_reference(sheet, row, col), ref);

  // The engine takes the quoted reference and answers with the cell's value.
  ui::SheetApp app = make_app();
  ASSERT_TRUE(app.run("sheet.rename", json{{"sheet", 0}, {"name", "My Data"}}));
  ASSERT_TRUE(app.run("cell.set", json{{"cell", "A1"}, {"value", 7}}));
  ASSERT_TRUE(app.session.run("formulas.watchWindow", json{{"add", panes::watch_reference("My Data", 0, 0)}}));
  auto rows = panes::watch_rows(app.session.run("formulas.watchWindow", json::object()).value());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].cell, "'My Data'!A1");
  EXPECT_EQ(rows[0].value, "7");
}

TEST(SelectionPane, TopOfTheStackFirst) {
  json list = json::array({json{{"kind", "shape"}, {"id", 1}, {"name", "A"}},
                           json{{"kind", "image"}, {"id", 2u}, {"name", "B"}},
                           json{{"kind", "chart"}, {"id", 3}, {"name", "C"}}});
  EXPECT_EQ(panes::selection_rows(list),
            (std::vector<panes::ObjectRow>{{"chart", 3, "C"}, {"image", 2, "B"}, {"shape", 1, "A"}}));
  EXPECT_EQ(panes::object_params({"chart", 3, "C"}), (json{{"kind", "chart"}, {"id", 3}}));

  // Missing or odd members: empty texts, id 0.
  json odd = json::array({json{{"id", "7"}}, json{{"id", -4}, {"kind", 5}}, json{{"id", 2.5}, {"name", "X"}}});
  EXPECT_EQ(panes::selection_rows(odd),
            (std::vector<panes::ObjectRow>{{"", 0, "X"}, {"", 0, ""}, {"", 0, ""}}));
  EXPECT_TRUE(panes::selection_rows(json("refused")).empty());

  // Three objects made in the engine come back top first.
  ui::SheetApp app = make_app();
  for (const char* kind : {"rectangle", "ellipse", "triangle"})
    ASSERT_TRUE(app.run("insert.shape", json{{"kind", kind}}));
  auto rows = panes::selection_rows(app.session.run("arrange.selectionPane", json::object()).value());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_GT(rows[0].id, rows[1].id);
  EXPECT_GT(rows[1].id, rows[2].id);
}

}  // namespace
}  // namespace panes_test
