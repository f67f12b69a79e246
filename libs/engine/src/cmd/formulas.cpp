// The formulas module: its command table and the defined-name commands. The function
// catalogue and auditing live in formulas_audit.cpp, AutoSum and the calculation
// commands in formulas_calc.cpp.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "calc/recalc.h"
#include "cmd/formulas_parts.h"
#include "cmd/modules.h"
#include "core/text.h"
#include "engine/inspect.h"
#include "engine/params.h"
#include "engine/transaction.h"
#include "formula/adjust.h"
#include "formula/parser.h"
#include "formula/printer.h"

namespace engine::cmd::formulas {

namespace {
namespace names_detail {

using model::workbook::DefinedName;
using Scope = std::optional<std::uint64_t>;

// These three texts go out through EngineError::msg as sentences for the user, while faults in the
// parameters themselves go through invalid(), which also carries the command id.
constexpr std::string_view kInvalidName = "The name that you entered is not valid.";
constexpr std::string_view kBadFormula = "There's a problem with this formula.";
constexpr std::string_view kNameExists = "The name entered already exists. Enter a unique name.";

EngineError invalid(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

// "Workbook" (exactly) or a sheet name; absent is the workbook.
std::expected<Scope, EngineError> scope_param(const model::workbook::Workbook& wb, const Json& p, std::string_view key,
                                              std::string_view id) {
  // Success with an empty Scope means the workbook, which is different from the error for an
  // unknown sheet. The literal is compared before the sheet lookup and case matters, so a sheet
  // that is itself called "Workbook" can't be picked through this parameter.
  auto text = str_param(p, key);
  if (!text || *text == "Workbook") return Scope{};
  auto sheet = find_sheet(wb, *text);
  if (!sheet) return std::unexpected(invalid(id, "no such sheet"));
  return Scope{*sheet};
}

// A1 or R1C1 reference read as a whole.
bool is_a1_reference(std::string_view s) {
  // The whole text has to be used up: "AB12" is a reference, while anything left over after the
  // cell part, as in "AB12_x", means it is not one.
  auto r = core::addr::parse_a1_prefix(s);
  return r && r->rest.empty();
}

// Zero digits are accepted, so a bare "R" or "C" passes. On failure `i` is left at the first
// character that is not a digit, and is_r1c1_reference carries on from there to look for the "C".
bool digits_then_end(std::string_view s, std::size_t& i) {
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i == s.size();
}

// Matches R, C and RC in either case, with optional digits after each letter: "R", "c5", "RC" and
// "r2c3" are references. "Rate" is not, because the "a" after the R is neither a digit nor a C.
bool is_r1c1_reference(std::string_view s) {
  // Clearing bit 0x20 turns 'r' (0x72) into 'R' (0x52). Past the end it yields '\0', which matches
  // neither letter, so callers need no length check of their own.
  auto upper = [&](std::size_t i) { return i < s.size() ? static_cast<char>(s[i] & ~0x20) : '\0'; };
  std::size_t i = 1;
  if (upper(0) == 'R') {
    if (digits_then_end(s, i)) return true;
    if (upper(i) != 'C') return false;
    ++i;
    return digits_then_end(s, i);
  }
  if (upper(0) == 'C') return digits_then_end(s, i);
  return false;
}

// The selection as an absolute sheet-qualified reference, without "=".
std::string selection_reference(const model::workbook::Workbook& wb, const DocState& doc) {
  // With several ranges selected only the last one is used, and with none the active cell stands
  // in for it.
  RangeRef r = last_selected(doc);
  const auto* sheet = wb.sheet(wb.active_sheet);
  std::string out = formula::printer::quote_sheet(sheet ? std::string_view(sheet->name) : std::string_view());
  // Rows are stored from zero and written from one, so row 0, column 0 becomes $A$1.
  auto corner = [&](CellRef c) { out += fmt::format("${}${}", core::addr::col_to_letters(c.col), c.row + 1); };
  out += "!";
  corner(r.start);
  // A single cell is written with one corner, Sheet1!$B$2. The references built in
  // create_from_selection differ here, as they always write both corners.
  if (r.start != r.end) {
    out += ":";
    corner(r.end);
  }
  return out;
}

// Every name node equal to `from` becomes `to`; nothing when none was.
std::optional<formula::ast::Expr> renamed(const formula::ast::Expr& tree, std::string_view from, std::string_view to) {
  using formula::ast::Expr;
  // Set inside the visitor, since the mapped tree alone does not tell whether a node was replaced.
  // The empty result lets callers skip writing cells and names that never mention `from`.
  bool changed = false;
  Expr out = tree.map([&](Expr e) -> Expr {
    if (const auto* n = e.get_if<Expr::Name>(); n && same_name(n->name.view(), from)) {
      changed = true;
      return Expr::name(to);
    }
    return e;
  });
  if (!changed) return std::nullopt;
  return out;
}

// Key for hash lookups. It must fold names the same way same_name compares them, ASCII letters
// only; otherwise a lookup by key and a direct comparison could disagree about whether two names
// are equal.
std::string lower_key(std::string_view s) { return core::text::ascii_lower(s); }

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A label turned into a name, or nothing.
std::optional<std::string> label_name(const core::value::Value& v) {
  // A value that is neither an error nor convertible to text leaves this empty, and the final
  // valid_name check then turns it into no name at all.
  std::string text;
  if (v.is_error())
    text = v.display();
  else if (auto t = v.to_text())
    text = t->str();
  std::string_view trimmed = core::text::trim(text);
  std::string out;
  out.reserve(trimmed.size() + 1);
  // `i` counts bytes. ASCII is handled one byte at a time; a longer sequence is decoded by
  // next_cp, which moves `i` past it, so the original bytes from `at` to `i` can be copied
  // unchanged.
  for (std::size_t i = 0; i < trimmed.size();) {
    if (static_cast<unsigned char>(trimmed[i]) < 0x80) {
      // Only letters, digits and the dot survive, so "Unit Price" becomes "Unit_Price". Names may
      // also contain '?' and '\\', but in a label these become underscores too.
      out.push_back(ascii_alnum(trimmed[i]) || trimmed[i] == '.' ? trimmed[i] : '_');
      ++i;
      continue;
    }
    std::size_t at = i;
    char32_t cp = core::text::next_cp(trimmed, i);
    if (core::text::is_alphabetic(cp) || core::text::is_numeric(cp))
      out.append(trimmed.substr(at, i - at));
    else
      out.push_back('_');
  }
  // One leading underscore repairs a bad first character and a clash with a cell reference: "2024"
  // becomes "_2024" and "Q1" becomes "_Q1". It can't help an overlong label, so the result is
  // checked again and dropped if still refused.
  if (!out.empty() && !valid_name(out)) out.insert(out.begin(), '_');
  if (!valid_name(out)) return std::nullopt;
  return out;
}

}  // namespace names_detail
}  // namespace

// Only ASCII letters are folded: "Rate" equals "RATE", but "É" and "é" stay different names.
bool same_name(std::string_view a, std::string_view b) noexcept { return core::text::iequals_ascii(a, b); }

// The limit of 255 counts UTF-8 bytes, not characters. The first character must be a letter, '_'
// or '\\'; later ones may also be numeric, '.' or '?'. Text that reads as an A1 or R1C1 reference
// is refused last, since a formula could not tell such a name from a cell.
bool valid_name(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    char32_t cp = core::text::next_cp(text, i);
    // For ASCII, setting bit 0x20 folds case, so one range test covers both; '@' and '[' become
    // '`' and '{', just outside it. Other code points are left to the Unicode test.
    bool letter = cp < 0x80 ? ((cp | 0x20) >= U'a' && (cp | 0x20) <= U'z') : core::text::is_alphabetic(cp);
    if (first) {
      if (!letter && cp != U'_' && cp != U'\\') return false;
      first = false;
    } else if (!letter && !core::text::is_numeric(cp) && cp != U'.' && cp != U'?' && cp != U'\\' && cp != U'_') {
      return false;
    }
  }
  return !names_detail::is_a1_reference(text) && !names_detail::is_r1c1_reference(text);
}

// Rewrites uses of a name inside cell formulas and inside the formulas of other names. The entry
// in wb.names that carries the old name is not renamed here; define_name drops it before the call
// and adds the new one after.
void rename_name_in_formulas(model::workbook::Workbook& wb, std::string_view old_name,
                             std::optional<std::uint64_t> old_scope, std::string_view new_name) {
  // One flag per sheet: does the old name, used there, mean the definition being renamed? A
  // workbook name starts with all flags set, then loses the sheets that have their own name of the
  // same spelling. With three sheets and a local "Rate" on sheet 1, the flags end as true, false,
  // true.
  std::vector<bool> rewrite(wb.sheets.size(), !old_scope);
  if (old_scope) {
    // A scope index can lie beyond the sheets that exist, so it is tested before it is used as a
    // subscript.
    if (*old_scope < rewrite.size()) rewrite[*old_scope] = true;
  } else {
    for (const auto& n : wb.names)
      if (n.scope && *n.scope < rewrite.size() && same_name(n.name, old_name)) rewrite[*n.scope] = false;
  }
  for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
    if (!rewrite[si]) continue;
    // Changes are gathered first and written after the loop, because set_cell would alter the cell
    // store while it is being iterated. It also means sheet_mut is called only for sheets with
    // something to write.
    std::vector<std::pair<CellRef, model::cell::Cell>> updates;
    for (auto item : wb.sheets[si]->cells.iter()) {
      const auto& f = item.cell.formula;
      if (!f) continue;
      std::optional<formula::ast::Expr> tree = f->expr_arc();
      // The tree held by the formula is used when there is one, and otherwise its text is parsed.
      // A formula whose text does not parse is left exactly as it was.
      if (!tree) {
        auto parsed = formula::parser::parse_syntax(f->text());
        if (!parsed) continue;
        tree = std::move(*parsed);
      }
      auto out = names_detail::renamed(*tree, old_name, new_name);
      if (!out) continue;
      // Starting from a copy keeps the rest of the cell. Only the formula is replaced, rebuilt at
      // the same position with its array and legacy settings carried over.
      model::cell::Cell c = item.cell;
      c.formula = model::cell::Formula::from_expr_at(*out, item.pos, f->array(), f->legacy());
      updates.emplace_back(item.pos, std::move(c));
    }
    if (updates.empty()) continue;
    auto* sheet = wb.sheet_mut(si);
    for (auto& [at, c] : updates) sheet->set_cell(at, std::move(c));
  }
  for (std::size_t i = 0; i < wb.names.size(); ++i) {
    const auto& n = wb.names[i];
    // A name that belongs to a sheet follows that sheet's flag, so formulas that mean a local name
    // of the same spelling are not touched.
    if (n.scope && (*n.scope >= rewrite.size() || !rewrite[*n.scope])) continue;
    auto parsed = formula::parser::parse_syntax(n.formula);
    if (!parsed) continue;
    // mut(i) is reached only when a node was replaced, so the other entries are merely read.
    if (auto out = names_detail::renamed(*parsed, old_name, new_name)) {
      std::string text;
      formula::printer::write_expr(text, *out);
      wb.names.mut(i).formula = std::move(text);
    }
  }
}

