#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/functions.h"
#include "ui/formula_bar/text_edit.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/text_field.h"
#include "widgets_test_util.h"

namespace ui::formula_bar {
namespace {

using nlohmann::json;
using platform::Color;
using platform::KeyEvent;
using platform::TextEvent;
using platform::TextShape;
using widgets::testing::Bench;
namespace key = platform::key;

KeyEvent press(int k, int mods = 0) { return {k, mods, true, false}; }

// An application with one new workbook, and a headless area to draw the editors in.
struct EditorTest : ::testing::Test {
  SheetApp app{engine::Session{}, Services{}};
  Bench bench;

  void SetUp() override { app.session.new_workbook(); }

  // One frame of the in-cell editor with these events.
  void cell_frame(std::vector<platform::Event> events = {}) { frame(kCellEditor, std::move(events)); }
  void bar_frame(std::vector<platform::Event> events = {}) { frame(kFormulaBarEditor, std::move(events)); }
  void frame(std::string_view id, std::vector<platform::Event> events) {
    bench.painter.clear();
    bench.input.clear();
    for (auto& e : events) bench.input.push(std::move(e));
    auto a = bench.area({10, 10});
    editor_widget(app, a, id, EditorFont{"ui", 13}, false, 300);
  }
  std::string cell(const char* a1) {
    auto r = app.session.run("cell.get", json{{"cell", a1}});
    if (!r) return "error: " + r.error();
    return (*r)["text"].is_string() ? (*r)["text"].get<std::string>() : r->dump();
  }
  std::string active() const { return app.session.doc()->selection.active.a1(); }
  std::string text() const { return app.edit ? app.edit->text : "<no edit>"; }
};

TEST_F(EditorTest, TypingOffersFunctionsAndTabCompletes) {
  app.begin_edit(std::string("="));
  cell_frame({TextEvent{"SU"}});
  ASSERT_TRUE(app.edit);
  ASSERT_FALSE(app.edit->candidates.empty());
  for (const auto& c : app.edit->candidates) EXPECT_TRUE(c.starts_with("SU")) << c;
  // Candidates keep the catalogue's order.
  EXPECT_TRUE(std::is_sorted(app.edit->candidates.begin(), app.edit->candidates.end()));
  cell_frame({TextEvent{"M"}});
  ASSERT_EQ(app.edit->candidates.front(), "SUM");
  cell_frame({press(key::kTab)});
  EXPECT_EQ(text(), "=SUM(");
  EXPECT_TRUE(app.edit->candidates.empty());
  EXPECT_EQ(app.mode(), "Point");
}

TEST_F(EditorTest, DownMovesTheHighlightAndEscapeClosesTheListBeforeCancelling) {
  app.begin_edit(std::string("="));
  cell_frame({TextEvent{"SUM"}});
  ASSERT_GE(app.edit->candidates.size(), 2u);
  cell_frame({press(key::kDown)});
  EXPECT_EQ(app.edit->selected, 1u);
  cell_frame({press(key::kUp)});
  cell_frame({press(key::kUp)});
  EXPECT_EQ(app.edit->selected, app.edit->candidates.size() - 1);  // wraps
  cell_frame({press(key::kEscape)});
  ASSERT_TRUE(app.edit);
  EXPECT_TRUE(app.edit->candidates.empty());
  cell_frame({press(key::kEscape)});
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(cell("A1"), "");
}

TEST_F(EditorTest, EnterCommitsAsTypedEvenWithTheListOpen) {
  app.begin_edit(std::string("="));
  cell_frame({TextEvent{"1+2"}});
  cell_frame({press(key::kEnter)});
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(cell("A1"), "3");
  EXPECT_EQ(active(), "A2");

  app.begin_edit(std::string("="));
  cell_frame({TextEvent{"ab"}});
  cell_frame({press(key::kEnter)});
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(cell("A2"), "#NAME?");
}

TEST_F(EditorTest, StepsOfTheCommittingKeys) {
  struct Case {
    const char* name;
    KeyEvent key;
    const char* after;  // the active cell after committing on B2
  };
  const Case cases[] = {
      {"Enter", press(key::kEnter), "B3"},
      {"Shift+Enter", press(key::kEnter, platform::kModShift), "B1"},
      {"Tab", press(key::kTab), "C2"},
      {"Shift+Tab", press(key::kTab, platform::kModShift), "A2"},
      {"Ctrl+Enter fills and stays", press(key::kEnter, platform::kModCtrl), "B2"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(app.session.run("selection.set", json{{"range", "B2"}}));
    app.begin_edit(std::string("7"));
    cell_frame({c.key});
    EXPECT_FALSE(app.edit) << c.name;
    EXPECT_EQ(cell("B2"), "7") << c.name;
    EXPECT_EQ(active(), c.after) << c.name;
  }
}

TEST_F(EditorTest, ControlShiftEnterCommitsAnArrayFormula) {
  app.begin_edit(std::string("=1+1"));
  cell_frame({press(key::kEnter, platform::kModCtrl | platform::kModShift)});
  EXPECT_FALSE(app.edit);
  const auto* c = app.session.doc()->workbook->sheet(0)->cells.get({0, 0});
  ASSERT_TRUE(c && c->formula);
  EXPECT_TRUE(c->formula->array());
  EXPECT_EQ(active(), "A1");
}

TEST_F(EditorTest, ArrowsPointInEnterModeAndCommitAfterATypedAddress) {
  ASSERT_TRUE(app.session.run("selection.set", json{{"range", "B2"}}));
  app.begin_edit(std::string("="));
  cell_frame({press(key::kRight)});
  EXPECT_EQ(text(), "=C2");
  cell_frame({press(key::kDown, platform::kModShift)});
  cell_frame({press(key::kDown, platform::kModShift)});
  EXPECT_EQ(text(), "=C2:C4");
  cell_frame({press(key::kDown)});
  EXPECT_EQ(text(), "=C5");
  EXPECT_EQ(app.mode(), "Point");
  // A typed reference is not a pointed one: the arrow commits and moves.
  cell_frame({TextEvent{"+A1"}});
  EXPECT_EQ(app.mode(), "Enter");
  cell_frame({press(key::kRight)});
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(active(), "C2");
}

TEST_F(EditorTest, RightToLeftSheetsPointTheOtherWay) {
  app.session.docs[0].workbook_mut().sheet_mut(0)->right_to_left = true;
  ASSERT_TRUE(app.session.run("selection.set", json{{"range", "B2"}}));
  app.begin_edit(std::string("="));
  cell_frame({press(key::kRight)});
  EXPECT_EQ(text(), "=A2");
}

TEST_F(EditorTest, ArrowsMoveTheCaretInTheFormulaBarAndInEditMode) {
  app.begin_edit(std::string("=12"), true);
  bar_frame({press(key::kLeft)});
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->caret, 2u);
  bar_frame({press(key::kDown)});  // one line: nothing to move to, and no commit
  EXPECT_TRUE(app.edit);

  app.cancel_edit();
  ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "A1"}, {"input", "hello"}}));
  app.begin_edit(std::nullopt);  // edit mode, in the cell
  cell_frame({press(key::kLeft), press(key::kLeft)});
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->caret, 3u);
}

