/*
 * Holds the text logic of editing one cell: what counts as a formula, where a reference may be
 * inserted, which function the caret is in, and what to propose as completion. The caret is
 * counted in characters, while spans and searches use UTF-8 byte offsets, so methods convert with
 * caret_byte() on the way in and char_count() on the way out. insert_ref records the bytes it
 * wrote in `pointed`, and the next call replaces them only while the caret still stands at their
 * end. update_autocomplete builds the list that accept_autocomplete then reads, so text and caret
 * must not change in between. formula_refs finds the references that cycle_anchors rewrites.
 */
#include "ui/formula_bar/edit_state.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "core/text.h"
#include "formula/lexer.h"
#include "model/sheet.h"

namespace ui::editor {
namespace {

bool is_name_char(char c) noexcept {
  // The cast matters: std::isalnum is undefined for a negative char. The 0x80 test keeps bytes of
  // multi-byte characters out of names whatever the C locale says.
  auto u = static_cast<unsigned char>(c);
  return (u < 0x80 && std::isalnum(u)) || c == '.' || c == '_';
}

// True where a UTF-8 character starts, that is, where the byte is not of the form 10xxxxxx.
// Offsets at or past the end also count as boundaries.
bool is_boundary(std::string_view s, std::size_t at) noexcept {
  return at == 0 || at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

// The start of the function-name word that ends at `end`.
std::size_t word_start(std::string_view s, std::size_t end) noexcept {
  std::size_t i = end;
  while (i > 0 && is_name_char(s[i - 1])) --i;
  return i;
}

// The code point before byte `at` and its start.
char32_t prev_cp(std::string_view s, std::size_t& at) noexcept {
  // Needs `at` above zero: the loop steps back before it tests, so zero would wrap around.
  std::size_t i = at;
  do --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80);
  at = i;
  std::size_t j = i;
  return core::text::next_cp(s, j);
}

bool precedes_reference(char32_t c) noexcept {
  constexpr std::u32string_view kChars = U"&(*+,-/:;<=>^{";
  return kChars.find(c) != std::u32string_view::npos;
}

// A word token that is one whole A1 cell.
std::optional<core::addr::CellRef> whole_cell(std::string_view word) {
  // Text left over after the address, as in "A1_x", means the word is not a reference.
  auto p = core::addr::parse_a1_prefix(word);
  if (!p || !p->rest.empty()) return std::nullopt;
  return core::addr::CellRef{p->row, p->col};
}

// A sheet name as written in a Sheet token, doubled quotes made single.
std::string unquoted(std::string_view name, bool escaped) {
  if (!escaped) return std::string(name);
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    out += name[i];
    // The first quote of a pair has been copied and the second is skipped, so "It''s" becomes
    // "It's".
    if (name[i] == '\'' && i + 1 < name.size() && name[i + 1] == '\'') ++i;
  }
  return out;
}

// Drops "$" and raises ASCII letters, so "$a$1" and "A1" give the same key and share a colour.
std::string colour_key(std::string_view span) {
  std::string key;
  key.reserve(span.size());
  for (char c : span)
    if (c != '$') key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return key;
}

// One end of a reference with its anchors turned one step further.
std::string cycle_part(std::string_view part) {
  std::string out;
  // The sheet prefix is copied untouched. The search runs from the right because a quoted sheet
  // name may itself hold "!".
  if (auto bang = part.rfind('!'); bang != std::string_view::npos) {
    out.assign(part.substr(0, bang + 1));
    part.remove_prefix(bang + 1);
  }
  bool col_abs = !part.empty() && part[0] == '$';
  std::string bare;
  for (char c : part)
    if (c != '$') bare += c;
  std::size_t letters = 0;
  while (letters < bare.size() && std::isalpha(static_cast<unsigned char>(bare[letters]))) ++letters;
  std::string col = bare.substr(0, letters), row = bare.substr(letters);
  // Index in `part` just after the column letters, counting a leading "$". In "$A$1" it is 2,
  // where the row's "$" stands; in "$A1" it is also 2 but finds "1", so the row is relative.
  std::size_t col_end = (col_abs ? 1 : 0) + letters;
  bool row_abs = col_end < part.size() && part[col_end] == '$';
  // Whole columns or rows have one anchor only, which toggles.
  if (row.empty()) return out + (col_abs ? "" : "$") + col;
  if (col.empty()) return out + (col_abs || row_abs ? "" : "$") + row;
  // The four states follow one another in a ring: A1, $A$1, A$1, $A1, then A1 again.
  if (!col_abs && !row_abs) return out + "$" + col + "$" + row;
  if (col_abs && row_abs) return out + col + "$" + row;
  if (row_abs) return out + "$" + col + row;
  return out + col + row;
}

}  // namespace

