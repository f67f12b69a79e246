/*
 * Builds, shares, frees, traverses and compares the nodes of a formula's syntax tree, and converts
 * its references between sheet positions and offsets from a cell. An Expr is a handle to a
 * reference-counted Node, so copying a tree shares it and rewriting makes new nodes only along
 * changed paths. make_node stores a summary of the references below a node, which lets later
 * passes skip trees without any. Traversals use explicit stacks and depend on child_count,
 * child_at and rebuild agreeing on the order of children. Nodes come from a per-thread cache over
 * the allocator or, after pack, from one shared block, and destroy tells the two apart.
 */
#include "formula/ast.h"

#include "small_stack.h"

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <type_traits>

namespace formula::ast {

namespace {
namespace ast_detail {

using Node = Expr::Node;
using K = Expr::Kind;

// These three tables are indexed by the enumerator's value, so their entries must stay in the
// order of BinaryOp, TrimMode and StructItem.
constexpr std::array<std::string_view, 15> kBinaryText = {"+", "-", "*", "/", "^", "&", "=", "<>",
                                                          "<", ">", "<=", ">=", ":", ",", " "};
constexpr std::array<std::string_view, 3> kTrimText = {".:", ":.", ".:."};
constexpr std::array<std::string_view, 5> kItemText = {"#All", "#Data", "#Headers", "#Totals", "#This Row"};

// Relies on Kind listing its values in the same order as the payload variant lists its
// alternatives.
K kind_of(const Node& n) { return static_cast<K>(n.v.index()); }

std::size_t child_count(const Node& n) {
  switch (kind_of(n)) {
    case K::Array: {
      const auto& rows = std::get<Expr::Array>(n.v).rows;
      // Takes the first row's width for the whole array, so the rows must be equally long. The
      // empty check protects rows[0].
      return rows.empty() ? 0 : rows.size() * rows[0].size();
    }
    case K::Unary:
    case K::Paren: return 1;
    case K::Binary: return 2;
    case K::Func: return std::get<Expr::Func>(n.v).args.size();
    case K::Call: return 1 + std::get<Expr::Call>(n.v).args.size();
    default: return 0;
  }
}

// The i-th child in walk order.
const Expr& child_at(const Node& n, std::size_t i) {
  // `i` must be below child_count(n); anything else, including a call on a leaf, is undefined
  // behaviour.
  switch (kind_of(n)) {
    case K::Array: {
      const auto& rows = std::get<Expr::Array>(n.v).rows;
      std::size_t w = rows[0].size();
      // Elements are numbered row by row: with rows of three, child 4 is row 1, column 1.
      return rows[i / w][i % w];
    }
    case K::Unary: return std::get<Expr::Unary>(n.v).operand;
    case K::Paren: return std::get<Expr::Paren>(n.v).inner;
    case K::Binary: {
      const auto& b = std::get<Expr::Binary>(n.v);
      return i == 0 ? b.left : b.right;
    }
    case K::Func: return std::get<Expr::Func>(n.v).args[i];
    case K::Call: {
      const auto& c = std::get<Expr::Call>(n.v);
      return i == 0 ? c.callee : c.args[i - 1];
    }
    default: break;
  }
  __builtin_unreachable();
}

// The node rebuilt around new children (kids holds child_count(n) entries, in walk order).
Expr rebuild(const Node& n, Expr* kids) {
  // Moves the handles out of `kids` and copies the operator or name from `n`. The new node gets
  // its reference summary from make_node, so changed children are reflected in it.
  switch (kind_of(n)) {
    case K::Array: {
      const auto& rows = std::get<Expr::Array>(n.v).rows;
      std::vector<std::vector<Expr>> out(rows.size());
      std::size_t k = 0;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        out[r].reserve(rows[r].size());
        for (std::size_t c = 0; c < rows[r].size(); ++c) out[r].push_back(std::move(kids[k++]));
      }
      return Expr::Array{std::move(out)};
    }
    case K::Unary: return Expr::Unary{std::get<Expr::Unary>(n.v).op, std::move(kids[0])};
    case K::Paren: return Expr::Paren{std::move(kids[0])};
    case K::Binary: return Expr::Binary{std::get<Expr::Binary>(n.v).op, std::move(kids[0]), std::move(kids[1])};
    case K::Func: {
      const auto& f = std::get<Expr::Func>(n.v);
      std::vector<Expr> args(std::make_move_iterator(kids), std::make_move_iterator(kids + f.args.size()));
      return Expr::Func{f.name, std::move(args)};
    }
    case K::Call: {
      const auto& c = std::get<Expr::Call>(n.v);
      std::vector<Expr> args(std::make_move_iterator(kids + 1), std::make_move_iterator(kids + 1 + c.args.size()));
      return Expr::Call{std::move(kids[0]), std::move(args)};
    }
    default: break;
  }
  __builtin_unreachable();
}

// Compares everything of two nodes of the same kind except their children.
bool shallow_equal(const Node& a, const Node& b) {
  if (a.v.index() != b.v.index()) return false;
  switch (kind_of(a)) {
    // Plain double comparison: 0 equals -0, and a NaN differs from itself.
    case K::Number: return std::get<Expr::Number>(a.v).value == std::get<Expr::Number>(b.v).value;
    case K::Text: return std::get<Expr::Text>(a.v).value == std::get<Expr::Text>(b.v).value;
    case K::Bool: return std::get<Expr::Bool>(a.v).value == std::get<Expr::Bool>(b.v).value;
    case K::Error: return std::get<Expr::Error>(a.v).value == std::get<Expr::Error>(b.v).value;
    case K::Array: {
      const auto& x = std::get<Expr::Array>(a.v).rows;
      const auto& y = std::get<Expr::Array>(b.v).rows;
      // The row lengths must match as well as the totals, since eq goes on to pair the elements by
      // position.
      if (x.size() != y.size()) return false;
      for (std::size_t r = 0; r < x.size(); ++r)
        if (x[r].size() != y[r].size()) return false;
      return true;
    }
    // The same numbers mean different cells as offsets and as positions, so the flag is part of
    // equality.
    case K::Ref: return a.relative == b.relative && std::get<Expr::Ref>(a.v).ref == std::get<Expr::Ref>(b.v).ref;
    case K::Name: return std::get<Expr::Name>(a.v).name == std::get<Expr::Name>(b.v).name;
    case K::Struct: return std::get<Expr::Struct>(a.v).ref == std::get<Expr::Struct>(b.v).ref;
    case K::Unary: return std::get<Expr::Unary>(a.v).op == std::get<Expr::Unary>(b.v).op;
    case K::Binary: return std::get<Expr::Binary>(a.v).op == std::get<Expr::Binary>(b.v).op;
    case K::Func: {
      const auto& x = std::get<Expr::Func>(a.v);
      const auto& y = std::get<Expr::Func>(b.v);
      return x.name == y.name && x.args.size() == y.args.size();
    }
    case K::Call: return std::get<Expr::Call>(a.v).args.size() == std::get<Expr::Call>(b.v).args.size();
    case K::Missing:
    case K::Paren: return true;
  }
  return false;
}

// True when an end comes before its start on some axis. Reference::range() sorts the ends, so this
// fact has to be recorded separately.
bool reversed(const Reference& r) {
  if (const auto* a = r.kind.area()) return a->start.row > a->end.row || a->start.col > a->end.col;
  if (const auto* x = r.kind.rows()) return x->first > x->last;
  if (const auto* x = r.kind.cols()) return x->first > x->last;
  return false;
}

// Children without references are skipped, as their maxima mean nothing. The row and column maxima
// are taken separately and need not belong to the same reference.
void add_summary(Node& n, const Expr& child) {
  const Node& c = child.node();
  if (!c.has_refs) return;
  n.has_refs = true;
  n.ref_max_row = std::max(n.ref_max_row, c.ref_max_row);
  n.ref_max_col = std::max(n.ref_max_col, c.ref_max_col);
  n.has_reversed_refs = n.has_reversed_refs || c.has_reversed_refs;
}

template <class P>
const Node* make_node(P&& payload) {
  using T = std::remove_cvref_t<P>;
  // The payload is moved into the node first, and `p` then reads it from there because the
  // argument may be empty by now. Children already exist at this point, so their summaries are
  // final and one level of lookup is enough.
  auto* n = new Node(std::forward<P>(payload));
  const T& p = *std::get_if<T>(&n->v);
  if constexpr (std::is_same_v<T, Expr::Ref>) {
    auto range = p.ref.range();
    n->has_refs = true;
    n->ref_max_row = range.end.row;
    n->ref_max_col = range.end.col;
    n->has_reversed_refs = reversed(p.ref);
  } else if constexpr (std::is_same_v<T, Expr::Unary>) {
    add_summary(*n, p.operand);
  } else if constexpr (std::is_same_v<T, Expr::Paren>) {
    add_summary(*n, p.inner);
  } else if constexpr (std::is_same_v<T, Expr::Binary>) {
    add_summary(*n, p.left);
    add_summary(*n, p.right);
  } else if constexpr (std::is_same_v<T, Expr::Func>) {
    for (const Expr& a : p.args) add_summary(*n, a);
  } else if constexpr (std::is_same_v<T, Expr::Call>) {
    add_summary(*n, p.callee);
    for (const Expr& a : p.args) add_summary(*n, a);
  } else if constexpr (std::is_same_v<T, Expr::Array>) {
    for (const auto& row : p.rows)
      for (const Expr& e : row) add_summary(*n, e);
  }
  return n;
}

// The node every Missing handle reads; never freed.
const Node& missing_node() {
  // Built on first use and deliberately kept, so handles destroyed late in the program can still
  // read it.
  static const Node* node = new Node(Expr::Missing{});
  return *node;
}

// Freed nodes kept per thread for the next ones, up to a bound. Sanitizer builds go
// straight to the allocator so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t kCachedNodes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::uint32_t kCachedNodes = 0;
#else
constexpr std::uint32_t kCachedNodes = 1024;
#endif
#else
constexpr std::uint32_t kCachedNodes = 1024;
#endif

// Laid over the memory of a destroyed node, so the list of free nodes needs no storage of its own.
struct FreeNode {
  FreeNode* next;
};
// Trivially destructible, so it stays usable while the thread's other objects are
// destroyed; `closed` sends later frees to the allocator.
struct NodeCache {
  // `head` is the most recently freed node, `count` the length of the list, and `open` records
  // that the drain has been set up for this thread.
  FreeNode* head = nullptr;
  std::uint32_t count = 0;
  bool open = false;
  bool closed = false;
};
// Being per thread, the cache needs no lock. A node freed on another thread than the one that made
// it simply joins that thread's cache.
thread_local NodeCache node_cache;

struct NodeCacheDrain {
  ~NodeCacheDrain() {
    node_cache.closed = true;
    while (node_cache.head) {
      // The link lies inside the block, so it has to be read before the block is freed.
      FreeNode* f = node_cache.head;
      node_cache.head = f->next;
      ::operator delete(f);
    }
    node_cache.count = 0;
  }
};
thread_local NodeCacheDrain node_cache_drain;

// Nodes released by plain recursion before release switches to an explicit stack.
constexpr int kRecursiveRelease = 64;
// How many node destructors are currently nested on this thread.
thread_local int release_depth = 0;

}  // namespace ast_detail
}  // namespace

