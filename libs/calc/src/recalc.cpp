// The recalculation driver: graph upkeep, dirty closures, passes with spill write-back,
// and one-off evaluation.
#include "calc/recalc.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "formula/parser.h"
#include "model_access.h"
#include "pass_host.h"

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
constexpr std::size_t kMaxSpillSeeds = 65'536;

using Fn = formula::ast::FnRef<void(const char*, std::size_t)>;

struct Job {
  Fn* fn;
};

void* trampoline(void* p) {
  char here = 0;
  (*static_cast<Job*>(p)->fn)(&here, kWorkerStack - kHeadroom);
  return nullptr;
}

void on_big_stack(Fn fn) {
  pthread_attr_t attr;
  Job job{&fn};
  bool ok = pthread_attr_init(&attr) == 0;
  if (ok && pthread_attr_setstacksize(&attr, kWorkerStack) == 0) {
    pthread_t t;
    if (pthread_create(&t, &attr, trampoline, &job) == 0) {
      pthread_attr_destroy(&attr);
      pthread_join(t, nullptr);
      return;
    }
  }
  if (ok) pthread_attr_destroy(&attr);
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

std::optional<Expr> tree_of(const model::cell::Formula& f) {
  if (const Expr* e = f.expr()) return *e;
  auto p = formula::parser::parse_syntax(f.text());
  if (!p) return std::nullopt;
  return std::move(*p);
}

Node node_for(const Expr& tree, std::size_t sheet, const Workbook& wb) {
  auto p = eval::precedents(tree, sheet, wb);
  return Node{std::move(p.areas), p.is_volatile, p.uses_used_range};
}

bool is_spill_error(const Value& v) { return v.is_error() && v.as_error() == CellError::Spill; }

bool overlaps(const RangeRef& a, const RangeRef& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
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

}  // namespace recalc_detail
}  // namespace

// ---------------------------------------------------------------- graph upkeep

void Calc::rebuild(const Workbook& wb) {
  graph.clear();
  for (std::size_t s = 0; s < wb::sheet_count(wb); ++s) {
    const auto* sh = wb::sheet(wb, s);
    for (auto item : sh->cells.iter()) {
      if (!item.cell.formula) continue;
      const Expr* e = item.cell.formula->expr();
      if (e) {
        graph.insert(CellKey{s, item.pos}, recalc_detail::node_for(*e, s, wb));
      } else if (auto t = recalc_detail::tree_of(*item.cell.formula)) {
        graph.insert(CellKey{s, item.pos}, recalc_detail::node_for(*t, s, wb));
      }
    }
  }
  graph.settle();
  used_seen_.clear();
  note_used_ranges(wb, nullptr);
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

std::vector<CellKey> Calc::dirty_closure(std::span<const CellKey> seeds) {
  mark_.resize(graph.id_capacity(), 0);
  if (++epoch_ == 0) {
    std::fill(mark_.begin(), mark_.end(), 0);
    epoch_ = 1;
  }
  std::vector<std::uint32_t> queue;
  auto take = [&](std::uint32_t id) {
    if (mark_[id] == epoch_) return;
    mark_[id] = epoch_;
    queue.push_back(id);
  };
  std::vector<std::uint32_t> deps;
  for (const CellKey& k : seeds) {
    std::uint32_t id = graph.id_of(k);
    if (id != Graph::kNone) take(id);
    deps.clear();
    graph.dependents_ids(k.sheet, k.cell.row, k.cell.col, deps);
    for (auto d : deps) take(d);
  }
  for (auto v : graph.volatile_ids()) take(v);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    CellKey k = unpack(graph.key_of(queue[i]));
    deps.clear();
    graph.dependents_ids(k.sheet, k.cell.row, k.cell.col, deps);
    for (auto d : deps) take(d);
  }
  std::vector<CellKey> out;
  out.reserve(queue.size());
  for (auto id : queue) out.push_back(unpack(graph.key_of(id)));
  return out;
}

// ---------------------------------------------------------------- entry points

