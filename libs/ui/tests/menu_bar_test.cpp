/*
 * Follows a menu choice from the table to its effect. The table's entries carry an identifier and
 * perhaps a shortcut text, parse_shortcut turns that text into a chord, and MenuBar finds the
 * entry for a pressed chord and queues its identifier. serve then empties the queue, lets dispatch
 * turn each identifier into an action, and passes the action to the matching handler. Whether a
 * text box has the focus is passed along, because it changes what the clipboard items do.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/menu_bar.h"
#include "ui/platform/events.h"

namespace ui::menu_bar {
namespace {

namespace p = ui::platform;
using nlohmann::json;

TEST(MenuTable, MenusInOrderWithWellFormedEntries) {
  std::vector<std::string> titles;
  for (const Menu& m : table()) titles.push_back(m.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Insert", "Format", "Tools", "Data",
                                              "Window", "Help"}));
  int themes = 0;
  for (const Menu& m : table()) {
    ASSERT_FALSE(m.entries.empty());
    // A separator at either end would divide nothing, so every menu has to start and end with a
    // real entry.
    EXPECT_FALSE(m.entries.front().separator()) << m.title;
    EXPECT_FALSE(m.entries.back().separator()) << m.title;
    for (const Entry& e : m.entries) {
      if (e.separator()) {
        EXPECT_TRUE(e.id.empty());
        EXPECT_TRUE(e.shortcut.empty());
        continue;
      }
      EXPECT_FALSE(e.id.empty()) << e.label;
      if (!e.shortcut.empty()) {
        // A shortcut text that does not parse could never match a key press, so a typing error in
        // the table shows up here.
        EXPECT_TRUE(parse_shortcut(e.shortcut)) << e.shortcut;
      }
      themes += e.id == "view.theme";
    }
  }
  EXPECT_EQ(themes, 1);
  EXPECT_EQ(app_menu().title, "Tallymor");
  EXPECT_EQ(app_menu().entries.front().id, "dialog:about");
  EXPECT_EQ(app_menu().entries.back().label, "Quit");
  EXPECT_EQ(app_menu().entries.back().id, "app.quit");
}

TEST(MenuTable, ClipboardAndUndoItemsCarryNoShortcut) {
  for (const Menu& m : table())
    for (const Entry& e : m.entries)
      if (e.id == "edit.undo" || e.id == "edit.redo" || e.id == "edit.cut" || e.id == "edit.copy" ||
          e.id == "edit.paste") {
        // With no shortcut in the table, take_shortcuts finds no item for these chords and leaves
        // them in the input, where the grid or a text box can handle them.
        EXPECT_TRUE(e.shortcut.empty()) << e.id;
      }
}

TEST(Shortcut, ParsesModifiersAndKeysForEachPlatform) {
  // Off the Mac CMD stands for Ctrl. In CTRL+CMD+V that key is then already used, so CTRL becomes
  // Alt and the chord stays different from CMD+V. F11 is kF1 + 10, as the function keys are
  // numbered on from F1. A text is refused if it has no key, two keys or an unknown modifier.
  struct Case {
    const char* text;
    bool mac;
    std::optional<Shortcut> want;
  } cases[] = {
      {"CMD+N", false, Shortcut{p::kModCtrl, 'N'}},
      {"CMD+N", true, Shortcut{p::kModSuper, 'N'}},
      {"CMD+SHIFT+S", false, Shortcut{p::kModCtrl | p::kModShift, 'S'}},
      {"CTRL+CMD+V", false, Shortcut{p::kModCtrl | p::kModAlt, 'V'}},
      {"CTRL+CMD+V", true, Shortcut{p::kModCtrl | p::kModSuper, 'V'}},
      {"CMD+ALT+R", false, Shortcut{p::kModCtrl | p::kModAlt, 'R'}},
      {"SHIFT+F11", false, Shortcut{p::kModShift, p::key::kF1 + 10}},
      {"SHIFT+F3", false, Shortcut{p::kModShift, p::key::kF1 + 2}},
      {"CMD+", false, std::nullopt},
      {"CMD+SHIFT", false, std::nullopt},
      {"CMD+N+M", false, std::nullopt},
      {"HYPER+N", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_shortcut(c.text, c.mac), c.want) << c.text << " mac=" << c.mac;
  EXPECT_EQ(shortcut_label(*parse_shortcut("CMD+SHIFT+S")), "Ctrl+Shift+S");
  EXPECT_EQ(shortcut_label(*parse_shortcut("SHIFT+F11")), "Shift+F11");
}

// Tooltips name shortcuts as the menus do: this platform's keys, in the menus' order.
TEST(Shortcut, TextsNameThisPlatformsKeys) {
  // The order of the symbols in the text does not matter: the first two rows give the same result.
  // A key may be one letter, a function key or a word such as Space, and accents and emoji around
  // the shortcut have to survive the replacement.
  const std::pair<const char*, const char*> cases[] = {
      {"Filter (\u2318\u21e7F)", "Filter (Ctrl+Shift+F)"},
      {"Filter (\u21e7\u2318F)", "Filter (Ctrl+Shift+F)"},
      {"Paste (\u2318V)", "Paste (Ctrl+V)"},
      {"Insert Function (\u21e7F3)", "Insert Function (Shift+F3)"},
      {"Search commands (\u2318\u21e7Space)", "Search commands (Ctrl+Shift+Space)"},
      {"Paste Special (\u2303\u2318V)", "Paste Special (Ctrl+Alt+V)"},
      {"Option (\u2325\u21e7K)", "Option (Alt+Shift+K)"},
      {"Couper (\u2318X) \u00e9t\u00e9 \U0001F600", "Couper (Ctrl+X) \u00e9t\u00e9 \U0001F600"},
      {"No shortcut", "No shortcut"},
  };
  for (auto [text, want] : cases) {
    EXPECT_EQ(shortcut_text(text), want) << text;
    // With the second argument true the text is for the Mac and comes back unchanged.
    EXPECT_EQ(shortcut_text(text, true), text);
  }
  // The same order as the menus' labels.
  EXPECT_EQ(shortcut_text("\u2318\u21e7S"), shortcut_label(*parse_shortcut("CMD+SHIFT+S")));
  EXPECT_EQ(shortcut_text("\u2303\u2318V"), shortcut_label(*parse_shortcut("CTRL+CMD+V")));
}

TEST(Shortcut, FindsTheItemOfAChord) {
  MenuBar bar;
  EXPECT_EQ(bar.find_shortcut(p::kModCtrl, 'S'), "file.save");
  EXPECT_EQ(bar.find_shortcut(p::kModCtrl, 'Q'), "app.quit");
  EXPECT_EQ(bar.find_shortcut(p::kModCtrl | p::kModShift, 'S'), "file.saveAs");
  EXPECT_EQ(bar.find_shortcut(p::kModCtrl, 'H'), "dialog:find:replace");
  EXPECT_EQ(bar.find_shortcut(p::kModCtrl | p::kModShift, 'P'), "dialog:commandSearch");
  EXPECT_EQ(bar.find_shortcut(p::kModShift, p::key::kF1 + 10), "home.insertSheet");
  // Undo is in the menus but has no shortcut there, so Ctrl+Z finds no item.
  EXPECT_FALSE(bar.find_shortcut(p::kModCtrl, 'Z'));
}

// Turns an action into text with a prefix for its kind. Parameters are parsed and written out
// again, so spacing and key order do not affect the comparison, and params that are not valid JSON
// make the test fail with an exception. The last branch takes whatever type remains, so a new
// action type needs its own branch above it.
std::string describe(const Action& a) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, TextEditCommand>)
          return "text:" + std::to_string(int(x.kind));
        else if constexpr (std::is_same_v<T, RunCommand>)
          return "run:" + x.id + " " + json::parse(x.params).dump();
        else if constexpr (std::is_same_v<T, OpenDialog>)
          return "dialog:" + x.name + " " + json::parse(x.params).dump();
        else if constexpr (std::is_same_v<T, OpenExternal>)
          return "url:" + x.address;
        else
          return "copy:" + x.id;
      },
      a);
}

TEST(Dispatch, EveryKindOfIdentifier) {
  // text_box says that a text box has the focus. It changes cut, copy and paste into text
  // commands, numbered 0 to 2 in that order; undo, redo and the rest run as before. What follows a
  // dialog's name is read differently for each dialog: find gets a flag, about a tab and saveCopy
  // a format, while goTo ignores it. In an address a later colon belongs to the address.
  struct Case {
    const char* id;
    bool text_box;
    const char* want;
  } cases[] = {
      {"dialog:find", false, R"(dialog:find {})"},
      {"dialog:find:replace", false, R"(dialog:find {"replace":true})"},
      {"dialog:note", false, R"(dialog:comment {"threaded":false})"},
      {"dialog:comment", false, R"(dialog:comment {"threaded":true})"},
      {"dialog:about", false, R"(dialog:about {"tab":""})"},
      {"dialog:about:Contributors", false, R"(dialog:about {"tab":"Contributors"})"},
      {"dialog:backstage:info", false, R"(dialog:backstage {"page":"info"})"},
      {"dialog:saveCopy:csv", false, R"(dialog:saveCopy {"format":"csv"})"},
      {"dialog:saveCopy:html", false, R"(dialog:saveCopy {"format":"html"})"},
      {"dialog:goTo:extra", false, R"(dialog:goTo {})"},
      {"theme:dark", false, R"(run:view.theme {"mode":"dark"})"},
      {"theme:system", true, R"(run:view.theme {"mode":"system"})"},
      {"url:https://x.test/a:b", false, "url:https://x.test/a:b"},
      {"edit.cut", false, "copy:edit.cut"},
      {"edit.copy", false, "copy:edit.copy"},
      {"edit.paste", false, "run:edit.paste {}"},
      {"edit.undo", false, "run:edit.undo {}"},
      {"insert.table", false, "run:insert.table {}"},
      {"edit.cut", true, "text:0"},
      {"edit.copy", true, "text:1"},
      {"edit.paste", true, "text:2"},
      {"edit.undo", true, "run:edit.undo {}"},
      {"edit.redo", true, "run:edit.redo {}"},
      {"file.save", true, "run:file.save {}"},
      // A workbook's row of the Window menu brings it to the front.
      {"window:0", false, R"(run:window.activate {"index":0})"},
      {"window:12", false, R"(run:window.activate {"index":12})"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(dispatch(c.id, c.text_box)), c.want) << c.id;
}

TEST(Dispatch, EveryItemLeadsSomewhere) {
  // Only the theme entry is not an action of its own: it becomes the submenu.
  for (const Menu& m : table())
    for (const Entry& e : m.entries) {
      if (e.separator() || e.id == "view.theme") continue;
      // Dispatching each identifier also parses its parameters in describe, so an entry with
      // malformed ones would fail here.
      auto d = describe(dispatch(e.id, false));
      EXPECT_FALSE(d.starts_with("run:view.theme")) << e.id;
    }
  // Both table items run the same command.
  int tables = 0;
  for (const Menu& m : table())
    for (const Entry& e : m.entries) tables += e.id == "insert.table";
  EXPECT_EQ(tables, 2);
}

TEST(MenuBarState, QueueIsServedOnceInOrder) {
  MenuBar bar;
  bar.choose("file.new");
  bar.choose("edit.undo");
  EXPECT_EQ(bar.take_chosen(), (std::vector<std::string>{"file.new", "edit.undo"}));
  // Taking the queue empties it, so a choice cannot run twice.
  EXPECT_TRUE(bar.take_chosen().empty());
}

TEST(MenuBarState, ExactlyOneThemeCheckFollowsTheSettings) {
  MenuBar bar;
  struct Case {
    // When the system setting is followed, dark has no influence on the check: both such cases
    // tick "system".
    bool system, dark;
    const char* key;
  } cases[] = {{true, true, "system"}, {true, false, "system"}, {false, true, "dark"}, {false, false, "light"}};
  for (const Case& c : cases) {
    bar.sync_checks(c.system, c.dark);
    int n = 0;
    // Adds up the ticks over all theme keys; a leftover tick from the case before would make the
    // sum 2.
    for (auto k : kThemeKeys) n += bar.checked(k);
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(bar.checked(c.key)) << c.key;
  }
  // Unchanged settings change nothing.
  EXPECT_FALSE(bar.sync_checks(false, false));
  // The last case left the light theme ticked, so switching to dark is a real change and is
  // reported.
  EXPECT_TRUE(bar.sync_checks(false, true));
}

TEST(MenuBarState, ServeSendsEachActionToItsHandlerInOrder) {
  MenuBar bar;
  std::vector<std::string> log;
  // All handlers are set here except the one that opens an address, which stays empty on purpose
  // for the url item below.
  Handlers h;
  h.run_or_alert = [&](const std::string& id, const std::string& p) { log.push_back("run " + id + " " + p); };
  h.open_dialog = [&](const std::string& n, const std::string& p) { log.push_back("dialog " + n + " " + p); };
  h.copy_to_clipboard = [&](const std::string& id) { log.push_back("copy " + id); };
  h.text_edit = [&](TextEditCommand::Kind k) { log.push_back("text " + std::to_string(int(k))); };
  for (const char* id : {"edit.undo", "dialog:note", "edit.copy", "url:https://x.test", "theme:light"}) bar.choose(id);
  serve(bar, false, h);  // no opener: the address is dropped quietly
  EXPECT_EQ(log, (std::vector<std::string>{"run edit.undo {}", R"(dialog comment {"threaded":false})",
                                           "copy edit.copy", R"(run view.theme {"mode":"light"})"}));
  log.clear();
  for (const char* id : {"edit.undo", "edit.paste", "edit.redo"}) bar.choose(id);
  // With a text box focused, paste goes to text_edit as number 2, while the two commands around it
  // keep their places in the order.
  serve(bar, true, h);
  // Undo and Redo run as ever: the interface sends them to the editor.
  EXPECT_EQ(log, (std::vector<std::string>{"run edit.undo {}", "text 2", "run edit.redo {}"}));
  log.clear();
  // The queue was emptied by the serve before, so nothing reaches the handlers a second time.
  serve(bar, false, h);
  EXPECT_TRUE(log.empty());
}

TEST(MenuBarState, ShortcutsQueueTheirItemAndLeaveOtherKeys) {
  MenuBar bar;
  p::FrameInput in;
  in.push(p::KeyEvent{'S', p::kModCtrl, true, false});
  in.push(p::KeyEvent{'S', p::kModCtrl, true, true});  // a repeat is taken but not chosen again
  in.push(p::KeyEvent{'S', p::kModCtrl, false, false});
  in.push(p::KeyEvent{'S', 0, true, false});
  in.push(p::KeyEvent{'S', p::kModSuper, true, false});
  take_shortcuts(bar, in);
  EXPECT_EQ(bar.take_chosen(), (std::vector<std::string>{"file.save"}));
  // The release, the plain S and the Super chord are left. The first press and its repeat were
  // removed, though they queued the item just once.
  EXPECT_EQ(in.events.size(), 3u);
  // The same frame read as on the Mac: now the Super chord is the match, and the remaining Ctrl
  // release and plain S choose nothing.
  take_shortcuts(bar, in, true);  // on macOS the Command key
  EXPECT_EQ(bar.take_chosen(), (std::vector<std::string>{"file.save"}));
}

}  // namespace
}  // namespace ui::menu_bar
