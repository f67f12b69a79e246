// The recalculation driver: graph upkeep, dirty closures, passes with spill write-back,
// and one-off evaluation.
#include "calc/recalc.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <atomic>
#include <mutex>
#include <numeric>
#include <optional>
#include <tuple>

#include "core/text.h"
#include "formula/parser.h"
#include "laps.h"
#include "model_access.h"
#include "pass_host.h"
#include "pool.h"

namespace calc::recalc {

namespace {
namespace recalc_detail {

// Recalculation runs on a thread of its own with this much stack, joined before the
// call returns. Nested on-demand computations may use all but the last kHeadroom bytes,
// which stay free for one formula's own nesting (at most eval::kMaxDepth levels).
constexpr std::size_t kWorkerStack = std::size_t(256) << 20;
constexpr std::size_t kHeadroom = std::size_t(96) << 20;
// Without a worker thread the caller's stack is used, more sparingly.
constexpr std::size_t kInlineBudget = std::size_t(1) << 20;
constexpr std::size_t kMaxPasses = 8;
// Passes after the first wake of volatile formulas that wake those not random again.
constexpr std::size_t kSteadyWakes = 2;
constexpr std::size_t kMaxSpillSeeds = 65'536;
// Changes on one sheet from which #SPILL! cells are found by a scan of the sheet.
constexpr std::size_t kWindowScanMin = 4096;
// Passes longer than this keep no uncomputable formula's value for being unread.
constexpr std::size_t kMaxKeptList = 65'536;

using Fn = formula::ast::FnRef<void(const char*, std::size_t)>;

// A failure on the worker (an allocation failure above all) must not end the process:
// it is kept and thrown again on the calling thread after the run.
void run_guarded(Fn& fn, const char* base, std::exception_ptr& failure) {
  try {
    fn(base, kWorkerStack - kHeadroom);
  } catch (...) {
    failure = std::current_exception();
  }
}

// One worker per calling thread, kept for the thread's life: its stack and its
// allocator arena stay warm from one recalculation to the next, where a thread per run
// paid for a fresh stack and fresh heap pages on every edit.
class Worker {
 public:
  Worker() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    if (pthread_attr_setstacksize(&attr, kWorkerStack) == 0) started_ = pthread_create(&thread_, &attr, main, this) == 0;
    pthread_attr_destroy(&attr);
  }
  ~Worker() {
    if (!started_) return;
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    pthread_join(thread_, nullptr);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs fn on the worker and waits for it; false when there is no worker.
  bool run(Fn& fn, std::exception_ptr& failure) {
    if (!started_) return false;
    std::unique_lock lock(mu_);
    job_ = &fn;
    failure_ = &failure;
    cv_.notify_all();
    cv_.wait(lock, [&] { return job_ == nullptr; });
    return true;
  }

 private:
  static void* main(void* p) {
    auto* w = static_cast<Worker*>(p);
    char here = 0;
    std::unique_lock lock(w->mu_);
    for (;;) {
      w->cv_.wait(lock, [&] { return w->stop_ || w->job_ != nullptr; });
      if (w->job_ == nullptr) return nullptr;
      Fn* fn = w->job_;
      std::exception_ptr* failure = w->failure_;
      lock.unlock();
      run_guarded(*fn, &here, *failure);
      lock.lock();
      w->job_ = nullptr;
      w->cv_.notify_all();
    }
  }

  pthread_t thread_{};
  bool started_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  Fn* job_ = nullptr;
  std::exception_ptr* failure_ = nullptr;
  bool stop_ = false;
};

void on_big_stack(Fn fn) {
  static thread_local Worker worker;
  std::exception_ptr failure;
  if (worker.run(fn, failure)) {
    if (failure) std::rethrow_exception(failure);
    return;
  }
  char here = 0;
  fn(&here, kInlineBudget);
}

bool profiling() { return std::getenv("TALLYMOR_PROFILE") != nullptr; }

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double clock_serial() {
  using namespace std::chrono;
  auto d = system_clock::now().time_since_epoch();
  if (d.count() < 0) return 46302.5;
  auto ns = duration_cast<nanoseconds>(d).count();
  double secs = double(ns / 1'000'000'000) + double(ns % 1'000'000'000) / 1e9;
  return secs * 1000.0 / 86'400'000.0 + 25569.0;
}

// A legacy array over more cells than an array may hold (a ref over the whole sheet):
// no recalculation here gives its area values.
bool beyond_reach(const model::cell::Formula& f) {
  const auto& a = f.array();
  return a && a->rows() * a->cols() > eval::kMaxAreaCells;
}

std::optional<Expr> tree_of(const model::cell::Formula& f) {
  if (const Expr* e = f.tree()) return *e;
  auto p = formula::parser::parse_syntax(f.text());
  if (!p) return std::nullopt;
  return std::move(*p);
}

// The steps of a left-deep run of value operators over numbers and own-sheet cells.
// `origin`: the anchor the tree's relative references count from; `pos`: the cell the
// formula stands in, which the steps' relative coordinates count from.
bool compile(const Expr& tree, BigVec<Step>& out, CellRef origin, CellRef pos) {
  std::size_t start = out.size();
  const Expr* cur = &tree;
  thread_local std::vector<std::pair<formula::ast::BinaryOp, const Expr*>> rights;
  rights.clear();
  while (const auto* b = cur->get_if<Expr::Binary>()) {
    using formula::ast::BinaryOp;
    if (b->op == BinaryOp::Range || b->op == BinaryOp::Union || b->op == BinaryOp::Intersect) return false;
    rights.emplace_back(b->op, &b->right);
    cur = &b->left;
  }
  if (rights.size() > 60000) return false;
  auto leaf = [&](const Expr& e, formula::ast::BinaryOp op) {
    Step st{};
    st.op = op;
    if (const auto* n = e.get_if<Expr::Number>()) {
      if (!std::isfinite(n->value)) return false;
      st.num = n->value == 0 ? 0.0 : n->value;
      st.is_cell = false;
    } else if (const auto* r = e.get_if<Expr::Ref>()) {
      const auto* c = r->ref.kind.cell();
      if (!c || !r->ref.sheet.is_own()) return false;
      CellRef at = formula::ast::resolved_range(e, origin).start;
      st.row_rel = e.is_relative_ref() && !c->row_abs;
      st.col_rel = e.is_relative_ref() && !c->col_abs;
      st.cell.row = st.row_rel ? (at.row + core::addr::kMaxRows - pos.row) % core::addr::kMaxRows : at.row;
      st.cell.col = st.col_rel ? (at.col + core::addr::kMaxCols - pos.col) % core::addr::kMaxCols : at.col;
      st.is_cell = true;
    } else {
      return false;
    }
    out.push_back(st);
    return true;
  };
  bool ok = leaf(*cur, formula::ast::BinaryOp::Add);
  for (auto it = rights.rbegin(); ok && it != rights.rend(); ++it) ok = leaf(*it->second, it->first);
  if (!ok) out.resize(start);
  return ok;
}

// Passes from which the blocks kept for the next pass, and the slot index, are given back
// after it: a pass's arrays are then several MB each, and would stay resident with the
// workbook for little gain.
constexpr std::size_t kReleaseKeptMin = std::size_t(512) << 10;

// Pass list entries whose cells are found at a time on one thread, and in one piece of
// the work on several.
constexpr std::size_t kFindBlock = 4096;
constexpr std::size_t kFindPiece = 2048;

// Results written back at a time (a piece runs on to the end of its band).
constexpr std::uint32_t kWritePiece = 4096;

// Cells of a level of the dirty closure whose dependants are asked for at a time.
constexpr std::size_t kLevelPiece = 4096;

// Rows of a sheet whose formula cells one thread lists at a time.
constexpr std::uint64_t kListRows = 4096;

// Changes from which the graph takes its new formulas in one append.
constexpr std::size_t kAppendMin = 4096;

bool is_spill_error(const Value& v) { return v.is_error() && v.as_error() == CellError::Spill; }

// The anchors of the spill areas holding some of `inside` (packed keys of one sheet, in
// any order) other than their own cell: one walk over the areas, each looking up the
// changes within its rows, instead of a walk over the areas per change.
void anchors_over(const wb::Sheet& sh, std::size_t sheet, std::vector<std::uint64_t>& inside, std::vector<CellKey>& seeds) {
  if (inside.empty()) return;
  std::sort(inside.begin(), inside.end());
  for (const auto& [a, r] : sh.spill_ranges) {
    const auto hi = std::upper_bound(inside.begin(), inside.end(), pack(sheet, r.end));
    for (auto it = std::lower_bound(inside.begin(), inside.end(), pack(sheet, r.start)); it != hi; ++it) {
      const CellRef c = unpack(*it).cell;
      if (c != a && r.contains(c)) {
        seeds.push_back(CellKey{sheet, a});
        break;
      }
    }
  }
}

bool overlaps(const RangeRef& a, const RangeRef& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// Whether the array anchored at `anchor` may spill over `area` as far as the grid and the
// cells stored there go.
bool cells_free(const wb::Sheet& sh, CellRef anchor, const RangeRef& area) {
  if (area.end.row >= core::addr::kMaxRows || area.end.col >= core::addr::kMaxCols) return false;
  for (auto item : sh.cells.iter_range(area))
    if (item.pos != anchor && (!item.cell.value.is_empty() || item.cell.formula)) return false;
  return true;
}

// Whether no merged range or table meets `area`.
bool features_free(const wb::Sheet& sh, const RangeRef& area) {
  return std::none_of(sh.merges.begin(), sh.merges.end(), [&](const RangeRef& m) { return overlaps(m, area); }) &&
         std::none_of(sh.tables.begin(), sh.tables.end(), [&](const auto& t) { return overlaps(t.range, area); });
}

template <class F>
void for_cells(const RangeRef& r, std::size_t limit, F&& f) {
  std::size_t n = 0;
  for (std::uint64_t row = r.start.row; row <= r.end.row; ++row)
    for (std::uint64_t col = r.start.col; col <= r.end.col; ++col) {
      if (n++ >= limit) return;
      f(CellRef{std::uint32_t(row), std::uint32_t(col)});
    }
}

// Calls visit(sheet, range) for runs of the packed keys: cells one below the other first,
// then the rest by runs along their rows. Sorts `keys`.
template <class F>
void for_runs(std::vector<std::uint64_t>& keys, F&& visit) {
  if (keys.size() < 2) {
    for (auto p : keys) {
      CellKey k = unpack(p);
      visit(k.sheet, RangeRef{k.cell, k.cell});
    }
    return;
  }
  // Column-major words: sheet, column, row.
  auto col_major = [](std::uint64_t p) {
    CellKey k = unpack(p);
    return (std::uint64_t(k.sheet) << 34) | (std::uint64_t(k.cell.col) << 20) | k.cell.row;
  };
  for (auto& p : keys) p = col_major(p);
  // A chain taken at once comes in order.
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::size_t singles = 0;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[j - 1] + 1 && (keys[j] & 0xFFFFF) != 0) ++j;
    auto sheet = std::size_t(keys[i] >> 34);
    auto col = std::uint32_t((keys[i] >> 20) & 0x3FFF);
    if (j - i > 1) {
      visit(sheet, RangeRef{{std::uint32_t(keys[i] & 0xFFFFF), col}, {std::uint32_t(keys[j - 1] & 0xFFFFF), col}});
    } else {
      keys[singles++] = pack(sheet, CellRef{std::uint32_t(keys[i] & 0xFFFFF), col});
    }
    i = j;
  }
  keys.resize(singles);
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[j - 1] + 1 && (keys[j] & 0x3FFF) != 0) ++j;
    CellKey a = unpack(keys[i]), b = unpack(keys[j - 1]);
    visit(a.sheet, RangeRef{a.cell, b.cell});
    i = j;
  }
}

}  // namespace recalc_detail
}  // namespace