void Calc::recalc_all(Workbook& wb) {
  rebuild(wb);
  for (std::size_t s = 0; s < wb::sheet_count(wb); ++s) {
    const auto* sh = wb::sheet(wb, s);
    if (sh->spill_values.empty() && sh->spill_ranges.empty()) continue;
    auto* m = wb::sheet_mut(wb, s);
    m->spill_values.clear();
    m->spill_ranges.clear();
  }
  std::vector<CellKey> all;
  all.reserve(graph.size());
  for (std::uint32_t id = 0; id < graph.id_capacity(); ++id) {
    std::uint64_t k = graph.key_of(id);
    if (k != ~0ull) all.push_back(unpack(k));
  }
  run(wb, std::move(all));
}

void Calc::cells_changed(Workbook& wb, std::span<const CellKey> changed) {
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::pair<std::size_t, RangeRef>> released;
  for (const CellKey& k : changed) {
    if (k.cell.row >= core::addr::kMaxRows || k.cell.col >= core::addr::kMaxCols) continue;
    const auto* sh = wb::sheet(wb, k.sheet);
    const model::cell::Cell* c = sh ? sh->cells.get(k.cell) : nullptr;
    if (c && c->formula) {
      if (auto t = recalc_detail::tree_of(*c->formula)) {
        graph.insert(k, recalc_detail::node_for(*t, k.sheet, wb));
        continue;
      }
    }
    graph.remove(k);
    if (!sh) continue;
    if (auto it = sh->spill_ranges.find(k.cell); it != sh->spill_ranges.end()) {
      RangeRef old = it->second;
      auto* m = wb::sheet_mut(wb, k.sheet);
      for (auto v = m->spill_values.begin(); v != m->spill_values.end();)
        v = old.contains(v->first) ? m->spill_values.erase(v) : std::next(v);
      m->spill_ranges.erase(k.cell);
      released.emplace_back(k.sheet, old);
      sh = m;
    }
    if (c && c->formula) {
      auto* m = wb::sheet_mut(wb, k.sheet);
      if (auto* mc = m->cells.get_mut(k.cell)) mc->value = Value(CellError::Name);
    }
  }
  graph.settle();

  if (wb.calc.mode == model::workbook::CalcMode::Manual) {
    std::vector<CellKey> list;
    for (const CellKey& k : changed)
      if (graph.contains(k)) list.push_back(k);
    run(wb, std::move(list));
    return;
  }

  std::vector<CellKey> seeds(changed.begin(), changed.end());
  std::unordered_map<std::size_t, CellRef> maxima;
  for (const CellKey& k : changed) {
    const auto* sh = wb::sheet(wb, k.sheet);
    if (!sh || k.cell.row >= core::addr::kMaxRows || k.cell.col >= core::addr::kMaxCols) continue;
    for (const auto& [a, r] : sh->spill_ranges)
      if (a != k.cell && r.contains(k.cell)) seeds.push_back(CellKey{k.sheet, a});
    RangeRef window{{k.cell.row >= 64 ? k.cell.row - 64 : 0, k.cell.col >= 64 ? k.cell.col - 64 : 0}, k.cell};
    for (auto item : sh->cells.iter_range(window))
      if (item.pos != k.cell && recalc_detail::is_spill_error(item.cell.value)) seeds.push_back(CellKey{k.sheet, item.pos});
    if (!sh->cells.has(k.cell)) {
      auto [it, fresh] = maxima.try_emplace(k.sheet, k.cell);
      if (!fresh) {
        it->second.row = std::max(it->second.row, k.cell.row);
        it->second.col = std::max(it->second.col, k.cell.col);
      }
    }
  }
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
  // Formulas that read the used range (ROW(A:A)) follow its changes.
  note_used_ranges(wb, &seeds);

  auto t1 = std::chrono::steady_clock::now();
  auto list = dirty_closure(seeds);
  double closure_ms = recalc_detail::ms_since(t1);
  std::size_t n = list.size();
  auto t2 = std::chrono::steady_clock::now();
  run(wb, std::move(list));
  if (recalc_detail::profiling())
    std::fprintf(stderr, "recalc: %zu seeds, closure %zu cells %.1f ms, run %.1f ms\n", seeds.size(), n, closure_ms,
                 recalc_detail::ms_since(t2));
  (void)t0;
}

