// Find and replace, and the text-matching rule they share with "*", "?" and "~"
// (data filters use the wildcard matcher too).
#include <algorithm>
#include <fmt/format.h>
#include <memory>

#include <nlohmann/json.hpp>

#include "cmd/edit_parts.h"
#include "cmd/modules.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/display.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/workbook.h"

namespace engine::cmd::edit {

namespace {
namespace edit_find_detail {

using Json = nlohmann::json;
using model::cell::Cell;

struct Item {
  char32_t cp;
  bool special;  // an unescaped "*" or "?"
};

std::vector<Item> items_of(std::string_view pattern) {
  std::vector<Item> out;
  for (std::size_t i = 0; i < pattern.size();) {
    char32_t cp = core::text::next_cp(pattern, i);
    if (cp == '~') {
      if (i >= pattern.size()) break;  // a trailing "~" is dropped
      // The character after "~" is taken as it is, whatever it is: "a~*?" gives a literal "a", a
      // literal "*" and a wildcard "?", and "~~" gives one "~".
      out.push_back({core::text::next_cp(pattern, i), false});
    } else {
      out.push_back({cp, cp == '*' || cp == '?'});
    }
  }
  return out;
}

// The whole text against the items, one "*" remembered for backtracking.
bool match_items(std::string_view text, const std::vector<Item>& items) {
  // ti and star_t are byte offsets into the text, pi and star_p are indexes into items. star_t is
  // where the text after the latest "*" is currently tried.
  std::size_t ti = 0, pi = 0;
  std::size_t star_p = 0, star_t = 0;
  bool star = false;
  while (ti < text.size()) {
    if (pi < items.size()) {
      const Item& it = items[pi];
      // A "*" first takes nothing and grows only on a later mismatch. Remembering the latest one
      // is enough, since letting an earlier "*" take more can't open a match that the later one
      // misses.
      if (it.special && it.cp == '*') {
        star = true;
        star_p = pi++;
        star_t = ti;
        continue;
      }
      std::size_t j = ti;
      auto byte = static_cast<unsigned char>(text[ti]);
      char32_t c = byte < 0x80 ? (++j, char32_t(byte)) : core::text::next_cp(text, j);
      if ((it.special && it.cp == '?') || it.cp == c) {
        ti = j;
        ++pi;
        continue;
      }
    }
    if (!star) return false;
    // The latest "*" takes one more whole character and matching restarts after it. For "aab"
    // against "*ab", the "b" fails on the second "a", star_t goes from 0 to 1, and "ab" then
    // matches.
    if (static_cast<unsigned char>(text[star_t]) < 0x80)
      ++star_t;
    else
      core::text::next_cp(text, star_t);
    ti = star_t;
    pi = star_p + 1;
  }
  while (pi < items.size() && items[pi].special && items[pi].cp == '*') ++pi;
  // Items left over other than trailing stars mean the text ended too soon: "ab" against "ab?"
  // fails, "ab" against "ab*" passes.
  return pi == items.size();
}

// Lower case into a reused buffer; ASCII texts without the tables.
std::string_view lowered(std::string_view s, std::string& buf) {
  if (core::text::is_ascii(s)) {
    buf.assign(s);
    for (char& c : buf)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    buf = core::text::to_lower(s);
  }
  return buf;
}

// One search text prepared once for many cells.
class Matcher {
 public:
  Matcher(std::string_view what, bool match_case, bool whole_cell) : match_case_(match_case), whole_(whole_cell) {
    pattern_ = match_case ? std::string(what) : core::text::to_lower(what);
    // An escaped wildcard also counts here, since items_of has to remove its "~". A "~" with no
    // "*" or "?" in the pattern is searched as an ordinary character.
    wild_ = pattern_.find_first_of("*?") != std::string::npos;
    if (!wild_) return;
    // Searching inside a cell is turned into a whole-text match by adding a star at each end:
    // "b?d" becomes "*b?d*" and finds "abcde".
    items_ = items_of(whole_cell ? pattern_ : "*" + pattern_ + "*");
    // The longest run of literal characters: a text without it cannot match.
    std::string run;
    // For "ab*cde?f" the runs are "ab", "cde" and "f", so required_ is "cde". A pattern of
    // wildcards alone leaves it empty, and an empty string is found in any text.
    for (const Item& it : items_) {
      if (!it.special) {
        core::text::append_utf8(run, it.cp);
        continue;
      }
      if (run.size() > required_.size()) required_ = run;
      run.clear();
    }
    if (run.size() > required_.size()) required_ = run;
  }
  bool operator()(std::string_view text) {
    std::string_view t = match_case_ ? text : lowered(text, buf_);
    if (wild_) return t.find(required_) != std::string_view::npos && match_items(t, items_);
    return whole_ ? t == pattern_ : t.find(pattern_) != std::string_view::npos;
  }

