#pragma once
// The host of one recalculation pass: computes the pass's formula cells on demand,
// caches their values, detects circular references, keeps the arrays that may spill
// and the bookkeeping of iterative calculation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calc/eval.h"
#include "calc/recalc.h"
#include "model/cell.h"
#include "model_access.h"
#include "range_cache.h"

namespace calc::recalc {

// The arrays results spilled in one pass, by slot, with their anchors indexed by sheet
// and row: a read finds the few areas that can meet it instead of walking every one
// (a sheet of ten thousand spills read a hundred thousand times).
class PassSpills {
 public:
  bool empty() const noexcept { return map_.empty(); }
  std::size_t size() const noexcept { return map_.size(); }
  bool contains(std::uint32_t s) const { return map_.contains(s); }
  // The array slot s spilled, or null.
  const Array* get(std::uint32_t s) const {
    auto it = map_.find(s);
    return it == map_.end() ? nullptr : &it->second.arr;
  }
  void insert_or_assign(std::uint32_t s, CellKey anchor, Array a) {
    erase(s);
    if (anchor.sheet >= sheets_.size()) sheets_.resize(anchor.sheet + 1);
    auto& sh = sheets_[anchor.sheet];
    const Array* kept = &map_.emplace(s, Held{std::move(a), anchor}).first->second.arr;
    sh.tallest = std::uint32_t(std::clamp<std::uint64_t>(kept->rows(), sh.tallest, UINT32_MAX));
    sh.rows.emplace(anchor.cell.row, Entry{s, anchor.cell, kept});
    sh.last_rows.insert(last(anchor.cell.row, kept->rows()));
    sh.last_cols.insert(last(anchor.cell.col, kept->cols()));
  }
  void erase(std::uint32_t s) { take(s); }
  // Removes slot s's array and hands it back.
  std::optional<Array> take(std::uint32_t s) {
    auto it = map_.find(s);
    if (it == map_.end()) return std::nullopt;
    const Array& a = it->second.arr;
    const CellRef at = it->second.at.cell;
    auto& sh = sheets_[it->second.at.sheet];
    for (auto [lo, hi] = sh.rows.equal_range(at.row); lo != hi; ++lo)
      if (lo->second.slot == s) {
        sh.rows.erase(lo);
        break;
      }
    sh.last_rows.erase(sh.last_rows.find(last(at.row, a.rows())));
    sh.last_cols.erase(sh.last_cols.find(last(at.col, a.cols())));
    std::optional<Array> out(std::move(it->second.arr));
    map_.erase(it);
    return out;
  }
  // Calls fn(slot, anchor, array) for each area on `sheet` meeting `range` until fn
  // returns true; returns whether one did.
  template <class F>
  bool meeting(std::size_t sheet, RangeRef range, F fn) const {
    if (sheet >= sheets_.size()) return false;
    const auto& sh = sheets_[sheet];
    const std::uint32_t from = range.start.row >= sh.tallest ? range.start.row - sh.tallest + 1 : 0;
    for (auto it = sh.rows.lower_bound(from); it != sh.rows.end() && it->first <= range.end.row; ++it) {
      const Entry& e = it->second;
      if (std::uint64_t(e.at.row) + e.arr->rows() <= range.start.row ||
          std::uint64_t(e.at.col) + e.arr->cols() <= range.start.col || e.at.col > range.end.col)
        continue;
      if (fn(e.slot, e.at, *e.arr)) return true;
    }
    return false;
  }
  bool any_on(std::size_t sheet) const noexcept { return sheet < sheets_.size() && !sheets_[sheet].rows.empty(); }
  // The last row and column any area on `sheet` reaches.
  std::optional<CellRef> reach(std::size_t sheet) const {
    if (!any_on(sheet)) return std::nullopt;
    return CellRef{*sheets_[sheet].last_rows.rbegin(), *sheets_[sheet].last_cols.rbegin()};
  }

 private:
  static std::uint32_t last(std::uint32_t first, std::uint64_t n) {
    return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(first) + n - 1, UINT32_MAX));
  }
  struct Held {
    Array arr;
    CellKey at;
  };
  struct Entry {
    std::uint32_t slot;
    CellRef at;
    const Array* arr;  // the map's node: stays put while the slot is in it
  };
  struct Sheet {
    std::multimap<std::uint32_t, Entry> rows;  // by anchor row
    std::multiset<std::uint32_t> last_rows, last_cols;
    std::uint32_t tallest = 1;  // rows of the tallest area seen (a bound for the search)
  };
  std::unordered_map<std::uint32_t, Held> map_;
  std::vector<Sheet> sheets_;
};