std::string_view binary_op_text(BinaryOp op) noexcept { return ast_detail::kBinaryText[static_cast<std::size_t>(op)]; }
std::string_view trim_separator(TrimMode m) noexcept { return ast_detail::kTrimText[static_cast<std::size_t>(m)]; }
std::string_view struct_item_text(StructItem item) noexcept {
  return ast_detail::kItemText[static_cast<std::size_t>(item)];
}

namespace {
// Sorts the ends, so C5:A2 covers A2:C5. Whole rows run from column 0 to the last one and whole
// columns from row 0 to the last.
core::addr::RangeRef range_of(const RefKind& kind) noexcept {
  using core::addr::kLastCol;
  using core::addr::kLastRow;
  if (const auto* c = kind.cell()) return {{c->row, c->col}, {c->row, c->col}};
  if (const auto* a = kind.area())
    return {{std::min(a->start.row, a->end.row), std::min(a->start.col, a->end.col)},
            {std::max(a->start.row, a->end.row), std::max(a->start.col, a->end.col)}};
  if (const auto* r = kind.rows()) return {{std::min(r->first, r->last), 0}, {std::max(r->first, r->last), kLastCol}};
  // Whole columns are the one kind left; a kind added to RefKind without a branch above would
  // dereference null here.
  const auto* c = kind.cols();
  return {{0, std::min(c->first, c->last)}, {kLastRow, std::max(c->first, c->last)}};
}
}  // namespace

