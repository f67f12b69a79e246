// Formulas of a pass computed on several threads before the pass's ordinary, one-thread
// computation.
//
// A formula is taken when its result cannot depend on when it is computed: it calls
// nothing volatile, reads only cells its precedents list (no names it cannot follow,
// INDIRECT, OFFSET, used-range readers or legacy array ranges), every formula of the pass it reads is
// taken as well and comes earlier in key order, and no formula earlier in key order
// reads it, directly or through formulas it nests into. The one-thread computation
// would then compute each taken formula at its own turn in the list, at the top of the
// work list, with everything it reads already computed: no nesting, no deferral, no
// cycle. Taken formulas are computed level by level (a level reads only lower ones) and
// the rest of the pass runs as before, finding them computed.
//
// A taken formula whose result is an array, or that meets anything not computed yet,
// is left to the ordinary computation. A result that spills is seen by the formulas
// computed after it on one thread; when a taken formula reads a spilled area the pass
// is run again on one thread (spill_seen_late).
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <mutex>
#include <numeric>
#include <utility>
#include <unordered_map>

#include "laps.h"
#include "pass_host.h"
#include "pool.h"
#include "range_cache.h"

namespace calc::recalc {

namespace {
namespace parallel_detail {

// A pass slot's state, read and written across threads.
using State = PassHost::State;
inline State load_state(const PassHost::Slot& sl) noexcept {
  return std::atomic_ref<const State>(sl.state).load(std::memory_order_acquire);
}

// Formulas listed per area before the area counts as too large to list: its formulas
// are then left to one thread (the reader is not taken).
constexpr std::size_t kMaxListed = 512;
// Levels smaller than this are computed on the calling thread.
constexpr std::size_t kMinLevelForThreads = 512;
}  // namespace parallel_detail
}  // namespace

// What a taken formula reads through: the pass's slots and the workbook, read only; a
// slot not computed yet, a random number or a spill of the pass is unexpected and
// leaves the formula to the one-thread computation.
// Each on its own cache lines: its counters change with every formula.
class alignas(64) PassWorker final : public eval::Host {
 public:
  PassWorker(const PassHost& host, eval::RangeCache& reads) : host_(host), cache_(&reads) {}

  bool failed = false;
  std::uint64_t computed = 0;
  std::uint64_t cpu_ns = 0;  // processor time spent computing (profiling)

  // Computes slot s; false when it is left to the one-thread computation.
  bool compute(std::uint32_t s, Value& out) {
    const PassHost::Slot& sl = host_.slots_[s];
    failed = false;
    CellKey k = unpack(sl.key);
    Value v = sl.prog_len ? run_program(sl, k.sheet)
                          : eval::evaluate_formula(*this, k.sheet, k.cell, *sl.tree(), nullptr, sl.formula.anchor());
    if (failed || v.is_array()) return false;
    if (v.is_empty()) v = Value(0.0);
    out = std::move(v);
    return true;
  }

  const Workbook& workbook() const override { return host_.wb_; }

  Value cell_value(std::size_t sheet, CellRef cell) override {
    const auto* sh = wb::sheet(host_.wb_, sheet);
    const model::cell::Cell* c = sh ? sh->cells.get(cell) : nullptr;
    if (c && c->formula) {
      std::uint32_t s = host_.slot_of_cell(sheet, cell, c);
      if (s != Graph::kNone) return done_value(s);
    }
    if (!sh) return Value();
    if (c && (!c->value.is_empty() || c->formula)) return c->value;
    if (!sh->spill_values.empty()) {
      auto it = sh->spill_values.find(cell);
      if (it != sh->spill_values.end()) return it->second;
    }
    return Value();
  }

  // Stored values and the values of formulas computed already: neither changes while
  // the threads compute.
  const Value* stable_value(std::size_t sheet, CellRef cell) override {
    const auto* sh = wb::sheet(host_.wb_, sheet);
    const model::cell::Cell* c = sh ? sh->cells.get(cell) : nullptr;
    if (!c) return nullptr;
    if (c->formula) {
      std::uint32_t s = host_.slot_of_cell(sheet, cell, c);
      if (s == Graph::kNone) return &c->value;
      return parallel_detail::load_state(host_.slots_[s]) == PassHost::State::Done ? &host_.values_[s] : nullptr;
    }
    return c->value.is_empty() ? nullptr : &c->value;
  }