// Formulas whose trees are fetched together.
inline constexpr std::size_t kTreeBatch = 32;

// Arithmetic on two numbers when its result is a finite number, exactly as the value
// operators compute it; false leaves the case (errors, powers, other operators) to them.
inline bool fast_arith(formula::ast::BinaryOp op, double a, double b, double& out) {
  using formula::ast::BinaryOp;
  double x;
  switch (op) {
    case BinaryOp::Add: x = a + b; break;
    case BinaryOp::Sub: x = a - b; break;
    case BinaryOp::Mul: x = a * b; break;
    case BinaryOp::Div:
      if (b == 0) return false;
      x = a / b;
      break;
    default: return false;
  }
  if (!std::isfinite(x)) return false;
  out = x == 0 ? 0.0 : x;
  return true;
}

// A step list's value when number_at(step, out) finds every operand a number at hand and
// every operation gives a finite number (fast_arith); false otherwise.
template <class NumberAt>
bool fold_numbers(const Step* p, std::uint32_t len, NumberAt&& number_at, double& out) {
  double num;
  if (!number_at(p[0], num)) return false;
  for (std::uint32_t i = 1; i < len; ++i) {
    double y;
    if (!number_at(p[i], y) || !fast_arith(p[i].op, num, y, num)) return false;
  }
  out = num;
  return true;
}

// The same values as evaluating a step list's tree: operands left to right, each joined
// by its operator. While number_at(step, out) finds every operand a number at hand the
// running value stays a plain double; anything else goes through operand(step) and the
// value operators.
template <class NumberAt, class Operand>
Value fold_steps(const Step* p, std::uint32_t len, NumberAt&& number_at, Operand&& operand) {
  double num = 0;
  bool numeric = number_at(p[0], num);
  Value acc = numeric ? Value() : operand(p[0]);
  for (std::uint32_t i = 1; i < len; ++i) {
    if (numeric) {
      double y;
      if (number_at(p[i], y)) {
        if (fast_arith(p[i].op, num, y, num)) continue;
        acc = eval::binary_values(p[i].op, Value(num), Value(y));
        numeric = false;
        continue;
      }
      acc = Value(num);
      numeric = false;
    }
    Value r = operand(p[i]);
    acc = eval::binary_values(p[i].op, acc, r);
  }
  return numeric ? Value(num) : acc;
}

// Prefetches the top levels of a batch of formula trees, one level for the whole batch
// at a time. A formula's top nodes mostly lie together after its root (see
// formula::ast::pack), so the root's level fetches the lines after it too.
class TreeFetch {
 public:
  void run(const std::vector<std::pair<CellKey, model::cell::Formula>>& batch) {
    for (const auto& [key, f] : batch) f.prefetch();
    level_.clear();
    for (const auto& [key, f] : batch)
      if (const Expr* e = f.tree()) level_.push_back(e);
    descend();
  }
  // The same for trees at hand.
  void run_trees(std::span<const Expr* const> trees) {
    level_.assign(trees.begin(), trees.end());
    descend();
  }

 private:
  void descend() {
    // A formula's tree handle lies in its shared part and the tree's top nodes right
    // after it: their lines are asked for before the handle is read.
    for (const Expr* e : level_)
      for (int line = 0; line < 4; ++line) __builtin_prefetch(reinterpret_cast<const char*>(e) + 64 * line);
    for (int depth = 0; depth < 4 && !level_.empty(); ++depth) {
      // A node's kind lies on its second cache line; below the root, the first children.
      for (const Expr* e : level_) {
        const auto* n = reinterpret_cast<const char*>(&e->node());
        __builtin_prefetch(n);
        __builtin_prefetch(n + 64);
        if (depth == 0) {
          __builtin_prefetch(n + 128);
          __builtin_prefetch(n + 192);
        }
      }
      next_.clear();
      for (const Expr* e : level_) children(*e);
      std::swap(level_, next_);
    }
  }