core::addr::RangeRef Reference::range() const noexcept { return range_of(kind); }

// ---- Construction -----------------------------------------------------------

Expr::Expr(Number p) : p_(ast_detail::make_node(p)) {}
Expr::Expr(Text p) : p_(ast_detail::make_node(std::move(p))) {}
Expr::Expr(Bool p) : p_(ast_detail::make_node(p)) {}
Expr::Expr(Error p) : p_(ast_detail::make_node(p)) {}
Expr::Expr(Array p) : p_(ast_detail::make_node(std::move(p))) {}
Expr::Expr(Ref p) : p_(ast_detail::make_node(std::move(p))) {}
Expr::Expr(Name p) : p_(ast_detail::make_node(std::move(p))) {}
Expr::Expr(Struct p) : p_(ast_detail::make_node(std::move(p))) {}
Expr::Expr(Unary p) : p_(ast_detail::make_node(std::move(p))) {}
Expr::Expr(Binary p) : p_(ast_detail::make_node(std::move(p))) {}
Expr::Expr(Func p) : p_(ast_detail::make_node(std::move(p))) {}
Expr::Expr(Call p) : p_(ast_detail::make_node(std::move(p))) {}
// Allocates nothing: the handle stays empty and reads go to the shared missing node.
Expr::Expr(Missing) {}
Expr::Expr(Paren p) : p_(ast_detail::make_node(std::move(p))) {}

