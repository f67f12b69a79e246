/*
 * Checks how a burst of window events is divided into frames, so that a toolkit reading held keys,
 * modifiers, buttons and text once per frame misses no change. Some tests push events into an
 * InputQueue and read its state after each next_step; the state must be read after the step, while
 * text and wheel motion come back in the step itself. Others call the free functions that find
 * where a batch must be cut, which return an index into the events, or their count when nothing
 * has to wait. The rest cover which events still reach the toolkit after widgets took theirs, and
 * the record a FrameInput keeps of what was pushed.
 */
#include "ui/platform/input_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui::platform {
namespace {

constexpr int kLeftShift = 340, kLeftCtrl = 341, kLeftAlt = 342, kEnterKey = 257;

// A press and its release differ only in the third field. `mods` is what the window system reports
// with the event, which for a modifier key's own event is the set from before it.
KeyEvent press(int key, int mods = 0) { return {key, mods, true, false}; }
KeyEvent release(int key, int mods = 0) { return {key, mods, false, false}; }
// The helpers take the position first because most tests give only that; PointerButton itself
// stores button, pressed, modifiers, then position.
PointerButton down(float x, float y, int button = 0, int mods = 0) { return {button, true, mods, x, y}; }
PointerButton up(float x, float y, int button = 0, int mods = 0) { return {button, false, mods, x, y}; }

// What one frame shows the toolkit, compactly.
struct Shown {
  // In ascending key order, because frames() scans the key numbers upwards. Expected lists must
  // follow it: 'C' (67) stands before kLeftCtrl (341) even though Ctrl went down first.
  std::vector<int> keys;  // held
  int mods = 0;
  bool primary = false;
  std::u32string chars;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// Lets gtest print a readable mismatch. Only the number of characters is printed, so two frames
// that differ just in their text look alike in the failure message.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
  os << "{keys";
  for (int k : s.keys) os << ' ' << k;
  os << ", mods " << s.mods << ", primary " << s.primary << ", " << s.chars.size() << " chars}";
  return os;
}

// Pushes all events at once, as if they arrived within one frame, then takes steps until the queue
// is empty and records the state after each one.
std::vector<Shown> frames(std::vector<Event> events) {
  InputQueue q;
  q.push(std::move(events));
  std::vector<Shown> out;
  // The limit of 20 ends the loop if the queue fails to drain, so the test fails on a mismatch
  // instead of hanging.
  while (!q.empty() && out.size() < 20) {
    ToolkitStep step = q.next_step();
    Shown s;
    for (int k = 0; k < kToolkitKeys; ++k)
      if (q.state().keys[static_cast<std::size_t>(k)]) s.keys.push_back(k);
    s.mods = q.state().mods;
    s.primary = q.state().buttons[0];
    s.chars = step.chars;
    out.push_back(s);
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<Event> events;
  std::vector<Shown> expected;
};

// Each expected list holds one entry per frame. A change that would undo one already made in the
// frame goes to the next: in the double click, down, up, down, up gives four frames with primary
// true, false, true, false. Changes that don't conflict share a frame, so both releases of the
// real Ctrl+C land together in the second.
TEST(InputQueue, SpreadsWhatOneFrameCannotShow) {
  const std::vector<Case> cases = {
      // The window system gives a modifier key's own event the modifiers from before it.
      {"real Ctrl+C",
       {press(kLeftCtrl), press('C', kModCtrl), release('C', kModCtrl), release(kLeftCtrl, kModCtrl)},
       {{{'C', kLeftCtrl}, kModCtrl, false, U""}, {{}, 0, false, U""}}},
      // A synthetic chord holds no modifier key: its modifiers end with its key.
      {"synthetic Ctrl+C", {press('C', kModCtrl), release('C', kModCtrl)},
       {{{'C'}, kModCtrl, false, U""}, {{}, 0, false, U""}}},
      {"Shift+A types a capital",
       {press(kLeftShift), press('A', kModShift), TextEvent{"A"}, release('A', kModShift), release(kLeftShift, kModShift)},
       {{{'A', kLeftShift}, kModShift, false, U"A"}, {{}, 0, false, U""}}},
      {"a tap of a key is held for one frame", {press('G'), release('G')}, {{{'G'}, 0, false, U""}, {{}, 0, false, U""}}},
      {"a key pressed twice in one frame", {press('G'), release('G'), press('G'), release('G')},
       {{{'G'}, 0, false, U""}, {{}, 0, false, U""}, {{'G'}, 0, false, U""}, {{}, 0, false, U""}}},
      // Modifiers do not change under a key that went down in the same frame.
      {"a later chord waits", {press('A'), release('A'), press(kLeftShift), press('B', kModShift)},
       {{{'A'}, 0, false, U""}, {{'B', kLeftShift}, kModShift, false, U""}}},
      {"a modifier let go while its key is held waits",
       {press(kLeftAlt), press('H', kModAlt), release(kLeftAlt, kModAlt)},
       {{{'H', kLeftAlt}, kModAlt, false, U""}, {{'H'}, 0, false, U""}}},
      {"text of any script", {TextEvent{"é"}, TextEvent{"ж中"}}, {{{}, 0, false, U"éж中"}}},
      {"a quick click", {PointerMoved{10, 10}, down(10, 10), up(10, 10)},
       {{{}, 0, true, U""}, {{}, 0, false, U""}}},
      {"a double click", {down(10, 10), up(10, 10), down(10, 10), up(10, 10)},
       {{{}, 0, true, U""}, {{}, 0, false, U""}, {{}, 0, true, U""}, {{}, 0, false, U""}}},
      {"a Shift click", {down(10, 10, 0, kModShift), up(10, 10, 0, kModShift)},
       {{{}, kModShift, true, U""}, {{}, 0, false, U""}}},
  };
  // Comparing whole vectors also checks the number of frames, so a superfluous empty frame fails
  // as well.
  for (const auto& c : cases) EXPECT_EQ(frames(c.events), c.expected) << c.name;
}

TEST(InputQueue, AButtonChangeIsShownWhereItHappened) {
  InputQueue q;
  q.push({PointerMoved{1, 1}, down(5, 5), PointerMoved{9, 9}, up(9, 9)});
  // Stops after the press at (5, 5), although the move to (9, 9) is already queued; going on would
  // show the press at the wrong place.
  q.next_step();
  // An assertion rather than an expectation, because the next line dereferences the optional
  // position.
  ASSERT_TRUE(q.state().pointer);
  EXPECT_EQ(*q.state().pointer, (Vec2{5, 5}));
  EXPECT_TRUE(q.state().buttons[0]);
  q.next_step();
  EXPECT_EQ(*q.state().pointer, (Vec2{9, 9}));
  EXPECT_FALSE(q.state().buttons[0]);
  EXPECT_TRUE(q.empty());
}

TEST(InputQueue, LosingFocusLetsEverythingGo) {
  InputQueue q;
  // The press, the click and the loss of focus are taken in one step, so neither key nor button
  // shows as held afterwards. The wheel motion isn't held state and still comes through.
  q.push({press(kLeftCtrl), down(3, 3), ScrollEvent{0, 2}, FocusEvent{false}});
  ToolkitStep step = q.next_step();
  EXPECT_EQ(q.state().mods, 0);
  EXPECT_TRUE(q.state().keys.none());
  EXPECT_FALSE(q.state().buttons[0]);
  EXPECT_FALSE(q.state().focused);
  EXPECT_EQ(step.wheel_y, 2);
}

// A modifier key's event decides its own bit by whether `held` has the key, and takes the other
// bits from the event. An ordinary key's press takes the event's modifiers, while its release
// keeps only what is really held.
TEST(InputQueue, ModsAfterAKeyEvent) {
  std::bitset<kToolkitKeys> held;
  held[kLeftCtrl] = true;
  // The event reports no modifiers, yet Ctrl counts because `held` already has it.
  EXPECT_EQ(mods_after(press(kLeftCtrl), held), kModCtrl);
  EXPECT_EQ(mods_after(press(kLeftShift, kModCtrl), held), kModCtrl);  // Shift not held (yet)
  held[kLeftCtrl] = false;
  // Only Ctrl's own bit goes. Shift stays because the event reports it, though no Shift key is in
  // `held`.
  EXPECT_EQ(mods_after(release(kLeftCtrl, kModCtrl | kModShift), held), kModShift);
  EXPECT_EQ(mods_after(press('Z', kModCtrl), held), kModCtrl);
  // The same event modifiers as the press above give 0 here: with no Ctrl key held, a synthetic
  // chord's modifiers end with its key.
  EXPECT_EQ(mods_after(release('Z', kModCtrl), held), 0);
  EXPECT_EQ(modifier_of_key('Z'), 0);
  EXPECT_EQ(modifier_of_key(347), kModSuper);
}

TEST(InputQueue, AQuickClickWaitsForTheNextFrameToLetGo) {
  const std::vector<Event> click = {PointerMoved{3, 3}, down(3, 3), up(3, 3), down(3, 3), up(3, 3)};
  // Index 2 is the first release, which reverses the press at index 1.
  EXPECT_EQ(button_reversal(click), 2u);
  // The rest starts with that release, so the press right after it, at index 1, is now the
  // reversal.
  EXPECT_EQ(button_reversal(std::vector<Event>(click.begin() + 2, click.end())), 1u);
  // Different buttons, or a release of a button held from an earlier frame, do not wait.
  EXPECT_EQ(button_reversal({down(3, 3, 0), down(3, 3, 1), up(3, 3, 1)}), 2u);
  // The release has no earlier change in the list to reverse, so the result is the event count, 3.
  EXPECT_EQ(button_reversal({up(3, 3), PointerMoved{4, 4}, press('A')}), 3u);
}

// The cut falls at the first move that leaves the place of an earlier button change. In the two
// clicks that is index 3, the move to (9, 3). A move to the same spot doesn't cut, nor do moves
// before the change.
TEST(InputQueue, AButtonChangeIsReadWhereItHappened) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::size_t cut;
  };
  const std::vector<Case> cases = {
      {"two clicks at two places", {PointerMoved{3, 3}, down(3, 3), up(3, 3), PointerMoved{9, 3}, down(9, 3), up(9, 3)}, 3},
      {"a release, then a move", {up(3, 3), PointerMoved{9, 3}}, 1},
      {"a press, then a drag", {down(3, 3), PointerMoved{4, 5}}, 1},
      {"moves before a click", {PointerMoved{1, 1}, PointerMoved{3, 3}, down(3, 3), up(3, 3)}, 4},
      {"a move to where the button changed", {down(3, 3), PointerMoved{3, 3}, up(3, 3)}, 3},
      {"a click, then keys", {down(3, 3), up(3, 3), press('A'), TextEvent{"a"}}, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(button_then_move(c.events), c.cut) << c.what;
}

// A typed letter as the window system reports it: the press, its text, the release.
std::vector<Event> typed(int key, const char* text, int mods = 0) {
  return {press(key, mods), TextEvent{text}, release(key, mods)};
}

// The cut falls at the first key or button press after text, except a modifier's press or one that
// types text itself. In "a chord after text" the letter fills indexes 0 to 2, Ctrl at 3 passes,
// and 'Z' at 4 is the cut.
TEST(InputQueue, APressAfterTypedTextWaitsForTheNextFrame) {
  constexpr int kEnter = 257, kRight = 262;
  auto frame = [](std::initializer_list<std::vector<Event>> parts) {
    std::vector<Event> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::size_t cut;
  };
  const std::vector<Case> cases = {
      {"a word and Enter", frame({typed('H', "H", kModShift), typed('I', "i"), {press(kEnter), release(kEnter)}}), 6},
      {"a capital: Shift goes down after text", frame({typed('A', "a"), {press(kLeftShift)}, typed('B', "B", kModShift)}), 7},
      {"a chord after text", frame({typed('A', "a"), {press(kLeftCtrl), press('Z', kModCtrl)}}), 4},
      {"a click after text", frame({typed('A', "a"), {PointerMoved{5, 5}, down(5, 5), up(5, 5)}}), 4},
      {"an arrow before any text", frame({{press(kRight), release(kRight)}, typed('A', "a")}), 5},
      {"text alone", {TextEvent{"Hello"}}, 1},
      {"a release after text", frame({{press('A')}, {TextEvent{"a"}}, {release('A'), release(kRight)}}), 4},
  };
  for (const auto& c : cases) EXPECT_EQ(text_then_command(c.events), c.cut) << c.what;
  // Text still waiting for the toolkit from earlier frames: the first press waits for it.
  EXPECT_EQ(text_then_command({PointerMoved{1, 1}, press(kEnter), release(kEnter)}, true), 1u);
  // Even with text waiting from before, a press that brings its own text may join it, so all three
  // events pass.
  EXPECT_EQ(text_then_command(typed('A', "a"), true), 3u);

  InputQueue q;
  q.push(frame({typed('A', "a"), {press(kEnter)}}));
  EXPECT_TRUE(q.holds_text());
  EXPECT_EQ(q.next_step().chars, U"a");  // the release waits for the next frame
  EXPECT_FALSE(q.holds_text());
}

// The counterpart of the cut after text: once a key that types nothing, or a click, has been seen,
// the next key press waits. Modifiers neither count as the command nor wait, so with Tab down and
// up and then Shift, the cut is 3, at 'A'. Further clicks don't wait here, so the double click
// cuts at 4, at the letter.
TEST(InputQueue, KeysTypedAfterACommandWaitForTheNextFrame) {
  constexpr int kEnter = 257, kTab = 258, kRight = 262;
  auto frame = [](std::initializer_list<std::vector<Event>> parts) {
    std::vector<Event> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::size_t cut;
  };
  const std::vector<Case> cases = {
      {"Tab, then Shift and a capital", frame({{press(kTab), release(kTab), press(kLeftShift)}, typed('A', "A", kModShift)}), 3},
      {"Enter, then a letter", frame({{press(kEnter), release(kEnter)}, typed('B', "b")}), 2},
      {"an arrow, then another", {press(kRight), release(kRight), press(kRight)}, 2},
      {"a chord keeps its paste", {press(kLeftCtrl), press('V', kModCtrl), PasteEvent{"x"}, release('V', kModCtrl)}, 4},
      // The paste reads the clipboard in its own frame, after the copy was applied.
      {"a copy, then a paste",
       {press(kLeftCtrl), press('C', kModCtrl), CopyEvent{}, release('C', kModCtrl), press('V', kModCtrl),
        PasteEvent{{}, true}, release('V', kModCtrl)},
       4},
      {"letters alone", frame({typed('A', "a"), typed('B', "b")}), 6},
      {"a command last", frame({typed('A', "a"), {press(kTab), release(kTab)}}), 5},
      {"a double click, then a letter", frame({{down(4, 4), up(4, 4), down(4, 4), up(4, 4)}, typed('Q', "Q")}), 4},
      {"a click after letters", frame({typed('A', "a"), {down(4, 4), up(4, 4)}}), 5},
  };
  for (const auto& c : cases) EXPECT_EQ(command_then_more(c.events), c.cut) << c.what;
}

TEST(ToolkitShare, KeepsWhatWasLeftAndEveryLettingGo) {
  const std::vector<Event> all = {press(kLeftCtrl), press('B', kModCtrl), release('B', kModCtrl), TextEvent{"x"},
                                  down(4, 4), up(4, 4), PointerMoved{6, 6}, release(kLeftCtrl, kModCtrl)};
  // A widget took the chord, the click and the moves; the text was left.
  const std::vector<Event> left = {TextEvent{"x"}};
  // The presses of 'B' and the button are gone because they aren't in `left`. The modifier's
  // press, the releases and the move pass even though they aren't there either, since dropping a
  // release would leave the toolkit holding something. The order is that of `all`.
  const std::vector<Event> expected = {press(kLeftCtrl), release('B', kModCtrl), TextEvent{"x"}, up(4, 4),
                                       PointerMoved{6, 6}, release(kLeftCtrl, kModCtrl)};
  EXPECT_EQ(toolkit_share(all, left), expected);
  // Nothing taken: all of it, in order; an event added during the frame comes last.
  std::vector<Event> everything = all;
  everything.push_back(FocusEvent{true});
  EXPECT_EQ(toolkit_share(all, everything), everything);

  // Typing into a cell: the grid took the text, so its presses have served and the
  // toolkit sees only the letting go; a press whose text was left, and one that typed
  // none, go on.
  const std::vector<Event> typing = {press('V'), TextEvent{"v"}, press('0'), TextEvent{"0"}, release('V'),
                                     release('0'), press(kEnterKey), release(kEnterKey), press('W'), TextEvent{"w"},
                                     press(kLeftShift), press('X', kModShift)};
  // Differs from `typing` only by the missing "v" and "0". The presses of 'V' and '0' are still
  // here, so their absence from the result comes from their text having been taken.
  const std::vector<Event> typing_left = {press('V'), press('0'), release('V'), release('0'), press(kEnterKey),
                                          release(kEnterKey), press('W'), TextEvent{"w"}, press(kLeftShift),
                                          press('X', kModShift)};
  const std::vector<Event> shown = {release('V'), release('0'), press(kEnterKey), release(kEnterKey), press('W'),
                                    TextEvent{"w"}, press(kLeftShift), press('X', kModShift)};
  EXPECT_EQ(toolkit_share(typing, typing_left), shown);
}

TEST(FrameInput, RecordsEveryEventPushed) {
  FrameInput in;
  in.push(press('A'));
  in.push(TextEvent{"a"});
  // Consuming the key removes its press from `events` but not from `arrived`, so one event is left
  // in the first and two in the second.
  EXPECT_TRUE(in.consume_key(0, 'A'));
  EXPECT_EQ(in.events.size(), 1u);
  EXPECT_EQ(in.arrived.size(), 2u);
  in.clear();
  EXPECT_TRUE(in.arrived.empty());
}

}  // namespace
}  // namespace ui::platform