// ---------------------------------------------------------------- graph upkeep

void Calc::enter(const CellKey& key, const Expr& tree, const Workbook& wb, const model::cell::Formula& f,
                 bool shared) {
  // A formula that compiles to steps refers to exactly the cells of its steps, in order,
  // and calls nothing volatile: its precedents need no second walk over the tree.
  std::uint32_t prog = f.array() ? kNoProgram : program_for(tree, f.anchor(), key.cell, shared);
  // The program of the formula this one replaces, given back once the graph let it go.
  const std::uint32_t old_prog = program_of(graph.id_of(key));
  if (prog != kNoProgram) {
    // The program's cells, relative to the cell as its steps are, are the graph's shape
    // for every formula running it.
    Program& p = programs_[prog];
    if (p.shape == Graph::kNone) {
      std::vector<Graph::RelCell> cells;
      for (std::size_t i = p.off; i < p.off + p.len; ++i)
        if (const Step& st = prog_[i]; st.is_cell) cells.push_back({st.cell.row, st.cell.col, st.row_rel, st.col_rel});
      p.shape = graph.add_shape(cells, prog);
    }
    graph.insert_shaped(key, p.shape);
  } else {
    // One list reused by the formulas entered on this thread, not an allocation for each.
    thread_local eval::Precedents p;
    eval::precedents_into(tree, key.sheet, wb, f.anchor(), p);
    graph.insert(key, p.areas, p.is_volatile, p.uses_used_range);
    if (p.areas.capacity() > 1024) p.areas = {};
  }
  drop_program(old_prog);
}

std::uint32_t Calc::program_for(const Expr& tree, CellRef anchor, CellRef pos, bool shared) {
  // The cell's offset from the anchor, modulo the sheet size as relative references count.
  const std::uint64_t delta =
      (std::uint64_t((pos.row + core::addr::kMaxRows - anchor.row) % core::addr::kMaxRows) << 14) |
      ((pos.col + core::addr::kMaxCols - anchor.col) % core::addr::kMaxCols);
  ProgramMemo* memo = nullptr;
  if (shared) {
    auto h = (reinterpret_cast<std::uintptr_t>(&tree) >> 4) ^ (delta * 0x9E3779B97F4A7C15ULL >> 40);
    memo = &memo_[h % kMemoSize];
    if (memo->tree == &tree && memo->delta == delta) {
      if (memo->program != kNoProgram) {
        Program& p = programs_[memo->program];
        if (p.uses++ == 0) prog_garbage_ -= p.len;
      }
      return memo->program;
    }
  }
  auto off = prog_.size();
  std::uint32_t prog = kNoProgram;
  if (recalc_detail::compile(tree, prog_, anchor, pos)) {
    const std::size_t len = prog_.size() - off;
    if (const std::uint32_t same = same_program(&prog_[off], len); same != kNoProgram) {
      prog_.resize(off);
      Program& p = programs_[same];
      if (p.uses++ == 0) prog_garbage_ -= p.len;
      prog = same;
    } else {
      Program made{std::uint32_t(off), std::uint16_t(len), 1};
      if (!free_programs_.empty()) {
        prog = free_programs_.back();
        free_programs_.pop_back();
        programs_[prog] = made;
      } else {
        prog = std::uint32_t(programs_.size());
        programs_.push_back(made);
      }
      note_program(prog);
    }
  }
  if (memo) *memo = ProgramMemo{&tree, delta, prog};
  return prog;
}

namespace {
namespace recalc_detail {

bool same_step(const Step& a, const Step& b) noexcept {
  if (a.op != b.op || a.is_cell != b.is_cell || a.row_rel != b.row_rel || a.col_rel != b.col_rel) return false;
  if (a.is_cell) return a.cell.row == b.cell.row && a.cell.col == b.cell.col;
  return std::bit_cast<std::uint64_t>(a.num) == std::bit_cast<std::uint64_t>(b.num);
}

// A list of words that a thread fills in memory it filled itself last time: here, pages
// that another core wrote last take several times longer to write again.
using WordList = FillVec<std::uint64_t>;
// Larger lists go back to the system when given back.
constexpr std::size_t kSpareWordsMax = std::size_t(4) << 20;  // bytes

// The list a thread keeps between rebuilds.
struct SpareWords {
  std::atomic<WordList*> list{nullptr};
  ~SpareWords() { delete list.exchange(nullptr); }
};
thread_local SpareWords t_spare_words;

// A list taken from the thread that fills it, given back to that thread when dropped
// (pool threads and the caller outlive the rebuild that holds it).
class TakenWords {
 public:
  static TakenWords take() {
    TakenWords t;
    t.home_ = &t_spare_words;
    t.list_.reset(t_spare_words.list.exchange(nullptr));
    if (!t.list_) t.list_ = std::make_unique<WordList>();
    t.list_->clear();
    return t;
  }
  TakenWords() = default;
  TakenWords(TakenWords&&) = default;
  TakenWords& operator=(TakenWords&& o) noexcept {
    give_back();
    list_ = std::move(o.list_);
    home_ = std::exchange(o.home_, nullptr);
    return *this;
  }
  ~TakenWords() { give_back(); }
  WordList& operator*() const noexcept { return *list_; }
  WordList* operator->() const noexcept { return list_.get(); }

 private:
  void give_back() noexcept {
    if (!list_ || !home_) return;
    if (list_->capacity() * sizeof(std::uint64_t) > kSpareWordsMax) {
      list_.reset();
      return;
    }
    // A list another rebuild gave back meanwhile is dropped.
    delete home_->list.exchange(list_.release());
  }
  std::unique_ptr<WordList> list_;
  SpareWords* home_ = nullptr;
};

}  // namespace recalc_detail
}  // namespace

std::size_t Calc::steps_home(const Step* p, std::size_t len) const noexcept {
  std::uint64_t h = len;
  for (std::size_t i = 0; i < len; ++i) {
    const Step& st = p[i];
    const std::uint64_t flags = std::uint64_t(st.op) | std::uint64_t(st.is_cell) << 8 | std::uint64_t(st.row_rel) << 9 |
                                std::uint64_t(st.col_rel) << 10;
    const std::uint64_t operand =
        st.is_cell ? (std::uint64_t(st.cell.row) << 32 | st.cell.col) : std::bit_cast<std::uint64_t>(st.num);
    h = FxHasher::add(FxHasher::add(h, flags), operand);
  }
  // The multiplications carry a number's high bits (where small whole numbers differ)
  // only upward: folded down before the slot is taken, or programs differing only in a
  // constant share one home and their probe chains grow with their count.
  h ^= h >> 32;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 29;
  return std::size_t(h) & (by_steps_.size() - 1);
}

std::uint32_t Calc::same_program(const Step* p, std::size_t len) const noexcept {
  if (by_steps_.empty()) return kNoProgram;
  const std::size_t mask = by_steps_.size() - 1;
  for (std::size_t i = steps_home(p, len);; i = (i + 1) & mask) {
    const std::uint32_t q = by_steps_[i];
    if (q == kNoProgram) return kNoProgram;
    const Program& g = programs_[q];
    if (g.len != len) continue;
    bool same = true;
    for (std::size_t k = 0; k < len && same; ++k) same = recalc_detail::same_step(prog_[g.off + k], p[k]);
    if (same) return q;
  }
}

void Calc::note_program(std::uint32_t prog) {
  if ((by_steps_live_ + 1) * 2 > by_steps_.size()) {
    BigVec<std::uint32_t> old = std::move(by_steps_);
    by_steps_.assign(old.empty() ? 64 : old.size() * 2, kNoProgram);
    by_steps_live_ = 0;
    for (std::uint32_t q : old)
      if (q != kNoProgram) note_program(q);
  }
  const std::size_t mask = by_steps_.size() - 1;
  const Program& g = programs_[prog];
  std::size_t i = steps_home(&prog_[g.off], g.len);
  while (by_steps_[i] != kNoProgram) i = (i + 1) & mask;
  by_steps_[i] = prog;
  ++by_steps_live_;
}

// Linear probing with backward-shift deletion, while the program's steps are still in place.
void Calc::forget_program(std::uint32_t prog) {
  if (by_steps_.empty()) return;
  const std::size_t mask = by_steps_.size() - 1;
  const Program& g = programs_[prog];
  std::size_t i = steps_home(&prog_[g.off], g.len);
  while (by_steps_[i] != kNoProgram && by_steps_[i] != prog) i = (i + 1) & mask;
  if (by_steps_[i] == kNoProgram) return;
  for (std::size_t j = i;;) {
    j = (j + 1) & mask;
    const std::uint32_t q = by_steps_[j];
    if (q == kNoProgram) break;
    const std::size_t home = steps_home(&prog_[programs_[q].off], programs_[q].len);
    const bool in_between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!in_between) {
      by_steps_[i] = q;
      i = j;
    }
  }
  by_steps_[i] = kNoProgram;
  --by_steps_live_;
}

void Calc::drop_program(std::uint32_t p) {
  if (p == kNoProgram) return;
  if (--programs_[p].uses == 0) {
    prog_garbage_ += programs_[p].len;
    // Kept as it is until the batch ends: the memo may still name it.
    retired_programs_.push_back(p);
  }
}

void Calc::end_programs() {
  memo_.fill(ProgramMemo{});
  // A program given up, taken again and given up again is listed twice.
  std::sort(retired_programs_.begin(), retired_programs_.end());
  retired_programs_.erase(std::unique(retired_programs_.begin(), retired_programs_.end()), retired_programs_.end());
  for (std::uint32_t p : retired_programs_)
    if (Program& g = programs_[p]; g.uses == 0) {
      forget_program(p);
      if (g.shape != Graph::kNone) graph.release_shape(g.shape);
      g.shape = Graph::kNone;
      free_programs_.push_back(p);
    }
  retired_programs_.clear();
  if (prog_garbage_ <= 4096 || prog_garbage_ * 2 <= prog_.size()) return;
  BigVec<Step> next;
  next.reserve(prog_.size() - prog_garbage_);
  for (Program& p : programs_) {
    if (p.uses == 0) continue;
    auto o = std::uint32_t(next.size());
    next.insert(next.end(), prog_.begin() + p.off, prog_.begin() + p.off + p.len);
    p.off = o;
  }
  prog_ = std::move(next);
  prog_garbage_ = 0;
}

// What a pass list entry's cell holds: nothing to compute, a step list, a tree, or text
// to parse.
struct Calc::Found {
  static constexpr std::uint8_t kNone = 0, kSteps = 1, kTree = 2, kText = 3;
  const void* code = nullptr;
  model::cell::Formula formula;
  std::uint16_t len = 0;
  std::uint8_t kind = kNone;
  bool array = false;  // the formula has an array range
};

