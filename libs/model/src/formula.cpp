// Formulas: parsed once when made, printed back as their canonical text.
#include <utility>

#include "formula/ast.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/cell.h"

namespace model::cell {

FormulaRef Formula::create(std::string_view text, std::optional<RangeRef> array) {
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  auto* f = new Formula();
  FormulaRef ref(f);
  f->array_ = array;
  auto parsed = formula::parser::parse_syntax(text);
  if (!parsed) {
    f->text_ = std::string(text);
    return ref;
  }
  f->text_ = formula::printer::print(*parsed);
  f->expr_ = new formula::ast::Expr(std::move(*parsed));
  return ref;
}

FormulaRef Formula::from_expr(formula::ast::Expr expr, std::optional<RangeRef> array) {
  auto* f = new Formula();
  FormulaRef ref(f);
  f->array_ = array;
  f->text_ = formula::printer::print(expr);
  f->expr_ = new formula::ast::Expr(std::move(expr));
  return ref;
}

FormulaRef Formula::with_array(const Formula& src, std::optional<RangeRef> array) {
  auto* f = new Formula();
  FormulaRef ref(f);
  f->text_ = src.text_;
  f->array_ = array;
  if (src.expr_) f->expr_ = new formula::ast::Expr(*src.expr_);  // shares the nodes
  return ref;
}

std::optional<formula::ast::Expr> Formula::expr_arc() const {
  if (!expr_) return std::nullopt;
  return *expr_;
}

Formula::~Formula() { delete expr_; }

bool operator==(const Formula& a, const Formula& b) {
  if (&a == &b) return true;
  if (a.text_ != b.text_ || a.array_ != b.array_) return false;
  if (!a.expr_ || !b.expr_) return !a.expr_ && !b.expr_;
  return a.expr_->same_node(*b.expr_) || *a.expr_ == *b.expr_;
}

}  // namespace model::cell