  void children(const Expr& e) {
    if (next_.size() >= 4 * kTreeBatch) return;
    if (const auto* b = e.get_if<Expr::Binary>()) {
      next_.push_back(&b->left);
      next_.push_back(&b->right);
    } else if (const auto* u = e.get_if<Expr::Unary>()) {
      next_.push_back(&u->operand);
    } else if (const auto* p = e.get_if<Expr::Paren>()) {
      next_.push_back(&p->inner);
    } else if (const auto* f = e.get_if<Expr::Func>()) {
      for (const Expr& a : f->args) next_.push_back(&a);
    }
  }
  std::vector<const Expr*> level_, next_;
};


class PassWorker;

// Unmaps the large blocks kept for reuse (see BigVec): after a pass over a large workbook
// they would hold much memory until the next one, for little gain. Waits for what
// release_later was handed, so that the memory is given back when it returns.
void big_release_kept() noexcept;

// What release_later frees.
struct Garbage {
  virtual ~Garbage() = default;
};
// Frees `g` on a thread of its own while the caller goes on: the arrays and caches of a
// large pass take a millisecond or more to free, all of it time a recalculation waits.
// Freed at once when no such thread can be had.
void release_later(std::unique_ptr<Garbage> g) noexcept;
template <class T>
  requires(!std::is_lvalue_reference_v<T>)
void release_later(T&& obj) noexcept {
  struct Held final : Garbage {
    T v;
    explicit Held(T&& x) : v(std::move(x)) {}
  };
  std::unique_ptr<Garbage> g;
  try {
    g = std::make_unique<Held>(std::move(obj));
  } catch (...) {
    return;  // `obj` is freed by its owner
  }
  release_later(std::move(g));
}

class PassHost final : public eval::Host {
 public:
  enum class State : std::uint8_t { Pending, InProgress, Waiting, Done };

  // 32 bytes: a pass holds one per formula.
  struct Slot {
    std::uint64_t key = 0;  // packed CellKey
    const void* code = nullptr;  // the tree, or the steps when prog_len > 0
    model::cell::Formula formula;  // for tree formulas (a view: the cell keeps it alive)
    std::uint32_t id = Graph::kNone;  // graph id
    std::uint16_t prog_len = 0;
    State state = State::Pending;
    bool loop_member : 1 = false;
    bool loop_dependent : 1 = false;
    bool parallel : 1 = false;  // computed by compute_parallel
    // The formula has an array range (a legacy array formula): noted as the slot is made,
    // so that sweeps over the slots need not load the formula's shared part.
    bool array : 1 = false;
    // Computed in rounds of a loop through an array formula, from a value still changing.
    bool tainted : 1 = false;

    const Expr* tree() const noexcept { return prog_len ? nullptr : static_cast<const Expr*>(code); }
    const Step* prog() const noexcept { return prog_len ? static_cast<const Step*>(code) : nullptr; }
  };

  // `slot_of` maps graph ids to slots; entries are trusted only when the slot points back.
  PassHost(const Workbook& wb, const Graph* graph, BigVec<std::uint32_t>* slot_of, std::uint64_t& rng,
           double now);

  void reserve(std::size_t n);
  // Adds a formula of the pass given as flat steps instead of a tree.
  std::uint32_t add_program(std::uint64_t key, std::uint32_t id, const Step* prog, std::uint16_t len);
  // Adds a formula of the pass (`id` is its graph id, or Graph::kNone); a key added twice
  // keeps its first slot.
  std::uint32_t add(std::uint64_t key, std::uint32_t id, const Expr* tree, model::cell::Formula f);
  // Room for `n` slots after those added so far, each then given once by fill_slot (on
  // several threads at once, which first write its memory) for a formula not in the
  // pass yet; returns the first.
  std::uint32_t add_slots(std::size_t n);
  // Slot s of add_slots: a formula with a graph id, given as steps (`prog_len` > 0) or
  // as a tree; `array`: whether f has an array range.
  void fill_slot(std::uint32_t s, std::uint64_t key, std::uint32_t id, const void* code, std::uint16_t prog_len,
                 model::cell::Formula f, bool array) noexcept {
    Slot& sl = slots_[s];
    sl = Slot{};
    sl.array = array;
    sl.key = key;
    sl.id = id;
    sl.code = code;
    sl.prog_len = prog_len;
    sl.formula = f;
    (*slot_of_)[id] = s;
  }
  // After the last add: indexes the slots of large passes by row, so that reads of formula
  // cells find their slots without hashing. Needs the slots in ascending key order;
  // `sorted`: the caller added them so (else they are checked).
  // On up to `threads` threads for a large pass.
  void index_rows(bool sorted = false, unsigned threads = 1);
  // Whether the slots are in ascending key order.
  bool slots_sorted() const noexcept;
  // Past the last slot on slot a's sheet, the slots being in key order.
  std::uint32_t sheet_end(std::uint32_t a) const noexcept;
  std::uint32_t slot_for(std::uint64_t key) const noexcept;
  std::size_t slot_count() const noexcept { return slots_.size(); }
  // Slots [first, first + count) made by fold_down's links: keys one row apart down a
  // column from slot first's, every one computed for the pass (no fold runs while
  // iterating, the one way a computed slot is computed again).
  struct Folded {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  std::span<const Folded> folded() const noexcept { return folded_; }
  const Slot& slot(std::uint32_t s) const noexcept { return slots_[s]; }
  const Value& value_of(std::uint32_t s) const noexcept { return values_[s]; }

