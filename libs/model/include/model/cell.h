#pragma once
// What the cell store keeps at a position: a value, an optional shared formula
// and a style id; and pictures placed inside cells.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "core/value.h"
#include "model/json.h"
#include "model/style.h"

namespace formula::ast {
class Expr;
}

namespace model::cell {

using core::addr::RangeRef;
using core::value::Value;
using style::StyleId;

class Formula;

// A shared handle on an immutable Formula (one pointer; copying shares).
class FormulaRef {
 public:
  FormulaRef() noexcept = default;
  FormulaRef(const FormulaRef& o) noexcept : p_(o.p_) { retain(); }
  FormulaRef(FormulaRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  FormulaRef& operator=(const FormulaRef& o) noexcept {
    FormulaRef(o).swap(*this);
    return *this;
  }
  FormulaRef& operator=(FormulaRef&& o) noexcept {
    FormulaRef(std::move(o)).swap(*this);
    return *this;
  }
  ~FormulaRef() { release(); }

  explicit operator bool() const noexcept { return p_ != nullptr; }
  const Formula* get() const noexcept { return p_; }
  const Formula& operator*() const noexcept { return *p_; }
  const Formula* operator->() const noexcept { return p_; }
  void swap(FormulaRef& o) noexcept { std::swap(p_, o.p_); }
  bool same(const FormulaRef& o) const noexcept { return p_ == o.p_; }
  long use_count() const noexcept;

 private:
  friend class Formula;
  explicit FormulaRef(Formula* p) noexcept : p_(p) {}
  void retain() const noexcept;
  void release() noexcept;
  Formula* p_ = nullptr;
};

// A formula: its canonical text (without "=") and, when the text parsed, its tree.
// Made once, never changed; shared by every copy of the cell.
class Formula {
 public:
  // Formula::new: drops one leading "=", parses, and keeps the printed text and the
  // tree; a text that does not parse is kept as given, without a tree.
  static FormulaRef create(std::string_view text, std::optional<RangeRef> array = std::nullopt);
  // The printed text of `expr` with the tree.
  static FormulaRef from_expr(formula::ast::Expr expr, std::optional<RangeRef> array = std::nullopt);
  // The text kept exactly as given (a file's); it is parsed when its tree is first asked for.
  static FormulaRef unparsed(std::string_view text, std::optional<RangeRef> array = std::nullopt);
  // The same formula with another legacy array range.
  static FormulaRef with_array(const Formula& f, std::optional<RangeRef> array);

  const std::string& text() const noexcept { return text_; }
  const std::optional<RangeRef>& array() const noexcept { return array_; }
  // The tree, or nothing when the text did not parse.
  const formula::ast::Expr* expr() const noexcept {
    if (auto* e = expr_.load(std::memory_order_acquire)) return e;
    return parsed_.load(std::memory_order_acquire) ? nullptr : parse_late();
  }
  // A handle on the shared tree (copying an Expr shares its nodes).
  std::optional<formula::ast::Expr> expr_arc() const;

  // Same text, both trees absent or structurally equal, same array range.
  friend bool operator==(const Formula& a, const Formula& b);

  Formula(const Formula&) = delete;
  Formula& operator=(const Formula&) = delete;
  ~Formula();

 private:
  friend class FormulaRef;
  Formula() = default;
  const formula::ast::Expr* parse_late() const noexcept;
  mutable std::atomic<std::uint32_t> refs_{1};
  std::string text_;
  std::optional<RangeRef> array_;
  // Owned; made at most once, possibly late by expr() on any thread.
  mutable std::atomic<formula::ast::Expr*> expr_{nullptr};
  mutable std::atomic<bool> parsed_{true};  // false until a late parse was tried
};

bool operator==(const FormulaRef& a, const FormulaRef& b);

struct Cell {
  Value value;
  FormulaRef formula;
  StyleId style = 0;

  Cell() = default;
  Cell(Value v, FormulaRef f = {}, StyleId s = 0) : value(std::move(v)), formula(std::move(f)), style(s) {}

  // Empty value, no formula, style 0: never kept by the store.
  bool is_blank() const noexcept { return value.is_empty() && !formula && style == 0; }
  // The text put into the editor: "=" and the formula, the text, the error literal or the value's text.
  std::string input_text() const;

  friend bool operator==(const Cell& a, const Cell& b) {
    return a.style == b.style && a.value == b.value && a.formula == b.formula;
  }
};

struct CellPicture {
  std::vector<std::uint8_t> data;
  std::string mime;
  std::string alt;
  friend bool operator==(const CellPicture&, const CellPicture&) = default;
};

// {"value", "formula": null or {"text", "array"}, "style"}; {"data", "mime", "alt"}.
void to_json(nlohmann::ordered_json& j, const Cell& c);
void to_json(nlohmann::ordered_json& j, const Formula& f);
void to_json(nlohmann::ordered_json& j, const CellPicture& p);

}  // namespace model::cell

namespace model {
// A formula read back is parsed once here, so it carries its tree like any other.
template <>
std::expected<cell::Cell, std::string> from_json<cell::Cell>(const nlohmann::ordered_json&);
template <>
std::expected<cell::CellPicture, std::string> from_json<cell::CellPicture>(const nlohmann::ordered_json&);
}  // namespace model