Expr Expr::number(double x) { return Number{x}; }
Expr Expr::text(std::string_view s) { return Text{core::value::Text(s)}; }
Expr Expr::boolean(bool b) { return Bool{b}; }
Expr Expr::error(core::value::CellError e) { return Error{e}; }
Expr Expr::array(std::vector<std::vector<Expr>> rows) { return Array{std::move(rows)}; }
Expr Expr::ref(Reference r) { return Ref{std::move(r)}; }
Expr Expr::name(std::string_view s) { return Name{core::value::Text(s)}; }
Expr Expr::structured(StructRef s) { return Struct{std::move(s)}; }
Expr Expr::unary(UnaryOp op, Expr operand) { return Unary{op, std::move(operand)}; }
Expr Expr::binary(BinaryOp op, Expr left, Expr right) { return Binary{op, std::move(left), std::move(right)}; }
Expr Expr::func(std::string name, std::vector<Expr> args) { return Func{std::move(name), std::move(args)}; }
Expr Expr::call(Expr callee, std::vector<Expr> args) { return Call{std::move(callee), std::move(args)}; }
Expr Expr::missing() { return Expr(); }
Expr Expr::paren(Expr inner) { return Paren{std::move(inner)}; }

const Expr::Node& Expr::missing_node() noexcept { return ast_detail::missing_node(); }

namespace {
namespace ast_detail {
// The children of a node's payload other than array elements (which are leaves).
template <class P, class F>
void for_each_child(P& v, F&& f) {
  // Works on a bare payload, const or not, so it can also serve while a node is being taken apart
  // or moved. It visits children in the order of child_at, apart from the array elements it leaves
  // out.
  switch (static_cast<K>(v.index())) {
    case K::Unary: f(std::get<Expr::Unary>(v).operand); break;
    case K::Paren: f(std::get<Expr::Paren>(v).inner); break;
    case K::Binary: {
      auto& b = std::get<Expr::Binary>(v);
      f(b.left);
      f(b.right);
      break;
    }
    case K::Func:
      for (auto& a : std::get<Expr::Func>(v).args) f(a);
      break;
    case K::Call: {
      auto& c = std::get<Expr::Call>(v);
      f(c.callee);
      for (auto& a : c.args) f(a);
      break;
    }
    default: break;
  }
}
}  // namespace ast_detail
}  // namespace

Expr::Node::~Node() {
  using ast_detail::for_each_child;
  // Shallow trees are released by ordinary recursion. Releasing a child can run this destructor
  // again one level deeper, and after 64 levels the loop below takes over, so long chains such as
  // 1+1+1+... cannot exhaust the call stack.
  if (ast_detail::release_depth < ast_detail::kRecursiveRelease) {
    ++ast_detail::release_depth;
    // The handle is emptied before its node is released, so the payload's own destruction
    // afterwards does not release it a second time.
    for_each_child(v, [](Expr& e) { release(std::exchange(e.p_, nullptr)); });
    --ast_detail::release_depth;
    return;
  }
  // Deep tree: move uniquely owned inner nodes onto a stack and release them one by
  // one after taking their children, so no release recurses.
  std::vector<const Node*> pending;
  // Takes only inner nodes for which this is the last handle. Leaves and shared nodes stay in the
  // payload and are released with it: a leaf has nothing below it, and a shared node merely loses
  // one reference.
  auto steal = [&](Payload& payload) {
    for_each_child(payload, [&](Expr& e) {
      if (e.p_ && e.p_->refs_.load(std::memory_order_acquire) == 1 && ast_detail::child_count(*e.p_) > 0)
        pending.push_back(std::exchange(e.p_, nullptr));
    });
  };
  steal(v);
  while (!pending.empty()) {
    const Node* p = pending.back();
    pending.pop_back();
    // Sole owner: nobody else can see the node, so taking its children is safe.
    steal(const_cast<Node&>(*p).v);
    // Its inner children are already on the stack, so its destructor has only leaves and shared
    // nodes left to release.
    destroy(p);
  }
}

// ---- Packed blocks ------------------------------------------------------------

// A block: its head, the caller's prefix, then nodes, each knowing its distance from
// the block's start in 8-byte steps (one byte, so nodes lie within the first 2 KiB).
struct PackDetail {
  struct Head {
    std::atomic<std::uint32_t> live;  // nodes in the block, plus one while the prefix is held
  };
  static constexpr std::size_t kHead = 8;
  static constexpr std::size_t kStep = 8;
  static constexpr std::size_t kReach = 255 * kStep;  // the farthest start of a node
  // Node sizes are multiples of the step, so nodes placed one after another all start on a step
  // and their distance can be stored as a whole number.
  static_assert(sizeof(Head) <= kHead && alignof(Expr::Node) <= kStep && sizeof(Expr::Node) % kStep == 0);

  // Nodes in walk order, at most `room`, as take() places them.
  static std::size_t count(const Expr& e, std::size_t room) {
    // Counts depth first and stops when `room` is used up. It has to visit nodes in the same order
    // as take(), otherwise the block would be sized for a different set of nodes.
    if (!e.p_ || room == 0) return 0;
    std::size_t c = 1;
    ast_detail::for_each_child(e.p_->v, [&](const Expr& k) { c += count(k, room - c); });
    return c;
  }