  double now_serial() override { return host_.now_; }
  double random() override {
    fail();
    return 0;
  }
  void note_volatile() override {}

  std::optional<RangeRef> spill_range(std::size_t sheet, CellRef anchor) override {
    std::uint32_t s = host_.slots_.empty() ? Graph::kNone : host_.slot_for(pack(sheet, anchor));
    if (s != Graph::kNone) {
      // Computed here means computed without an array: no spill.
      if (parallel_detail::load_state(host_.slots_[s]) != PassHost::State::Done) fail();
      return std::nullopt;
    }
    const auto* sh = wb::sheet(host_.wb_, sheet);
    if (!sh) return std::nullopt;
    auto it = sh->spill_ranges.find(anchor);
    if (it == sh->spill_ranges.end()) return std::nullopt;
    return it->second;
  }

  std::vector<Value> range_values(std::size_t sheet, RangeRef range) override {
    std::uint64_t rows = range.rows(), cols = range.cols();
    std::vector<Value> out(rows * cols);
    const auto* sh = wb::sheet(host_.wb_, sheet);
    if (!sh) return out;
    auto idx = [&](CellRef p) {
      return std::size_t(std::uint64_t(p.row - range.start.row) * cols + (p.col - range.start.col));
    };
    std::vector<CellRef> formulas;
    for (auto item : sh->cells.iter_range(range)) {
      if (item.cell.formula) {
        formulas.push_back(item.pos);
      } else {
        out[idx(item.pos)] = item.cell.value;
      }
    }
    if (!sh->spill_values.empty()) {
      for (auto it = sh->spill_values.lower_bound(range.start); it != sh->spill_values.end() && it->first <= range.end; ++it)
        if (range.contains(it->first) && out[idx(it->first)].is_empty()) out[idx(it->first)] = it->second;
    }
    for (CellRef p : formulas) out[idx(p)] = cell_value(sheet, p);
    return out;
  }

  std::optional<RangeRef> used_range(std::size_t sheet) override {
    if (sheet >= host_.used_.size()) return std::nullopt;
    // Found by the first thread to ask: most passes read few sheets' used ranges, and a
    // large sheet's takes a walk over all its rows.
    std::call_once(host_.used_once_[sheet], [&] { host_.used_of(sheet); });
    return host_.used_of(sheet);
  }

  bool visit_range(std::size_t sheet, RangeRef range, eval::Visitor visitor) override {
    const auto* sh = wb::sheet(host_.wb_, sheet);
    if (!sh) return false;
    bool any_formula = false;
    for (auto item : sh->cells.iter_range(range))
      if (item.cell.formula) {
        any_formula = true;
        cell_value(sheet, item.pos);
      }
    if (!sh->spill_values.empty()) {
      for (auto it = sh->spill_values.lower_bound(range.start); it != sh->spill_values.end() && it->first <= range.end; ++it)
        if (range.contains(it->first)) return false;
    }
    for (auto item : sh->cells.iter_range(range)) {
      bool go = (any_formula && item.cell.formula) ? visitor(cell_value(sheet, item.pos)) : visitor(item.cell.value);
      if (!go) break;
    }
    return true;
  }

  // Reads kept for every thread of the job (the cache locks; indexes are built once).
  eval::RangeCache* range_cache() override { return cache_; }
  std::optional<RangeRef> value_extent(std::size_t sheet) override { return used_range(sheet); }

 private:
  // Reads in progress saw a value that is not the cell's: they must not be kept.
  void fail() {
    failed = true;
    cache_->bump();
  }

  Value done_value(std::uint32_t s) {
    if (parallel_detail::load_state(host_.slots_[s]) != PassHost::State::Done) {
      fail();
      return Value(CellError::Calc);
    }
    return host_.values_[s];
  }

