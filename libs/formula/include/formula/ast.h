#pragma once
// The parsed form of a formula. Trees are immutable and shared: an Expr is a
// reference-counted handle to a node (the count lives in the node, so a node is one
// allocation), and copying a formula never copies its tree.
// Traversals, equality and release work without recursion, so a chain of a
// million left-associative operators is as safe to hold as a short formula.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/addr.h"
#include "core/value.h"

namespace formula::ast {

// A non-owning reference to a callable, for visitors and rewriters.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, A...>)
  FnRef(F&& f) noexcept  // NOLINT: implicit on purpose
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

enum class TrimMode : std::uint8_t { Leading, Trailing, All };

enum class UnaryKind : std::uint8_t { Neg, Plus, Percent, Implicit, Spill, Trim };

// A unary operator; `mode` matters only for Trim.
struct UnaryOp {
  UnaryKind kind = UnaryKind::Neg;
  TrimMode mode = TrimMode::Leading;

  static constexpr UnaryOp neg() { return {UnaryKind::Neg}; }
  static constexpr UnaryOp plus() { return {UnaryKind::Plus}; }
  static constexpr UnaryOp percent() { return {UnaryKind::Percent}; }
  static constexpr UnaryOp implicit() { return {UnaryKind::Implicit}; }
  static constexpr UnaryOp spill() { return {UnaryKind::Spill}; }
  static constexpr UnaryOp trim(TrimMode m) { return {UnaryKind::Trim, m}; }

  friend constexpr bool operator==(UnaryOp a, UnaryOp b) {
    return a.kind == b.kind && (a.kind != UnaryKind::Trim || a.mode == b.mode);
  }
};

enum class BinaryOp : std::uint8_t { Add, Sub, Mul, Div, Pow, Concat, Eq, Ne, Lt, Gt, Le, Ge, Range, Union, Intersect };

// "+", "<>", ":", "," or " ".
std::string_view binary_op_text(BinaryOp op) noexcept;
// ".:", ":." or ".:.".
std::string_view trim_separator(TrimMode m) noexcept;

// One corner of a reference; the flags are true where "$" was written.
struct Corner {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  bool row_abs = false;
  bool col_abs = false;
  friend bool operator==(const Corner&, const Corner&) = default;
};

struct SheetSel {
  struct Own {
    friend bool operator==(const Own&, const Own&) = default;
  };
  struct One {
    core::value::Text name;  // the sheet's own name, unquoted
    friend bool operator==(const One&, const One&) = default;
  };
  struct Span {
    core::value::Text first;
    core::value::Text last;
    friend bool operator==(const Span&, const Span&) = default;
  };

  std::variant<Own, One, Span> v;

  SheetSel() = default;
  SheetSel(Own o) : v(o) {}
  SheetSel(One o) : v(std::move(o)) {}
  SheetSel(Span s) : v(std::move(s)) {}
  static SheetSel one(std::string_view name) { return One{core::value::Text(name)}; }
  static SheetSel span(std::string_view first, std::string_view last) {
    return Span{core::value::Text(first), core::value::Text(last)};
  }

  bool is_own() const noexcept { return v.index() == 0; }
  const One* one() const noexcept { return std::get_if<One>(&v); }
  const Span* span() const noexcept { return std::get_if<Span>(&v); }
  friend bool operator==(const SheetSel&, const SheetSel&) = default;
};

struct RefKind {
  using Cell = Corner;
  struct Area {
    Corner start;
    Corner end;
    friend bool operator==(const Area&, const Area&) = default;
  };
  struct Rows {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool first_abs = false;
    bool last_abs = false;
    friend bool operator==(const Rows&, const Rows&) = default;
  };
  struct Cols {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool first_abs = false;
    bool last_abs = false;
    friend bool operator==(const Cols&, const Cols&) = default;
  };

  std::variant<Cell, Area, Rows, Cols> v;

  RefKind() = default;
  RefKind(Cell c) : v(c) {}
  RefKind(Area a) : v(a) {}
  RefKind(Rows r) : v(r) {}
  RefKind(Cols c) : v(c) {}
  const Cell* cell() const noexcept { return std::get_if<Cell>(&v); }
  const Area* area() const noexcept { return std::get_if<Area>(&v); }
  const Rows* rows() const noexcept { return std::get_if<Rows>(&v); }
  const Cols* cols() const noexcept { return std::get_if<Cols>(&v); }
  friend bool operator==(const RefKind&, const RefKind&) = default;
};

struct Reference {
  SheetSel sheet;
  RefKind kind;