  // Gives up one share of the block; whoever gives up the last one frees the memory. The
  // acquire-release order makes the other holders' writes visible before that happens.
  static void drop(char* base) noexcept {
    auto* head = reinterpret_cast<Head*>(base);
    if (head->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      head->~Head();
      ::operator delete(base);
    }
  }

  // The subtree of `e` rebuilt with its nodes at the next free places of the block
  // (the subtree kept as it is once the block is full).
  Expr take(Expr& e) {
    const Expr::Node* old = e.p_;
    // A Missing handle has no node to place, and a node that no longer fits stays where it is. A
    // packed tree may therefore end in ordinary nodes.
    if (!old || next + sizeof(Expr::Node) > end) return std::move(e);
    // The place is claimed before the children are handled, so a parent lies in front of its
    // children and the order is that of a walk.
    const std::size_t at = next;
    next += sizeof(Expr::Node);
    // A node nobody else holds gives up its payload; children are placed after it.
    Expr::Node::Payload v = old->refs_.load(std::memory_order_acquire) == 1
                                ? std::move(const_cast<Expr::Node*>(old)->v)
                                : Expr::Node::Payload(old->v);
    ast_detail::for_each_child(v, [&](Expr& k) { k = take(k); });
    auto* n = ::new (base + at) Expr::Node(std::move(v));
    // The summary and the relative flag are copied from the old node, whose fields outlive its
    // moved payload. The plain constructor used here computes none of them, and `relative` could
    // not be recovered from the payload.
    n->ref_max_row = old->ref_max_row;
    n->ref_max_col = old->ref_max_col;
    n->has_refs = old->has_refs;
    n->has_reversed_refs = old->has_reversed_refs;
    n->relative = old->relative;
    // `at` is at least 8 because of the head, so a packed node has a slot of 1 or more and 0 is
    // left to mark a node allocated on its own. An offset of 24 gives slot 3.
    n->block_slot_ = std::uint8_t(at / kStep);
    ++placed;
    Expr out;
    out.p_ = n;
    return out;
  }

  char* base;
  std::size_t next;
  std::size_t end;
  std::uint32_t placed = 0;
};

Packed pack(Expr e, std::size_t prefix) {
  using PD = PackDetail;
  // Rounds up to whole steps so that the nodes after the prefix are aligned: 13 becomes 16.
  prefix = (prefix + PD::kStep - 1) / PD::kStep * PD::kStep;
  const std::size_t first = PD::kHead + prefix;
  // How many nodes can start within reach of a one-byte slot. The added one is the node at `first`
  // itself; a prefix that pushes `first` out of reach leaves no room, and the tree stays unpacked
  // behind it.
  const std::size_t room = first > PD::kReach ? 0 : (PD::kReach - first) / sizeof(Expr::Node) + 1;
  const std::size_t nodes = PD::count(e, room);
  // With nothing to place and no prefix there is no need for a block.
  if (nodes == 0 && prefix == 0) return {std::move(e), nullptr};
  const std::size_t bytes = first + nodes * sizeof(Expr::Node);
  auto* base = static_cast<char*>(::operator new(bytes));
  auto* head = ::new (base) PD::Head{{0}};
  PD packer{base, first, bytes};
  Expr tree = packer.take(e);
  // Set once the number of placed nodes is known. No other thread can see the block yet, so no
  // ordering is needed.
  head->live.store(packer.placed + (prefix ? 1 : 0), std::memory_order_relaxed);
  // The prefix is raw memory that the caller fills and later gives back through release_prefix.
  // Its share keeps the block alive even after the tree is gone, and the tree's nodes do the same
  // the other way round.
  return {std::move(tree), prefix ? base + PD::kHead : nullptr};
}

// Runs no destructors for what the caller put into the prefix; that has to be done before this
// call. Null is accepted, as pack returns it when no prefix was asked for.
void release_prefix(void* prefix) noexcept {
  if (prefix) PackDetail::drop(static_cast<char*>(prefix) - PackDetail::kHead);
}

void Expr::destroy(const Node* p) noexcept {
  // Slot 0 marks a node with its own allocation. Otherwise the slot leads back to the block's
  // start, and it is used before the destructor runs because it lives in the node.
  if (const std::size_t slot = p->block_slot_) {
    auto* n = const_cast<Node*>(p);
    char* base = reinterpret_cast<char*>(n) - slot * PackDetail::kStep;
    n->~Node();
    PackDetail::drop(base);
    return;
  }
  delete p;
}