bool is_formula_text(std::string_view t) noexcept {
  if (t.empty()) return false;
  if (t[0] == '=') return true;
  if (t[0] == '+') return t.size() > 1;
  // A minus before a digit is taken as a negative number, so "-5" is plain text while "-A1" is a
  // formula. A lone sign is not a formula yet.
  if (t[0] == '-') return t.size() > 1 && !(t[1] >= '0' && t[1] <= '9');
  return false;
}

bool EditState::is_formula() const noexcept { return is_formula_text(text); }

std::size_t EditState::caret_byte() const noexcept { return core::text::byte_offset(text, caret); }

std::string_view EditState::completion_rest() const noexcept {
  if (!completion || completion->size() <= text.size()) return {};
  std::string_view c = *completion;
  // Proposals are matched without regard to case, so typed text and proposal may differ in byte
  // length. A cut that would fall inside a character shows nothing.
  if ((static_cast<unsigned char>(c[text.size()]) & 0xC0) == 0x80) return {};
  return c.substr(text.size());
}

// Acts only while a suffix is showing, nothing is selected and the caret is at the end. The result
// tells the caller whether a proposal was dropped.
bool EditState::decline_completion() noexcept {
  if (completion_rest().empty() || anchor || caret_byte() < text.size()) return false;
  completion.reset();
  return true;
}

bool EditState::can_point() const {
  if (!is_formula()) return false;
  std::size_t at = caret_byte();
  // A reference just pointed at can be replaced by another, although the character before the
  // caret is then part of that reference.
  if (pointed && pointed->second == at) return true;
  // Blanks are skipped and the first other character decides: "=SUM( " can take a reference, "=A1
  // " cannot.
  while (at > 0) {
    char32_t c = prev_cp(text, at);
    if (core::text::is_white_space(c)) continue;
    return precedes_reference(c);
  }
  return false;
}

void EditState::insert_ref(std::string_view reference) {
  std::size_t c = caret_byte();
  // With "=A1", `pointed` at bytes 1 to 3 and the caret at 3, inserting "B22" gives "=B22" and
  // moves `pointed` to 1 to 4. Without a pointed span ending at the caret, start equals c and the
  // text is purely inserted.
  std::size_t start = pointed && pointed->second == c ? pointed->first : c;
  // Replacing from or to the middle of a character would leave broken UTF-8.
  if (start > c || !is_boundary(text, start) || !is_boundary(text, c)) return;
  text.replace(start, c - start, reference);
  pointed = Span{start, start + reference.size()};
  point_corner.reset();  // the caller that stretches sets it again
  caret = core::text::char_count(std::string_view(text).substr(0, start + reference.size()));
  caret_dirty = true;
}