struct Calc::Listed {
  std::uint64_t key;  // packed
  model::cell::Formula f;
};

void Calc::rebuild(const Workbook& wb) { rebuild(wb, false); }

void Calc::rebuild(const Workbook& wb, bool keep_cached, FillVec<Found>* found) {
  graph.begin_bulk();
  programs_.clear();
  free_programs_.clear();
  retired_programs_.clear();
  by_steps_.clear();
  by_steps_live_ = 0;
  memo_.fill(ProgramMemo{});
  prog_.clear();
  prog_garbage_ = 0;
  // The formula cells, listed first: their count sizes the arrays once (growing them
  // step by step copied them and touched fresh pages at every doubling). The formulas a
  // recalculation leaves with their stored values (see recalc_all) are found in the same
  // walk.
  Laps laps("rebuild");
  FillVec<Listed> list;
  const unsigned threads_usable = pass_threads(threads);
  list_formulas(wb, keep_cached, threads_usable, list);
  laps("list");
  const std::size_t formulas = list.size();
  if (const unsigned t = threads_usable; t > 1 && formulas >= parallel_min) {
    // Worth it when most formulas have no step list (those are quicker to enter than to
    // hand out): judged from the first few.
    std::size_t trees = 0;
    const std::size_t seen = std::min<std::size_t>(256, formulas);
    BigVec<Step> scratch;
    for (std::size_t i = 0; i < seen; ++i) {
      const model::cell::Formula& f = list[i].f;
      const Expr* tree = f.tree();
      scratch.clear();
      trees += tree && (f.array() || !recalc_detail::compile(*tree, scratch, f.anchor(), unpack(list[i].key).cell));
    }
    laps("sample");
    if (4 * trees >= seen) {
      laps.print();
      rebuild_on_threads(wb, list, t, found);
      return;
    }
  }
  prog_.reserve(formulas * 3);
  programs_.reserve(formulas);
  graph.reserve(formulas, formulas * 2);
  // Formulas are taken in batches whose trees are fetched into the cache together, so
  // that the reads of scattered tree nodes overlap instead of waiting one by one; the
  // next batch's formulas start loading meanwhile.
  std::vector<std::pair<CellKey, model::cell::Formula>> batch;
  batch.reserve(kTreeBatch);
  TreeFetch fetch;
  for (std::size_t i = 0; i < formulas; i += kTreeBatch) {
    const std::size_t n = std::min(formulas - i, kTreeBatch);
    batch.clear();
    for (std::size_t j = i; j < i + n; ++j) batch.emplace_back(unpack(list[j].key), list[j].f);
    for (std::size_t j = i + n; j < std::min(formulas, i + n + kTreeBatch); ++j) list[j].f.prefetch();
    fetch.run(batch);
    for (const auto& [key, f] : batch) {
      if (const Expr* e = f.tree()) {
        enter(key, *e, wb, f);
      } else if (auto t = recalc_detail::tree_of(f)) {
        enter(key, *t, wb, f, false);
      }
    }
  }
  list = {};
  end_programs();
  graph.end_bulk(formulas >= parallel_min ? threads_usable : 1);
  graph.settle();
  used_seen_.clear();
  note_used_ranges(wb, nullptr);
}

void Calc::list_formulas(const Workbook& wb, bool keep_cached, unsigned thread_count, FillVec<Listed>& list) {
  // Calls found(key, formula) for the formula cells of sheet s in the rows, noting the
  // formulas to keep in `kept` when given; trees shared by filled cells are looked at
  // once per call.
  auto walk = [&](std::size_t s, std::uint32_t first, std::uint32_t last, std::vector<std::uint64_t>* kept,
                  auto&& found) {
    std::unordered_map<const Expr*, bool> seen;
    const RangeRef rows{{first, 0}, {last, core::addr::kMaxCols - 1}};
    for (auto item : wb::sheet(wb, s)->cells.iter_range(rows)) {
      if (!item.cell.formula) continue;
      found(pack(s, item.pos), *item.cell.formula);
      if (!kept || !keep_cached || item.cell.value.is_empty()) continue;
      const Expr* tree = item.cell.formula->tree();
      if (!tree) continue;
      if (recalc_detail::beyond_reach(*item.cell.formula)) {
        kept->push_back(pack(s, item.pos));
        continue;
      }
      auto [it, fresh] = seen.try_emplace(tree, false);
      if (fresh) it->second = uncomputable(*tree, wb, s);
      if (it->second) kept->push_back(pack(s, item.pos));
    }
  };
  // Blocks of rows of every sheet, in key order.
  struct Block {
    std::size_t sheet = 0;
    std::uint32_t first = 0, last = 0;
    std::size_t at = 0;  // its formulas' count, then their place in the list
    std::vector<std::uint64_t> kept;
  };
  Laps laps("listing formulas");
  std::vector<Block> blocks;
  std::uint64_t cells = 0;
  for (std::size_t s = 0; s < wb::sheet_count(wb); ++s) {
    const auto& store = wb::sheet(wb, s)->cells;
    cells += store.len();
    // Blocks past the sheet's last stored row end at once.
    for (std::uint64_t r = 0; !store.empty() && r < core::addr::kMaxRows; r += recalc_detail::kListRows)
      blocks.push_back(Block{s, std::uint32_t(r), std::uint32_t(r + recalc_detail::kListRows - 1), 0, {}});
  }
  if (thread_count < 2 || cells < parallel_min || blocks.size() < 2) {
    std::vector<std::uint64_t> kept;
    for (std::size_t s = 0; s < wb::sheet_count(wb); ++s)
      walk(s, 0, core::addr::kMaxRows - 1, &kept, [&](std::uint64_t key, model::cell::Formula f) {
        list.push_back(Listed{key, f});
      });
    kept_.insert(kept.begin(), kept.end());
    return;
  }
  // Each block's formulas are counted, then written at their place in the list: lists of
  // their own would take fresh pages of the threads' heaps, each a page fault.
  laps("blocks");
  std::atomic<std::size_t> next{0};
  run_on_threads(thread_count, [&](unsigned) {
    for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks.size();) {
      Block& bl = blocks[b];
      walk(bl.sheet, bl.first, bl.last, &bl.kept, [&](std::uint64_t, model::cell::Formula) { ++bl.at; });
    }
  });
  laps("count");
  std::size_t total = 0;
  for (Block& bl : blocks) {
    total += std::exchange(bl.at, total);
    kept_.insert(bl.kept.begin(), bl.kept.end());
  }
  list.resize(total);
  laps("places");
  next = 0;
  run_on_threads(thread_count, [&](unsigned) {
    for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks.size();) {
      std::size_t at = blocks[b].at;
      walk(blocks[b].sheet, blocks[b].first, blocks[b].last, nullptr,
           [&](std::uint64_t key, model::cell::Formula f) { list[at++] = Listed{key, f}; });
    }
  });
  laps("write");
}

// The rebuild with the precedents of the formulas that make no step list found on every
// thread first: the graph is then filled in the same order as on one thread.
void Calc::rebuild_on_threads(const Workbook& wb, FillVec<Listed>& list, unsigned threads_asked,
                              FillVec<Found>* found) {
  // Per formula of the list: where its precedents lie in its run's list of areas, and
  // whether they were found (else it is entered as on one thread).
  struct Walk {
    std::uint32_t at = 0;
    std::uint32_t count = 0;  // with the flags below
  };
  static constexpr std::uint32_t kWalked = 1u << 31, kVolatile = 1u << 30, kUsedRange = 1u << 29;
  static constexpr std::uint32_t kCount = kUsedRange - 1;
  Laps laps("rebuild on threads");
  // Written by the threads for every formula.
  FillVec<Walk> walks(list.size());
  // Written for every formula when each is walked (else dropped below).
  if (found) found->resize(list.size());
  laps("sizing");
  constexpr std::size_t kRun = 1024;
  // One list of precedent words per thread, in the order it takes its runs (a list per
  // formula cost an allocation on the threads and a free here for each), each area named
  // by its number in its run (see Graph::WalkedPiece).
  std::vector<recalc_detail::TakenWords> thread_words(threads_asked);
  const std::size_t runs = (list.size() + kRun - 1) / kRun;
  std::vector<std::uint8_t> run_thread(runs, 0);
  std::vector<Graph::WalkedPiece> pieces(runs);
  std::atomic<std::size_t> next{0};
  run_on_threads(threads_asked, [&](unsigned t) {
    BigVec<Step> scratch;
    TreeFetch fetch;
    eval::Precedents pre;
    std::vector<std::pair<CellKey, model::cell::Formula>> batch;
    thread_words[t] = recalc_detail::TakenWords::take();
    recalc_detail::WordList& words = *thread_words[t];
    // Room for twice a fair share of a few precedents a formula at once: grown by
    // doubling, the list was copied at every step (a thread may take more than its share).
    words.reserve((2 * list.size() / threads_asked + kRun) * 4);
    for (;;) {
      const std::size_t a = next.fetch_add(kRun, std::memory_order_relaxed);
      if (a >= list.size()) return;
      const std::size_t b = std::min(list.size(), a + kRun);
      run_thread[a / kRun] = std::uint8_t(t);
      Graph::WalkedPiece& piece = pieces[a / kRun];
      piece.end = b;
      for (std::size_t i = a; i < b; ++i) {
        if ((i - a) % kTreeBatch == 0) {
          // This batch's trees are fetched together, the next batch's formulas start loading.
          batch.clear();
          for (std::size_t j = i; j < std::min(b, i + kTreeBatch); ++j) batch.emplace_back(unpack(list[j].key), list[j].f);
          for (std::size_t j = i + kTreeBatch; j < std::min(b, i + 2 * kTreeBatch); ++j) list[j].f.prefetch();
          fetch.run(batch);
        }
        walks[i] = Walk{};
        const Listed& e = list[i];
        const Expr* tree = e.f.tree();
        if (!tree) continue;
        const CellKey key = unpack(e.key);
        scratch.clear();
        if (!e.f.array() && recalc_detail::compile(*tree, scratch, e.f.anchor(), key.cell)) continue;
        eval::precedents_into(*tree, key.sheet, wb, e.f.anchor(), pre);
        if (pre.areas.size() > kCount) continue;  // entered as on one thread
        const std::size_t at = words.size();
        walks[i] = Walk{std::uint32_t(at), std::uint32_t(pre.areas.size()) | kWalked |
                                               (pre.is_volatile ? kVolatile : 0) |
                                               (pre.uses_used_range ? kUsedRange : 0)};
        if (found) (*found)[i] = Found{tree, e.f, 0, Found::kTree, e.f.array().has_value()};
        words.resize(at + pre.areas.size());
        piece.note(pre.areas, words.data() + at);
      }
    }
  });
  laps("precedents");
  // A precedent word per area found, and a few for the formulas left to enter here.
  std::size_t words = 0;
  for (const recalc_detail::TakenWords& w : thread_words)
    if (const auto* l = w.operator->()) words += l->size();
  const auto walked =
      std::size_t(std::count_if(walks.begin(), walks.end(), [](const Walk& w) { return (w.count & kWalked) != 0; }));
  graph.reserve(list.size(), words + 2 * (list.size() - walked));
  laps("counting");
  // The precedent words the threads wrote for formula i.
  auto words_of = [&](std::size_t i) {
    return std::span<const std::uint64_t>(*thread_words[run_thread[i / kRun]]).subspan(walks[i].at, walks[i].count & kCount);
  };
  // Where every formula's precedents were found, the threads enter them too.
  const bool entered =
      walked == list.size() && graph.insert_walked(list.size(), threads_asked, pieces, [&](std::size_t i) {
        const Walk w = walks[i];
        return Graph::Walked{list[i].key, words_of(i), (w.count & kVolatile) != 0, (w.count & kUsedRange) != 0};
      });
  if (!entered) {
    // Room for the step lists of the formulas the threads left.
    prog_.reserve((list.size() - walked) * 3);
    programs_.reserve(list.size() - walked);
  }
  std::vector<Area> areas;
  for (std::size_t i = 0; !entered && i < list.size(); ++i) {
    const Walk w = walks[i];
    const model::cell::Formula& f = list[i].f;
    const CellKey key = unpack(list[i].key);
    if (w.count & kWalked) {
      areas.clear();
      pieces[i / kRun].decode(words_of(i), areas);
      graph.insert(key, areas, (w.count & kVolatile) != 0, (w.count & kUsedRange) != 0);
    } else if (const Expr* tree = f.tree()) {
      enter(key, *tree, wb, f);
    } else if (auto t = recalc_detail::tree_of(f)) {
      enter(key, *t, wb, f, false);
    }
  }
  laps("inserts");
  // Formula i has id i only when the threads entered them all.
  if (found && !entered) *found = {};
  thread_words.clear();
  pieces = {};
  walks = {};
  list = {};
  laps("frees");
  end_programs();
  laps("programs");
  graph.end_bulk(threads_asked);
  laps("indexes");
  graph.settle();
  laps("settle");
  used_seen_.clear();
  note_used_ranges(wb, nullptr);
  laps("used ranges");
  laps.print();
}