// Reuses the last freed node if there is one. The cached pieces were all Nodes, so their size fits
// without a check.
void* Expr::Node::operator new(std::size_t size) {
  auto& cache = ast_detail::node_cache;
  if (cache.head) {
    ast_detail::FreeNode* f = cache.head;
    cache.head = f->next;
    --cache.count;
    return f;
  }
  return ::operator new(size);
}

void Expr::Node::operator delete(void* p) noexcept {
  auto& cache = ast_detail::node_cache;
  if (cache.count < ast_detail::kCachedNodes && !cache.closed) {
    if (!cache.open) {
      // Registers the drain that frees the cache when the thread ends.
      (void)&ast_detail::node_cache_drain;
      cache.open = true;
    }
    // The destructor has already run, so the memory can be overwritten with the list link.
    auto* f = static_cast<ast_detail::FreeNode*>(p);
    f->next = cache.head;
    cache.head = f;
    ++cache.count;
    return;
  }
  ::operator delete(p);
}

// ---- Traversals -------------------------------------------------------------

void Expr::walk(FnRef<void(const Expr&)> visitor) const {
  // Visits a node before its children, left to right: 1+2*3 gives +, 1, *, 2, 3. Children are
  // pushed in reverse so the leftmost is popped first. The stack holds pointers into the tree,
  // which must stay alive throughout.
  detail::SmallStack<const Expr*, 64> stack;
  stack.push_back(this);
  while (!stack.empty()) {
    const Expr* e = stack.pop();
    visitor(*e);
    const Node& n = e->node();
    for (std::size_t i = ast_detail::child_count(n); i-- > 0;) stack.push_back(&ast_detail::child_at(n, i));
  }
}

// Rewrites from the leaves up: `rewriter` gets a node whose children are already rewritten, and
// what it returns is not visited again.
Expr Expr::map(FnRef<Expr(Expr)> rewriter) const {
  // An inner node is pushed twice, first to schedule its children and then, marked `expanded`, to
  // be put together once their results are on `done`.
  struct Frame {
    const Expr* e;
    bool expanded;
  };
  detail::SmallStack<Frame, 64> stack;
  detail::SmallStack<Expr, 32> done;
  stack.push_back({this, false});
  while (!stack.empty()) {
    Frame f = stack.pop();
    const Node& n = f.e->node();
    std::size_t count = ast_detail::child_count(n);
    if (count == 0) {
      done.push_back(rewriter(*f.e));
      continue;
    }
    if (!f.expanded) {
      stack.push_back({f.e, true});
      for (std::size_t i = count; i-- > 0;) stack.push_back({&ast_detail::child_at(n, i), false});
      continue;
    }
    // The last `count` results are this node's children in order. For 1+2, `done` ends with the
    // results for 1 and 2 when "+" comes up again. The pointer is valid only until `done` grows.
    Expr* kids = done.data() + (done.size() - count);
    bool unchanged = true;
    for (std::size_t i = 0; i < count && unchanged; ++i) unchanged = kids[i].same_node(ast_detail::child_at(n, i));
    // If the rewriter gave back the very same child nodes, the original node is reused. This keeps
    // unchanged subtrees shared and spares the allocations.
    Expr rebuilt = unchanged ? *f.e : ast_detail::rebuild(n, kids);
    done.truncate(done.size() - count);
    done.push_back(rewriter(std::move(rebuilt)));
  }
  return done.pop();
}

// In walk order and with duplicates. In a relative tree the unfixed coordinates are offsets, not
// positions.
std::vector<Reference> Expr::references() const {
  std::vector<Reference> out;
  walk([&](const Expr& e) {
    if (const auto* r = e.get_if<Ref>()) out.push_back(r->ref);
  });
  return out;
}

std::vector<std::string> Expr::functions() const {
  std::vector<std::string> out;
  walk([&](const Expr& e) {
    if (const auto* f = e.get_if<Func>()) out.push_back(f->name);
  });
  return out;
}

bool Expr::eq(const Expr& o) const {
  detail::SmallStack<std::pair<const Expr*, const Expr*>, 64> stack;
  stack.push_back({this, &o});
  while (!stack.empty()) {
    auto [a, b] = stack.pop();
    // A shared subtree is equal to itself (a NaN never comes from formula text).
    if (a->same_node(*b)) continue;
    const Node& x = a->node();
    const Node& y = b->node();
    if (!ast_detail::shallow_equal(x, y)) return false;
    // shallow_equal has confirmed that both nodes have the same shape, so one count serves for the
    // two.
    for (std::size_t i = ast_detail::child_count(x); i-- > 0;)
      stack.push_back({&ast_detail::child_at(x, i), &ast_detail::child_at(y, i)});
  }
  return true;
}

// Levels below the root: a lone leaf gives 0 and 1+2*3 gives 2. Array elements count as one level
// below their array.
std::size_t depth(const Expr& e) {
  std::vector<std::pair<const Expr*, std::size_t>> stack;
  stack.push_back({&e, 0});
  std::size_t deepest = 0;
  while (!stack.empty()) {
    auto [x, d] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, d);
    const Expr::Node& n = x->node();
    for (std::size_t i = ast_detail::child_count(n); i-- > 0;) stack.push_back({&ast_detail::child_at(n, i), d + 1});
  }
  return deepest;
}

