// Spelling and thesaurus: checking the texts of a range against the system word list
// and the user's own words, suggestions, changing a misspelt word, related words.
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "cmd/spelling_parts.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/workbook.h"

namespace engine::cmd::spelling {

namespace {
namespace spelling_detail {

using Json = nlohmann::json;
using core::value::Value;

// Returned by spelling_cmd when the word set is empty; thesaurus answers with an empty list in
// that case instead.
constexpr std::string_view kNoDictionary =
    "No dictionary is available on this system (Tallymor uses the system word list).";
// Tried in this order by load_word_list, which stops at the first file it can use; the lists are
// not merged.
constexpr std::array<std::string_view, 3> kPaths = {"/usr/share/dict/words", "/usr/share/dict/american-english",
                                                    "/usr/share/dict/british-english"};
// Order does not matter: word_ok accepts a word as soon as one suffix leaves a known stem, and
// otherwise tries them all.
constexpr std::array<std::string_view, 8> kSuffixes = {"s", "es", "ed", "ing", "ly", "er", "ers", "'s"};
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kMaxLines = 2'000'000;
// Tested after each cell rather than each word, so a cell is always reported whole and the list
// can end somewhat above this number.
constexpr std::size_t kMaxIssues = 500;
// The comments in spelling_parts.h repeat this limit and the next one as 6 and 20; change them
// together.
constexpr std::size_t kMaxSuggestions = 6;
constexpr std::size_t kMaxRelated = 20;

// std::isalpha is defined only for unsigned char values and EOF, so code points from 0x80 up go to
// the Unicode test instead. Digits are not word characters: "abc123" holds the word "abc".
bool word_char(char32_t c) { return c == U'\'' || (c < 0x80 ? std::isalpha(int(c)) != 0 : core::text::is_alphabetic(c)); }

struct Word {
  std::size_t begin;  // byte offsets in the cell's text, apostrophes at the ends excluded
  std::size_t end;
};

// The words of a text: maximal runs of letters and apostrophes, without apostrophes at their ends.
std::vector<Word> words_of(std::string_view text) {
  // One pass with `start` as the only state: kNone between words, else the byte where the current
  // run began. For "don't 'go'" the result is {0, 5} and {7, 9}: the inner apostrophe stays, the
  // quotes around "go" are trimmed.
  std::vector<Word> out;
  std::size_t i = 0;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t start = kNone;
  auto close = [&](std::size_t end) {
    std::size_t b = start, e = end;
    while (b < e && text[b] == '\'') ++b;
    while (e > b && text[e - 1] == '\'') --e;
    // A run made up only of apostrophes shrinks to nothing here and is dropped.
    if (b < e) out.push_back({b, e});
    start = kNone;
  };
  while (i < text.size()) {
    // next_cp moves `i` past the character, so its start is kept first; it serves as the start of
    // a run or as the end of the one before it.
    const std::size_t at = i;
    const char32_t c = core::text::next_cp(text, i);
    if (word_char(c)) {
      if (start == kNone) start = at;
    } else if (start != kNone) {
      close(at);
    }
  }
  // A word that reaches the end of the text has no following character to close it.
  if (start != kNone) close(text.size());
  return out;
}

// True for an empty word. An apostrophe is not an uppercase letter, so "DON'T" does not count as
// all upper and is still looked up.
bool all_upper(std::string_view word) {
  std::size_t i = 0;
  while (i < word.size())
    if (!core::text::is_uppercase(core::text::next_cp(word, i))) return false;
  return true;
}

bool starts_upper(std::string_view word) {
  if (word.empty()) return false;
  std::size_t i = 0;
  const char32_t c = core::text::next_cp(word, i);
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && core::text::is_uppercase(c));
}

// Whether a word is reported: long enough, not an acronym, ASCII, and not known.
bool checked(std::string_view word) {
  // Applied before the dictionary lookup, which the caller does with word_ok. "a" (one character),
  // "NASA" (all upper) and "café" (not ASCII) are passed over without being reported. suggestions
  // relies on the ASCII part, as it edits the word byte by byte.
  return core::text::char_count(word) >= 2 && !all_upper(word) && core::text::is_ascii(word);
}

// A file that can't be opened gives the same empty string as an empty file, which is why
// load_word_list opens a probe of its own first.
std::string read_whole(std::string_view path) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  return std::move(buf).str();
}

// Whole words only: the bytes around the match are not part of a word.
std::optional<std::size_t> find_word(std::string_view text, std::string_view word, std::size_t from) {
  // An empty word would match everywhere with length 0, and replace_words would then never move
  // forward.
  if (word.empty()) return std::nullopt;
  // Bytes are compared exactly, so "Teh" is not found when looking for "teh". In "concat cat",
  // "cat" matches at 3, is refused because of the "n" before it, and is then accepted at 7.
  for (std::size_t at = text.find(word, from); at != std::string_view::npos; at = text.find(word, at + 1)) {
    bool left = true, right = true;
    if (at > 0) {
      // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the previous
      // character, so that next_cp decodes a whole one.
      std::size_t b = at - 1;
      while (b > 0 && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
      std::size_t j = b;
      left = !word_char(core::text::next_cp(text, j));
    }
    if (at + word.size() < text.size()) {
      std::size_t j = at + word.size();
      right = !word_char(core::text::next_cp(text, j));
    }
    if (left && right) return at;
  }
  return std::nullopt;
}

// Copies the gaps between matches and puts `to` in place of each match. With `all` false only the
// first goes: "teh cat, teh dog" becomes "the cat, teh dog".
std::string replace_words(std::string_view text, std::string_view word, std::string_view to, bool all) {
  std::string out;
  std::size_t from = 0;
  while (auto at = find_word(text, word, from)) {
    out.append(text.substr(from, *at - from));
    out.append(to);
    // Searching goes on in the original text after the match, so a `to` that contains `word` is
    // not replaced again. The whole text is passed each time because find_word looks at the
    // character before `from` too.
    from = *at + word.size();
    if (!all) break;
  }
  out.append(text.substr(from));
  return out;
}

// The corrected text stays text: nothing is re-typed into a number or a formula.
model::cell::Cell text_cell(std::string_view text, model::style::StyleId style) {
  bool cut = false;
  // A correction that leaves no text stores an empty value instead of an empty string; the cell
  // keeps its style either way.
  return model::cell::Cell(text.empty() ? Value() : Value::text(edit::cell_text(text, cut)), {}, style);
}

std::expected<Json, EngineError> spelling_cmd(Session& session, const Json& params) {
  const WordSet& words = dictionary();
  if (words.empty()) return std::unexpected(EngineError::msg(std::string(kNoDictionary)));
  auto si = target_sheet(session, params);
  if (!si) return std::unexpected(si.error());
  const DocState& doc = session.docs[session.active];
  const auto* sheet = doc.workbook->sheet(*si);
  if (!sheet) return std::unexpected(EngineError::msg("no such sheet"));
  RangeRef range;
  // The range is chosen in three steps: the first of the ranges given in `range`, else the used
  // range of the sheet, else the active cell when the sheet has none.
  if (str_param(params, "range")) {
    auto ranges = target_ranges(session, params);
    if (!ranges) return std::unexpected(ranges.error());
    range = ranges->empty() ? RangeRef{} : ranges->front();
  } else if (auto used = sheet->used_range()) {
    range = *used;
  } else {
    range = RangeRef::cell(doc.selection.active);
  }
  const auto& user = session.prefs.user_dictionary;
  Json issues = Json::array();
  for (auto item : sheet->cells.iter_range(range)) {
    // Only typed text is checked; a formula is skipped even when its result is text, since the
    // word would have to be changed in the formula.
    if (!range.contains(item.pos) || item.cell.formula || !item.cell.value.is_text()) continue;
    const std::string_view text = item.cell.value.as_text();
    for (const Word& w : words_of(text)) {
      const std::string_view word = text.substr(w.begin, w.end - w.begin);
      // The cheap filter runs first, then the dictionary and the user's words. suggestions tries
      // many candidates, so it is left for words that failed both.
      if (!checked(word) || word_ok(words, user, word)) continue;
      issues.push_back(Json{{"cell", item.pos.a1()}, {"suggestions", suggestions(words, word)}, {"word", word}});
    }
    if (issues.size() >= kMaxIssues) break;
  }
  const bool done = issues.empty();
  return Json{{"done", done}, {"issues", std::move(issues)}};
}

std::expected<Json, EngineError> add_word(Session& session, const Json& params) {
  auto word = str_param(params, "word");
  if (!word) return std::unexpected(bad("review.addToDictionary", "missing `word`"));
  // The list sits in the session's preferences, not in a workbook, so an added word counts for
  // every document checked in this session. A word that differs only in ASCII case is not added
  // twice, and the call still succeeds.
  auto& user = session.prefs.user_dictionary;
  if (std::none_of(user.begin(), user.end(), [&](const std::string& u) { return core::text::iequals_ascii(u, *word); }))
    user.emplace_back(*word);
  return Json();
}

std::expected<Json, EngineError> change(Session& session, const Json& params) {
  auto word = str_param(params, "word");
  if (!word) return std::unexpected(bad("review.changeSpelling", "missing `word`"));
  auto to = str_param(params, "to");
  if (!to) return std::unexpected(bad("review.changeSpelling", "missing `to`"));
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const std::size_t si = session.docs[session.active].workbook->active_sheet;
  // A missing `all` takes the single-cell path below, which needs `cell`; with `all` true, `cell`
  // is not read. Both paths write to the active sheet.
  if (bool_param(params, "all") == true) {
    auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<std::uint64_t, EngineError> {
      auto sp = ctx.sheet_mut(si);
      if (!sp) return std::unexpected(sp.error());
      // Writes are collected first and applied after the loop, because set_cell would change the
      // cell store while it is being iterated and while `text` still points into it.
      std::vector<std::pair<CellRef, model::cell::Cell>> writes;
      for (auto item : (*sp)->cells.iter()) {
        if (item.cell.formula || !item.cell.value.is_text()) continue;
        const std::string_view text = item.cell.value.as_text();
        if (!find_word(text, *word, 0)) continue;
        writes.emplace_back(item.pos, text_cell(replace_words(text, *word, *to, true), item.cell.style));
      }
      for (auto& [at, cell] : writes) {
        (*sp)->set_cell(at, std::move(cell));
        // The commit in transaction.cpp recalculates and refits row heights from ctx.changed; a
        // write not listed there would leave dependent formulas with old results.
        ctx.changed.emplace_back(si, at);
      }
      // The caller gets this as `replaced`: it counts cells, not words, so a cell with the word
      // three times adds 1.
      return writes.size();
    });
    if (!done) return std::unexpected(done.error());
    return Json{{"replaced", *done}};
  }
  auto cell = cell_param(session, params, "cell");
  if (!cell) return std::unexpected(cell.error());
  if (!*cell) return std::unexpected(bad("review.changeSpelling", "missing `cell`"));
  const CellRef at = **cell;
  // Points into the workbook that the commit below replaces, so it must not be used after the
  // transaction; `next` is a copy of its own.
  const auto* c = session.docs[session.active].workbook->sheet(si)->cells.get(at);
  if (!c || c->formula || !c->value.is_text())
    return std::unexpected(EngineError::msg(fmt::format("There's no text to change in {}.", at.a1())));
  const std::string next = replace_words(c->value.as_text(), *word, *to, false);
  // When the word isn't in the cell, no transaction is started and the unchanged text is returned
  // as a success.
  if (next != c->value.as_text()) {
    auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      auto sp = ctx.sheet_mut(si);
      if (!sp) return std::unexpected(sp.error());
      (*sp)->set_cell(at, text_cell(next, (*sp)->style_id(at)));
      ctx.changed.emplace_back(si, at);
      return {};
    });
    if (!done) return std::unexpected(done.error());
  }
  return Json{{"cell", at.a1()}, {"value", next}};
}

