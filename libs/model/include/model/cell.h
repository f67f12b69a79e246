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
class FormulaRef;

namespace detail {
// The reference count every formula's shared part starts with; the rest of it lives in
// formula.cpp. Shared parts are found by number through a table of fixed chunks, so that
// a formula handle holds its number and its anchor in one word.
struct SharedHead {
  mutable std::atomic<std::uint32_t> refs{1};
};
inline constexpr unsigned kChunkBits = 12;
inline constexpr unsigned kAnchorBits = 34;  // 20 bits of row, 14 of column
inline constexpr std::uint64_t kAnchorMask = (std::uint64_t(1) << kAnchorBits) - 1;
extern SharedHead** shared_chunks[std::size_t(1) << (64 - kAnchorBits - kChunkBits)];
// The shared part of a handle word (its number, plus one, in the bits above the anchor).
inline SharedHead* const* shared_slot(std::uint64_t w) noexcept {
  const std::uint64_t i = (w >> kAnchorBits) - 1;
  return &shared_chunks[i >> kChunkBits][i & ((std::uint64_t(1) << kChunkBits) - 1)];
}
inline SharedHead* shared_of(std::uint64_t w) noexcept { return *shared_slot(w); }
// Frees a shared part whose last reference went away.
void free_shared(SharedHead* s) noexcept;
}  // namespace detail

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

// A formula: its canonical text (without "=") and, when the text parsed, its tree.
// A legacy formula came from a file without the dynamic-array flag: its tree shows the
// implicit intersections that flag-less form implies, and it is saved back in that form.
// Never changed once made. A Formula is a view of one word (the number of its shared
// part and its anchor cell) and does not keep the formula alive: a FormulaRef does.
// The tree is kept relative to the formula's anchor cell (see formula::ast::to_relative)
// and interned, so formulas filled or pasted from one another hold one shared tree and
// differ only in their anchor; the text is printed from the tree when asked for.
class Formula {
 public:
  // Formula::new: drops one leading "=", parses, and keeps the tree; a text that does
  // not parse is kept as given, without a tree.
  static FormulaRef create(std::string_view text, std::optional<RangeRef> array = std::nullopt);
  // The same for a formula standing in `at`: shares its tree with equal formulas filled from it.
  static FormulaRef create_at(std::string_view text, core::addr::CellRef at, std::optional<RangeRef> array = std::nullopt,
                              bool legacy = false);
  // The formula of the tree (as written in any cell).
  static FormulaRef from_expr(formula::ast::Expr expr, std::optional<RangeRef> array = std::nullopt);
  // The formula of a tree as written in `at`, sharing as create_at does.
  static FormulaRef from_expr_at(const formula::ast::Expr& expr, core::addr::CellRef at,
                                 std::optional<RangeRef> array = std::nullopt, bool legacy = false);
  // The formula of a relative tree (as tree() gives) read from `at`.
  static FormulaRef from_tree(formula::ast::Expr tree, core::addr::CellRef at,
                              std::optional<RangeRef> array = std::nullopt, bool legacy = false);
  // The text kept exactly as given (a file's); it is parsed when its tree is first asked for.
  static FormulaRef unparsed(std::string_view text, std::optional<RangeRef> array = std::nullopt, bool legacy = false);
  // A file's text standing in `at`, kept exactly as given: shared with `above` (the
  // formula read just before in the same column, may be null) when that prints the same
  // text here, else parsed now and shared when it prints back the given text.
  static FormulaRef read_at(std::string_view text, core::addr::CellRef at, std::optional<RangeRef> array,
                            const FormulaRef* above, bool legacy = false);
  // The formula as copied by the offset (relative references follow, those pushed off the
  // sheet become #REF!), with the given array range; shares the tree whenever it can.
  // A copy, a move or another array range keeps the formula legacy.
  static FormulaRef shifted(const Formula& f, std::int64_t rows, std::int64_t cols, std::optional<RangeRef> array);
  static FormulaRef shifted(const Formula& f, std::int64_t rows, std::int64_t cols);
  // The same formula with another legacy array range.
  static FormulaRef with_array(const Formula& f, std::optional<RangeRef> array);

  // The empty view (of an empty handle).
  Formula() noexcept = default;
  explicit operator bool() const noexcept { return w_ != 0; }