// ---------------------------------------------------------------- relative trees

namespace {

using Node = Expr::Node;
using K = Expr::Kind;

std::uint32_t offset_of(std::uint32_t v, std::uint32_t at, std::uint32_t n) noexcept { return v >= at ? v - at : v + n - at; }
std::uint32_t place_of(std::uint32_t v, std::uint32_t at, std::uint32_t n) noexcept {
  // Both values are below n, so subtracting it once is enough.
  std::uint32_t x = v + at;
  return x >= n ? x - n : x;
}

// Moves every unfixed coordinate of `k` through `f(value, anchor, size)`.
template <class F>
RefKind moved_kind(const RefKind& k, core::addr::CellRef at, F f) {
  using core::addr::kMaxCols;
  using core::addr::kMaxRows;
  RefKind out = k;
  // A coordinate with "$" is stored as a position in both forms and is skipped. The two ends of an
  // area wrap separately, so the stored start may be larger than the end.
  auto corner = [&](Corner& c) {
    if (!c.row_abs) c.row = f(c.row, at.row, kMaxRows);
    if (!c.col_abs) c.col = f(c.col, at.col, kMaxCols);
  };
  if (auto* c = std::get_if<RefKind::Cell>(&out.v)) {
    corner(*c);
  } else if (auto* a = std::get_if<RefKind::Area>(&out.v)) {
    corner(a->start);
    corner(a->end);
  } else if (auto* x = std::get_if<RefKind::Rows>(&out.v)) {
    if (!x->first_abs) x->first = f(x->first, at.row, kMaxRows);
    if (!x->last_abs) x->last = f(x->last, at.row, kMaxRows);
  } else if (auto* y = std::get_if<RefKind::Cols>(&out.v)) {
    if (!y->first_abs) y->first = f(y->first, at.col, kMaxCols);
    if (!y->last_abs) y->last = f(y->last, at.col, kMaxCols);
  }
  return out;
}

template <class F>
Reference moved(const Reference& r, core::addr::CellRef at, F f) {
  return Reference{r.sheet, moved_kind(r.kind, at, f)};
}

bool all_fixed(const Reference& r) noexcept {
  if (const auto* c = r.kind.cell()) return c->row_abs && c->col_abs;
  if (const auto* a = r.kind.area()) return a->start.row_abs && a->start.col_abs && a->end.row_abs && a->end.col_abs;
  if (const auto* x = r.kind.rows()) return x->first_abs && x->last_abs;
  const auto* y = r.kind.cols();
  return y->first_abs && y->last_abs;
}

}  // namespace

// For a formula in B3, the reference A1 is stored as row kMaxRows - 2 and column kMaxCols - 1.
// Formulas that were filled down a column thus become equal trees.
Expr to_relative(const Expr& e, core::addr::CellRef at) {
  if (!e.node().has_refs) return e;
  return e.map([&](Expr x) {
    const auto* r = x.get_if<Expr::Ref>();
    // Nodes that already hold offsets are left as they are, even if they were made for another
    // anchor. Fully fixed references read the same in both forms and keep their node.
    if (!r || x.is_relative_ref() || all_fixed(r->ref)) return x;
    Expr out(Expr::Ref{moved(r->ref, at, offset_of)});
    auto& n = const_cast<Node&>(out.node());  // fresh and unshared
    n.relative = true;
    // Offsets say nothing about the rows covered: no edit may pass over this tree.
    n.ref_max_row = core::addr::kLastRow;
    // map rebuilds the parents after this node is returned, so they take over these extreme values
    // in their own summaries.
    n.ref_max_col = core::addr::kLastCol;
    n.has_reversed_refs = true;
    return out;
  });
}

Expr to_absolute(const Expr& e, core::addr::CellRef at) {
  if (!e.node().has_refs) return e;
  return e.map([&](Expr x) {
    if (!x.is_relative_ref()) return x;
    // The new node starts out as not relative, and its summary is computed from real positions.
    // Passing another cell than the one used in to_relative gives the references a copy in that
    // cell would have.
    return Expr(Expr::Ref{moved(x.get_if<Expr::Ref>()->ref, at, place_of)});
  });
}

Reference resolve(const Reference& r, core::addr::CellRef at) noexcept { return moved(r, at, place_of); }

