// Row and column records kept as runs of equal records.
#include <algorithm>
#include <iterator>

#include "model/features.h"

namespace model::features {

// Counts the lines covered by runs. Both ends of a run are inclusive, hence the + 1, and the sum
// is 64-bit because one run over 0..0xFFFFFFFF already holds 2^32 lines.
std::uint64_t LineMap::line_count() const noexcept {
  std::uint64_t n = 0;
  for (const auto& [first, run] : runs_) n += std::uint64_t(run.last) - first + 1;
  return n;
}

LineMap::const_iterator LineMap::lower_bound(std::uint32_t line) const noexcept {
  auto it = runs_.upper_bound(line);
  if (it != runs_.begin()) {
    auto prev = std::prev(it);
    if (prev->second.last >= line) return prev;
  }
  return it;
}

// The run from lower_bound may lie wholly after the line, so its start is checked too. The pointer
// leads to the record shared by the whole run.
const LineInfo* LineMap::find(std::uint32_t line) const noexcept {
  auto it = lower_bound(line);
  return it != runs_.end() && it->first <= line ? &it->second.info : nullptr;
}

LineInfo LineMap::get(std::uint32_t line) const noexcept {
  const LineInfo* p = find(line);
  return p ? *p : LineInfo{};
}

// Cuts a run so that `line` starts one, e.g. 3-7 cut before 5 becomes 3-4 and 5-7; nothing changes
// when no run crosses that point. The parameter is 64-bit so callers can pass last + 1 even for
// the highest line, which returns at once.
void LineMap::split_before(std::uint64_t line) {
  if (line == 0 || line > 0xFFFFFFFFull) return;
  const auto l = static_cast<std::uint32_t>(line);
  auto it = runs_.upper_bound(l - 1);
  if (it == runs_.begin()) return;
  auto prev = std::prev(it);
  if (prev->second.last < l) return;
  LineRun tail{prev->second.last, prev->second.info};
  prev->second.last = l - 1;
  runs_.emplace_hint(it, l, std::move(tail));
}

// Merges touching runs with equal records, from the run before `first` up to the one starting at
// last + 1. After a merge the same run is compared with its new neighbour, so a whole chain
// collapses into one.
void LineMap::join(std::uint32_t first, std::uint32_t last) {
  auto it = runs_.lower_bound(first);
  if (it != runs_.begin()) --it;
  while (it != runs_.end()) {
    auto next = std::next(it);
    if (next == runs_.end()) break;
    if (it->second.last + 1 == next->first && it->second.info == next->second.info) {
      it->second.last = next->second.last;
      runs_.erase(next);
      continue;
    }
    if (std::uint64_t(next->first) > std::uint64_t(last) + 1) break;
    it = next;
  }
}

// After the two splits no run crosses either edge, so the runs whose keys lie in first..last are
// exactly the ones to drop. The highest line is handled apart because last + 1 would wrap to 0.
void LineMap::erase(std::uint32_t first, std::uint32_t last) {
  if (first > last) return;
  split_before(first);
  split_before(std::uint64_t(last) + 1);
  auto a = runs_.lower_bound(first);
  auto b = last == 0xFFFFFFFFu ? runs_.end() : runs_.lower_bound(last + 1);
  runs_.erase(a, b);
}

void LineMap::assign(std::uint32_t first, std::uint32_t last, const LineInfo& info) {
  if (first > last) return;
  erase(first, last);
  runs_.emplace(first, LineRun{last, info});
  join(first, last);
}

// Calls `fn` once per run, not per line, so its effect must not depend on the line. Lines without
// a run are passed over, or under Gaps::Fill get a default record first. With `prune`, records
// that end up equal to the default are removed.
void LineMap::update_with(std::uint32_t first, std::uint32_t last, Gaps gaps, bool prune,
                          void (*fn)(void*, LineInfo&), void* ctx) {
  if (first > last) return;
  split_before(first);
  split_before(std::uint64_t(last) + 1);
  std::uint64_t pos = first;
  auto it = runs_.lower_bound(first);
  while (pos <= last) {
    if (it == runs_.end() || it->first > pos) {
      // A gap ends just before the next run or at `last`. `it` stays on that next run while the
      // filler is added or erased, since map iterators survive both.
      const std::uint64_t gap_end = it == runs_.end() ? last : std::min<std::uint64_t>(last, it->first - 1ull);
      if (gaps == Gaps::Fill) {
        auto made = runs_.emplace_hint(it, static_cast<std::uint32_t>(pos), LineRun{static_cast<std::uint32_t>(gap_end), {}});
        fn(ctx, made->second.info);
        if (prune && made->second.info == LineInfo{}) runs_.erase(made);
      }
      pos = gap_end + 1;
      continue;
    }
    fn(ctx, it->second.info);
    pos = std::uint64_t(it->second.last) + 1;
    if (prune && it->second.info == LineInfo{}) it = runs_.erase(it);
    else ++it;
  }
  join(first, last);
}

// Spans must be in ascending order without overlap: the range is taken from the first and last
// span, and `j` only moves forward. With a run 0-9 and spans 2-3 and 6-7, the splits leave 2-7 to
// walk; `fn` gets a copy of the record for 2-3 and for 6-7, while 4-5 goes back unchanged.
void LineMap::update_spans_with(const std::vector<Span>& spans, void (*fn)(void*, LineInfo&, bool), void* ctx) {
  if (spans.empty()) return;
  const std::uint32_t lo = spans.front().first, hi = spans.back().last;
  if (lo > hi) return;
  split_before(lo);
  split_before(std::uint64_t(hi) + 1);
  // One walk over the runs of lo..hi: each is taken out as it is reached and its lines
  // go back as new runs (reusing its node), equal neighbours joined as they come. A
  // filter rewrites hundreds of thousands of runs, so nothing is copied aside.
  auto it = runs_.lower_bound(lo);
  // The first run past `hi` is never taken out, so this iterator stays valid through the walk.
  const auto stop = hi == 0xFFFFFFFFu ? runs_.end() : runs_.lower_bound(hi + 1);
  bool have = false;  // the run taken out holds the current line
  std::uint32_t run_last = 0;
  LineInfo run_info;
  Runs::node_type spare;
  auto tail = runs_.end();
  auto put = [&](std::uint64_t first, std::uint64_t last, const LineInfo& info) {
    if (tail != runs_.end() && std::uint64_t(tail->second.last) + 1 == first && tail->second.info == info) {
      tail->second.last = static_cast<std::uint32_t>(last);
      return;
    }
    LineRun run{static_cast<std::uint32_t>(last), info};
    // Only a node handle lets a map key be changed. Inserting empties the handle, so when one run
    // is cut into several pieces the first reuses its node and later ones allocate.
    if (spare) {
      spare.key() = static_cast<std::uint32_t>(first);
      spare.mapped() = std::move(run);
      tail = runs_.insert(it, std::move(spare));
    } else {
      tail = runs_.emplace_hint(it, static_cast<std::uint32_t>(first), std::move(run));
    }
  };
  std::size_t j = 0;
  for (std::uint64_t pos = lo; pos <= hi;) {
    if (have && run_last < pos) have = false;
    if (!have && it != stop && it->first <= pos) {
      run_last = it->second.last;
      run_info = it->second.info;
      auto next = std::next(it);
      spare = runs_.extract(it);
      it = next;
      have = true;
    }
    while (j < spans.size() && spans[j].last < pos) ++j;
    const bool in_span = j < spans.size() && spans[j].first <= pos;
    // The piece ends at the nearest edge: `hi`, the end of the held run, the line before the next
    // run, or a span's edge. Within it the record and the span state are constant.
    std::uint64_t end = hi;
    if (have) end = std::min<std::uint64_t>(end, run_last);
    else if (it != stop) end = std::min<std::uint64_t>(end, it->first - 1ull);
    if (j < spans.size()) end = std::min<std::uint64_t>(end, in_span ? spans[j].last : spans[j].first - 1ull);
    if (in_span) {
      LineInfo info = have ? run_info : LineInfo{};
      fn(ctx, info, spans[j].on);
      if (!(info == LineInfo{})) put(pos, end, info);  // a record left at the defaults goes
    } else if (have) {
      put(pos, end, run_info);
    }
    pos = end + 1;
  }
  // `put` joins only pieces it wrote itself; the outer neighbours at both ends are still to be
  // compared.
  join(lo, lo);
  join(hi, hi);
}

// Moves the records from `at` on down by `count`, leaving the new lines without any. Runs pushed
// to `limit` or beyond are dropped and one crossing it is cut: with run 3-7, inserting 2 lines at
// 5 with limit 9 gives 3-4 and 7-8.
void LineMap::insert_lines(std::uint32_t at, std::uint32_t count, std::uint32_t limit) {
  if (count == 0) return;
  split_before(at);
  Runs moved;
  auto it = runs_.lower_bound(at);
  for (auto m = it; m != runs_.end(); ++m) {
    const std::uint64_t first = std::uint64_t(m->first) + count;
    if (first >= limit) break;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(m->second.last) + count, std::uint64_t(limit) - 1);
    moved.emplace_hint(moved.end(), static_cast<std::uint32_t>(first), LineRun{static_cast<std::uint32_t>(end), m->second.info});
  }
  // The old runs must go before the merge, because merge leaves behind entries whose key already
  // exists in the target.
  runs_.erase(it, runs_.end());
  runs_.merge(moved);
}

void LineMap::remove_lines(std::uint32_t at, std::uint32_t count) {
  if (count == 0) return;
  const std::uint64_t end = std::uint64_t(at) + count;  // first line kept after the removed ones
  erase(at, static_cast<std::uint32_t>(std::min<std::uint64_t>(end - 1, 0xFFFFFFFFull)));
  // The removal reached the highest line, so nothing is left to shift and `end` would not fit the
  // 32-bit key.
  if (end > 0xFFFFFFFFull) return;
  auto it = runs_.lower_bound(static_cast<std::uint32_t>(end));
  Runs moved;
  for (auto m = it; m != runs_.end(); ++m)
    moved.emplace_hint(moved.end(), m->first - count, LineRun{m->second.last - count, m->second.info});
  runs_.erase(it, runs_.end());
  runs_.merge(moved);
  if (at > 0) join(at - 1, at);
}

}  // namespace model::features
