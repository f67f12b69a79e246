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

FormulaRef Formula::unparsed(std::string_view text, std::optional<RangeRef> array) {
  auto* f = new Formula();
  FormulaRef ref(f);
  f->array_ = array;
  f->text_ = std::string(text);
  f->parsed_.store(false, std::memory_order_relaxed);
  return ref;
}

const formula::ast::Expr* Formula::parse_late() const noexcept {
  auto parsed = formula::parser::parse_syntax(text_);
  formula::ast::Expr* made = parsed ? new formula::ast::Expr(std::move(*parsed)) : nullptr;
  formula::ast::Expr* none = nullptr;
  // Two threads may parse at once: the first tree stored wins.
  if (made && !expr_.compare_exchange_strong(none, made, std::memory_order_acq_rel)) {
    delete made;
    made = none;
  }
  parsed_.store(true, std::memory_order_release);
  return made;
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
  if (const auto* e = src.expr()) f->expr_ = new formula::ast::Expr(*e);  // shares the nodes
  return ref;
}

std::optional<formula::ast::Expr> Formula::expr_arc() const {
  const auto* e = expr();
  if (!e) return std::nullopt;
  return *e;
}

Formula::~Formula() { delete expr_.load(std::memory_order_relaxed); }

bool operator==(const Formula& a, const Formula& b) {
  if (&a == &b) return true;
  if (a.text_ != b.text_ || a.array_ != b.array_) return false;
  const auto *ea = a.expr(), *eb = b.expr();
  if (!ea || !eb) return !ea && !eb;
  return ea->same_node(*eb) || *ea == *eb;
}

}  // namespace model::cell
