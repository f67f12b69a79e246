// Every key a person or a typing program sends arrives once and in order: letters sent
// as named keysyms of any script, a key rebound before a new layout is loaded, every
// level of a key rebound while the program runs, dead keys sent by name and the layout's
// own combining with rebound keys, long bursts read in one go, the clipboard's chords read
// in one go, and a click right after fast typing. The cases change the X server's keyboard
// map, so they run on an X server of their own.
#include <gtest/gtest.h>

// Before the X headers, whose macros (None, Bool, Status) would break it.
#include "core/text.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "person.h"
#include "program.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

// The keyboard layout loaded by name as setxkbmap loads it; the one before is loaded
// again at the end (keys rebound meanwhile go with it).
class Layout {
 public:
  Layout() {
    const std::string query = run_tool("setxkbmap", {"-query"});
    const auto at = query.find("layout:");
    if (at == std::string::npos) return;
    const auto from = query.find_first_not_of(' ', at + 7), to = query.find('\n', at);
    before_ = query.substr(from, to - from);
  }
  ~Layout() {
    if (!before_.empty()) load(before_);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  bool known() const { return !before_.empty(); }
  // Loads `layout`; true when the server reports it loaded.
  static bool load(const std::string& layout) {
    run_tool("setxkbmap", {layout});
    return run_tool("setxkbmap", {"-query"}).find("layout:     " + layout + "\n") != std::string::npos;
  }

 private:
  std::string before_;
};

// Binds `keycode` to `keysyms` for good, as `xmodmap -e "keycode 47 = …"` does.
bool rebind(int keycode, std::vector<std::string> keysyms) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  std::vector<KeySym> syms;
  for (const auto& k : keysyms) syms.push_back(XStringToKeysym(k.c_str()));
  XChangeKeyboardMapping(d, keycode, static_cast<int>(syms.size()), syms.data(), 1);
  XSync(d, False);
  XCloseDisplay(d);
  return std::find(syms.begin(), syms.end(), NoSymbol) == syms.end();
}

class RealKeys : public RealInput {
 protected:
  json value(const std::string& ref) { return u.cell(ref)["value"]; }
  // Runs `send` with the program stopped meanwhile when `one_go`, so that it reads all
  // that was sent at once.
  template <class Send>
  void sent(bool one_go, Send send) {
    if (one_go) ::kill(u.p.pid(), SIGSTOP);
    send();
    if (one_go) ::kill(u.p.pid(), SIGCONT);
  }
  // Sends `keys` and Return into `ref` at `delay` ms a key: nothing when it then holds
  // `typed`, else a line saying what it holds.
  std::string entered(const std::string& ref, const std::vector<std::string>& keys, const char* delay, bool one_go,
                      const std::string& typed) {
    u.p.call("selection.set", {{"range", ref}});
    sent(one_go, [&] {
      std::vector<std::string> args = {"key", "--delay", delay};
      args.insert(args.end(), keys.begin(), keys.end());
      args.push_back("Return");
      xdotool(args);
    });
    // Generous: a busy machine takes its time over keys read in one go.
    if (until([&] { return value(ref) == typed; }, 10s)) return "";
    return std::string("\n") + delay + " ms" + (one_go ? " in one go, " : ", ") + ref + ": " + value(ref).dump();
  }
};