TEST_F(EditorTest, OnlyTheInstanceTheEditBelongsToTakesTheKeys) {
  app.begin_edit(std::string("a"));
  bar_frame({TextEvent{"b"}});
  EXPECT_EQ(text(), "a");
  EXPECT_EQ(bench.input.events.size(), 1u);  // left for others
  cell_frame({TextEvent{"b"}});
  EXPECT_EQ(text(), "ab");
  // Another widget holding the keyboard keeps them too.
  bench.memory.insert(widgets::kFocusKey, std::string("tallymor.name_box"));
  cell_frame({TextEvent{"c"}, press(key::kEnter)});
  EXPECT_EQ(text(), "ab");
}

TEST_F(EditorTest, ClickingIntoTheOtherInstanceMovesTheEdit) {
  app.begin_edit(std::string("=A1"));
  bench.painter.clear();
  auto a = bench.pointing({25, 15}, false, true, {10, 10});
  editor_widget(app, a, kFormulaBarEditor, EditorFont{"ui", 13}, false, 300);
  ASSERT_TRUE(app.edit);
  EXPECT_TRUE(app.edit->formula_bar);
  EXPECT_FALSE(app.edit->typed);
  EXPECT_EQ(app.mode(), "Edit");
  EXPECT_EQ(app.edit->caret, 2u);  // 13 units past the margin at 6.5 per character
  EXPECT_EQ(*bench.memory.get<std::string>(widgets::kFocusKey), std::string(kFormulaBarEditor));
  // In edit mode in the bar the arrows move the caret rather than commit.
  bar_frame({press(key::kRight)});
  EXPECT_EQ(app.edit->caret, 3u);
}

