// Row and column geometry: offsets of lines and the line at an offset.
#include <algorithm>
#include <cmath>

#include "model/features.h"

namespace model::features {

// NaN, infinities, negatives and zero all become 0, so the sums below stay free of NaN and offsets
// do not run backwards.
double sane_size(double size) noexcept { return std::isfinite(size) && size > 0 ? size : 0.0; }

// Hidden wins over a stored size. A null info, or one without a size, falls back on the default.
double effective_size(const LineInfo* info, double default_size) noexcept {
  if (info) {
    if (info->hidden) return 0;
    if (info->size) return sane_size(*info->size);
  }
  return sane_size(default_size);
}

double line_offset(const LineMap& map, std::uint32_t line, double default_size) noexcept {
  double d = sane_size(default_size);
  double sum = double(line) * d;
  for (auto it = map.begin(); it != map.end() && it->first < line; ++it) {
    // Cuts off a run that reaches past the line asked for. The loop condition makes line at least
    // 1, so line - 1 cannot wrap.
    const std::uint32_t end = std::min(it->second.last, line - 1);
    sum += double(end - it->first + 1) * (effective_size(&it->second.info, d) - d);
  }
  return sum;
}

namespace {
namespace geometry_detail {

// Step 4 of the walk: the default-sized lines from `next` on, starting at `pos`.
std::uint32_t tail_line(std::uint32_t count, std::uint32_t next, double pos, double offset, double d) noexcept {
  std::uint32_t last = count == 0 ? 0 : count - 1;
  // Lines of size zero take no room, and dividing by d would fail.
  if (d <= 0) return std::min(last, next);
  double q = std::floor((offset - pos) / d);
  // Compared as floating point before any conversion: a huge offset lands on the last line.
  if (!(q < double(count) - double(next))) return last;
  if (q < 0) q = 0;
  return next + static_cast<std::uint32_t>(q);
}

// Within a run of `n` lines of `size` starting at `begin`, the one holding `offset`.
std::uint32_t line_in_run(std::uint32_t first, std::uint32_t n, double begin, double size, double offset) noexcept {
  // Callers come here only with begin <= offset < begin + size * n, so size is above zero. The
  // clamps below catch rounding at the run's edges.
  double k = std::floor((offset - begin) / size);
  if (!(k >= 0)) k = 0;
  if (k >= double(n)) k = double(n) - 1;
  return first + static_cast<std::uint32_t>(k);
}

}  // namespace geometry_detail
}  // namespace

std::uint32_t line_at(const LineMap& map, std::uint32_t count, double offset, double default_size) noexcept {
  if (!(offset > 0)) return 0;  // also NaN
  double d = sane_size(default_size);
  std::uint32_t last = count == 0 ? 0 : count - 1;
  std::uint32_t next = 0;
  double pos = 0;
  for (const auto& [m, run] : map) {
    if (m < next) continue;
    double begin = pos + d * double(m - next);
    if (offset < begin) return std::min(last, geometry_detail::tail_line(count, next, pos, offset, d));
    const std::uint32_t n = run.last - m + 1;
    const double size = effective_size(&run.info, d);
    pos = begin + size * double(n);
    if (offset < pos) return std::min(last, geometry_detail::line_in_run(m, n, begin, size, offset));
    // Also keeps run.last + 1 from wrapping to 0.
    if (run.last >= last) return last;
    next = run.last + 1;
  }
  return geometry_detail::tail_line(count, next, pos, offset, d);
}

LineIndex LineIndex::create(const LineMap& map, std::uint32_t count, double default_size) {
  LineIndex ix;
  ix.default_ = sane_size(default_size);
  ix.count_ = count;
  ix.entries_.reserve(map.run_count());
  double pos = 0;
  std::uint32_t next = 0;
  for (const auto& [m, run] : map) {
    // Adds the default-sized gap before the run. Entries come out in the map's order, and the
    // binary searches below need both line and start ascending.
    pos += ix.default_ * double(m - next);
    double size = effective_size(&run.info, ix.default_);
    ix.entries_.push_back({pos, m, run.last, size});
    pos += size * double(run.last - m + 1);
    next = run.last + 1;
  }
  return ix;
}

double LineIndex::offset_of(std::uint32_t line) const noexcept {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), line,
                             [](std::uint32_t l, const Entry& e) { return l < e.line; });
  if (it == entries_.begin()) return default_ * double(line);
  const Entry& e = *std::prev(it);
  if (line <= e.last) return e.start + e.size * double(line - e.line);
  return e.start + e.size * double(e.last - e.line + 1) + default_ * double(line - e.last - 1);
}

std::uint32_t LineIndex::line_at_offset(double offset) const noexcept {
  if (!(offset > 0)) return 0;
  std::uint32_t last = count_ == 0 ? 0 : count_ - 1;
  // A hidden run shares its start with what follows, so of several entries with equal start this
  // picks the last.
  auto it = std::upper_bound(entries_.begin(), entries_.end(), offset,
                             [](double o, const Entry& e) { return o < e.start; });
  std::uint32_t next = 0;
  double pos = 0;
  if (it != entries_.begin()) {
    const Entry& e = *std::prev(it);
    const std::uint32_t n = e.last - e.line + 1;
    double end = e.start + e.size * double(n);
    if (offset < end) return std::min(last, geometry_detail::line_in_run(e.line, n, e.start, e.size, offset));
    if (e.last >= last) return last;
    next = e.last + 1;
    pos = end;
  }
  return geometry_detail::tail_line(count_, next, pos, offset, default_);
}

}  // namespace model::features
