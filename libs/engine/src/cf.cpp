/*
 * Works out how conditional formats change the look of one cell. The cell's rules are walked in
 * priority order and folded into one CfLook: a merged style plus at most one scale colour, one bar
 * and one icon. Rule formulas are shifted from the first range's top-left cell to the cell at hand
 * before they are evaluated. Rules that weigh a cell against its range use statistics gathered
 * once per rule and kept in the cache. A chosen icon is then turned into a shape and a colour as a
 * separate step.
 */
#include "engine/cf.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/date.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/session.h"
#include "formula/adjust.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/workbook.h"

namespace engine::cf {

namespace {
namespace cf_detail {

using core::value::Value;
using model::features::CfRule;
using model::features::CfValueKind;
namespace rule = model::features::cf_rule;

// Caps the cells read for each range of a rule, so a format over a huge used area costs a bounded
// scan. Cells are counted row by row, and those past the cap stay out of the statistics.
constexpr std::uint64_t kVisitLimit = 2'000'000;

// An error reads as its literal, so text rules and duplicate counts can match it like text. A
// value with no text form becomes the empty string.
std::string text_of(const Value& v) {
  if (v.is_error()) return std::string(core::value::error_literal(v.as_error()));
  auto t = v.to_text();
  return t ? t->str() : std::string();
}

Value eval_at(const model::workbook::Workbook& wb, std::size_t sheet, CellRef cell, std::string_view formula) {
  return calc::recalc::evaluate(wb, sheet, cell, formula);
}

// A colour that does not resolve against the theme takes the caller's fallback, so each use names
// its own default.
Rgb rgb_of(const model::style::Color& c, const model::style::Theme& theme, Rgb automatic) {
  auto r = c.resolve(theme);
  if (!r) return automatic;
  return Rgb{r->r, r->g, r->b};
}

// Today's serial in the workbook's date system (UTC).
double today_serial(bool d1904) {
  using namespace std::chrono;
  auto now = system_clock::now();
  // A clock reading before the 1970 epoch falls back to a fixed serial, and so does a date that
  // serial_from_ymd rejects, so callers get a number either way.
  if (now < system_clock::time_point{}) return 46302;
  auto days = floor<std::chrono::days>(now);
  year_month_day ymd{days};
  return core::date::serial_from_ymd(d1904, int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())).value_or(46302);
}

// Compares whole days, so the time part of x is dropped first. Weeks start on the day whose
// weekday number is 0: with today at 1000 and wd at 3, week is 997, thisWeek covers 997 to 1003,
// lastWeek 990 to 996 and nextWeek 1004 to 1010.
bool in_period(std::string_view period, double x, bool d1904) {
  double today = today_serial(d1904);
  std::int64_t y = 2026, m = 1, wd = 0;
  if (auto p = core::date::datetime_from_serial(d1904, today)) y = p->year, m = p->month, wd = p->weekday;
  double d = std::floor(x);
  double week = today - static_cast<double>(wd);
  if (period == "today") return d == today;
  if (period == "yesterday") return d == today - 1;
  if (period == "tomorrow") return d == today + 1;
  // Seven days with today included: for 1000 that is 994 to 1000.
  if (period == "last7Days") return today - 7 < d && d <= today;
  if (period == "thisWeek") return week <= d && d < week + 7;
  if (period == "lastWeek") return week - 7 <= d && d < week;
  if (period == "nextWeek") return week + 7 <= d && d < week + 14;
  // The value 2 marks a period name that is not known, and such a rule matches nothing.
  int shift = period == "thisMonth" ? 0 : period == "lastMonth" ? -1 : period == "nextMonth" ? 1 : 2;
  if (shift == 2) return false;
  std::int64_t ty = y, tm = m + shift;
  // Steps over the year's end: lastMonth in January gives month 0, which becomes month 12 of the
  // year before.
  if (tm < 1) tm = 12, --ty;
  if (tm > 12) tm = 1, ++ty;
  auto p = core::date::datetime_from_serial(d1904, d);
  return p && p->year == ty && p->month == tm;
}

// Later matching style rules only fill what the first left unset.
void combine(model::style::Style& into, const model::style::Style& s) {
  using model::style::BorderStyle;
  using model::style::PatternType;
  using model::style::Underline;
  // The fill is taken over whole or not at all, so a pattern from one rule never mixes with
  // colours from another.
  if (into.fill.pattern == PatternType::None) into.fill = s.fill;
  if (into.font.color.is_auto()) into.font.color = s.font.color;
  // A flag that is off counts as unset, so a later rule can turn it on but none can turn it off
  // again.
  into.font.bold = into.font.bold || s.font.bold;
  into.font.italic = into.font.italic || s.font.italic;
  into.font.strike = into.font.strike || s.font.strike;
  if (into.font.underline == Underline::None) into.font.underline = s.font.underline;
  // Each side is filled by itself, so one rule may give the left border and a later one the
  // bottom.
  auto& b = into.borders;
  const auto& o = s.borders;
  for (auto [mine, theirs] : {std::pair{&b.left, &o.left}, {&b.right, &o.right}, {&b.top, &o.top}, {&b.bottom, &o.bottom},
                              {&b.diag_down, &o.diag_down}, {&b.diag_up, &o.diag_up}})
    if (mine->style == BorderStyle::None) *mine = *theirs;
  // General stands for no number format set, which lets a later rule supply one.
  if (into.num_fmt.code() == "General") into.num_fmt = s.num_fmt;
}

// The requires test picks, at compile time, the rule kinds that have a style member; the others
// give null. CfCache::look uses the result without a null check, so a kind that sets matched there
// must have a style.
const model::style::Style* style_of(const CfRule& r) {
  return std::visit(
      [](const auto& k) -> const model::style::Style* {
        if constexpr (requires { k.style; })
          return &k.style;
        else
          return nullptr;
      },
      r.v);
}

std::weak_ordering cmp(const Value& a, const Value& b) { return core::value::compare(a, b); }

}  // namespace cf_detail
}  // namespace