TEST_F(EditorTest, F4CyclesAndAltEnterBreaksTheLine) {
  app.begin_edit(std::string("=B2"));
  cell_frame({press(key::kF4)});
  EXPECT_EQ(text(), "=$B$2");
  cell_frame({press(key::kF4, platform::kModCtrl)});  // not F4 with Control
  EXPECT_EQ(text(), "=$B$2");
  cell_frame({press(key::kEnter, platform::kModAlt)});
  EXPECT_EQ(text(), "=$B$2\n");
  EXPECT_EQ(app.edit->caret, 6u);
  // The editor now shows four lines.
  const float line_h = std::round(13 * 1.3f);
  cell_frame();
  bool four_rows = false;
  for (const auto& s : bench.painter.shapes())
    if (auto* c = std::get_if<platform::ClipShape>(&s); c && c->rect.height() == 4 * line_h + 4) four_rows = true;
  EXPECT_TRUE(four_rows);
}

// A line narrower than the editor stands at its left, centre or right, as the committed
// text will, with the caret right after it; a wider one scrolls to keep the caret in view
// whatever the alignment. A box shorter than its rows shows the caret's line inside it.
TEST_F(EditorTest, ALineStandsByTheAlignmentAndAShortBoxKeepsItsLinesInside) {
  const float width = 300, room = width - 2 * kEditorPad - 1;
  auto frame = [&](std::string text, float align, float max_height) {
    app.begin_edit(std::move(text));
    bench.painter.clear();
    bench.input.clear();
    auto a = bench.area({10, 10});
    editor_widget(app, a, kCellEditor, EditorFont{"ui", 13}, false,
                  EditorPlace{[&](std::string_view, float) { return EditorSpan{width, align}; }, max_height});
  };
  auto caret_x = [&] {
    const auto lines = bench.all<platform::LineShape>();
    return lines.empty() ? -1.f : lines.back().a.x;
  };
  const struct {
    float align;
    std::string text;
    float left;  // where the text starts, from the editor's left
  } cases[] = {
      {0, "abcd", kEditorPad},
      {0.5f, "abcd", kEditorPad + (room - 26) / 2},
      {1, "abcd", kEditorPad + room - 26},
      {1, std::string(60, 'w'), kEditorPad + room - 60 * 6.5f},  // scrolled: its end at the view's end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.align << " " << c.text.size());
    frame(c.text, c.align, 0);
    const auto texts = bench.all<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0].pos.x, 10 + c.left);
    EXPECT_FLOAT_EQ(caret_x(), texts[0].pos.x + texts[0].width);
    EXPECT_LE(caret_x(), 10 + width - kEditorPad);
  }

  frame("one\ntwo\nthree", 0, 21);
  const auto clips = bench.all<platform::ClipShape>();
  ASSERT_FALSE(clips.empty());
  EXPECT_LE(clips.front().rect.max.y, 10 + 21.f);
  bool three = false;
  for (const auto& t : bench.all<TextShape>())
    if (t.text == "three") three = t.pos.y >= 10 && t.pos.y + 13 <= 10 + 21.f;
  EXPECT_TRUE(three) << "the caret's line is not inside the box";
  const auto carets = bench.all<platform::LineShape>();
  ASSERT_FALSE(carets.empty());
  EXPECT_GE(carets.back().a.y, 10.f);
  EXPECT_LE(carets.back().b.y, 10 + 21.f);
}

