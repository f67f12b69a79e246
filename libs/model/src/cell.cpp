/*
 * Derives a cell's editable text, compares and counts shared formulas, and passes the JSON forms
 * of cells and pictures through the shared jsonio helpers.
 */
#include "model/cell.h"

namespace model::cell {

long FormulaRef::use_count() const noexcept {
  // The relaxed load orders nothing between threads, so the count is only a momentary figure.
  return w_ ? long(detail::shared_of(w_)->refs.load(std::memory_order_relaxed)) : 0;
}

bool operator==(const FormulaRef& a, const FormulaRef& b) {
  if (a.same(b)) return true;
  // Must precede the dereference below; one empty side makes the two unequal.
  if (!a || !b) return false;
  return *a == *b;
}

std::string Cell::input_text() const {
  // A formula wins over its value: text A1+1 gives "=A1+1". A value with no text form gives an
  // empty string.
  if (formula) return "=" + formula->text();
  if (value.is_text()) return std::string(value.as_text());
  if (value.is_error()) return std::string(core::value::error_literal(value.as_error()));
  auto t = value.to_text();
  return t ? t->str() : std::string();
}

}  // namespace model::cell

#include "json_traits.h"

namespace model::cell {
void to_json(nlohmann::ordered_json& j, const Cell& c) { jsonio::put(j, c); }
void to_json(nlohmann::ordered_json& j, const Formula& f) {
  j = nlohmann::ordered_json{{"text", f.text()}, {"array", jsonio::to(f.array())}};
}
void to_json(nlohmann::ordered_json& j, const CellPicture& p) { jsonio::put(j, p); }
}  // namespace model::cell

template <>
std::expected<model::cell::Cell, std::string> model::from_json<model::cell::Cell>(const nlohmann::ordered_json& j) {
  return model::jsonio::read<model::cell::Cell>(j);
}
template <>
std::expected<model::cell::CellPicture, std::string> model::from_json<model::cell::CellPicture>(
    const nlohmann::ordered_json& j) {
  return model::jsonio::read<model::cell::CellPicture>(j);
}