  // The rectangle referred to, normalised, sheet ignored.
  core::addr::RangeRef range() const noexcept;
  friend bool operator==(const Reference&, const Reference&) = default;
};

enum class StructItem : std::uint8_t { All, Data, Headers, Totals, ThisRow };
// "#All", "#Data", "#Headers", "#Totals", "#This Row".
std::string_view struct_item_text(StructItem item) noexcept;

struct StructRef {
  core::value::Text table;  // empty when no table was named
  std::vector<StructItem> items;
  std::optional<core::value::Text> first;
  std::optional<core::value::Text> last;  // only with `first`
  friend bool operator==(const StructRef&, const StructRef&) = default;
};

class Expr {
 public:
  // Node payloads, in variant order (the index is the node kind).
  struct Number;
  struct Text;
  struct Bool;
  struct Error;
  struct Array;
  struct Ref;
  struct Name;
  struct Struct;
  struct Unary;
  struct Binary;
  struct Func;
  struct Call;
  struct Missing;
  struct Paren;
  struct Node;

  enum class Kind : std::uint8_t { Number, Text, Bool, Error, Array, Ref, Name, Struct, Unary, Binary, Func, Call, Missing, Paren };

  // A Missing node.
  Expr() noexcept = default;
  // From any payload: Expr e = Expr::Number{1.0};
  Expr(Number p);
  Expr(Text p);
  Expr(Bool p);
  Expr(Error p);
  Expr(Array p);
  Expr(Ref p);
  Expr(Name p);
  Expr(Struct p);
  Expr(Unary p);
  Expr(Binary p);
  Expr(Func p);
  Expr(Call p);
  Expr(Missing p);
  Expr(Paren p);

  static Expr number(double x);
  static Expr text(std::string_view s);
  static Expr boolean(bool b);
  static Expr error(core::value::CellError e);
  static Expr array(std::vector<std::vector<Expr>> rows);
  static Expr ref(Reference r);
  static Expr name(std::string_view s);
  static Expr structured(StructRef s);
  static Expr unary(UnaryOp op, Expr operand);
  static Expr binary(BinaryOp op, Expr left, Expr right);
  static Expr func(std::string name, std::vector<Expr> args);
  static Expr call(Expr callee, std::vector<Expr> args);
  static Expr missing();
  static Expr paren(Expr inner);

  Expr(const Expr& o) noexcept : p_(o.p_) { retain(p_); }
  Expr(Expr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Expr& operator=(const Expr& o) noexcept {
    retain(o.p_);
    release(std::exchange(p_, o.p_));
    return *this;
  }
  Expr& operator=(Expr&& o) noexcept {
    if (this != &o) release(std::exchange(p_, std::exchange(o.p_, nullptr)));
    return *this;
  }
  ~Expr() { release(p_); }

  Kind kind() const noexcept;
  const Node& node() const noexcept;
  template <class T>
  const T* get_if() const noexcept;
  template <class T>
  bool is() const noexcept {
    return get_if<T>() != nullptr;
  }
  // Whether both handles share one node.
  bool same_node(const Expr& o) const noexcept { return p_ == o.p_; }
  // A Ref node holding offsets from its formula's cell (see to_relative).
  bool is_relative_ref() const noexcept;

  // Every node once, the node before its children, children in order.
  void walk(FnRef<void(const Expr&)> visitor) const;
  // Rebuilds the tree bottom-up: children first (in walk order), then the node with its
  // mapped children goes through the rewriter, whose result replaces it. Subtrees the
  // rewriter leaves alone are shared with the input, not copied.
  Expr map(FnRef<Expr(Expr)> rewriter) const;
  // Every Ref payload in walk order.
  std::vector<Reference> references() const;
  // Every Func name in walk order.
  std::vector<std::string> functions() const;
  // Structural equality.
  bool eq(const Expr& o) const;
  friend bool operator==(const Expr& a, const Expr& b) { return a.eq(b); }

 private:
  friend struct PackDetail;
  static void retain(const Node* p) noexcept;
  static void release(const Node* p) noexcept;
  // Frees a node whose last handle went away.
  static void destroy(const Node* p) noexcept;
  // The node every Missing handle reads.
  static const Node& missing_node() noexcept;

  // Null for Missing (and for a moved-from handle, which reads as Missing).
  const Node* p_ = nullptr;
};

struct Expr::Number {
  double value = 0;
};
struct Expr::Text {
  core::value::Text value;
};
struct Expr::Bool {
  bool value = false;
};
struct Expr::Error {
  core::value::CellError value = core::value::CellError::Ref;
};
// Rows of constants; all rows of one length, at least one element.
struct Expr::Array {
  std::vector<std::vector<Expr>> rows;
};
struct Expr::Ref {
  Reference ref;
};
// A defined name, parameter or table name; a sheet-qualified name holds the
// qualifier as written before "!" (quoted where the sheet name needs it).
struct Expr::Name {
  core::value::Text name;
};
struct Expr::Struct {
  StructRef ref;
};
struct Expr::Unary {
  UnaryOp op;
  Expr operand;
};
struct Expr::Binary {
  BinaryOp op = BinaryOp::Add;
  Expr left;
  Expr right;
};
// Upper-case name without file-format prefix.
struct Expr::Func {
  std::string name;
  std::vector<Expr> args;
};
struct Expr::Call {
  Expr callee;
  std::vector<Expr> args;
};
struct Expr::Missing {};
struct Expr::Paren {
  Expr inner;
};

struct Expr::Node {
  using Payload = std::variant<Number, Text, Bool, Error, Array, Ref, Name, Struct, Unary, Binary, Func, Call, Missing,
                               Paren>;
  Payload v;
  // Summary of the references in this subtree, filled when the node is made, so that
  // edits can pass over formulas they cannot touch without visiting every node.
  std::uint32_t ref_max_row = 0;   // the largest row any reference covers
  std::uint32_t ref_max_col = 0;   // the largest column any reference covers
  bool has_refs = false;
  bool has_reversed_refs = false;  // a range written with its corners the other way round
  // A Ref whose unfixed coordinates are offsets from the cell holding the formula
  // (modulo the sheet size), so that filled-down formulas can share one tree.
  bool relative = false;