// A text that shrinks while scrolled (the end deleted, the text set anew, or its widths
// measured narrower once its faces are found) keeps the view filled up to the caret at the
// end: the view never scrolls past the text's end, which would leave it blank but for the
// caret.
TEST_F(EditorTest, TheViewNeverScrollsPastTheTextsEnd) {
  const float room = 300 - 2 * kEditorPad - 1, caret_at_end = 10 + kEditorPad + room;
  const struct {
    const char* why;
    std::function<void()> shrink;
  } cases[] = {
      {"the last 140 letters selected and deleted",
       [&] {
         app.edit->anchor = 60;
         app.edit->caret = 200;
         cell_frame({press(key::kBackspace)});
       }},
      {"a shorter text set with the caret at its end",
       [&] {
         app.edit->text = std::string(60, 'w');
         app.edit->caret = 60;
         app.edit->caret_dirty = true;
         cell_frame();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    app.begin_edit(std::string(200, 'w'));
    cell_frame();
    c.shrink();
    cell_frame();
    ASSERT_EQ(text(), std::string(60, 'w'));
    const auto carets = bench.all<platform::LineShape>();
    const auto texts = bench.all<TextShape>();
    ASSERT_FALSE(carets.empty());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(carets.back().a.x, caret_at_end);
    EXPECT_FLOAT_EQ(texts[0].pos.x + texts[0].width, caret_at_end) << "the text does not reach the caret";
    app.cancel_edit();
  }
}

// A long line is drawn in pieces measured apart, only those in sight, each where the whole
// line's measure puts it: a line that repeats a few words is cut too, so a letter typed at
// its end measures one piece again, not the whole line; another font measures it all anew.
TEST_F(EditorTest, ALongLineIsDrawnInPiecesEvenWhenItRepeats) {
  std::string text;
  // Nearly as long as a cell holds, with room for the letter typed.
  while (text.size() < 32'000) text += "Wayfarer zebra 90125 quickly ";
  text += "end";
  const float width = 300;
  const float room = width - 2 * kEditorPad - 1, caret_at_end = 10 + kEditorPad + room;
  // Each byte half the size wide, as the estimate without fonts measures, through the path
  // that shapes lines in pieces.
  std::size_t longest = 0, measured = 0;
  auto frame = [&](std::vector<platform::Event> events = {}, float size = 13) {
    bench.painter.clear();
    bench.input.clear();
    for (auto& e : events) bench.input.push(std::move(e));
    measured = 0;
    auto a = bench.area({10, 10});
    a.advances = [&](std::string_view t, std::string_view, float size) {
      longest = std::max(longest, t.size());
      measured += t.size();
      std::vector<float> at(t.size() + 1);
      for (std::size_t i = 0; i < t.size(); ++i) at[i + 1] = at[i] + size / 2;
      return at;
    };
    editor_widget(app, a, kCellEditor, EditorFont{"ui", size}, false, width);
  };
  app.begin_edit(text);
  frame();
  EXPECT_LE(longest, 8u * 512 + 32) << "the line is measured whole";
  frame({TextEvent{"s"}});
  ASSERT_EQ(app.edit->text, text + "s");
  EXPECT_LE(measured, 8u * 512 + 32) << "a letter typed at the end measures the whole line again";
  frame({}, 26);
  EXPECT_GT(measured, 0u);
  const auto larger = bench.all<TextShape>();
  ASSERT_FALSE(larger.empty());
  EXPECT_FLOAT_EQ(larger.back().width, 13.f * static_cast<float>(larger.back().text.size()))
      << "a larger font kept the smaller one's widths";
  frame({press(key::kBackspace)});
  const auto texts = bench.all<TextShape>();
  ASSERT_FALSE(texts.empty());
  EXPECT_LT(texts.size(), 4u) << "pieces out of sight are drawn";
  EXPECT_TRUE(texts.back().text.ends_with("end"));
  EXPECT_FLOAT_EQ(texts.back().pos.x + texts.back().width, caret_at_end);
  for (std::size_t i = 1; i < texts.size(); ++i)
    EXPECT_FLOAT_EQ(texts[i - 1].pos.x + texts[i - 1].width, texts[i].pos.x) << "pieces apart";
}

TEST_F(EditorTest, ReferencesAreColouredAndTheCellEditorDrawsBlack) {
  app.begin_edit(std::string("=A1+SUM(B2:C3)"));
  cell_frame();
  std::map<std::string, Color> colours;
  for (const auto& t : bench.all<TextShape>()) colours[t.text] = t.color;
  EXPECT_EQ(colours["A1"], kRefColours[0]);
  EXPECT_EQ(colours["B2:C3"], kRefColours[1]);
  EXPECT_EQ(colours["+SUM("], Color::rgb(0, 0, 0));
  bar_frame();
  colours.clear();
  for (const auto& t : bench.all<TextShape>()) colours[t.text] = t.color;
  EXPECT_EQ(colours["="], theme::Tokens::get().text);
}

TEST_F(EditorTest, ColumnAutoCompleteShowsTheRestAndCommitTakesIt) {
  ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "A1"}, {"input", "Apple"}}));
  ASSERT_TRUE(app.session.run("selection.set", json{{"range", "A2"}}));
  app.begin_edit(std::string("a"));
  ASSERT_TRUE(app.edit->completion);
  cell_frame({TextEvent{"p"}});
  ASSERT_EQ(app.edit->completion, "Apple");
  bool suffix = false;
  for (const auto& t : bench.all<TextShape>()) suffix |= t.text == "ple" && t.color == Color::rgb(255, 255, 255);
  EXPECT_TRUE(suffix);
  EXPECT_EQ(app.edit->caret, 2u);  // the caret stays after the typed text
  cell_frame({press(key::kEnter)});
  EXPECT_EQ(cell("A2"), "Apple");
  // Formulas never complete from the column.
  app.begin_edit(std::string("=a"));
  cell_frame({TextEvent{"p"}});
  EXPECT_FALSE(app.edit->completion);
}