void Calc::run(Workbook& wb, std::vector<CellKey> list) {
  recalc_detail::on_big_stack([&](const char* base, std::size_t budget) {
    stack_base_ = base;
    stack_budget_ = budget;
    run_passes(wb, std::move(list));
  });
}

// ---------------------------------------------------------------- passes

void Calc::run_passes(Workbook& wb, std::vector<CellKey> list) {
  using recalc_detail::ms_since;
  evaluations = 0;
  unsettled.clear();
  bool volatile_added = false;
  bool prof = recalc_detail::profiling();
  std::vector<std::uint64_t> cur;
  cur.reserve(list.size());
  for (const CellKey& k : list) cur.push_back(pack(k));
  list.clear();
  list.shrink_to_fit();

  for (std::size_t pass = 1;; ++pass) {
    std::stable_sort(cur.begin(), cur.end());
    auto t0 = std::chrono::steady_clock::now();
    double now = fixed_now ? *fixed_now : recalc_detail::clock_serial();
    slot_of_.resize(graph.id_capacity(), Graph::kNone);
    std::deque<Expr> owned;
    std::uint64_t rng = rng_state;
    PassHost host(wb, &graph, &slot_of_, rng, now);
    host.iterating = wb.calc.iterative;
    host.stack_base = stack_base_;
    host.stack_budget = stack_budget_;
    std::vector<std::uint32_t> order;
    order.reserve(cur.size());
    for (std::uint64_t key : cur) {
      CellKey k = unpack(key);
      const auto* sh = wb::sheet(wb, k.sheet);
      const model::cell::Cell* c = sh ? sh->cells.get(k.cell) : nullptr;
      if (!c || !c->formula) continue;
      const Expr* tree = c->formula->expr();
      if (!tree) {
        auto t = recalc_detail::tree_of(*c->formula);
        if (!t) continue;
        owned.push_back(std::move(*t));
        tree = &owned.back();
      }
      order.push_back(host.add(key, tree, c->formula.get()));
    }
    for (std::uint32_t s : order) host.compute_root(s);
    if (host.iterating) {
      bool loops = false;
      for (std::uint32_t s = 0; s < host.slot_count() && !loops; ++s) loops = host.slot(s).loop_member;
      if (loops) host.iterate_loops(order, wb.calc.max_iterations, wb.calc.max_change);
    }
    if (prof) std::fprintf(stderr, "  eval %llu formulas %.1f ms\n", (unsigned long long)host.computed, ms_since(t0));
    auto t1 = std::chrono::steady_clock::now();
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
    for (std::uint32_t s = 0; s < host.slot_count(); ++s) {
      const auto& sl = host.slot(s);
      if (sl.state != PassHost::State::Done) continue;
      CellKey k = unpack(sl.key);
      const auto* ro = wb::sheet(wb, k.sheet);
      if (!ro) continue;
      const auto* c = ro->cells.get(k.cell);
      if (!c || c->value == host.value_of(s)) continue;
      if (auto* m = sheet_w(k.sheet)->cells.get_mut(k.cell)) m->value = host.value_of(s);
    }

    // Spill areas.
    std::vector<std::uint64_t> next;
    std::vector<std::pair<std::size_t, RangeRef>> released;
    std::vector<std::uint32_t> deps;
    for (std::uint64_t key : cur) {
      CellKey k = unpack(key);
      const auto* ro = wb::sheet(wb, k.sheet);
      if (!ro) continue;
      std::uint32_t slot = host.slot_for(key);
      const Array* arr = nullptr;
      if (slot != Graph::kNone)
        if (auto it = host.spills.find(slot); it != host.spills.end()) arr = &it->second;
      bool has_old = ro->spill_ranges.count(k.cell) != 0;
      if (!arr && !has_old) continue;
      auto* sh = sheet_w(k.sheet);
      std::optional<RangeRef> old;
      if (auto it = sh->spill_ranges.find(k.cell); it != sh->spill_ranges.end()) {
        old = it->second;
        for (auto v = sh->spill_values.lower_bound(old->start); v != sh->spill_values.end() && v->first <= old->end;)
          v = old->contains(v->first) ? sh->spill_values.erase(v) : std::next(v);
        sh->spill_ranges.erase(it);
      }
      std::optional<RangeRef> notified = old;
      if (arr) {
        auto sat = [](std::uint32_t b, std::uint64_t n) {
          std::uint64_t x = std::uint64_t(b) + n - 1;
          return x > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(x);
        };
        RangeRef area{k.cell, {sat(k.cell.row, arr->rows()), sat(k.cell.col, arr->cols())}};
        bool ok = area.end.row < core::addr::kMaxRows && area.end.col < core::addr::kMaxCols;
        if (ok)
          for (auto item : sh->cells.iter_range(area))
            if (item.pos != k.cell && (!item.cell.value.is_empty() || item.cell.formula)) {
              ok = false;
              break;
            }
        if (ok)
          for (auto v = sh->spill_values.lower_bound(area.start); v != sh->spill_values.end() && v->first <= area.end; ++v)
            if (v->first != k.cell && area.contains(v->first)) {
              ok = false;
              break;
            }
        if (ok)
          for (const auto& m : sh->merges)
            if (recalc_detail::overlaps(m, area)) ok = false;
        if (ok)
          for (const auto& t : sh->tables)
            if (recalc_detail::overlaps(t.range, area)) ok = false;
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
          if (old) {
            notified = RangeRef{{std::min(area.start.row, old->start.row), std::min(area.start.col, old->start.col)},
                                {std::max(area.end.row, old->end.row), std::max(area.end.col, old->end.col)}};
          } else {
            notified = area;
          }
        } else if (auto* cell = sh->cells.get_mut(k.cell)) {
          cell->value = Value(CellError::Spill);
        }
      }
      if (notified) {
        deps.clear();
        graph.dependents_of_range_ids(k.sheet, *notified, deps);
        for (auto d : deps)
          if (graph.key_of(d) != key) next.push_back(graph.key_of(d));
      }
      if (old) {
        auto now_it = sh->spill_ranges.find(k.cell);
        bool inside = now_it != sh->spill_ranges.end() && now_it->second.contains(old->start) && now_it->second.contains(old->end);
        if (!inside) released.emplace_back(k.sheet, *old);
      }
    }
    if (!host.spills.empty() && !graph.volatile_ids().empty() && !volatile_added) {
      volatile_added = true;
      for (auto v : graph.volatile_ids()) next.push_back(graph.key_of(v));
    }
    for (const auto& [s, area] : released) {
      const auto* sh = wb::sheet(wb, s);
      std::vector<std::uint32_t> ids;
      graph.ids_on_sheet(s, ids);
      for (auto id : ids) {
        CellKey k = unpack(graph.key_of(id));
        if (k.cell.row <= area.end.row && k.cell.col <= area.end.col && recalc_detail::is_spill_error(sh->value(k.cell)))
          next.push_back(graph.key_of(id));
      }
    }
    {
      std::vector<CellKey> moved;
      note_used_ranges(wb, &moved);
      for (const CellKey& k : moved) next.push_back(pack(k));
    }
    if (prof) std::fprintf(stderr, "  write-back %.1f ms\n", ms_since(t1));

    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    if (next.empty()) break;
    std::vector<CellKey> seeds;
    seeds.reserve(next.size());
    for (auto p : next) seeds.push_back(unpack(p));
    auto closure = dirty_closure(seeds);
    if (pass >= recalc_detail::kMaxPasses) {
      // Work left after the last pass: the cells it would recompute are marked, not left stale.
      for (const CellKey& k : closure) {
        auto* sh = wb::sheet_mut(wb, k.sheet);
        if (!sh) continue;
        if (auto* c = sh->cells.get_mut(k.cell)) c->value = Value(CellError::Calc);
        unsettled.push_back(k);
      }
      std::sort(unsettled.begin(), unsettled.end());
      if (prof) std::fprintf(stderr, "  stopped after %zu passes, %zu cells unsettled\n", pass, unsettled.size());
      break;
    }
    cur.clear();
    for (const CellKey& k : closure) cur.push_back(pack(k));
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
