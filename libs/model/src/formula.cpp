// Formulas: parsed once when made, kept as a relative tree shared by every formula that
// differs from it only by offset, printed back as their canonical text.
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/adjust.h"
#include "formula/ast.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/cell.h"

namespace model::cell {

using core::addr::CellRef;
using formula::ast::Expr;

namespace detail {
SharedHead** shared_chunks[std::size_t(1) << (64 - kAnchorBits - kChunkBits)] = {};
}

// What formulas filled from one another have in common. Interned when it holds a tree
// and no text of its own; otherwise it belongs to one formula. A part made with its tree
// lies at the head of the tree's block (see formula::ast::pack), so that reading a
// formula's tree goes from the part to nodes next to it.
struct Formula::Shared : detail::SharedHead {
  enum : std::uint8_t { kUnparsed, kParsing, kDone };
  bool interned = false;
  // The text as given, kept when there is no tree or the tree does not print it back.
  bool own_text = false;
  bool in_block = false;
  bool has_tree = false;
  bool legacy = false;
  // kUnparsed until a late parse was tried; `tree` and `has_tree` are read once kDone.
  std::atomic<std::uint8_t> state{kDone};
  std::uint32_t number = 0;  // in the chunk table
  // Made at most once, possibly late on any thread.
  Expr tree;
  std::size_t hash = 0;
  std::optional<RangeRef> array;
  std::string text;