// Delete or Backspace on a shown proposal removes it and keeps the typed text; only
// typing proposes again. B4:B8 hold Item, Pencil, Paper, Ruler, Glue; B9 is edited.
TEST_F(EditorTest, AColumnProposalCanBeDeclined) {
  using Events = std::vector<platform::Event>;
  struct Case {
    const char* name;
    std::vector<Events> frames;  // after "P" began the edit
    const char* shown;           // the proposal's rest painted after the last frame, "" for none
    const char* written;         // by Enter
  };
  const Case cases[] = {
      {"taken", {{TextEvent{"en"}}}, "cil", "Pencil"},
      {"Delete", {{TextEvent{"en"}}, {press(key::kDelete)}}, "", "Pen"},
      {"Backspace", {{TextEvent{"en"}}, {press(key::kBackspace)}}, "", "Pen"},
      {"Backspace in the typing's frame", {{TextEvent{"e"}, TextEvent{"n"}, press(key::kBackspace)}}, "", "Pen"},
      {"a second Backspace deletes without proposing",
       {{TextEvent{"en"}}, {press(key::kBackspace)}, {press(key::kBackspace)}}, "", "Pe"},
      {"typing proposes again", {{TextEvent{"en"}}, {press(key::kDelete)}, {TextEvent{"c"}}}, "il", "Pencil"},
      {"a selection is deleted as usual",
       {{TextEvent{"en"}}, {press(key::kA, platform::kModCtrl)}, {press(key::kBackspace)}}, "", ""},
      {"undo proposes as typing does", {{TextEvent{"en"}}, {press(key::kBackspace)}, {press(key::kBackspace)},
                                        {press(key::kZ, platform::kModCtrl)}}, "cil", "Pencil"},
  };
  const char* column[] = {"Item", "Pencil", "Paper", "Ruler", "Glue"};
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "B" + std::to_string(i + 4)}, {"input", column[i]}}));
  auto shown = [&] {
    std::string rest;
    for (const auto& t : bench.all<TextShape>())
      if (t.color == Color::rgb(255, 255, 255)) rest += t.text;
    return rest;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "B9"}, {"input", ""}}));
    ASSERT_TRUE(app.session.run("selection.set", json{{"range", "B9"}}));
    app.begin_edit(std::string("P"));
    EXPECT_FALSE(app.edit->completion);  // Pencil and Paper both begin with P
    for (const auto& f : c.frames) cell_frame(f);
    cell_frame();
    EXPECT_EQ(shown(), c.shown);
    cell_frame({press(key::kEnter)});
    EXPECT_FALSE(app.edit);
    EXPECT_EQ(cell("B9"), c.written);
  }
}

TEST_F(EditorTest, ArgumentTipAndCompletionPopup) {
  app.begin_edit(std::string("=SUM(1,"));
  cell_frame();
  std::vector<std::pair<std::string, std::string>> pieces;
  for (const auto& t : bench.all<TextShape>()) pieces.push_back({t.text, t.family});
  auto bold = std::find_if(pieces.begin(), pieces.end(), [](const auto& p) { return p.second == "ui-bold"; });
  ASSERT_NE(bold, pieces.end());
  auto sig = function_signature("SUM");
  ASSERT_TRUE(sig);
  EXPECT_NE(sig->find(bold->first), std::string::npos);
  EXPECT_NE(bold->first, pieces.front().first);

  // A click on a candidate completes it and keeps the keyboard in the editor.
  app.cancel_edit();
  app.begin_edit(std::string("="));
  cell_frame({TextEvent{"VLOO"}});
  ASSERT_EQ(app.edit->candidates, std::vector<std::string>{"VLOOKUP"});
  bench.painter.clear();
  bench.input.clear();
  // The list opens 4 below the editor (10 + 21 high): its first row at y 39..59.
  auto a = bench.pointing({30, 45}, false, true, {10, 10});
  editor_widget(app, a, kCellEditor, EditorFont{"ui", 13}, false, 300);
  EXPECT_EQ(text(), "=VLOOKUP(");
  EXPECT_TRUE(app.edit->formula_bar == false);
  EXPECT_TRUE(app.edit->focus_request);
}