// Letters of scripts a Latin keyboard lacks, and symbols, sent by their keysym names
// (as remote desktops and on-screen keyboards send them, each bound to a spare key for a
// moment) at 12, 40 and 80 ms a key: every entry arrives whole, no letter lost or
// repeated. Each entry's letters are distinct, so a repeat shows.
TEST_F(RealKeys, NamedKeysymsOfEveryScriptArriveExactly) {
  struct Entry {
    std::vector<std::string> keysyms;
    const char* text;
  };
  const struct {
    const char* script;
    std::vector<Entry> entries;
  } scripts[] = {
      {"Cyrillic",
       {{{"Cyrillic_EM", "Cyrillic_o", "Cyrillic_es", "Cyrillic_ka", "Cyrillic_ve", "Cyrillic_a"}, "Москва"},
        {{"Cyrillic_pe", "Cyrillic_er", "Cyrillic_i", "Cyrillic_ve", "Cyrillic_ie", "Cyrillic_te"}, "привет"},
        {{"Cyrillic_che", "Cyrillic_io", "Cyrillic_er", "Cyrillic_en", "Cyrillic_yeru", "Cyrillic_shorti"}, "чёрный"},
        {{"Cyrillic_SHA", "Cyrillic_a", "Cyrillic_ha", "Cyrillic_te", "Cyrillic_io", "Cyrillic_er"}, "Шахтёр"},
        {{"Cyrillic_SHCHA", "Cyrillic_ie", "Cyrillic_de", "Cyrillic_er", "Cyrillic_o", "Cyrillic_es", "Cyrillic_te",
          "Cyrillic_softsign"},
         "Щедрость"}}},
      {"Greek",
       {{{"Greek_kappa", "Greek_omicronaccent", "Greek_sigma", "Greek_mu", "Greek_epsilon"}, "κόσμε"},
        {{"Greek_ZETA", "Greek_epsilon", "Greek_upsilonaccent", "Greek_finalsmallsigma"}, "Ζεύς"},
        {{"Greek_psi", "Greek_upsilon", "Greek_chi", "Greek_etaaccent"}, "ψυχή"},
        {{"Greek_xi", "Greek_epsilonaccent", "Greek_nu", "Greek_omicron", "Greek_finalsmallsigma"}, "ξένος"},
        {{"Greek_THETA", "Greek_alphaaccent", "Greek_lamda", "Greek_pi", "Greek_omega"}, "Θάλπω"}}},
      {"Hebrew",
       {{{"hebrew_shin", "hebrew_lamed", "hebrew_waw", "hebrew_finalmem"}, "שלום"},
        {{"hebrew_taw", "hebrew_waw", "hebrew_dalet", "hebrew_he"}, "תודה"},
        {{"hebrew_samech", "hebrew_pe", "hebrew_resh"}, "ספר"},
        {{"hebrew_mem", "hebrew_chet", "hebrew_shin", "hebrew_bet"}, "מחשב"},
        {{"hebrew_kaph", "hebrew_yod", "hebrew_nun", "hebrew_waw", "hebrew_resh"}, "כינור"}}},
      {"symbols",
       {{{"Lstroke", "oacute", "d", "zacute", "EuroSign"}, "Łódź€"},
        {{"S", "t", "r", "a", "ssharp", "e", "emdash"}, "Straße—"},
        {{"Scaron", "ccaron", "ellipsis", "trademark"}, "Šč…™"},
        {{"zcaron", "leftdoublequotemark", "lstroke", "rightdoublequotemark"}, "ž“ł”"},
        {{"Ooblique", "oe", "EuroSign", "ssharp", "checkmark"}, "Øœ€ß✓"}}},
  };
  std::string failed;
  int column = 0;
  for (const char* delay : {"12", "40", "80"})
    for (const auto& s : scripts) {
      const std::string col(1, static_cast<char>('A' + column++));
      for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const Entry& e = s.entries[i];
        for (const auto& k : e.keysyms) ASSERT_NE(XStringToKeysym(k.c_str()), NoSymbol) << k;
        const std::string ref = col + std::to_string(i + 1);
        u.p.call("selection.set", {{"range", ref}});
        std::vector<std::string> args = {"key", "--delay", delay};
        args.insert(args.end(), e.keysyms.begin(), e.keysyms.end());
        args.push_back("Return");
        xdotool(args);
        if (!until([&] { return value(ref) == e.text; }))
          failed += std::string("\n") + s.script + ", " + delay + " ms, " + ref + ": " + value(ref).dump();
      }
    }
  EXPECT_EQ(failed, "");
}

// A key rebound for good (as xmodmap does), then a new layout loaded by name: the key
// types the new layout's letter, as every other key does. On a French keyboard keycode
// 47 is m, so "mamie" comes out "mamie", not with the rebound ö; also when the program
// reads the rebinding, the new layout and the typing in one go.
TEST_F(RealKeys, ANewLayoutGivesEveryKeyItsLetter) {
  Layout layout;
  ASSERT_TRUE(layout.known());
  int row = 0;
  for (const bool one_go : {false, true}) {
    SCOPED_TRACE(one_go ? "read in one go" : "as it comes");
    const std::string ref = "A" + std::to_string(++row);
    u.p.call("selection.set", {{"range", ref}});
    ASSERT_TRUE(Layout::load("us"));
    sent(one_go, [&] {
      ASSERT_TRUE(rebind(47, {"odiaeresis", "Odiaeresis"}));
      ASSERT_TRUE(Layout::load("fr"));
      xdotool({"type", "--delay", "40", "mamie"});
      xdotool({"key", "Return"});
    });
    EXPECT_TRUE(until([&] { return value(ref) == "mamie"; })) << value(ref);
  }
}

