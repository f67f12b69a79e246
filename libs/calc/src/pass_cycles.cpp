// Cycles of a pass found from the dependency graph: formulas that read every cell they
// refer to and reach themselves through such reads are circular whatever the order of
// computation, so they are marked before computing instead of being found by nested
// evaluation (which costs the square of the cycle's size for whole-column readers).
#include <algorithm>
#include <array>
#include <unordered_map>

#include "pass_host.h"

namespace calc::recalc {

namespace {
namespace cycle_detail {

// Forms that read no values or read all their arguments; every other form may skip an
// argument, so its references are no certain reads. Nor are the tables of lookups and
// the values of conditional aggregates, read only where the function comes to them.
constexpr std::string_view kReadingForms[] = {"ROW", "COLUMN", "ROWS", "COLUMNS", "AREAS", "ISREF", "SHEET", "SHEETS", "TEXT"};

bool reads_all_it_refers_to(const Expr& tree) {
  bool all = true;
  tree.walk([&](const Expr& e) {
    if (!all) return;
    switch (e.kind()) {
      case Expr::Kind::Name:
      case Expr::Kind::Struct:
      case Expr::Kind::Call:
        all = false;
        break;
      case Expr::Kind::Func: {
        const auto& f = *e.get_if<Expr::Func>();
        const std::string& n = f.name;
        if (eval::is_special_form(n) && std::find(std::begin(kReadingForms), std::end(kReadingForms), n) == std::end(kReadingForms))
          all = false;
        else if (eval::call_reads_part(n, f.args))
          all = false;
        break;
      }
      default:
        break;
    }
  });
  return all;
}

struct AreaKey {
  std::size_t sheet;
  RangeRef range;
  friend bool operator==(const AreaKey&, const AreaKey&) = default;
};
struct AreaHash {
  std::size_t operator()(const AreaKey& k) const noexcept {
    FxHasher h;
    return FxHasher::add(FxHasher::add(h(k.sheet), pack(0, k.range.start)), pack(0, k.range.end));
  }
};

// Column-major key: sheet, column, row.
inline std::uint64_t col_major(std::size_t sheet, std::uint32_t col, std::uint32_t row) {
  return (std::uint64_t(sheet) << 34) | (std::uint64_t(col) << 20) | row;
}

}  // namespace cycle_detail
}  // namespace

void PassHost::mark_graph_cycles() {
  using namespace cycle_detail;
  cycles_by_graph = false;
  if (!graph_) return;
  const auto n = std::uint32_t(slots_.size());
  // Nodes: pending formulas that read everything they refer to (a formula computed
  // already met no cycle), then one node per distinct area read, leading to the nodes
  // inside it.
  std::vector<bool> node(n, false);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> by_col;
  for (std::uint32_t s = 0; s < n; ++s) {
    const Slot& sl = slots_[s];
    if (sl.state != State::Pending || sl.id == Graph::kNone || graph_->is_volatile(sl.id)) continue;
    if (!sl.prog_len && (!sl.tree() || sl.array || !reads_all_it_refers_to(*sl.tree()))) continue;
    node[s] = true;
    CellKey k = unpack(sl.key);
    by_col.emplace_back(col_major(k.sheet, k.cell.col, k.cell.row), s);
  }
  if (by_col.empty()) return;
  std::sort(by_col.begin(), by_col.end());

  // The work is bounded; past the bound cycles are left to the computation.
  const std::uint64_t limit = 16 * std::uint64_t(n) + (std::uint64_t(1) << 22);
  std::uint64_t spent = 0;
  std::vector<AreaKey> areas;
  std::unordered_map<AreaKey, std::uint32_t, AreaHash> area_ids;
  std::vector<std::uint32_t> edges;
  auto successors = [&](std::uint32_t v) {
    if (v < n) {
      CellKey k = unpack(slots_[v].key);
      for (const Area& a : graph_->precedents_of(k)) {
        if (a.range.start == a.range.end) {
          std::uint32_t t = slot_for(pack(a.sheet, a.range.start));
          if (t != Graph::kNone && node[t]) edges.push_back(t);
          continue;
        }
        auto [it, fresh] = area_ids.try_emplace(AreaKey{a.sheet, a.range}, std::uint32_t(areas.size()));
        if (fresh) areas.push_back(it->first);
        edges.push_back(n + it->second);
      }
      ++spent;
      return;
    }
    const AreaKey& a = areas[v - n];
    const RangeRef& r = a.range;
    auto it = std::lower_bound(by_col.begin(), by_col.end(), std::pair{col_major(a.sheet, r.start.col, r.start.row), 0u});
    const std::uint64_t end = col_major(a.sheet, r.end.col, r.end.row);
    while (it != by_col.end() && it->first <= end && spent <= limit) {
      ++spent;
      auto row = std::uint32_t(it->first & 0xFFFFF);
      auto col = std::uint32_t((it->first >> 20) & 0x3FFF);
      if (row > r.end.row) {
        it = std::lower_bound(it, by_col.end(), std::pair{col_major(a.sheet, col + 1, r.start.row), 0u});
        continue;
      }
      // Cells of a later column above the area are not in it.
      if (row < r.start.row) {
        it = std::lower_bound(it, by_col.end(), std::pair{col_major(a.sheet, col, r.start.row), 0u});
        continue;
      }
      edges.push_back(it->second);
      ++it;
    }
  };

  // Tarjan's strongly connected components with an explicit stack.
  constexpr std::uint32_t kUnseen = 0xFFFFFFFFu;
  std::vector<std::uint32_t> index(n, kUnseen), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::uint32_t> stack, cyclic;
  struct Frame {
    std::uint32_t v;
    std::size_t from, pos, end;
  };
  std::vector<Frame> frames;
  std::uint32_t counter = 0;
  auto grow = [&](std::uint32_t v) {
    if (v >= index.size()) {
      index.resize(v + 1, kUnseen);
      low.resize(v + 1, 0);
      on_stack.resize(v + 1, false);
    }
  };
  auto open = [&](std::uint32_t v) {
    grow(v);
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = true;
    std::size_t from = edges.size();
    successors(v);
    frames.push_back(Frame{v, from, from, edges.size()});
  };
  for (const auto& [ck, root] : by_col) {
    if (index[root] != kUnseen) continue;
    open(root);
    while (!frames.empty() && spent <= limit) {
      Frame& f = frames.back();
      if (f.pos < f.end) {
        std::uint32_t w = edges[f.pos++];
        grow(w);
        if (index[w] == kUnseen) {
          open(w);
        } else if (on_stack[w]) {
          low[f.v] = std::min(low[f.v], index[w]);
        }
        continue;
      }
      std::uint32_t v = f.v;
      // Edges of a finished node are not needed again.
      edges.resize(f.from);
      frames.pop_back();
      if (!frames.empty()) low[frames.back().v] = std::min(low[frames.back().v], low[v]);
      if (low[v] != index[v]) continue;
      std::size_t first = stack.size();
      do --first; while (stack[first] != v);
      bool loop = stack.size() - first > 1;
      if (!loop && v < n) {
        // A single formula is a cycle when it refers to its own cell.
        CellKey k = unpack(slots_[v].key);
        for (const Area& a : graph_->precedents_of(k))
          if (a.sheet == k.sheet && a.range.contains(k.cell)) loop = true;
      }
      for (std::size_t i = first; i < stack.size(); ++i) {
        on_stack[stack[i]] = false;
        if (loop && stack[i] < n) cyclic.push_back(stack[i]);
      }
      stack.resize(first);
    }
    if (spent > limit) return;
  }
  std::sort(cyclic.begin(), cyclic.end(), [&](std::uint32_t a, std::uint32_t b) { return slots_[a].key < slots_[b].key; });
  for (std::uint32_t s : cyclic) {
    circular.push_back(unpack(slots_[s].key));
    values_[s] = Value(CellError::Circ);
    slots_[s].state = State::Done;
    ++computed;
  }
}

}  // namespace calc::recalc