void Calc::note_used_ranges(const Workbook& wb, std::vector<CellKey>* changed_out) {
  for (std::size_t s = 0; s < wb::sheet_count(wb); ++s) {
    const auto* ids = graph.used_range_ids(s);
    if (!ids) {
      used_seen_.erase(s);
      continue;
    }
    auto now = wb::sheet(wb, s)->used_range();
    auto it = used_seen_.find(s);
    bool changed = it == used_seen_.end() || it->second != now;
    used_seen_[s] = now;
    if (changed && changed_out)
      for (std::uint32_t id : *ids) changed_out->push_back(unpack(graph.key_of(id)));
  }
}

std::vector<std::uint32_t> Calc::closure_ids(std::span<const CellKey> seeds, bool volatiles) {
  // One bit per id, all clear between closures: a word per id stayed as large as the
  // graph's own arrays.
  mark_.resize((graph.id_capacity() + 63) / 64, 0);
  std::vector<std::uint32_t> queue;
  auto marked = [&](std::uint32_t id) {
    std::uint64_t& w = mark_[id >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (id & 63);
    if (w & bit) return true;
    w |= bit;
    return false;
  };
  // Places [from, to) in the queue of formulas taken at once below a chain formula: cells
  // one below the other, whose dependants are asked for as one range.
  std::vector<std::pair<std::size_t, std::size_t>> chains;
  std::size_t next_chain = 0;
  auto take = [&](std::uint32_t id) {
    if (marked(id)) return;
    queue.push_back(id);
    // Down a chain every formula below depends on this one: taken at once, rather than
    // link by link. One met marked already had those below it taken with it.
    if (graph.in_chain(id)) {
      // Up to the first marked id, a word of marks at a time.
      const std::uint32_t first = id + 1, end = graph.chain_end(id);
      std::uint32_t x = first;
      while (x < end) {
        const std::uint32_t word_end = std::min(end, (x | 63) + 1);
        std::uint64_t mask = ~std::uint64_t(0) << (x & 63);
        if (word_end & 63) mask &= (std::uint64_t(1) << (word_end & 63)) - 1;
        std::uint64_t& w = mark_[x >> 6];
        if (const std::uint64_t hit = w & mask) {
          const auto stop = std::uint32_t((x & ~63u) + unsigned(std::countr_zero(hit)));
          w |= mask & ((std::uint64_t(1) << (stop & 63)) - 1);
          x = stop;
          break;
        }
        w |= mask;
        x = word_end;
      }
      if (x > first) {
        const std::size_t from = queue.size();
        queue.resize(from + (x - first));
        std::iota(queue.begin() + std::ptrdiff_t(from), queue.end(), first);
        chains.emplace_back(from, queue.size());
      }
    }
  };
  // Cleared before returning, or on the way out of a failure.
  struct Unmark {
    BigVec<std::uint64_t>& bits;
    const std::vector<std::uint32_t>& ids;
    bool done = false;
    void operator()() {
      if (ids.size() >= bits.size()) {
        std::fill(bits.begin(), bits.end(), 0);
      } else {
        for (std::uint32_t id : ids) bits[id >> 6] = 0;
      }
      done = true;
    }
    ~Unmark() {
      if (!done) (*this)();
    }
  } unmark{mark_, queue, false};
  std::vector<std::uint32_t> deps;
  std::vector<std::uint64_t> level;
  // Kept from level to level: a chain's next level is the cell below, found by the
  // cursor's forward search without another column lookup.
  Graph::Cursor cursor;
  // The dependents of a whole level of cells, asked for by runs of neighbouring cells:
  // formulas that all read one long area are then listed once per run, not once per cell.
  auto expand = [&] {
    deps.clear();
    recalc_detail::for_runs(level, [&](std::size_t sheet, RangeRef r) {
      if (r.start == r.end) {
        graph.dependents_ids(sheet, r.start.row, r.start.col, deps, cursor);
      } else {
        graph.dependents_of_range_ids(sheet, r, deps, true);
      }
    });
    for (auto d : deps) take(d);
  };
  level.reserve(seeds.size());
  for (const CellKey& k : seeds) {
    std::uint32_t id = graph.id_of(k);
    if (id != Graph::kNone) take(id);
    level.push_back(pack(k));
  }
  expand();
  if (volatiles)
    for (auto v : graph.volatile_ids()) take(v);
  for (std::size_t done = 0; done < queue.size();) {
    std::size_t end = queue.size();
    if (next_chain < chains.size() && chains[next_chain].first == done) {
      // Within the chain each formula's dependant below it is taken already.
      const auto [from, to] = chains[next_chain++];
      const CellKey top = unpack(graph.key_of(queue[from])), bottom = unpack(graph.key_of(queue[to - 1]));
      deps.clear();
      graph.dependents_of_range_ids(top.sheet, RangeRef{top.cell, bottom.cell}, deps, true);
      done = to;
      for (auto d : deps) take(d);
      continue;
    }
    if (next_chain < chains.size()) end = std::min(end, chains[next_chain].first);
    if (end - done == 1) {
      // A level of one cell (a chain's next link) asks the graph directly: no run to build.
      CellKey k = unpack(graph.key_of(queue[done++]));
      deps.clear();
      graph.dependents_ids(k.sheet, k.cell.row, k.cell.col, deps, cursor);
      for (auto d : deps) take(d);
      continue;
    }
    // In pieces, so that a long level (a chain taken at once) needs no large lists.
    level.clear();
    for (const std::size_t stop = std::min(end, done + recalc_detail::kLevelPiece); done < stop; ++done)
      level.push_back(graph.key_of(queue[done]));
    expand();
  }
  unmark();
  return queue;
}

std::vector<CellKey> Calc::dirty_closure(std::span<const CellKey> seeds) {
  auto ids = closure_ids(seeds);
  std::vector<CellKey> out;
  out.reserve(ids.size());
  for (auto id : ids) out.push_back(unpack(graph.key_of(id)));
  return out;
}

FillVec<Calc::Item> Calc::items_of(const std::vector<std::uint32_t>& ids) const {
  FillVec<Item> out;
  out.resize(ids.size());
  Item* o = out.data();
  for (std::size_t i = 0; i < ids.size(); ++i) o[i] = Item{graph.key_of(ids[i]), ids[i]};
  return out;
}

std::vector<std::uint64_t> Calc::steady_volatiles(const Workbook& wb) const {
  std::vector<std::uint64_t> out;
  eval::Precedents p;
  for (auto id : graph.volatile_ids()) {
    const std::uint64_t key = graph.key_of(id);
    const CellKey k = unpack(key);
    const auto* sh = wb::sheet(wb, k.sheet);
    const model::cell::Cell* c = sh ? sh->cells.get(k.cell) : nullptr;
    if (!c || !c->formula) continue;
    std::optional<Expr> parsed;
    const Expr* tree = c->formula->tree();
    if (!tree && (parsed = recalc_detail::tree_of(*c->formula))) tree = &*parsed;
    if (!tree) continue;
    eval::precedents_into(*tree, k.sheet, wb, c->formula->anchor(), p);
    if (!p.is_random) out.push_back(key);
  }
  return out;
}

// Formula cells showing #SPILL! above or to the left of a released area: they may fit now.
void Calc::blocked_anchors(const Workbook& wb, std::span<const std::pair<std::size_t, RangeRef>> released,
                           std::vector<std::uint64_t>& out) const {
  std::vector<std::uint32_t> ids;
  for (const auto& [s, area] : released) {
    const auto* sh = wb::sheet(wb, s);
    if (!sh) continue;
    ids.clear();
    graph.ids_on_sheet(s, ids);
    for (auto id : ids) {
      CellKey k = unpack(graph.key_of(id));
      if (k.cell.row <= area.end.row && k.cell.col <= area.end.col && recalc_detail::is_spill_error(sh->value(k.cell)))
        out.push_back(graph.key_of(id));
    }
  }
}

// ---------------------------------------------------------------- entry points

bool uncomputable(const Expr& tree, const Workbook& wb, std::size_t sheet) {
  bool out = false;
  bool binds = false;  // LET or LAMBDA: a parameter may be called as a function
  std::vector<std::string_view> calls;
  auto external = [](std::string_view sheet_name) { return sheet_name.find('[') != std::string_view::npos; };
  tree.walk([&](const Expr& x) {
    if (out) return;
    if (const auto* f = x.get_if<Expr::Func>()) {
      binds = binds || f->name == "LET" || f->name == "LAMBDA";
      if (!eval::calls_known(f->name) && !wb.name(f->name, sheet))
        calls.push_back(f->name);
    } else if (const auto* r = x.get_if<Expr::Ref>()) {
      if (const auto* one = r->ref.sheet.one()) out = external(one->name.view());
      else if (const auto* span = r->ref.sheet.span()) out = external(span->first.view()) || external(span->last.view());
    } else if (const auto* n = x.get_if<Expr::Name>()) {
      out = external(n->name.view());
    }
  });
  if (out || calls.empty()) return out;
  if (!binds) return true;
  for (std::string_view c : calls) {
    bool declared = false;
    tree.walk([&](const Expr& x) {
      if (const auto* n = x.get_if<Expr::Name>()) declared = declared || core::text::iequals_ascii(n->name.view(), c);
    });
    if (!declared) return true;
  }
  return false;
}

// A function this program lacks counts as volatile (it may be a name's LAMBDA), so every
// edit takes such formulas in: those holding a value keep it unless the edit reached
// something they read.
std::unordered_set<std::uint64_t, FxHasher> unread_kept(const Graph& graph, const Workbook& wb,
                                                        std::span<const CellKey> seeds, std::span<const std::uint64_t> list) {
  std::unordered_set<std::uint64_t, FxHasher> kept;
  if (list.size() > recalc_detail::kMaxKeptList) return kept;
  std::unordered_set<std::uint64_t, FxHasher> candidates;
  for (auto id : graph.volatile_ids()) {
    CellKey k = unpack(graph.key_of(id));
    const auto* sh = wb::sheet(wb, k.sheet);
    const model::cell::Cell* c = sh ? sh->cells.get(k.cell) : nullptr;
    if (!c || !c->formula || c->value.is_empty() || !c->formula->tree()) continue;
    if (uncomputable(*c->formula->tree(), wb, k.sheet)) candidates.insert(pack(k));
  }
  if (candidates.empty()) return kept;
  std::vector<CellKey> changed(seeds.begin(), seeds.end());
  for (std::uint64_t key : list)
    if (!candidates.contains(key)) changed.push_back(unpack(key));
  for (std::uint64_t k : candidates) {
    CellKey key = unpack(k);
    bool reached = false;
    for (const CellKey& c : changed) reached = reached || c == key;
    for (const Area& a : graph.precedents_of(key))
      for (const CellKey& c : changed)
        reached = reached || (c.sheet == a.sheet && a.range.contains(c.cell));
    if (!reached) kept.insert(k);
  }
  return kept;
}

// An array formula that the run will not compute keeps the values its area holds, as
// its own cell does.
bool keeps_area(const Workbook& wb, std::size_t sheet, CellRef anchor, bool keep_cached) {
  const auto* sh = wb::sheet(wb, sheet);
  const model::cell::Cell* c = sh ? sh->cells.get(anchor) : nullptr;
  if (!c || !c->formula) return false;
  auto tree = recalc_detail::tree_of(*c->formula);
  if (!tree) return true;
  return keep_cached && !c->value.is_empty() &&
         (recalc_detail::beyond_reach(*c->formula) || uncomputable(*tree, wb, sheet));
}

namespace {
// Empties a sheet's spill maps but for the areas of the arrays that keep theirs.
void drop_spills(wb::Sheet& sh, bool keep_cached, const Workbook& wb, std::size_t sheet) {
  std::map<CellRef, RangeRef> kept;
  for (const auto& [a, r] : sh.spill_ranges)
    if (keeps_area(wb, sheet, a, keep_cached)) kept.emplace(a, r);
  if (kept.empty()) {
    sh.spill_values.clear();
    sh.spill_ranges.clear();
    return;
  }
  model::erase_if(sh.spill_values, [&](const auto& v) {
    return std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return k.second.contains(v.first); });
  });
  sh.spill_ranges = std::move(kept);
}
}  // namespace

