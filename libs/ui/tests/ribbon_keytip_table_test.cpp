/*
 * Checks the key-tip table and the KeyTips object that walks it. The table tests query rows
 * directly: their shape, exact lookups, and the badges worked out from them. The KeyTips tests
 * feed frames of input to process() with those same rows and look at what comes back, what stays
 * in the frame, and which prefix is left typed. KeyTips keeps its state from frame to frame, so
 * cases that must not affect each other each start from a new object.
 */
#include "ui/ribbon/keytip_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ui/keytips.h"

namespace ui::keytips {
namespace table_test {
namespace {

namespace p = ui::platform;
namespace kt = keytip_table;
using K = lists::KeytipEntry::Kind;
using Strings = std::vector<std::string>;

TEST(KeytipTable, RowsAreWellFormed) {
  auto rows = kt::rows();
  // The counts per kind below add up to this total, 208 + 47 + 36 + 33 + 30 + 10 = 364, so a new
  // row changes both the total and the count of its kind.
  ASSERT_EQ(rows.size(), 364u);
  std::set<std::string> seen;
  std::map<K, int> kinds;
  // Ten tab rows are expected below but only nine names are allowed, so at least two key sequences
  // open the same tab.
  const std::set<std::string> fixed = {"Home", "Insert", "Draw", "Page Layout", "Formulas",
                                       "Data", "Review", "View", "Automate"};
  for (const auto& r : rows) {
    // insert() reports false for a sequence already seen. lookup() returns a single row, so it
    // could not give back both rows of a duplicate.
    EXPECT_TRUE(seen.insert(r.keys).second) << "twice: " << r.keys;
    EXPECT_TRUE(r.keys.size() >= 1 && r.keys.size() <= 5) << r.keys;
    for (char c : r.keys) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << r.keys;
    ++kinds[r.kind];
    if (r.kind == K::Tab) {
      EXPECT_TRUE(fixed.contains(r.target)) << r.keys;
    }
    // Checks both directions at once: a group row with a target fails, and so does a row of
    // another kind without one.
    EXPECT_EQ(r.target.empty(), r.kind == K::Group) << r.keys;
  }
  EXPECT_EQ(kinds[K::Command], 208);
  EXPECT_EQ(kinds[K::Dialog], 47);
  EXPECT_EQ(kinds[K::Placeholder], 36);
  EXPECT_EQ(kinds[K::Group], 33);
  EXPECT_EQ(kinds[K::Open], 30);
  EXPECT_EQ(kinds[K::Tab], 10);
}

TEST(KeytipTable, RowsThatNeedAChoiceCarryIt) {
  struct Case {
    const char* keys;
    K kind;
    const char* target;
    const char* args;
  };
  // Several sequences share a target and differ only in their arguments, so comparing targets
  // alone would miss a mix-up: HBA and HBO both run home.borders, one with preset all and the
  // other with bottom.
  const Case cases[] = {
      {"HBA", K::Command, "home.borders", R"({"preset":"all"})"},
      {"HBO", K::Command, "home.borders", R"({"preset":"bottom"})"},
      {"HBU", K::Command, "home.borders", R"({"preset":"topDoubleBottom"})"},
      {"HBE", K::Dialog, "formatCells", R"({"tab":"Border"})"},
      {"HBY", K::Dialog, "formatCells", R"({"tab":"Border"})"},
      {"HLCE", K::Command, "home.clearRules", R"({"sheet":true})"},
      {"HLN", K::Dialog, "cfQuick", R"({"type":"expression","title":"New Formatting Rule"})"},
      {"HFDC", K::Command, "edit.goToSpecial", R"({"kind":"conditionalFormats"})"},
      {"MXM", K::Command, "formulas.calculationOptions", R"({"mode":"manual"})"},
      {"PBI", K::Command, "pageLayout.breaks", R"({"insert":true})"},
      {"PBR", K::Command, "pageLayout.breaks", R"({"remove":true})"},
      {"HLH", K::Open, "home.conditionalFormat", ""},
      {"HTN", K::Open, "table.style", ""},
      {"PO", K::Open, "pageLayout.orientation", ""},
      {"HOT", K::Open, "sheet.tabColor", ""},
      {"MW", K::Dialog, "watch", ""},
      {"HFDP", K::Dialog, "selection", ""},
  };
  for (const auto& c : cases) {
    const auto* r = kt::lookup(c.keys);
    // Stops the test on a missing row, because the next lines read through the pointer.
    ASSERT_TRUE(r) << c.keys;
    EXPECT_EQ(r->kind, c.kind) << c.keys;
    EXPECT_EQ(r->target, c.target) << c.keys;
    EXPECT_EQ(r->args, c.args) << c.keys;
  }
  // No border row is left to draw a bottom border by default.
  for (const auto& r : kt::rows())
    if (r.target == "home.borders") {
      EXPECT_FALSE(r.args.empty()) << r.keys;
    }
}

TEST(KeytipTable, Lookups) {
  EXPECT_EQ(kt::lookup("H")->target, "Home");
  EXPECT_EQ(kt::lookup("ZZZZZ"), nullptr);
  // lookup() wants an exact row, while has_deeper() asks whether a longer sequence starts with
  // these letters. is_group_level() depends on both: H has deeper rows but is itself a tab row, so
  // it does not count, while HF counts through its deeper rows alone.
  EXPECT_TRUE(kt::has_deeper("H"));
  EXPECT_TRUE(kt::has_deeper("E"));   // "ES"
  EXPECT_FALSE(kt::has_deeper("JI"));
  EXPECT_TRUE(kt::is_group_level("HB"));    // an exact group row
  EXPECT_FALSE(kt::is_group_level("H"));    // a tab row
  EXPECT_FALSE(kt::is_group_level("HBA"));  // a command row
  EXPECT_TRUE(kt::is_group_level("HF"));    // no row of its own, deeper ones
  EXPECT_FALSE(kt::is_group_level("Z"));
  EXPECT_EQ(kt::sequences_for("home.autofitColumnWidth"), (Strings{"HOI", "OCA"}));
  // Dialogs are asked for with a dialog: prefix, so the bare name on the next line finds nothing.
  // An id with two sequences returns both.
  EXPECT_EQ(kt::sequences_for("dialog:pasteSpecial"), (Strings{"HVS", "ES"}));
  EXPECT_TRUE(kt::sequences_for("pasteSpecial").empty());
  EXPECT_TRUE(kt::sequences_for("Home").empty());  // tab rows never match
  for (const char* id : {"start", "commandSearch", "comments"}) EXPECT_FALSE(kt::control_badge("", id)) << id;
}

TEST(KeytipTable, Badges) {
  // A badge shows the whole sequence, not just the letters still to type, and only while something
  // is left to type: HFF shows at H and at HF, and is gone once HFF is typed.
  EXPECT_EQ(kt::control_badge("H", "home.fontName"), "HFF");
  EXPECT_EQ(kt::control_badge("HF", "home.fontName"), "HFF");
  EXPECT_FALSE(kt::control_badge("HFF", "home.fontName"));
  EXPECT_EQ(kt::control_badge("", "home.autofitColumnWidth"), std::nullopt);  // "HOI" and "OCA" share nothing
  // Typing H rules out OCA, so a single sequence remains and can be shown.
  EXPECT_EQ(kt::control_badge("H", "home.autofitColumnWidth"), "HOI");
  const Strings borders = {"home.borders", "dialog:formatCells", "home.drawBorder"};
  EXPECT_FALSE(kt::anchor_badge("", borders));  // no badges on menus before a tab letter
  // One button stands for several targets, so at H it shows the group level HB instead of one
  // command. With HB typed it moves on to a full sequence, HBA.
  EXPECT_EQ(kt::anchor_badge("H", borders), "HB");
  EXPECT_EQ(kt::anchor_badge("HB", borders), "HBA");
  const Strings align = {"home.alignLeft", "home.alignCenter", "home.alignRight"};
  // The three alignment buttons share the next level below the typed prefix. At HA itself there is
  // no further shared level to show.
  EXPECT_EQ(kt::group_extension("H", align), Strings{"HA"});
  EXPECT_TRUE(kt::group_extension("HA", align).empty());
}

// The last two fields are the pressed flag and the repeat flag; a held key sends further events
// with both set.
p::KeyEvent press(int key, int mods = 0) { return {key, mods, true, false}; }
p::KeyEvent release(int key, int mods = 0) { return {key, mods, false, false}; }

// Presses and releases each key of `keys` (F10 written as '!', Escape as '^').
std::vector<Entry> type(KeyTips& tips, const std::string& keys, p::FrameInput* left = nullptr) {
  std::vector<Entry> out;
  // Each key gets a frame of its own, so the prefix has to survive inside tips between process()
  // calls. process() removes what it consumes from the frame, and the remainder is collected in
  // left so a caller can prove nothing leaked.
  for (char c : keys) {
    int key = c == '!' ? kF10 : c == '^' ? p::key::kEscape : c;
    p::FrameInput in;
    in.push(press(key));
    // A character key also brings a text event, which has to be swallowed along with the key. The
    // arithmetic expects a capital letter: H becomes h.
    if (key_char(key)) in.push(p::TextEvent{std::string(1, char(c - 'A' + 'a'))});
    in.push(release(key));
    for (auto& e : tips.process(in, true, true, kt::rows())) out.push_back(std::move(e));
    if (left)
      for (auto& e : in.events) left->push(e);
  }
  return out;
}

TEST(KeyTips, SequencesOverTheWholeTable) {
  using EK = Entry::Kind;
  struct Case {
    const char* keys;
    std::vector<Entry> actions;
    std::optional<std::string> typed;  // none: hidden afterwards
  };
  // The tab action is returned as soon as its letter is typed, so !HBA gives Home first and the
  // border command after it, while !JI gives Draw alone because J does nothing by itself. Each
  // Escape takes off one letter: HF becomes H, then the empty prefix, and a third Escape hides the
  // tips. An empty typed string therefore means showing with no letters, which differs from none.
  const Case cases[] = {
      {"!H", {{EK::RibbonTab, "Home", ""}}, "H"},
      {"!HB", {{EK::RibbonTab, "Home", ""}}, "HB"},
      {"!HBA", {{EK::RibbonTab, "Home", ""}, {EK::Command, "home.borders", R"({"preset":"all"})"}}, std::nullopt},
      {"!JI", {{EK::RibbonTab, "Draw", ""}}, std::nullopt},
      {"!E", {{EK::RibbonTab, "Home", ""}}, "E"},
      {"!O", {{EK::RibbonTab, "Home", ""}}, "O"},
      {"!HX", {{EK::RibbonTab, "Home", ""}, {EK::Command, "edit.cut", ""}}, std::nullopt},
      {"!HF^", {{EK::RibbonTab, "Home", ""}}, "H"},
      {"!HF^^", {{EK::RibbonTab, "Home", ""}}, ""},
      {"!HF^^^", {{EK::RibbonTab, "Home", ""}}, std::nullopt},
      {"!Q", {{EK::CommandIfRegistered, "ui.search", ""}}, std::nullopt},
      {"!HFF", {{EK::RibbonTab, "Home", ""}, {EK::Control, "home.fontName", ""}}, std::nullopt},
      {"!Z", {}, ""},  // leads nowhere: swallowed
      {"!!", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    KeyTips tips;
    p::FrameInput left;
    EXPECT_EQ(type(tips, c.keys, &left), c.actions) << c.keys;
    EXPECT_TRUE(left.empty()) << c.keys;  // nothing typed reaches the panels
    if (c.typed) {
      ASSERT_TRUE(tips.typed()) << c.keys;
      EXPECT_EQ(*tips.typed(), *c.typed) << c.keys;
    } else {
      EXPECT_FALSE(tips.on()) << c.keys;
    }
  }
}

TEST(KeyTips, CancelsLetTheEventPass) {
  const std::vector<p::Event> cancels = {
      p::CopyEvent{}, p::CutEvent{}, p::PasteEvent{"x"}, p::PointerButton{0, true},
      p::ScrollEvent{0, 1}, p::FocusEvent{false}, press('C', p::kModCtrl), press('H', p::kModAlt),
  };
  for (const auto& ev : cancels) {
    KeyTips tips;
    // The tips must be showing first, or the hidden state checked below would prove nothing. The
    // event count then shows that the event is left for whoever reads the frame next.
    type(tips, "!H");
    p::FrameInput in;
    in.push(ev);
    tips.process(in, true, true, kt::rows());
    EXPECT_FALSE(tips.on()) << ev.index();
    EXPECT_EQ(in.events.size(), 1u) << ev.index();
  }
  // These pass without hiding.
  for (const p::Event& ev : {p::Event{p::PointerButton{0, false}}, p::Event{p::PointerMoved{1, 2}},
                             p::Event{p::FocusEvent{true}}, p::Event{press(kLeftShift)}}) {
    KeyTips tips;
    type(tips, "!H");
    p::FrameInput in;
    in.push(ev);
    tips.process(in, true, true, kt::rows());
    EXPECT_TRUE(tips.on()) << ev.index();
    EXPECT_EQ(in.events.size(), 1u) << ev.index();
  }
}

TEST(KeyTips, HeldF10TogglesOnceAndLongNamedKeysAreSwallowed) {
  KeyTips tips;
  p::FrameInput in;
  in.push(press(kF10));
  // If repeats toggled too, one press and five repeats would make six toggles and end hidden, so
  // the check for on() would fail.
  for (int i = 0; i < 5; ++i) in.push(p::KeyEvent{kF10, 0, true, true});
  in.push(release(kF10));
  tips.process(in, true, true, kt::rows());
  EXPECT_TRUE(tips.on());
  EXPECT_TRUE(in.empty());
  // Space, Enter and arrows do nothing while showing, and go nowhere else.
  for (int key : {p::key::kSpace, p::key::kEnter, p::key::kDown, p::key::kF1}) in.push(press(key));
  tips.process(in, true, true, kt::rows());
  EXPECT_TRUE(tips.on());
  EXPECT_TRUE(in.empty());
  // Shift+F10 while hidden is not a key-tip key; while showing it is swallowed.
  KeyTips hidden;
  in.push(press(kF10, p::kModShift));
  hidden.process(in, true, true, kt::rows());
  EXPECT_FALSE(hidden.on());
  EXPECT_EQ(in.events.size(), 1u);
  // The hidden object left its event in the frame, so the frame is cleared before it is used
  // again.
  in.clear();
  in.push(press(kF10, p::kModShift));
  tips.process(in, true, true, kt::rows());
  EXPECT_TRUE(tips.on());
  EXPECT_TRUE(in.empty());
}

}  // namespace
}  // namespace table_test
}  // namespace ui::keytips