  void set_tree(Expr t) {
    tree = std::move(t);
    has_tree = true;
  }
};

namespace {

using Shared = Formula::Shared;
static_assert(alignof(Shared) <= 8, "a block's prefix is 8-byte aligned");
constexpr std::uint32_t kChunk = 1u << detail::kChunkBits;
// Numbers go up to 2^30 - 1 (the word keeps number + 1 above the anchor's 34 bits).
constexpr std::uint64_t kMaxShared = (std::uint64_t(1) << (64 - detail::kAnchorBits)) - 1;

std::size_t key_of(const Expr& tree, const std::optional<RangeRef>& array, bool legacy) {
  std::size_t h = formula::ast::hash(tree);
  if (array) h ^= (std::size_t(array->start.row) * 0x9E3779B1u + array->start.col) * 31 + array->end.row * 7 + array->end.col;
  return legacy ? h * 0x100000001B3ull + 1 : h;
}

// Trees in use, by hash, and the numbering of shared parts. Never destroyed: formulas
// may outlive static destruction.
struct Table {
  std::mutex mu;
  std::unordered_multimap<std::size_t, Shared*> map;
  std::vector<std::uint32_t> free_numbers;
  std::uint64_t next_number = 0;
};
Table& table() {
  static auto* t = new Table;
  return *t;
}

// Gives `s` a number; the table's lock is held.
void number_locked(Table& t, Shared* s) {
  std::uint64_t n;
  if (!t.free_numbers.empty()) {
    n = t.free_numbers.back();
    t.free_numbers.pop_back();
  } else {
    // Each part holds a heap tree or text: memory runs out long before the numbers do.
    if (t.next_number >= kMaxShared) std::abort();
    n = t.next_number++;
  }
  auto& chunk = detail::shared_chunks[n >> detail::kChunkBits];
  if (!chunk) chunk = new detail::SharedHead*[kChunk]();
  chunk[n & (kChunk - 1)] = s;
  s->number = std::uint32_t(n);
}

Shared* numbered(Shared* s) {
  Table& t = table();
  std::lock_guard lock(t.mu);
  number_locked(t, s);
  return s;
}

// A reference on the interned part with this tree, array and legacy mark, made when missing.
Shared* intern(Expr tree, std::optional<RangeRef> array, bool legacy) {
  std::size_t h = key_of(tree, array, legacy);
  Table& t = table();
  {
    std::lock_guard lock(t.mu);
    auto [a, b] = t.map.equal_range(h);
    for (auto it = a; it != b; ++it) {
      Shared* s = it->second;
      if (s->array != array || s->legacy != legacy || !(s->tree == tree)) continue;
      // One whose last reference is going away is not taken back.
      std::uint32_t n = s->refs.load(std::memory_order_relaxed);
      while (n != 0 && !s->refs.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) {
      }
      if (n != 0) return s;
    }
  }
  auto [packed, prefix] = formula::ast::pack(std::move(tree), sizeof(Shared));
  auto* s = ::new (prefix) Shared;
  s->in_block = true;
  s->interned = true;
  s->hash = h;
  s->array = array;
  s->legacy = legacy;
  s->set_tree(std::move(packed));
  std::lock_guard lock(t.mu);
  number_locked(t, s);
  t.map.emplace(h, s);
  return s;
}

Shared* own_text(std::string_view text, std::optional<RangeRef> array, bool legacy) {
  auto* s = new Shared;
  s->own_text = true;
  s->array = array;
  s->legacy = legacy;
  s->text = std::string(text);
  return numbered(s);
}

}  // namespace

void detail::free_shared(SharedHead* head) noexcept {
  auto* s = static_cast<Shared*>(head);
  Table& t = table();
  {
    std::lock_guard lock(t.mu);
    if (s->interned) {
      auto [a, b] = t.map.equal_range(s->hash);
      for (auto it = a; it != b; ++it)
        if (it->second == s) {
          t.map.erase(it);
          break;
        }
    }
    detail::shared_chunks[s->number >> detail::kChunkBits][s->number & (kChunk - 1)] = nullptr;
    t.free_numbers.push_back(s->number);
  }
  if (!s->in_block) {
    delete s;
    return;
  }
  s->~Shared();
  formula::ast::release_prefix(s);
}

Formula::Shared& Formula::shared() const noexcept { return static_cast<Shared&>(*detail::shared_of(w_)); }

FormulaRef Formula::made(CellRef at, Shared* shared) {
  // A position past the sheet's edge (a caller's out-of-range cell) wraps as relative
  // references do, which reads the tree alike, and keeps the word's fields apart.
  const std::uint64_t row = at.row % core::addr::kMaxRows, col = at.col % core::addr::kMaxCols;
  return FormulaRef((std::uint64_t(shared->number) + 1) << detail::kAnchorBits | row << 14 | col);
}

FormulaRef Formula::create(std::string_view text, std::optional<RangeRef> array) {
  return create_at(text, CellRef{}, array);
}

FormulaRef Formula::create_at(std::string_view text, CellRef at, std::optional<RangeRef> array, bool legacy) {
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  auto parsed = formula::parser::parse_syntax(text);
  if (!parsed) return made(at, own_text(text, array, legacy));
  return from_expr_at(*parsed, at, array, legacy);
}

FormulaRef Formula::from_expr(Expr expr, std::optional<RangeRef> array) { return from_expr_at(expr, CellRef{}, array); }

FormulaRef Formula::from_expr_at(const Expr& expr, CellRef at, std::optional<RangeRef> array, bool legacy) {
  return made(at, intern(formula::ast::to_relative(expr, at), array, legacy));
}

FormulaRef Formula::from_tree(Expr tree, CellRef at, std::optional<RangeRef> array, bool legacy) {
  return made(at, intern(std::move(tree), array, legacy));
}

FormulaRef Formula::unparsed(std::string_view text, std::optional<RangeRef> array, bool legacy) {
  Shared* s = own_text(text, array, legacy);
  s->state.store(Shared::kUnparsed, std::memory_order_relaxed);
  return made(CellRef{}, s);
}

FormulaRef Formula::read_at(std::string_view text, CellRef at, std::optional<RangeRef> array, const FormulaRef* above,
                            bool legacy) {
  if (above && *above && !(*above)->shared().own_text && (*above)->shared().array == array &&
      (*above)->shared().legacy == legacy) {
    const Formula f = **above;
    const Expr* t = f.tree();
    if (t && formula::printer::print_at(*t, at) == text) {
      f.shared().refs.fetch_add(1, std::memory_order_relaxed);
      return made(at, &f.shared());
    }
  }
  auto parsed = formula::parser::parse_syntax(text);
  if (parsed && formula::printer::print(*parsed) == text) return from_expr_at(*parsed, at, array, legacy);
  Shared* s = own_text(text, array, legacy);
  if (parsed) s->set_tree(formula::ast::pack(formula::ast::to_relative(*parsed, at), 0).tree);
  return made(at, s);
}

FormulaRef Formula::shifted(const Formula& f, std::int64_t rows, std::int64_t cols, std::optional<RangeRef> array) {
  const CellRef at = f.anchor();
  std::int64_t r = std::int64_t(at.row) + rows, c = std::int64_t(at.col) + cols;
  const bool on_sheet = r >= 0 && r < core::addr::kMaxRows && c >= 0 && c < core::addr::kMaxCols;
  CellRef to = on_sheet ? CellRef{std::uint32_t(r), std::uint32_t(c)} : CellRef{};
  Shared& s = f.shared();
  const Expr* t = f.tree();
  if (on_sheet && t && !s.own_text && s.array == array && formula::ast::moves_within(*t, at, to)) {
    s.refs.fetch_add(1, std::memory_order_relaxed);
    return made(to, &s);
  }
  if (!t) return made(at, own_text(s.text, array, s.legacy));
  return from_expr_at(formula::adjust::shift_relative(formula::ast::to_absolute(*t, at), rows, cols), to, array,
                      s.legacy);
}

FormulaRef Formula::with_array(const Formula& src, std::optional<RangeRef> array) {
  Shared& s = src.shared();
  if (!s.own_text && s.array == array) {
    s.refs.fetch_add(1, std::memory_order_relaxed);
    return made(src.anchor(), &s);
  }
  if (!s.own_text) return made(src.anchor(), intern(s.tree, array, s.legacy));
  Shared* copy = own_text(s.text, array, s.legacy);
  if (const Expr* t = src.tree()) copy->set_tree(*t);  // shares the nodes
  return made(src.anchor(), copy);
}

const Expr* Formula::tree() const noexcept {
  Shared& s = shared();
  std::uint8_t state = s.state.load(std::memory_order_acquire);
  if (state == Shared::kDone) [[likely]]
    return s.has_tree ? &s.tree : nullptr;
  if (state == Shared::kUnparsed) {
    // Two threads may parse at once: the first to claim the part stores its tree.
    auto parsed = formula::parser::parse_syntax(s.text);
    Expr t = parsed ? formula::ast::pack(formula::ast::to_relative(*parsed, anchor()), 0).tree : Expr();
    if (s.state.compare_exchange_strong(state, Shared::kParsing, std::memory_order_acquire)) {
      if (parsed) s.set_tree(std::move(t));
      s.state.store(Shared::kDone, std::memory_order_release);
    }
  }
  // The other waits the few instructions the storing takes.
  while (s.state.load(std::memory_order_acquire) != Shared::kDone) {
  }
  return s.has_tree ? &s.tree : nullptr;
}

std::string Formula::text() const {
  const Shared& s = shared();
  if (s.own_text) return s.text;
  return formula::printer::print_at(s.tree, anchor());
}

const std::optional<RangeRef>& Formula::array() const noexcept { return shared().array; }

bool Formula::legacy() const noexcept { return shared().legacy; }

std::optional<Expr> Formula::expr_arc() const {
  const auto* e = tree();
  if (!e) return std::nullopt;
  return formula::ast::to_absolute(*e, anchor());
}

ExprHandle Formula::expr() const {
  auto e = expr_arc();
  if (!e) return ExprHandle();
  return ExprHandle(std::make_unique<const Expr>(std::move(*e)));
}

ExprHandle::ExprHandle() noexcept = default;
ExprHandle::ExprHandle(std::unique_ptr<const Expr> e) noexcept : e_(std::move(e)) {}
ExprHandle::ExprHandle(ExprHandle&&) noexcept = default;
ExprHandle& ExprHandle::operator=(ExprHandle&&) noexcept = default;
ExprHandle::~ExprHandle() = default;

bool operator==(const Formula& a, const Formula& b) {
  if (a.w_ == b.w_) return true;
  if (a.shares_tree(b) && (a.anchor() == b.anchor() || !a.tree() || !formula::ast::has_relative_nodes(*a.tree())))
    return true;
  if (a.array() != b.array() || a.legacy() != b.legacy() || a.text() != b.text()) return false;
  auto ea = a.expr_arc(), eb = b.expr_arc();
  if (!ea || !eb) return !ea && !eb;
  return *ea == *eb;
}

}  // namespace model::cell