  // Computes one key of the pass with an explicit work list, so that chains of any
  // length compute without deep recursion; only real cycles count as circular.
  Value compute_root(std::uint32_t s);
  // compute_root for a pass's list in order, whose value the caller does not take: a step
  // list over numbers at hand (the next link of a chain) is folded without the nesting
  // bookkeeping or copies of its value.
  void compute_in_order(std::uint32_t s) {
    if (slots_[s].state == State::Done || try_fold(s)) return;
    compute_root(s);
  }
  // A step-list slot whose operands are all numbers at hand (constants, computed slots,
  // value cells) folded into its value at once; false leaves it as it was. Its value is
  // the one computing it at its turn gives: what it reads no longer changes in the pass.
  bool try_fold(std::uint32_t s) {
    Slot& sl = slots_[s];
    double num;
    if (!sl.prog_len || !spills.empty() || iterating || sl.loop_member || aborting_ || stopped_ ||
        sl.state != State::Pending || !fold_ready(sl, num))
      return false;
    ++evaluations;
    // A pending slot's value is empty (nothing to release): built in place.
    if (values_[s].is_empty()) {
      std::construct_at(&values_[s], num);
    } else {
      values_[s] = Value(num);
    }
    sl.state = State::Done;
    ++computed;
    return true;
  }
  // Adds and folds, while they fold as try_fold would, the formulas after slot `s` (just
  // added and folded) that make a chain down a column with it: each one row below the
  // one before, running the same steps, every cell it reads the formula just above.
  // `next(k, key, id)` gives the k-th formula after s, false past the last or when it
  // runs other steps than s. Each folds at once from the value above, without a lookup.
  // Returns how many were added (slots s + 1, s + 2, ...).
  template <class Next>
  std::size_t fold_down(std::uint32_t s, Next&& next);
  void iterate_loops(std::span<const std::uint32_t> order, std::uint32_t max_iterations, double max_change);

  // Before any compute of the pass: computes on `threads` threads the formulas whose
  // results cannot depend on the order of computation (see pass_parallel.cpp), leaving
  // every other formula pending for compute_root. Returns how many it computed.
  std::size_t compute_parallel(unsigned threads, std::size_t min_formulas);
  // Whether a result that spilled in this pass may have been read by a formula computed
  // by compute_parallel, which did not see it: the pass must then be run again on one
  // thread.
  bool spill_seen_late() const;

  // Host
  const Workbook& workbook() const override { return wb_; }
  Value cell_value(std::size_t sheet, CellRef cell) override;
  const Value* stable_value(std::size_t sheet, CellRef cell) override;
  double now_serial() override { return now_; }
  double random() override;
  void note_volatile() override {}
  std::optional<RangeRef> spill_range(std::size_t sheet, CellRef anchor) override;
  std::vector<Value> range_values(std::size_t sheet, RangeRef range) override;
  std::vector<Value> range_values_later(std::size_t sheet, RangeRef range, std::vector<std::uint32_t>& later) override;
  std::optional<RangeRef> used_range(std::size_t sheet) override;
  bool visit_range(std::size_t sheet, RangeRef range, eval::Visitor visitor) override;
  eval::RangeCache* range_cache() override;
  std::optional<RangeRef> value_extent(std::size_t sheet) override;

