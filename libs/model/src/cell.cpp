#include "model/cell.h"

namespace model::cell {

long FormulaRef::use_count() const noexcept { return p_ ? long(p_->refs_.load(std::memory_order_relaxed)) : 0; }
void FormulaRef::retain() const noexcept {
  if (p_) p_->refs_.fetch_add(1, std::memory_order_relaxed);
}
void FormulaRef::release() noexcept {
  if (p_ && p_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
  p_ = nullptr;
}

bool operator==(const FormulaRef& a, const FormulaRef& b) {
  if (a.same(b)) return true;
  if (!a || !b) return false;
  return *a == *b;
}

std::string Cell::input_text() const {
  if (formula) return "=" + formula->text();
  if (value.is_text()) return std::string(value.as_text());
  if (value.is_error()) return std::string(core::value::error_literal(value.as_error()));
  auto t = value.to_text();
  return t ? t->str() : std::string();
}

}  // namespace model::cell
