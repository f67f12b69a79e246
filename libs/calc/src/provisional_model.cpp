// Stand-in definitions for the model's formula record while the model library does
// not provide them yet; compiled only without the model's workbook header.
#include "model_access.h"

#if !CALC_HAS_MODEL_WORKBOOK
#include "formula/parser.h"
#include "formula/printer.h"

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

std::optional<formula::ast::Expr> Formula::expr_arc() const {
  if (!expr_) return std::nullopt;
  return *expr_;
}

}  // namespace model::cell
#endif