// The expression must be a Ref node. The result is sorted, even if wrapping put an end before its
// start.
core::addr::RangeRef resolved_range(const Expr& ref_node, core::addr::CellRef at) noexcept {
  const Reference& r = ref_node.get_if<Expr::Ref>()->ref;
  if (!ref_node.is_relative_ref()) return r.range();
  // A single cell is worked out directly, without copying its kind.
  if (const auto* c = r.kind.cell()) {
    core::addr::CellRef p{c->row_abs ? c->row : place_of(c->row, at.row, core::addr::kMaxRows),
                          c->col_abs ? c->col : place_of(c->col, at.col, core::addr::kMaxCols)};
    return {p, p};
  }
  // Only the coordinates move: copying the sheet name would touch its shared count.
  return range_of(moved_kind(r.kind, at, place_of));
}

bool has_relative_nodes(const Expr& e) {
  if (!e.node().has_refs) return false;
  bool found = false;
  e.walk([&](const Expr& x) { found = found || x.is_relative_ref(); });
  return found;
}

// Tells whether the relative references can follow the formula from `from` to `to` without leaving
// the sheet. place_of alone would hide this by wrapping: a formula in row 5 that refers to row 3
// moved to row 1 needs row 3 - 4 = -1, so the answer is false. Nodes that are not relative are
// ignored.
bool moves_within(const Expr& e, core::addr::CellRef from, core::addr::CellRef to) {
  if (!e.node().has_refs) return true;
  bool ok = true;
  const std::int64_t dr = std::int64_t(to.row) - from.row, dc = std::int64_t(to.col) - from.col;
  auto fits = [](std::uint32_t stored, std::uint32_t at, std::int64_t d, std::uint32_t n) {
    std::int64_t v = std::int64_t(place_of(stored, at, n)) + d;
    return v >= 0 && v < std::int64_t(n);
  };
  e.walk([&](const Expr& x) {
    // Skipping the rest after a failure also keeps a later reference from turning the result back
    // to true.
    if (!ok || !x.is_relative_ref()) return;
    using core::addr::kMaxCols;
    using core::addr::kMaxRows;
    auto corner = [&](const Corner& c) {
      return (c.row_abs || fits(c.row, from.row, dr, kMaxRows)) && (c.col_abs || fits(c.col, from.col, dc, kMaxCols));
    };
    const RefKind& k = x.get_if<Expr::Ref>()->ref.kind;
    if (const auto* c = k.cell()) ok = corner(*c);
    else if (const auto* a = k.area()) ok = corner(a->start) && corner(a->end);
    else if (const auto* r = k.rows())
      ok = (r->first_abs || fits(r->first, from.row, dr, kMaxRows)) && (r->last_abs || fits(r->last, from.row, dr, kMaxRows));
    else if (const auto* c2 = k.cols())
      ok = (c2->first_abs || fits(c2->first, from.col, dc, kMaxCols)) && (c2->last_abs || fits(c2->last, from.col, dc, kMaxCols));
  });
  return ok;
}

// Mixes the nodes in walk order, so operand order matters. Unequal trees can share a hash, because
// some details are left out: "$" flags, the sheet names of a span and the shape of an array, so
// that 1x4 and 2x2 arrays of the same values collide. Equality has to be settled by eq.
std::size_t hash(const Expr& e) {
  std::size_t h = 0x9E3779B97F4A7C15ULL;
  auto mix = [&](std::size_t v) {
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 29;
  };
  auto text = [&](std::string_view s) { mix(std::hash<std::string_view>{}(s)); };
  e.walk([&](const Expr& x) {
    const Node& n = x.node();
    mix(n.v.index());
    switch (ast_detail::kind_of(n)) {
      case K::Number: mix(std::hash<double>{}(std::get<Expr::Number>(n.v).value)); break;
      case K::Text: text(std::get<Expr::Text>(n.v).value.view()); break;
      case K::Bool: mix(std::get<Expr::Bool>(n.v).value); break;
      case K::Error: mix(static_cast<std::size_t>(std::get<Expr::Error>(n.v).value)); break;
      case K::Ref: {
        const Reference& r = std::get<Expr::Ref>(n.v).ref;
        mix(n.relative);
        mix(r.kind.v.index());
        auto range = r.range();
        // Packs row and column into one word, which needs a 64-bit size_t for the shift.
        mix((std::size_t(range.start.row) << 32) | range.start.col);
        mix((std::size_t(range.end.row) << 32) | range.end.col);
        mix(r.sheet.v.index());
        if (const auto* one = r.sheet.one()) text(one->name.view());
        break;
      }
      case K::Name: text(std::get<Expr::Name>(n.v).name.view()); break;
      case K::Func: text(std::get<Expr::Func>(n.v).name); break;
      case K::Unary: mix(static_cast<std::size_t>(std::get<Expr::Unary>(n.v).op.kind)); break;
      case K::Binary: mix(static_cast<std::size_t>(std::get<Expr::Binary>(n.v).op)); break;
      // Other kinds add only their index; what lies below them is mixed in when the walk reaches
      // it, while the content of a structured reference is left out.
      default: break;
    }
  });
  return h;
}

}  // namespace formula::ast