  // As PassHost::run_program with no spill in the pass.
  Value run_program(const PassHost::Slot& sl, std::size_t sheet) {
    const Step* p = sl.prog();
    const auto* sh = wb::sheet(host_.wb_, sheet);
    const CellRef pos = unpack(sl.key).cell;
    auto operand = [&](const Step& st) { return st.is_cell ? cell_value(sheet, st.at(pos)) : Value(st.num); };
    auto number_at = [&](const Step& st, double& out) {
      if (!st.is_cell) {
        out = st.num;
        return true;
      }
      if (!sh) return false;
      CellRef at = st.at(pos);
      const Value* v = nullptr;
      std::uint32_t s = host_.slot_of_cell(sheet, at, nullptr);
      if (s != Graph::kNone) {
        if (parallel_detail::load_state(host_.slots_[s]) != PassHost::State::Done) return false;
        v = &host_.values_[s];
      } else {
        const model::cell::Cell* c = sh->cells.get(at);
        if (!c || c->formula) return false;
        v = &c->value;
      }
      if (!v->is_number()) return false;
      out = v->as_number();
      return true;
    };
    return fold_steps(p, sl.prog_len, number_at, operand);
  }

  const PassHost& host_;
  eval::RangeCache* cache_;
};

std::size_t PassHost::compute_parallel(unsigned threads, std::size_t min_formulas) {
  using namespace parallel_detail;
  const auto n = std::uint32_t(slots_.size());
  if (threads <= 1 || iterating || !graph_ || n < min_formulas || n == 0) return 0;
  // A chain (each formula reading the one just before it) has no width to share: a
  // sample of step lists tells before the sweeps below cost anything.
  if (sampled_chain(
          n, [&](std::size_t s) { return slots_[s].key; },
          [&](std::size_t s, std::uint16_t& len) {
            len = slots_[s].prog_len;
            return len ? slots_[s].prog() : nullptr;
          }))
    return 0;
  const bool prof = std::getenv("TALLYMOR_PROFILE") != nullptr;
  const auto t0 = std::chrono::steady_clock::now();
  Laps laps("taking");
  auto ms = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  };

  // Pass formulas by column, for areas that cover many rows: (sheet, column) -> rows and
  // slots in row order (the slots are in key order). Made when first needed.
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>, FxHasher> columns;
  std::once_flag columns_made;
  std::vector<bool> sheet_has(wb::sheet_count(wb_) + 1, false);
  // Work spent listing formulas inside areas; past the budget nothing is taken.
  const std::uint64_t budget = 16 * std::uint64_t(n) + (std::uint64_t(1) << 20);
  std::atomic<std::uint64_t> spent_all{0};
  // Calls f(slot) for the pass's formulas inside the area; false past `limit` of them.
  auto listed = [&](const Area& a, std::size_t limit, std::uint64_t& spent, auto&& f) {
    const RangeRef& r = a.range;
    if (a.sheet >= sheet_has.size() || !sheet_has[a.sheet]) return true;
    if (r.start == r.end) {
      ++spent;
      std::uint32_t t = slot_for(pack(a.sheet, r.start));
      if (t != Graph::kNone) f(t);
      return true;
    }
    std::call_once(columns_made, [&] {
      for (std::uint32_t s = 0; s < n; ++s) {
        CellKey k = unpack(slots_[s].key);
        columns[(std::uint64_t(k.sheet) << 16) | k.cell.col].emplace_back(k.cell.row, s);
      }
    });
    std::size_t count = 0;
    auto column = [&](const std::vector<std::pair<std::uint32_t, std::uint32_t>>& rows) {
      auto it = std::lower_bound(rows.begin(), rows.end(), std::pair{r.start.row, 0u});
      for (; it != rows.end() && it->first <= r.end.row; ++it) {
        ++spent;
        if (++count > limit) return false;
        f(it->second);
      }
      return true;
    };
    if (std::uint64_t(r.end.col) - r.start.col < 64) {
      for (std::uint32_t c = r.start.col; c <= r.end.col; ++c) {
        ++spent;
        if (auto it = columns.find((std::uint64_t(a.sheet) << 16) | c); it != columns.end() && !column(it->second))
          return false;
      }
      return true;
    }
    for (const auto& [ck, rows] : columns) {
      ++spent;
      if (std::size_t(ck >> 16) != a.sheet || std::uint32_t(ck & 0xFFFF) < r.start.col ||
          std::uint32_t(ck & 0xFFFF) > r.end.col)
        continue;
      if (!column(rows)) return false;
    }
    return true;
  };