  std::vector<CellKey> circular;
  PassSpills spills;
  // Every area a result spilled over in this pass (kept while compute_parallel ran).
  std::vector<Area> spilled_areas;
  std::uint64_t evaluations = 0;                     // formula evaluations started
  std::uint64_t computed = 0;                        // values cached
  std::size_t stack_budget = 0;                      // bytes of stack nested computes may use
  const char* stack_base = nullptr;
  bool iterating = false;
  // With iteration off: at the first circular reference met, the pass's certain cycles
  // are found from the graph and marked (once per pass).
  bool cycles_by_graph = false;
  // Anchors (packed keys) an earlier pass of the run found on a loop that gave up their
  // spill: an array they give again is circular (or the passes would spill it and find
  // the loop in turn).
  const std::unordered_set<std::uint64_t, FxHasher>* looped_anchors = nullptr;

 private:
  friend class PassWorker;
  Value compute(std::uint32_t s);
  Value finish(std::uint32_t s, Value v);
  Value run_program(const Slot& sl, std::size_t sheet);
  bool step_number(const Slot& sl, const wb::Sheet* sh, std::size_t sheet, CellRef pos, const Step& st,
                   double& out) const;
  bool fold_ready(const Slot& sl, double& out) const;
  Value circular_hit(std::uint32_t s);
  // Marks the computations in progress from stack position p up as one loop.
  void join_loop(std::size_t p);
  // A read of a finished cell of a loop whose lowest computation is still in progress
  // closes a loop through it as well.
  void rejoin_loop(std::uint32_t s);
  void close_at_anchor(std::uint32_t s, std::uint32_t h);
  // Whether the loop closed at stack position p runs through an array's other cells.
  bool loop_through_area(std::size_t p) const;
  Value evaluate_slot(std::uint32_t s);
  // `area`: a read of the array's area, not of its formula's own cell.
  std::optional<Value> through_array(std::uint32_t t, std::uint64_t i, std::uint64_t j, bool area);
  // What the rounds under way read of slot t in progress (see through_array), or null.
  const Value* round_value(std::uint32_t t) const;
  std::optional<RangeRef> open_spill_area(std::size_t sheet, CellRef anchor, std::uint32_t t) const;
  Value iterated_element(std::uint32_t t, std::size_t p, std::uint64_t i, std::uint64_t j);
  std::optional<Value> open_array_cell(std::size_t sheet, CellRef cell);
  std::optional<Value> spilled_before(std::size_t sheet, const wb::Sheet& sh, CellRef cell);
  // compute of an array read through its area (see through_array).
  void compute_for_area(std::uint32_t t);
  void settle_spills_over(std::size_t sheet, const wb::Sheet& sh, const RangeRef& range);
  void read_open_spills(std::size_t sheet, const wb::Sheet& sh, const RangeRef& range, std::vector<Value>& out);
  Value solve_rounds(std::uint32_t s, Value v);
  void end_rounds();
  // The cells computed from values of the rounds go back to be computed.
  void compute_tainted_again();
  void mark_graph_cycles();
  void forget_circular(std::size_t mark);
  Value restart_after_cycles(std::uint32_t root, std::span<const std::uint32_t> waiting);
  Value stored_value(std::uint64_t key) const;
  // range_values; with `later`, the formula cells are listed there instead of read.
  std::vector<Value> read_range(std::size_t sheet, RangeRef range, std::vector<std::uint32_t>* later);
  bool reads_own_spill(std::uint32_t s, std::uint64_t rows, std::uint64_t cols) const;
  bool spill_blocked(std::size_t sheet, CellRef anchor, std::uint64_t rows, std::uint64_t cols) const;
  std::uint32_t slot_of_cell(std::size_t sheet, CellRef cell, const model::cell::Cell* c) const;