// Rewrites a formula written for anchor as it would read at cell. With anchor B2 and cell B5 the
// shift is 3 rows and 0 columns, so a relative A2 becomes A5. If both cells are the same, or the
// formula does not parse, the text comes back unchanged, with any leading equals sign.
std::string relative(std::string_view formula, CellRef anchor, CellRef cell) {
  if (anchor == cell) return std::string(formula);
  std::string_view body = formula;
  while (!body.empty() && body.front() == '=') body.remove_prefix(1);
  auto tree = formula::parser::parse_syntax(body);
  if (!tree) return std::string(formula);
  // The shift can be negative, as a later range may start above or left of the anchor, so the
  // subtraction is done in signed 64-bit numbers.
  auto moved = formula::adjust::shift_relative(*tree, std::int64_t(cell.row) - anchor.row,
                                               std::int64_t(cell.col) - anchor.col);
  return formula::printer::print(moved);
}

// Turns one bound of a colour scale, data bar or icon set into a number, either from the rule's
// statistics or by evaluating a formula at the cell.
double threshold(const model::workbook::Workbook& wb, std::size_t sheet, CellRef cell, const RuleStats& stats,
                 const model::features::CfValueKind& kind) {
  const auto& n = stats.numbers;
  // Relies on stats_for having sorted the numbers, which puts the smallest first and the largest
  // last. Without numbers both ends are 0.
  double lo = n.empty() ? 0 : n.front(), hi = n.empty() ? 0 : n.back();
  return std::visit(
      [&](const auto& k) -> double {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, model::features::CfValueKind::Min>) {
          return lo;
        } else if constexpr (std::is_same_v<K, model::features::CfValueKind::Max>) {
          return hi;
        } else if constexpr (std::is_same_v<K, model::features::CfValueKind::Number>) {
          return k.value;
        } else if constexpr (std::is_same_v<K, model::features::CfValueKind::Percent>) {
          // A share of the span between the ends, not of the count: from 10 to 50, 25 percent
          // gives 20.
          return lo + (hi - lo) * k.value / 100.0;
        } else if constexpr (std::is_same_v<K, model::features::CfValueKind::Percentile>) {
          if (n.empty()) return 0.0;
          double q = std::clamp(k.value / 100.0, 0.0, 1.0);
          // The percentile falls between two sorted neighbours and is interpolated. For 10, 20,
          // 40, 80 and the 50th, pos is 1.5, so the result is halfway from 20 to 40, which is 30.
          // The clamp on q keeps both indexes inside the list.
          double pos = q * double(n.size() - 1);
          auto i = static_cast<std::size_t>(std::floor(pos));
          auto j = static_cast<std::size_t>(std::ceil(pos));
          return n[i] + (n[j] - n[i]) * (pos - std::floor(pos));
        } else {
          core::value::Value v = cf_detail::eval_at(wb, sheet, cell, k.value);
          // An array result counts through its first element, and an empty array as an empty
          // value, which ends up as 0.
          if (v.is_array()) v = v.as_array().size() ? v.as_array().data()[0] : core::value::Value();
          if (v.is_number()) return v.as_number();
          if (v.is_bool()) return v.as_bool() ? 1.0 : 0.0;
          // Text that reads as a number or date counts with that value; other text gives 0.
          if (v.is_text()) {
            auto p = core::parse::parse_numeric(core::text::trim(v.as_text()), wb.date_system == core::date::DateSystem::D1904);
            return p ? p->value : 0.0;
          }
          return 0.0;
        }
      },
      kind.v);
}

