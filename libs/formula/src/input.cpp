/*
 * Converts formulas between canonical and Spanish notation in both directions. Reading parses the
 * text and then rewrites the tree, so that Spanish function names and boolean words become
 * canonical. Printing rewrites a copy of the tree, prints it, and then swaps separators token by
 * token in the printed text. Both directions share one recursive walk, which carries the user's
 * names and a stack of names bound by LET and LAMBDA, because a word the user has defined must not
 * be translated. The canonical locale skips the rewriting.
 */
#include "formula/input.h"

#include <array>
#include <utility>

#include "core/text.h"
#include "formula/lexer.h"
#include "formula/parser.h"
#include "formula/printer.h"

namespace formula::input {

namespace {
namespace input_detail {

struct NameRow {
  std::string_view canonical;
  std::string_view spanish;
};
// Searched by either column, ignoring ASCII case, so each spelling must stay unique within its
// column. A name without a row passes through unchanged.
constexpr std::array<NameRow, 10> kSpanish{{
    {"SUM", "SUMA"},
    {"AVERAGE", "PROMEDIO"},
    {"IF", "SI"},
    {"COUNT", "CONTAR"},
    {"SUMIF", "SUMAR.SI"},
    {"COUNTIF", "CONTAR.SI"},
    {"VLOOKUP", "BUSCARV"},
    {"TODAY", "HOY"},
    {"TRUE", "VERDADERO"},
    {"FALSE", "FALSO"},
}};

parser::ParseError too_deep() { return parser::ParseError{"formula is nested too deeply", 0}; }

bool in_scope(const std::vector<std::string>& scope, std::string_view name) {
  for (const auto& s : scope)
    if (core::text::iequals_ascii(s, name)) return true;
  return false;
}

// One walk over one tree. The scope vector belongs to the caller and works as a stack: func pushes
// bound names and removes them before returning, on errors too.
struct Converter {
  Direction dir;
  const UserNames& names;
  std::vector<std::string>& scope;

  bool user_name(std::string_view n) const { return in_scope(scope, n) || names.is_user_name(n); }

  using Result = std::expected<ast::Expr, parser::ParseError>;

  // Builds a new tree and leaves the input as it was. The first error in a child ends the walk. A
  // depth equal to kMaxNesting is still accepted.
  Result convert(const ast::Expr& e, std::size_t depth) {
    using ast::Expr;
    if (depth > kMaxNesting) return std::unexpected(too_deep());
    switch (e.kind()) {
      case Expr::Kind::Func: return func(*e.get_if<Expr::Func>(), e, depth);
      case Expr::Kind::Name: {
        if (dir == Direction::ToLocal) return e;
        const auto& n = e.get_if<Expr::Name>()->name;
        if (user_name(n)) return e;
        // Reached only when the word is not a user name, so in LET(VERDADERO,1,VERDADERO) the last
        // word remains a name.
        if (auto b = boolean_alias(n)) return Expr::boolean(*b);
        return e;
      }
      case Expr::Kind::Bool: {
        if (dir == Direction::ToCanonical) return e;
        std::string_view word = e.get_if<Expr::Bool>()->value ? "VERDADERO" : "FALSO";
        // If the user has defined this word, printing it would read back as their name, so the
        // boolean node is kept.
        if (user_name(word)) return e;
        return Expr::name(word);
      }
      case Expr::Kind::Array: {
        if (dir == Direction::ToCanonical) return e;
        // Works on a copy of the rows, so that booleans inside braces are also turned into words
        // when printing.
        std::vector<std::vector<Expr>> rows = e.get_if<Expr::Array>()->rows;
        for (auto& row : rows)
          for (auto& el : row) {
            auto c = convert(el, depth + 1);
            if (!c) return c;
            el = std::move(*c);
          }
        return Expr::array(std::move(rows));
      }
      case Expr::Kind::Call: {
        const auto& c = *e.get_if<Expr::Call>();
        auto callee = convert(c.callee, depth + 1);
        if (!callee) return callee;
        std::vector<Expr> args;
        args.reserve(c.args.size());
        for (const auto& a : c.args) {
          auto x = convert(a, depth + 1);
          if (!x) return x;
          args.push_back(std::move(*x));
        }
        return Expr::call(std::move(*callee), std::move(args));
      }
      case Expr::Kind::Paren: {
        auto inner = convert(e.get_if<Expr::Paren>()->inner, depth + 1);
        if (!inner) return inner;
        return Expr::paren(std::move(*inner));
      }
      case Expr::Kind::Unary: {
        const auto& u = *e.get_if<Expr::Unary>();
        auto x = convert(u.operand, depth + 1);
        if (!x) return x;
        return Expr::unary(u.op, std::move(*x));
      }
      case Expr::Kind::Binary: {
        const auto& b = *e.get_if<Expr::Binary>();
        auto l = convert(b.left, depth + 1);
        if (!l) return l;
        auto r = convert(b.right, depth + 1);
        if (!r) return r;
        return Expr(Expr::Binary{b.op, std::move(*l), std::move(*r)});
      }
      default: return e;
    }
  }

