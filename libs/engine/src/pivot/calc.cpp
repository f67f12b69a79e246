// Calculated pivot fields: compiling formulas over field names and evaluating them per group.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "calc/recalc.h"
#include "core/text.h"
#include "engine/pivot_calc.h"
#include "formula/parser.h"
#include "model/workbook.h"

namespace engine::pivot_calc {

using formula::ast::Expr;

namespace {

constexpr std::string_view kEmpty = "The formula is empty.";
constexpr std::string_view kTooLong = "The formula is too long.";
constexpr std::string_view kOpenText = "The formula has an unterminated text value.";
constexpr std::string_view kOpenName = "The formula has an unterminated field name.";
constexpr std::string_view kNoField = "There's no field named '{}'.";
constexpr std::string_view kParseError = "The formula contains an error.";
constexpr std::string_view kCellRefs = "A calculated field can't refer to cells or tables; use field names.";

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
// Ignores case, so a typed name that differs from a placeholder only in its letters is caught too.
bool starts_placeholder(std::string_view name) {
  return name.size() >= kPlaceholder.size() && core::text::iequals_ascii(name.substr(0, kPlaceholder.size()), kPlaceholder);
}

}  // namespace

// Works in three steps: scan the text and swap each field name for kPlaceholder plus its index in
// out.names, parse the result, then walk the tree to refuse cell references and unknown names. In
// =Price*Qty/Price the names become {Price, Qty} and the formula uses placeholders 0, 1 and 0.
// This way the parser never sees a field name with spaces or signs in it.
std::expected<Compiled, std::string> compile(std::string_view formula, const Resolver& resolve) {
  std::string_view text = core::text::trim(formula);
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  // Trimmed again because blanks may also follow the equals sign.
  text = core::text::trim(text);
  if (text.empty()) return std::unexpected(std::string(kEmpty));
  if (text.size() > kMaxFormulaBytes) return std::unexpected(std::string(kTooLong));

  Compiled out;
  std::string rewritten;
  rewritten.reserve(text.size() + 16);
  // Names typed as they stand that look like placeholders: only the scanner's own may pass.
  std::unordered_set<std::string> typed_placeholders;
  // A name seen before, in whatever ASCII case, gets its old number again, so eval needs just one
  // value per field.
  auto placeholder = [&](const std::string& stored) {
    std::size_t i = 0;
    while (i < out.names.size() && !core::text::iequals_ascii(out.names[i], stored)) ++i;
    if (i == out.names.size()) out.names.push_back(stored);
    rewritten += fmt::format("{}{}", kPlaceholder, i);
  };
  auto peek = [&](std::size_t at) -> char32_t {
    if (at >= text.size()) return 0;
    std::size_t j = at;
    return core::text::next_cp(text, j);
  };

  std::size_t i = 0;
  // Each turn takes one token from `start` and leaves i just behind it.
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = core::text::next_cp(text, i);
    if (c == '"') {
      // Text values are copied with their quotes, and doubled quotes stay doubled for the parser.
      // Words inside them are thus never taken for field names.
      rewritten.push_back('"');
      bool closed = false;
      while (i < text.size()) {
        const char ch = text[i++];
        rewritten.push_back(ch);
        if (ch != '"') continue;
        if (i < text.size() && text[i] == '"') {
          rewritten.push_back(text[i++]);
          continue;
        }
        closed = true;
        break;
      }
      if (!closed) return std::unexpected(std::string(kOpenText));
    } else if (c == '\'') {
      std::string name;
      bool closed = false;
      while (i < text.size()) {
        const char ch = text[i++];
        if (ch == '\'') {
          // Doubled apostrophes are undone here, unlike in text values, because the name goes to
          // the resolver and not to the parser: 'Year''s end' is looked up as Year's end.
          if (i < text.size() && text[i] == '\'') {
            name.push_back('\'');
            ++i;
            continue;
          }
          closed = true;
          break;
        }
        name.push_back(ch);
      }
      if (!closed) return std::unexpected(std::string(kOpenName));
      auto stored = resolve(name);
      // A quoted name can only be a field, so an unknown one is refused at once; a bare one is
      // left for the tree walk.
      if (!stored) return std::unexpected(fmt::format(fmt::runtime(kNoField), name));
      placeholder(*stored);
    } else if (is_digit(c) || (c == '.' && is_digit(peek(i)))) {
      // Numbers are taken whole so that the e of an exponent is not scanned as a name. Digits and
      // dots are not checked further: 1.2.3 passes through for the parser to judge.
      std::size_t j = start;
      while (j < text.size() && (is_digit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
      if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        // The exponent counts only if a digit follows: 1.5e-3 is one number, while 2e stops after
        // the 2 and the e is scanned as a name.
        std::size_t k = j + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (k < text.size() && is_digit(static_cast<unsigned char>(text[k]))) {
          while (k < text.size() && is_digit(static_cast<unsigned char>(text[k]))) ++k;
          j = k;
        }
      }
      rewritten.append(text.substr(start, j - start));
      i = j;
    } else if (c == '_' || core::text::is_alphabetic(c)) {
      std::size_t j = i;
      while (j < text.size()) {
        std::size_t k = j;
        const char32_t d = core::text::next_cp(text, k);
        if (d == '_' || d == '.' || core::text::is_alphabetic(d) || core::text::is_numeric(d)) {
          j = k;
          continue;
        }
        break;
      }
      const std::string_view name = text.substr(start, j - start);
      // Looks past blanks for an opening bracket without consuming them: i goes back to j, and
      // later turns copy the blanks.
      std::size_t k = j;
      while (k < text.size()) {
        std::size_t m = k;
        if (!core::text::is_white_space(core::text::next_cp(text, m))) break;
        k = m;
      }
      const bool is_call = k < text.size() && text[k] == '(';
      // A name before a bracket is a function even if a field has the same name; quoting it in
      // apostrophes makes it the field.
      if (is_call) {
        rewritten.append(name);
      } else if (auto stored = resolve(name)) {
        placeholder(*stored);
      } else {
        // Remembers a placeholder typed by the user; otherwise it would silently read whichever
        // field has that number.
        if (starts_placeholder(name)) typed_placeholders.insert(core::text::ascii_lower(name));
        rewritten.append(name);
      }
      i = j;
    } else {
      rewritten.append(text.substr(start, i - start));
    }
  }

  auto tree = formula::parser::parse_syntax(rewritten);
  if (!tree) return std::unexpected(std::string(kParseError));
  // Keeps the first refusal only; the rest of the walk then returns at once from each node.
  std::optional<std::string> refusal;
  const std::size_t count = out.names.size();
  tree->walk([&](const Expr& node) {
    if (refusal) return;
    switch (node.kind()) {
      // Formulas are evaluated per group at one fixed cell, so a reference would have no
      // meaningful position.
      case Expr::Kind::Ref:
      case Expr::Kind::Struct: refusal = std::string(kCellRefs); break;
      case Expr::Kind::Name: {
        const std::string_view name = node.get_if<Expr::Name>()->name.view();
        bool ours = false;
        if (starts_placeholder(name) && name.substr(0, kPlaceholder.size()) == kPlaceholder &&
            !typed_placeholders.contains(core::text::ascii_lower(name))) {
          const std::string_view digits = name.substr(kPlaceholder.size());
          std::size_t n = 0;
          // At most five digits keeps n below 100000, so the sum cannot overflow.
          ours = !digits.empty() && digits.size() < 6 &&
                 std::ranges::all_of(digits, [](char ch) { return ch >= '0' && ch <= '9'; });
          if (ours) {
            for (char ch : digits) n = n * 10 + static_cast<std::size_t>(ch - '0');
            // Comparing with the plain spelling refuses leading zeros: 01 reads as 1 but is not
            // what the scanner writes.
            ours = n < count && digits == std::to_string(n);
          }
        }
        if (!ours) refusal = fmt::format(fmt::runtime(kNoField), name);
        break;
      }
      default: break;
    }
  });
  if (refusal) return std::unexpected(std::move(*refusal));
  out.expr = std::move(*tree);
  return out;
}

// Turns a value into a tree node for eval to bind. Blanks count as 0, and an array is reduced to
// its scalar first.
Expr literal(const Value& v) {
  switch (v.kind()) {
    case core::value::Kind::Empty: return Expr::number(0);
    case core::value::Kind::Number: return Expr::number(v.as_number());
    case core::value::Kind::Text: return Expr::text(v.as_text());
    case core::value::Kind::Bool: return Expr::boolean(v.as_bool());
    case core::value::Kind::Error: return Expr::error(v.as_error());
    case core::value::Kind::Array: return literal(v.scalar());
  }
  return Expr::number(0);
}

// Binds the arguments by wrapping the formula in LET: two names give LET(p0, v0, p1, v1, formula),
// with p standing for kPlaceholder. args must follow the order of compiled.names; missing ones
// count as 0.
Value eval(const model::workbook::Workbook& wb, const Compiled& compiled, const std::vector<Value>& args) {
  // The evaluation below needs a sheet to stand on, as it runs at the first cell of sheet 0.
  if (wb.sheets.empty()) return Value(core::value::CellError::Ref);
  // Works on a copy, so one Compiled can serve many groups.
  Expr tree = compiled.expr;
  if (!compiled.names.empty()) {
    std::vector<Expr> let;
    let.reserve(compiled.names.size() * 2 + 1);
    for (std::size_t i = 0; i < compiled.names.size(); ++i) {
      let.push_back(Expr::name(fmt::format("{}{}", kPlaceholder, i)));
      let.push_back(literal(i < args.size() ? args[i] : Value()));
    }
    let.push_back(std::move(tree));
    tree = Expr::func("LET", std::move(let));
  }
  Value v = calc::recalc::evaluate_expr(wb, 0, core::addr::CellRef{0, 0}, tree);
  // The array goes first, since its scalar may itself be empty and then has to become 0.
  if (v.is_array()) v = v.scalar();
  if (v.is_empty()) return Value(0.0);
  return v;
}

CalcSet CalcSet::create(const model::features::PivotTable& pivot, const std::vector<std::string>& source_names) {
  CalcSet set;
  const std::size_t n = std::min(pivot.calculated_fields.size(), kMaxCalcFields);
  // All names are collected before the first formula is compiled, so a field can refer to one
  // defined after it.
  for (std::size_t i = 0; i < n; ++i) set.names.push_back(pivot.calculated_fields[i].name);
  // Hands back the stored spelling, not the typed one, so differently typed forms of a field share
  // one placeholder.
  Resolver resolve = [&](std::string_view name) -> std::optional<std::string> {
    const std::string_view want = core::text::trim(name);
    for (const auto& s : source_names)
      if (core::text::iequals_ascii(core::text::trim(s), want)) return s;
    for (const auto& s : set.names)
      if (core::text::iequals_ascii(core::text::trim(s), want)) return s;
    return std::nullopt;
  };
  // A formula that fails keeps its slot and holds its message there, so names and compiled share
  // the same indexes.
  for (std::size_t i = 0; i < n; ++i) {
    auto c = compile(pivot.calculated_fields[i].formula, resolve);
    if (c)
      set.compiled.emplace_back(std::move(*c));
    else
      set.compiled.emplace_back(std::move(c.error()));
  }
  return set;
}

std::optional<std::size_t> CalcSet::index(std::string_view name) const { return calc_of(name); }

std::optional<std::size_t> CalcSet::calc_of(std::string_view name) const {
  const std::string_view want = core::text::trim(name);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (core::text::iequals_ascii(core::text::trim(names[i]), want)) return i;
  return std::nullopt;
}

// Null both for an index out of range and for a field whose formula failed to compile.
const Compiled* CalcSet::get(std::size_t p) const {
  if (p >= compiled.size()) return nullptr;
  return std::get_if<Compiled>(&compiled[p]);
}

// Follows calculated fields down to the source fields they rest on. With Margin = Profit/Sales and
// Profit = Sales-Cost, Margin first yields Sales and stacks Profit, which adds Cost; the second
// Sales is dropped, giving {Sales, Cost}.
std::vector<std::string> CalcSet::source_refs(std::size_t p) const {
  std::vector<std::string> out;
  std::vector<bool> visited(compiled.size(), false);
  std::vector<std::size_t> stack{p};
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    const Compiled* c = get(at);
    // The null test comes first because it also covers an index past the end of visited. The
    // visited test ends the walk when fields refer to each other in a circle.
    if (!c || visited[at]) continue;
    visited[at] = true;
    for (const auto& name : c->names) {
      if (auto q = calc_of(name)) {
        stack.push_back(*q);
      } else if (std::ranges::none_of(out, [&](const std::string& s) { return core::text::iequals_ascii(s, name); })) {
        out.push_back(name);
      }
    }
  }
  return out;
}