// Creates, overwrites or edits one name. Everything that can be refused is checked against the
// current workbook before the transaction starts, so a refusal leaves the workbook as it was.
// Without `oldName`, a name that already exists in the scope is silently replaced; with it, a
// clash with another name is an error.
Result define_name(Session& s, const Json& p) {
  using namespace names_detail;
  constexpr std::string_view id = "formulas.defineName";
  auto name = str_param(p, "name");
  // Without a name the command only asks the UI for its dialog and succeeds with null.
  if (!name) {
    queue_dialog(s, "defineName");
    return nullptr;
  }
  if (!valid_name(*name)) return std::unexpected(EngineError::msg(std::string(kInvalidName)));
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  const auto& wb = *(*doc)->workbook;
  auto scope = scope_param(wb, p, "scope", id);
  if (!scope) return std::unexpected(scope.error());

  std::string text;
  if (auto refers = str_param(p, "refersTo")) {
    std::string_view rest = *refers;
    while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
    text = std::string(rest);
    // Relative references are stored as seen from A1, the cell where name_manager evaluates them.
    // With C5 active (row 4, column 2), "=D5" is shifted by -4 rows and -2 columns and stored as
    // B1, meaning "one cell to the right". Text that does not parse passes through and is refused
    // by the check below.
    if (auto tree = formula::parser::parse_syntax(rest); tree && formula::adjust::has_relative_refs(*tree)) {
      CellRef at = (*doc)->selection.active;
      text = formula::printer::print(
          formula::adjust::shift_relative_wrapping(*tree, -std::int64_t(at.row), -std::int64_t(at.col)));
      // Stored formulas have no leading "="; the results of define_name and name_manager put it
      // back for display.
      if (text.starts_with('=')) text.erase(0, 1);
    }
  } else {
    text = selection_reference(wb, **doc);
  }
  if (!formula::parser::parse_syntax(text)) return std::unexpected(EngineError::msg(std::string(kBadFormula)));
  std::string comment(str_param(p, "comment").value_or(""));

  auto old_name = str_param(p, "oldName");
  Scope old_scope;
  if (old_name) {
    auto os = scope_param(wb, p, "oldScope", id);
    if (!os) return std::unexpected(os.error());
    old_scope = *os;
    // Names are identified by spelling and scope together, so the same name may exist once for the
    // workbook and again on a sheet.
    auto exists = [&](std::string_view n, const Scope& sc) {
      return std::any_of(wb.names.begin(), wb.names.end(),
                         [&](const DefinedName& d) { return d.scope == sc && same_name(d.name, n); });
    };
    if (!exists(*old_name, old_scope)) return std::unexpected(invalid(id, "no such name to edit"));
    // Editing a name in place is not a clash with itself: "Rate" may become "rate" in the same
    // scope, or keep its spelling and get a new formula. Turning "Rate" into an existing "Tax" is
    // refused.
    if (!(same_name(*name, *old_name) && *scope == old_scope) && exists(*name, *scope))
      return std::unexpected(EngineError::msg(std::string(kNameExists)));
  }

  std::string new_name(*name);
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto& names = ctx.workbook.names;
    auto drop = [&](std::string_view n, const Scope& sc) {
      model::workbook::erase_if(names, [&](const DefinedName& d) { return d.scope == sc && same_name(d.name, n); });
    };
    if (old_name) {
      // The order matters: the old entry goes first, formulas are rewritten next, and the new
      // entry is added last, so its formula is stored just as it was checked above. A change of
      // letter case alone skips the rewrite, because names match without regard to case.
      drop(*old_name, old_scope);
      if (!same_name(new_name, *old_name)) rename_name_in_formulas(ctx.workbook, *old_name, old_scope, new_name);
    }
    // Clears whatever already holds the new name in this scope, so the push below can't leave a
    // duplicate. A redefined name therefore moves to the end of the list.
    drop(new_name, *scope);
    names.push_back(DefinedName{new_name, *scope, text, comment, false});
    // A name can affect cells that this edit never touched, so the whole workbook is recalculated.
    ctx.full_recalc = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json{{"name", new_name}, {"refersTo", "=" + text}};
}

