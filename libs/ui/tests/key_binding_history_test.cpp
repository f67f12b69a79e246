#include "platform/key_binding_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui::platform {
namespace {

constexpr unsigned long kE = 0xe9, kEgrave = 0xe8, kU = 0xfb, kBigE = 0xc9;  // é è û É
constexpr int K = 8, J = 9;  // two spare keys

// Unbinds key `k` at `t`.
KeyBindingChange unbind(std::uint32_t t, int k) { return {t, k, 0, 0}; }

TEST(KeyBindingHistory, EachPressTypesTheBindingInForceAtItsTime) {
  struct Case {
    std::string name;
    std::vector<KeyBindingChange> changes;
    std::vector<KeyPressSeen> presses;
    std::vector<unsigned long> typed;  // a keysym per press, 0 for none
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
      {"a tie after an earlier press took the first",
       {{10, K, kE}, {20, K, kU}},
       {{K, 15}, {K, 20}},
       {kE, kU}},
      {"a tie with neither taken goes to the earlier", {{10, K, kE}, {20, K, kU}}, {{K, 20}}, {kE}},
      {"a key bound for good, pressed again and again", {{10, K, kBigE}}, {{K, 11}, {K, 500}, {K, 9000}},
       {kBigE, kBigE, kBigE}},
      {"two keys bound at once", {{10, K, kE}, {10, J, kU}, unbind(20, K), unbind(20, J)}, {{J, 15}, {K, 15}},
       {kU, kE}},
      {"the server's clock wraps", {{0xfffffff0u, K, kE}, unbind(5, K)}, {{K, 2}, {K, 6}}, {kE, 0}},
      {"nothing recorded", {}, {{K, 15}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto matched = match_presses(c.changes, c.presses);
    ASSERT_EQ(matched.size(), c.presses.size());
    std::vector<unsigned long> typed;
    for (const auto& m : matched) typed.push_back(m ? c.changes[*m].plain : 0);
    EXPECT_EQ(typed, c.typed);
  }
}

// Presses are named as the window reports them, each key's in turn, and the name finds
// the binding; Shift takes the second keysym where the key has one.
TEST(KeyBindingHistory, ClaimsPressesInOrderAndReadsTheirBinding) {
  KeyBindingHistory h;
  h.changed({10, K, kE, kBigE});
  const auto first = h.pressed(K, 12);
  h.pressed(38, 13);  // an ordinary key between
  h.changed(unbind(14, K));
  h.changed({20, K, kU});
  const auto second = h.pressed(K, 21);
  h.changed(unbind(22, K));

  EXPECT_EQ(h.claim(K), first);
  EXPECT_EQ(h.claim(K), second);
  EXPECT_EQ(h.claim(K), std::nullopt);
  EXPECT_EQ(h.claim(38), first + 1);
  EXPECT_EQ(h.keysym_of(first, false), kE);
  EXPECT_EQ(h.keysym_of(first, true), kBigE);
  EXPECT_EQ(h.keysym_of(second, true), kU);  // no second keysym: the first
  EXPECT_EQ(h.keysym_of(first + 1, false), 0u);
  EXPECT_EQ(h.keysym_of(second + 1, false), 0u);  // no such press yet

  // A second press of the key in the same millisecond, which the window system reports
  // once, is claimed with the first.
  const auto third = h.pressed(K, 30);
  h.pressed(K, 30);
  const auto fourth = h.pressed(K, 31);
  EXPECT_EQ(h.claim(K), third);
  EXPECT_EQ(h.claim(K), fourth);
}

// Old presses and changes are let go, and press names stay valid across it.
TEST(KeyBindingHistory, KeepsTheLatestOnly) {
  KeyBindingHistory h;
  std::uint64_t last = 0;
  for (std::uint32_t t = 0; t < 4 * KeyBindingHistory::kKept; ++t) {
    h.changed({2 * t, K, t % 2 ? kE : kU});
    last = h.pressed(K, 2 * t + 1);
  }
  EXPECT_EQ(h.keysym_of(last, false), kE);
  EXPECT_EQ(h.keysym_of(0, false), 0u);
  // The first presses are gone: claiming starts at the oldest kept.
  const auto claimed = h.claim(K);
  ASSERT_TRUE(claimed);
  EXPECT_GT(*claimed, 0u);
  EXPECT_LE(last - *claimed, 2 * KeyBindingHistory::kKept);
}

}  // namespace
}  // namespace ui::platform
