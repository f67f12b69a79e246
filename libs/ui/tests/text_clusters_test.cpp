// Editing steps over whole characters as a person sees them (grapheme clusters) in a field
// and in the cell editor alike: the arrows, Home and End, Shift with the arrows, Delete,
// a click and a double click never leave the caret inside a flag, an emoji sequence, a
// keycap, a letter with its accent or marks, or a syllable in jamo. Where a character's
// pieces lie is asked of ICU itself.
#include <gtest/gtest.h>

#include <unicode/ubrk.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/text_edit.h"
#include "ui/sheet_app.h"
#include "ui/widgets/text_field.h"
#include "widgets_test_util.h"

namespace ui {
namespace {

using platform::Event;
using platform::KeyEvent;
using platform::TextEvent;
using platform::Vec2;
namespace key = platform::key;

KeyEvent k(int code, int mods = 0) { return {code, mods, true, false}; }
const int kShift = platform::kModShift;

// The code points where ICU's character boundaries fall in `text`, its start and end included.
std::vector<std::size_t> icu_stops(const std::string& text) {
  std::u16string u16;
  std::vector<std::size_t> cp_of;  // the code point index of each UTF-16 unit
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    const char32_t c = core::text::next_cp(text, i);
    if (c >= 0x10000) {
      u16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      u16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      cp_of.push_back(n);
    } else {
      u16 += static_cast<char16_t>(c);
    }
    cp_of.push_back(n);
  }
  cp_of.push_back(n);
  UErrorCode err = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(u16.data()),
                                 static_cast<int32_t>(u16.size()), &err);
  std::vector<std::size_t> out;
  for (int32_t at = ubrk_first(it); at != UBRK_DONE; at = ubrk_next(it)) out.push_back(cp_of[static_cast<std::size_t>(at)]);
  ubrk_close(it);
  return out;
}

// `text` with `with` put in place of its code points [a, b).
std::string spliced(const std::string& text, std::size_t a, std::size_t b, const std::string& with) {
  const std::size_t from = core::text::byte_offset(text, a), to = core::text::byte_offset(text, b);
  return text.substr(0, from) + with + text.substr(to);
}

// One editor with a text to edit: keys, a press and a release (a double click's second
// when asked), and the text it holds; `x_of` is where a code point stands on screen.
struct FieldRoad {
  widgets::testing::Bench b;
  std::string text;
  widgets::FieldLook look;
  static constexpr const char* kId = "tallymor.test_field";

  explicit FieldRoad(std::string t) : text(std::move(t)) {
    look.width = 400;
    frame({}, Vec2{200, 10}, false, true);  // a click gives the field the keyboard
    frame({k(key::kEnd)});
  }
  void frame(std::vector<Event> events, std::optional<Vec2> at = {}, bool down = false, bool released = false,
             bool twice = false) {
    b.painter.clear();
    b.input.clear();
    for (auto& e : events) b.input.push(std::move(e));
    widgets::Area a = at ? b.pointing(*at, down, released) : b.area();
    a.pointer.double_click = twice;
    widgets::edit_text(a, kId, text, look);
  }
  // approx_width: every code point half the size wide, from 4 points in.
  float x_of(std::size_t cp) const { return 4 + static_cast<float>(cp) * theme::text_font(theme::TextStyle::Body).size / 2; }
  float y() const { return 10; }
  std::string held() const { return text; }
};

struct CellRoad {
  SheetApp app{engine::Session{}, Services{}};
  widgets::testing::Bench b;
  float left = 0;

  explicit CellRoad(const std::string& t) {
    app.session.new_workbook();
    // F2 on a cell holding the text as typed: editing it, the caret at its end.
    app.begin_edit(std::nullopt);
    app.edit->text = t;
    app.edit->caret = core::text::char_count(t);
    frame({});
    if (const auto shown = b.all<platform::TextShape>(); !shown.empty()) left = shown.front().pos.x;
  }
  void frame(std::vector<Event> events, std::optional<Vec2> at = {}, bool down = false, bool released = false,
             bool twice = false) {
    b.painter.clear();
    b.input.clear();
    for (auto& e : events) b.input.push(std::move(e));
    widgets::Area a = at ? b.pointing(*at, down, released, {10, 10}) : b.area({10, 10});
    a.pointer.double_click = twice;
    formula_bar::editor_widget(app, a, formula_bar::kCellEditor, formula_bar::EditorFont{"ui", 13}, false, 300);
  }
  float x_of(std::size_t cp) const { return left + static_cast<float>(cp) * 6.5f; }
  float y() const { return 18; }
  std::string held() const { return app.edit ? app.edit->text : "<no edit>"; }
};