Result delete_name(Session& s, const Json& p) {
  constexpr std::string_view id = "formulas.deleteName";
  auto name = str_param(p, "name");
  if (!name) return std::unexpected(names_detail::invalid(id, "missing `name`"));
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  // Two levels of optional: the outer one empty means any scope, while an outer value holding an
  // empty Scope means only the workbook. Merging them would make "Workbook" delete the sheet names
  // as well.
  std::optional<names_detail::Scope> scope;
  if (str_param(p, "scope")) {
    auto sc = names_detail::scope_param(*(*doc)->workbook, p, "scope", id);
    if (!sc) return std::unexpected(sc.error());
    scope = *sc;
  }
  auto matches = [&](const model::workbook::DefinedName& d) {
    return (!scope || d.scope == *scope) && same_name(d.name, *name);
  };
  const auto& names = (*doc)->workbook->names;
  // Tested before the transaction, so a miss is reported as an error without an edit being
  // started.
  if (std::none_of(names.begin(), names.end(), matches))
    return std::unexpected(names_detail::invalid(id, "no such name"));
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    // Only the definitions go; formulas that use the name keep their text and are recalculated
    // without it.
    model::workbook::erase_if(ctx.workbook.names, matches);
    ctx.full_recalc = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

Result name_manager(Session& s, const Json&) {
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  const auto& wb = *(*doc)->workbook;
  Json out = Json::array();
  for (const auto& n : wb.names) {
    if (n.hidden) continue;
    const model::sheet::Sheet* scope_sheet = n.scope ? wb.sheet(*n.scope) : nullptr;
    // A sheet name is evaluated on its own sheet and a workbook name on the active one, so a
    // formula without a sheet prefix can give a different value when another sheet is active. An
    // index with no sheet behind it falls back to the active sheet and is listed as "Workbook".
    std::size_t at_sheet = scope_sheet ? *n.scope : wb.active_sheet;
    auto value = calc::recalc::evaluate(wb, at_sheet, CellRef{0, 0}, n.formula);
    out.push_back(Json{{"comment", n.comment},
                       {"name", n.name},
                       {"refersTo", "=" + n.formula},
                       {"scope", scope_sheet ? scope_sheet->name : std::string("Workbook")},
                       {"value", inspect::value_json(value)}});
  }
  return out;
}

Result create_from_selection(Session& s, const Json& p) {
  using namespace names_detail;
  auto ranges = target_ranges(s, p);
  if (!ranges) return std::unexpected(ranges.error());
  // Only the first target range is used; further ones are ignored.
  RangeRef block = ranges->empty() ? RangeRef{} : ranges->front();
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  bool top = bool_param(p, "top").value_or(true);
  bool left = bool_param(p, "left").value_or(false);
  bool bottom = bool_param(p, "bottom").value_or(false);
  bool right = bool_param(p, "right").value_or(false);
  bool replace = bool_param(p, "replace").value_or(false);

  const auto& wb = *(*doc)->workbook;
  const auto* sheet = wb.sheet(wb.active_sheet);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  // r0..r1 and c0..c1 are the data area left after the label edges are taken off. For A1:C4 with
  // `top`, rows 1 to 3 and columns 0 to 2 remain, so a label "Price" in B1 names $B$2:$B$4. With
  // `left` as well, columns start at 1 and the corner A1 names nothing.
  std::int64_t r0 = std::int64_t(block.start.row) + (top ? 1 : 0);
  std::int64_t r1 = bottom ? std::max<std::int64_t>(std::int64_t(block.end.row) - 1, 0) : block.end.row;
  std::int64_t c0 = std::int64_t(block.start.col) + (left ? 1 : 0);
  std::int64_t c1 = right ? std::max<std::int64_t>(std::int64_t(block.end.col) - 1, 0) : block.end.col;

  struct Candidate {
    std::string name;
    std::string formula;
  };
  std::vector<Candidate> cands;
  const std::string prefix = formula::printer::quote_sheet(sheet->name) + "!";
  // "{sheet}!$A$1:$B$2": both corners, even for one cell.
  auto reference = [&](std::int64_t ra, std::int64_t ca, std::int64_t rb, std::int64_t cb) {
    std::string out;
    out.reserve(prefix.size() + 24);
    out += prefix;
    auto corner = [&](std::int64_t r, std::int64_t c) {
      out += '$';
      core::addr::append_col_letters(out, std::uint32_t(c));
      out += '$';
      out += std::to_string(r + 1);
    };
    corner(ra, ca);
    out += ':';
    corner(rb, cb);
    return out;
  };
  // One candidate per label that makes a name; its range is (ra, ca):(rb, cb).
  auto take = [&](std::uint32_t row, std::uint32_t col, std::int64_t ra, std::int64_t ca, std::int64_t rb,
                  std::int64_t cb) {
    if (auto n = label_name(sheet->value(CellRef{row, col}))) cands.push_back({std::move(*n), reference(ra, ca, rb, cb)});
  };
  // With `top` on a single-row block, r0 passes r1: no data is left and no candidate is made.
  if (r0 <= r1 && c0 <= c1) {
    // The order of these four loops decides ties: a label from a later edge overrides an equal
    // name from an earlier one.
    if (top)
      for (auto c = c0; c <= c1; ++c) take(block.start.row, std::uint32_t(c), r0, c, r1, c);
    if (bottom)
      for (auto c = c0; c <= c1; ++c) take(block.end.row, std::uint32_t(c), r0, c, r1, c);
    if (left)
      for (auto r = r0; r <= r1; ++r) take(std::uint32_t(r), block.start.col, r, c0, r, c1);
    if (right)
      for (auto r = r0; r <= r1; ++r) take(std::uint32_t(r), block.end.col, r, c0, r, c1);
  }

  // Hash indexes by folded name: the workbook names that exist, and the last
  // candidate written under each name (a later label of the same name wins).
  std::unordered_set<std::string> existing;
  // New names belong to the workbook, so sheet names with the same spelling neither block them nor
  // get replaced.
  for (const auto& n : wb.names)
    if (!n.scope) existing.insert(lower_key(n.name));
  Json skipped = Json::array();
  std::size_t created = 0;
  std::unordered_map<std::string, std::size_t> last_of;  // folded name -> its last written candidate
  last_of.reserve(cands.size());
  for (std::size_t i = 0; i < cands.size(); ++i) {
    std::string key = lower_key(cands[i].name);
    // Without `replace` an existing name never reaches last_of, which also keeps `replaces` false
    // and the old definitions in place.
    if (!replace && existing.contains(key)) {
      skipped.push_back(cands[i].name);
      continue;
    }
    ++created;
    last_of.insert_or_assign(std::move(key), i);
  }
  std::vector<std::size_t> winners;
  winners.reserve(last_of.size());
  for (const auto& [key, i] : last_of) winners.push_back(i);
  // The hash map has no dependable order; sorting the indexes adds the names in the order their
  // labels were read.
  std::sort(winners.begin(), winners.end());
  bool replaces = std::any_of(existing.begin(), existing.end(), [&](const std::string& k) { return last_of.contains(k); });
  // When nothing was accepted, no transaction is started and the reply just lists the skipped
  // names.
  if (created > 0) {
    auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      auto& names = ctx.workbook.names;
      if (replaces)
        model::workbook::erase_if(names, [&](const DefinedName& d) { return !d.scope && last_of.contains(lower_key(d.name)); });
      names.reserve(names.size() + winners.size());
      // The strings are moved out of `cands`, so this body can run only once and `cands` must not
      // be read afterwards. The skipped list holds its own copies.
      for (std::size_t i : winners)
        names.push_back(DefinedName{std::move(cands[i].name), std::nullopt, std::move(cands[i].formula), {}, false});
      ctx.full_recalc = true;
      return {};
    });
    if (!done) return std::unexpected(done.error());
  }
  return Json{{"created", created}, {"skipped", std::move(skipped)}};
}