  Result func(const ast::Expr::Func& f, const ast::Expr& self, std::size_t depth) {
    using ast::Expr;
    std::vector<Expr> args = f.args;
    std::size_t pushed = 0;
    // Drops only the names this call pushed, leaving those of enclosing LET and LAMBDA calls in
    // place.
    auto pop = [&] {
      scope.resize(scope.size() - pushed);
      pushed = 0;
    };
    // Needs name and value pairs plus a body, hence an odd count of at least three. Any other
    // count is handled as an ordinary call that binds nothing.
    if (f.name == "LET" && args.size() >= 3 && args.size() % 2 == 1) {
      for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        // The value is converted before its name is pushed, so it sees earlier bindings but not
        // its own. With five arguments, the values are at 1 and 3 and the body at 4.
        auto v = convert(args[i + 1], depth + 1);
        if (!v) {
          pop();
          return v;
        }
        args[i + 1] = std::move(*v);
        if (const auto* n = args[i].get_if<Expr::Name>()) {
          scope.push_back(std::string(n->name.view()));
          ++pushed;
        }
      }
      auto body = convert(args.back(), depth + 1);
      pop();
      if (!body) return body;
      args.back() = std::move(*body);
      return Expr::func(f.name, std::move(args));
    }
    if (f.name == "LAMBDA") {
      if (args.empty()) return self;
      // Every argument but the last is a parameter; these are left unconverted and are in scope
      // for the body only.
      for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (const auto* n = args[i].get_if<Expr::Name>()) {
          scope.push_back(std::string(n->name.view()));
          ++pushed;
        }
      auto body = convert(args.back(), depth + 1);
      pop();
      if (!body) return body;
      args.back() = std::move(*body);
      return Expr::func(f.name, std::move(args));
    }
    std::string name = f.name;
    if (dir == Direction::ToCanonical) {
      if (!user_name(name)) name = canonical_name(FormulaLocale::Spanish, name);
    } else {
      std::string local = function_name(FormulaLocale::Spanish, name);
      // Both spellings are checked. If the user has defined SUMA, then SUM(1) stays SUM(1), since
      // SUMA(1) would be read back as the user's function.
      if (!user_name(name) && !user_name(local)) name = std::move(local);
    }
    for (auto& a : args) {
      auto x = convert(a, depth + 1);
      if (!x) return x;
      a = std::move(*x);
    }
    return Expr::func(std::move(name), std::move(args));
  }
};

}  // namespace input_detail
}  // namespace

std::string function_name(FormulaLocale locale, std::string_view canonical) {
  if (locale == FormulaLocale::Spanish)
    for (const auto& row : input_detail::kSpanish)
      if (core::text::iequals_ascii(row.canonical, canonical)) return std::string(row.spanish);
  return std::string(canonical);
}