 private:
  bool match_case_, whole_, wild_ = false;
  std::string pattern_;
  std::vector<Item> items_;
  std::string required_;
  std::string buf_;
};

std::string replace_exact(std::string_view text, std::string_view what, std::string_view with) {
  // An empty search text would be found at the same place forever, since from would never advance.
  if (what.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  // The search goes on after the replaced span in the given text, so inserted text is never
  // searched again: "aa" to "b" turns "aaa" into "ba".
  for (std::size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size()) {
    out.append(text.substr(from, at - from));
    out.append(with);
  }
  out.append(text.substr(from));
  return out;
}

// A UTF-8 byte of the form 10xxxxxx lies inside a character. An index at the end of the text does
// not count as one, so a match may end there.
bool continuation(std::string_view s, std::size_t i) {
  return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// replace_ci with the search text already in lower case; `buf` is reused for the
// lower-case text.
std::string replace_lowered(std::string_view text, std::string_view what, std::string_view low_what,
                            std::string_view with, std::string& buf) {
  if (what.empty()) return std::string(text);
  std::string_view low = lowered(text, buf);
  // Positions found in the lowered copy are used to cut the given text, which only works while
  // both have the same byte length. Otherwise the replacement falls back to a case-sensitive one.
  if (low.size() != text.size()) return replace_exact(text, what, with);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = low.find(low_what); at != std::string_view::npos; at = low.find(low_what, from)) {
    // A span that would split a character of the given text: replace as written instead.
    if (continuation(text, at) || continuation(text, at + low_what.size())) return replace_exact(text, what, with);
    out.append(text.substr(from, at - from));
    out.append(with);
    from = at + low_what.size();
  }
  out.append(text.substr(from));
  return out;
}

// Whether typing the text gives back this very text as a text value: such a cell was
// ordinary typed input, anything else (an apostrophe entry, the text format) stays text.
bool typed_as_text(std::string_view text, bool d1904) {
  if (text.empty() || text.front() == '=') return false;
  // A sign followed by a letter or "(" does not count as plain typed text, as in "-abc", unless
  // the whole parses as a number.
  if (text.size() > 1 && (text.front() == '+' || text.front() == '-')) {
    char c = text[1];
    if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '(')
      if (!core::parse::parse_numeric(core::text::trim(text), d1904)) return false;
  }
  auto parsed = core::parse::parse_input(text, d1904);
  return parsed.value.is_text() && parsed.value.as_text() == text;
}

// The text a cell offers to edit.find (in `buf` unless the cell holds it as it is).
std::string_view find_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, CellRef at,
                           const Cell& cell, bool formulas, std::string& buf) {
  // Formula source is offered only when it is not hidden; a hidden formula is searched by the text
  // it displays instead.
  if (cell.formula && (formulas || sheet.show_formulas) && !display::formula_hidden(wb, sheet, at.row, at.col)) {
    buf.assign("=");
    buf += cell.formula->text();
    return buf;
  }
  // A text in the General format shows as it is; skip the formatter.
  if (!cell.formula && cell.value.is_text() && wb.styles.get(cell.style).num_fmt.code() == "General")
    return cell.value.as_text();
  buf = display::value_text(wb, sheet, at.row, at.col);
  return buf;
}

// A cell's input text (in `buf` unless the cell holds it as it is).
std::string_view input_text(const Cell& cell, std::string& buf) {
  if (!cell.formula && cell.value.is_text()) return cell.value.as_text();
  buf = cell.input_text();
  return buf;
}

struct Match {
  std::size_t sheet;
  CellRef at;
  std::string text;
};

std::vector<std::size_t> searched_sheets(const model::workbook::Workbook& wb, const Json& params) {
  std::vector<std::size_t> out;
  // A missing `within` differs from "workbook" too, so the active sheet is the default.
  if (str_param(params, "within") == std::optional<std::string_view>("workbook")) {
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) out.push_back(i);
  } else if (wb.active_sheet < wb.sheets.size()) {
    out.push_back(wb.active_sheet);
  }
  return out;
}

std::expected<std::string_view, EngineError> what_param(const Json& params, std::string_view id) {
  auto what = str_param(params, "what");
  // An empty text has to be refused, since a search inside cells would find it in every one.
  if (!what || what->empty()) return std::unexpected(bad(std::string(id), "missing `what`"));
  return *what;
}

}  // namespace edit_find_detail
}  // namespace