// Only appends a request to the session's queue; the edit itself is not started here.
void queue_edit(Session& s, std::string text) {
  s.ui_requests.push_back(UiRequest{UiRequest::StartEdit{std::move(text)}});
}

// Works without an open workbook, which define_name relies on, as it queues its dialog before
// asking for the document. The dialog gets an empty object as its parameters.
void queue_dialog(Session& s, std::string dialog) {
  s.ui_requests.push_back(
      UiRequest{UiRequest::OpenDialog{std::move(dialog), std::make_shared<const Json>(Json::object())}});
}

// The pointer leads into the session's own documents and is not the caller's to free. Handlers
// call this themselves and pass the error on when no workbook is open.
std::expected<DocState*, EngineError> active_doc(Session& s) {
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  return &s.docs[s.active];
}

RangeRef last_selected(const DocState& doc) {
  return doc.selection.ranges.empty() ? RangeRef::cell(doc.selection.active) : doc.selection.ranges.back();
}

namespace {
namespace table_detail {

Result remove_arrows(Session&, const Json&) { return nullptr; }

constexpr std::string_view kLibrary = "Function Library";
constexpr std::string_view kNames = "Defined Names";
constexpr std::string_view kAuditing = "Formula Auditing";
constexpr std::string_view kCalculation = "Calculation";

// The parameter text is what callers see, so its keys and defaults must agree with what the
// handlers read, such as `top` being true in create_from_selection. formulas.functions is the one
// entry marked `always`; the rest ask for an open document.
constexpr CommandSpec kSpecs[] = {
    {"Cmd+Shift+T", "formulas.autoSum", "AutoSum", menu("Formulas", kLibrary),
     "{function?: SUM|AVERAGE|COUNT|MAX|MIN, range?}", has_doc, auto_sum, true, true},
    {"Shift+F3", "formulas.insertFunction", "Insert Function\u2026", menu("Formulas", kLibrary),
     "{name?: \"VLOOKUP\"} (UI opens the dialog; with a name, starts the formula in the active cell)", has_doc,
     insert_function, true, true},
    {std::nullopt, "formulas.functions", "List Functions", menu(),
     "{category?, search?} \u2192 [{name, category, signature, description}]", always, list_functions, false, false},
    {std::nullopt, "formulas.defineName", "Define Name\u2026", menu("Formulas", kNames),
     "{name, refersTo?: \"=Sheet1!$A$1:$A$10\" (default: the selection), scope?: \"Workbook\"|sheet name, comment?, "
     "oldName?, oldScope?} (oldName: edit that name (Name Manager \u203a Edit); a new name also renames it in "
     "formulas)",
     has_doc, define_name, true, true},
    {std::nullopt, "formulas.deleteName", "Delete Name", menu(),
     "{name, scope?: \"Workbook\"|sheet name (default: every scope)}", has_doc, delete_name, true, true},
    {"Cmd+F3", "formulas.nameManager", "Name Manager", menu("Formulas", kNames), "{} \u2192 names with values",
     has_doc, name_manager, false, false},
    {"Cmd+Shift+F3", "formulas.createFromSelection", "Create from Selection", menu("Formulas", kNames),
     "{range?, top?: true, left?: false, bottom?: false, right?: false, replace?: false (existing names are kept and "
     "listed in `skipped`)}",
     has_doc, create_from_selection, true, true},
    {std::nullopt, "formulas.tracePrecedents", "Trace Precedents", menu("Formulas", kAuditing),
     "{cell?} \u2192 ranges", has_doc, trace_precedents, false, false},
    {std::nullopt, "formulas.traceDependents", "Trace Dependents", menu("Formulas", kAuditing),
     "{cell?} \u2192 cells", has_doc, trace_dependents, false, false},
    {std::nullopt, "formulas.removeArrows", "Remove Arrows", menu("Formulas", kAuditing), "{}", has_doc,
     remove_arrows, true, false},
    {"Ctrl+`", "formulas.showFormulas", "Show Formulas", menu("Formulas", kAuditing), "{on?}", has_doc,
     show_formulas, true, true},
    {std::nullopt, "formulas.errorChecking", "Error Checking", menu("Formulas", kAuditing),
     "{} \u2192 cells with errors", has_doc, error_checking, false, false},
    {std::nullopt, "formulas.evaluateFormula", "Evaluate Formula", menu("Formulas", kAuditing),
     "{cell?, formula?} \u2192 steps", has_doc, evaluate_formula, false, false},
    {std::nullopt, "formulas.evaluate", "Evaluate", menu(),
     "{formula: \"=SUM(A1:A3)\", cell?} \u2192 value without changing the sheet", has_doc, evaluate, false, false},
    {"F9", "formulas.calculateNow", "Calculate Now", menu("Formulas", kCalculation), "{}", has_doc, calc_now, true,
     false},
    {"Shift+F9", "formulas.calculateSheet", "Calculate Sheet", menu("Formulas", kCalculation), "{}", has_doc,
     calc_now, true, false},
    {std::nullopt, "formulas.calculationOptions", "Calculation Options", menu("Formulas", kCalculation),
     "{mode?: automatic|automaticExceptTables|manual, iterative?: bool (Enable iterative calculation), "
     "maxIterations?: 1\u201332767 (100), maxChange?: number (0.001)} \u2192 the settings. File \u203a Options "
     "\u203a Formulas \u203a Calculation options; stored in the workbook.",
     has_doc, calc_options, true, true},
};

}  // namespace table_detail
}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const CommandSpec> specs() { return table_detail::kSpecs; }

}  // namespace engine::cmd::formulas
