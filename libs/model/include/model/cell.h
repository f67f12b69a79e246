#pragma once
// What the cell store keeps at a position: a value, an optional shared formula
// and a style id; and pictures placed inside cells.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A tree held by value and read through pointer syntax; empty when there is none.
class ExprHandle {
 public:
  ExprHandle() noexcept;
  explicit ExprHandle(std::unique_ptr<const formula::ast::Expr> e) noexcept;
  ExprHandle(ExprHandle&&) noexcept;
  ExprHandle& operator=(ExprHandle&&) noexcept;
  ~ExprHandle();
  explicit operator bool() const noexcept { return e_ != nullptr; }
  const formula::ast::Expr& operator*() const noexcept { return *e_; }
  const formula::ast::Expr* operator->() const noexcept { return e_.get(); }
  const formula::ast::Expr* get() const noexcept { return e_.get(); }
  friend bool operator==(const ExprHandle& h, std::nullptr_t) noexcept { return !h.e_; }

 private:
  std::unique_ptr<const formula::ast::Expr> e_;
};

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
  static void destroy(Formula* p) noexcept;
  Formula* p_ = nullptr;
};

// A formula: its canonical text (without "=") and, when the text parsed, its tree.
// Made once, never changed; shared by every copy of the cell.
// The tree is kept relative to the formula's anchor cell (see formula::ast::to_relative)
// and interned, so formulas filled or pasted from one another hold one shared tree and
// differ only in their anchor; the text is printed from the tree when asked for.
class Formula {
 public:
  // Formula::new: drops one leading "=", parses, and keeps the tree; a text that does
  // not parse is kept as given, without a tree.
  static FormulaRef create(std::string_view text, std::optional<RangeRef> array = std::nullopt);
  // The same for a formula standing in `at`: shares its tree with equal formulas filled from it.
  static FormulaRef create_at(std::string_view text, core::addr::CellRef at, std::optional<RangeRef> array = std::nullopt);
  // The formula of the tree (as written in any cell).
  static FormulaRef from_expr(formula::ast::Expr expr, std::optional<RangeRef> array = std::nullopt);
  // The formula of a tree as written in `at`, sharing as create_at does.
  static FormulaRef from_expr_at(const formula::ast::Expr& expr, core::addr::CellRef at,
                                 std::optional<RangeRef> array = std::nullopt);
  // The formula of a relative tree (as tree() gives) read from `at`.
  static FormulaRef from_tree(formula::ast::Expr tree, core::addr::CellRef at,
                              std::optional<RangeRef> array = std::nullopt);
  // The text kept exactly as given (a file's); it is parsed when its tree is first asked for.
  static FormulaRef unparsed(std::string_view text, std::optional<RangeRef> array = std::nullopt);
  // A file's text standing in `at`, kept exactly as given: shared with `above` (the
  // formula read just before in the same column, may be null) when that prints the same
  // text here, else parsed now and shared when it prints back the given text.
  static FormulaRef read_at(std::string_view text, core::addr::CellRef at, std::optional<RangeRef> array,
                            const Formula* above);
  // The formula as copied by the offset (relative references follow, those pushed off the
  // sheet become #REF!), with the given array range; shares the tree whenever it can.
  static FormulaRef shifted(const Formula& f, std::int64_t rows, std::int64_t cols, std::optional<RangeRef> array);
  static FormulaRef shifted(const Formula& f, std::int64_t rows, std::int64_t cols) {
    return shifted(f, rows, cols, f.array());
  }
  // The same formula with another legacy array range.
  static FormulaRef with_array(const Formula& f, std::optional<RangeRef> array);

  std::string text() const;
  const std::optional<RangeRef>& array() const noexcept;
  // The shared relative tree (offsets from anchor()), or nothing when the text did not parse.
  const formula::ast::Expr* tree() const noexcept;
  // The cell the relative references of tree() count from.
  core::addr::CellRef anchor() const noexcept { return at_; }
  // The tree as written in the formula's cell (references absolute), or nothing.
  std::optional<formula::ast::Expr> expr_arc() const;
  // The same, read through pointer syntax (made anew at each call).
  ExprHandle expr() const;
  // Whether both formulas hold one shared tree (then they differ at most in anchor).
  bool shares_tree(const Formula& o) const noexcept { return shared_ == o.shared_; }
  // Starts loading what tree() reads first, for walks over many formulas.
  void prefetch() const noexcept { __builtin_prefetch(shared_); }

  // Same text, both trees absent or structurally equal, same array range.
  friend bool operator==(const Formula& a, const Formula& b);

  Formula(const Formula&) = delete;
  Formula& operator=(const Formula&) = delete;
  ~Formula();

  struct Shared;

 private:
  friend class FormulaRef;
  Formula() = default;
  static FormulaRef made(core::addr::CellRef at, Shared* shared);
  mutable std::atomic<std::uint32_t> refs_{1};
  core::addr::CellRef at_{};
  Shared* shared_ = nullptr;  // owned reference
};

bool operator==(const FormulaRef& a, const FormulaRef& b);

// Inline: a band copy or a dropped snapshot retains or releases every formula it holds.
inline void FormulaRef::retain() const noexcept {
  if (p_) p_->refs_.fetch_add(1, std::memory_order_relaxed);
}
inline void FormulaRef::release() noexcept {
  if (p_ && p_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(p_);
  p_ = nullptr;
}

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
