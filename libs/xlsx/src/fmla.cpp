/*
 * Converts formulas between the form used in the program and the form stored in files. Going out,
 * a tree first gets "_xlpm." on its LET and LAMBDA parameters, then file names for newer functions
 * and for operators that files store as calls, and is then printed in file form. Coming in, the
 * text is parsed, the parameter prefix is taken off and the tree is printed again. Text that
 * doesn't parse passes through without a rewrite, so an unknown formula is kept rather than lost.
 */
#include "xlsx/fmla.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/text.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/cell.h"

namespace xlsx::tables {

namespace {
// Functions stored with "_xlfn."; entries with "_xlws." take "_xlfn._xlws.".
constexpr std::array<std::string_view, 164> kFileFunctions = {
    "ACOT", "ACOTH", "AGGREGATE", "ARABIC", "ARRAYTOTEXT", "BASE", "BETA.DIST", "BETA.INV", "BINOM.DIST",
    "BINOM.DIST.RANGE", "BINOM.INV", "BITAND", "BITLSHIFT", "BITOR", "BITRSHIFT", "BITXOR", "BYCOL", "BYROW",
    "CEILING.MATH", "CEILING.PRECISE", "CHISQ.DIST", "CHISQ.DIST.RT", "CHISQ.INV", "CHISQ.INV.RT", "CHISQ.TEST",
    "CHOOSECOLS", "CHOOSEROWS", "COMBINA", "CONCAT", "CONFIDENCE.NORM", "CONFIDENCE.T", "COT", "COTH",
    "COVARIANCE.P", "COVARIANCE.S", "CSC", "CSCH", "DAYS", "DECIMAL", "DROP", "ENCODEURL", "ERF.PRECISE",
    "ERFC.PRECISE", "EXPAND", "EXPON.DIST", "F.DIST", "F.DIST.RT", "F.INV", "F.INV.RT", "F.TEST", "FIELDVALUE",
    "FILTERXML", "FLOOR.MATH", "FLOOR.PRECISE", "FORECAST.ETS", "FORECAST.ETS.CONFINT", "FORECAST.ETS.SEASONALITY",
    "FORECAST.ETS.STAT", "FORECAST.LINEAR", "FORMULATEXT", "GAMMA", "GAMMA.DIST", "GAMMA.INV", "GAMMALN.PRECISE",
    "GAUSS", "GROUPBY", "HSTACK", "HYPGEOM.DIST", "IFNA", "IFS", "IMAGE", "IMCOSH", "IMCOT", "IMCSC", "IMCSCH",
    "IMSEC", "IMSECH", "IMSINH", "IMTAN", "ISFORMULA", "ISOMITTED", "ISOWEEKNUM", "LAMBDA", "LET", "LOGNORM.DIST",
    "LOGNORM.INV", "MAKEARRAY", "MAP", "MAXIFS", "MINIFS", "MODE.MULT", "MODE.SNGL", "MUNIT", "NEGBINOM.DIST",
    "NETWORKDAYS.INTL", "NORM.DIST", "NORM.INV", "NORM.S.DIST", "NORM.S.INV", "NUMBERVALUE", "PDURATION",
    "PERCENTILE.EXC", "PERCENTILE.INC", "PERCENTOF", "PERCENTRANK.EXC", "PERCENTRANK.INC", "PERMUTATIONA", "PHI",
    "PIVOTBY", "POISSON.DIST", "QUARTILE.EXC", "QUARTILE.INC", "RANDARRAY", "RANK.AVG", "RANK.EQ", "REDUCE",
    "REGEXEXTRACT", "REGEXREPLACE", "REGEXTEST", "RRI", "SCAN", "SEC", "SECH", "SEQUENCE", "SHEET", "SHEETS",
    "SINGLE", "SKEW.P", "SORTBY", "STDEV.P", "STDEV.S", "SWITCH", "T.DIST", "T.DIST.2T", "T.DIST.RT", "T.INV",
    "T.INV.2T", "T.TEST", "TAKE", "TEXTAFTER", "TEXTBEFORE", "TEXTJOIN", "TEXTSPLIT", "TOCOL", "TOROW", "TRIMRANGE",
    "UNICHAR", "UNICODE", "UNIQUE", "VALUETOTEXT", "VAR.P", "VAR.S", "VSTACK", "WEBSERVICE", "WEIBULL.DIST",
    "WORKDAY.INTL", "WRAPCOLS", "WRAPROWS", "XLOOKUP", "XMATCH", "XOR", "Z.TEST", "_xlws.FILTER", "_xlws.SORT",
};
}  // namespace

// Gives the stored name in upper case, or nothing when the function needs no prefix: "xlookup"
// gives "_xlfn.XLOOKUP" and "sort" gives "_xlfn._xlws.SORT". A name that already has its prefix
// matches no entry, so it isn't prefixed twice.
std::optional<std::string> file_function_name(std::string_view name) {
  std::string upper = core::text::ascii_upper(name);
  for (std::string_view entry : kFileFunctions) {
    if (entry.starts_with("_xlws.") && entry.size() > 6) {
      if (entry.substr(6) == upper) return "_xlfn._xlws." + upper;
    } else if (entry == upper) {
      return "_xlfn." + upper;
    }
  }
  return std::nullopt;
}

}  // namespace xlsx::tables