TEST_F(EditorTest, UnparsableSpanishInputKeepsTheEditOpen) {
  app.state.language = i18n::Language::Es;
  app.begin_edit(std::string("=SUMA(((((((((1"));
  cell_frame({press(key::kEnter)});
  ASSERT_TRUE(app.edit);
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Tallymor");
  app.message.reset();
  app.edit->text = "=suma(1;2,5)";
  cell_frame({press(key::kEnter)});
  EXPECT_FALSE(app.edit);
  const auto* c = app.session.doc()->workbook->sheet(0)->cells.get({0, 0});
  ASSERT_TRUE(c && c->formula);
  EXPECT_EQ(c->formula->text(), "SUM(1,2.5)");
  // And it comes back in Spanish.
  ASSERT_TRUE(app.session.run("selection.set", json{{"range", "A1"}}));
  app.begin_edit(std::nullopt);
  EXPECT_EQ(text(), "=SUMA(1;2,5)");
}

// ---- text editing ----------------------------------------------------------------

editor::EditState editing(std::string text, std::size_t caret) {
  editor::EditState e;
  e.text = std::move(text);
  e.caret = caret;
  return e;
}

TEST(TextEdit, Keys) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t caret;
    std::vector<platform::Event> events;
    const char* want;
    std::size_t want_caret;
  };
  const int ctrl = platform::kModCtrl, shift = platform::kModShift;
  const Case cases[] = {
      {"type", "=A", 2, {TextEvent{"1+\u00e9"}}, "=A1+\u00e9", 5},
      {"control characters dropped", "x", 1, {TextEvent{"\t\x01y"}}, "xy", 2},
      {"backspace a whole character", "a\u00e9", 2, {press(key::kBackspace)}, "a", 1},
      {"delete forward", "abc", 1, {press(key::kDelete)}, "ac", 1},
      {"backspace at start", "abc", 0, {press(key::kBackspace)}, "abc", 0},
      {"word back", "=SUM(A1, B22", 12, {press(key::kBackspace, ctrl)}, "=SUM(A1, ", 9},
      {"select left and replace", "abcd", 4, {press(key::kLeft, shift), press(key::kLeft, shift), TextEvent{"X"}}, "abX", 3},
      {"select all and delete", "abcd", 1, {press(key::kA, ctrl), press(key::kDelete)}, "", 0},
      {"home and end", "abc", 1, {press(key::kHome), TextEvent{"<"}, press(key::kEnd), TextEvent{">"}}, "<abc>", 5},
      {"undo and redo", "ab", 2, {TextEvent{"c"}, TextEvent{"d"}, press(key::kZ, ctrl), press(key::kZ, ctrl), press('Y', ctrl)}, "abc", 3},
      {"paste keeps line breaks, not the last", "=", 1, {platform::PasteEvent{"1\r\n+2\n"}}, "=1\n+2", 5},
      {"cut", "abcd", 0, {press(key::kRight, shift), press(key::kRight, shift), platform::CutEvent{}}, "cd", 0},
      {"ctrl+right over a word", "=SUM(A1)", 0, {press(key::kRight, ctrl), press(key::kRight, ctrl), TextEvent{"|"}}, "=SUM(A1|)", 8},
      {"left collapses a selection", "abcd", 3, {press(key::kLeft, shift), press(key::kLeft, shift), press(key::kLeft), TextEvent{"|"}}, "a|bcd", 2},
  };
  for (const auto& c : cases) {
    auto e = editing(c.text, c.caret);
    platform::FrameInput in;
    for (const auto& ev : c.events) in.push(ev);
    text_keys(e, in, false);
    EXPECT_EQ(e.text, c.want) << c.name;
    EXPECT_EQ(e.caret, c.want_caret) << c.name;
    EXPECT_TRUE(in.empty()) << c.name;
  }
}