// Computes a rule's statistics on the first request and serves them from stats_ afterwards. The
// key is the rule's index alone, so the entries hold for one sheet and for one state of its cells
// and rules.
const RuleStats& CfCache::stats_for(const model::workbook::Workbook& wb, std::size_t sheet_index, std::size_t index) {
  auto it = stats_.find(index);
  if (it != stats_.end()) return it->second;
  RuleStats st;
  const auto& sheet = *wb.sheets[sheet_index];
  auto used = sheet.used_range();
  for (const auto& r : sheet.cond_formats[index].ranges) {
    // A sheet with no used range has nothing to count, so the statistics stay empty.
    if (!used) break;
    // Cuts the range to the used area, so a format on whole columns does not walk empty rows. A
    // range from row 5 to the sheet's end, with rows 0 to 9 in use, is read from 5 to 9.
    core::addr::RangeRef cut{{std::max(r.start.row, used->start.row), std::max(r.start.col, used->start.col)},
                             {std::min(r.end.row, used->end.row), std::min(r.end.col, used->end.col)}};
    // The range and the used area do not meet, which shows as a start beyond the end.
    if (cut.start.row > cut.end.row || cut.start.col > cut.end.col) continue;
    std::uint64_t visited = 0;
    for (std::uint32_t row = cut.start.row; row <= cut.end.row && visited < cf_detail::kVisitLimit; ++row)
      for (std::uint32_t col = cut.start.col; col <= cut.end.col && visited < cf_detail::kVisitLimit; ++col) {
        ++visited;
        core::value::Value v = sheet.value({row, col}).scalar();
        if (v.is_empty()) continue;
        if (v.is_number()) st.numbers.push_back(v.as_number());
        // The key must be built just as look builds its lower-case text, or the Duplicate and
        // Unique lookups miss. Empty cells were skipped above and have no count.
        ++st.counts[core::text::to_lower(cf_detail::text_of(v))];
      }
  }
  std::sort(st.numbers.begin(), st.numbers.end());
  // At least 1, so a range without numbers does not divide by zero and gets a mean of 0.
  double m = std::max<double>(double(st.numbers.size()), 1.0);
  double sum = 0;
  for (double x : st.numbers) sum += x;
  st.mean = sum / m;
  double sq = 0;
  for (double x : st.numbers) sq += (x - st.mean) * (x - st.mean);
  // Divides by the full count, not by one less: 2, 4, 4, 4, 5, 5, 7, 9 has mean 5, squares summing
  // to 32, and deviation 2.
  st.deviation = st.numbers.empty() ? 0 : std::sqrt(sq / m);
  return stats_.emplace(index, std::move(st)).first->second;
}

