/*
 * Covers the two settings files, prefs.json for the session's preferences and ui.json for the
 * interface state, from their text form to the disk. What write_prefs and write_ui_state produce
 * must be taken back by read_prefs and read_ui_state; load and save connect these to a SheetApp
 * and a folder. A file that is refused leaves the defaults in place and does not affect the other
 * one. The folder itself comes from the environment through config_dir.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "prefs.h"
#include "test_util.h"
#include "ui/sheet_app.h"

namespace tallymor::prefs {
namespace {

namespace fs = std::filesystem;
using ui::i18n::Language;

using tallymor_test::TempDir;

// An empty session without services is enough, as these tests use only the app's state and
// preferences.
ui::SheetApp make_app() { return ui::SheetApp(engine::Session{}, ui::Services{}); }

TEST(PrefsFiles, DefaultFormsExactly) {
  // Compares the whole text, which fixes the key order, the indent, the missing final line end and
  // the spelling 11.0 instead of 11.
  EXPECT_EQ(write_prefs(engine::Prefs{}),
            "{\n  \"enterDirection\": \"down\",\n  \"autocomplete\": true,\n  \"userName\": \"Tallymor User\",\n"
            "  \"defaultFont\": \"Calibri\",\n  \"defaultFontSize\": 11.0,\n  \"sheetsInNewWorkbook\": 1,\n"
            "  \"r1c1\": false,\n  \"userDictionary\": [],\n  \"formulaBar\": true\n}");
  ui::UiState s;
  // The quote, the backslash, the line end and the control character 1 each need an escape of
  // their own.
  s.recent = {"/a \"b\".xlsx", "C:\\x\n\x01"};
  s.language = Language::De;
  EXPECT_EQ(write_ui_state(s),
            "{\n  \"dark\": false,\n  \"systemTheme\": false,\n  \"ribbonTab\": \"Home\",\n  \"ribbonCollapsed\": false,\n"
            "  \"formulaBarExpanded\": false,\n  \"statusBar\": true,\n  \"animations\": true,\n  \"recent\": [\n"
            "    \"/a \\\"b\\\".xlsx\",\n    \"C:\\\\x\\n\\u0001\"\n  ],\n  \"language\": \"de\",\n"
            "  \"interfaceScale\": 100\n}");
}

TEST(PrefsFiles, RoundTrip) {
  engine::Prefs p;
  p.user_name = "Zoë \"Z\"";
  // 10.5 has an exact binary form, so the comparison below does not depend on rounding.
  p.default_font_size = 10.5f;
  p.sheets_in_new_workbook = 3;
  p.user_dictionary = {"colour", "ñandú"};
  p.r1c1 = true;
  auto back = read_prefs(write_prefs(p));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, p);

  ui::UiState s;
  s.dark = true;
  s.ribbon_tab = "Data";
  s.recent = {"/x.xlsx"};
  s.language = Language::Ja;
  s.interface_scale = 125;
  auto sb = read_ui_state(write_ui_state(s));
  ASSERT_TRUE(sb.has_value()) << sb.error();
  EXPECT_EQ(*sb, s);
}

TEST(PrefsFiles, NeverWritesWhatTheReaderRefuses) {
  // JSON cannot express NaN or infinity. A null in their place would make read_prefs refuse the
  // whole file, and the user name would be lost along with the size; instead the size comes back
  // as the default 11.
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    engine::Prefs p;
    p.default_font_size = bad;
    p.user_name = "kept";
    std::string text = write_prefs(p);
    EXPECT_EQ(text.find("null"), std::string::npos);
    auto back = read_prefs(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->user_name, "kept");
    EXPECT_EQ(back->default_font_size, 11.0f);
  }
  engine::Prefs p;
  p.default_font_size = 0.1f;
  // The text must come from the float itself: widened to double first, 0.1f would print as
  // 0.10000000149011612.
  EXPECT_NE(write_prefs(p).find("\"defaultFontSize\": 0.1,"), std::string::npos);  // shortest form
  p.default_font_size = 12;
  EXPECT_NE(write_prefs(p).find("\"defaultFontSize\": 12.0,"), std::string::npos);
}

TEST(PrefsFiles, PrefsReadingEdges) {
  // Unknown keys are skipped whatever they hold, but the text must still be valid JSON, and even
  // an unknown key may not appear twice. sheetsInNewWorkbook goes by spelling: 2.0 is refused
  // although it is whole, while 18446744073709551615, the largest 64-bit value, passes.
  // defaultFontSize takes a number written either way, but neither null nor a string.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {" \n{\"r1c1\": true}\t\r\n", true},
      {"{\"defaultFontSize\": 12}", true},
      {"{\"unknown\": {\"a\": [1, {\"b\": null}]}}", true},
      {"{\"Dark\": 5}", true},
      {"{\"sheetsInNewWorkbook\": 2.0}", false},
      {"{\"sheetsInNewWorkbook\": 2e0}", false},
      {"{\"sheetsInNewWorkbook\": -1}", false},
      {"{\"sheetsInNewWorkbook\": 18446744073709551615}", true},
      {"{\"defaultFontSize\": null}", false},
      {"{\"defaultFontSize\": \"11\"}", false},
      {"{\"autocomplete\": 1}", false},
      {"{\"userName\": null}", false},
      {"{\"userDictionary\": [\"a\", 1]}", false},
      {"{\"userDictionary\": \"a\"}", false},
      {"{\"r1c1\": true, \"r1c1\": false}", false},
      {"{\"x\": 1, \"x\": 2}", false},
      {"{} {}", false},
      {"{}x", false},
      {"[]", false},
      {"5", false},
      {"null", false},
      {"", false},
      {"{\"unknown\": [1,]}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_prefs(c.text).has_value(), c.ok) << c.text;
  auto p = read_prefs("{\"defaultFontSize\": 12, \"sheetsInNewWorkbook\": 4, \"userName\": \"A\"}");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->default_font_size, 12.0f);
  EXPECT_EQ(p->sheets_in_new_workbook, 4u);
  EXPECT_EQ(p->user_name, "A");
  EXPECT_EQ(p->enter_direction, "down");  // missing keys keep their defaults
}

TEST(PrefsFiles, UiStateLenientMembers) {
  // A number is rounded and then held between 75 and 200: 150.5 gives 151, 500 gives 200 and -3
  // gives 75. Any other type gives the default 100 and does not make the file unreadable.
  struct Case {
    const char* scale;
    int want;
  } scales[] = {{"74.5", 75}, {"150.5", 151}, {"500", 200}, {"-3", 75}, {"120", 120},
                {"\"120\"", 100}, {"true", 100}, {"null", 100}, {"[]", 100}, {"{}", 100}};
  for (auto c : scales) {
    auto s = read_ui_state(std::string("{\"interfaceScale\": ") + c.scale + "}");
    ASSERT_TRUE(s.has_value()) << c.scale;
    EXPECT_EQ(s->interface_scale, c.want) << c.scale;
  }
  // The language is lenient too: a wrong type gives English, and the region in pt-BR is ignored.
  // The members dark and recent are strict, so a wrong type there refuses the whole file.
  EXPECT_EQ(read_ui_state("{\"language\": 5}")->language, Language::En);
  EXPECT_EQ(read_ui_state("{\"language\": \"pt-BR\"}")->language, Language::Pt);
  EXPECT_FALSE(read_ui_state("{\"dark\": \"yes\"}").has_value());
  EXPECT_FALSE(read_ui_state("{\"recent\": [null]}").has_value());
  auto only_dark = read_ui_state("{\"dark\": true}");
  ASSERT_TRUE(only_dark.has_value());
  EXPECT_TRUE(only_dark->dark);
  // A file without this key reads as false, whereas load turns the system theme on when there is
  // no file at all.
  EXPECT_FALSE(only_dark->system_theme);
  EXPECT_EQ(only_dark->ribbon_tab, "Home");
}

TEST(PrefsLoad, LanguagePrecedenceAndMalformedFiles) {
  TempDir dir;
  struct Case {
    const char* ui_json;  // nullptr: no file
    // Taken from ui.json if the file is accepted and names a known language, otherwise the De that
    // is passed to load.
    Language want;
    // True where ui.json is missing or refused, false where it was read but lacks the key.
    bool system_theme;
    bool dark;
  } cases[] = {
      {nullptr, Language::De, true, false},
      {"{\"language\": \"ja\"}", Language::Ja, false, false},
      {"{\"language\": \"pt-BR\"}", Language::Pt, false, false},
      {"{\"language\": \"xx\"}", Language::De, false, false},
      {"{\"language\": 5}", Language::De, false, false},
      {"{\"language\": null, \"dark\": true}", Language::De, false, true},
      {"{\"dark\": \"yes\", \"language\": \"ja\"}", Language::De, true, false},  // malformed: start-up defaults
  };
  for (const auto& c : cases) {
    // Clears what the previous round wrote. Removing a file that does not exist is not an error,
    // so the first round passes as well.
    fs::remove(dir.path / "ui.json");
    if (c.ui_json) dir.write("ui.json", c.ui_json);
    dir.write("prefs.json", "{\"userName\": \"Kim\"}");
    auto app = make_app();
    load(app, dir.path, Language::De);
    EXPECT_EQ(app.state.language, c.want) << (c.ui_json ? c.ui_json : "none");
    EXPECT_EQ(app.state.system_theme, c.system_theme) << (c.ui_json ? c.ui_json : "none");
    EXPECT_EQ(app.state.dark, c.dark);
    EXPECT_EQ(app.session.prefs.user_name, "Kim");  // prefs.json is read whatever ui.json held
  }
  // The repeated key makes the file malformed, so neither name is taken. ui.json is still the
  // refused one from the last round and no language is passed in, which leaves English.
  dir.write("prefs.json", "{\"userName\": \"Kim\", \"userName\": \"Lee\"}");
  auto app = make_app();
  load(app, dir.path, std::nullopt);
  EXPECT_EQ(app.session.prefs, engine::Prefs{});
  EXPECT_EQ(app.state.language, Language::En);
  auto none = make_app();
  // Without a folder there is nothing to read, so the start-up defaults apply together with the
  // language passed in.
  load(none, std::nullopt, Language::Fr);
  EXPECT_EQ(none.state.language, Language::Fr);
  EXPECT_TRUE(none.state.system_theme);
}

TEST(PrefsSave, WritesBothFilesThroughATemporaryFile) {
  TempDir dir;
  auto app = make_app();
  app.state.recent.assign(30, "/r.xlsx");
  app.session.prefs.user_dictionary = {"teh"};
  // Neither a nor b exists yet, so save has to create both levels.
  fs::path folder = dir.path / "a" / "b";
  save(app, folder);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"prefs.json", "ui.json"}));  // no temporary file left
  std::string text = tallymor_test::slurp(folder / "ui.json");
  auto back = read_ui_state(text);
  ASSERT_TRUE(back.has_value());
  // The list of recent files is stored in full; save does not shorten it.
  EXPECT_EQ(back->recent.size(), 30u);
  EXPECT_TRUE(text.ends_with("}"));
}

TEST(PrefsSave, FailureKeepsTheOldFileAndTheOtherFileIsWritten) {
  TempDir dir;
  dir.write("ui.json", "old");
  // A directory under the target name makes the write of prefs.json fail, while ui.json next to it
  // stays writable.
  fs::create_directory(dir.path / "prefs.json");  // cannot be replaced by a file
  auto app = make_app();
  save(app, dir.path);
  // The failure with prefs.json must not stop ui.json from being replaced.
  EXPECT_EQ(dir.read("ui.json"), write_ui_state(app.state));
  EXPECT_TRUE(fs::is_directory(dir.path / "prefs.json"));
  auto r = write_file_atomically(dir.path / "prefs.json", "{}");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with((dir.path / "prefs.json").string()));
  // Neither the failed save nor the direct call may leave its temporary file behind.
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(ConfigDir, FollowsXdgThenHome) {
  // Puts the variable back when the test ends, even after a failed assertion, so that later tests
  // in this process see the old environment.
  struct Env {
    const char* name;
    std::optional<std::string> old;
    Env(const char* n) : name(n) {
      // Copied, since the pointer from getenv may not survive a later setenv. An empty optional
      // means the variable was not set, which differs from set but empty, and the destructor then
      // unsets it.
      if (const char* v = std::getenv(n)) old = v;
    }
    ~Env() {
      if (old) ::setenv(name, old->c_str(), 1); else ::unsetenv(name);
    }
  } xdg("XDG_CONFIG_HOME"), home("HOME");
  ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(config_dir(), fs::path("/x/cfg/tallymor"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and HOME is used
  // in its place.
  EXPECT_EQ(config_dir(), fs::path("/home/u/.config/tallymor"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "", 1);
  // An empty HOME still counts as set and gives a relative path; with HOME unset as well there is
  // no folder at all.
  EXPECT_EQ(config_dir(), fs::path(".config/tallymor"));
  ::unsetenv("HOME");
  EXPECT_EQ(config_dir(), std::nullopt);
}

}  // namespace
}  // namespace tallymor::prefs