// A box holds at most its limit: a paste or typing past it keeps what fits, cut between two
// characters as a person sees them, and tells it was cut; what replaces a selection has the
// selection's room too.
TEST(TextEdit, ABoxHoldsAtMostItsLimit) {
  using platform::PasteEvent;
  using platform::TextEvent;
  const struct {
    const char* name;
    std::string text;
    std::size_t caret;
    std::optional<std::size_t> anchor;
    platform::Event event;
    std::size_t limit;
    std::string want;
    bool cut;
  } cases[] = {
      {"a paste past the limit", "", 0, {}, PasteEvent{"abcdefg"}, 5, "abcde", true},
      {"a paste that fills it", "", 0, {}, PasteEvent{"abcde"}, 5, "abcde", false},
      {"a paste over a selection", "abcdef", 4, 2, PasteEvent{"12345"}, 8, "ab1234ef", true},
      {"never half a letter", "", 0, {}, PasteEvent{"abce\u0301f"}, 4, "abc", true},
      {"a letter with its point whole or not at all", "", 0, {}, PasteEvent{"\u05dc\u05e9\u05c1"}, 2, "\u05dc", true},
      {"what is left out does not count", "", 0, {}, PasteEvent{"a\tb\x01" "c\n"}, 3, "abc", false},
      {"typing into a full box", "abcde", 5, {}, TextEvent{"x"}, 5, "abcde", true},
      {"typing over a selection in a full box", "abcde", 5, 4, TextEvent{"x"}, 5, "abcdx", false},
  };
  for (const auto& c : cases) {
    auto e = editing(c.text, c.caret);
    e.anchor = c.anchor;
    platform::FrameInput in;
    in.push(c.event);
    const auto r = text_keys(e, in, false, {}, c.limit);
    EXPECT_EQ(e.text, c.want) << c.name;
    EXPECT_EQ(r.cut, c.cut) << c.name;
  }
  EXPECT_EQ(cut_note(kMaxEntryChars), "Only the first 32,767 characters were kept: the box holds no more.");
}

TEST(TextEdit, CopyAndLinesInMultiLineText) {
  auto e = editing("ab\ncdef\ng", 5);  // after "cd"
  platform::FrameInput in;
  in.push(press(key::kUp));
  in.push(press(key::kEnd, platform::kModShift));
  in.push(platform::CopyEvent{});
  auto r = text_keys(e, in, true);
  EXPECT_EQ(e.caret, 2u);
  EXPECT_FALSE(r.copied);  // already at the line's end: nothing selected
  in.push(press(key::kDown));
  in.push(press(key::kDown));
  in.push(press(key::kHome, platform::kModShift));
  in.push(platform::CopyEvent{});
  r = text_keys(e, in, true);
  EXPECT_EQ(e.caret, 8u);
  ASSERT_TRUE(r.copied);
  EXPECT_EQ(*r.copied, "g");
  EXPECT_FALSE(r.changed);
  // Single-line editors leave Up and Down to others.
  in.push(press(key::kUp));
  text_keys(e, in, false);
  EXPECT_EQ(in.events.size(), 1u);
}

TEST(TextEdit, UndoKeepsABoundedHistory) {
  auto e = editing("", 0);
  for (std::size_t i = 0; i < kUndoSteps + 20; ++i) replace_selection(e, "x");
  EXPECT_EQ(e.undo.size(), kUndoSteps);
  while (undo(e)) {
  }
  EXPECT_EQ(e.text.size(), 20u);
}

// ---- pointing, segments and the argument tip -------------------------------------

TEST(FormulaEditor, PointingAcrossSheetsQuotesTheSheet) {
  auto wb = model::workbook::Workbook::create();
  model::sheet::Sheet other;
  other.name = "My Data";
  wb.add_sheet(other);
  editor::EditState e = editing("=", 1);
  e.row = 4;
  e.col = 1;
  point_cell(e, wb, 1, {2, 2});
  EXPECT_EQ(e.text, "='My Data'!C3");
  point_move(e, wb, 1, 2, 0, true);
  EXPECT_EQ(e.text, "='My Data'!C3:C5");
  point_move(e, wb, 1, 0, -100, false);
  EXPECT_EQ(e.text, "='My Data'!A5");  // held at the first column
  editor::EditState here = editing("=1+", 3);
  here.row = 4;
  here.col = 1;
  point_move(here, wb, 0, -1, 0, false);
  EXPECT_EQ(here.text, "=1+B4");  // from the edited cell
}

