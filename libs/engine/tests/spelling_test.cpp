/*
 * Checks the spelling commands at two levels. The first tests call the word functions directly on
 * small hand-made sets, so their exact results do not depend on the machine. The later tests run
 * the review commands through an Agent on real cells and use the system word list, so they are
 * skipped when that list is empty and mostly check properties that hold for any reasonable list.
 * Corrections and added words change the Agent's workbook and preferences, so the order of calls
 * inside such a test matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "cmd/spelling_parts.h"
#include "test_util.h"

namespace spelling_test {

using engine::cmd::spelling::WordSet;
using engine_test::Agent;
using engine_test::json;
using Words = std::vector<std::string>;

// Entries are trimmed and lowercased, and both line endings are accepted. The input with a blank
// line yields an empty word in the set, so callers cannot assume that all entries have letters. A
// last line without a newline still counts.
TEST(SpellingWords, ParseWordList) {
  EXPECT_EQ(engine::cmd::spelling::parse_word_list("Apple\r\n  banana \r\n\r\nCHERRY\r\n"),
            (WordSet{"apple", "banana", "", "cherry"}));
  EXPECT_EQ(engine::cmd::spelling::parse_word_list("one\ntwo"), (WordSet{"one", "two"}));
}

TEST(SpellingWords, LoadTakesTheFirstReadableUtf8List) {
  // The process id in the directory name keeps test runs that happen at the same time from
  // deleting each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("tallymor_spell_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string bad = (dir / "bad").string(), good = (dir / "good").string(), other = (dir / "other").string();
  // The byte E9 starts a multi-byte sequence in UTF-8, but a newline follows, so the file is
  // invalid. It must be passed over as a whole, not loaded in part.
  std::ofstream(bad, std::ios::binary) << "caf\xe9\n";
  std::ofstream(good, std::ios::binary) << "Good\n";
  std::ofstream(other, std::ios::binary) << "other\n";
  const std::string missing = (dir / "missing").string();
  // The order is the point: the missing and the invalid file are skipped, the third is taken and
  // the fourth is not merged in. The views point into the named strings above, which must outlive
  // the array.
  const std::array<std::string_view, 4> paths{missing, bad, good, other};
  EXPECT_EQ(engine::cmd::spelling::load_word_list(paths), (WordSet{"good"}));
  const std::array<std::string_view, 1> none{missing};
  EXPECT_TRUE(engine::cmd::spelling::load_word_list(none).empty());
  // The checks above are EXPECT and not ASSERT, so a failure still reaches this clean-up.
  std::filesystem::remove_all(dir);
}

// A word passes if it is listed or if removing a common ending leads to a listed word: "baking"
// needs its e restored to give "bake", and "cities" turns ies into y for "city". "ats" fails
// although "at" is listed, while "cats" passes, so very short stems do not count. User words match
// in any case but take no endings, which is why "ZORBLATS" fails.
TEST(SpellingWords, WordRules) {
  const WordSet words{"walk", "bake", "city", "cat", "at", "run"};
  const Words user{"Zorblat"};
  struct Case {
    std::string word;
    bool ok;
  };
  const Case cases[] = {
      {"walk", true},   {"Walked", true},  {"baking", true}, {"cities", true}, {"cats", true},
      {"cat's", true},  {"ats", false},    {"zorblat", true}, {"ZORBLATS", false}, {"runly", true},
      {"walkz", false}, {"ies", false},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::cmd::spelling::word_ok(words, user, c.word), c.ok) << c.word;
}

TEST(SpellingWords, Suggestions) {
  const WordSet words{"the", "tea", "ten", "tech", "eh", "te", "tee", "teeth", "zzz"};
  // Six words are one edit from "teh": dropping a letter gives "eh" and "te", replacing one gives
  // "tea", "tee" and "ten", and adding one gives "tech". Swapping letters to get "the" counts as
  // further away, so it is left out here, yet it is offered below when the set holds nothing
  // closer. A capital first letter carries over to the suggestions.
  EXPECT_EQ(engine::cmd::spelling::suggestions(words, "teh"), (Words{"eh", "te", "tea", "tech", "tee", "ten"}));
  EXPECT_EQ(engine::cmd::spelling::suggestions(words, "Teh"), (Words{"Eh", "Te", "Tea", "Tech", "Tee", "Ten"}));
  EXPECT_EQ(engine::cmd::spelling::suggestions(WordSet{"the"}, "Teh"), (Words{"The"}));
  EXPECT_TRUE(engine::cmd::spelling::suggestions(words, "qqqqq").empty());
}

TEST(SpellingWords, Related) {
  const WordSet words{"run", "runs", "rune", "running", "runner", "runnings", "runningly", "ran", "bearings", "bearing",
                      "bear"};
  // Four letters give the stem "run", and the word itself is left out. Length is limited too:
  // "runnings" with eight letters is in, "runningly" with nine is out. The two-letter query below
  // is too short to yield anything.
  EXPECT_EQ(engine::cmd::spelling::related(words, "Runs"), (Words{"run", "rune", "runner", "running", "runnings"}));
  EXPECT_TRUE(engine::cmd::spelling::related(words, "ru").empty());
  // Eight letters: a six-letter stem.
  EXPECT_EQ(engine::cmd::spelling::related(words, "bearingz"), (Words{"bearing", "bearings"}));
}

// Skipping in SetUp keeps the test body from running. Each test gets its own Agent, so cells and
// added words do not leak from one test into the next.
class Spelling : public ::testing::Test {
 protected:
  void SetUp() override {
    if (engine::cmd::spelling::dictionary().empty()) GTEST_SKIP() << "no system word list";
  }
  Agent a;
};

TEST_F(Spelling, ChecksOnlyTypedTextWords) {
  // Only "Teh" may be reported. The other cells hold capitals, a digit, an accent, a hyphen, a
  // single letter, quotes, a number and a boolean, none of which may raise an issue. A6 shows
  // misspelled text, but as the result of a formula, so it is not checked.
  a.ok("range.setValues", {{"range", "A1"},
                           {"values", json::parse(R"([["Teh cat"],["NASA x2 caf\u00e9 e-mail I"],[12],[true],
                                                      ["don't 'walk' walked cities"]])")}});
  a.ok("cell.set", {{"cell", "A6"}, {"input", "=\"Teh qzxv\""}});
  const json r = a.ok("review.spelling");
  EXPECT_EQ(r["done"], false);
  ASSERT_EQ(r["issues"].size(), 1u) << r.dump();
  const json& issue = r["issues"][0];
  EXPECT_EQ(issue["cell"], "A1");
  EXPECT_EQ(issue["word"], "Teh");
  // The suggestions depend on the installed word list, so just their shape is tested: at most six,
  // sorted, and capitalised like "Teh".
  const auto sugg = issue["suggestions"].get<Words>();
  EXPECT_LE(sugg.size(), 6u);
  EXPECT_TRUE(std::is_sorted(sugg.begin(), sugg.end()));
  for (const auto& s : sugg) EXPECT_TRUE(s[0] >= 'A' && s[0] <= 'Z') << s;
  // One issue per occurrence, in scanning order; a range narrows the scan.
  a.ok("cell.set", {{"cell", "B1"}, {"input", "qzxv qzxv"}});
  EXPECT_EQ(a.ok("review.spelling")["issues"].size(), 3u);
  EXPECT_EQ(a.ok("review.spelling", {{"range", "B1:B9"}})["issues"].size(), 2u);
  EXPECT_EQ(a.ok("review.spelling", {{"range", "A2:A5"}}), (json{{"done", true}, {"issues", json::array()}}));
}

TEST_F(Spelling, UserDictionary) {
  a.ok("cell.set", {{"cell", "A1"}, {"input", "qzxvish QZXVish"}});
  EXPECT_EQ(a.ok("review.spelling")["issues"].size(), 2u);
  // The two spellings differ only in case, so the second call adds nothing and the first spelling
  // is kept. That one entry then clears both occurrences in A1.
  a.ok("review.addToDictionary", {{"word", "QzxVish"}});
  a.ok("review.addToDictionary", {{"word", "qzxvish"}});
  EXPECT_EQ(a.session.prefs.user_dictionary, (Words{"QzxVish"}));
  EXPECT_EQ(a.ok("review.spelling")["done"], true);
  EXPECT_EQ(a.fails("review.addToDictionary", {{"word", 3}}),
            "invalid parameters for `review.addToDictionary`: missing `word`");
}

TEST_F(Spelling, ChangeReplacesWholeWordsAsText) {
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse(R"([["teh teh tehx"],["Teh teh"],["teh"]])")}});
  // Without `all`, only the first match changes. The second "teh" stays, and so does "tehx",
  // because the match must be a whole word.
  EXPECT_EQ(a.ok("review.changeSpelling", {{"cell", "A1"}, {"word", "teh"}, {"to", "the"}}),
            (json{{"cell", "A1"}, {"value", "the teh tehx"}}));
  // The correction is stored as text, never re-typed.
  a.ok("review.changeSpelling", {{"cell", "A3"}, {"word", "teh"}, {"to", "007"}});
  EXPECT_EQ(a.value("A3"), core::value::Value::text("007"));
  // A1 still has one "teh" and A2 has one; "Teh" is left alone because matching is case-sensitive,
  // and A3 was changed above. That makes two. The "=1" must land as text, so A2 may not gain a
  // formula.
  EXPECT_EQ(a.ok("review.changeSpelling", {{"word", "teh"}, {"to", "=1"}, {"all", true}}), (json{{"replaced", 2}}));
  EXPECT_EQ(a.value("A1").display(), "the =1 tehx");
  EXPECT_EQ(a.value("A2").display(), "Teh =1");
  EXPECT_FALSE(a.cell("A2")->formula);
  a.ok("edit.undo");
  EXPECT_EQ(a.value("A2").display(), "Teh teh");
  // The row with `all` set to "yes" shows that only a real boolean selects the whole sheet;
  // otherwise the command works on one cell and asks for it.
  struct Case {
    json params;
    std::string error;
  };
  const Case cases[] = {
      {{{"cell", "A1"}, {"to", "x"}}, "invalid parameters for `review.changeSpelling`: missing `word`"},
      {{{"cell", "A1"}, {"word", "x"}}, "invalid parameters for `review.changeSpelling`: missing `to`"},
      {{{"word", "x"}, {"to", "y"}, {"all", "yes"}}, "invalid parameters for `review.changeSpelling`: missing `cell`"},
      {{{"cell", "C9"}, {"word", "x"}, {"to", "y"}}, "There's no text to change in C9."},
  };
  for (const auto& c : cases) EXPECT_EQ(a.fails("review.changeSpelling", c.params), c.error) << c.params.dump();
}

TEST_F(Spelling, Thesaurus) {
  // A word that is too short and a value that is not text both give an empty list, not an error.
  EXPECT_EQ(a.ok("review.thesaurus", {{"word", "ab"}}), json::array());
  EXPECT_EQ(a.ok("review.thesaurus", {{"word", 5}}), json::array());
  const auto words = a.ok("review.thesaurus", {{"word", "walk"}}).get<Words>();
  EXPECT_LE(words.size(), 20u);
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  // For the four-letter "walk" the stem is "wal" and the longest result has eight letters. The
  // word itself is never among its own results.
  for (const auto& w : words) {
    EXPECT_EQ(w.substr(0, 3), "wal");
    EXPECT_NE(w, "walk");
    EXPECT_LE(w.size(), 8u);
  }
}

}  // namespace spelling_test