struct Cluster {
  const char* name;
  std::string chars;
  // What Backspace leaves of it: nothing, or its letter with all but the last mark or jamo
  // in scripts whose readers take marks back one by one.
  std::string after_backspace;
};

const Cluster kClusters[] = {
    {"flag", "\U0001F1EB\U0001F1F7", ""},
    {"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", ""},
    {"skin tone", "\U0001F44D\U0001F3FD", ""},
    {"keycap", "1\uFE0F\u20E3", ""},
    {"e with a combining acute", "e\u0301", ""},
    {"Devanagari conjunct", "\u0915\u094D\u0937", "\u0915\u094D"},
    {"Thai letter with a vowel and a tone mark", "\u0E01\u0E35\u0E48", "\u0E01\u0E35"},
    {"Hangul syllable in jamo", "\u1112\u1161\u11AB", "\u1112\u1161"},
};

// Every step of the table over `x` + cluster + `y`: the caret stands only where ICU puts
// a character boundary, and what is deleted or selected is whole characters.
template <class Road>
void steps_over_clusters() {
  for (const auto& c : kClusters) {
    SCOPED_TRACE(c.name);
    const std::string text = "x" + c.chars + "y";
    const std::vector<std::size_t> stops = icu_stops(text);  // 0, 1, …, the cluster's end, the end
    const std::size_t last = stops.size() - 1;
    auto with_bar_at = [&](std::size_t cp) { return spliced(text, cp, cp, "|"); };
    auto run = [&](std::vector<Event> keys) {
      Road r(text);
      keys.push_back(TextEvent{"|"});
      r.frame(std::move(keys));
      return r.held();
    };
    std::vector<Event> keys;
    for (std::size_t j = 1; j <= last; ++j) {
      keys.push_back(k(key::kLeft));
      EXPECT_EQ(run(keys), with_bar_at(stops[last - j])) << j << " Left";
    }
    keys = {k(key::kHome)};
    for (std::size_t j = 1; j <= last; ++j) {
      keys.push_back(k(key::kRight));
      EXPECT_EQ(run(keys), with_bar_at(stops[j])) << j << " Right";
    }
    EXPECT_EQ(run({k(key::kLeft), k(key::kHome), k(key::kEnd)}), with_bar_at(stops[last])) << "Home, End";
    EXPECT_EQ(run({k(key::kHome), k(key::kRight), k(key::kRight, kShift)}), spliced(text, 1, stops[2], "|"))
        << "Shift+Right";
    EXPECT_EQ(run({k(key::kLeft, kShift), k(key::kLeft, kShift)}), spliced(text, stops[last - 2], stops[last], "|"))
        << "Shift+Left";
    EXPECT_EQ(run({k(key::kHome), k(key::kRight), k(key::kDelete)}), spliced(text, 1, stops[2], "|")) << "Delete";
    {
      Road r(text);
      r.frame({k(key::kLeft), k(key::kBackspace)});
      EXPECT_EQ(r.held(), "x" + c.after_backspace + "y") << "Backspace";
    }
    // A press on each code point of the cluster puts the caret at one of its edges.
    const std::size_t n = core::text::char_count(text);
    for (std::size_t cp = 1; cp + 1 < n; ++cp) {
      Road r(text);
      const Vec2 at{r.x_of(cp) + 1, r.y()};
      r.frame({}, at, true);
      r.frame({}, at, false, true);
      r.frame({TextEvent{"|"}});
      bool at_an_edge = false;
      for (std::size_t s : stops) at_an_edge = at_an_edge || r.held() == with_bar_at(s);
      EXPECT_TRUE(at_an_edge) << "a click at code point " << cp << ": " << r.held();
    }
    // A double click on it selects it whole between the words around it.
    {
      const std::string words = "one " + c.chars + " two";
      Road r(words);
      const Vec2 at{r.x_of(5) + 1, r.y()};
      r.frame({}, at, true);
      r.frame({}, at, false, true);
      r.frame({}, at, true);
      r.frame({}, at, false, true, true);
      r.frame({TextEvent{"|"}});
      EXPECT_EQ(r.held(), "one | two") << "double click";
    }
  }
}

