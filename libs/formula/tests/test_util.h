/*
 * Turns expression trees into a plain nested text and parses formulas that tests expect to be
 * valid. The dump spells out node kinds and operators, so it shows differences in structure that
 * printed formulas can hide. sx calls itself for child nodes, and must_parse supplies the trees
 * that tests compare, print or dump.
 */
#pragma once
// Test helpers: a structural dump of trees, so tests can state the expected shape.
#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "formula/ast.h"
#include "formula/parser.h"
#include "formula/printer.h"

namespace formula_test_util {

inline std::string sx(const formula::ast::Expr& e) {
  using formula::ast::Expr;
  using K = Expr::Kind;
  // These tables are indexed by the enumerators' numeric values. A change to the order or number
  // of operators, unary kinds or trim modes must be repeated here, or nodes get wrong names or the
  // index runs past the end.
  static const char* kBin[] = {"Add", "Sub", "Mul", "Div", "Pow", "Concat", "Eq", "Ne",
                               "Lt",  "Gt",  "Le",  "Ge",  "Range", "Union", "Intersect"};
  static const char* kUn[] = {"Neg", "Plus", "Percent", "Implicit", "Spill", "Trim"};
  static const char* kTrim[] = {"Leading", "Trailing", "All"};
  auto list = [](const std::vector<Expr>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + sx(v[i]);
    return s;
  };
  switch (e.kind()) {
    case K::Number: {
      char buf[40];
      // to_chars writes the shortest text that reads back as the same double, so
      // 0.30000000000000004 stays distinct from 0.3 here although print rounds both to 0.3. It
      // adds no terminator, hence the string is built up to r.ptr.
      auto r = std::to_chars(buf, buf + sizeof buf, e.get_if<Expr::Number>()->value);
      return std::string(buf, r.ptr);
    }
    case K::Text: return "\"" + e.get_if<Expr::Text>()->value.str() + "\"";
    case K::Bool: return e.get_if<Expr::Bool>()->value ? "TRUE" : "FALSE";
    case K::Error: return std::string(core::value::error_literal(e.get_if<Expr::Error>()->value));
    case K::Array: {
      std::string s = "{";
      const auto& rows = e.get_if<Expr::Array>()->rows;
      for (std::size_t r = 0; r < rows.size(); ++r) s += (r ? ";" : "") + list(rows[r]);
      return s + "}";
    }
    case K::Ref: {
      const auto& ref = e.get_if<Expr::Ref>()->ref;
      // Cols is what remains once cell, area and rows are ruled out.
      const char* k = ref.kind.cell() ? "Cell" : ref.kind.area() ? "Area" : ref.kind.rows() ? "Rows" : "Cols";
      return std::string(k) + "(" + formula::printer::range_a1(ref) + ")";
    }
    case K::Name: return "Name(" + e.get_if<Expr::Name>()->name.str() + ")";
    case K::Struct: return "Struct(" + formula::printer::struct_ref(e.get_if<Expr::Struct>()->ref) + ")";
    case K::Unary: {
      const auto& u = *e.get_if<Expr::Unary>();
      std::string op = kUn[static_cast<int>(u.op.kind)];
      if (u.op.kind == formula::ast::UnaryKind::Trim) op += std::string(".") + kTrim[static_cast<int>(u.op.mode)];
      return op + "(" + sx(u.operand) + ")";
    }
    case K::Binary: {
      const auto& b = *e.get_if<Expr::Binary>();
      return std::string(kBin[static_cast<int>(b.op)]) + "(" + sx(b.left) + "," + sx(b.right) + ")";
    }
    case K::Func: {
      const auto& f = *e.get_if<Expr::Func>();
      return "Func " + f.name + "(" + list(f.args) + ")";
    }
    case K::Call: {
      const auto& c = *e.get_if<Expr::Call>();
      // The semicolon sets the callee apart from the arguments, which are joined by commas.
      return "Call(" + sx(c.callee) + ";" + list(c.args) + ")";
    }
    // A visible mark keeps a left-out argument countable: the arguments 1 and Missing dump as
    // `1,_`.
    case K::Missing: return "_";
    case K::Paren: return "Paren(" + sx(e.get_if<Expr::Paren>()->inner) + ")";
  }
  return "?";
}

// The tree of a formula that must parse.
inline formula::ast::Expr must_parse(std::string_view text, bool comma_decimal = false) {
  auto e = formula::parser::parse_syntax(text, comma_decimal);
  EXPECT_TRUE(e.has_value()) << text << ": " << (e ? "" : e.error().message);
  // The failure is already recorded, so callers get a usable #VALUE! tree and need no check of
  // their own.
  return e ? *e : formula::ast::Expr::error(core::value::CellError::Value);
}

}  // namespace formula_test_util