TEST(FormulaEditor, StretchingKeepsTheCornerWherePointingBegan) {
  auto wb = model::workbook::Workbook::create();
  // Shift+arrows: from C5 up three rows reaches C2 with C5 kept; down again shrinks towards it.
  editor::EditState keys = editing("=SUM(", 5);
  keys.row = 5;
  keys.col = 2;
  point_move(keys, wb, 0, -1, 0, false);
  EXPECT_EQ(keys.text, "=SUM(C5");
  for (int i = 0; i < 3; ++i) point_move(keys, wb, 0, -1, 0, true);
  EXPECT_EQ(keys.text, "=SUM(C2:C5");
  point_move(keys, wb, 0, 1, 1, true);
  EXPECT_EQ(keys.text, "=SUM(C3:D5");
  point_move(keys, wb, 0, 1, 0, false);
  EXPECT_EQ(keys.text, "=SUM(D4");

  // The pointer: a drag from B2 to D2 inserts B2:D2; Shift+click then stretches from B2.
  editor::EditState drag = editing("=SUM(", 5);
  point_press(drag, wb, 0, {1, 1}, false);
  EXPECT_EQ(drag.text, "=SUM(B2");
  point_drag(drag, wb, 0, {1, 2});
  point_drag(drag, wb, 0, {1, 3});
  EXPECT_EQ(drag.text, "=SUM(B2:D2");
  point_drag(drag, wb, 0, {0, 0});  // back past the start turns the range round
  EXPECT_EQ(drag.text, "=SUM(A1:B2");
  point_drag(drag, wb, 0, {1, 3});
  drag.point_held = false;
  point_press(drag, wb, 0, {5, 1}, true);
  EXPECT_EQ(drag.text, "=SUM(B2:B6");
  // Shift+click with nothing pointed yet points at the cell.
  editor::EditState fresh = editing("=", 1);
  point_press(fresh, wb, 0, {2, 2}, true);
  EXPECT_EQ(fresh.text, "=C3");
  // Typing after the reference ends stretching: the next Shift+arrow starts afresh.
  editor::EditState typed = editing("=A1+", 4);
  typed.row = 9;
  point_press(typed, wb, 0, {0, 0}, false);
  typed.text += "+";
  typed.caret += 1;
  typed.pointed.reset();
  point_move(typed, wb, 0, 1, 0, true);
  EXPECT_EQ(typed.text, "=A1+A1+A1:A2");
}

TEST(FormulaEditor, ColourSegments) {
  const Color plain = Color::rgb(1, 2, 3);
  auto segs = colour_segments("=A1+'x'!B2", plain);
  std::vector<Segment> want{{0, 1, plain}, {1, 3, kRefColours[0]}, {3, 4, plain}, {4, 10, kRefColours[1]}};
  EXPECT_EQ(segs, want);
  EXPECT_EQ(colour_segments("A1+B2", plain), (std::vector<Segment>{{0, 5, plain}}));  // not a formula
  EXPECT_TRUE(colour_segments("", plain).empty());
}

TEST(FormulaEditor, ArgumentTip) {
  struct Case {
    const char* sig;
    std::size_t arg;
    bool spanish;
    std::vector<TipPiece> want;
  };
  const Case cases[] = {
      {"IF(logical_test, [value_if_true], [value_if_false])", 3, false,
       {{"IF(", false}, {"logical_test", false}, {", ", false}, {"[value_if_true]", false}, {", ", false},
        {"[value_if_false]", true}, {")", false}}},
      {"SUM(number1, [number2], ...)", 5, false,
       {{"SUM(", false}, {"number1", false}, {", ", false}, {"[number2]", false}, {", ", false}, {"...", true}, {")", false}}},
      {"SUM(number1, [number2], ...)", 1, false,
       {{"SUM(", false}, {"number1", false}, {", ", false}, {"[number2]", true}, {", ", false}, {"...", false}, {")", false}}},
      {"CONTAR.SI(rango; criterio)", 0, true,
       {{"CONTAR.SI(", false}, {"rango", true}, {"; ", false}, {"criterio", false}, {")", false}}},
      {"SUM(a, b)", 0, true, {{"SUMA(", false}, {"a, b", true}, {")", false}}},
      {"TODAY()", 0, false, {{"TODAY(", false}, {")", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(argument_tip(c.sig, c.arg, c.spanish), c.want) << c.sig;
}

}  // namespace
}  // namespace ui::formula_bar