std::expected<Json, EngineError> thesaurus(Session&, const Json& params) {
  // A missing `word` becomes an empty one, for which related returns an empty list rather than an
  // error.
  return Json(related(dictionary(), str_param(params, "word").value_or("")));
}

constexpr std::string_view kProofing = "Proofing";

// The ids of the two editing commands are repeated in the bad() calls of add_word and change, so a
// rename has to touch both places.
constexpr CommandSpec kSpecs[] = {
    {"F7", "review.spelling", "Spelling", menu("Review", kProofing),
     "{range?, sheet?} \u2192 misspelled words with cells and suggestions", has_doc, spelling_cmd, false, false},
    {std::nullopt, "review.addToDictionary", "Add to Dictionary", menu(), "{word}", has_doc, add_word, true, false},
    {std::nullopt, "review.changeSpelling", "Change", menu(), "{cell, word, to, all?: bool}", has_doc, change, true,
     true},
    {std::nullopt, "review.thesaurus", "Thesaurus", menu("Review", kProofing),
     "{word} \u2192 related words (words sharing the stem in the dictionary)", has_doc, thesaurus, false, false},
};

}  // namespace spelling_detail
}  // namespace

std::span<const CommandSpec> specs() { return spelling_detail::kSpecs; }

// Each line is cut from the front of `text`, up to kMaxLines; blank and repeated lines count
// towards that limit.
WordSet parse_word_list(std::string_view text) {
  WordSet out;
  std::size_t lines = 0;
  while (lines < spelling_detail::kMaxLines) {
    const std::size_t nl = text.find('\n');
    out.insert(core::text::to_lower(core::text::trim(text.substr(0, nl))));
    ++lines;
    // Stops at a last line without a newline, and also after a newline that ends the text, so
    // "a\nb\n" gives two lines and not an empty third.
    if (nl == std::string_view::npos || nl + 1 == text.size()) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

WordSet load_word_list(std::span<const std::string_view> paths) {
  for (std::string_view path : paths) {
    std::ifstream probe{std::string(path), std::ios::binary};
    if (!probe) continue;
    const std::string text = spelling_detail::read_whole(path);
    // A file in another encoding is passed over and the next path gets its turn; its bytes would
    // not match the UTF-8 words of cells.
    if (!core::text::valid_utf8(text)) continue;
    return parse_word_list(text);
  }
  return {};
}

const WordSet& dictionary() {
  // An empty result is kept as well, so a word list installed later is seen only after a restart.
  static const WordSet words = load_word_list(spelling_detail::kPaths);  // once, on first use
  return words;
}

bool word_ok(const WordSet& words, const std::vector<std::string>& user, std::string_view word) {
  const std::string lower = core::text::to_lower(word);
  if (words.contains(lower)) return true;
  // The user's words are compared whole, ignoring ASCII case; the suffix rules below apply to the
  // dictionary only.
  if (std::any_of(user.begin(), user.end(), [&](const std::string& u) { return core::text::iequals_ascii(u, word); }))
    return true;
  const std::string_view l = lower;
  for (std::string_view suffix : spelling_detail::kSuffixes) {
    // The stem must keep at least 3 bytes, so "using" is not accepted by way of "us". ends_with
    // comes first, which keeps the subtraction from wrapping below zero.
    if (!l.ends_with(suffix) || l.size() - suffix.size() < 3) continue;
    const std::string stem(l.substr(0, l.size() - suffix.size()));
    // The added "e" covers stems that lose it: "baked" gives "bak", then "bake".
    if (words.contains(stem) || words.contains(stem + "e")) return true;
  }
  // Covers a "y" that turned into "ies": "tries" gives "tr", then "try".
  return l.size() >= 3 && l.ends_with("ies") && words.contains(std::string(l.substr(0, l.size() - 3)) + "y");
}

// Builds every word one step away by deleting, swapping neighbours, replacing or inserting a
// letter, and keeps those in the set. A word of n letters has 54n + 25 candidates, 187 for "teh",
// each a single hash lookup.
std::vector<std::string> suggestions(const WordSet& words, std::string_view word) {
  const std::string w = core::text::ascii_lower(word);
  std::vector<std::string> found;
  auto consider = [&](std::string candidate) {
    if (words.contains(candidate)) found.push_back(std::move(candidate));
  };
  // Runs one past the last letter, because there is also a place to insert after it; the other
  // three edits need a letter at `i`.
  for (std::size_t i = 0; i <= w.size(); ++i) {
    if (i < w.size()) {
      consider(w.substr(0, i) + w.substr(i + 1));
      if (i + 1 < w.size()) {
        std::string swapped = w;
        std::swap(swapped[i], swapped[i + 1]);
        consider(std::move(swapped));
      }
      for (char c : spelling_detail::kAlphabet) {
        std::string replaced = w;
        replaced[i] = c;
        consider(std::move(replaced));
      }
    }
    for (char c : spelling_detail::kAlphabet) consider(w.substr(0, i) + c + w.substr(i));
  }
  // Different edits can give the same word, as when either of two equal letters is deleted; unique
  // removes only neighbours, so sorting comes first. The cut below therefore keeps the first six
  // by alphabet, not the likeliest.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (found.size() > spelling_detail::kMaxSuggestions) found.resize(spelling_detail::kMaxSuggestions);
  // Candidates are lower case, so only the first letter is raised to match: "Teh" gets "The".
  if (spelling_detail::starts_upper(word))
    for (auto& s : found) {
      std::size_t i = 0;
      const char32_t first = core::text::next_cp(s, i);
      std::string up;
      core::text::append_upper(up, first);
      s = up + s.substr(i);
    }
  return found;
}

std::vector<std::string> related(const WordSet& words, std::string_view word) {
  const std::string lower = core::text::to_lower(word);
  if (lower.size() <= 2) return {};
  const std::size_t n = core::text::char_count(lower);
  // Drops the last two characters but keeps at least 3: "running" is looked up by "runni", "happy"
  // by "hap". The test on `n` keeps the unsigned subtraction from wrapping.
  const std::size_t stem_chars = std::max<std::size_t>(3, n >= 2 ? n - 2 : 0);
  const std::string_view stem = std::string_view(lower).substr(0, core::text::byte_offset(lower, stem_chars));
  std::vector<std::string> out;
  // A scan of the whole set, since a hash set can't be searched by prefix. For "happy" the length
  // limit is 9 bytes, so "happily" stays and "happenstance" does not.
  for (const auto& w : words)
    if (w.starts_with(stem) && w != lower && w.size() <= lower.size() + 4) out.push_back(w);
  // The set has no order of its own; sorting before the cut makes the same words come back each
  // time.
  std::sort(out.begin(), out.end());
  if (out.size() > spelling_detail::kMaxRelated) out.resize(spelling_detail::kMaxRelated);
  return out;
}

}  // namespace engine::cmd::spelling