  std::string text() const;
  const std::optional<RangeRef>& array() const noexcept;
  bool legacy() const noexcept;
  // The shared relative tree (offsets from anchor()), or nothing when the text did not parse.
  const formula::ast::Expr* tree() const noexcept;
  // The cell the relative references of tree() count from.
  core::addr::CellRef anchor() const noexcept {
    return core::addr::CellRef{std::uint32_t((w_ >> 14) & 0xFFFFF), std::uint32_t(w_ & 0x3FFF)};
  }
  // The tree as written in the formula's cell (references absolute), or nothing.
  std::optional<formula::ast::Expr> expr_arc() const;
  // The same, read through pointer syntax (made anew at each call).
  ExprHandle expr() const;
  // Whether both formulas hold one shared tree (then they differ at most in anchor).
  bool shares_tree(const Formula& o) const noexcept { return (w_ >> detail::kAnchorBits) == (o.w_ >> detail::kAnchorBits); }
  // Starts loading what tree() reads first, for walks over many formulas.
  void prefetch() const noexcept { __builtin_prefetch(detail::shared_of(w_)); }
  // Loads the reference count for writing, ahead of a copy or a release of the formula.
  void prefetch_count() const noexcept { __builtin_prefetch(detail::shared_of(w_), 1); }
  // The step before both: loads the table slot they read (scattered formulas miss twice).
  void prefetch_slot() const noexcept { __builtin_prefetch(detail::shared_slot(w_)); }
  // A number naming the shared part while the formula lives (equal for formulas that
  // share their tree); a key for tables of trees.
  std::uint32_t tree_id() const noexcept { return std::uint32_t(w_ >> detail::kAnchorBits); }

  // Same text, both trees absent or structurally equal, same array range, both legacy or neither.
  friend bool operator==(const Formula& a, const Formula& b);

  struct Shared;

 private:
  friend class FormulaRef;
  explicit Formula(std::uint64_t w) noexcept : w_(w) {}
  Shared& shared() const noexcept;
  static FormulaRef made(core::addr::CellRef at, Shared* shared);
  core::value::Word4 w_ = 0;
};

// A shared handle on an immutable Formula: one word holding the number of the formula's
// shared part and its anchor, so that a formula cell costs no allocation of its own.
// Copying retains the shared part.
class FormulaRef {
 public:
  FormulaRef() noexcept = default;
  FormulaRef(const FormulaRef& o) noexcept : w_(o.w_) { retain(); }
  FormulaRef(FormulaRef&& o) noexcept : w_(o.w_) { o.w_ = 0; }
  // A copy whose count the caller took before (see Value::CountTaken).
  FormulaRef(const FormulaRef& o, core::value::Value::CountTaken) noexcept : w_(o.w_) {}
  void take_count() const noexcept { retain(); }
  FormulaRef& operator=(const FormulaRef& o) noexcept {
    FormulaRef(o).swap(*this);
    return *this;
  }
  FormulaRef& operator=(FormulaRef&& o) noexcept {
    FormulaRef(std::move(o)).swap(*this);
    return *this;
  }
  ~FormulaRef() { release(); }

  // Reads through a view made on the spot.
  struct Arrow {
    Formula f;
    const Formula* operator->() const noexcept { return &f; }
  };

  explicit operator bool() const noexcept { return w_ != 0; }
  Formula operator*() const noexcept { return Formula(w_); }
  Arrow operator->() const noexcept { return Arrow{Formula(w_)}; }
  void swap(FormulaRef& o) noexcept {
    const std::uint64_t w = w_;
    w_ = o.w_;
    o.w_ = w;
  }
  // The same formula: one shared part and one anchor.
  bool same(const FormulaRef& o) const noexcept { return w_ == o.w_; }
  // References held on the formula's shared part (by every formula sharing its tree).
  long use_count() const noexcept;

 private:
  friend class Formula;
  explicit FormulaRef(std::uint64_t w) noexcept : w_(w) {}
  void retain() const noexcept {
    if (w_) detail::shared_of(w_)->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (w_) {
      detail::SharedHead* s = detail::shared_of(w_);
      if (s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::free_shared(s);
    }
    w_ = 0;
  }
  core::value::Word4 w_ = 0;
};

bool operator==(const FormulaRef& a, const FormulaRef& b);

inline FormulaRef Formula::shifted(const Formula& f, std::int64_t rows, std::int64_t cols) {
  return shifted(f, rows, cols, f.array());
}

struct Cell {
  Value value;
  FormulaRef formula;
  StyleId style = 0;

  Cell() = default;
  Cell(Value v, FormulaRef f = {}, StyleId s = 0) : value(std::move(v)), formula(std::move(f)), style(s) {}
  // A copy whose counts the caller took before (take_counts).
  Cell(const Cell& o, Value::CountTaken t) noexcept : value(o.value, t), formula(o.formula, t), style(o.style) {}
  void take_counts() const noexcept {
    value.take_count();
    formula.take_count();
  }

  // Empty value, no formula, style 0: never kept by the store.
  bool is_blank() const noexcept { return value.is_empty() && !formula && style == 0; }
  // The text put into the editor: "=" and the formula, the text, the error literal or the value's text.
  std::string input_text() const;

  friend bool operator==(const Cell& a, const Cell& b) {
    return a.style == b.style && a.value == b.value && a.formula == b.formula;
  }
};

static_assert(sizeof(Formula) == 8 && alignof(Formula) == 4 && sizeof(FormulaRef) == 8 && alignof(FormulaRef) == 4);
static_assert(sizeof(Cell) == 20 && alignof(Cell) == 4, "a stored cell packs into 20 bytes");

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
