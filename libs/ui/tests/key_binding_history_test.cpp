#include "platform/key_binding_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui::platform {
namespace {

constexpr unsigned long kE = 0xe9, kEgrave = 0xe8, kU = 0xfb, kBigE = 0xc9, kO = 0xf6;  // é è û É ö
constexpr int K = 8, J = 9;  // two spare keys

// Unbinds key `k` at `t`.
KeyBindingChange unbind(std::uint32_t t, int k) { return {t, k, 0, 0}; }
// A whole new keyboard map loaded at `t`.
KeyBindingChange new_map(std::uint32_t t) { return {t, KeyBindingChange::kEveryKey}; }
KeyEventSeen release_of(int k, std::uint32_t t) { return {k, t, true}; }

TEST(KeyBindingHistory, EachPressTypesTheBindingInForceAtItsTime) {
  struct Case {
    std::string name;
    std::vector<KeyBindingChange> changes;
    std::vector<KeyEventSeen> events;
    std::vector<unsigned long> typed;  // a keysym per event, 0 for none
  };
  const std::vector<Case> cases = {
      {"bound, pressed, unbound", {{10, K, kE}, unbind(20, K)}, {{K, 15}}, {kE}},
      {"pressed before the binding", {{10, K, kE}, unbind(20, K)}, {{K, 9}}, {0}},
      {"pressed after the unbinding", {{10, K, kE}, unbind(20, K)}, {{K, 21}}, {0}},
      {"at the binding's and the unbinding's millisecond", {{10, K, kE}, unbind(20, K)}, {{K, 10}, {K, 20}}, {kE, kE}},
      {"another key's change leaves it bound", {{10, K, kE}, unbind(12, J)}, {{K, 15}, {J, 15}}, {kE, 0}},
      {"unbound, then bound to another letter",
       {{10, K, kE}, unbind(20, K), {30, K, kEgrave}, unbind(40, K)},
       {{K, 15}, {K, 25}, {K, 35}},
       {kE, 0, kEgrave}},
      {"bound again without an unbinding", {{10, K, kE}, {20, K, kU}}, {{K, 15}, {K, 25}}, {kE, kU}},
      // Bound, pressed, unbound and bound again within one millisecond: the presses take
      // the bindings in their order.
      {"one millisecond, three letters",
       {{50, K, kE}, unbind(50, K), {50, K, kEgrave}, unbind(50, K), {50, K, kU}, unbind(50, K)},
       {{K, 50}, {K, 50}, {K, 50}},
       {kE, kEgrave, kU}},
      // xdotool's key command binds the key again for each release, and unbinds it, binds
      // the next letter and presses it within one millisecond: the release takes its own
      // binding, the next press the next letter.
      {"bound again for the release, the next letter in its millisecond",
       {{10, K, kE}, unbind(16, K), {16, K, kE}, unbind(22, K), {22, K, kEgrave}, unbind(28, K), {28, K, kEgrave},
        unbind(34, K)},
       {{K, 10}, release_of(K, 16), {K, 22}, release_of(K, 28)},
       {kE, kE, kEgrave, kEgrave}},
      // xdotool's type command unbinds the key before the release.
      {"released after the unbinding", {{10, K, kE}, unbind(16, K), {22, K, kU}, unbind(28, K)},
       {{K, 10}, release_of(K, 16), {K, 22}, release_of(K, 28)}, {kE, kE, kU, kU}},
      {"a tie after an earlier press took the first", {{10, K, kE}, {20, K, kU}}, {{K, 15}, {K, 20}}, {kE, kU}},
      {"a tie with neither taken goes to the earlier", {{10, K, kE}, {20, K, kU}}, {{K, 20}}, {kE}},
      {"a key bound for good, pressed again and again", {{10, K, kBigE}},
       {{K, 11}, release_of(K, 12), {K, 500}, release_of(K, 510), {K, 9000}}, {kBigE, kBigE, kBigE, kBigE, kBigE}},
      {"two keys bound at once", {{10, K, kE}, {10, J, kU}, unbind(20, K), unbind(20, J)}, {{J, 15}, {K, 15}},
       {kU, kE}},
      {"the server's clock wraps", {{0xfffffff0u, K, kE}, unbind(5, K)}, {{K, 2}, {K, 6}}, {kE, 0}},
      // A layout loaded by name replaces every key's binding, one bound for good too.
      {"a new map ends a key bound for good", {{10, K, kO}, new_map(20)}, {{K, 15}, {K, 20}, {K, 25}}, {kO, kO, 0}},
      {"a new map ends every key", {{10, K, kE}, {10, J, kU}, new_map(20)}, {{J, 21}, {K, 21}}, {0, 0}},
      {"a key bound after a new map", {{10, K, kO}, new_map(20), {30, K, kE}}, {{K, 25}, {K, 35}}, {0, kE}},
      {"nothing recorded", {}, {{K, 15}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto matched = match_key_events(c.changes, c.events);
    ASSERT_EQ(matched.size(), c.events.size());
    std::vector<unsigned long> typed;
    for (const auto& m : matched) typed.push_back(m ? c.changes[*m].syms[0] : 0);
    EXPECT_EQ(typed, c.typed);
  }
}

// Every level of a binding made through the core protocol (as xmodmap makes them), by the
// press's modifiers and group, as the server reads it.
TEST(KeyBindingHistory, EachLevelOfABindingByModifiersAndGroup) {
  constexpr unsigned kShift = 1, kLock = 2, kMod5 = 0x80, kGroup2 = 1u << 13, kGroup3 = 2u << 13;
  constexpr unsigned long a = 'a', A = 'A', s = 's', S = 'S', kAuml = 0xe4, kBigAuml = 0xc4, kSharpS = 0xdf,
                          kAring = 0xe5, kBigAring = 0xc5, kDeadAcute = 0xfe51, kOne = '1', kBang = '!',
                          kEm = 0x6cd, kBigEm = 0x6ed;  // Cyrillic м, М
  const KeySyms four = {a, A, kAuml, kBigAuml}, sharp = {s, S, kSharpS}, six = {a, A, a, A, kAring, kBigAring},
                gap = {a, A, 0, 0, kAring, kBigAring};
  const struct {
    const char* name;
    KeySyms syms;
    unsigned state;
    unsigned long typed;
  } cases[] = {
      {"plain", four, 0, a},
      {"Shift", four, kShift, A},
      {"group 2 (Mode_switch)", four, kGroup2, kAuml},
      {"group 2 and Shift", four, kGroup2 | kShift, kBigAuml},
      {"group 2 and Lock", four, kGroup2 | kLock, kBigAuml},
      {"Shift and Lock undo each other on a letter", four, kShift | kLock, a},
      {"Mode_switch's own modifier chooses no level", four, kGroup2 | kMod5, kAuml},
      {"a group of one keysym", sharp, kGroup2, kSharpS},
      {"a group the key lacks wraps", four, kGroup3, a},
      {"the third group", six, kGroup3, kAring},
      {"the third group shifted", six, kGroup3 | kShift, kBigAring},
      {"an empty group is the first", gap, kGroup2 | kShift, A},
      {"one keysym: its capital with Shift", {kEm}, kShift, kBigEm},
      {"one keysym: its capital with Lock", {kEm}, kLock, kBigEm},
      {"a lone capital stays one (a letter bound for a moment)", {kBigEm}, 0, kBigEm},
      {"the same keysym twice (a key bound for a moment)", {kDeadAcute, kDeadAcute}, kShift, kDeadAcute},
      {"Lock leaves a digit", {kOne, kBang}, kLock, kOne},
      {"Shift takes the symbol", {kOne, kBang}, kShift | kLock, kBang},
      {"no keysym", {}, kShift, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(level_keysym(c.syms, c.state), c.typed) << c.name;
}

// Presses are named as the window reports them, in the order they were read, and the
// name finds the binding, the level its state chose, and whether the binding still holds.
TEST(KeyBindingHistory, ClaimsPressesInOrderAndReadsTheirBinding) {
  constexpr unsigned kShift = 1;
  KeyBindingHistory h;
  h.changed({10, K, kE, kBigE});
  const auto first = h.seen({K, 12});
  h.seen(release_of(K, 13));
  const auto ordinary = h.seen({38, 13});
  const auto shifted = h.seen({K, 13, false, kShift});
  h.changed(unbind(14, K));
  h.changed({20, K, kU});
  const auto second = h.seen({K, 21, false, kShift});
  h.changed(unbind(22, K));
  h.changed({30, J, kO});
  const auto held = h.seen({J, 31});

  EXPECT_EQ(h.claim(K), first);
  EXPECT_EQ(h.claim(38), ordinary);
  EXPECT_EQ(h.claim(K), shifted);
  EXPECT_EQ(h.claim(K), second);
  EXPECT_EQ(h.claim(K), std::nullopt);
  EXPECT_EQ(h.claim(J), held);
  EXPECT_EQ(h.keysym_of(first), kE);
  EXPECT_EQ(h.keysym_of(shifted), kBigE);
  EXPECT_EQ(h.keysym_of(second), 0xdbu);  // û has no second keysym: its capital Û
  EXPECT_EQ(h.keysym_of(ordinary), 0u);
  EXPECT_EQ(h.keysym_of(held + 1), 0u);  // no such press yet
  EXPECT_FALSE(h.binding_of(first)->in_force);
  EXPECT_TRUE(h.binding_of(held)->in_force);

  // A second press of the key in the same millisecond, which the window system reports
  // once, is claimed with the first, also when it is read after that was claimed.
  const auto third = h.seen({K, 30});
  h.seen({K, 30});
  EXPECT_EQ(h.claim(K), third);
  h.seen({K, 30});
  const auto fourth = h.seen({K, 31});
  EXPECT_EQ(h.claim(K), fourth);

  // A press the window passed over (it reported a later one first) never takes the name
  // of a later press of its key.
  h.seen({J, 40});
  const auto fifth = h.seen({38, 41});
  const auto sixth = h.seen({J, 42});
  EXPECT_EQ(h.claim(38), fifth);
  EXPECT_EQ(h.claim(J), sixth);

  // Pressed again in the millisecond of its last press but released between (a typing
  // program's next letter on the same spare key): a press of its own, not a copy.
  const auto seventh = h.seen({K, 50});
  h.seen(release_of(K, 50));
  const auto eighth = h.seen({K, 50});
  EXPECT_EQ(h.claim(K), seventh);
  EXPECT_EQ(h.claim(K), eighth);
}

// A long burst of letters, each bound to the same spare key for a moment, read in one go
// (every change and key event known before the first is asked about): each press types
// its own letter, whatever the burst's length, and what the history holds afterwards is
// bounded by what is still unread, not by the burst.
TEST(KeyBindingHistory, ALongBurstReadInOneGoKeepsEveryLetter) {
  const unsigned long letters[] = {0xe0, 0xe7, 0xf1, 0x1b3, 0x6cd, 0x7e1, 0xcf9, 0x20ac, 0xdf, 0x13bd};
  auto letter = [&](std::size_t i) { return letters[(i * 7 + i / 10) % std::size(letters)]; };
  for (const std::size_t length : {300u, 600u, 3000u}) {
    SCOPED_TRACE(length);
    KeyBindingHistory h;
    h.changed({1, J, kBigE});  // a key bound for good before the burst
    std::vector<std::uint64_t> presses;
    for (std::size_t i = 0; i < length; ++i) {
      // Bound again for the release; the next letter bound and pressed in the
      // millisecond of the unbinding.
      const auto t = static_cast<std::uint32_t>(10 * i + 10);
      h.changed({t, K, letter(i)});
      presses.push_back(h.seen({K, t}));
      h.changed(unbind(t + 5, K));
      h.changed({t + 5, K, letter(i)});
      h.seen(release_of(K, t + 5));
      h.changed(unbind(t + 10, K));
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < length; ++i) {
      ASSERT_EQ(h.claim(K), presses[i]);
      wrong += h.keysym_of(presses[i]) != letter(i);
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_LE(h.events_held(), KeyBindingHistory::kSettledKept + 2);
    EXPECT_LE(h.changes_held(), 5u);  // the key bound for good, the last letter's four
    // The key bound for good outlives the burst.
    const auto later = h.seen({J, static_cast<std::uint32_t>(10 * length + 50)});
    EXPECT_EQ(h.claim(J), later);
    EXPECT_EQ(h.keysym_of(later), kBigE);
  }
}

// Events nobody asks about (releases, chords) are settled in bulk and let go; the bindings
// they took stay taken for the presses after them.
TEST(KeyBindingHistory, SettlesEventsNobodyAsksAbout) {
  KeyBindingHistory h;
  std::uint64_t last = 0;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    h.changed({10 * i, K, i % 2 ? kE : kU});
    last = h.seen({K, 10 * i + 1});
    h.claim(K);
  }
  EXPECT_EQ(h.unsettled(), 1000u);
  h.settle_through(last - 1);
  EXPECT_EQ(h.unsettled(), 1u);
  EXPECT_LE(h.events_held(), KeyBindingHistory::kSettledKept + 1);
  EXPECT_EQ(h.keysym_of(last), kE);
  EXPECT_EQ(h.keysym_of(0), 0u);  // long let go
}

// Dead keys combine with the next key by the compose table, whatever bound them. A key
// a waiting sequence has no entry for keeps the accents: each waiting dead key types its
// accent alone (as it and a space compose), then the key types itself or starts a
// sequence of its own. A key that acts drops them, and modifiers leave them be.
TEST(KeyComposer, DeadKeysCombineWithTheNextKey) {
  constexpr unsigned long kDeadAcute = 0xfe51, kDeadGrave = 0xfe50, kDeadCircumflex = 0xfe52, kDeadTilde = 0xfe53,
                          kDeadCaron = 0xfe5a, kOmega = 0x7d9, kDje = 0x6a1, kShift = 0xffe1,
                          kLevel3 = 0xfe03, kReturn = 0xff0d, kBackSpace = 0xff08, kAring = 0xe5;
  const struct {
    const char* name;
    std::vector<unsigned long> keys;
    std::vector<std::string> typed;  // a text per key
  } cases[] = {
      {"acute, grave, circumflex", {kDeadAcute, 'e', kDeadGrave, 'a', kDeadCircumflex, 'o'}, {"", "é", "", "à", "", "ô"}},
      {"a Greek capital", {kDeadAcute, kOmega}, {"", "Ώ"}},
      {"Shift between them", {kDeadTilde, kShift, 'N'}, {"", "", "Ñ"}},
      {"a third level between them", {kDeadAcute, kLevel3, kAring}, {"", "", "ǻ"}},
      {"letters alone", {'a', kDje, 0xe9}, {"a", "ђ", "é"}},
      {"a letter the dead key has no accent for", {kDeadCircumflex, 'q', 'x'}, {"", "^q", "x"}},
      {"a letter the grave has none for", {kDeadGrave, 's'}, {"", "`s"}},
      {"a letter no accent of two has", {kDeadCircumflex, kDeadGrave, 'q'}, {"", "", "^`q"}},
      {"two accents on one letter", {kDeadCircumflex, kDeadGrave, 'e'}, {"", "", "ề"}},
      {"a dead key the first has none for starts its own", {kDeadGrave, kDeadAcute, 'e'}, {"", "`", "é"}},
      {"an accent whose sign is not ASCII", {kDeadCaron, 'q'}, {"", "ˇq"}},
      {"space types the accent alone", {kDeadGrave, ' ', 'a'}, {"", "`", "a"}},
      {"Return drops the accent", {kDeadAcute, kReturn, 'e'}, {"", "", "e"}},
      {"BackSpace drops the accent", {kDeadAcute, kBackSpace, 'e'}, {"", "", "e"}},
      {"a key that acts types nothing", {kReturn}, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyComposer k;
    std::vector<std::string> typed;
    for (unsigned long key : c.keys) typed.push_back(k.feed(key));
    EXPECT_EQ(typed, c.typed);
    EXPECT_FALSE(k.composing());
  }
}

// For a key the window system types itself, the composer speaks only where a sequence
// starts, waits or ends: a dead key of the layout waits in the same state as one bound
// for a moment, and combines with a key the recording decides.
TEST(KeyComposer, TheWindowSystemsOwnKeysShareTheState) {
  constexpr unsigned long kDeadGrave = 0xfe50, kShift = 0xffe1, kReturn = 0xff0d;
  constexpr const char* kOwn = "(the window system's)";
  const struct {
    const char* name;
    std::vector<std::pair<unsigned long, bool>> keys;  // a keysym, and whether the recording decides it
    std::vector<std::string> typed;
  } cases[] = {
      {"letters and keys that act", {{'a', false}, {kShift, false}, {kReturn, false}}, {kOwn, kOwn, kOwn}},
      {"the layout's dead key, then a recorded key", {{kDeadGrave, false}, {'a', true}}, {"", "à"}},
      {"a recorded dead key, then the layout's key", {{kDeadGrave, true}, {'e', false}}, {"", "è"}},
      {"the layout's dead key, then its own key", {{kDeadGrave, false}, {kShift, false}, {'E', false}, {'x', false}},
       {"", "", "È", kOwn}},
      {"a recorded letter it has none for", {{kDeadGrave, false}, {'s', true}}, {"", "`s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyComposer k;
    std::vector<std::string> typed;
    for (const auto& [key, recorded] : c.keys)
      typed.push_back(recorded ? k.feed(key) : k.compose(key).value_or(kOwn));
    EXPECT_EQ(typed, c.typed);
  }
}

}  // namespace
}  // namespace ui::platform