// Scans backwards from the caret to the nearest parenthesis still open, counting separators
// outside closed groups. In "=IF(SUM(A1,B1),C1" with the caret at the end, the comma before C1
// counts, the one inside SUM is skipped at depth 1, and the result is IF with argument index 1.
std::optional<std::pair<std::string, std::size_t>> EditState::current_function() const {
  if (!is_formula()) return std::nullopt;
  std::size_t end = core::text::byte_offset(text, caret);
  if (!is_boundary(text, end)) return std::nullopt;
  const char sep = spanish ? ';' : ',';
  // Signed: a "[" or "{" with nothing open after it drives the depth below zero.
  long depth = 0;
  std::size_t args = 0;
  bool quoted = false;
  for (std::size_t i = end; i-- > 0;) {
    char c = text[i];
    // A doubled quote inside a string toggles twice and so leaves the state as it was.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == ')' || c == ']' || c == '}') {
      ++depth;
    } else if (c == '[' || c == '{' || (c == '(' && depth > 0)) {
      if (--depth < 0) return std::nullopt;
    } else if (c == '(') {
      std::string name = core::text::ascii_upper(std::string_view(text).substr(word_start(text, i), i - word_start(text, i)));
      if (name.empty()) return std::nullopt;
      return std::pair{std::move(name), args};
    } else if (c == sep && depth == 0) {
      ++args;
    }
  }
  return std::nullopt;
}

// `names` must be in upper case, since the word before the caret is raised before comparing.
// Candidates keep the order of `names` up to kMaxCandidates.
void EditState::update_autocomplete(std::span<const std::string> names) {
  candidates.clear();
  if (is_formula()) {
    std::size_t end = caret_byte();
    std::size_t start = word_start(text, end);
    std::string word = core::text::ascii_upper(std::string_view(text).substr(start, end - start));
    if (!word.empty() && !(word[0] >= '0' && word[0] <= '9')) {
      for (const auto& n : names) {
        if (n.starts_with(word)) candidates.push_back(n);
        if (candidates.size() == kMaxCandidates) break;
      }
      // A single candidate equal to the typed word has nothing to add, so no list is offered.
      if (candidates.size() == 1 && candidates[0] == word) candidates.clear();
    }
  }
  // The highlight keeps its index while the list shrinks, but is held inside it.
  selected = candidates.empty() ? 0 : std::min(selected, candidates.size() - 1);
}

bool EditState::accept_autocomplete() {
  // Also covers an empty list, as `selected` is then never below the size.
  if (selected >= candidates.size()) return false;
  std::size_t end = caret_byte();
  std::size_t start = word_start(text, end);
  // With "=1+su" and SUM selected, bytes 3 to 5 are replaced, giving "=1+SUM(" with the caret
  // after the parenthesis.
  std::string name = candidates[selected] + "(";
  text.replace(start, end - start, name);
  caret = core::text::char_count(std::string_view(text).substr(0, start + name.size()));
  candidates.clear();
  selected = 0;
  caret_dirty = true;
  return true;
}