// Keys rebound for good while the program runs, with four levels (as `xmodmap -e "keycode
// 38 = a A adiaeresis Adiaeresis"` binds them): each press types the level its modifiers
// and group choose, as an X client reading the key then gets it. On the US layout
// Mode_switch chooses the second group; on the German one AltGr the third level of a key
// whose group has four. As the keys come, and read in one go with the rebinding.
TEST_F(RealKeys, EveryLevelOfAKeyReboundWhileRunning) {
  Layout layout;
  ASSERT_TRUE(layout.known());
  const struct {
    const char* layout;
    std::vector<std::pair<int, std::vector<std::string>>> bindings;
    std::vector<std::string> keys;
    const char* typed;
  } cases[] = {
      {"us",
       {{38, {"a", "A", "adiaeresis", "Adiaeresis"}},
        {32, {"o", "O", "odiaeresis", "Odiaeresis"}},
        {30, {"u", "U", "udiaeresis", "Udiaeresis"}},
        {39, {"s", "S", "ssharp"}}},
       {"a", "Mode_switch+a", "Mode_switch+o", "u", "Mode_switch+u", "Mode_switch+s", "s", "Mode_switch+shift+a",
        "Mode_switch+shift+o"},
       "aäöuüßsÄÖ"},
      {"de",
       {{38, {"a", "A", "a", "A", "aring", "Aring"}}},
       {"a", "ISO_Level3_Shift+a", "ISO_Level3_Shift+shift+a", "shift+a"},
       "aåÅA"},
  };
  int row = 0;
  for (const auto& c : cases)
    for (const bool one_go : {false, true}) {
      SCOPED_TRACE(std::string(c.layout) + (one_go ? ", read in one go" : ", as it comes"));
      ASSERT_TRUE(Layout::load(c.layout));
      const std::string ref = "A" + std::to_string(++row);
      u.p.call("selection.set", {{"range", ref}});
      sent(one_go, [&] {
        for (const auto& [keycode, keysyms] : c.bindings) ASSERT_TRUE(rebind(keycode, keysyms));
        std::vector<std::string> args = {"key", "--delay", "40"};
        args.insert(args.end(), c.keys.begin(), c.keys.end());
        args.push_back("Return");
        xdotool(args);
      });
      EXPECT_TRUE(until([&] { return value(ref) == c.typed; })) << value(ref);
    }
}

// Dead keys sent by name (xdotool binds each to a spare key for a moment, as the US
// layout has none): each combines with the next letter, at any pace, as the keys come and
// read in one go, also where the next key is pressed in the dead key's millisecond.
TEST_F(RealKeys, DeadKeysSentByNameCombineWithTheNextLetter) {
  Layout layout;
  ASSERT_TRUE(layout.known());
  ASSERT_TRUE(Layout::load("us"));
  const struct {
    std::vector<std::string> keys;
    const char* typed;
  } texts[] = {
      {{"dead_acute", "e", "dead_grave", "a", "dead_circumflex", "o"}, "éàô"},
      // Letters bound for a moment after a dead key, capitals among them, and others between.
      {{"dead_acute", "y", "dead_acute", "Greek_OMEGA", "dead_circumflex", "o", "Serbian_dje", "dead_tilde", "n",
        "Greek_rho"},
       "ýΏôђñρ"},
      {{"dead_tilde", "N", "dead_grave", "E", "Cyrillic_ZHE"}, "ÑÈЖ"},
  };
  std::string failed;
  int row = 0;
  for (const char* delay : {"0", "12", "40", "80"})
    for (const bool one_go : {false, true})
      for (const auto& t : texts) {
        const std::string ref = "B" + std::to_string(++row);
        failed += entered(ref, t.keys, delay, one_go, t.typed);
      }
  EXPECT_EQ(failed, "");
}

// Dead keys on keys rebound for good while the program runs (`xmodmap -e "keycode 38 = a
// A a A aring Aring" -e "keycode 39 = s S s S eng ENG"` on the German layout): the layout's
// own dead keys and dead keys sent by name combine with them at every level, as with a key
// not rebound; a letter an accent has no entry for keeps the accent before it. At 40 and
// 80 ms a key, as the keys come and read in one go.
TEST_F(RealKeys, DeadKeysCombineWithReboundKeys) {
  Layout layout;
  ASSERT_TRUE(layout.known());
  ASSERT_TRUE(Layout::load("de"));
  ASSERT_TRUE(rebind(38, {"a", "A", "a", "A", "aring", "Aring"}));
  ASSERT_TRUE(rebind(39, {"s", "S", "s", "S", "eng", "ENG"}));
  const struct {
    std::vector<std::string> keys;
    const char* typed;
  } texts[] = {
      {{"w", "dead_grave", "a", "x"}, "wàx"},
      {{"dead_acute", "a", "dead_circumflex", "a", "dead_acute", "shift+a", "dead_acute", "s"}, "áâÁś"},
      // The third level, and a key not rebound.
      {{"dead_acute", "ISO_Level3_Shift+a", "dead_circumflex", "s", "dead_grave", "e"}, "ǻŝè"},
      // Dead keys the German layout lacks, bound to a spare key for a moment.
      {{"dead_belowdot", "a", "dead_tilde", "shift+a"}, "ạÃ"},
      // No entry: the accent alone, then the letter.
      {{"dead_grave", "s", "dead_circumflex", "ISO_Level3_Shift+s"}, "`s^ŋ"},
  };
  std::string failed;
  int row = 0;
  for (const char* delay : {"40", "80"})
    for (const bool one_go : {false, true})
      for (const auto& t : texts) {
        const std::string ref = "D" + std::to_string(++row);
        failed += entered(ref, t.keys, delay, one_go, t.typed);
      }
  EXPECT_EQ(failed, "");
}