TEST(TextClusters, FieldStepsOverWholeCharacters) { steps_over_clusters<FieldRoad>(); }
TEST(TextClusters, CellEditorStepsOverWholeCharacters) { steps_over_clusters<CellRoad>(); }

// Typed a code point at a time, as the keys of the reported faults came.
template <class Road>
void typed_then_edited() {
  struct Case {
    const char* typed;
    std::vector<Event> keys;
    const char* held;
  };
  const Case cases[] = {
      {"a\U0001F1EB\U0001F1F7b", {k(key::kLeft), k(key::kBackspace)}, "ab"},
      {"c\U0001F468\u200D\U0001F469d", {k(key::kLeft), k(key::kBackspace)}, "cd"},
      {"x\U0001F44D\U0001F3FDy", {k(key::kHome), k(key::kRight), k(key::kDelete)}, "xy"},
      {"ab\U0001F468\u200D\U0001F469\u200D\U0001F467cd",
       {k(key::kLeft), k(key::kLeft), k(key::kLeft), TextEvent{"X"}},
       "abX\U0001F468\u200D\U0001F469\u200D\U0001F467cd"},
      {"x\U0001F1EB\U0001F1F7", {k(key::kBackspace)}, "x"},
      {"ae\u0301z", {k(key::kLeft), k(key::kLeft), TextEvent{"Q"}}, "aQe\u0301z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    for (const bool one_go : {false, true}) {
      Road fresh("");
      std::vector<Event> all;
      for (std::size_t i = 0; i < std::string_view(c.typed).size();) {
        const std::size_t from = i;
        core::text::next_cp(c.typed, i);
        all.push_back(TextEvent{std::string(c.typed).substr(from, i - from)});
      }
      all.insert(all.end(), c.keys.begin(), c.keys.end());
      if (one_go) {
        fresh.frame(all);
      } else {
        for (auto& e : all) fresh.frame({e});
      }
      EXPECT_EQ(fresh.held(), c.held) << (one_go ? "in one frame" : "a frame a key");
    }
  }
}

TEST(TextClusters, FieldKeepsCharactersWholeAsTyped) { typed_then_edited<FieldRoad>(); }
TEST(TextClusters, CellEditorKeepsCharactersWholeAsTyped) { typed_then_edited<CellRoad>(); }

TEST(TextClusters, DoubleClickSelectsTheWordUnderThePointer) {
  // A code point is clicked twice; the typed G replaces what was selected.
  struct Case {
    const char* text;
    std::size_t cp;
    const char* held;
  } cases[] = {
      {"alpha beta gamma", 0, "G beta gamma"},
      {"alpha beta gamma", 3, "G beta gamma"},
      {"alpha beta gamma", 12, "alpha beta G"},
      {"alpha beta gamma", 15, "alpha beta G"},
      {"alpha beta gamma", 16, "alpha beta G"},  // past the last letter
      {"alpha   beta", 6, "alphaGbeta"},       // the blanks between two words
      {"x = sum(a1, b22)", 12, "x = sum(a1, G)"},
      {"caf\u00e9 na\u0308ive", 7, "caf\u00e9 G"},
  };
  for (const auto& c : cases) {
    auto twice = [&](auto&& r) {
      const Vec2 at{r.x_of(c.cp) + 1, r.y()};
      r.frame({}, at, true);
      r.frame({}, at, false, true);
      r.frame({}, at, true);
      r.frame({}, at, false, true, true);
      r.frame({TextEvent{"G"}});
      return r.held();
    };
    EXPECT_EQ(twice(FieldRoad(c.text)), c.held) << "field: " << c.text << " at " << c.cp;
    EXPECT_EQ(twice(CellRoad(c.text)), c.held) << "cell editor: " << c.text << " at " << c.cp;
  }
}

}  // namespace
}  // namespace ui