// Case counts and the whole text must match; a caller wanting otherwise has to fold both sides or
// put "*" around the pattern.
bool wildcard(std::string_view text, std::string_view pattern) {
  return edit_find_detail::match_items(text, edit_find_detail::items_of(pattern));
}

bool matches(std::string_view text, std::string_view pattern, bool match_case, bool whole_cell) {
  return edit_find_detail::Matcher(pattern, match_case, whole_cell)(text);
}

// Wildcards have no meaning here: a "*" in the search text is looked for as written.
std::string replace_ci(std::string_view text, std::string_view what, std::string_view with) {
  std::string buf;
  return edit_find_detail::replace_lowered(text, what, core::text::to_lower(what), with, buf);
}

Result find(Session& session, const nlohmann::json& params) {
  using namespace edit_find_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  auto what = what_param(params, "edit.find");
  if (!what) return std::unexpected(what.error());
  // Stored before the search runs, so a search that finds nothing is remembered as well, but one
  // without `what` is not.
  session.last_find = std::make_shared<const Json>(params);
  const bool by_cols = bool_param(params, "byColumns").value_or(false);
  const bool formulas = str_param(params, "lookIn") != std::optional<std::string_view>("values");
  Matcher match(*what, bool_param(params, "matchCase").value_or(false), bool_param(params, "wholeCell").value_or(false));
  const auto& wb = *doc.workbook;
  std::vector<Match> found;
  for (std::size_t si : searched_sheets(wb, params)) {
    const auto& sheet = *wb.sheets[si];
    // Marks where this sheet's matches start, so sorting by columns reorders them alone and the
    // sheets stay in order.
    std::size_t first = found.size();
    std::string buf;
    for (auto item : sheet.cells.iter()) {
      std::string_view text = find_text(wb, sheet, item.pos, item.cell, formulas, buf);
      if (match(text)) found.push_back(Match{si, item.pos, std::string(text)});
    }
    if (by_cols)
      std::stable_sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end(), [](const Match& a, const Match& b) {
        return std::pair(a.at.col, a.at.row) < std::pair(b.at.col, b.at.row);
      });
  }
  if (found.empty()) return std::unexpected(EngineError::msg(fmt::format(kNothingFound, *what)));
  // Listing all matches leaves the active sheet and the selection as they were. Entries name the
  // sheet, while the single hit below gives its index.
  if (bool_param(params, "all").value_or(false)) {
    Json results = Json::array();
    for (const Match& m : found)
      results.push_back(Json{{"sheet", wb.sheets[m.sheet]->name}, {"cell", m.at.a1()}, {"value", m.text}});
    return Json{{"count", found.size()}, {"results", std::move(results)}};
  }
  auto key = [&](std::size_t sheet, CellRef at) {
    return by_cols ? std::tuple(sheet, at.col, at.row) : std::tuple(sheet, at.row, at.col);
  };
  const auto here = key(wb.active_sheet, doc.selection.active);
  // The first match strictly past the active cell is taken, so found has to be in key order. With
  // B2 active, a match in B2 itself is passed over for C2, or for B3 when going by columns.
  auto next = std::find_if(found.begin(), found.end(), [&](const Match& m) { return key(m.sheet, m.at) > here; });
  // Past the last match the search wraps to the first, which may be the active cell itself.
  const Match& hit = next == found.end() ? found.front() : *next;
  Json out{{"cell", hit.at.a1()}, {"sheet", hit.sheet}, {"value", hit.text}, {"count", found.size()}};
  doc.wb_switch_sheet(hit.sheet);
  doc.selection = selection::Selection::at(hit.at);
  return out;
}