std::string canonical_name(FormulaLocale locale, std::string_view name) {
  if (locale == FormulaLocale::Spanish)
    for (const auto& row : input_detail::kSpanish)
      if (core::text::iequals_ascii(row.spanish, name)) return std::string(row.canonical);
  return std::string(name);
}

std::optional<bool> boolean_alias(std::string_view word) noexcept {
  if (core::text::iequals_ascii(word, "VERDADERO")) return true;
  if (core::text::iequals_ascii(word, "FALSO")) return false;
  return std::nullopt;
}

// Replaces the tree only on success; after an error it still holds its old content.
std::expected<void, parser::ParseError> normalize(ast::Expr& tree, Direction direction, const UserNames& names,
                                                  std::vector<std::string>& scope, std::size_t depth) {
  input_detail::Converter c{direction, names, scope};
  auto out = c.convert(tree, depth);
  if (!out) return std::unexpected(out.error());
  tree = std::move(*out);
  return {};
}

std::expected<ast::Expr, parser::ParseError> parse_input(std::string_view text, FormulaLocale locale,
                                                         const UserNames& names) {
  auto tree = parser::parse_syntax(text, locale == FormulaLocale::Spanish);
  if (!tree || locale == FormulaLocale::Canonical) return tree;
  std::vector<std::string> scope;
  if (auto r = normalize(*tree, Direction::ToCanonical, names, scope); !r) return std::unexpected(r.error());
  return tree;
}

std::expected<std::string, parser::ParseError> print_input(const ast::Expr& tree, FormulaLocale locale,
                                                           const UserNames& names) {
  // Checked here for both locales, since the canonical branch never reaches the depth check in
  // convert.
  if (ast::depth(tree) > kMaxNesting) return std::unexpected(input_detail::too_deep());
  if (locale == FormulaLocale::Canonical) {
    std::string out;
    printer::write_expr(out, tree);
    return out;
  }
  ast::Expr local = tree;
  std::vector<std::string> scope;
  if (auto r = normalize(local, Direction::ToLocal, names, scope); !r) return std::unexpected(r.error());
  std::string canonical;
  printer::write_expr(canonical, local);
  // Tokenizing the printed text lets separators be changed by token kind, so a comma or point
  // inside any other token, such as a string, is kept.
  auto tokens = lexer::tokenize_locale(canonical, false);
  if (!tokens) return std::unexpected(tokens.error());
  std::string out;
  out.reserve(canonical.size());
  std::size_t braces = 0, at = 0;
  for (const auto& t : *tokens) {
    // Copies whatever lies between two tokens, such as spaces.
    if (t.start > at) out.append(canonical, at, t.start - at);
    std::string_view piece = std::string_view(canonical).substr(t.start, t.end - t.start);
    switch (t.tok.kind) {
      case lexer::TokKind::Number:
        // The decimal point becomes a comma, which is why the argument separator must change as
        // well: SUM(1.5,2) ends up as SUMA(1,5;2).
        for (char ch : piece) out += ch == '.' ? ',' : ch;
        break;
      // Within braces a comma becomes a backslash, so {1,2} is printed as {1\2}.
      case lexer::TokKind::Comma: out += braces > 0 ? "\\" : ";"; break;
      case lexer::TokKind::LBrace:
        ++braces;
        out += piece;
        break;
      case lexer::TokKind::RBrace:
        // The count is unsigned and would wrap below zero without this test.
        if (braces > 0) --braces;
        out += piece;
        break;
      default: out += piece; break;
    }
    // Never moves backwards, so no text is copied twice as a gap.
    at = std::max<std::size_t>(at, t.end);
  }
  if (at < canonical.size()) out.append(canonical, at, std::string::npos);
  return out;
}

}  // namespace formula::input
