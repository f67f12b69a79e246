// Row and column geometry: offsets of lines and the line at an offset.
#include <algorithm>
#include <cmath>

#include "model/features.h"

namespace model::features {

double sane_size(double size) noexcept { return std::isfinite(size) && size > 0 ? size : 0.0; }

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
  for (auto it = map.begin(); it != map.end() && it->first < line; ++it) sum += effective_size(&it->second, d) - d;
  return sum;
}

namespace {
namespace geometry_detail {

// Step 4 of the walk: the default-sized lines from `next` on, starting at `pos`.
std::uint32_t tail_line(std::uint32_t count, std::uint32_t next, double pos, double offset, double d) noexcept {
  std::uint32_t last = count == 0 ? 0 : count - 1;
  if (d <= 0) return std::min(last, next);
  double q = std::floor((offset - pos) / d);
  // Compared as floating point before any conversion: a huge offset lands on the last line.
  if (!(q < double(count) - double(next))) return last;
  if (q < 0) q = 0;
  return next + static_cast<std::uint32_t>(q);
}

}  // namespace geometry_detail
}  // namespace

std::uint32_t line_at(const LineMap& map, std::uint32_t count, double offset, double default_size) noexcept {
  if (!(offset > 0)) return 0;  // also NaN
  double d = sane_size(default_size);
  std::uint32_t last = count == 0 ? 0 : count - 1;
  std::uint32_t next = 0;
  double pos = 0;
  for (const auto& [m, info] : map) {
    if (m < next) continue;
    double begin = pos + d * double(m - next);
    if (offset < begin) return std::min(last, geometry_detail::tail_line(count, next, pos, offset, d));
    pos = begin + effective_size(&info, d);
    if (offset < pos) return std::min(last, m);
    if (m >= last) return last;
    next = m + 1;
  }
  return geometry_detail::tail_line(count, next, pos, offset, d);
}

LineIndex LineIndex::create(const LineMap& map, std::uint32_t count, double default_size) {
  LineIndex ix;
  ix.default_ = sane_size(default_size);
  ix.count_ = count;
  ix.entries_.reserve(map.size());
  double pos = 0;
  std::uint32_t next = 0;
  for (const auto& [m, info] : map) {
    pos += ix.default_ * double(m - next);
    double size = effective_size(&info, ix.default_);
    ix.entries_.push_back({pos, m, size});
    pos += size;
    next = m + 1;
  }
  return ix;
}

double LineIndex::offset_of(std::uint32_t line) const noexcept {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), line,
                             [](const Entry& e, std::uint32_t l) { return e.line < l; });
  if (it != entries_.end() && it->line == line) return it->start;
  if (it == entries_.begin()) return default_ * double(line);
  const Entry& e = *std::prev(it);
  return e.start + e.size + default_ * double(line - e.line - 1);
}

std::uint32_t LineIndex::line_at_offset(double offset) const noexcept {
  if (!(offset > 0)) return 0;
  std::uint32_t last = count_ == 0 ? 0 : count_ - 1;
  auto it = std::upper_bound(entries_.begin(), entries_.end(), offset,
                             [](double o, const Entry& e) { return o < e.start; });
  std::uint32_t next = 0;
  double pos = 0;
  if (it != entries_.begin()) {
    const Entry& e = *std::prev(it);
    double end = e.start + e.size;
    if (offset < end) return std::min(last, e.line);
    if (e.line >= last) return last;
    next = e.line + 1;
    pos = end;
  }
  return geometry_detail::tail_line(count_, next, pos, offset, default_);
}

}  // namespace model::features