// BackSpace and Escape while a dead key's accent waits take back the accent alone: the
// letters before it stay and the next letter comes without it; Tab after it ends the
// entry with the letters typed. On the German, French and Russian layouts, each with a
// key rebound for good, the layout's own dead keys and dead keys sent by name; as the
// keys come and read in one go.
TEST_F(RealKeys, KeysAfterADeadKeyTakeBackTheAccentAlone) {
  Layout layout;
  ASSERT_TRUE(layout.known());
  struct Text {
    std::vector<std::string> keys;
    const char* typed;
  };
  const struct {
    const char* layout;
    std::pair<int, std::vector<std::string>> rebound;
    std::vector<Text> texts;
  } layouts[] = {
      {"de",
       {38, {"a", "A", "a", "A", "aring", "Aring"}},
       {{{"k", "m", "dead_grave", "BackSpace", "z"}, "kmz"},
        {{"w", "dead_acute", "Escape", "a", "dead_circumflex", "BackSpace", "o"}, "wao"},
        {{"f", "i", "dead_grave", "Tab"}, "fi"},
        {{"dead_acute", "BackSpace", "dead_acute", "e", "l"}, "él"}}},
      {"fr",
       {47, {"odiaeresis", "Odiaeresis"}},
       {{{"l", "u", "dead_circumflex", "BackSpace", "e"}, "lue"},
        {{"odiaeresis", "dead_diaeresis", "Escape", "t"}, "öt"},
        {{"p", "dead_circumflex", "Tab"}, "p"},
        {{"dead_circumflex", "Escape", "dead_circumflex", "i", "r"}, "îr"}}},
      {"ru",
       {38, {"Cyrillic_zhe", "Cyrillic_ZHE"}},
       {{{"Cyrillic_de", "Cyrillic_a", "dead_acute", "BackSpace", "Cyrillic_ya"}, "дая"},
        {{"Cyrillic_zhe", "dead_grave", "Escape", "Cyrillic_o"}, "жо"},
        {{"Cyrillic_ve", "Cyrillic_yu", "dead_acute", "Tab"}, "вю"},
        {{"dead_acute", "BackSpace", "dead_acute", "Cyrillic_u", "Cyrillic_es"}, "у́с"}}},
  };
  std::string failed;
  int row = 0;
  for (const auto& l : layouts) {
    ASSERT_TRUE(Layout::load(l.layout));
    ASSERT_TRUE(rebind(l.rebound.first, l.rebound.second));
    for (const bool one_go : {false, true})
      for (const auto& t : l.texts) {
        const std::string ref = "E" + std::to_string(++row);
        if (const std::string miss = entered(ref, t.keys, "40", one_go, t.typed); !miss.empty())
          failed += std::string("\n") + l.layout + ":" + miss;
        // Tab commits before the Return after it moves on: the next entry waits for both.
        const std::string next = (t.keys.back() == "Tab" ? "F" : "E") + std::to_string(row + 1);
        EXPECT_TRUE(until([&] { return u.doc()["selection"] == next; })) << u.doc()["selection"];
      }
  }
  EXPECT_EQ(failed, "");
}