void Calc::recalc_all(Workbook& wb, bool keep_cached) {
  kept_.clear();
  struct Forget {
    std::unordered_set<std::uint64_t, FxHasher>& k;
    ~Forget() { k.clear(); }
  } forget{kept_};
  // Spills go first: the used range noted by the rebuild must be the one the pass starts from.
  for (std::size_t s = 0; s < wb::sheet_count(wb); ++s) {
    const auto* sh = wb::sheet(wb, s);
    if (sh->spill_values.empty() && sh->spill_ranges.empty()) continue;
    drop_spills(*wb::sheet_mut(wb, s), keep_cached, wb, s);
  }
  auto t0 = std::chrono::steady_clock::now();
  // With `keep_cached`, the rebuild's walk over the cells finds the formulas to keep.
  FillVec<Found> found;
  rebuild(wb, keep_cached, &found);
  if (recalc_detail::profiling())
    std::fprintf(stderr, "recalc: rebuild %zu formulas %.1f ms\n", graph.size(), recalc_detail::ms_since(t0));
  Laps laps("listing");
  FillVec<Item> all;
  const std::size_t n = graph.id_capacity();
  if (const unsigned t = pass_threads(threads); t > 1 && n >= parallel_min && graph.size() == n) {
    // Every id of the fresh graph is live: the threads write the list in place.
    all.resize(n);
    std::atomic<std::size_t> next{0};
    run_on_threads(t, [&](unsigned) {
      for (std::size_t a; (a = next.fetch_add(recalc_detail::kFindBlock, std::memory_order_relaxed)) < n;)
        for (std::size_t id = a; id < std::min(n, a + recalc_detail::kFindBlock); ++id)
          all[id] = Item{graph.key_of(std::uint32_t(id)), std::uint32_t(id)};
    });
  } else {
    all.reserve(graph.size());
    for (std::uint32_t id = 0; id < n; ++id) {
      std::uint64_t k = graph.key_of(id);
      if (k != ~0ull) all.push_back(Item{k, id});
    }
  }
  const bool by_id = found.size() == all.size();
  laps("items");
  laps.print();
  run_items(wb, std::move(all), by_id ? &found : nullptr);
  if (recalc_detail::profiling())
    std::fprintf(stderr, "recalc: all %.1f ms\n", recalc_detail::ms_since(t0));
}

namespace {
// The #SPILL! cells up to 64 rows and columns above and to the left of a change. The
// changes of one column that follow each other share one window, so a column of entries
// looks at each cell once instead of once per change below it.
void spill_window_seeds(const Workbook& wb, std::vector<CellKey>& changes, std::vector<CellKey>& seeds) {
  std::sort(changes.begin(), changes.end(), [](const CellKey& a, const CellKey& b) {
    return std::tuple(a.sheet, a.cell.col, a.cell.row) < std::tuple(b.sheet, b.cell.col, b.cell.row);
  });
  for (std::size_t i = 0; i < changes.size();) {
    const CellKey& first = changes[i];
    std::size_t j = i + 1;
    while (j < changes.size() && changes[j].sheet == first.sheet && changes[j].cell.col == first.cell.col &&
           changes[j].cell.row <= changes[j - 1].cell.row + 1)
      ++j;
    const CellRef last = changes[j - 1].cell;
    const RangeRef window{{first.cell.row >= 64 ? first.cell.row - 64 : 0, last.col >= 64 ? last.col - 64 : 0}, last};
    // A lone change never wakes its own cell; within a run every cell of it is a change
    // and a seed already.
    for (auto item : wb::sheet(wb, first.sheet)->cells.iter_range(window))
      if (item.pos != first.cell && recalc_detail::is_spill_error(item.cell.value)) seeds.push_back(CellKey{first.sheet, item.pos});
    i = j;
  }
}
}  // namespace

