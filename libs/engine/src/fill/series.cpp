// Fill series: an arithmetic, geometric or date series along each row or column of a
// range, from the number in its first cell.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/transaction.h"
#include "fill/fill.h"
#include "model/workbook.h"

namespace engine::fill {

namespace {
namespace series_detail {

using core::value::Value;
using model::cell::Cell;

// At most as many cells as the fill commands write (a whole sheet would exhaust memory).
constexpr std::uint64_t kMaxSeriesCells = 5'000'000;
// More weekdays than the whole calendar holds: such a walk always leaves it.
constexpr double kMaxWeekdays = 3'000'000;

struct Write {
  CellRef at;
  Value value;
  model::style::StyleId style;
};

bool is_weekday(bool d1904, double serial) {
  auto p = core::date::datetime_from_serial(d1904, serial);
  return p && p->weekday >= 1 && p->weekday <= 5;
}

// The day `count` weekdays from `from` (backwards for a negative count); nothing when
// the walk leaves the calendar. Whole weeks are skipped at once: any seven days in a
// row hold five weekdays.
std::optional<double> add_weekdays(bool d1904, double from, double count) {
  if (count == 0) return from;
  double n = std::fabs(count);
  if (!(n <= kMaxWeekdays)) return std::nullopt;
  const double dir = count > 0 ? 1 : -1;
  auto left = static_cast<std::int64_t>(n);
  std::int64_t weeks = (left - 1) / 5;
  double day = from + dir * 7.0 * double(weeks);
  left -= weeks * 5;
  if (!core::date::datetime_from_serial(d1904, day)) return std::nullopt;
  while (left > 0) {
    day += dir;
    if (!core::date::datetime_from_serial(d1904, day)) return std::nullopt;
    if (is_weekday(d1904, day)) --left;
  }
  return day;
}

// The whole-number part of a step as a month count; nothing when it does not fit.
std::optional<std::int64_t> whole(double step) {
  double t = std::trunc(step);
  if (!std::isfinite(t) || std::fabs(t) >= 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::optional<double> months_from(core::date::DateSystem system, double x0, std::uint64_t i, double step,
                                  std::int64_t per) {
  auto t = whole(step);
  std::int64_t months;
  if (!t || __builtin_mul_overflow(static_cast<std::int64_t>(i), *t, &months) ||
      __builtin_mul_overflow(months, per, &months))
    return std::nullopt;
  return add_months_clamped(system, months, x0);
}

}  // namespace series_detail
}  // namespace

std::expected<void, EngineError> series(cmd::Ctx& ctx, const SeriesRequest& rq) {
  using namespace series_detail;
  const auto* sheet = ctx.workbook.sheet(rq.sheet);
  if (!sheet) return {};
  const RangeRef r = rq.range;
  const std::uint64_t n = rq.by_rows ? r.cols() : r.rows();
  if (n <= 1) return {};
  const auto system = ctx.workbook.date_system;
  const bool d1904 = system == core::date::DateSystem::D1904;
  std::vector<Write> writes;
  const std::uint32_t first_line = rq.by_rows ? r.start.row : r.start.col;
  const std::uint32_t last_line = rq.by_rows ? r.end.row : r.end.col;
  std::uint64_t starts = 0;
  for (std::uint32_t l = first_line;; ++l) {
    starts += sheet->value(rq.by_rows ? CellRef{l, r.start.col} : CellRef{r.start.row, l}).is_number();
    if (l == last_line) break;
  }
  if (starts * (n - 1) > kMaxSeriesCells) return std::unexpected(EngineError::invalid_params("edit.fillSeries", "range too large"));
  for (std::uint32_t l = first_line;; ++l) {
    const CellRef start = rq.by_rows ? CellRef{l, r.start.col} : CellRef{r.start.row, l};
    const Value first = sheet->value(start);
    if (first.is_number()) {
      const double x0 = first.as_number();
      const auto style = sheet->style_id(start);
      double v = x0;
      for (std::uint64_t i = 1; i < n; ++i) {
        double next;
        if (rq.type == "growth") {
          next = v * rq.step;
        } else if (rq.type == "date" && core::date::datetime_from_serial(d1904, v)) {
          if (rq.date_unit == "year" || rq.date_unit == "month") {
            auto m = months_from(system, x0, i, rq.step, rq.date_unit == "year" ? 12 : 1);
            next = m.value_or(v);
          } else if (rq.date_unit == "weekday") {
            auto day = add_weekdays(d1904, v, std::trunc(rq.step));
            if (!day) break;  // the walk left the calendar: the line ends at the last date
            next = *day;
          } else {
            next = v + rq.step;
          }
        } else {
          next = v + rq.step;
        }
        if (rq.stop && ((rq.step >= 0 && next > *rq.stop) || (rq.step < 0 && next < *rq.stop))) break;
        double shown = round15(next);
        Value out = std::isfinite(shown) ? Value(shown == 0 ? 0.0 : shown) : Value(core::value::CellError::Num);
        std::uint32_t off = static_cast<std::uint32_t>(i);
        writes.push_back({rq.by_rows ? CellRef{l, r.start.col + off} : CellRef{r.start.row + off, l}, std::move(out), style});
        v = next;
      }
    }
    if (l == last_line) break;
  }
  if (writes.empty()) return {};
  auto s = ctx.sheet_mut(rq.sheet);
  if (!s) return std::unexpected(s.error());
  // Column series come column by column; the writer wants row order.
  auto before = [](const Write& a, const Write& b) { return a.at < b.at; };
  if (!std::is_sorted(writes.begin(), writes.end(), before)) std::sort(writes.begin(), writes.end(), before);
  ctx.changed.reserve(ctx.changed.size() + writes.size());
  BandWriter out(**s, false);
  for (Write& w : writes) {
    out.put(w.at, Cell(std::move(w.value), {}, w.style));
    ctx.changed.emplace_back(rq.sheet, w.at);
  }
  out.flush();
  return {};
}

}  // namespace engine::fill