 private:
  friend class Expr;
  friend struct PackDetail;
  // Where the node lies in a block made by pack(), in 8-byte steps from the block's
  // start; 0 for a node of its own.
  std::uint8_t block_slot_ = 0;

 public:
  template <class T>
  explicit Node(T&& p) : v(std::forward<T>(p)) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Releases children without recursion.
  ~Node();

  // Nodes come from a small per-thread cache of freed nodes, since formulas are made
  // and dropped in great numbers.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

 private:
  // Handles to this node.
  mutable std::atomic<std::uint32_t> refs_{1};
};

inline void Expr::retain(const Node* p) noexcept {
  if (p) p->refs_.fetch_add(1, std::memory_order_relaxed);
}

inline void Expr::release(const Node* p) noexcept {
  // A sole owner frees without the atomic decrement: no other handle can appear.
  if (p && (p->refs_.load(std::memory_order_acquire) == 1 || p->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1))
    destroy(p);
}

// Inline: every walk and evaluation asks each node for these.
inline const Expr::Node& Expr::node() const noexcept { return p_ ? *p_ : missing_node(); }
inline Expr::Kind Expr::kind() const noexcept { return p_ ? static_cast<Kind>(p_->v.index()) : Kind::Missing; }

template <class T>
const T* Expr::get_if() const noexcept {
  return std::get_if<T>(&node().v);
}

inline bool Expr::is_relative_ref() const noexcept { return p_ && p_->relative; }

// The tree with every reference's unfixed coordinates turned into offsets from `at`;
// two formulas filled from one another give equal trees. Subtrees without references
// are shared with the input.
Expr to_relative(const Expr& e, core::addr::CellRef at);
// The inverse: the tree as written in the cell `at`.
Expr to_absolute(const Expr& e, core::addr::CellRef at);
// The reference a relative Ref node stands for in the cell `at`.
Reference resolve(const Reference& r, core::addr::CellRef at) noexcept;
// The rectangle of a Ref node's reference in the cell `at` (normalised, sheet ignored).
core::addr::RangeRef resolved_range(const Expr& ref_node, core::addr::CellRef at) noexcept;
// Whether the tree holds a relative Ref node.
bool has_relative_nodes(const Expr& e);
// Whether every relative reference of `e` read from `from` stays on the sheet when read
// from `to` instead, i.e. the tree means at `to` what it means at `from` moved by the offset.
bool moves_within(const Expr& e, core::addr::CellRef from, core::addr::CellRef to);
// A structural hash agreeing with eq().
std::size_t hash(const Expr& e);

// Levels below the root of the deepest node (a leaf alone is depth 0).
std::size_t depth(const Expr& e);

// A tree kept for long and read in great numbers (a formula's) is read faster when its
// nodes lie together, next to the object that holds it, rather than wherever the
// allocator had room after earlier frees. pack() makes one block of `prefix` bytes for
// the caller (8-byte aligned) followed by a tree equal to `e`, its top nodes (a few
// dozen, in walk order) inside the block; nodes of `e` it owns alone are moved, not
// copied. The block is freed when release_prefix() was called on its prefix (when it
// has one) and every node in it is gone, whoever holds them.
struct Packed {
  Expr tree;
  void* prefix = nullptr;  // null when `prefix` was 0
};
Packed pack(Expr e, std::size_t prefix);
void release_prefix(void* prefix) noexcept;

}  // namespace formula::ast
