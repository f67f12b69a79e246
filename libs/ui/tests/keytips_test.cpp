/*
 * Feeds KeyTips small frames of input and checks three things after each: whether the mode is on,
 * which targets were reached, and which events are left for the rest of the interface. process
 * removes the events it uses from the frame and returns the entries completed in it, while the
 * object keeps the typed letters and the keys it has taken from one frame to the next. Events that
 * are not taken stay in the frame, so a test has to clear it before it counts again.
 */
#include "ui/keytips.h"

#include <gtest/gtest.h>

namespace ui::keytips {
namespace {

namespace p = ui::platform;
using K = lists::KeytipEntry::Kind;

// The last two fields are pressed and repeat. A held key sends further presses with both set,
// which is what repeat() below builds.
p::KeyEvent press(int key, int mods = 0) { return {key, mods, true, false}; }
p::KeyEvent release(int key, int mods = 0) { return {key, mods, false, false}; }
p::KeyEvent repeat(int key) { return {key, 0, true, true}; }
p::TextEvent text(const char* t) { return {t}; }

// H and N are complete sequences and also the start of longer ones, so reaching them must not end
// the mode. HA is no entry itself but leads on to two commands. P has nothing behind it.
const std::vector<lists::KeytipEntry> kTable = {
    {"H", K::Tab, "Home"},
    {"HAL", K::Command, "home.alignLeft"},
    {"HAC", K::Command, "home.alignCenter"},
    {"HFF", K::Open, "font_family"},
    {"N", K::Tab, "Insert"},
    {"NT", K::Dialog, "insertTable"},
    {"P", K::Placeholder, "page.setup"},
};

// Adds one for each key or text event. Pointer events are not counted, since key tips never claim
// them.
std::size_t keys_left(const p::FrameInput& in) {
  std::size_t n = 0;
  for (const auto& e : in.events) n += std::holds_alternative<p::KeyEvent>(e) || std::holds_alternative<p::TextEvent>(e);
  return n;
}

TEST(KeyTips, F10AndAnAltTapSwitchTheMode) {
  KeyTips kt;
  p::FrameInput in;
  in.push(press(kF10, p::kModShift));  // with a modifier: not the switch
  kt.process(in, true, true, kTable);
  EXPECT_FALSE(kt.on());
  EXPECT_EQ(in.events.size(), 1u);
  in.clear();
  in.push(press(kF10));
  in.push(release(kF10));
  EXPECT_TRUE(kt.process(in, true, true, kTable).empty());
  EXPECT_TRUE(kt.on());
  // The release is taken together with the press; left in the frame, it would reach the panels
  // without its press.
  EXPECT_TRUE(in.empty());
  // The same key switches the mode off again.
  in.push(press(kF10));
  kt.process(in, true, true, kTable);
  EXPECT_FALSE(kt.on());

  // A new object, so that no state from the F10 steps can affect the Alt tap.
  KeyTips alt;
  in.push(press(kLeftAlt, p::kModAlt));
  in.push(release(kLeftAlt));
  alt.process(in, true, true, kTable);
  EXPECT_TRUE(alt.on());
  EXPECT_TRUE(in.empty());
  // Alt with another key between press and release is no tap: the chord stays.
  KeyTips chorded;
  in.push(press(kLeftAlt, p::kModAlt));
  in.push(press('F', p::kModAlt));
  in.push(release(kLeftAlt));
  chorded.process(in, true, true, kTable);
  EXPECT_FALSE(chorded.on());
  EXPECT_EQ(in.events.size(), 2u);  // the F chord and the Alt release
  // On macOS the Alt key does nothing here.
  in.clear();
  KeyTips mac;
  in.push(press(kLeftAlt, p::kModAlt));
  in.push(release(kLeftAlt));
  // The last argument selects macOS, where both Alt events stay in the frame.
  mac.process(in, true, true, kTable, true);
  EXPECT_FALSE(mac.on());
  EXPECT_EQ(in.events.size(), 2u);
}

TEST(KeyTips, TypedSequencesReachTheirTargets) {
  // typed is compared just while the mode is still on, because typed() holds no text once a
  // sequence has ended it.
  struct Case {
    const char* name;
    std::string keys;
    std::vector<Entry> entries;
    bool still_on;
    std::string typed;
  };
  const Case cases[] = {
      {"tab then command", "HAL", {{Entry::Kind::RibbonTab, "Home"}, {Entry::Kind::Command, "home.alignLeft"}}, false, ""},
      {"tab only", "H", {{Entry::Kind::RibbonTab, "Home"}}, true, "H"},
      {"unknown key ignored", "HZ", {{Entry::Kind::RibbonTab, "Home"}}, true, "H"},
      {"control to open", "HFF", {{Entry::Kind::RibbonTab, "Home"}, {Entry::Kind::Control, "font_family"}}, false, ""},
      {"dialog", "NT", {{Entry::Kind::RibbonTab, "Insert"}, {Entry::Kind::Dialog, "insertTable"}}, false, ""},
      {"placeholder", "P", {{Entry::Kind::CommandIfRegistered, "page.setup"}}, false, ""},
      {"lower-case letters", "hac", {{Entry::Kind::RibbonTab, "Home"}, {Entry::Kind::Command, "home.alignCenter"}}, false, ""},
  };
  for (const auto& c : cases) {
    KeyTips kt;
    p::FrameInput in;
    in.push(press(kF10));
    kt.process(in, true, true, kTable);
    std::vector<Entry> got;
    // Each character gets a frame of its own, so the sequence has to survive between calls. For
    // HAL the first frame returns the Home tab, the second returns nothing because HA is only a
    // beginning, and the third returns the command and ends the mode. In HZ the Z leads nowhere:
    // it is swallowed and the typed text stays H.
    for (char ch : c.keys) {
      // Key codes are capital letters whatever was typed, so 'h' is sent as key 'H' while the text
      // event keeps the small letter.
      int key = ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
      in.push(press(key));
      in.push(text(std::string(1, ch).c_str()));
      in.push(release(key));
      for (auto& e : kt.process(in, true, true, kTable)) got.push_back(e);
      // The press, its text and its release are all taken.
      EXPECT_EQ(keys_left(in), 0u) << c.name;
    }
    EXPECT_EQ(got, c.entries) << c.name;
    EXPECT_EQ(kt.on(), c.still_on) << c.name;
    if (kt.on()) {
      EXPECT_EQ(*kt.typed(), c.typed) << c.name;
    }
  }
}

TEST(KeyTips, WhatStaysForThePanels) {
  KeyTips kt;
  p::FrameInput in;
  in.push(press(kF10));
  kt.process(in, true, true, kTable);
  in.clear();
  // Shortcut chords pass and end the mode; pointer events always stay.
  in.push(p::PointerMoved{3, 4});
  in.push(press('C', p::kModCtrl));
  in.push(release('C', p::kModCtrl));
  kt.process(in, true, true, kTable);
  EXPECT_FALSE(kt.on());
  EXPECT_EQ(in.events.size(), 3u);

  // A press taken while on keeps taking its repeats and release after the mode is off.
  in.clear();
  in.push(press(kF10));
  kt.process(in, true, true, kTable);
  // P completes its sequence at once, which ends the mode while the key is still held down.
  in.push(press('P'));
  kt.process(in, true, true, kTable);
  EXPECT_FALSE(kt.on());
  in.push(repeat('P'));
  in.push(release('P'));
  in.push(press('Q'));
  in.push(text("q"));
  kt.process(in, true, true, kTable);
  // What remains is the press of Q and its text. The repeat and release of P are gone because
  // their press was taken, although the mode was already off when they came.
  ASSERT_EQ(in.events.size(), 2u);
  EXPECT_TRUE(p::is_press(in.events[0], 'Q'));

  // Escape steps back one key, then ends the mode.
  in.clear();
  in.push(press(kF10));
  // The H follows F10 in the same frame and still counts, so events are handled in order and the
  // mode switches on midway.
  in.push(press('H'));
  kt.process(in, true, true, kTable);
  ASSERT_TRUE(kt.typed());
  in.push(press(p::key::kEscape));
  kt.process(in, true, true, kTable);
  ASSERT_TRUE(kt.on());
  // An empty text is not the same as no text: the mode is on and waits for its first letter.
  EXPECT_EQ(*kt.typed(), "");
  in.push(press(p::key::kEscape));
  kt.process(in, true, true, kTable);
  EXPECT_FALSE(kt.on());
  EXPECT_TRUE(in.empty());
}

TEST(KeyTips, NotAllowedOrUnfocusedTakesNothing) {
  for (auto [allowed, focused] : {std::pair{false, true}, std::pair{true, false}}) {
    KeyTips kt;
    p::FrameInput in;
    // The mode is first switched on with both conditions met, so the next call shows that losing
    // either one ends it.
    in.push(press(kF10));
    kt.process(in, true, true, kTable);
    ASSERT_TRUE(kt.on());
    in.push(press('H'));
    in.push(text("h"));
    EXPECT_TRUE(kt.process(in, allowed, focused, kTable).empty());
    EXPECT_FALSE(kt.on());
    // The mode ends before the frame's events are read, so both the H and its text go to the
    // panels.
    EXPECT_EQ(in.events.size(), 2u);
  }
}

}  // namespace
}  // namespace ui::keytips