  // When no formula reads a column holding formulas of the pass, none of them reads
  // another: the sweep then only tells which may be taken, without listing reads.
  // The same walk notes the sheets holding formulas of the pass.
  bool unread = true;
  {
    // Each column asked once: the slots are in key order, so a sheet's come together.
    std::vector<bool> asked;
    std::size_t asked_sheet = ~std::size_t(0);
    for (std::uint32_t s = 0; s < n; ++s) {
      const CellKey k = unpack(slots_[s].key);
      if (k.sheet != asked_sheet) {
        if (k.sheet < sheet_has.size()) sheet_has[k.sheet] = true;
        if (unread) asked.assign(core::addr::kMaxCols, false);
        asked_sheet = k.sheet;
      }
      if (!unread || asked[k.cell.col]) continue;
      asked[k.cell.col] = true;
      unread = !graph_->column_read(k.sheet, k.cell.col);
    }
  }

  laps("unread");
  // First sweep, over runs of the list on every thread: what each formula reads of the
  // pass. A formula read by one earlier in the list may be computed nested, out of its
  // turn (early).
  // Arrays as long as the pass come from the kept blocks (BigVec), not from this
  // thread's heap, which would keep them resident after the pass.
  BigVec<std::uint8_t> early(n, 0), open(n, 0);  // open: may be taken
  struct Run {
    std::vector<std::uint32_t> edges, counts;
    std::vector<std::pair<std::uint32_t, Area>> wide;  // (reader, area too large to list)
    bool early = false;  // some formula was marked early
    std::uint32_t open = 0;  // formulas that may be taken
  };
  constexpr std::uint32_t kRun = 4096;
  const std::uint32_t runs = (n + kRun - 1) / kRun;
  std::vector<Run> run_of(runs);
  std::atomic<std::uint32_t> next_run{0};
  auto sweep = [&](unsigned) {
    std::vector<Area> areas;
    for (;;) {
      const std::uint32_t ri = next_run.fetch_add(1, std::memory_order_relaxed);
      if (ri >= runs || spent_all.load(std::memory_order_relaxed) > budget) return;
      Run& run = run_of[ri];
      auto mark_early = [&](std::uint32_t t) {
        std::atomic_ref<std::uint8_t>(early[t]).store(1, std::memory_order_relaxed);
        run.early = true;
      };
      std::uint64_t spent = 0;
      const std::uint32_t first = ri * kRun, last = std::min(n, first + kRun);
      run.counts.assign(last - first, 0);
      for (std::uint32_t s = first; s < last; ++s) {
        const std::size_t mark0 = run.edges.size();
        const Slot& sl = slots_[s];
        bool ok = sl.id != Graph::kNone && sl.state == State::Pending;
        if (ok && !sl.prog_len)
          ok = sl.tree() && sl.formula && !sl.array && !graph_->is_volatile(sl.id) &&
               !graph_->uses_used_range(sl.id);
        if (unread) {
          open[s] = ok;
          run.open += ok;
          continue;
        }
        CellKey k = unpack(sl.key);
        auto read = [&](std::uint32_t t) {
          run.edges.push_back(t);
          if (t >= s) mark_early(t);
        };
        if (sl.prog_len) {
          const Step* p = sl.prog();
          for (std::uint16_t i = 0; i < sl.prog_len; ++i)
            if (p[i].is_cell) listed(Area{k.sheet, RangeRef{p[i].at(k.cell), p[i].at(k.cell)}}, kMaxListed, spent, read);
        } else if (sl.id != Graph::kNone) {
          graph_->precedents_of_id(sl.id, areas);
          for (const Area& a : areas) {
            std::size_t mark = run.edges.size();
            if (listed(a, kMaxListed, spent, read)) continue;
            // Too many to list: the reader is not taken, and the formulas it would nest
            // into are marked once it is known whether it is early.
            run.edges.resize(mark);
            ok = false;
            run.wide.emplace_back(s, a);
            listed(a, ~std::size_t(0), spent, [&](std::uint32_t t) {
              if (t >= s) mark_early(t);
            });
          }
        }
        open[s] = ok;
        run.open += ok;
        run.counts[s - first] = std::uint32_t(run.edges.size() - mark0);
      }
      spent_all.fetch_add(spent, std::memory_order_relaxed);
    }
  };
  laps("sizing");
  run_on_threads(std::min<unsigned>(threads, runs), sweep);
  laps("sweep");
  std::uint64_t spent = spent_all.load();
  if (spent > budget) return 0;
  // Without reads among the pass's formulas (lookups of values, say) every open formula
  // is taken at level 0: the sweeps below would find nothing.
  bool linked = false;
  for (const Run& run : run_of) linked = linked || run.early || !run.edges.empty() || !run.wide.empty();
  std::vector<std::uint32_t> start;
  FillVec<std::uint32_t> by_level;  // written whole below
  std::uint32_t top = 0;
  std::size_t taken = 0;
  if (!linked) {
    for (const Run& run : run_of) taken += run.open;
    run_of = {};
    if (taken < min_formulas) return 0;
    if (taken == n) {
      // Every formula: the slots in order.
      by_level.resize(n);
      std::iota(by_level.begin(), by_level.end(), 0u);
    } else {
      by_level.reserve(taken);
      for (std::uint32_t s = 0; s < n; ++s)
        if (open[s]) by_level.push_back(s);
    }
    start = {0, std::uint32_t(taken)};
  } else {
    BigVec<std::uint32_t> edge_off(n + 1, 0);
    BigVec<std::uint32_t> edges;
    std::vector<std::pair<std::uint32_t, Area>> wide;
    {
      std::size_t total = 0;
      for (const Run& run : run_of) total += run.edges.size();
      edges.reserve(total);
      std::uint32_t s = 0;
      for (Run& run : run_of) {
        auto at = std::uint32_t(edges.size());
        for (std::uint32_t c : run.counts) {
          edge_off[s++] = at;
          at += c;
        }
        edges.insert(edges.end(), run.edges.begin(), run.edges.end());
        wide.insert(wide.end(), run.wide.begin(), run.wide.end());
        run = Run{};
      }
      edge_off[n] = std::uint32_t(edges.size());
    }

    // Second sweep, against key order: what an early formula reads may be computed nested
    // too. Readers come after what they mark except for areas too large to list.
    std::sort(wide.begin(), wide.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::size_t w = 0;
    for (std::uint32_t s = n; s-- > 0;) {
      for (; w < wide.size() && wide[w].first > s; ++w) {}
      if (!early[s]) continue;
      for (std::uint32_t e = edge_off[s]; e < edge_off[s + 1]; ++e) early[edges[e]] = 1;
      for (std::size_t v = w; v < wide.size() && wide[v].first == s; ++v)
        listed(wide[v].second, ~std::size_t(0), spent, [&](std::uint32_t t) { early[t] = 1; });
      if (spent > budget) return 0;
    }

    // Third sweep, in key order: taken formulas and their levels.
    BigVec<std::uint32_t> level(n, 0);
    for (std::uint32_t s = 0; s < n; ++s) {
      bool ok = open[s] && !early[s];
      std::uint32_t lv = 0;
      for (std::uint32_t e = edge_off[s]; ok && e < edge_off[s + 1]; ++e) {
        std::uint32_t t = edges[e];
        ok = t < s && open[t];
        if (ok) lv = std::max(lv, level[t] + 1);
      }
      open[s] = ok;
      if (!ok) continue;
      level[s] = lv;
      top = std::max(top, lv);
      ++taken;
    }
    if (taken < min_formulas) return 0;

    // Slots by level, in key order within a level.
    start.assign(std::size_t(top) + 2, 0);
    for (std::uint32_t s = 0; s < n; ++s)
      if (open[s]) ++start[level[s] + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    by_level.assign(taken, 0);
    {
      std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
      for (std::uint32_t s = 0; s < n; ++s)
        if (open[s]) by_level[fill[level[s]]++] = s;
    }
  }

  // Levels too narrow to share out are no quicker here than on one thread (a chain): the
  // job is worth it only when most of what it takes lies in wide levels.
  const std::size_t wide_level = std::min<std::size_t>(kMinLevelForThreads, min_formulas);
  // Small passes (tests) are shared out finely, so that threads interleave the most.
  const auto max_piece = std::uint32_t(std::clamp<std::size_t>(min_formulas, 1, 4096));
  std::size_t in_wide = 0;
  for (std::uint32_t lv = 0; lv <= top; ++lv)
    if (std::size_t w = start[lv + 1] - start[lv]; w >= wide_level) in_wide += w;
  if (2 * in_wide < taken) return 0;

  used_.resize(wb::sheet_count(wb_));
  used_once_ = std::make_unique<std::once_flag[]>(used_.size());
  laps("levels");
  const double classify_ms = ms(t0);
  const auto t1 = std::chrono::steady_clock::now();
  threaded_ = true;

  auto reads = std::make_unique<eval::RangeCache>(true);
  std::vector<std::unique_ptr<PassWorker>> workers;
  for (unsigned t = 0; t < threads; ++t) workers.push_back(std::make_unique<PassWorker>(*this, *reads));
  laps("workers");
  auto compute_one = [&](PassWorker& worker, std::uint32_t s) {
    Value v;
    if (!worker.compute(s, v)) return;
    values_[s] = std::move(v);
    slots_[s].parallel = true;
    std::atomic_ref<State>(slots_[s].state).store(State::Done, std::memory_order_release);
    ++worker.computed;
  };
  for (std::uint32_t lv = 0; lv <= top; ++lv) {
    const std::uint32_t a = start[lv], b = start[lv + 1];
    if (b - a < wide_level) {
      for (std::uint32_t i = a; i < b; ++i) compute_one(*workers[0], by_level[i]);
      continue;
    }
    CostShare share(a, b, threads, max_piece);
    run_on_threads(threads, [&](unsigned t) {
      PassWorker& worker = *workers[t];
      struct CpuClock {
        PassWorker& w;
        timespec a{};
        explicit CpuClock(PassWorker& x) : w(x) { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a); }
        ~CpuClock() {
          timespec b{};
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
          w.cpu_ns += std::uint64_t((b.tv_sec - a.tv_sec) * 1'000'000'000LL + (b.tv_nsec - a.tv_nsec));
        }
      } cpu(worker);
      TreeFetch fetch;
      std::vector<const Expr*> trees;
      for (std::uint32_t from = 0, to = 0; share.take(from, to);) {
        const auto piece_start = std::chrono::steady_clock::now();
        for (std::uint32_t i = from; i < to; ++i) {
          if ((i - from) % kTreeBatch == 0) {
            // Trees of a batch are fetched together: they lie scattered and cold.
            trees.clear();
            for (std::uint32_t j = i; j < std::min<std::uint32_t>(to, i + kTreeBatch); ++j)
              if (const Expr* tree = slots_[by_level[j]].tree()) trees.push_back(tree);
            if (!trees.empty()) fetch.run_trees(trees);
          }
          compute_one(worker, by_level[i]);
        }
        share.measured(to - from, std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::steady_clock::now() - piece_start)
                                                    .count()));
      }
      // What the threads read stays good for the rest of the pass; their own handles go.
      eval::release_thread_front();
    });
  }
  laps("compute");
  // Narrow levels ran on this thread after the others were done.
  eval::release_thread_front();
  std::size_t done = 0;
  for (const auto& worker : workers) done += worker->computed;
  if (prof) {
    std::fprintf(stderr, "  per thread:");
    for (const auto& worker : workers)
      std::fprintf(stderr, " %llu (%.1f ms)", (unsigned long long)worker->computed, double(worker->cpu_ns) / 1e6);
    std::fprintf(stderr, "\n");
  }
  computed += done;
  evaluations += done;
  reads->set_shared(false);
  if (!cache_) cache_ = std::move(reads);
  workers.clear();
  laps("hand-back");
  if (prof)
    std::fprintf(stderr, "  threads: %zu of %u formulas taken in %.1f ms, %zu computed in %u levels in %.1f ms\n", taken, n,
                 classify_ms, done, top + 1, ms(t1));
  return done;
}

bool PassHost::spill_seen_late() const {
  if (!threaded_ || spilled_areas.empty() || !graph_) return false;
  std::vector<std::uint32_t> ids;
  for (const Area& a : spilled_areas) {
    RangeRef r = a.range;
    r.end.row = std::min(r.end.row, core::addr::kMaxRows - 1);
    r.end.col = std::min(r.end.col, core::addr::kMaxCols - 1);
    ids.clear();
    graph_->dependents_of_range_ids(a.sheet, r, ids);
    for (std::uint32_t id : ids) {
      std::uint32_t s = id < slot_of_->size() ? (*slot_of_)[id] : Graph::kNone;
      if (s < slots_.size() && slots_[s].id == id && slots_[s].parallel) return true;
    }
  }
  return false;
}

}  // namespace calc::recalc