namespace xlsx::fmla {

using formula::ast::Expr;
using formula::ast::UnaryKind;

namespace {

// Marks LET and LAMBDA parameters in stored formulas. strip_param_prefix compares it without
// regard to case.
constexpr std::string_view kParam = "_xlpm.";
// Trees deeper than this keep their parameter names as they are rather than risk the stack.
constexpr std::size_t kMaxPrefixDepth = 2000;

bool in_scope(std::span<const std::string> scope, std::string_view name) {
  return std::any_of(scope.begin(), scope.end(),
                     [&](const std::string& s) { return core::text::iequals_ascii(s, name); });
}

// Rebuilds the tree with every name bound in scope prefixed. Scope is passed down by argument, so
// a name bound inside one call is not seen by its neighbours. It recurses once per level, which is
// why prefix_params checks the depth first.
Expr prefix_rec(const Expr& e, std::span<const std::string> scope) {
  switch (e.kind()) {
    case Expr::Kind::Func: {
      const auto& f = *e.get_if<Expr::Func>();
      std::vector<Expr> args;
      args.reserve(f.args.size());
      if (f.name == "LET" || f.name == "LAMBDA") {
        const bool let = f.name == "LET";
        // The last argument is the body and is never a parameter. In LET(x,1,y,x+1,x+y) body is 4:
        // arguments 0 and 2 are names, 1 and 3 their values.
        const std::size_t body = f.args.empty() ? 0 : f.args.size() - 1;
        // A copy, so that the parameters added here end with this call.
        std::vector<std::string> local(scope.begin(), scope.end());
        std::optional<std::string> pending;
        for (std::size_t i = 0; i < f.args.size(); ++i) {
          const Expr& a = f.args[i];
          const auto* nm = a.get_if<Expr::Name>();
          if (i >= body || (let && i % 2 == 1) || !nm) {
            args.push_back(prefix_rec(a, local));
            // A LET name joins the scope only after its value has been rewritten, so in
            // LET(x,x+1,x) the x inside the value still means an outer x, if there is one.
            if (pending) local.push_back(*std::exchange(pending, std::nullopt));
          } else {
            std::string plain(nm->name.view());
            args.push_back(Expr::name(std::string(kParam) + plain));
            // LAMBDA parameters have no value to wait for, so they are in scope at once.
            if (let) pending = std::move(plain);
            else local.push_back(std::move(plain));
          }
        }
        return Expr::func(f.name, std::move(args));
      }
      for (const auto& a : f.args) args.push_back(prefix_rec(a, scope));
      // A parameter can hold a LAMBDA and be called like a function: in LET(f,LAMBDA(x,x+1),f(2))
      // the last call is stored as _xlpm.f(2).
      std::string name = !scope.empty() && in_scope(scope, f.name) ? std::string(kParam) + f.name : f.name;
      return Expr::func(std::move(name), std::move(args));
    }
    case Expr::Kind::Name: {
      const auto& n = *e.get_if<Expr::Name>();
      if (in_scope(scope, n.name.view())) return Expr::name(std::string(kParam) + std::string(n.name.view()));
      return e;
    }
    case Expr::Kind::Call: {
      const auto& c = *e.get_if<Expr::Call>();
      std::vector<Expr> args;
      for (const auto& a : c.args) args.push_back(prefix_rec(a, scope));
      return Expr::call(prefix_rec(c.callee, scope), std::move(args));
    }
    case Expr::Kind::Unary: {
      const auto& u = *e.get_if<Expr::Unary>();
      return Expr::unary(u.op, prefix_rec(u.operand, scope));
    }
    case Expr::Kind::Binary: {
      const auto& b = *e.get_if<Expr::Binary>();
      return Expr::binary(b.op, prefix_rec(b.left, scope), prefix_rec(b.right, scope));
    }
    case Expr::Kind::Paren:
      return Expr::paren(prefix_rec(e.get_if<Expr::Paren>()->inner, scope));
    default:
      return e;
  }
}

bool has_binders(const Expr& e) {
  bool found = false;
  e.walk([&](const Expr& n) {
    if (const auto* f = n.get_if<Expr::Func>()) found = found || f->name == "LET" || f->name == "LAMBDA";
  });
  return found;
}

// Files spell the current row out ([[#This Row],[Amount]]); other readers reject "@".
std::string print(const Expr& e) { return formula::printer::print_file_form(e); }

std::string_view drop_eq(std::string_view text) { return text.starts_with('=') ? text.substr(1) : text; }

// The order matters. The parameter pass looks for plain "LET" and "LAMBDA", which expr_to_file
// would already have renamed. It also shields a called parameter that shares its name with a
// listed function, since the prefixed name no longer matches the table.
std::string tree_to_file(const Expr& tree) {
  static const std::vector<std::string> kEmpty;
  return print(expr_to_file(prefix_params(tree, kEmpty)));
}

}  // namespace

Expr prefix_params(const Expr& e, std::span<const std::string> scope) {
  // Without outer names or binders there is nothing to prefix, so the tree needn't be rebuilt. A
  // non-empty scope skips this shortcut, as plain names in the tree may be bound by it.
  if (scope.empty() && !has_binders(e)) return e;
  if (formula::ast::depth(e) > kMaxPrefixDepth) return e;
  return prefix_rec(e, scope);
}

// The result is a view into the argument, so it must not outlive it. Because a match always
// shortens the name, callers can tell a change by comparing sizes.
std::string_view strip_param_prefix(std::string_view name) noexcept {
  if (name.size() >= kParam.size() && core::text::iequals_ascii(name.substr(0, kParam.size()), kParam))
    return name.substr(kParam.size());
  return name;
}

Expr expr_to_file(const Expr& e) {
  return e.map([](Expr n) -> Expr {
    if (const auto* f = n.get_if<Expr::Func>()) {
      if (auto file = tables::file_function_name(f->name)) return Expr::func(std::move(*file), f->args);
      return n;
    }
    if (const auto* u = n.get_if<Expr::Unary>()) {
      switch (u->op.kind) {
        // The implicit intersection "@A1" is stored as _xlfn.SINGLE(A1).
        case UnaryKind::Implicit:
          return Expr::func("_xlfn.SINGLE", {u->operand});
        case UnaryKind::Spill:
          // A spill mark on an error value has no range to refer to, so the bare error is kept.
          if (u->operand.kind() == Expr::Kind::Error) return u->operand;
          return Expr::func("_xlfn.ANCHORARRAY", {u->operand});
        case UnaryKind::Trim: {
          // TRIMRANGE takes 1 for leading, 2 for trailing and 3 for both; the same number is
          // passed for rows and for columns.
          double mode = u->op.mode == formula::ast::TrimMode::Leading    ? 1
                        : u->op.mode == formula::ast::TrimMode::Trailing ? 2
                                                                         : 3;
          return Expr::func("_xlfn.TRIMRANGE", {u->operand, Expr::number(mode), Expr::number(mode)});
        }
        default:
          return n;
      }
    }
    return n;
  });
}

// Uses the tree the formula already holds and parses its text only when there is none.
std::string to_file(const model::cell::Formula& f) {
  if (auto tree = f.expr_arc()) return tree_to_file(*tree);
  auto parsed = formula::parser::parse_syntax(f.text());
  if (!parsed) return f.text();
  return tree_to_file(*parsed);
}

// For formulas held as bare text. One leading "=" is dropped, and it stays off even when the text
// can't be parsed.
std::string text_to_file(std::string_view text) {
  std::string_view rest = drop_eq(text);
  auto parsed = formula::parser::parse_syntax(rest);
  if (!parsed) return std::string(rest);
  return tree_to_file(*parsed);
}

// Prints in the program's own form, not the file form. Parameters are unmarked in both places they
// can occur, as plain names and as called functions, so _xlpm.f(_xlpm.x) becomes f(x).
std::string from_file(std::string_view text) {
  std::string_view rest = drop_eq(text);
  auto parsed = formula::parser::parse_syntax(rest);
  if (!parsed) return std::string(rest);
  Expr canon = parsed->map([](Expr n) -> Expr {
    if (const auto* nm = n.get_if<Expr::Name>()) {
      std::string_view s = nm->name.view();
      std::string_view stripped = strip_param_prefix(s);
      if (stripped.size() != s.size()) return Expr::name(stripped);
      return n;
    }
    if (const auto* f = n.get_if<Expr::Func>()) {
      std::string_view stripped = strip_param_prefix(f->name);
      if (stripped.size() != f->name.size()) return Expr::func(std::string(stripped), f->args);
      return n;
    }
    return n;
  });
  return formula::printer::print(canon);
}

}  // namespace xlsx::fmla