Result replace(Session& session, const nlohmann::json& params) {
  using namespace edit_find_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  auto what_p = what_param(params, "edit.replace");
  if (!what_p) return std::unexpected(what_p.error());
  const std::string what(*what_p);
  const std::string with(str_param(params, "with").value_or(""));
  const bool match_case = bool_param(params, "matchCase").value_or(false);
  const bool whole = bool_param(params, "wholeCell").value_or(false);
  // Unlike find, replace covers all cells unless told otherwise; with `all` false just the active
  // cell is tried.
  const bool all = bool_param(params, "all").value_or(true);
  const CellRef active = (*docp)->selection.active;
  bool cut = false;
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<std::uint64_t, EngineError> {
    auto& wb = ctx.workbook;
    const bool d1904 = wb.date_system == core::date::DateSystem::D1904;
    Matcher match(what, match_case, whole);
    const std::string low_what = core::text::to_lower(what);
    std::string text_buf, low_buf;
    std::uint64_t replaced = 0;
    for (std::size_t si : searched_sheets(wb, params)) {
      // Changes are gathered first and applied after the walk, so the cells aren't altered while
      // being iterated. An empty optional means the cell is to be removed.
      std::vector<std::pair<CellRef, std::optional<Cell>>> writes;
      auto visit = [&](CellRef at, const Cell& cell) {
        std::string_view text = input_text(cell, text_buf);
        if (!match(text)) return;
        std::string next = whole        ? with
                           : match_case ? replace_exact(text, what, with)
                                        : replace_lowered(text, what, low_what, with, low_buf);
        if (next == text) return;  // nothing changes: the cell keeps its kind
        // The new text is converted as if typed into the cell, so it can become a number or a
        // formula: "x12" with "x" removed turns into 12.
        auto conv = input_to_cell(next, si, at.row, at.col, wb, &cut);
        // A text that typing would not have made (an apostrophe entry such as "00123")
        // stays text; a refused conversion keeps the text too. Both keep the style.
        bool kind_changes = conv && *conv && ((**conv).formula || !(**conv).value.is_text()) && !cell.formula &&
                            cell.value.is_text() && !typed_as_text(cell.value.as_text(), d1904);
        // By this test an apostrophe entry "00123" with "00" removed stays the text "123", though
        // typing 123 would give a number.
        if (!conv || kind_changes)
          writes.emplace_back(at, Cell(core::value::Value(cell_text(next, cut)), {}, cell.style));
        else
          writes.emplace_back(at, std::move(*conv));
      };
      const auto& sheet = *wb.sheets[si];
      if (all) {
        for (auto item : sheet.cells.iter()) visit(item.pos, item.cell);
      } else if (const Cell* c = sheet.cells.get(active)) {
        visit(active, *c);
      }
      if (writes.empty()) continue;
      auto s = ctx.sheet_mut(si);
      if (!s) return std::unexpected(s.error());
      ctx.changed.reserve(ctx.changed.size() + writes.size());
      for (auto& [at, cell] : writes) {
        if (cell)
          (*s)->set_cell(at, std::move(*cell));
        else
          (*s)->remove_cell(at);
        ctx.changed.emplace_back(si, at);
      }
      replaced += writes.size();
    }
    return replaced;
  });
  if (!done) return std::unexpected(done.error());
  // The count is of cells, not of occurrences, and zero is a normal result here, whereas find
  // reports an error.
  Json result{{"replaced", *done}};
  note_cut_texts(result, cut);
  return result;
}

}  // namespace engine::cmd::edit