void Calc::cells_changed(Workbook& wb, std::span<const CellKey> changed) {
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::pair<std::size_t, RangeRef>> released;
  const bool many = changed.size() >= recalc_detail::kAppendMin;
  if (many) graph.begin_append();
  TreeFetch fetch;
  std::vector<std::pair<CellKey, model::cell::Formula>> ahead;
  std::size_t formulas_ahead = 0;  // formulas among the changes gathered so far
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (many && i % kTreeBatch == 0) {
      // The trees of a batch are fetched together, as for a rebuild.
      ahead.clear();
      for (std::size_t j = i; j < std::min(changed.size(), i + kTreeBatch); ++j) {
        const CellKey& a = changed[j];
        if (a.cell.row >= core::addr::kMaxRows || a.cell.col >= core::addr::kMaxCols) continue;
        graph.prefetch(pack(a));
        const auto* sh = wb::sheet(wb, a.sheet);
        const model::cell::Cell* c = sh ? sh->cells.get(a.cell) : nullptr;
        if (c && c->formula) ahead.emplace_back(a, *c->formula);
      }
      fetch.run(ahead);
      // Once enough changes are seen, the arrays by id are sized for the formulas the
      // rest are likely to hold, so that a fill's graph grows once.
      formulas_ahead += ahead.size();
      if (const std::size_t seen = std::min(changed.size(), i + kTreeBatch); seen >= recalc_detail::kAppendMin) {
        const std::size_t more = ahead.size() + formulas_ahead * (changed.size() - seen) / seen;
        graph.reserve_more(more);
      }
    }
    const CellKey& k = changed[i];
    if (k.cell.row >= core::addr::kMaxRows || k.cell.col >= core::addr::kMaxCols) continue;
    const auto* sh = wb::sheet(wb, k.sheet);
    const model::cell::Cell* c = sh ? sh->cells.get(k.cell) : nullptr;
    if (c && c->formula) {
      // The stored tree is used in place; only text without one is parsed.
      if (const Expr* e = c->formula->tree()) {
        enter(k, *e, wb, *c->formula);
        continue;
      }
      if (auto t = recalc_detail::tree_of(*c->formula)) {
        enter(k, *t, wb, *c->formula, false);
        continue;
      }
    }
    const std::uint32_t old_prog = program_of(graph.id_of(k));
    graph.remove(k);
    drop_program(old_prog);
    if (!sh) continue;
    if (sh->spill_ranges.contains(k.cell)) {
      auto* m = wb::sheet_mut(wb, k.sheet);
      released.emplace_back(k.sheet, *m->drop_spill(k.cell));
      sh = m;
    }
    if (c && c->formula) {
      auto* m = wb::sheet_mut(wb, k.sheet);
      if (auto* mc = m->cells.get_mut(k.cell)) mc->value = Value(CellError::Name);
    }
  }
  if (many) graph.end_append();
  end_programs();
  double upkeep_ms = recalc_detail::ms_since(t0);
  auto ts = std::chrono::steady_clock::now();
  graph.settle();
  double settle_ms = recalc_detail::ms_since(ts);
  auto tseed = std::chrono::steady_clock::now();

  if (wb.calc.mode == model::workbook::CalcMode::Manual) {
    FillVec<Item> list;
    for (const CellKey& k : changed)
      if (std::uint32_t id = graph.id_of(k); id != Graph::kNone) list.push_back(Item{pack(k), id});
    run_items(wb, std::move(list));
    return;
  }

  if (graph.size() == 0 && released.empty()) {
    // No formula anywhere: nothing can read the changes or be unblocked by them.
    note_used_ranges(wb, nullptr);
    kept_.clear();
    run_items(wb, {});
    if (recalc_detail::profiling())
      std::fprintf(stderr, "recalc: upkeep %.1f ms, no formulas\n", upkeep_ms);
    return;
  }

  std::vector<CellKey> seeds(changed.begin(), changed.end());
  // A changed cell may unblock a #SPILL! formula up to 64 rows and columns above and to
  // the left of it. For many changes on a sheet, one scan of the sheet for #SPILL! cells
  // checked against the sorted changes beats looking through every change's window.
  std::vector<std::vector<std::uint64_t>> scan_keys(wb::sheet_count(wb));
  for (const CellKey& k : changed)
    if (k.sheet < scan_keys.size() && k.cell.row < core::addr::kMaxRows && k.cell.col < core::addr::kMaxCols)
      scan_keys[k.sheet].push_back(pack(k));
  for (std::size_t s = 0; s < scan_keys.size(); ++s) {
    auto& keys = scan_keys[s];
    const auto* sh = wb::sheet(wb, s);
    if (keys.size() < recalc_detail::kWindowScanMin || keys.size() * 64 < sh->cells.len()) {
      keys.clear();
      keys.shrink_to_fit();
      continue;
    }
    // The changes are sorted only when the sheet shows a #SPILL! at all.
    std::vector<CellRef> blocked;
    for (auto item : sh->cells.iter())
      if (recalc_detail::is_spill_error(item.cell.value)) blocked.push_back(item.pos);
    if (!blocked.empty()) std::sort(keys.begin(), keys.end());
    for (CellRef p : blocked) {
      std::uint32_t last_row = std::min<std::uint32_t>(p.row + 64, core::addr::kMaxRows - 1);
      std::uint32_t last_col = std::min<std::uint32_t>(p.col + 64, core::addr::kMaxCols - 1);
      bool hit = false;
      for (std::uint32_t r = p.row; r <= last_row && !hit; ++r) {
        std::uint64_t hi = pack(s, CellRef{r, last_col});
        for (auto it = std::lower_bound(keys.begin(), keys.end(), pack(s, CellRef{r, p.col})); it != keys.end() && *it <= hi; ++it)
          if (*it != pack(s, p)) {
            hit = true;
            break;
          }
      }
      if (hit) seeds.push_back(CellKey{s, p});
    }
  }
  std::unordered_map<std::size_t, CellRef> maxima;
  std::vector<CellKey> windowed;
  // Changes inside another formula's spill area, by sheet, packed.
  std::vector<std::vector<std::uint64_t>> spilled_into(wb::sheet_count(wb));
  for (const CellKey& k : changed) {
    const auto* sh = wb::sheet(wb, k.sheet);
    if (!sh || k.cell.row >= core::addr::kMaxRows || k.cell.col >= core::addr::kMaxCols) continue;
    // A cell lies in a spill area only where the sheet holds a spilled value for it.
    if (!sh->spill_values.empty() && sh->spill_values.contains(k.cell)) spilled_into[k.sheet].push_back(pack(k));
    if (scan_keys[k.sheet].empty()) windowed.push_back(CellKey{k.sheet, k.cell});
    if (!sh->cells.has(k.cell)) {
      auto [it, fresh] = maxima.try_emplace(k.sheet, k.cell);
      if (!fresh) {
        it->second.row = std::max(it->second.row, k.cell.row);
        it->second.col = std::max(it->second.col, k.cell.col);
      }
    }
  }
  spill_window_seeds(wb, windowed, seeds);
  for (std::size_t s = 0; s < spilled_into.size(); ++s)
    if (!spilled_into[s].empty()) recalc_detail::anchors_over(*wb::sheet(wb, s), s, spilled_into[s], seeds);
  for (const auto& [s, mx] : maxima) {
    const auto* sh = wb::sheet(wb, s);
    std::vector<std::uint32_t> ids;
    graph.ids_on_sheet(s, ids);
    for (auto id : ids) {
      CellKey k = unpack(graph.key_of(id));
      if (k.cell.row <= mx.row && k.cell.col <= mx.col && recalc_detail::is_spill_error(sh->value(k.cell))) seeds.push_back(k);
    }
  }
  for (const CellKey& k : changed) {
    const auto* sh = wb::sheet(wb, k.sheet);
    if (!sh) continue;
    if (auto it = sh->spill_ranges.find(k.cell); it != sh->spill_ranges.end())
      recalc_detail::for_cells(it->second, recalc_detail::kMaxSpillSeeds, [&](CellRef c) { seeds.push_back(CellKey{k.sheet, c}); });
  }
  for (const auto& [s, r] : released)
    recalc_detail::for_cells(r, recalc_detail::kMaxSpillSeeds, [&](CellRef c) { seeds.push_back(CellKey{s, c}); });
  if (!released.empty()) {
    std::vector<std::uint64_t> blocked;
    blocked_anchors(wb, released, blocked);
    for (auto p : blocked) seeds.push_back(unpack(p));
  }
  // Formulas that read the used range (ROW(A:A)) follow its changes.
  note_used_ranges(wb, &seeds);
  // Cells the last run left unsettled hold #CALC!, no value of theirs: the change may
  // have ended what kept them moving, and nothing else would compute them again.
  seeds.insert(seeds.end(), unsettled.begin(), unsettled.end());

  double seed_ms = recalc_detail::ms_since(tseed);
  if (recalc_detail::profiling())
    std::fprintf(stderr, "recalc: upkeep %.1f ms, settle %.1f ms, seeds %.1f ms\n", upkeep_ms, settle_ms, seed_ms);
  auto t1 = std::chrono::steady_clock::now();
  auto list = items_of(closure_ids(seeds));
  double closure_ms = recalc_detail::ms_since(t1);
  std::size_t n = list.size();
  auto t2 = std::chrono::steady_clock::now();
  // Only volatile formulas can be kept (see unread_kept).
  kept_.clear();
  if (list.size() <= recalc_detail::kMaxKeptList && !graph.volatile_ids().empty()) {
    std::vector<std::uint64_t> keys;
    keys.reserve(list.size());
    for (const Item& it : list) keys.push_back(it.key);
    kept_ = unread_kept(graph, wb, seeds, keys);
  }
  struct Forget {
    std::unordered_set<std::uint64_t, FxHasher>& k;
    ~Forget() { k.clear(); }
  } forget{kept_};
  run_items(wb, std::move(list));
  if (recalc_detail::profiling())
    std::fprintf(stderr, "recalc: %zu seeds, closure %zu cells %.1f ms, run %.1f ms\n", seeds.size(), n, closure_ms,
                 recalc_detail::ms_since(t2));
  (void)t0;
}

std::size_t Calc::memory_bytes() const noexcept {
  return graph.memory_bytes() + programs_.capacity() * sizeof(Program) +
         prog_.capacity() * sizeof(Step) + (free_programs_.capacity() + retired_programs_.capacity()) * 4 +
         slot_of_.capacity() * 4 + mark_.capacity() * 8 + by_steps_.capacity() * 4;
}

void Calc::run(Workbook& wb, std::vector<CellKey> list) {
  FillVec<Item> items;
  items.reserve(list.size());
  std::uint32_t guess = 0;
  for (const CellKey& k : list) {
    std::uint64_t p = pack(k);
    std::uint32_t id = graph.id_near(p, guess);
    items.push_back(Item{p, id});
    if (id != Graph::kNone) guess = id + 1;
  }
  list.clear();
  list.shrink_to_fit();
  run_items(wb, std::move(items));
}

void Calc::run_items(Workbook& wb, FillVec<Item> items, FillVec<Found>* found) {
  Laps laps("run");
  auto run = [&](const char* base, std::size_t budget) {
    laps("hand-off");
    stack_base_ = base;
    stack_budget_ = budget;
    const std::size_t n = items.size();
    run_passes(wb, std::move(items), found);
    laps("passes");
    if (n >= recalc_detail::kReleaseKeptMin) {
      // The slot index goes with them: the next pass sizes it again.
      slot_of_ = {};
      big_release_kept();
    }
    laps("release");
  };
  // A run with nothing to compute (an edit no formula reads) and no volatile formula to
  // add evaluates nothing: it stays on this thread, where waking the worker would cost
  // more than the run.
  if (items.empty() && graph.volatile_ids().empty()) {
    char here = 0;
    run(&here, recalc_detail::kInlineBudget);
    return;
  }
  recalc_detail::on_big_stack(run);
  laps("back");
}

// ---------------------------------------------------------------- passes

void Calc::find_formulas(const Workbook& wb, std::span<const Item> items, Found* out) const {
  std::size_t sheet_index = ~std::size_t(0);
  const wb::Sheet* rd = nullptr;
  // The cells of a batch are found first, then their trees in a loop of nothing else:
  // the formulas' shared parts lie scattered and cold, and their loads overlap there.
  // A formula with a step list needs no tree, so its shared part is not loaded at all.
  for (std::size_t i = 0; i < items.size(); i += kTreeBatch) {
    const std::size_t n = std::min(items.size() - i, kTreeBatch);
    for (std::size_t j = i; j < i + n; ++j) {
      const CellKey k = unpack(items[j].key);
      if (k.sheet != sheet_index) {
        sheet_index = k.sheet;
        rd = wb::sheet(wb, k.sheet);
      }
      Found& fd = out[j];
      fd = Found{};
      if (!rd) continue;
      // A graph id with a step list is a formula cell of a sheet that exists: the graph
      // follows every formula change, so its cell is not read here.
      const std::uint32_t id = items[j].id;
      if (const Step* prog = id != Graph::kNone ? steps_of(id, fd.len) : nullptr) {
        fd.code = prog;
        fd.kind = Found::kSteps;
        continue;
      }
      const model::cell::Cell* c = rd->cells.get(k.cell);
      if (!c || !c->formula) continue;
      fd.formula = *c->formula;
      fd.formula.prefetch();
      fd.kind = Found::kTree;
    }
    for (std::size_t j = i; j < i + n; ++j) {
      Found& fd = out[j];
      if (fd.kind != Found::kTree) continue;
      fd.code = fd.formula.tree();
      fd.array = fd.formula.array().has_value();
      if (!fd.code) fd.kind = Found::kText;
    }
  }
}

// Whether most of a sample of the list's step lists read the formula listed just before
// them: a chain, which several threads cannot share.
bool Calc::chained(std::span<const Item> list) const {
  return sampled_chain(
      list.size(), [&](std::size_t i) { return list[i].key; },
      [&](std::size_t i, std::uint16_t& len) { return list[i].id != Graph::kNone ? steps_of(list[i].id, len) : nullptr; });
}

// The computed results of slots [a, e) (one sheet's, in key order) into its cells, in
// pieces that end where a band ends: each piece's list of writes stays in cache, and a
// large run is written on the threads without two of them writing one band.
void Calc::write_results(const PassHost& host, std::uint32_t a, std::uint32_t e, model::store::CellStore& cells,
                         unsigned count) const {
  using recalc_detail::kWritePiece;
  auto band_of = [&](std::uint32_t i) { return ((host.slot(i).key >> 14) & 0xFFFFF) / model::store::kBandRows; };
  auto piece_end = [&](std::uint32_t from) {
    std::uint32_t to = e - from > kWritePiece ? from + kWritePiece : e;
    while (to < e && band_of(to) == band_of(to - 1)) ++to;
    return to;
  };
  // A folded chain's cells follow from its first key: its slots are not read again.
  const auto folded = host.folded();
  auto write = [&](std::uint32_t from, std::uint32_t to) {
    thread_local std::vector<model::store::ValueWrite> writes;
    writes.clear();
    auto run = std::partition_point(folded.begin(), folded.end(),
                                    [&](const PassHost::Folded& f) { return f.first + f.count <= from; });
    for (std::uint32_t i = from; i < to;) {
      if (run != folded.end() && run->first <= i) {
        const CellRef top = unpack(host.slot(run->first).key).cell;
        const std::uint32_t stop = std::min(to, run->first + run->count);
        const std::size_t at = writes.size();
        writes.resize(at + (stop - i));
        for (std::uint32_t j = i; j < stop; ++j)
          writes[at + (j - i)] = model::store::ValueWrite{CellRef{top.row + (j - run->first), top.col}, &host.value_of(j)};
        i = stop;
        if (i == run->first + run->count) ++run;
        continue;
      }
      if (const auto& sl = host.slot(i); sl.state == PassHost::State::Done)
        writes.push_back(model::store::ValueWrite{unpack(sl.key).cell, &host.value_of(i)});
      ++i;
    }
    cells.write_values(writes, results_in_place);
    // A piece as wide as a band of many columns is not kept.
    if (writes.capacity() > 8 * kWritePiece) std::vector<model::store::ValueWrite>().swap(writes);
  };
  if (count < 2 || e - a < 4 * kWritePiece) {
    for (std::uint32_t from = a; from < e;) {
      const std::uint32_t to = piece_end(from);
      write(from, to);
      from = to;
    }
    return;
  }
  std::vector<std::uint32_t> cuts{a};
  while (cuts.back() < e) cuts.push_back(piece_end(cuts.back()));
  std::atomic<std::size_t> next{0};
  run_on_threads(count, [&](unsigned) {
    for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) + 1 < cuts.size();)
      write(cuts[p], cuts[p + 1]);
  });
}