// A click right after fast typing acts in the frame it arrives in: 40 entries typed at
// 10 ms a key, and as soon as the last is in, a click on a ribbon tab opens it, every time.
TEST_F(RealKeys, AClickRightAfterFastTypingActs) {
  auto tab = [&](const std::string& label) { return u.ribbon_tab(label); };
  auto active = [&] {
    const json tabs = u.inspect()["ribbon"]["tabs"];
    for (const auto& t : tabs)
      if (t["active"] == true) return t["label"].get<std::string>();
    return std::string();
  };
  std::vector<std::string> entries = {"key", "--delay", "10"};
  for (int i = 0; i < 40; ++i) {
    entries.push_back("v");
    for (const char digit : std::to_string(i)) entries.emplace_back(1, digit);
    entries.push_back("Return");
  }
  std::string failed;
  for (int round = 0; round < 10; ++round) {
    const std::string target = round % 2 ? "Home" : "Insert";
    const std::string col(1, static_cast<char>('A' + round));
    std::optional<Point> at;
    ASSERT_TRUE(until([&] { return (at = tab(target)).has_value(); }));
    ASSERT_NE(active(), target);
    // The sheet scrolled to keep the last entry in view; the next column's first cell is
    // clicked where it shows once back at the top.
    xdotool({"key", "ctrl+Home"});
    ASSERT_TRUE(until([&] { return u.inspect()["scroll"] == json::array({0, 0}); })) << u.inspect()["scroll"];
    u.click(*u.cell_centre(round, 0));
    ASSERT_TRUE(until([&] { return u.doc()["selection"] == col + "1"; })) << u.doc()["selection"];
    xdotool(entries);
    ASSERT_TRUE(until([&] { return value(col + "40") == "v39"; }, 20s)) << col << "40: " << value(col + "40");
    u.click(*at);
    if (!until([&] { return active() == target; }, 2s)) failed += "\nround " + std::to_string(round) + ": " + active();
  }
  EXPECT_EQ(failed, "");
}

// 300 and 600 letters, each bound to a spare key for a moment, typed while the program is
// stopped and read in one go: the entry holds every letter in its place.
TEST_F(RealKeys, ALongBurstReadInOneGoArrivesWhole) {
  const std::u32string_view pool = U"àáâãäåçèêëìíîïñòóôõöùúûüýÿāăąćčďđēęěğīłńňőœřśşšťůűźżž";
  unsigned state = 11;
  int column = 0;
  for (const int length : {300, 600}) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      core::text::append_utf8(text, pool[(state >> 8) % pool.size()]);
    }
    const std::string ref = std::string(1, static_cast<char>('A' + column++)) + "1";
    u.p.call("selection.set", {{"range", ref}});
    sent(true, [&] {
      xdotool({"type", "--delay", "8", text});
      xdotool({"key", "Return"});
    });
    const bool whole = until([&] { return value(ref) == text; }, 20s);
    const json got = value(ref);
    EXPECT_TRUE(whole) << length << " letters; " << (got.is_string() ? core::text::char_count(got.get<std::string>()) : 0)
                       << " arrived: " << got;
  }
}

// The clipboard's chords read in one go act in their order: a paste after a copy pastes
// what was copied, in the sheet and in a cell's editor, and a cut's text is not lost.
TEST_F(RealKeys, CopyThenPasteReadInOneGoPastesTheCopy) {
  // The sheet: Ctrl+C, Right, Ctrl+V; each copy is a new value, so a paste of the
  // clipboard as it was shows the one before.
  const char* values[] = {"Cell0é", "Zelle1ü", "Ячейка2", "Κελί3"};
  for (int i = 0; i < 4; ++i) {
    const std::string row = std::to_string(i + 1);
    u.p.call("cell.set", {{"cell", "C" + row}, {"input", values[i]}});
    u.p.call("selection.set", {{"range", "C" + row}});
    sent(true, [&] { xdotool({"key", "--delay", "30", "ctrl+c", "Right", "ctrl+v"}); });
    EXPECT_TRUE(until([&] { return value("D" + row) == values[i]; })) << "D" << row << ": " << value("D" + row);
  }

  // A cell's editor: the last two letters selected with Shift+Left, copied and pasted at
  // the end, or cut and pasted at the start; read in one go and as they come.
  struct Case {
    bool one_go;
    bool cut;
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {true, false, "Añob", "Añobob"},  {true, true, "Grüß", "üßGr"},
      {false, false, "Жукв", "Жуквкв"}, {false, true, "Λύκο", "κοΛύ"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string ref = "F" + std::to_string(++row);
    u.p.call("selection.set", {{"range", ref}});
    u.p.call("ui.edit.begin");
    u.p.call("ui.edit.text", {{"text", c.text}});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == c.text; }));
    sent(c.one_go, [&] {
      xdotool({"key", "--delay", "30", "shift+Left", "shift+Left", c.cut ? "ctrl+x" : "ctrl+c", c.cut ? "Home" : "End",
               "ctrl+v", "Return"});
    });
    EXPECT_TRUE(until([&] { return value(ref) == c.written; })) << value(ref);
  }
}

}  // namespace