// Style rules set matched and are merged after the visit. Scale, bar and icon rules write to look
// directly and leave matched unset. The result is nullopt when no rule had an effect.
std::optional<CfLook> CfCache::look(const model::workbook::Workbook& wb, std::size_t sheet_index, std::uint32_t row,
                                    std::uint32_t col) {
  using namespace cf_detail;
  const auto* sheet = wb.sheet(sheet_index);
  if (!sheet || sheet->cond_formats.empty()) return std::nullopt;
  CellRef cell{row, col};
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < sheet->cond_formats.size(); ++i) {
    const auto& ranges = sheet->cond_formats[i].ranges;
    if (std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r.contains(cell); })) order.push_back(i);
  }
  if (order.empty()) return std::nullopt;
  // Must be stable: rules of equal priority keep their order in cond_formats, and as the earlier
  // rule wins each property, that order can be seen in the result.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return sheet->cond_formats[a].priority < sheet->cond_formats[b].priority;
  });

  const bool d1904 = wb.date_system == core::date::DateSystem::D1904;
  const Value v = sheet->value(cell).scalar();
  const std::string text = text_of(v);
  const std::string lower = core::text::to_lower(text);
  const bool num = v.is_number();
  const double x = num ? v.as_number() : 0;
  CfLook look;
  bool any = false;

  for (std::size_t index : order) {
    const auto& cf = sheet->cond_formats[index];
    const RuleStats& st = stats_for(wb, sheet_index, index);
    // Formulas are relative to the start of the first range, even when the cell lies in another
    // range of the rule.
    CellRef anchor = cf.ranges.empty() ? cell : cf.ranges.front().start;
    auto formula_at = [&](std::string_view f) { return eval_at(wb, sheet_index, cell, relative(f, anchor, cell)); };
    // Both sides are lower-cased, so case does not count. An empty t is found in every text.
    auto contains = [&](std::string_view t) { return lower.find(core::text::to_lower(t)) != std::string::npos; };

    std::optional<bool> matched;  // set for style rules
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, rule::CellIs>) {
            // Without this, an error would satisfy NotEqual or NotBetween; here it fails every
            // comparison.
            if (v.is_error()) {
              matched = false;
              return;
            }
            Value a = formula_at(k.a);
            Value b = k.b ? formula_at(*k.b) : Value();
            using Op = model::features::CfOperator;
            // The bounds may come in either order: with 10 and 5, a cell of 7 still lies between.
            // Both ends count as inside.
            auto between = [&] {
              const Value& lo = cmp(a, b) <= 0 ? a : b;
              const Value& hi = cmp(a, b) <= 0 ? b : a;
              return cmp(lo, v) <= 0 && cmp(v, hi) <= 0;
            };
            switch (k.op) {
              case Op::Equal: matched = cmp(v, a) == 0; break;
              case Op::NotEqual: matched = cmp(v, a) != 0; break;
              case Op::Greater: matched = cmp(v, a) > 0; break;
              case Op::Less: matched = cmp(v, a) < 0; break;
              case Op::GreaterOrEqual: matched = !(cmp(v, a) < 0); break;
              case Op::LessOrEqual: matched = !(cmp(v, a) > 0); break;
              case Op::Between: matched = between(); break;
              case Op::NotBetween: matched = !between(); break;
            }
          } else if constexpr (std::is_same_v<K, rule::Expression>) {
            // A result that cannot be read as true or false counts as no match.
            auto b = formula_at(k.formula).scalar().to_bool();
            matched = b && *b;
          } else if constexpr (std::is_same_v<K, rule::ContainsText>) {
            matched = contains(k.text);
          } else if constexpr (std::is_same_v<K, rule::NotContainsText>) {
            matched = !contains(k.text);
          } else if constexpr (std::is_same_v<K, rule::BeginsWith>) {
            matched = lower.starts_with(core::text::to_lower(k.text));
          } else if constexpr (std::is_same_v<K, rule::EndsWith>) {
            matched = lower.ends_with(core::text::to_lower(k.text));
          } else if constexpr (std::is_same_v<K, rule::Blanks>) {
            // Text that trims to nothing counts as blank, so a cell holding just spaces matches
            // too.
            matched = v.is_empty() || core::text::trim(text).empty();
          } else if constexpr (std::is_same_v<K, rule::NoBlanks>) {
            matched = !v.is_empty() && !core::text::trim(text).empty();
          } else if constexpr (std::is_same_v<K, rule::Errors>) {
            matched = v.is_error();
          } else if constexpr (std::is_same_v<K, rule::NoErrors>) {
            matched = !v.is_error();
          } else if constexpr (std::is_same_v<K, rule::Duplicate> || std::is_same_v<K, rule::Unique>) {
            auto it = st.counts.find(lower);
            // A text missing from the counts, as for a cell past the visit limit, gets 0 and is
            // neither duplicate nor unique.
            std::uint64_t n = it == st.counts.end() ? 0 : it->second;
            matched = !v.is_empty() && (std::is_same_v<K, rule::Duplicate> ? n >= 2 : n == 1);
          } else if constexpr (std::is_same_v<K, rule::Top10>) {
            const auto& ns = st.numbers;
            if (!num || ns.empty()) {
              matched = false;
              return;
            }
            std::uint64_t n = ns.size();
            // A percentage is rounded down but gives at least one: 10 percent of 25 numbers is 2,
            // and of 5 numbers is 1.
            std::uint64_t k2 = k.percent ? std::max<std::uint64_t>(std::uint64_t(std::floor(double(n) * k.rank / 100.0)), 1)
                                         : k.rank;
            // The count is held between 1 and n, which keeps both indexes below inside the list.
            if (k2 == 0) k2 = 1;
            k2 = std::min(k2, n);
            // Compares with the value at the cut, so ties all match: in 1, 5, 5, 9 the top 2 cut
            // at 5 and three cells match.
            matched = k.bottom ? x <= ns[k2 - 1] : x >= ns[n - k2];
          } else if constexpr (std::is_same_v<K, rule::AboveAverage>) {
            if (!num) {
              matched = false;
              return;
            }
            // With mean 5, deviation 2 and std_dev 1, the rule for above starts beyond 7; a cell
            // of exactly 7 matches just when equal is set.
            double t = k.below ? st.mean - k.std_dev * st.deviation : st.mean + k.std_dev * st.deviation;
            matched = (k.below ? x < t : x > t) || (k.equal && x == t);
          } else if constexpr (std::is_same_v<K, rule::TimePeriod>) {
            matched = num && in_period(k.period, x, d1904);
          } else if constexpr (std::is_same_v<K, rule::ColorScale>) {
            // The first colour scale in priority order wins; later ones leave its colour alone.
            if (!num || look.scale) return;
            Rgb white{255, 255, 255};
            std::vector<std::pair<double, Rgb>> stops;
            for (const auto& [kind, color] : k.stops)
              stops.emplace_back(threshold(wb, sheet_index, cell, st, kind), rgb_of(color, wb.theme, white));
            Rgb out = white;
            auto blend = [](Rgb a, Rgb b, double t) {
              // Values outside the stops take the colour of the nearest end.
              t = std::clamp(t, 0.0, 1.0);
              auto ch = [&](std::uint8_t p, std::uint8_t q) {
                return static_cast<std::uint8_t>(std::min(255.0, std::round(p + t * (double(q) - p))));
              };
              return Rgb{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b)};
            };
            // Two stops at the same value would divide by zero, so the caller names the answer.
            // With three stops all at 5, a cell of 5 takes the first colour and a cell of 6 the
            // last.
            auto frac = [&](double lo, double hi, double other) { return hi > lo ? (x - lo) / (hi - lo) : other; };
            if (stops.size() == 2) {
              out = blend(stops[0].second, stops[1].second, frac(stops[0].first, stops[1].first, 0));
            } else if (stops.size() == 3) {
              if (x <= stops[1].first)
                out = blend(stops[0].second, stops[1].second, frac(stops[0].first, stops[1].first, 0));
              else
                out = blend(stops[1].second, stops[2].second, frac(stops[1].first, stops[2].first, 1));
            }
            look.scale = out;
            any = true;
          } else if constexpr (std::is_same_v<K, rule::DataBar>) {
            if (!num || look.bar) return;
            double lo = threshold(wb, sheet_index, cell, st, k.min), hi = threshold(wb, sheet_index, cell, st, k.max);
            // With a positive minimum the bar is measured from 0. For bounds 20 and 100, a cell of
            // 60 gives f = 0.6 and a length of 0.64.
            double base = lo > 0 ? 0 : lo;
            double f = base < hi ? std::clamp((x - base) / (hi - base), 0.0, 1.0) : 1.0;
            // A bar above zero starts at a tenth of the full length, so small values stay visible.
            float len = f > 0 ? 0.9f * static_cast<float>(f) + 0.1f : 0.0f;
            look.bar = Bar{len, rgb_of(k.color, wb.theme, Rgb{99, 142, 198}), k.gradient};
            if (!k.show_value) look.hide_value = true;
            any = true;
          } else if constexpr (std::is_same_v<K, rule::IconSet>) {
            if (!num || look.icon) return;
            std::size_t n = 3;
            // The leading digit of the set's name gives the number of icons, held to 3 to 5;
            // without a digit it is 3.
            if (!k.set.empty() && k.set.front() >= '0' && k.set.front() <= '9')
              n = std::clamp<std::size_t>(std::size_t(k.set.front() - '0'), 3, 5);
            // n icons need n - 1 bounds. A full list loses its first entry, since a cell below all
            // the other bounds gets icon 0 anyway.
            std::vector<CfValueKind> bounds;
            if (k.thresholds.size() == n)
              bounds.assign(k.thresholds.begin() + 1, k.thresholds.end());
            else if (k.thresholds.size() == n - 1)
              bounds = k.thresholds;
            else {
              // Neither length fits the set, so the set's default bounds replace the rule's own.
              auto d = model::features::default_icon_thresholds(k.set);
              bounds.assign(d.begin() + 1, d.end());
            }
            std::size_t count = 0;
            for (const auto& b : bounds)
              if (x >= threshold(wb, sheet_index, cell, st, b)) ++count;
            // The number of bounds reached is the icon's index. With bounds 33 and 67, a cell of
            // 80 reaches both and gets icon 2, or icon 0 when reversed.
            std::size_t idx = k.reverse ? (count >= n - 1 ? 0 : n - 1 - count) : std::min(count, n - 1);
            look.icon = Icon{k.set, static_cast<std::uint32_t>(idx)};
            if (!k.show_value) look.hide_value = true;
            any = true;
          }
        },
        cf.rule.v);
    if (matched && *matched) {
      const auto* s = style_of(cf.rule);
      // The first match gives its whole style; later ones go through combine and fill just the
      // gaps.
      if (!look.combined_style)
        look.combined_style = *s;
      else
        combine(*look.combined_style, *s);
      any = true;
      // Stops the walk for all later rules, scales, bars and icons included. It is reached just by
      // a style rule that matched.
      if (cf.stop_if_true) break;
    }
  }
  if (!any) return std::nullopt;
  return look;
}