  const Workbook& wb_;
  const Graph* graph_;
  BigVec<std::uint32_t>* slot_of_;
  std::unordered_map<std::uint64_t, std::uint32_t, FxHasher> extra_;  // keys without a graph id
  FillVec<Slot> slots_;
  std::vector<Folded> folded_;  // in slot order
  // Per sheet (empty when not indexed): slots [first[r], first[r + 1]) lie on row row0 + r.
  struct RowIndex {
    std::uint32_t row0 = 0;
    FillVec<std::uint32_t> first;
  };
  std::vector<RowIndex> rows_;
  BigVec<Value> values_;
  std::unordered_map<std::uint32_t, Value> previous_;
  std::unordered_map<std::uint32_t, Array> previous_spills_;  // the arrays of the last sweep
  std::vector<std::uint32_t> area_entered_;  // arrays in progress computed for a read of their area
  // The sheet's used range (sheet < used_.size()), found when first asked for.
  const std::optional<RangeRef>& used_of(std::size_t sheet) const;
  // A sheet's spill areas by top row, so that a read finds the few that meet it (built
  // when first asked for: the areas do not change during a pass).
  struct SpillIndex {
    std::vector<std::pair<CellRef, RangeRef>> areas;
    std::vector<std::uint32_t> reach;  // the lowest end row of areas[0..i]
  };
  std::vector<std::optional<SpillIndex>> spill_index_;
  // The spill areas meeting `range`, in anchor order.
  std::vector<std::pair<CellRef, RangeRef>> spills_meeting(std::size_t sheet, const wb::Sheet& sh, const RangeRef& range);
  mutable std::vector<std::optional<std::optional<RangeRef>>> used_;
  std::vector<std::uint32_t> stack_;  // slots being computed
  // Per cell found on a loop: the lowest computation in progress the loop closed at.
  std::unordered_map<std::uint32_t, std::uint32_t> loop_heads_;
  // Dynamic arrays computed for a read of their area whose computation met a loop: the
  // loop's head then in progress (see close_at_anchor).
  std::unordered_map<std::uint32_t, std::uint32_t> area_loops_;
  std::uint64_t& rng_;
  double now_;
  std::uint32_t depth_ = 0;
  bool touched_ = false;
  // Set when a nested compute went deeper than the stack allows; every compute in
  // progress then unwinds without caching, and the deepest key is computed first.
  bool aborting_ = false;
  std::uint32_t deferred_ = 0;
  // Set at the first circular reference while cycles_by_graph: every compute in progress
  // unwinds without caching, the cycles are marked, and the root is computed again.
  bool stopped_ = false;
  // Loops through a legacy array formula are solved in rounds, so that each element gets
  // the value it has without the loop (see solve_rounds).
  static constexpr std::size_t kNoRoot = ~std::size_t(0);
  std::vector<std::uint32_t> open_arrays_;  // array slots in progress, innermost last
  std::unordered_map<std::uint32_t, Value> provisional_;  // what a round reads of a slot in progress
  // What the cells computed in the last round of the rounds under way gave.
  const std::unordered_map<std::uint32_t, Value>* last_round_ = nullptr;
  std::vector<std::uint32_t> tainted_;  // slots computed in the open rounds
  std::size_t round_root_ = kNoRoot;  // lowest stack position a loop through an array reached
  bool taint_ = false;
  // Reads of areas for lookups and criteria, valid for this pass (see range_cache()).
  std::unique_ptr<eval::RangeCache> cache_;
  // Whether compute_parallel computed on the threads (its slots are marked `parallel`).
  bool threaded_ = false;
  // Used ranges asked for by the threads, each found once (by the first to ask).
  std::unique_ptr<std::once_flag[]> used_once_;
};

// Whether most of a sample of `n` listed formulas read the formula listed just before
// them: a chain, which several threads cannot share. `key(i)` is entry i's packed key,
// `steps(i, len)` its step list (null when it has none).
template <class Key, class Steps>
bool sampled_chain(std::size_t n, Key&& key, Steps&& steps) {
  std::size_t sampled = 0, links = 0;
  const std::size_t stride = std::max<std::size_t>(1, n / 256);
  for (std::size_t i = 1; i < n; i += stride) {
    std::uint16_t len = 0;
    const Step* p = steps(i, len);
    if (!p) continue;
    ++sampled;
    const CellKey k = unpack(key(i));
    for (std::uint16_t j = 0; j < len; ++j)
      if (p[j].is_cell && pack(k.sheet, p[j].at(k.cell)) == key(i - 1)) {
        ++links;
        break;
      }
  }
  return sampled >= 16 && 2 * links > sampled;
}

// A step's operand when it is a number at hand: a constant, a formula of the pass
// computed already, or a value cell (while no result of the pass spilled). Inline, with
// fold_ready: a chain's pass folds a formula with them per link.
inline bool PassHost::step_number(const Slot& sl, const wb::Sheet* sh, std::size_t sheet, CellRef pos, const Step& st,
                                  double& out) const {
  if (!st.is_cell) {
    out = st.num;
    return true;
  }
  if (!sh) return false;
  CellRef at = st.at(pos);
  // A slot of the pass is a formula cell's: its value is taken without reading the cell.
  // A chain down a column reads the slot just before its own.
  const Value* v = nullptr;
  const auto self = std::uint32_t(&sl - slots_.data());
  const std::uint64_t key = pack(sheet, at);
  std::uint32_t s = self > 0 && slots_[self - 1].key == key ? self - 1 : slot_of_cell(sheet, at, nullptr);
  if (s != Graph::kNone) {
    const Slot& t = slots_[s];
    if (t.state != State::Done || (iterating && t.loop_dependent) || t.tainted) return false;
    v = &values_[s];
  } else {
    const model::cell::Cell* c = sh->cells.get(at);
    if (!c || c->formula || !spills.empty() || !open_arrays_.empty()) return false;
    v = &c->value;
  }
  if (!v->is_number()) return false;
  out = v->as_number();
  return true;
}

template <class Next>
std::size_t PassHost::fold_down(std::uint32_t s, Next&& next) {
  const Slot& top = slots_[s];
  if (!top.prog_len || top.state != State::Done || !values_[s].is_number() || !spills.empty() || iterating ||
      aborting_ || stopped_ || !slot_of_)
    return 0;
  const Step* const prog = top.prog();
  const std::uint16_t len = top.prog_len;
  std::uint64_t above = top.key;
  double prev = values_[s].as_number();
  // Where every cell the steps read is the one just above the formula's own (row counted
  // from it, column its own), a link one row below the one before reads it: that is
  // checked once, and each link then costs its arithmetic and its slot. Else each link's
  // reads are checked.
  const std::uint32_t col = unpack(above).cell.col;
  bool reads_above = false, others = false;
  for (std::uint16_t j = 0; j < len; ++j) {
    const Step& st = prog[j];
    if (!st.is_cell) continue;
    const bool up = st.row_rel && st.cell.row == core::addr::kMaxRows - 1 && (st.col_rel ? st.cell.col == 0 : st.cell.col == col);
    reads_above = reads_above || up;
    others = others || !up;
  }
  const bool down = reads_above && !others;
  constexpr std::uint64_t kRow = std::uint64_t(1) << 14;
  const std::size_t ids = slot_of_->size();
  std::uint32_t* const slot_of = slot_of_->data();
  const auto first = std::uint32_t(slots_.size());
  // The values go in by the piece: one at a time, each append stays a call.
  constexpr std::size_t kPiece = 256;
  double piece[kPiece];
  std::size_t held = 0;
  std::size_t k = 0;
  for (std::uint64_t key;; ++k) {
    std::uint32_t id;
    if (!next(k, key, id) || id >= ids || key <= above) break;
    double num;
    if (down) {
      // Past a sheet's last row the next key is the next sheet's first row: no link.
      if (key != above + kRow || ((above >> 14) & 0xFFFFF) == core::addr::kLastRow) break;
      auto operand = [&](const Step& st, double& out) {
        out = st.is_cell ? prev : st.num;
        return true;
      };
      if (!fold_numbers(prog, len, operand, num)) break;
    } else {
      const CellKey at = unpack(key);
      auto operand = [&](const Step& st, double& out) {
        if (!st.is_cell) {
          out = st.num;
          return true;
        }
        out = prev;
        return pack(at.sheet, st.at(at.cell)) == above;
      };
      if (!fold_numbers(prog, len, operand, num)) break;
    }
    Slot& sl = slots_.emplace_back();  // the slot array does not clear what it grows into
    sl = Slot{.key = key, .code = prog, .formula = {}, .id = id, .prog_len = len, .state = State::Done};
    piece[held++] = num;
    if (held == kPiece) {
      values_.insert(values_.end(), piece, piece + held);
      held = 0;
    }
    slot_of[id] = first + std::uint32_t(k);
    above = key;
    prev = num;
  }
  values_.insert(values_.end(), piece, piece + held);
  if (down && k > 0) folded_.push_back(Folded{first, std::uint32_t(k)});
  evaluations += k;
  computed += k;
  return k;
}

// run_program's result when every operand is a number at hand and every operation gives
// a finite number: nothing is read through cell_value, so nothing nests.
inline bool PassHost::fold_ready(const Slot& sl, double& out) const {
  const CellKey k = unpack(sl.key);
  const auto* sh = wb::sheet(wb_, k.sheet);
  return fold_numbers(
      sl.prog(), sl.prog_len,
      [&](const Step& st, double& y) { return step_number(sl, sh, k.sheet, k.cell, st, y); }, out);
}

}  // namespace calc::recalc
