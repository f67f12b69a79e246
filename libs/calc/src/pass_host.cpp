// The pass host: on-demand computation of formula cells within one pass.
#include "pass_host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pool.h"

namespace calc::recalc {

namespace {
namespace host_detail {

// Nested on-demand computations beyond this depth are deferred, not failed: the key is
// computed on its own first and the outer computation retried.
constexpr std::uint32_t kMaxNest = 2000;
// Passes with fewer formulas on a sheet find their slots through the graph's id table.
constexpr std::uint64_t kMinRowIndex = 1024;
// Rows of the row index one thread fills at a time, when several do.
constexpr std::uint64_t kRowIndexPiece = 16384;

bool overlaps(const RangeRef& a, const RangeRef& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

std::uint32_t sat_add(std::uint32_t base, std::uint64_t n) {
  std::uint64_t x = std::uint64_t(base) + n - 1;
  return x > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(x);
}

// The area an array of rows x columns spills over from its anchor, each bound saturating.
RangeRef area_of(CellRef anchor, std::uint64_t rows, std::uint64_t cols) {
  return RangeRef{anchor, {sat_add(anchor.row, rows), sat_add(anchor.col, cols)}};
}

template <class Map, class F>
void for_each_in(const Map& m, const RangeRef& r, F&& f) {
  if (m.empty()) return;
  if (m.size() <= r.rows()) {
    for (const auto& [pos, v] : m)
      if (r.contains(pos)) f(pos, v);
    return;
  }
  for (std::uint64_t row = r.start.row; row <= r.end.row; ++row) {
    auto it = m.lower_bound(CellRef{std::uint32_t(row), r.start.col});
    for (; it != m.end() && it->first.row == row && it->first.col <= r.end.col; ++it) f(it->first, it->second);
  }
}

// The grouping functions keep their empty cells; LET's names and parentheses around
// them change nothing of the result.
bool is_groupby_root(const Expr* t) {
  while (t) {
    if (const auto* p = t->get_if<Expr::Paren>()) {
      t = &p->inner;
      continue;
    }
    const auto* f = t->get_if<Expr::Func>();
    if (!f) return false;
    if (f->name == "LET" && f->args.size() >= 3 && f->args.size() % 2 == 1) {
      t = &f->args.back();
      continue;
    }
    return f->name == "GROUPBY" || f->name == "PIVOTBY";
  }
  return false;
}

}  // namespace host_detail
}  // namespace

static_assert(sizeof(PassHost::Slot) == 32, "a pass holds one slot per formula");

PassHost::PassHost(const Workbook& wb, const Graph* graph, BigVec<std::uint32_t>* slot_of, std::uint64_t& rng,
                   double now)
    : wb_(wb), graph_(graph), slot_of_(slot_of), rng_(rng), now_(now) {
  used_.resize(wb::sheet_count(wb));
  spill_index_.resize(wb::sheet_count(wb));
}

std::uint32_t PassHost::slot_for(std::uint64_t key) const noexcept {
  if (std::size_t sheet = std::size_t(key >> 34); sheet < rows_.size() && !rows_[sheet].first.empty()) {
    const RowIndex& ix = rows_[sheet];
    std::uint64_t r = std::uint64_t((key >> 14) & 0xFFFFF) - ix.row0;  // wraps above row0
    if (r >= ix.first.size() - 1) return Graph::kNone;
    auto lo = slots_.begin() + ix.first[r], hi = slots_.begin() + ix.first[r + 1];
    auto it = std::lower_bound(lo, hi, key, [](const Slot& a, std::uint64_t k) { return a.key < k; });
    return it != hi && it->key == key ? std::uint32_t(it - slots_.begin()) : Graph::kNone;
  }
  if (graph_ && slot_of_) {
    std::uint32_t id = graph_->id_of(key);
    if (id != Graph::kNone && id < slot_of_->size()) {
      std::uint32_t s = (*slot_of_)[id];
      if (s < slots_.size() && slots_[s].id == id) return s;
    }
  }
  if (!extra_.empty()) {
    auto it = extra_.find(key);
    if (it != extra_.end()) return it->second;
  }
  return Graph::kNone;
}

void PassHost::reserve(std::size_t n) {
  slots_.reserve(n);
  values_.reserve(n);
}

std::uint32_t PassHost::add_slots(std::size_t n) {
  const auto first = std::uint32_t(slots_.size());
  slots_.resize(slots_.size() + n);
  values_.resize(values_.size() + n);
  return first;
}

std::uint32_t PassHost::add_program(std::uint64_t key, std::uint32_t id, const Step* prog, std::uint16_t len) {
  if (id < slot_of_->size()) {
    std::uint32_t s = (*slot_of_)[id];
    if (s < slots_.size() && slots_[s].id == id) return s;
  }
  const std::uint32_t s = add_slots(1);
  fill_slot(s, key, id, prog, len, {}, false);
  return s;
}

// The same values as evaluating the tree: operands left to right, each joined by its
// operator. While every operand is a number already at hand the running value stays a
// plain double; anything else goes through cell_value and the value operators.
Value PassHost::run_program(const Slot& sl, std::size_t sheet) {
  const Step* p = sl.prog();
  const auto* sh = wb::sheet(wb_, sheet);
  const CellRef pos = unpack(sl.key).cell;
  auto operand = [&](const Step& st) { return st.is_cell ? cell_value(sheet, st.at(pos)) : Value(st.num); };
  auto number_at = [&](const Step& st, double& out) { return step_number(sl, sh, sheet, pos, st, out); };
  return fold_steps(p, sl.prog_len, number_at, operand);
}

bool PassHost::slots_sorted() const noexcept {
  for (std::size_t i = 1; i < slots_.size(); ++i)
    if (slots_[i - 1].key >= slots_[i].key) return false;
  return true;
}

std::uint32_t PassHost::sheet_end(std::uint32_t a) const noexcept {
  // Searched for: a long pass would read every slot.
  const std::uint64_t next_sheet = ((slots_[a].key >> 34) + 1) << 34;
  return std::uint32_t(std::lower_bound(slots_.begin() + a, slots_.end(), next_sheet,
                                        [](const Slot& x, std::uint64_t k) { return x.key < k; }) -
                       slots_.begin());
}

void PassHost::index_rows(bool sorted, unsigned threads) {
  rows_.clear();
  if (!sorted && !slots_sorted()) return;
  auto row_of = [&](std::size_t i) { return std::uint32_t((slots_[i].key >> 14) & 0xFFFFF); };
  auto by_key = [](const Slot& x, std::uint64_t k) { return x.key < k; };
  for (std::size_t a = 0; a < slots_.size();) {
    std::size_t sheet = std::size_t(slots_[a].key >> 34);
    const std::size_t b = sheet_end(std::uint32_t(a));
    std::uint64_t count = b - a;
    std::uint32_t row0 = row_of(a);
    std::uint64_t span = std::uint64_t(row_of(b - 1)) - row0 + 1;
    // Small passes hash; sparse ones would spend more on the index than they save.
    if (count >= host_detail::kMinRowIndex && span <= 4 * count) {
      if (rows_.size() <= sheet) rows_.resize(sheet + 1);
      RowIndex& ix = rows_[sheet];
      ix.row0 = row0;
      ix.first.resize(span + 1);
      // Rows [r0, r1) of the index: the first slot at or past row r0 is searched for.
      auto fill = [&](std::uint64_t r0, std::uint64_t r1) {
        std::size_t j = r0 == 0 ? a : std::size_t(std::lower_bound(slots_.begin() + std::ptrdiff_t(a),
                                                                    slots_.begin() + std::ptrdiff_t(b),
                                                                    pack(sheet, CellRef{std::uint32_t(row0 + r0), 0}),
                                                                    by_key) -
                                                   slots_.begin());
        for (std::uint64_t r = r0; r < r1; ++r) {
          while (j < b && row_of(j) < row0 + r) ++j;
          ix.first[r] = std::uint32_t(j);
        }
      };
      const std::uint64_t pieces = threads > 1 ? (span + 1) / host_detail::kRowIndexPiece : 0;
      if (pieces < 2) {
        fill(0, span + 1);
      } else {
        std::atomic<std::uint64_t> next{0};
        run_on_threads(threads, [&](unsigned) {
          for (std::uint64_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
            fill((span + 1) * p / pieces, (span + 1) * (p + 1) / pieces);
        });
      }
    }
    a = b;
  }
}

std::uint32_t PassHost::add(std::uint64_t key, std::uint32_t id, const Expr* tree, model::cell::Formula f) {
  if (id != Graph::kNone && id < slot_of_->size()) {
    std::uint32_t s = (*slot_of_)[id];
    if (s < slots_.size() && slots_[s].id == id) return s;
  } else if (auto it = extra_.find(key); it != extra_.end()) {
    return it->second;
  }
  auto s = std::uint32_t(slots_.size());
  Slot& sl = slots_.emplace_back(Slot{});
  sl.array = f && f.array();
  sl.key = key;
  sl.id = id;
  sl.code = tree;
  sl.formula = f;
  values_.emplace_back();
  if (id != Graph::kNone && slot_of_ && id < slot_of_->size()) {
    (*slot_of_)[id] = s;
  } else {
    extra_.emplace(key, s);
  }
  return s;
}

std::uint32_t PassHost::slot_of_cell(std::size_t sheet, CellRef cell, const model::cell::Cell*) const {
  if (slots_.empty()) return Graph::kNone;
  return slot_for(pack(sheet, cell));
}

double PassHost::random() {
  std::uint64_t x = rng_;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  rng_ = x;
  return double((x * 0x2545F4914F6CDD1DULL) >> 11) / 9007199254740992.0;
}

Value PassHost::stored_value(std::uint64_t key) const {
  CellKey k = unpack(key);
  const auto* sh = wb::sheet(wb_, k.sheet);
  if (!sh) return Value(0.0);
  return sh->value(k.cell);
}

// ---------------------------------------------------------------- compute

Value PassHost::circular_hit(std::uint32_t s) {
  if (iterating) {
    touched_ = true;
    auto it = std::find(stack_.rbegin(), stack_.rend(), s);
    if (it != stack_.rend()) {
      for (auto j = it.base() - 1; j != stack_.end(); ++j) slots_[*j].loop_member = true;
    } else {
      slots_[s].loop_member = true;
    }
    Value v;
    if (auto p = previous_.find(s); p != previous_.end()) {
      v = p->second;
    } else {
      v = stored_value(slots_[s].key);
    }
    if (v.is_empty() || (v.is_error() && v.as_error() == CellError::Circ)) return Value(0.0);
    return v;
  }
  // Every computation in progress from the cell met again up to here is on the loop and
  // gets #CIRC!, so that the outcome does not depend on where the loop was entered.
  if (auto it = std::find(stack_.rbegin(), stack_.rend(), s); it != stack_.rend()) {
    join_loop(std::size_t(it.base() - 1 - stack_.begin()));
  } else if (!slots_[s].loop_member) {
    slots_[s].loop_member = true;
    circular.push_back(unpack(slots_[s].key));
  }
  // Reads in progress saw this cell as circular; they must not be kept.
  if (cache_) cache_->bump();
  return Value(CellError::Circ);
}

void PassHost::join_loop(std::size_t p) {
  const std::uint32_t head = stack_[p];
  // Whether an earlier head lies above p on the stack, or is no longer in progress (the
  // cells of one loop mostly share one head: the last answer is kept).
  std::uint32_t asked = Graph::kNone;
  bool above = false;
  auto replaced = [&](std::uint32_t t) {
    if (t != asked) {
      asked = t;
      above = slots_[t].state != State::InProgress || std::find(stack_.begin(), stack_.begin() + std::ptrdiff_t(p), t) ==
                                                          stack_.begin() + std::ptrdiff_t(p);
    }
    return above;
  };
  for (std::size_t j = p; j < stack_.size(); ++j) {
    const std::uint32_t m = stack_[j];
    if (!slots_[m].loop_member) {
      slots_[m].loop_member = true;
      circular.push_back(unpack(slots_[m].key));
    }
    auto [it, fresh] = loop_heads_.try_emplace(m, head);
    if (!fresh && it->second != head && replaced(it->second)) it->second = head;
  }
}

bool PassHost::loop_through_area(std::size_t p) const {
  // The loop runs through an array's other cells when it holds a legacy array or an
  // array computed because a cell on the loop read its area. The read closing the loop
  // at the array's own cell is a plain one for a dynamic array, whoever read its area before.
  const std::uint32_t t = stack_[p];
  return std::any_of(stack_.begin() + std::ptrdiff_t(p), stack_.end(), [&](std::uint32_t x) {
    return slots_[x].array ||
           (x != t && std::find(area_entered_.begin(), area_entered_.end(), x) != area_entered_.end());
  });
}

void PassHost::rejoin_loop(std::uint32_t s) {
  // Follows the heads down to one still in progress: the reader reaches it through s.
  std::uint32_t h = s;
  for (std::size_t steps = 0; steps <= loop_heads_.size(); ++steps) {
    if (slots_[h].state == State::InProgress) {
      const auto it = std::find(stack_.begin(), stack_.end(), h);
      // Through an array's other cells the loop gives #CIRC! elements, not a circular cell.
      if (it == stack_.end()) return;
      if (loop_through_area(std::size_t(it - stack_.begin()))) {
        for (auto x = it + 1; x != stack_.end(); ++x)
          if (!slots_[*x].array && std::find(area_entered_.begin(), area_entered_.end(), *x) != area_entered_.end())
            area_loops_.try_emplace(*x, h);
        return;
      }
      join_loop(std::size_t(it - stack_.begin()));
      if (cache_) cache_->bump();
      return;
    }
    const auto next = loop_heads_.find(h);
    if (next == loop_heads_.end() || next->second == h) return;
    h = next->second;
  }
}

// A dynamic array computed for a read of its area reached loop head h through that area.
// Its own cell read while h is still in progress closes the loop at the anchor as well:
// it is circular and gives up what it spilled (its readers meet the area released).
void PassHost::close_at_anchor(std::uint32_t s, std::uint32_t h) {
  const auto it = std::find(stack_.begin(), stack_.end(), h);
  if (it == stack_.end() || slots_[h].state != State::InProgress) return;
  join_loop(std::size_t(it - stack_.begin()));
  slots_[s].loop_member = true;
  circular.push_back(unpack(slots_[s].key));
  loop_heads_.try_emplace(s, h);
  values_[s] = Value(CellError::Circ);
  const bool had_spill = spills.contains(s);
  spills.erase(s);
  if (cache_) {
    cache_->bump();
    if (had_spill) cache_->drop_sheet(unpack(slots_[s].key).sheet);
  }
}

Value PassHost::compute(std::uint32_t s) {
  Slot& sl = slots_[s];
  if (sl.state == State::Done) {
    if (iterating && sl.loop_dependent) touched_ = true;
    if (sl.tainted) taint_ = true;
    if (sl.loop_member && !iterating && !stack_.empty()) rejoin_loop(s);
    if (!sl.loop_member && !iterating && !aborting_ && !stopped_ && !area_loops_.empty())
      if (auto a = area_loops_.find(s); a != area_loops_.end()) close_at_anchor(s, a->second);
    return values_[s];
  }
  if (aborting_ || stopped_) {
    // A read in progress got a stand-in for the cell's value: it must not be kept.
    if (cache_) cache_->bump();
    return Value(CellError::Calc);
  }
  if (sl.state != State::Pending) {
    if (sl.state == State::InProgress && !iterating)
      if (auto v = through_array(s, 0, 0, false)) return *std::move(v);
    if (cycles_by_graph && !iterating) {
      stopped_ = true;
      if (cache_) cache_->bump();
      return Value(CellError::Circ);
    }
    return circular_hit(s);
  }
  if (depth_ > 0) {
    char here = 0;
    bool deep = depth_ >= host_detail::kMaxNest;
    if (stack_base && !deep) deep = std::size_t(stack_base - &here) > stack_budget;
    if (deep) {
      aborting_ = true;
      if (cache_) cache_->bump();
      deferred_ = s;
      return Value(CellError::Calc);
    }
  }
  // A step list over numbers at hand needs none of the nesting bookkeeping below: it
  // reads no formula still to compute, so it can neither nest nor meet a loop.
  if (sl.prog_len && !iterating && !sl.loop_member) {
    double num;
    if (fold_ready(sl, num)) {
      ++evaluations;
      return finish(s, Value(num));
    }
  }
  sl.state = State::InProgress;
  ++depth_;
  bool saved = touched_;
  touched_ = false;
  const bool saved_taint = taint_;
  taint_ = false;
  stack_.push_back(s);
  const bool array = sl.array;
  if (array) open_arrays_.push_back(s);
  ++evaluations;
  Value v = evaluate_slot(s);
  if (round_root_ == stack_.size() - 1 && !aborting_ && !stopped_) v = solve_rounds(s, std::move(v));
  if (array) open_arrays_.pop_back();
  --depth_;
  Slot& after = slots_[s];
  stack_.pop_back();
  if (iterating) after.loop_dependent = touched_;
  touched_ = touched_ || saved;
  after.tainted = taint_;
  taint_ = taint_ || saved_taint;
  if (aborting_ || stopped_) {
    after.state = State::Pending;
    // Loops met by an unwound computation are met again when it is redone.
    if (!iterating) after.loop_member = false;
    return v;
  }
  if (after.tainted) tainted_.push_back(s);
  // On a loop met through its own cell: circular, an array too (a loop through its
  // other cells is solved in rounds instead).
  if (after.loop_member && !iterating) return finish(s, Value(CellError::Circ));
  return finish(s, std::move(v));
}

Value PassHost::evaluate_slot(std::uint32_t s) {
  const Slot& sl = slots_[s];
  CellKey k = unpack(sl.key);
  const RangeRef* array_range = sl.array ? &*sl.formula.array() : nullptr;
  Value v = sl.prog_len ? run_program(sl, k.sheet) : eval::evaluate_formula(*this, k.sheet, k.cell, *sl.tree(), array_range,
                                                                      sl.formula ? sl.formula.anchor() : CellRef{});
  const Slot& after = slots_[s];
  const bool array = after.array;
  if (array) v = fit_to_range(v, *after.formula.array());
  // Found here, not once computed: the rounds of a loop through the array read what the
  // cell finally gives.
  if (v.is_array() && v.as_array().size() > 1 && !aborting_ && !stopped_) {
    const std::uint64_t rows = v.as_array().rows(), cols = v.as_array().cols();
    if (!array && (reads_own_spill(s, rows, cols) || (looped_anchors && !iterating && looped_anchors->contains(after.key)))) {
      v = circular_hit(s);
    } else if (spill_blocked(k.sheet, k.cell, rows, cols)) {
      if (threaded_)
        spilled_areas.push_back(Area{k.sheet, host_detail::area_of(k.cell, rows, cols)});
      v = Value(CellError::Spill);
    }
  }
  return v;
}

// A read of slot t, in progress, at element (i, j) of its result. When the loop so closed
// runs through a legacy array formula, its elements may need nothing of the loop: the
// read gets what the last round gave (#CIRC! in the first), and the lowest computation on
// the loop computes again until nothing changes.
std::optional<Value> PassHost::through_array(std::uint32_t t, std::uint64_t i, std::uint64_t j, bool area) {
  auto it = std::find(stack_.rbegin(), stack_.rend(), t);
  if (it == stack_.rend()) return std::nullopt;
  const std::size_t p = stack_.size() - 1 - std::size_t(it - stack_.rbegin());
  if (!area && !loop_through_area(p)) return std::nullopt;
  if (iterating) return iterated_element(t, p, i, j);
  round_root_ = std::min(round_root_, p);
  taint_ = true;
  if (cache_) cache_->bump();
  const Value* last = round_value(t);
  if (!last) return Value(CellError::Circ);
  Value v = *last;
  if (v.is_array()) {
    const Array& a = v.as_array();
    v = i < a.rows() && j < a.cols() ? a.at(i, j) : Value();
  } else if (i || j) {
    v = Value();
  }
  return v.is_empty() ? Value(0.0) : v;
}

const Value* PassHost::round_value(std::uint32_t t) const {
  if (auto pv = provisional_.find(t); pv != provisional_.end()) return &pv->second;
  // A read of another computation in progress on the loop gets what it gave last round.
  if (last_round_)
    if (auto lr = last_round_->find(t); lr != last_round_->end()) return &lr->second;
  return nullptr;
}

// The area of dynamic array t, in progress, as reads closing a loop through it see it:
// the shape it gave in the last round (or sweep), else the area it spilled over before.
// None when it gave no array, or gave nothing yet and spilled nowhere: as for an anchor
// computed without one. Its elements are read as through_array gives them.
std::optional<RangeRef> PassHost::open_spill_area(std::size_t sheet, CellRef anchor, std::uint32_t t) const {
  const Value* last = nullptr;
  Value held;
  if (iterating) {
    if (auto pv = previous_spills_.find(t); pv != previous_spills_.end()) {
      held = Value(pv->second);
      last = &held;
    }
  } else {
    last = round_value(t);
  }
  if (last) {
    if (!last->is_array() || last->as_array().size() <= 1) return std::nullopt;
    const Array& a = last->as_array();
    return host_detail::area_of(anchor, a.rows(), a.cols());
  }
  if (const auto* sh = wb::sheet(wb_, sheet))
    if (auto it = sh->spill_ranges.find(anchor); it != sh->spill_ranges.end()) return it->second;
  return std::nullopt;
}

// With iteration on, a read of element (i, j) of slot t's array, in progress at stack
// position p, closes a loop: it gets the element of the last sweep, as a cell gets its
// previous value.
Value PassHost::iterated_element(std::uint32_t t, std::size_t p, std::uint64_t i, std::uint64_t j) {
  touched_ = true;
  for (std::size_t x = p; x < stack_.size(); ++x) slots_[stack_[x]].loop_member = true;
  Value v;
  if (auto pv = previous_spills_.find(t); pv != previous_spills_.end()) {
    const Array& a = pv->second;
    v = i < a.rows() && j < a.cols() ? a.at(i, j) : Value();
  } else {
    const CellKey k = unpack(slots_[t].key);
    if (const auto* sh = wb::sheet(wb_, k.sheet))
      v = sh->value(CellRef{std::uint32_t(k.cell.row + i), std::uint32_t(k.cell.col + j)});
  }
  if (v.is_empty() || (v.is_error() && v.as_error() == CellError::Circ)) return Value(0.0);
  return v;
}

// A cell of a legacy array formula in progress, other than its anchor.
std::optional<Value> PassHost::open_array_cell(std::size_t sheet, CellRef cell) {
  for (std::uint32_t a : open_arrays_) {
    const Slot& sl = slots_[a];
    const CellKey k = unpack(sl.key);
    const RangeRef& r = *sl.formula.array();
    if (k.sheet != sheet || !r.contains(cell) || cell == k.cell) continue;
    if (auto v = through_array(a, cell.row - r.start.row, cell.col - r.start.col, true)) return v;
  }
  return std::nullopt;
}

// A cell of the area an array of the pass spilled over before (other than its anchor):
// the array is computed first when it is still to compute, and read in rounds (or
// sweeps) when the read comes from inside its own computation. Nothing when no formula
// of the pass spilled there.
std::vector<std::pair<CellRef, RangeRef>> PassHost::spills_meeting(std::size_t sheet, const wb::Sheet& sh,
                                                                   const RangeRef& range) {
  std::vector<std::pair<CellRef, RangeRef>> out;
  if (sheet >= spill_index_.size()) {
    for (const auto& e : sh.spill_ranges)
      if (host_detail::overlaps(e.second, range)) out.push_back(e);
    return out;
  }
  if (!spill_index_[sheet]) {
    SpillIndex ix;
    ix.areas.assign(sh.spill_ranges.begin(), sh.spill_ranges.end());
    std::stable_sort(ix.areas.begin(), ix.areas.end(),
                     [](const auto& x, const auto& y) { return x.second.start.row < y.second.start.row; });
    ix.reach.reserve(ix.areas.size());
    for (const auto& e : ix.areas) ix.reach.push_back(std::max(ix.reach.empty() ? 0u : ix.reach.back(), e.second.end.row));
    spill_index_[sheet] = std::move(ix);
  }
  const SpillIndex& ix = *spill_index_[sheet];
  auto past = std::upper_bound(ix.areas.begin(), ix.areas.end(), range.end.row,
                               [](std::uint32_t row, const auto& e) { return row < e.second.start.row; });
  for (std::size_t i = std::size_t(past - ix.areas.begin()); i-- > 0 && ix.reach[i] >= range.start.row;)
    if (host_detail::overlaps(ix.areas[i].second, range)) out.push_back(ix.areas[i]);
  if (out.size() > 1) std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  return out;
}

std::optional<Value> PassHost::spilled_before(std::size_t sheet, const wb::Sheet& sh, CellRef cell) {
  for (const auto& [a, r] : spills_meeting(sheet, sh, RangeRef{cell, cell})) {
    if (a == cell) continue;
    const std::uint32_t t = slot_for(pack(sheet, a));
    if (t == Graph::kNone) return std::nullopt;
    const std::uint64_t i = cell.row - a.row, j = cell.col - a.col;
    if (slots_[t].state == State::Pending) {
      compute_for_area(t);
      if (const Array* arr = spills.get(t)) return i < arr->rows() && j < arr->cols() ? arr->at(i, j) : Value();
      // Computed without an array, or one that no longer reaches the cell: it gave the cell up.
      return slots_[t].state == State::Done ? std::optional<Value>(Value()) : std::nullopt;
    }
    if (slots_[t].state == State::InProgress) {
      if (!slots_[t].array) {
        const auto area = open_spill_area(sheet, a, t);
        if (!area || !area->contains(cell)) return Value();
      }
      return through_array(t, i, j, true);
    }
    // Computed in this pass: a cell its array covers was found in the spill table.
    if (slots_[t].state == State::Done && !slots_[t].array) return Value();
    return std::nullopt;
  }
  return std::nullopt;
}

// Before a range is read: the arrays of the pass still to compute that spilled over it
// before are computed, so that the read sees what they give now.
void PassHost::settle_spills_over(std::size_t sheet, const wb::Sheet& sh, const RangeRef& range) {
  if (sh.spill_ranges.empty() || slots_.empty()) return;
  std::vector<std::uint32_t> due;
  for (const auto& [a, r] : spills_meeting(sheet, sh, range)) {
    // A range holding the anchor reads its formula cell: a loop through it is a plain
    // one, whatever area the array spilled over before.
    if (range.contains(a)) continue;
    const std::uint32_t t = slot_for(pack(sheet, a));
    if (t != Graph::kNone && slots_[t].state == State::Pending) due.push_back(t);
  }
  for (std::uint32_t t : due) compute_for_area(t);
}

void PassHost::compute_for_area(std::uint32_t t) {
  area_entered_.push_back(t);
  compute(t);
  area_entered_.pop_back();
}

// The cells of `range` in the area a dynamic array in progress spilled over before: read
// in rounds, as a legacy array's (see open_array_cell).
void PassHost::read_open_spills(std::size_t sheet, const wb::Sheet& sh, const RangeRef& range, std::vector<Value>& out) {
  const std::uint64_t cols = range.cols();
  for (const auto& [a, r] : spills_meeting(sheet, sh, range)) {
    const std::uint32_t t = slot_for(pack(sheet, a));
    if (t == Graph::kNone || slots_[t].array) continue;
    const State st = slots_[t].state;
    if (st != State::InProgress && st != State::Done) continue;
    // Where the array stands now; the rest of its old area it gave up.
    std::optional<RangeRef> now;
    if (st == State::InProgress) {
      now = open_spill_area(sheet, a, t);
    } else if (const Array* arr = spills.get(t)) {
      now = host_detail::area_of(a, arr->rows(), arr->cols());
    }
    if (st == State::Done && now && now->contains(r.start) && now->contains(r.end)) continue;
    RangeRef span = r;
    if (now) span = RangeRef{{std::min(r.start.row, now->start.row), std::min(r.start.col, now->start.col)},
                             {std::max(r.end.row, now->end.row), std::max(r.end.col, now->end.col)}};
    for (std::uint32_t row = std::max(span.start.row, range.start.row); row <= std::min(span.end.row, range.end.row); ++row)
      for (std::uint32_t col = std::max(span.start.col, range.start.col); col <= std::min(span.end.col, range.end.col); ++col) {
        const CellRef at{row, col};
        if (at == a) continue;
        Value& o = out[std::size_t(std::uint64_t(row - range.start.row) * cols + (col - range.start.col))];
        if (now && now->contains(at)) {
          if (st == State::InProgress)
            if (auto v = through_array(t, row - a.row, col - a.col, true)) o = *std::move(v);
          continue;
        }
        if (!r.contains(at)) continue;
        const model::cell::Cell* c = sh.cells.get(at);
        if (c && (c->formula || !c->value.is_empty())) continue;
        if (!spills.empty() && spills.meeting(sheet, RangeRef{at, at}, [](auto&&...) { return true; })) continue;
        o = Value();
      }
  }
}

// Rounds of a loop through an array formula, driven by its lowest computation s (in
// progress): the cells computed from a value still changing are computed again with what
// s gave last, until s and they give what they gave before. Whatever still changes when
// the rounds run out is on the loop.
Value PassHost::solve_rounds(std::uint32_t s, Value v) {
  const std::size_t pos = stack_.size() - 1;
  auto whole = [&](std::uint32_t t) {
    const Array* arr = spills.get(t);
    return arr ? Value(*arr) : values_[t];
  };
  std::unordered_map<std::uint32_t, Value> before;
  // Read by through_array while the rounds run; nested rounds keep their own.
  struct Restore {
    const std::unordered_map<std::uint32_t, Value>*& at;
    const std::unordered_map<std::uint32_t, Value>* was;
    ~Restore() { at = was; }
  } restore{last_round_, std::exchange(last_round_, &before)};
  const std::size_t elements = v.is_array() ? std::size_t(v.as_array().size()) : 1;
  const std::size_t bound = std::min<std::size_t>(64, 2 + elements + tainted_.size());
  bool settled = false;
  for (std::size_t round = 1;; ++round) {
    auto pv = provisional_.find(s);
    bool same = pv != provisional_.end() && model::store::same_value(pv->second, v);
    for (std::size_t x = 0; same && x < tainted_.size(); ++x) {
      auto b = before.find(tainted_[x]);
      same = b != before.end() && model::store::same_value(b->second, whole(tainted_[x]));
    }
    if (same || round >= bound) {
      settled = same;
      break;
    }
    before.clear();
    for (std::uint32_t t : tainted_) before[t] = whole(t);
    compute_tainted_again();
    provisional_[s] = v;
    round_root_ = kNoRoot;
    taint_ = false;
    ++evaluations;
    v = evaluate_slot(s);
    if (aborting_ || stopped_) return v;
    // The loop no longer reaches s: what it gave is final. Reaching lower, the computation
    // there drives the rounds.
    if (round_root_ == kNoRoot) {
      settled = true;
      break;
    }
    if (round_root_ < pos) {
      provisional_.erase(s);
      return v;
    }
  }
  const Value last = provisional_.count(s) ? provisional_[s] : Value();
  provisional_.erase(s);
  const Value circ(CellError::Circ);
  bool on_loop = false;
  if (!settled) {
    if (v.is_array() && last.is_array() && last.as_array().rows() == v.as_array().rows() &&
        last.as_array().cols() == v.as_array().cols()) {
      std::vector<Value> d(v.as_array().data().begin(), v.as_array().data().end());
      for (std::size_t x = 0; x < d.size(); ++x)
        if (!model::store::same_value(d[x], last.as_array().data()[x])) d[x] = circ;
      v = Value(*Array::create(v.as_array().rows(), v.as_array().cols(), std::move(d)));
    } else {
      v = circ;
    }
    for (std::uint32_t t : tainted_) {
      auto b = before.find(t);
      if (b != before.end() && model::store::same_value(b->second, whole(t))) continue;
      values_[t] = circ;
      spills.erase(t);
    }
  }
  auto is_circ = [&](const Value& x) { return x.is_error() && x.as_error() == CellError::Circ; };
  for (std::uint32_t t : tainted_) {
    slots_[t].tainted = false;
    if (is_circ(values_[t])) circular.push_back(unpack(slots_[t].key));
  }
  tainted_.clear();
  if (v.is_array()) on_loop = std::any_of(v.as_array().data().begin(), v.as_array().data().end(), is_circ);
  else on_loop = is_circ(v);
  if (on_loop) circular.push_back(unpack(slots_[s].key));
  round_root_ = kNoRoot;
  taint_ = false;
  return v;
}

void PassHost::compute_tainted_again() {
  for (std::uint32_t t : tainted_) {
    Slot& sl = slots_[t];
    sl.state = State::Pending;
    sl.tainted = false;
    values_[t] = Value();
    spills.erase(t);
    --computed;
  }
  tainted_.clear();
  if (cache_) cache_->bump();
}

// Drops what unwound rounds left.
void PassHost::end_rounds() {
  for (std::uint32_t t : tainted_) slots_[t].tainted = false;
  tainted_.clear();
  provisional_.clear();
  round_root_ = kNoRoot;
  taint_ = false;
}

Value PassHost::finish(std::uint32_t s, Value v) {
  const bool had_spill = !spills.empty() && spills.contains(s);
  if (v.is_empty()) v = Value(0.0);
  // Every cell of a legacy array's range shows what it gives, an error too.
  if (slots_[s].array && !v.is_array()) v = fit_to_range(v, *slots_[s].formula.array());
  if (v.is_array()) {
    const Array& a = v.as_array();
    Array shaped = a;
    if (!host_detail::is_groupby_root(slots_[s].tree()) &&
        std::any_of(a.data().begin(), a.data().end(), [](const Value& x) { return x.is_empty(); })) {
      std::vector<Value> d(a.data().begin(), a.data().end());
      for (Value& x : d)
        if (x.is_empty()) x = Value(0.0);
      shaped = *Array::create(a.rows(), a.cols(), std::move(d));
    }
    if (shaped.rows() > 1 || shaped.cols() > 1) {
      v = shaped.size() ? shaped.data()[0] : Value();
      if (threaded_) {
        CellKey k = unpack(slots_[s].key);
        spilled_areas.push_back(Area{k.sheet, host_detail::area_of(k.cell, shaped.rows(), shaped.cols())});
      }
      spills.insert_or_assign(s, unpack(slots_[s].key), std::move(shaped));
    } else {
      v = shaped.size() ? shaped.data()[0] : Value();
      if (!spills.empty()) spills.erase(s);
    }
  } else if (!spills.empty()) {
    spills.erase(s);
  }
  values_[s] = v;
  slots_[s].state = State::Done;
  ++computed;
  if (cache_ && (had_spill || spills.contains(s))) cache_->drop_sheet(unpack(slots_[s].key).sheet);
  return v;
}

Value PassHost::compute_root(std::uint32_t s) {
  if (slots_[s].state == State::Done) return values_[s];
  if (round_root_ != kNoRoot || !tainted_.empty()) end_rounds();
  // Most keys complete at once; the work list is only needed after a deferral.
  std::size_t circ_mark = circular.size();
  compute(s);
  if (stopped_) return restart_after_cycles(s, {});
  if (!aborting_) return values_[s];
  aborting_ = false;
  forget_circular(circ_mark);
  slots_[s].state = State::Waiting;
  std::vector<std::uint32_t> work{s, deferred_};
  while (!work.empty()) {
    std::uint32_t t = work.back();
    if (slots_[t].state == State::Done) {
      work.pop_back();
      continue;
    }
    slots_[t].state = State::Pending;
    std::size_t mark = circular.size();
    compute(t);
    if (stopped_) return restart_after_cycles(s, work);
    if (aborting_) {
      aborting_ = false;
      forget_circular(mark);
      slots_[t].state = State::Waiting;
      work.push_back(deferred_);
    }
  }
  return values_[s];
}

// Drops the loops noted after `mark`: the computations that met them are redone.
void PassHost::forget_circular(std::size_t mark) {
  if (!iterating)
    for (std::size_t i = mark; i < circular.size(); ++i)
      if (std::uint32_t t = slot_for(pack(circular[i])); t != Graph::kNone) {
        slots_[t].loop_member = false;
        loop_heads_.erase(t);
      }
  circular.resize(mark);
}

Value PassHost::restart_after_cycles(std::uint32_t s, std::span<const std::uint32_t> waiting) {
  for (std::uint32_t w : waiting)
    if (slots_[w].state == State::Waiting) slots_[w].state = State::Pending;
  stopped_ = false;
  // What rounds unwound by the stop computed is computed again, after the graph's cycles
  // are marked (it may lie on one, or before s in the pass's order). A pass restarts once.
  const std::vector<std::uint32_t> unwound = tainted_;
  compute_tainted_again();
  end_rounds();
  mark_graph_cycles();
  Value v = compute_root(s);
  for (std::uint32_t t : unwound)
    if (slots_[t].state == State::Pending) compute_root(t);
  return v;
}

// An array whose formula reads cells of its own spill area depends on its own result.
bool PassHost::reads_own_spill(std::uint32_t s, std::uint64_t rows, std::uint64_t cols) const {
  const Slot& sl = slots_[s];
  if (iterating || !graph_ || sl.id == Graph::kNone) return false;
  CellKey k = unpack(sl.key);
  const RangeRef area = host_detail::area_of(k.cell, rows, cols);
  for (const Area& p : graph_->precedents_of(k)) {
    if (p.sheet != k.sheet || !host_detail::overlaps(p.range, area)) continue;
    // The anchor alone is a plain circular reference, met when it is read.
    if (p.range.start == k.cell && p.range.end == k.cell) continue;
    return true;
  }
  return false;
}

bool PassHost::spill_blocked(std::size_t sheet, CellRef anchor, std::uint64_t rows, std::uint64_t cols) const {
  const auto* sh = wb::sheet(wb_, sheet);
  if (!sh) return false;
  const RangeRef area = host_detail::area_of(anchor, rows, cols);
  if (area.end.row >= core::addr::kMaxRows || area.end.col >= core::addr::kMaxCols) return true;
  for (const auto& m : sh->merges)
    if (host_detail::overlaps(m, area)) return true;
  for (const auto& t : sh->tables)
    if (host_detail::overlaps(t.range, area)) return true;
  for (auto item : sh->cells.iter_range(area)) {
    if (item.pos == anchor) continue;
    if (!item.cell.value.is_empty() || item.cell.formula) return true;
  }
  bool blocked = false;
  auto own = sh->spill_ranges.find(anchor);
  host_detail::for_each_in(sh->spill_values, area, [&](CellRef pos, const Value&) {
    if (blocked || pos == anchor) return;
    if (own != sh->spill_ranges.end() && own->second.contains(pos)) return;
    for (const auto& [a, r] : sh->spill_ranges) {
      // A spill of a later anchor gives way to this one at write-back.
      if (a == anchor || !r.contains(pos) || anchor < a) continue;
      if (slot_for(pack(sheet, a)) == Graph::kNone) {
        blocked = true;
        return;
      }
    }
  });
  return blocked;
}

// ---------------------------------------------------------------- Host

Value PassHost::cell_value(std::size_t sheet, CellRef cell) {
  const auto* sh = wb::sheet(wb_, sheet);
  const model::cell::Cell* c = sh ? sh->cells.get(cell) : nullptr;
  if (c && c->formula) {
    std::uint32_t s = slot_of_cell(sheet, cell, c);
    if (s != Graph::kNone) return compute(s);
  }
  if (!spills.empty()) {
    Value held;
    const bool found = spills.meeting(sheet, RangeRef{cell, cell}, [&](std::uint32_t s, CellRef at, const Array& arr) {
      if (iterating && slots_[s].loop_dependent) touched_ = true;
      if (slots_[s].tainted) taint_ = true;
      held = arr.at(cell.row - at.row, cell.col - at.col);
      return true;
    });
    if (found) return held;
  }
  if (!open_arrays_.empty())
    if (auto v = open_array_cell(sheet, cell)) return *std::move(v);
  if (!sh) return Value();
  if (c && (!c->value.is_empty() || c->formula)) return c->value;
  if (!sh->spill_values.empty()) {
    auto it = sh->spill_values.find(cell);
    if (it != sh->spill_values.end()) {
      if (auto v = spilled_before(sheet, *sh, cell)) return *std::move(v);
      return it->second;
    }
  }
  return Value();
}

// A stored value of a cell without a formula: the pass only reads the workbook.
const Value* PassHost::stable_value(std::size_t sheet, CellRef cell) {
  if (!spills.empty() && spills.meeting(sheet, RangeRef{cell, cell}, [](auto&&...) { return true; })) return nullptr;
  const auto* sh = wb::sheet(wb_, sheet);
  const model::cell::Cell* c = sh ? sh->cells.get(cell) : nullptr;
  return c && !c->formula && !c->value.is_empty() ? &c->value : nullptr;
}

std::optional<RangeRef> PassHost::spill_range(std::size_t sheet, CellRef anchor) {
  std::uint32_t s = slots_.empty() ? Graph::kNone : slot_for(pack(sheet, anchor));
  if (s != Graph::kNone) {
    compute(s);
    // Read from inside its own computation: a loop through its area.
    if (slots_[s].state == State::InProgress && !slots_[s].array) return open_spill_area(sheet, anchor, s);
    const Array* arr = spills.get(s);
    if (!arr) return std::nullopt;
    const RangeRef area = host_detail::area_of(anchor, arr->rows(), arr->cols());
    if (area.end.row >= core::addr::kMaxRows || area.end.col >= core::addr::kMaxCols) return std::nullopt;
    const auto* sh = wb::sheet(wb_, sheet);
    if (sh) {
      for (auto item : sh->cells.iter_range(area))
        if (item.pos != anchor && (!item.cell.value.is_empty() || item.cell.formula)) return std::nullopt;
      for (const auto& m : sh->merges)
        if (host_detail::overlaps(m, area)) return std::nullopt;
    }
    return area;
  }
  const auto* sh = wb::sheet(wb_, sheet);
  if (!sh) return std::nullopt;
  auto it = sh->spill_ranges.find(anchor);
  if (it == sh->spill_ranges.end()) return std::nullopt;
  return it->second;
}

std::vector<Value> PassHost::range_values(std::size_t sheet, RangeRef range) { return read_range(sheet, range, nullptr); }

std::vector<Value> PassHost::range_values_later(std::size_t sheet, RangeRef range, std::vector<std::uint32_t>& later) {
  return read_range(sheet, range, &later);
}

std::vector<Value> PassHost::read_range(std::size_t sheet, RangeRef range, std::vector<std::uint32_t>* later) {
  std::uint64_t rows = range.rows(), cols = range.cols();
  std::vector<Value> out(rows * cols);
  const auto* sh = wb::sheet(wb_, sheet);
  if (!sh) return out;
  settle_spills_over(sheet, *sh, range);
  auto idx = [&](CellRef p) { return std::size_t(std::uint64_t(p.row - range.start.row) * cols + (p.col - range.start.col)); };
  std::vector<CellRef> formulas;
  for (auto item : sh->cells.iter_range(range)) {
    if (item.cell.formula) {
      formulas.push_back(item.pos);
    } else {
      out[idx(item.pos)] = item.cell.value;
    }
  }
  host_detail::for_each_in(sh->spill_values, range, [&](CellRef pos, const Value& v) {
    Value& slot = out[idx(pos)];
    if (slot.is_empty()) slot = v;
  });
  // Every formula cell is left for later: reading one costs what finding out whether
  // the pass has computed it does.
  if (later) {
    later->reserve(formulas.size());
    for (CellRef p : formulas) later->push_back(std::uint32_t(idx(p)));
    // Stored cells come row by row.
    if (!std::is_sorted(later->begin(), later->end())) std::sort(later->begin(), later->end());
  } else {
    for (CellRef p : formulas) out[idx(p)] = cell_value(sheet, p);
  }
  // A round of a loop reads a tainted spill anywhere on the sheet as tainted.
  for (std::uint32_t t : tainted_)
    if (slots_[t].tainted && unpack(slots_[t].key).sheet == sheet && spills.contains(t)) taint_ = true;
  spills.meeting(sheet, range, [&](std::uint32_t s, CellRef at, const Array& arr) {
    if (iterating && slots_[s].loop_dependent) touched_ = true;
    // Only the part of the area inside the range is visited.
    const std::uint64_t r0 = std::max<std::uint64_t>(at.row, range.start.row),
                        r1 = std::min<std::uint64_t>(at.row + arr.rows() - 1, range.end.row);
    const std::uint64_t c0 = std::max<std::uint64_t>(at.col, range.start.col),
                        c1 = std::min<std::uint64_t>(at.col + arr.cols() - 1, range.end.col);
    for (std::uint64_t r = r0; r <= r1; ++r)
      for (std::uint64_t c = c0; c <= c1; ++c) {
        if (r == at.row && c == at.col) continue;
        out[std::size_t((r - range.start.row) * cols + (c - range.start.col))] = arr.at(r - at.row, c - at.col);
      }
    return false;
  });
  for (std::uint32_t a : open_arrays_) {
    const RangeRef& r = *slots_[a].formula.array();
    if (unpack(slots_[a].key).sheet != sheet || !host_detail::overlaps(r, range)) continue;
    for (std::uint64_t row = std::max(r.start.row, range.start.row); row <= std::min(r.end.row, range.end.row); ++row)
      for (std::uint64_t col = std::max(r.start.col, range.start.col); col <= std::min(r.end.col, range.end.col); ++col)
        if (auto v = open_array_cell(sheet, CellRef{std::uint32_t(row), std::uint32_t(col)}))
          out[std::size_t((row - range.start.row) * cols + (col - range.start.col))] = *std::move(v);
  }
  if (!sh->spill_ranges.empty()) read_open_spills(sheet, *sh, range, out);
  return out;
}

std::optional<RangeRef> PassHost::used_range(std::size_t sheet) {
  if (sheet >= used_.size()) return std::nullopt;
  return used_of(sheet);
}

const std::optional<RangeRef>& PassHost::used_of(std::size_t sheet) const {
  if (!used_[sheet]) {
    const auto* sh = wb::sheet(wb_, sheet);
    used_[sheet] = sh ? sh->used_range() : std::nullopt;
  }
  return *used_[sheet];
}

bool PassHost::visit_range(std::size_t sheet, RangeRef range, eval::Visitor visitor) {
  const auto* sh = wb::sheet(wb_, sheet);
  if (!sh) return false;
  bool any_formula = false;
  if (!slots_.empty()) {
    for (auto item : sh->cells.iter_range(range)) {
      if (item.cell.formula) {
        any_formula = true;
        cell_value(sheet, item.pos);
      }
    }
  }
  if (spills.any_on(sheet)) return false;
  for (std::uint32_t a : open_arrays_)
    if (unpack(slots_[a].key).sheet == sheet) return false;
  bool spilled = false;
  host_detail::for_each_in(sh->spill_values, range, [&](CellRef, const Value&) { spilled = true; });
  if (spilled) return false;
  for (auto item : sh->cells.iter_range(range)) {
    bool go = (any_formula && item.cell.formula) ? visitor(cell_value(sheet, item.pos)) : visitor(item.cell.value);
    if (!go) break;
  }
  return true;
}

// Kept for the whole pass: formula cells are computed once, a spill drops its sheet's
// reads, and iterative calculation, whose values change between rounds, keeps none.
eval::RangeCache* PassHost::range_cache() {
  if (iterating) return nullptr;
  if (!cache_) cache_ = std::make_unique<eval::RangeCache>();
  return cache_.get();
}

// The stored cells and spills, widened by the results spilled so far in this pass.
std::optional<RangeRef> PassHost::value_extent(std::size_t sheet) {
  std::optional<RangeRef> r = used_range(sheet);
  if (auto reach = spills.reach(sheet)) {
    if (!r) r = RangeRef{{0, 0}, *reach};
    r->end.row = std::max(r->end.row, reach->row);
    r->end.col = std::max(r->end.col, reach->col);
  }
  return r;
}

// ---------------------------------------------------------------- iteration

void PassHost::iterate_loops(std::span<const std::uint32_t> order, std::uint32_t max_iterations, double max_change) {
  std::vector<std::uint32_t> loop;
  for (std::uint32_t s : order)
    if (slots_[s].loop_dependent) loop.push_back(s);
  std::uint64_t q = 10'000'000 / std::max<std::size_t>(loop.size(), 1);
  if (q == 0) q = 1;
  std::uint64_t allowed = std::min<std::uint64_t>(max_iterations, q);
  std::uint64_t counter = 1;
  auto as_prev = [](Value v) {
    if (v.is_empty() || (v.is_error() && v.as_error() == CellError::Circ)) return Value(0.0);
    return v;
  };
  while (counter < allowed) {
    bool agree = true;
    for (std::uint32_t s = 0; s < slots_.size() && agree; ++s) {
      if (!slots_[s].loop_member || slots_[s].state != State::Done) continue;
      Value prev;
      if (auto p = previous_.find(s); p != previous_.end()) {
        prev = as_prev(p->second);
      } else {
        prev = as_prev(stored_value(slots_[s].key));
      }
      const Value& cur = values_[s];
      if (cur.is_number() && prev.is_number()) {
        double d = cur.as_number() - prev.as_number();
        agree = std::fabs(d) < max_change || d == 0;
      } else {
        agree = cur == prev;
      }
    }
    if (agree) break;
    for (std::uint32_t s : loop) {
      if (slots_[s].state == State::Done) {
        previous_[s] = values_[s];
        values_[s] = Value();
      }
    }
    for (std::uint32_t s : loop) {
      slots_[s].state = State::Pending;
      if (auto arr = spills.take(s)) previous_spills_.insert_or_assign(s, std::move(*arr));
    }
    for (std::uint32_t s : loop) compute_root(s);
    ++counter;
  }
  if (std::getenv("TALLYMOR_PROFILE")) {
    std::size_t dep = std::count_if(slots_.begin(), slots_.end(), [](const Slot& x) { return x.loop_dependent; });
    std::fprintf(stderr, "  iterative calculation: %llu passes over %zu formulas\n", (unsigned long long)counter, dep);
  }
}

// ---------------------------------------------------------------- fitting

Value fit_to_range(const Value& v, RangeRef range) {
  std::uint32_t rows = range.end.row - range.start.row + 1;
  std::uint32_t cols = range.end.col - range.start.col + 1;
  std::uint64_t n = std::uint64_t(rows) * cols;
  if (n > eval::kMaxAreaCells) return Value(CellError::Num);
  if (rows == 0 || cols == 0) return Value(CellError::Value);
  if (!v.is_array()) {
    if (n == 1) return v;
    return Value(*Array::create(rows, cols, std::vector<Value>(n, v)));
  }
  const Array& a = v.as_array();
  if (n == 1) return a.size() ? a.data()[0] : Value();
  std::vector<Value> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < rows; ++i) {
    for (std::uint64_t j = 0; j < cols; ++j) {
      std::uint64_t r = a.rows() == 1 ? 0 : i, c = a.cols() == 1 ? 0 : j;
      out.push_back(r < a.rows() && c < a.cols() ? a.at(r, c) : Value(CellError::NA));
    }
  }
  return Value(*Array::create(rows, cols, std::move(out)));
}

}  // namespace calc::recalc