IconShape icon_shape(const Icon& icon) {
  std::size_t n = 3;
  // The count must be read as look reads it, because the index was chosen against that n.
  if (!icon.set.empty() && icon.set.front() >= '0' && icon.set.front() <= '9')
    n = std::clamp<std::size_t>(static_cast<std::size_t>(icon.set.front() - '0'), 3, 5);
  IconShape out;
  if (n == 3) {
    switch (icon.index) {
      case 0: out.color = {0xD1, 0x3B, 0x2F}; break;
      case 1: out.color = {0xF2, 0xB8, 0x2E}; break;
      case 2: out.color = {0x2E, 0x9E, 0x4F}; break;
      // An index beyond the set gets grey.
      default: out.color = {0xA0, 0xA0, 0xA0}; break;
    }
  } else {
    // From red at the lowest icon to green at the highest.
    const double t = static_cast<double>(icon.index) / static_cast<double>(n - 1);
    // Truncates where the colour scale rounds: the middle of five icons has t = 0.5 and a red of
    // 127.5, which becomes 127. The ends equal the first and last colours of the three-icon sets.
    auto ch = [t](int low, int high) {
      return static_cast<std::uint8_t>(std::min(255.0, std::trunc((1 - t) * low + t * high)));
    };
    out.color = {ch(209, 46), ch(59, 158), ch(47, 79)};
  }
  std::string name = icon.set;
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (name.find("arrow") != std::string::npos) {
    // The highest icon points up, the lowest down and all between sideways.
    out.kind = icon.index + 1 == n ? IconShape::Kind::ArrowUp
               : icon.index == 0   ? IconShape::Kind::ArrowDown
                                   : IconShape::Kind::ArrowSide;
  } else if (name.find("rating") != std::string::npos || name.find("quarter") != std::string::npos) {
    out.kind = IconShape::Kind::Rating;
    // Runs from 0 for the lowest icon to 1 for the highest; index 3 of 5 gives 0.75. Names that
    // fit neither test keep the default kind.
    out.level = static_cast<float>(icon.index) / static_cast<float>(n - 1);
  }
  return out;
}

}  // namespace engine::cf