void Calc::run_passes(Workbook& wb, FillVec<Item> cur, FillVec<Found>* found_first) {
  using recalc_detail::ms_since;
  evaluations = 0;
  unsettled.clear();
  bool volatile_added = false;
  std::optional<std::vector<std::uint64_t>> steady;  // see steady_volatiles, found when first needed
  std::size_t steady_wakes = 0;
  std::unordered_set<std::uint64_t, FxHasher> looped_anchors;  // see PassHost::looped_anchors
  bool prof = recalc_detail::profiling();
  TreeFetch fetch;
  auto by_key = [](const Item& x, const Item& y) { return x.key < y.key; };

  for (std::size_t pass = 1;; ++pass) {
    if (!std::is_sorted(cur.begin(), cur.end(), by_key)) {
      std::stable_sort(cur.begin(), cur.end(), by_key);
      found_first = nullptr;
    }
    auto t0 = std::chrono::steady_clock::now();
    Laps laps("pass");
    double now = fixed_now ? *fixed_now : recalc_detail::clock_serial();
    slot_of_.resize(graph.id_capacity(), Graph::kNone);
    laps("slot index");
    std::deque<Expr> owned;
    std::uint64_t rng = rng_state;
    std::unique_ptr<PassHost> host_store;
    // Pass arrays as large as the pass come from the kept blocks (see BigVec): on the
    // calculation thread's heap they would stay resident after the pass.
    FillVec<std::uint32_t> order;
    FillVec<Found> found;
    std::size_t in_parallel = 0;
    auto compute_pass = [&](unsigned count) {
      rng = rng_state;
      host_store = std::make_unique<PassHost>(wb, &graph, &slot_of_, rng, now);
      PassHost& host = *host_store;
      host.iterating = wb.calc.iterative;
      host.cycles_by_graph = !host.iterating;
      host.looped_anchors = &looped_anchors;
      host.stack_base = stack_base_;
      host.stack_budget = stack_budget_;
      order.clear();
      order.reserve(cur.size());
      host.reserve(cur.size());
      laps("host");
      // In a chain down a column a step list whose operands are at hand is folded as its
      // slot is made, while the slot is in cache. Only there: elsewhere it would take
      // formulas from the threads, and the choice must not depend on the thread count.
      const bool fold_early = !host.iterating && chained(cur);
      // The cells and trees of the list are found first (on the threads for a large
      // pass: they lie scattered and cold), then entered in list order.
      // A chain's cells are found at once from their step lists: no work for the threads.
      const bool spread = count > 1 && cur.size() >= parallel_min && !fold_early;
      const std::size_t block = spread ? cur.size() : std::min(cur.size(), recalc_detail::kFindBlock);
      // The first pass of a full recalculation has the cells found by the rebuild.
      const bool found_already = spread && found_first && found_first->size() == cur.size();
      if (found_already) {
        found = std::move(*found_first);
      } else {
        found.resize(block);
      }
      found_first = nullptr;
      laps("chained");
      for (std::size_t base = 0, m = 0; base < cur.size(); base += m) {
        m = std::min(block, cur.size() - base);
        if (spread) {
          using recalc_detail::kFindPiece;
          // Each piece also counts the slots it would make; where every formula has a
          // graph id, a tree or steps, and a key of its own, the slots are then made on
          // the threads too, in list order as below (kNone: a piece needs the way below).
          const bool fill = kept_.empty() && host.slot_count() == 0;
          const std::size_t pieces = (m + kFindPiece - 1) / kFindPiece;
          std::vector<std::uint32_t> made(pieces, 0);
          std::atomic<std::size_t> next{0};
          // The rebuild's cells are trees with graph ids of distinct keys: each makes a slot.
          if (found_already) {
            for (std::size_t p = 0; p < pieces; ++p) made[p] = std::uint32_t(std::min(kFindPiece, m - p * kFindPiece));
          } else {
            run_on_threads(count, [&](unsigned) {
              for (;;) {
                const std::size_t a = next.fetch_add(kFindPiece, std::memory_order_relaxed);
                if (a >= m) return;
                const std::size_t n = std::min(m - a, kFindPiece);
                find_formulas(wb, std::span(cur).subspan(base + a, n), found.data() + a);
                if (!fill) continue;
                std::uint32_t c = 0;
                for (std::size_t j = a; j < a + n && c != Graph::kNone; ++j) {
                  const std::size_t i = base + j;
                  if (found[j].kind == Found::kNone) continue;
                  const bool plain = found[j].kind != Found::kText && cur[i].id != Graph::kNone &&
                                     (i == 0 || cur[i - 1].key != cur[i].key);
                  c = plain ? c + 1 : Graph::kNone;
                }
                made[a / kFindPiece] = c;
              }
            });
          }
          laps("found");
          if (fill && std::find(made.begin(), made.end(), Graph::kNone) == made.end()) {
            std::uint32_t total = 0;
            for (std::uint32_t& c : made) total += std::exchange(c, total);
            const std::uint32_t first = host.add_slots(total);
            order.resize(total);
            laps("add slots");
            next = 0;
            run_on_threads(count, [&](unsigned) {
              for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
                std::uint32_t s = first + made[p];
                for (std::size_t j = p * kFindPiece; j < std::min(m, (p + 1) * kFindPiece); ++j) {
                  const Found& fd = found[j];
                  if (fd.kind == Found::kNone) continue;
                  const Item& item = cur[base + j];
                  const bool steps = fd.kind == Found::kSteps;
                  host.fill_slot(s, item.key, item.id, fd.code, steps ? fd.len : 0,
                                 steps ? model::cell::Formula() : fd.formula, fd.array);
                  order[s - first] = s;
                  ++s;
                }
              }
            });
            laps("fill slots");
            continue;
          }
        } else {
          find_formulas(wb, std::span(cur).subspan(base, m), found.data());
        }
        for (std::size_t j = 0; j < m; ++j) {
          const std::size_t i = base + j;
          const Found& fd = found[j];
          if (fd.kind == Found::kNone) continue;
          const Item& item = cur[i];
          if (fd.kind == Found::kSteps) {
            // Step lists are never volatile, so never among the kept.
            const std::uint32_t s = host.add_program(item.key, item.id, static_cast<const Step*>(fd.code), fd.len);
            order.push_back(s);
            if (fold_early && host.try_fold(s)) {
              // The links below it fold one after the other, their program told by their
              // graph ids, past the end of the block if the chain goes on. Computed as they
              // are made, they need no place in the order of computation.
              const std::uint32_t prog = program_of(item.id);
              // The ids after it in its chain of the graph run the same program: only ids
              // past them are asked for theirs.
              const std::uint32_t same_to = graph.in_chain(item.id) ? graph.chain_end(item.id) : item.id;
              const std::size_t n = host.fold_down(s, [&](std::size_t k, std::uint64_t& key, std::uint32_t& id) {
                const std::size_t x = i + 1 + k;
                if (x >= cur.size()) return false;
                id = cur[x].id;
                if (id == Graph::kNone || ((id <= item.id || id >= same_to) && program_of(id) != prog)) return false;
                key = cur[x].key;
                return true;
              });
              j += n;
              if (j >= m) {
                // The next block starts after the chain.
                m = j + 1;
                break;
              }
            }
            continue;
          }
          if (!kept_.empty() && kept_.contains(item.key)) continue;
          const auto* tree = static_cast<const Expr*>(fd.code);
          if (fd.kind == Found::kText) {
            auto t = recalc_detail::tree_of(fd.formula);
            if (!t) continue;
            owned.push_back(std::move(*t));
            tree = &owned.back();
          }
          order.push_back(host.add(item.key, item.id, tree, fd.formula));
        }
      }
      // Slots are found by row only for computing; folded as made, none is left.
      const bool left = host.computed < host.slot_count();
      if (left) host.index_rows(true, spread ? count : 1);
      laps("row index");
      if (prof) std::fprintf(stderr, "  %zu slots %.1f ms\n", host.slot_count(), ms_since(t0));
      in_parallel = left ? host.compute_parallel(count, parallel_min) : 0;
      laps("compute");
      // The trees of the next batch are fetched while this one computes: a pass over
      // cold trees otherwise waits on every node in turn.
      std::vector<const Expr*> ahead;
      auto fetch_batch = [&](std::size_t from) {
        ahead.clear();
        for (std::size_t j = from; j < std::min(order.size(), from + kTreeBatch); ++j)
          if (const auto& sl = host.slot(order[j]); sl.state != PassHost::State::Done)
            if (const Expr* t = sl.tree()) ahead.push_back(t);
        if (!ahead.empty()) fetch.run_trees(ahead);
      };
      // Nothing is left when the threads computed every formula.
      if (left && host.computed < host.slot_count()) {
        fetch_batch(0);
        for (std::size_t i = 0; i < order.size(); ++i) {
          if (i % kTreeBatch == 0) fetch_batch(i + kTreeBatch);
          host.compute_in_order(order[i]);
        }
      }
      if (host.iterating) {
        bool loops = false;
        for (std::uint32_t s = 0; s < host.slot_count() && !loops; ++s) loops = host.slot(s).loop_member;
        if (loops) host.iterate_loops(order, wb.calc.max_iterations, wb.calc.max_change);
      }
    };
    const unsigned threads_used = recalc::pass_threads(threads);
    compute_pass(threads_used);
    // A spill the formulas computed on other threads should have seen: the pass again on one.
    if (threads_used > 1 && host_store->spill_seen_late()) {
      if (prof) std::fprintf(stderr, "  a spill was read by formulas computed early: pass again on one thread\n");
      compute_pass(1);
    }
    PassHost& host = *host_store;
    if (prof && in_parallel)
      std::fprintf(stderr, "  %zu formulas on %u threads\n", in_parallel, threads_used);
    if (prof) std::fprintf(stderr, "  eval %llu formulas %.1f ms\n", (unsigned long long)host.computed, ms_since(t0));
    last_evaluated = host.computed;
    evaluations += host.evaluations;
    circular = host.circular;
    rng_state = rng;

    // Values into the cells, one writable sheet at a time.
    std::vector<wb::Sheet*> writable(wb::sheet_count(wb), nullptr);
    auto sheet_w = [&](std::size_t s) -> wb::Sheet* {
      if (s >= writable.size()) return nullptr;
      if (!writable[s]) writable[s] = wb::sheet_mut(wb, s);
      return writable[s];
    };
    // Band by band in row-major order, so that each band is copied (when a snapshot
    // shares it) once and only when one of its values changed. The slots are in key
    // order: the list is sorted above and each key has one slot.
    const std::uint32_t nslots = std::uint32_t(host.slot_count());
    assert(host.slots_sorted());
    for (std::uint32_t a = 0; a < nslots;) {
      const std::size_t sheet = std::size_t(host.slot(a).key >> 34);
      const std::uint32_t e = host.sheet_end(a);
      const auto* ro = wb::sheet(wb, sheet);
      // The sheet is made writable only when a value on it changes.
      bool differs = false;
      for (std::uint32_t i = a; ro && i < e && !differs; ++i) {
        const auto& sl = host.slot(i);
        if (sl.state != PassHost::State::Done) continue;
        const auto* c = ro->cells.get(unpack(sl.key).cell);
        differs = c && !model::store::same_value(c->value, host.value_of(i));
      }
      if (differs) write_results(host, a, e, sheet_w(sheet)->cells, threads_used);
      a = e;
    }

    // Spill areas: nothing to do when the pass made no arrays and no sheet holds a spill.
    std::vector<std::uint64_t> next;
    std::vector<std::pair<std::size_t, RangeRef>> released;
    std::vector<std::uint32_t> deps;
    bool any_spill = !host.spills.empty();
    bool moved = false;  // a spill area or its values changed
    for (std::size_t s = 0; s < wb::sheet_count(wb) && !any_spill; ++s) any_spill = !wb::sheet(wb, s)->spill_ranges.empty();
    // The list and the slots are both in key order: each entry's slot (the one of its key,
    // if it has one) is found walking them side by side.
    std::uint32_t walk = 0;
    for (std::size_t i = 0; any_spill && i < cur.size(); ++i) {
      std::uint64_t key = cur[i].key;
      while (walk < nslots && host.slot(walk).key < key) ++walk;
      const std::uint32_t slot = walk < nslots && host.slot(walk).key == key ? walk : Graph::kNone;
      CellKey k = unpack(key);
      const auto* ro = wb::sheet(wb, k.sheet);
      if (!ro) continue;
      const Array* arr = slot != Graph::kNone ? host.spills.get(slot) : nullptr;
      bool has_old = ro->spill_ranges.count(k.cell) != 0;
      if (!arr && !has_old) continue;
      if (!arr && slot != Graph::kNone && !host.iterating && host.slot(slot).loop_member) looped_anchors.insert(key);
      // A formula the pass did not compute (kept, or not parsed) keeps its area as its
      // own cell keeps its value.
      if (slot == Graph::kNone && !arr)
        if (const auto* c = ro->cells.get(k.cell); c && c->formula) continue;
      auto* sh = sheet_w(k.sheet);
      std::optional<RangeRef> old;
      // The same array over the same area changes nothing its readers saw.
      bool unchanged = false;
      std::uint64_t held = 0;  // spilled values held in the old area
      if (auto it = sh->spill_ranges.find(k.cell); it != sh->spill_ranges.end()) {
        old = it->second;
        if (arr && old->start == k.cell && old->rows() == arr->rows() && old->cols() == arr->cols()) {
          unchanged = true;
          for (auto v = sh->spill_values.lower_bound(old->start); unchanged && v != sh->spill_values.end() && v->first <= old->end; ++v) {
            if (!old->contains(v->first)) continue;
            ++held;
            const std::uint64_t off = std::uint64_t(v->first.row - k.cell.row) * arr->cols() + (v->first.col - k.cell.col);
            unchanged = model::store::same_value(v->second, off < arr->size() ? arr->data()[off] : Value());
          }
        }
        // Every cell held as written and still free to spill there: nothing to write, so
        // the spill maps stay shared with the sheet's copies (the undo step's among them).
        if (unchanged && held + 1 == old->rows() * old->cols() && recalc_detail::cells_free(*sh, k.cell, *old) &&
            recalc_detail::features_free(*sh, *old) &&
            std::none_of(sh->spill_ranges.begin(), sh->spill_ranges.end(), [&](const auto& e) {
              return e.first != k.cell && recalc_detail::overlaps(e.second, *old);
            }))
          continue;
        sh->drop_spill(k.cell);
      }
      std::optional<RangeRef> notified = old;
      if (arr) {
        auto sat = [](std::uint32_t b, std::uint64_t n) {
          std::uint64_t x = std::uint64_t(b) + n - 1;
          return x > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(x);
        };
        RangeRef area{k.cell, {sat(k.cell.row, arr->rows()), sat(k.cell.col, arr->cols())}};
        bool ok = recalc_detail::cells_free(*sh, k.cell, area);
        // Competing arrays: the one first in row-major order keeps the cells, so the
        // outcome does not depend on which of them was entered first.
        std::vector<CellRef> evicted;
        if (ok)
          for (const auto& [a, r] : sh->spill_ranges) {
            if (a == k.cell || !recalc_detail::overlaps(r, area)) continue;
            if (a < k.cell) {
              ok = false;
              break;
            }
            evicted.push_back(a);
          }
        if (ok)
          for (CellRef a : evicted) {
            RangeRef lost = *sh->drop_spill(a);
            if (auto* cell = sh->cells.get_mut(a)) cell->value = Value(CellError::Spill);
            deps.clear();
            graph.dependents_of_range_ids(k.sheet, lost, deps);
            for (auto d : deps) next.push_back(graph.key_of(d));
            released.emplace_back(k.sheet, lost);
            moved = true;
          }
        ok = ok && recalc_detail::features_free(*sh, area);
        if (ok) {
          std::uint64_t cols = arr->cols();
          for (std::uint64_t r = area.start.row; r <= area.end.row; ++r)
            for (std::uint64_t c = area.start.col; c <= area.end.col; ++c) {
              if (r == k.cell.row && c == k.cell.col) continue;
              std::uint64_t off = (r - k.cell.row) * cols + (c - k.cell.col);
              sh->spill_values.insert_or_assign(CellRef{std::uint32_t(r), std::uint32_t(c)},
                                                off < arr->size() ? arr->data()[off] : Value());
            }
          sh->spill_ranges[k.cell] = area;
          if (unchanged) {
            notified.reset();
          } else if (old) {
            notified = RangeRef{{std::min(area.start.row, old->start.row), std::min(area.start.col, old->start.col)},
                                {std::max(area.end.row, old->end.row), std::max(area.end.col, old->end.col)}};
          } else {
            notified = area;
          }
        } else {
          if (auto* cell = sh->cells.get_mut(k.cell)) cell->value = Value(CellError::Spill);
          // Readers in this pass saw the array's values; they must see the empty cells.
          RangeRef seen{area.start, {std::min(area.end.row, core::addr::kMaxRows - 1), std::min(area.end.col, core::addr::kMaxCols - 1)}};
          notified = old ? RangeRef{{std::min(seen.start.row, old->start.row), std::min(seen.start.col, old->start.col)},
                                    {std::max(seen.end.row, old->end.row), std::max(seen.end.col, old->end.col)}}
                         : seen;
        }
      }
      bool released_old = false;
      if (old) {
        auto now_it = sh->spill_ranges.find(k.cell);
        bool inside = now_it != sh->spill_ranges.end() && now_it->second.contains(old->start) && now_it->second.contains(old->end);
        released_old = !inside;
        if (!inside) released.emplace_back(k.sheet, *old);
      }
      if (notified) {
        moved = true;
        deps.clear();
        graph.dependents_of_range_ids(k.sheet, *notified, deps);
        // With iteration on, the cells of a loop through the array read it in their
        // sweeps: a new pass would only sweep them again.
        const bool swept = host.iterating && slot != Graph::kNone && host.slot(slot).loop_dependent && !released_old;
        // The anchor itself read its old spilled values when it reads cells they left.
        for (auto d : deps) {
          if (graph.key_of(d) == key && !released_old) continue;
          if (swept)
            if (std::uint32_t t = host.slot_for(graph.key_of(d)); t != Graph::kNone && host.slot(t).loop_dependent) continue;
          next.push_back(graph.key_of(d));
        }
      }
    }
    // Volatile formulas may read the spilled cells through INDIRECT, OFFSET and the like,
    // which the graph cannot list. Those that change by themselves are taken once more
    // per run, or their spills would never settle; the others a few times, enough for
    // spills that follow spills, not for spills that keep moving each other.
    if (!graph.volatile_ids().empty() && (!host.spills.empty() || moved)) {
      if (!volatile_added) {
        volatile_added = true;
        for (auto v : graph.volatile_ids()) next.push_back(graph.key_of(v));
      } else if (moved && steady_wakes < recalc_detail::kSteadyWakes) {
        ++steady_wakes;
        if (!steady) steady = steady_volatiles(wb);
        next.insert(next.end(), steady->begin(), steady->end());
      }
    }
    blocked_anchors(wb, released, next);
    {
      std::vector<CellKey> moved;
      note_used_ranges(wb, &moved);
      for (const CellKey& k : moved) next.push_back(pack(k));
    }
    laps("write-back");

    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    laps("next");
    if (next.empty()) {
      // A large pass's values, slots and reads are freed while the caller goes on; a
      // small one's cost less to free than to hand over.
      if (host_store->slot_count() >= parallel_min) {
        release_later(std::move(host_store));
        release_later(std::move(found));
      }
      laps("host freed");
      break;
    }
    std::vector<CellKey> seeds;
    seeds.reserve(next.size());
    for (auto p : next) seeds.push_back(unpack(p));
    // Volatile formulas were computed in the first pass and, when it spilled, once again
    // after it; taking them in every closure would recompute them, and a spill among
    // them, until the passes run out.
    auto closure = closure_ids(seeds, false);
    if (pass >= recalc_detail::kMaxPasses) {
      // Work left after the last pass: the cells it would recompute are marked, not left stale.
      for (std::uint32_t id : closure) {
        CellKey k = unpack(graph.key_of(id));
        auto* sh = wb::sheet_mut(wb, k.sheet);
        if (!sh) continue;
        if (auto* c = sh->cells.get_mut(k.cell)) c->value = Value(CellError::Calc);
        unsettled.push_back(k);
      }
      std::sort(unsettled.begin(), unsettled.end());
      if (prof) std::fprintf(stderr, "  stopped after %zu passes, %zu cells unsettled\n", pass, unsettled.size());
      break;
    }
    cur = items_of(closure);
  }
}


// ---------------------------------------------------------------- one-off evaluation

Value evaluate(const Workbook& wb, std::size_t sheet, CellRef cell, std::string_view text) {
  // The parser drops the one leading "=".
  auto tree = formula::parser::parse_syntax(text);
  if (!tree) return Value(CellError::Name);
  return evaluate_expr(wb, sheet, cell, *tree);
}

Value evaluate_expr(const Workbook& wb, std::size_t sheet, CellRef cell, const Expr& tree) {
  std::uint64_t rng = 0x123456789ABCDEF0ULL;
  PassHost host(wb, nullptr, nullptr, rng, recalc_detail::clock_serial());
  return eval::evaluate_formula(host, sheet, cell, tree);
}

}  // namespace calc::recalc