bool EditState::cycle_anchors() {
  std::size_t at = caret_byte();
  for (const auto& r : formula_refs(text)) {
    // Both ends are inclusive, so a caret just before or just after a reference still picks it.
    if (r.start > at || at > r.end) continue;
    std::string_view span = std::string_view(text).substr(r.start, r.end - r.start);
    // A sheet name may hold ":"; split only after its "!".
    std::size_t body = span.rfind('!');
    body = body == std::string_view::npos ? 0 : body + 1;
    std::string out;
    std::size_t from = 0;
    // Each end of a range turns on its own: "Sheet1!A1:B2" becomes "Sheet1!$A$1:$B$2". The first
    // piece starts at zero and so carries the sheet prefix along.
    for (std::size_t colon = span.find(':', body);; colon = span.find(':', from)) {
      if (!out.empty()) out += ':';
      out += cycle_part(span.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
      if (colon == std::string_view::npos) break;
      from = colon + 1;
    }
    text.replace(r.start, r.end - r.start, out);
    caret = core::text::char_count(std::string_view(text).substr(0, r.start + out.size()));
    // The old byte span no longer fits the rewritten text, and a reference inserted next must not
    // replace this one.
    pointed.reset();
    focus_request = caret_dirty = true;
    return true;
  }
  return false;
}

std::vector<FormulaRef> formula_refs(std::string_view text) {
  std::vector<FormulaRef> out;
  // Tokens are read without the leading sign, so `skip` is added back to turn their offsets into
  // offsets of `text`.
  std::size_t skip = !text.empty() && (text[0] == '=' || text[0] == '+') ? 1 : 0;
  std::string_view body = text.substr(skip);
  // Spans only: a long formula is scanned on every keystroke.
  thread_local std::vector<formula::lexer::TokenSpan> t;
  // Text that does not tokenize, such as a half-typed formula, yields no references.
  if (formula::lexer::token_spans(body, false, t)) return out;
  using formula::lexer::TokKind;
  std::unordered_map<std::string, std::uint8_t> colours;
  auto word = [&](std::size_t i) -> std::optional<core::addr::CellRef> {
    if (i >= t.size() || t[i].kind != TokKind::Word) return std::nullopt;
    return whole_cell(body.substr(t[i].start, t[i].end - t[i].start));
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::size_t first = i, w = i;
    std::optional<std::string> sheet;
    if (t[i].kind == TokKind::Sheet) {
      sheet = unquoted(t[i].text, t[i].escaped);
      w = i + 1;
    }
    auto a = word(w);
    if (!a) continue;
    core::addr::RangeRef range{*a, *a};
    std::size_t last = w;
    // The second cell must follow the operator without a gap. If it is not a whole cell, the first
    // stands as a reference by itself.
    if (w + 2 < t.size() && (t[w + 1].kind == TokKind::Colon || t[w + 1].kind == TokKind::Trim) &&
        t[w + 2].start == t[w + 1].end) {
      if (auto b = word(w + 2)) {
        // Corners are put in order, so B3:A1 covers the same range as A1:B3, while the text span
        // keeps what was typed.
        range = {{std::min(a->row, b->row), std::min(a->col, b->col)}, {std::max(a->row, b->row), std::max(a->col, b->col)}};
        last = w + 2;
      }
    }
    FormulaRef r{skip + t[first].start, skip + t[last].end, range, std::move(sheet), 0};
    auto key = colour_key(text.substr(r.start, r.end - r.start));
    // The size is read before the insertion, so new keys get 0, 1, 2 and so on, and the ninth
    // distinct one starts again at 0.
    auto [it, fresh] = colours.try_emplace(std::move(key), static_cast<std::uint8_t>(colours.size() % 8));
    r.colour = it->second;
    out.push_back(std::move(r));
    i = last;
  }
  return out;
}

std::optional<std::string> column_completion(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col,
                                             std::string_view typed) {
  if (typed.empty() || typed[0] == '=') return std::nullopt;
  // Entries made up only of digits, "-" and "." are numbers or dates in the making and get no
  // proposal.
  if (std::all_of(typed.begin(), typed.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }))
    return std::nullopt;
  std::string prefix = core::text::to_lower(typed);
  std::optional<std::string> found;
  bool ambiguous = false;
  // False at the first empty cell.
  auto visit = [&](std::uint32_t r) {
    auto v = sheet.value({r, col});
    if (v.is_empty()) return false;
    // Numbers and other values that are not text offer nothing, but they do not end the run of
    // filled cells.
    if (!v.is_text()) return true;
    std::string_view s = v.as_text();
    if (s.size() <= typed.size() || !core::text::to_lower(s).starts_with(prefix)) return true;
    if (!found)
      found = std::string(s);
    else if (!core::text::iequals_ascii(*found, s))
      ambiguous = true;
    return true;
  };
  // Both walks step before they look, so the edited row itself is not visited. Cells above come
  // first, nearest first, then those below, with up to kCompletionWalk cells each way.
  for (std::uint32_t r = row, n = 0; r > 0 && n < kCompletionWalk; ++n)
    if (!visit(--r)) break;
  for (std::uint32_t r = row, n = 0; r < core::addr::kLastRow && n < kCompletionWalk; ++n)
    if (!visit(++r)) break;
  // Two different entries with the typed prefix leave no single answer, so nothing is proposed
  // until more is typed.
  if (ambiguous) return std::nullopt;
  return found;
}

}  // namespace ui::editor
