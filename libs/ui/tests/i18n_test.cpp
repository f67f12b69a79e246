/*
 * Checks that language tags resolve to a Language, that tr finds a translation or falls back to
 * the English text, and that the translation tables agree with each other. The list from keys() is
 * the yardstick: each table's rows are compared with it index by index, so row order is pinned as
 * well as content. The structural tests compare the marks a translation must carry over, such as
 * placeholders, ellipses and shortcuts, while the later tests pin chosen texts. The current
 * language is kept in a platform::Memory, so a test of it needs only a fresh one.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/i18n.h"
#include "ui/platform/memory.h"

namespace ui::i18n {
namespace {

using L = Language;
// English is left out because its text is the key itself, less everything up to the last bar. A
// new language with a table has to be added here, or the loops over the tables pass it by.
constexpr Language kTranslated[] = {L::Es, L::Zh, L::Ja, L::Ko, L::Ru, L::Pt, L::De, L::Cs, L::Fr};

// Just the part before the first '-', '_' or '.' decides, after blanks around the tag are trimmed
// and with case ignored: " de-AT " becomes "de". The match is on the whole subtag, so "eng" is not
// English, and an empty subtag as in "-fr" gives nothing.
TEST(Language, FromTagReadsThePrimarySubtag) {
  struct Case {
    std::string_view text;
    std::optional<Language> want;
  };
  const Case cases[] = {
      {"pt-BR", L::Pt},       {"pt_PT", L::Pt},          {"zh-Hans-CN", L::Zh}, {"zh_TW", L::Zh},
      {"EN", L::En},          {"ja_JP.UTF-8", L::Ja},    {" de-AT ", L::De},    {"\u00A0cs\t", L::Cs},
      {"Fr", L::Fr},          {"ko", L::Ko},             {"eng", std::nullopt}, {"C", std::nullopt},
      {"POSIX", std::nullopt}, {"-fr", std::nullopt},    {"", std::nullopt},    {"  ", std::nullopt},
      {"it", std::nullopt},   {"C.UTF-8", std::nullopt}, {"d\u00E9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(from_tag(c.text), c.want) << "'" << c.text << "'";
  // The cast relies on the languages being numbered from 0 without gaps. The round trip fails for
  // a language whose own tag from_tag does not know.
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    auto l = static_cast<Language>(i);
    EXPECT_EQ(from_tag(tag(l)), l);
    EXPECT_FALSE(display_name(l).empty());
  }
}

// The whole text, context included, is the key: "Sheet Options|View" and "View" have different
// German texts. When the key is not found, what follows the last bar is shown, so "a|b|c" gives
// "c" and "Save|" gives an empty text although "Save" is a key.
TEST(Language, TrFallsBackToTheEnglishAfterTheLastBar) {
  struct Case {
    Language lang;
    std::string_view text, want;
  };
  const Case cases[] = {
      {L::En, "Options|Save", "Save"},
      {L::Es, "Options|Save", "Guardar"},
      {L::De, "Sheet Options|View", "Anzeige"},
      {L::De, "View", "Ansicht"},
      {L::En, "Paste", "Paste"},
      {L::De, "paste", "paste"},
      {L::Es, "Freeze\nPanes", "Inmovilizar\npaneles"},
      {L::Es, "Freeze Panes", "Inmovilizar paneles"},
      {L::Fr, "a|b|c", "c"},
      {L::En, "|", ""},
      {L::Ja, "Save|", ""},
      {L::Ru, "Options|Save", "Сохранение"},
      {L::Ru, "Save", "Сохранить"},
      {L::Ko, "no such text", "no such text"},
  };
  for (const auto& c : cases) EXPECT_EQ(tr(c.lang, c.text), c.want) << tag(c.lang) << " '" << c.text << "'";
}

// The lifetime of the result depends on the lookup. A miss returns a view into the argument, here
// past the 8 bytes of "Nothing|", so the argument must outlive it; a hit returns table text.
TEST(Language, TrReturnsAViewOfTheArgumentOrOfStaticText) {
  std::string text = "Nothing|here";
  auto shown = tr(L::De, text);
  EXPECT_EQ(shown.data(), text.data() + 8);
  // The temporary string is gone after this statement. The view stays valid only because "Paste"
  // is found in the Japanese table; a missing text would leave it dangling.
  auto a = tr(L::Ja, std::string("Paste"));
  auto b = tr(L::Ja, "Paste");
  EXPECT_EQ(a.data(), b.data());
}

TEST(Language, CurrentLivesInTheWidgetMemory) {
  platform::Memory m;
  EXPECT_EQ(current(m), L::En);
  set_current(m, L::Cs);
  EXPECT_EQ(current(m), L::Cs);
  set_current(m, L::Ja);
  EXPECT_EQ(current(m), L::Ja);
}

// Adding or removing a key changes the total here, and may change the other counts with it.
TEST(TranslationTables, KeysAreUniqueAndOfTheStatedShape) {
  auto ks = keys();
  ASSERT_EQ(ks.size(), 417u);
  std::set<std::string_view> seen(ks.begin(), ks.end());
  EXPECT_EQ(seen.size(), ks.size());
  std::size_t shortest = 1000, longest = 0, two_line = 0, dialogs = 0;
  for (auto k : ks) {
    // Sizes are in UTF-8 bytes, not characters: an ellipsis or a ⌘ counts as three.
    shortest = std::min(shortest, k.size());
    longest = std::max(longest, k.size());
    two_line += k.find('\n') != std::string_view::npos;
    dialogs += k.ends_with("…");
  }
  EXPECT_EQ(shortest, 3u);
  EXPECT_EQ(longest, 84u);
  EXPECT_EQ(two_line, 63u);
  EXPECT_EQ(dialogs, 30u);
}

// Collects each "{...}" with its braces. Sorting lets a translation put the placeholders in
// another order, while duplicates are kept, so one that occurs twice in the key must occur twice
// in the translation.
std::vector<std::string> placeholders(std::string_view s) {
  std::vector<std::string> out;
  // The search resumes just after the opening brace, not after the closing one, so "{a{b}}" would
  // give both "{a{b}" and "{b}".
  for (auto open = s.find('{'); open != std::string_view::npos; open = s.find('{', open + 1)) {
    auto close = s.find('}', open);
    if (close == std::string_view::npos) break;
    out.emplace_back(s.substr(open, close - open + 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The parenthesised glyphs at the end of a shortcut key: " (⌘X)".
std::string_view shortcut(std::string_view s) {
  // "Bold (⌘B)" gives " (⌘B)". Everything to the end of the text is returned, so words after the
  // bracket would count as a difference too.
  auto at = s.rfind(" (\u2318");
  return at == std::string_view::npos ? std::string_view{} : s.substr(at);
}

TEST(TranslationTables, EveryTableTranslatesEveryKeyKeepingItsMarks) {
  auto ks = keys();
  for (Language l : kTranslated) {
    SCOPED_TRACE(std::string(tag(l)));
    auto rs = rows(l);
    // A fatal check, because the loop below indexes rs by the positions of ks.
    ASSERT_EQ(rs.size(), ks.size());
    // These three must break a two-line label where the key has a break; the others may join it,
    // as Japanese does for "Freeze\nPanes".
    bool keeps_breaks = l == L::Es || l == L::De || l == L::Cs;
    bool ideographic = l == L::Zh || l == L::Ja;
    for (std::size_t i = 0; i < ks.size(); ++i) {
      std::string_view key = ks[i], text = rs[i].text;
      SCOPED_TRACE(std::string(key));
      EXPECT_EQ(rs[i].key, key);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(tr(l, key), text);
      // The same address, not just equal text, shows that tr hands out the table's own storage
      // without a copy.
      EXPECT_EQ(text.data(), tr(l, key).data());
      EXPECT_EQ(placeholders(text), placeholders(key));
      // A found text is returned whole, so a bar inside it would be shown to the user.
      EXPECT_EQ(text.find('|'), std::string_view::npos);
      bool two_line = key.find('\n') != std::string_view::npos;
      EXPECT_EQ(text.ends_with("…"), key.ends_with("…"));
      EXPECT_EQ(shortcut(text), shortcut(key));
      if (key.ends_with(".")) {
        EXPECT_TRUE(text.ends_with(ideographic ? "。" : "."));
      }
      // A one-line key must stay on one line in every language.
      if (keeps_breaks || !two_line) {
        EXPECT_EQ(text.find('\n') != std::string_view::npos, two_line);
      }
    }
  }
}

// Calls each table's translate directly, since tr would cover a miss with its English fallback.
// The near misses differ by case, a trailing blank, a cut-off word, a CRLF or one extra full stop.
TEST(TranslationTables, LookupsAreExactAndWhole) {
  const std::string_view misses[] = {"save", "Save ", "Options|save", "", "Ne", "Freeze\r\nPanes",
                                     "Lock the sheet structure so sheets can't be added, moved, renamed or deleted.."};
  for (auto miss : misses) {
    EXPECT_FALSE(es::translate(miss)) << miss;
    EXPECT_FALSE(zh::translate(miss)) << miss;
    EXPECT_FALSE(ja::translate(miss)) << miss;
    EXPECT_FALSE(ko::translate(miss)) << miss;
    EXPECT_FALSE(ru::translate(miss)) << miss;
    EXPECT_FALSE(pt::translate(miss)) << miss;
    EXPECT_FALSE(de::translate(miss)) << miss;
    EXPECT_FALSE(cs::translate(miss)) << miss;
    EXPECT_FALSE(fr::translate(miss)) << miss;
  }
}

// Pairs keys that share their English but not their meaning: German has "Allgemein" for
// "Options|General" and "Standard" for plain "General". Dropping a context from a key would merge
// such texts.
TEST(TranslationTables, TellingRows) {
  struct Row {
    std::string_view key;
    std::string_view es, de, ru, ja, zh;
  };
  const Row rows_[] = {
      {"Options|General", "General", "Allgemein", "Общие", "全般", "常规"},
      {"General", "General", "Standard", "Общий", "標準", "常规"},
      {"Options|Save", "Guardar", "Speichern", "Сохранение", "保存", "保存"},
      {"Save", "Guardar", "Speichern", "Сохранить", "上書き保存", "保存"},
      {"Page Layout|Orientation", "Orientación", "Seitenausrichtung", "Ориентация", "印刷の向き", "纸张方向"},
      {"Orientation", "Orientación", "Ausrichtung", "Ориентация", "方向", "方向"},
      {"Sheet Options|View", "Ver", "Anzeige", "На экране", "画面", "屏幕"},
      {"View", "Vista", "Ansicht", "Вид", "表示", "视图"},
      {"Page {page} of {pages}", "Página {page} de {pages}", "Seite {page} von {pages}", "Страница {page} из {pages}",
       "{page} / {pages} ページ", "第 {page} 页，共 {pages} 页"},
      {"Bold (⌘B)", "Negrita (⌘B)", "Fett (⌘B)", "Полужирный (⌘B)", "太字 (⌘B)", "粗体 (⌘B)"},
      {"AutoSum (⌘⇧T)", "Autosuma (⌘⇧T)", "AutoSumme (⌘⇧T)", "Автосумма (⌘⇧T)", "オート SUM (⌘⇧T)", "自动求和 (⌘⇧T)"},
      {"Freeze\nPanes", "Inmovilizar\npaneles", "Fenster\nfixieren", "Закрепить\nобласти", "ウィンドウ枠の固定", "冻结\n窗格"},
      {"Freeze Panes", "Inmovilizar paneles", "Fenster fixieren", "Закрепить области", "ウィンドウ枠の固定", "冻结窗格"},
      {"Get Data\n(Text/CSV)", "Obtener datos\n(texto/CSV)", "Daten abrufen\n(Text/CSV)", "Получить данные\n(текст/CSV)",
       "データの取得 (テキスト/CSV)", "获取数据\n(文本/CSV)"},
      {"Find…", "Buscar…", "Suchen…", "Найти…", "検索…", "查找…"},
      {"Zoom", "Zoom", "Zoom", "Масштаб", "ズーム", "缩放"},
  };
  for (const auto& r : rows_) {
    SCOPED_TRACE(std::string(r.key));
    EXPECT_EQ(tr(L::Es, r.key), r.es);
    EXPECT_EQ(tr(L::De, r.key), r.de);
    EXPECT_EQ(tr(L::Ru, r.key), r.ru);
    EXPECT_EQ(tr(L::Ja, r.key), r.ja);
    EXPECT_EQ(tr(L::Zh, r.key), r.zh);
  }
  for (Language l : kTranslated) EXPECT_EQ(tr(l, "100%"), l == L::Cs ? "100 %" : "100%") << tag(l);
}

// The File view's path entry, which stands in for a missing file picker, speaks every
// language: each of its texts is a key of every table.
TEST(TranslationTables, ThePathEntrySpeaksEveryLanguage) {
  const std::string_view texts[] = {"No file picker is installed.",
                                    "No file picker could be shown:",
                                    "Type a file name in the folder below, or a whole path.",
                                    "Folder",
                                    "File name",
                                    "Save As|Save",
                                    "Open",
                                    "Only the active sheet's values were written to {}. The workbook itself is not saved.",
                                    "A copy was written to {}. The workbook itself is not saved."};
  // A missing key comes back as the English, so inequality exposes it. It also means that a
  // translation spelled exactly like the English would fail here.
  for (Language l : kTranslated)
    for (std::string_view t : texts) EXPECT_NE(tr(l, t), tr(L::En, t)) << tag(l) << " '" << t << "'";
  // Its button saves under the typed name, which is not the Save that writes over the file.
  EXPECT_EQ(tr(L::Ja, "Save As|Save"), "\u4fdd\u5b58");
}

TEST(TranslationTables, PageNumbersGoInAfterTranslation) {
  // Translation comes first because the key matches only with its placeholders intact. The copy is
  // needed since the view refers to table text that must not be edited.
  std::string s(tr(L::Ja, "Page {page} of {pages}"));
  s.replace(s.find("{page}"), 6, "2");
  s.replace(s.find("{pages}"), 7, "5");
  EXPECT_EQ(s, "2 / 5 ページ");
}

}  // namespace
}  // namespace ui::i18n
