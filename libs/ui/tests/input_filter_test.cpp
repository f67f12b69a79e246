/*
 * Checks the filters that take keys out of a frame's input before others read it, and the small
 * rules that go with them. A test builds a frame from press, release and text events, runs one
 * filter on it, and compares both the reported actions and the events left over, since an event
 * that stays can still act elsewhere. Event order matters, because typed text is matched to its
 * key press by position. The tests at the end cover focus, zoom, scrolling and dragging, where the
 * rules work on plain values without a frame.
 */
#include <gtest/gtest.h>

#include "ui/input_filter.h"

namespace ui::input {
namespace {

namespace p = ui::platform;
using namespace p::key;
constexpr int kLeftShift = 340;

// The fields are filled by position: key, modifiers, pressed, repeat. A change of their order in
// KeyEvent would silently alter both helpers.
p::KeyEvent press(int key, int mods = 0, bool repeat = false) { return {key, mods, true, repeat}; }
p::KeyEvent release(int key, int mods = 0) { return {key, mods, false, false}; }

p::FrameInput frame(std::initializer_list<p::Event> ev) {
  p::FrameInput in;
  for (const auto& e : ev) in.push(e);
  return in;
}

// Shift is one-sided: a pattern that names it needs it, but an extra one does no harm. Ctrl and
// Command must agree exactly in both directions. The command flag means Ctrl off macOS and Super
// on it, so the same Ctrl+Enter press matches in one case and not in the other.
TEST(Pattern, ModifierRule) {
  const int S = p::kModShift, C = p::kModCtrl, A = p::kModAlt, M = p::kModSuper;
  struct Case {
    Pattern pat;
    int mods;
    bool mac;
    bool want;
  } cases[] = {
      {{kEnter}, 0, false, true},
      {{kEnter}, S, false, true},  // extra Shift or Alt is accepted
      {{kEnter}, A, false, true},
      {{kEnter}, C, false, false},  // but never Ctrl or Command
      {{kEnter}, M, true, false},
      {{kEnter}, M, false, true},  // off macOS the Super key is not Command
      {{.key = kEnter, .shift = true}, 0, false, false},
      {{.key = kEnter, .command = true}, C, false, true},
      {{.key = kEnter, .command = true}, C, true, false},
      {{.key = kEnter, .command = true}, M, true, true},
      {{.key = kEnter, .mac_cmd = true}, M, true, true},
      {{.key = kEnter, .mac_cmd = true}, M | C, true, false},  // Ctrl must equal the pattern's
      {{.key = kEnter, .ctrl = true, .mac_cmd = true}, M | C, true, true},
      {{.key = kEnter, .shift = true, .ctrl = true}, S | C, false, true},
      {{.key = kEnter, .shift = true, .ctrl = true}, C, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches(c.pat, press(kEnter, c.mods), c.mac), c.want)
        << "mods=" << c.mods << " mac=" << c.mac << " pat.ctrl=" << c.pat.ctrl;
  // Only presses match; the release of the same key and typed text never do.
  EXPECT_FALSE(matches({kEnter}, release(kEnter)));
  EXPECT_FALSE(matches({kEnter}, p::TextEvent{"x"}));
}

// Enter and Shift+Enter both match the plain pattern and go in one call. The text, the release and
// Ctrl+Enter stay, which makes three.
TEST(Pattern, ConsumeTakesEveryMatchAndOnlyThose) {
  auto in = frame({press(kEnter), p::TextEvent{"a"}, release(kEnter), press(kEnter, p::kModShift),
                   press(kEnter, p::kModCtrl)});
  EXPECT_TRUE(consume(in, {kEnter}));
  ASSERT_EQ(in.events.size(), 3u);
  EXPECT_FALSE(consume(in, {kEnter}));  // nothing left to match: unchanged
  EXPECT_EQ(in.events.size(), 3u);
}

// All keys of a frame yield a single EditorActions, so they compete: Escape beats Enter, array
// beats fill, and fill or an arrow commit beats a plain Enter. Two Enters in one frame still move
// one row, not two. A commit by array or fill leaves the active cell where it is.
TEST(EditorKeys, CommitDirectionAndPrecedence) {
  const int S = p::kModShift, C = p::kModCtrl, A = p::kModAlt;
  struct Case {
    const char* name;
    std::vector<p::KeyEvent> keys;
    EditorState st;
    bool commit, line_break, array, fill, cancel;
    // Steps after the commit: positive is down, or towards higher columns. In a right-to-left
    // sheet the Right arrow therefore gives -1.
    int row, col;
  } cases[] = {
      {"enter", {press(kEnter)}, {}, true, false, false, false, false, 1, 0},
      {"shift+enter moves up", {press(kEnter, S)}, {}, true, false, false, false, false, -1, 0},
      {"two enters in one frame", {press(kEnter), press(kEnter)}, {}, true, false, false, false, false, 1, 0},
      {"alt+enter breaks the line", {press(kEnter, A)}, {}, false, true, false, false, false, 0, 0},
      {"ctrl+alt+enter breaks the line", {press(kEnter, C | A)}, {}, false, true, false, false, false, 0, 0},
      {"ctrl+shift+enter array", {press(kEnter, C | S)}, {}, true, false, true, false, false, 0, 0},
      {"ctrl+enter fills", {press(kEnter, C)}, {}, true, false, false, true, false, 0, 0},
      {"fill beats enter", {press(kEnter), press(kEnter, C)}, {}, true, false, false, true, false, 0, 0},
      {"array beats fill", {press(kEnter, C), press(kEnter, C | S)}, {}, true, false, true, false, false, 0, 0},
      {"tab", {press(kTab)}, {}, true, false, false, false, false, 0, 1},
      {"shift+tab", {press(kTab, S)}, {}, true, false, false, false, false, 0, -1},
      // Typed fast, a Tab and the shifted letter after it share a frame: the Tab keeps its own modifiers.
      {"tab, then shift for a capital", {press(kTab), press(kLeftShift, 0), press(kA, S)}, {}, true, false, false, false,
       false, 0, 1},
      {"enter, then shift for a capital", {press(kEnter), press(kLeftShift, 0), press(kA, S)}, {}, true, false, false,
       false, false, 1, 0},
      {"escape cancels", {press(kEnter), press(kEscape)}, {}, false, false, false, false, true, 0, 0},
      {"arrow commit beats enter",
       {press(kEnter), press(kLeft)}, {.arrows_move_cell = true}, true, false, false, false, false, 0, -1},
      {"arrow commit mirrored", {press(kRight)},
       {.arrows_move_cell = true, .right_to_left = true}, true, false, false, false, false, 0, -1},
      {"arrows move the caret", {press(kDown)}, {}, false, false, false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    // A new frame for each case, because editor_keys removes the events it uses.
    p::FrameInput in;
    for (auto k : c.keys) in.push(k);
    EditorActions a = editor_keys(in, c.st);
    EXPECT_EQ(a.commit, c.commit) << c.name;
    EXPECT_EQ(a.line_break, c.line_break) << c.name;
    EXPECT_EQ(a.array, c.array) << c.name;
    EXPECT_EQ(a.fill, c.fill) << c.name;
    EXPECT_EQ(a.cancel, c.cancel) << c.name;
    EXPECT_EQ(a.row_step, c.row) << c.name;
    EXPECT_EQ(a.col_step, c.col) << c.name;
  }
}

// With the macOS flag set, Ctrl is not Command, so this press is neither a fill nor a plain Enter.
// It has to remain in the frame for others.
TEST(EditorKeys, MacCtrlEnterIsLeftAlone) {
  auto in = frame({press(kEnter, p::kModCtrl)});
  EditorActions a = editor_keys(in, {}, true);
  EXPECT_FALSE(a.commit);
  EXPECT_EQ(in.events.size(), 1u);
}

// While the list is open, Tab accepts a completion instead of committing, and the arrows move the
// highlight with wrapping: from row 2 of 3, Down gives 0. Both can happen in one frame.
TEST(EditorKeys, CompletionListTakesTabArrowsAndEscape) {
  EditorState st{.completion_open = true, .completion_count = 3, .completion_highlight = 2};
  auto in = frame({press(kTab), press(kDown)});
  EditorActions a = editor_keys(in, st);
  EXPECT_TRUE(a.accept_completion);
  EXPECT_FALSE(a.commit);
  EXPECT_EQ(a.completion_highlight, 0);  // wraps from the last row
  EXPECT_TRUE(in.events.empty());

  auto up = frame({press(kUp)});
  // The new highlight comes back in the actions and the state passed in is not relied on to
  // change, so the starting row is set by hand: Up from 0 wraps to 2.
  st.completion_highlight = 0;
  EXPECT_EQ(editor_keys(up, st).completion_highlight, 2);

  // Enter is not taken over by the list; it commits as usual.
  auto enter = frame({press(kEnter)});
  EXPECT_TRUE(editor_keys(enter, st).commit);

  // Escape closes the list first and leaves the edit alive; it cancels the edit only when no list
  // is open.
  auto esc = frame({press(kEscape)});
  a = editor_keys(esc, st);
  EXPECT_TRUE(a.close_completion);
  EXPECT_FALSE(a.cancel);
}

// Point mode wins over arrows_move_cell when both are set: the arrow moves the pointed reference,
// Shift extends it, and nothing is committed. F4 in the same frame is handled as well.
TEST(EditorKeys, PointModeTakesArrowsAndF4Cycles) {
  auto in = frame({press(kRight, p::kModShift), press(kF4)});
  EditorActions a = editor_keys(in, {.arrows_move_cell = true, .point_mode = true});
  EXPECT_TRUE(a.point);
  EXPECT_TRUE(a.point_extend);
  EXPECT_EQ(a.point_col, 1);
  EXPECT_FALSE(a.commit);
  EXPECT_TRUE(a.cycle_anchor);
  EXPECT_TRUE(in.events.empty());

  // F4 cycles the anchor only without Ctrl, which keeps Ctrl+F4 free for other uses.
  auto ctrl_f4 = frame({press(kF4, p::kModCtrl)});
  EXPECT_FALSE(editor_keys(ctrl_f4, {}).cycle_anchor);
}

// Each press of a field letter takes one typed letter with it, so the letter does not also land in
// a text field. Of the ten events seven go: three presses, their three texts and the release of V.
// A repeated press is noted and removed but not applied, or holding the key would toggle its field
// back and forth.
TEST(PasteSpecial, LettersSetFieldsAndTheirTextNeverReachesAWidget) {
  std::string applied;
  auto apply = [&](char c) { applied += c; };
  auto in = frame({press('V'), p::TextEvent{"v"}, release('V'), press('E'), p::TextEvent{"e"},
                   press('E', 0, true), p::TextEvent{"e"}, press('X'), p::TextEvent{"x"}, p::TextEvent{"v"}});
  auto noted = paste_special_letters(in, false, false, apply);
  EXPECT_EQ(noted, (std::vector<char>{'v', 'e', 'e'}));
  EXPECT_EQ(applied, "ve");  // the repeat flips nothing
  // Left: X press, its x, and the second v (one press removes one typed letter).
  ASSERT_EQ(in.events.size(), 3u);
  EXPECT_EQ(std::get<p::TextEvent>(in.events[2]).text, "v");
}

// Ctrl and Command mark a shortcut, so those presses stay. Alt is accepted unless it is the right
// Alt or on macOS, where it is used to type characters.
TEST(PasteSpecial, ModifierRule) {
  struct Case {
    int mods;
    bool right_alt, mac;
    bool taken;
  } cases[] = {
      {0, false, false, true},
      {p::kModShift, false, false, true},
      {p::kModCtrl, false, false, false},
      {p::kModSuper, false, true, false},
      {p::kModAlt, false, false, true},
      {p::kModAlt, true, false, false},  // AltGr typing
      {p::kModAlt, false, true, false},  // Option+V on macOS
  };
  for (const Case& c : cases) {
    // Press and text share one fate: both are removed when the letter is taken, and both stay when
    // it is not.
    auto in = frame({press('V', c.mods), p::TextEvent{"V"}});
    int n = 0;
    auto noted = paste_special_letters(in, c.right_alt, c.mac, [&](char) { ++n; });
    EXPECT_EQ(!noted.empty(), c.taken) << c.mods;
    EXPECT_EQ(in.events.empty(), c.taken) << c.mods;
  }
}

// Modifiers do not matter to these keys, as Shift+Down and Ctrl+Enter show. A release alone
// reports nothing and is left in the frame.
TEST(ComboAndNameBox, KeysTakenOnlyWhenPressed) {
  auto in = frame({press(kDown, p::kModShift), release(kUp), press(kEnter), p::TextEvent{"a"}});
  ComboKeys k = combo_keys(in);
  EXPECT_TRUE(k.down && k.enter && !k.up);
  EXPECT_EQ(in.events.size(), 2u);  // the release and the text stay

  auto idle = frame({release(kDown)});
  k = combo_keys(idle);
  EXPECT_FALSE(k.down || k.up || k.enter);
  EXPECT_EQ(idle.events.size(), 1u);

  auto nb = frame({press(kEnter, p::kModCtrl), release(kEnter), p::TextEvent{"x"}});
  EXPECT_TRUE(name_box_enter(nb));
  // The release of Enter goes together with its press, leaving only the text.
  EXPECT_EQ(nb.events.size(), 1u);
  auto rel = frame({release(kEnter)});
  EXPECT_FALSE(name_box_enter(rel));
  EXPECT_EQ(rel.events.size(), 1u);
}

// The result has an entry for each event: for a press, the index of the text it produced, or -1.
// Normally the text follows its press, but for Ctrl+Alt the text before it is accepted.
TEST(KeyTips, TextsPairWithTheirPresses) {
  std::vector<p::Event> ev{press('H'), p::PointerMoved{}, p::TextEvent{"h"}, press(kSpace), p::TextEvent{" "},
                           p::TextEvent{"q"}, press('Q', p::kModCtrl | p::kModAlt)};
  auto paired = pair_texts(ev);
  EXPECT_EQ(paired[0], 2);   // across the pointer move
  EXPECT_EQ(paired[3], -1);  // Space never pairs
  EXPECT_EQ(paired[6], 5);   // Ctrl+Alt press pairs with the text before it
}

// The callback sees the whole frame and returns the indexes it has used. Index 1 removes the H
// press and, through the pairing, its text at 2; index 99 is past the end and is ignored. The rest
// keep their order.
TEST(KeyTips, UsedPressLeavesWithItsTextOthersKeepTheirPlace) {
  auto in = frame({p::ScrollEvent{}, press('H'), p::TextEvent{"h"}, press(kEscape), p::TextEvent{"z"}});
  keytip_hand_back(in, [](const std::vector<p::Event>& ev) {
    EXPECT_EQ(ev.size(), 5u);
    return std::vector<std::size_t>{1, 99};
  });
  ASSERT_EQ(in.events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<p::ScrollEvent>(in.events[0]));
  EXPECT_TRUE(p::is_press(in.events[1], kEscape));
  EXPECT_EQ(std::get<p::TextEvent>(in.events[2]).text, "z");
}

// The grid takes focus back from the formula bar only while its first argument is false, and it
// leaves the combo box's text field alone.
TEST(Focus, EditorIdsAndAltGrShortcuts) {
  EXPECT_TRUE(is_editor_focus("tallymor.cell_editor"));
  EXPECT_TRUE(is_editor_focus("tallymor.formula_bar"));
  EXPECT_TRUE(is_editor_focus("tallymor.text_box_editor"));
  EXPECT_FALSE(is_editor_focus("grid"));
  EXPECT_TRUE(grid_reclaims_focus(false, kFormulaBar));
  EXPECT_FALSE(grid_reclaims_focus(true, kFormulaBar));
  EXPECT_FALSE(grid_reclaims_focus(false, "__combo_text"));
  // AltGr arrives as Ctrl+Alt. With the right Alt held off macOS it counts as typing, otherwise as
  // a shortcut.
  p::KeyEvent q = press('Q', p::kModCtrl | p::kModAlt);
  EXPECT_FALSE(is_shortcut_press(q, true, false));
  EXPECT_TRUE(is_shortcut_press(q, false, false));
  EXPECT_TRUE(is_shortcut_press(q, true, true));
}

TEST(FrameRules, CommandSearchZoomScrollAndTabDrag) {
  struct Move {
    std::size_t sel, rows;
    bool down, up;
    std::size_t want;
  } moves[] = {{0, 3, false, true, 0}, {2, 3, true, false, 2}, {1, 3, true, false, 2},
               {0, 0, true, false, 0}, {5, 2, false, false, 1}};
  // The selection stops at both ends without wrapping. A selection beyond a shortened list is
  // pulled to its last row, so 5 of 2 rows gives 1, and an empty list gives 0.
  for (const Move& m : moves) EXPECT_EQ(command_search_move(m.sel, m.rows, m.down, m.up), m.want) << m.sel;

  // The product is kept between 10 and 400: 380 x 1.2 = 456 gives 400, and 12 x 0.5 = 6 gives 10.
  EXPECT_EQ(zoom_percent(100, 1.1), 110);
  EXPECT_EQ(zoom_percent(380, 1.2), 400);
  EXPECT_EQ(zoom_percent(12, 0.5), 10);

  // The amount with the larger magnitude wins and keeps its sign. The two are not added, so (2, 2)
  // gives 2.
  EXPECT_EQ(tab_strip_scroll(3, -1), 3);
  EXPECT_EQ(tab_strip_scroll(-1, -4), -4);
  EXPECT_EQ(tab_strip_scroll(2, 2), 2);

  // The drag is scaled from track to content: 10 + 5 x 1000 / 100 = 60. The result does not go
  // below 0, and a track of length 0 leaves the offset as it was.
  EXPECT_EQ(scrollbar_drag(10, 5, 100, 1000), 60);
  EXPECT_EQ(scrollbar_drag(10, -50, 100, 1000), 0);
  EXPECT_EQ(scrollbar_drag(10, 5, 0, 1000), 10);

  EXPECT_EQ(tab_drop_index(2, 100, 124, 50), 2u);  // less than half a tab: unchanged
  // The distance is rounded to whole tabs: 26 / 50 = 0.52 counts as one tab, where 24 / 50 counts
  // as none.
  EXPECT_EQ(tab_drop_index(2, 100, 126, 50), 3u);
  // 300 to the left is six tabs, which would give -5 from index 1; the result is held at 0.
  EXPECT_EQ(tab_drop_index(1, 100, -200, 50), 0u);

  EXPECT_TRUE(popup_dismissed(false, false));
  EXPECT_TRUE(popup_dismissed(true, true));
  EXPECT_FALSE(popup_dismissed(true, false));
}

}  // namespace
}  // namespace ui::input