// Starts from the fields p refers to and not from p itself, so meeting p again proves a loop. A
// field that merely leads into a loop of others is not cyclic: with A using B, and B and C using
// each other, the answer for A is false.
bool CalcSet::is_cyclic(std::size_t p) const {
  const Compiled* c = get(p);
  if (!c) return false;
  std::vector<bool> visited(compiled.size(), false);
  std::vector<std::size_t> stack;
  for (const auto& name : c->names)
    if (auto q = calc_of(name)) stack.push_back(*q);
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    if (at == p) return true;
    if (visited[at]) continue;
    visited[at] = true;
    if (const Compiled* d = get(at))
      for (const auto& name : d->names)
        if (auto q = calc_of(name)) stack.push_back(*q);
  }
  return false;
}

// Evaluates field p after the calculated fields it uses, depth first. Results are kept in slots
// for this one call, so a field used twice is computed once; field_value may be asked for the same
// source field repeatedly.
Value CalcSet::value(const model::workbook::Workbook& wb, std::size_t p,
                     const std::function<Value(std::string_view)>& field_value) const {
  std::vector<std::optional<Value>> slots(compiled.size());
  std::vector<bool> busy(compiled.size(), false);
  auto run = [&](auto& self, std::size_t at, int depth) -> Value {
    if (at < slots.size() && slots[at]) return *slots[at];
    // A busy field is still being computed further up, so reaching it again means a loop. The
    // error becomes an argument of the formula that asked, rather than ending the whole
    // evaluation.
    if (depth > kMaxDepth || (at < busy.size() && busy[at])) return Value(core::value::CellError::Ref);
    const Compiled* c = get(at);
    if (!c) return Value(core::value::CellError::Name);
    busy[at] = true;
    std::vector<Value> args;
    args.reserve(c->names.size());
    // Arguments are gathered in the order of c->names, because eval binds them to placeholders by
    // position.
    for (const auto& name : c->names) {
      if (auto q = calc_of(name))
        args.push_back(self(self, *q, depth + 1));
      else
        args.push_back(field_value(name));
    }
    Value v = eval(wb, *c, args);
    busy[at] = false;
    slots[at] = v;
    return v;
  };
  return run(run, p, 0);
}

}  // namespace engine::pivot_calc
