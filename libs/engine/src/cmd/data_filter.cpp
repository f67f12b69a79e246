// The AutoFilter: switching it on and off, applying its criteria to the hidden flags of
// its data rows, filtering one column, and the drop-down list of a column.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "cmd/data_parts.h"
#include "cmd/modules.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/display.h"
#include "functions/criteria.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/workbook.h"

namespace engine::cmd::data {

namespace {
namespace filter_detail {

using Json = nlohmann::json;
using core::value::Kind;
using core::value::Value;
using model::features::FilterCriterion;

// The cap counts data rows: with the header at row index 0, the drop-down list reads rows 1 to
// 1,000,000 and nothing below.
constexpr std::uint32_t kMaxListRows = 1'000'000;

// A condition read once: its operand as number, lower-cased text and wildcard flag.
struct Cond {
  std::string op;
  std::string operand;
  // Lower-cased once here so that testing a row only has to lower-case the cell's own text.
  std::string lower;
  std::optional<double> number;
  bool wildcard = false;
};

// The operand is kept in every form a test may need, because whether it is compared as a number or
// as text depends on the kind of each cell, not on the operand alone.
Cond prepare(std::string_view op, std::string_view operand) {
  Cond c;
  c.op = std::string(op);
  c.operand = std::string(operand);
  c.lower = core::text::to_lower(operand);
  // Only the numeric reading is trimmed, so " 10 " equals the number 10 while text comparisons
  // still see the spaces.
  if (auto n = core::parse::parse_numeric(core::text::trim(operand), false)) c.number = n->value;
  c.wildcard = operand.find_first_of("*?") != std::string_view::npos;
  return c;
}

// -1, 0, 1, or 2 for unordered (a comparison with NaN).
int ordering(Kind kind, std::string_view lowered_text, double number, const Cond& c) {
  // Numbers are compared as numbers only if both sides are numeric. A text cell "9" against the
  // operand 10 falls through to the text comparison, where "9" sorts after "10".
  if (kind == Kind::Number && c.number) {
    // NaN gets a value of its own so that =, <, >, <= and >= all fail on it, while <> succeeds
    // because it negates equality.
    if (std::isnan(number) || std::isnan(*c.number)) return 2;
    return number < *c.number ? -1 : number > *c.number ? 1 : 0;
  }
  int r = lowered_text.compare(c.lower);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Both texts must already be lower-cased the same way. The number matters only when kind is
// Number, so callers may pass 0 for other kinds.
bool test(const Cond& c, Kind kind, std::string_view text, std::string_view lowered, double number) {
  if (c.op == "=" || c.op == "<>") {
    // Wildcards replace the comparison altogether, even for numbers: the operand "1*" is matched
    // against the text 12, not its value. The remaining operators take * and ? as ordinary
    // characters.
    bool eq = c.wildcard ? functions::criteria::wildcard_match(c.lower, lowered) : ordering(kind, lowered, number, c) == 0;
    return c.op == "=" ? eq : !eq;
  }
  if (c.op == ">") return ordering(kind, lowered, number, c) == 1;
  if (c.op == "<") return ordering(kind, lowered, number, c) == -1;
  if (c.op == ">=") {
    int o = ordering(kind, lowered, number, c);
    return o == 0 || o == 1;
  }
  if (c.op == "<=") {
    int o = ordering(kind, lowered, number, c);
    return o == 0 || o == -1;
  }
  if (c.op == "beginsWith") return lowered.starts_with(c.lower);
  if (c.op == "endsWith") return lowered.ends_with(c.lower);
  if (c.op == "contains") return lowered.find(c.lower) != std::string_view::npos;
  if (c.op == "notContains") return lowered.find(c.lower) == std::string_view::npos;
  (void)text;
  // An operator that is not recognised accepts the value, so such a criterion hides nothing.
  return true;
}

// A criterion with what it needs read once per application: the Top-10 threshold and
// the column average are computed before the rows are tested.
struct Prepared {
  // Absolute sheet column, already resolved from the criterion's offset within the filter range.
  std::uint32_t col = 0;
  // Points into the AutoFilter given to prepare_all, which must therefore outlive the prepared
  // list and keep its criteria unchanged meanwhile.
  const FilterCriterion* crit = nullptr;
  std::unordered_set<std::string> values;  // ASCII lower-cased
  std::optional<Cond> a, b;
  // Stays unset when the column holds no numbers, and then no row passes the Top-10 test.
  std::optional<double> threshold;
  double average = 0;
};

// A workbook with an empty style table has nothing to look up, so the default style stands in.
const model::style::Style& style_of(const model::workbook::Workbook& wb, const model::sheet::Sheet& s, CellRef at) {
  return wb.styles.size() ? wb.styles.get(s.style_id(at)) : model::style::default_style();
}

// The text a value criterion compares: the grid text of the cell.
std::string display_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& s, CellRef at,
                         const Value& v) {
  // Text in a General cell is taken as it is, which avoids the cost of formatting. When formulas
  // are shown or another number format applies, the display code decides the text.
  if (v.is_text() && !s.show_formulas && style_of(wb, s, at).num_fmt.code() == "General") return std::string(v.as_text());
  return display::cell_text(wb, s, at.row, at.col);
}

// Writes into the caller's buffer so its storage is reused from row to row. Only A to Z change,
// which has to agree with the ASCII lower-casing of the listed values in prepare_all.
void lower_into(std::string& out, std::string_view text) {
  out.assign(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
}

// The value's text without the cell's number format. Errors give their literal, and a value that
// has no text form gives an empty string.
std::string plain_text(const Value& v) {
  if (v.is_error()) return std::string(core::value::error_literal(v.as_error()));
  auto t = v.to_text();
  return t ? t->str() : std::string();
}

// Produces one entry per criterion, in the same order. The first row of the range is the header
// and is left out of the Top-10 and average figures; hidden rows are counted in them, so the
// result does not depend on what other columns have filtered out.
std::vector<Prepared> prepare_all(const model::sheet::Sheet& s, const model::features::AutoFilter& af) {
  const std::uint32_t r0 = af.range.start.row, r1 = af.range.end.row, c0 = af.range.start.col;
  std::vector<Prepared> out;
  for (const auto& [offset, crit] : af.criteria) {
    Prepared p;
    // The sum is made in 64 bits so that a large offset cannot wrap round to a low column; it is
    // then held at the last column of the sheet.
    p.col = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(c0) + offset, core::addr::kLastCol));
    p.crit = &crit;
    if (const auto* v = std::get_if<FilterCriterion::Values>(&crit.v)) {
      for (const auto& t : v->values) p.values.insert(core::text::ascii_lower(t));
    } else if (const auto* c = std::get_if<FilterCriterion::Custom>(&crit.v)) {
      p.a = prepare(c->a.first, c->a.second);
      if (c->b) p.b = prepare(c->b->first, c->b->second);
    } else if (std::holds_alternative<FilterCriterion::Top10>(crit.v) ||
               std::holds_alternative<FilterCriterion::AboveAverage>(crit.v)) {
      std::vector<double> nums;
      for (auto item : s.cells.iter_range(RangeRef{{r0 + 1, p.col}, {r1, p.col}}))
        if (item.cell.value.is_number()) nums.push_back(item.cell.value.as_number());
      // Spilled results live outside the cell store and are added separately, but only where the
      // cell itself is absent or empty, so no row counts twice. The r > r0 condition ends the loop
      // should r wrap past its largest value.
      if (!s.spill_values.empty())
        for (std::uint32_t r = r0 + 1; r <= r1 && r > r0; ++r)
          if (!s.cells.get({r, p.col}) || s.cells.get({r, p.col})->value.is_empty())
            if (auto it = s.spill_values.find({r, p.col}); it != s.spill_values.end() && it->second.is_number())
              nums.push_back(it->second.as_number());
      if (const auto* t = std::get_if<FilterCriterion::Top10>(&crit.v)) {
        if (!nums.empty()) {
          const std::uint64_t n = nums.size();
          // A percentage is rounded up to whole items: 10 percent of 15 numbers is (150 + 99) /
          // 100 = 2.
          std::uint64_t want = t->percent ? (n * t->count + 99) / 100 : t->count;
          // At least one item is kept and never more than there are, so a count of 0 acts as 1 and
          // a count of 10 over 4 numbers acts as 4.
          want = std::clamp<std::uint64_t>(want, 1, n);
          // A partial sort is enough, since only the value at place want is needed. For 5, 3, 3, 1
          // and a count of 2 from the top, the threshold becomes 3.
          auto nth = nums.begin() + static_cast<std::ptrdiff_t>(want - 1);
          if (t->bottom)
            std::nth_element(nums.begin(), nth, nums.end());
          else
            std::nth_element(nums.begin(), nth, nums.end(), std::greater<>());
          p.threshold = *nth;
        }
      } else {
        double sum = 0;
        for (double x : nums) sum += x;
        // The zero for a column without numbers only avoids a division by zero; passes turns down
        // non-numeric cells before it looks at the average.
        p.average = nums.empty() ? 0 : sum / static_cast<double>(nums.size());
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

bool colour_match(const model::style::Color& a, const model::style::Color& b) { return a == b; }

// Tests one row against one criterion. The buffer is scratch space whose contents mean nothing
// between calls, and hidden_now matters only to criteria that are not evaluated here.
bool passes(const model::workbook::Workbook& wb, const model::sheet::Sheet& s, const Prepared& p, std::uint32_t row,
            bool hidden_now, std::string& buf) {
  const CellRef at{row, p.col};
  const Value* vr = s.value_ref(at);
  // A shared empty value stands in for a cell without one, so the tests below need no null check.
  static const Value kEmpty;
  const Value& v = vr ? *vr : kEmpty;
  return std::visit(
      [&](const auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, FilterCriterion::Values>) {
          // Empty cells are decided by the blanks flag alone and are never looked up among the
          // listed texts.
          if (v.is_empty()) return c.blanks;
          // With nothing listed no text can match, so the cost of formatting the cell is saved.
          if (p.values.empty()) return false;
          const bool raw = v.is_text() && !s.show_formulas && style_of(wb, s, at).num_fmt.code() == "General";
          // The temporary display text lives until the end of this statement, which is long enough
          // because lower_into copies it. The view must not be kept beyond that.
          lower_into(buf, raw ? v.as_text() : std::string_view(display_text(wb, s, at, v)));
          if (p.values.contains(buf)) return true;
          if (raw) return false;  // the plain text is the same text
          // A second try with the unformatted text lets a list name either form, so a cell
          // displayed as 50% can also be matched by the text of its underlying number.
          lower_into(buf, plain_text(v));
          return p.values.contains(buf);
        } else if constexpr (std::is_same_v<T, FilterCriterion::Custom>) {
          std::string text = display_text(wb, s, at, v);
          std::string lowered = core::text::to_lower(text);
          // For a non-number the 0 is only a filler: ordering ignores it unless the kind is
          // Number.
          double x = v.is_number() ? v.as_number() : 0;
          bool ra = test(*p.a, v.kind(), text, lowered, x);
          if (!p.b) return ra;
          bool rb = test(*p.b, v.kind(), text, lowered, x);
          return c.and_ ? ra && rb : ra || rb;
        } else if constexpr (std::is_same_v<T, FilterCriterion::Top10>) {
          if (!v.is_number() || !p.threshold) return false;
          // The comparison includes the threshold, so ties all pass: with 5, 3, 3, 1 and a count
          // of 2, three rows remain.
          return c.bottom ? v.as_number() <= *p.threshold : v.as_number() >= *p.threshold;
        } else if constexpr (std::is_same_v<T, FilterCriterion::AboveAverage>) {
          if (!v.is_number()) return false;
          // Both directions are strict, so a value equal to the average passes neither.
          return c.value ? v.as_number() > p.average : v.as_number() < p.average;
        } else if constexpr (std::is_same_v<T, FilterCriterion::FillColor>) {
          return colour_match(style_of(wb, s, at).fill.fg, c.value);
        } else if constexpr (std::is_same_v<T, FilterCriterion::FontColor>) {
          return colour_match(style_of(wb, s, at).font.color, c.value);
        } else {
          // Any other kind of criterion leaves the row as it is: a hidden row fails and stays
          // hidden, a visible one passes and stays visible.
          return !hidden_now;
        }
      },
      p.crit->v);
}

// Rows of a collapsed outline group stay hidden when a filter lets go of them.
class Collapsed {
 public:
  explicit Collapsed(const model::features::LineMap& rows) : rows_(rows) {}
  // Finds the unbroken stretch of rows around this one whose outline level is at least as deep,
  // then looks for the collapsed mark on the row just below or just above it. With rows 3 to 5 at
  // level 1 and the mark on row 6, a query for row 4 finds 3 to 5 and answers true.
  bool holds(std::uint32_t row) {
    const model::features::LineInfo* info = rows_.find(row);
    if (!info || info->outline == 0) return false;
    const std::uint8_t level = info->outline;
    // Neighbouring rows usually share a group, so the last stretch is remembered and searched for
    // again only when the level or the stretch changes. This relies on outline levels staying the
    // same while the object is in use.
    if (!(level == level_ && row >= start_ && row <= end_)) {
      level_ = level;
      start_ = end_ = row;
      while (start_ > 0 && at_least(start_ - 1, level)) --start_;
      while (end_ < core::addr::kLastRow && at_least(end_ + 1, level)) ++end_;
    }
    return collapsed(end_ + 1) || (start_ > 0 && collapsed(start_ - 1));
  }

 private:
  bool at_least(std::uint32_t row, std::uint8_t level) const {
    const model::features::LineInfo* info = rows_.find(row);
    return info && info->outline >= level;
  }
  bool collapsed(std::uint32_t row) const {
    const model::features::LineInfo* info = rows_.find(row);
    return info && info->collapsed;
  }
  // Held by reference, so the row map must outlive this object.
  const model::features::LineMap& rows_;
  // Level 0 marks the cache as unfilled; it cannot match a query, because holds returns early for
  // rows without an outline level.
  std::uint8_t level_ = 0;
  std::uint32_t start_ = 0, end_ = 0;
};

// Shows the data rows a table's filter hid; rows hidden by hand outside them and rows
// of collapsed groups stay hidden.
void release_rows(Ctx& ctx, std::size_t sheet_index, model::sheet::Sheet& s, std::uint32_t first, std::uint32_t last) {
  // A table with no data rows arrives here with first beyond last.
  if (first > last) return;
  Collapsed groups(s.rows);
  // The spans are collected first and written afterwards, so neither the walk over the runs nor
  // the group lookups see a map that is being changed.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> shown;  // spans of rows to show
  for (auto it = s.rows.lower_bound(first); it != s.rows.end() && it->first <= last; ++it) {
    if (!it->second.info.hidden) continue;
    const std::uint32_t to = std::min(it->second.last, last);
    // A run of rows can reach beyond the requested range at either end, so it is cut to first and
    // last. Each row is then checked on its own, since part of a run may belong to a collapsed
    // group.
    for (std::uint32_t r = std::max(it->first, first);; ++r) {
      if (!groups.holds(r)) {
        if (!shown.empty() && shown.back().second + 1 == r) shown.back().second = r;
        else shown.emplace_back(r, r);
      }
      if (r == to) break;
    }
  }
  for (const auto& [a, b] : shown)
    s.rows.update(a, b, [](model::features::LineInfo& i) { i.hidden = false; }, model::features::LineMap::Gaps::Skip,
                  true);
  // One span is reported, from the first row shown to the last, and it may include rows in between
  // that did not change.
  if (!shown.empty()) ctx.visibility.emplace_back(sheet_index, shown.front().first, shown.back().second);
}

// Shows every row of the sheet, the AutoFilter gone: rows hidden by hand and rows of
// collapsed groups come back too. Records left at the defaults go.
void show_every_row(Ctx& ctx, std::size_t sheet_index, model::sheet::Sheet& s) {
  // Finds the outermost hidden rows so that a single update covers them all; visible rows in
  // between are unaffected by clearing a flag they do not have.
  std::optional<std::uint32_t> first;
  std::uint32_t last = 0;
  for (const auto& [start, run] : s.rows) {
    if (!run.info.hidden) continue;
    if (!first) first = start;
    last = run.last;
  }
  // With nothing hidden, neither the rows nor the visibility list is touched.
  if (!first) return;
  s.rows.update(*first, last, [](model::features::LineInfo& i) { i.hidden = false; },
                model::features::LineMap::Gaps::Skip, true);
  ctx.visibility.emplace_back(sheet_index, *first, last);
}

// The range data.filter puts an AutoFilter on.
std::expected<RangeRef, EngineError> new_filter_range(const Session& session, const Json& params) {
  auto range = data_range(session, params);
  if (!range) return range;
  const bool given = params.is_object() && params.contains("range");
  // If no range was passed and the one found is a single row, that row is taken as the header and
  // extended down to the bottom of the data region around its first cell. Its columns stay as they
  // were: a header over A1:C1 with data down to row 20 becomes A1:C20.
  if (!given && range->start.row == range->end.row) {
    const DocState& doc = session.docs[session.active];
    if (const auto* s = doc.workbook->sheet(doc.workbook->active_sheet)) {
      RangeRef region = selection::current_region(*s, range->start.row, range->start.col);
      if (region.end.row > range->start.row) range->end.row = region.end.row;
    }
  }
  return range;
}

// Counts hidden rows over the whole sheet, whatever hid them. Runs are inclusive, so 4 to 6 adds
// 3.
std::size_t hidden_count(const model::sheet::Sheet& s) {
  std::uint64_t n = 0;
  for (const auto& [first, run] : s.rows)
    if (run.info.hidden) n += std::uint64_t(run.last) - first + 1;
  return static_cast<std::size_t>(n);
}

// The criterion data.filterBy builds from its parameters; nothing removes the column's.
std::optional<FilterCriterion> criterion_of(const Json& params) {
  // The parameters are tried in a fixed order: clear, values, custom, top, aboveAverage. The first
  // one present decides and the rest are ignored; clear counts only when it is true.
  if (bool_param(params, "clear") == std::optional<bool>(true)) return std::nullopt;
  if (params.contains("values") && params["values"].is_array()) {
    FilterCriterion::Values v;
    for (const Json& e : params["values"]) v.values.push_back(edit::json_to_input(e));
    v.blanks = bool_param(params, "blanks").value_or(false);
    return FilterCriterion{std::move(v)};
  }
  if (params.contains("custom")) {
    const Json& c = params["custom"];
    // A missing operand becomes an empty string rather than an error.
    auto input = [&](std::string_view key) {
      return c.is_object() && c.contains(key) ? edit::json_to_input(c[key]) : std::string();
    };
    FilterCriterion::Custom out;
    // The operator defaults to equality. A second condition exists only if op2 is given, and the
    // two are joined by "and" unless the caller says otherwise.
    out.a = {std::string(str_param(c, "op").value_or("=")), input("value")};
    if (auto op2 = str_param(c, "op2")) out.b = std::pair{std::string(*op2), input("value2")};
    out.and_ = bool_param(c, "and").value_or(true);
    return FilterCriterion{std::move(out)};
  }
  if (params.contains("top")) {
    const Json& t = params["top"];
    FilterCriterion::Top10 out;
    // Ten is the count used when none is given, or when the one given is negative, fractional or
    // not a number. Larger counts are capped to what 32 bits can hold.
    out.count = 10;
    if (t.is_object() && t.contains("count")) {
      const Json& n = t["count"];
      if (n.is_number_unsigned() || (n.is_number_integer() && n.get<std::int64_t>() >= 0))
        out.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(n.get<std::uint64_t>(), 0xFFFFFFFFu));
    }
    out.bottom = bool_param(t, "bottom").value_or(false);
    out.percent = bool_param(t, "percent").value_or(false);
    return FilterCriterion{out};
  }
  if (auto above = bool_param(params, "aboveAverage")) return FilterCriterion{FilterCriterion::AboveAverage{*above}};
  return std::nullopt;
}

}  // namespace filter_detail
}  // namespace

// Runs a single value through the same preparation and test as the Custom criterion, so both give
// the same verdict. The operand is read again on each call.
bool custom_ok(core::value::Kind kind, std::string_view text, double number, std::string_view op,
               std::string_view operand) {
  auto c = filter_detail::prepare(op, operand);
  return filter_detail::test(c, kind, text, core::text::to_lower(text), number);
}

namespace {

// A table's filter as an AutoFilter over its header and data rows (no totals row).
model::features::AutoFilter table_filter(const model::features::Table& t) {
  // The result holds copies of the range and the criteria, so it does not follow later changes to
  // the table. The totals row is dropped so that filtering cannot hide it, except where the range
  // is a single row.
  RangeRef r = t.range;
  if (t.totals_row && r.end.row > r.start.row) --r.end.row;
  return {r, t.filter};
}

// Only tables with both a header row and a visible filter button qualify; the name is compared
// without regard to ASCII case.
const model::features::Table* filter_table(const model::sheet::Sheet& s, std::string_view name) {
  for (const auto& t : s.tables)
    if (t.header_row && t.filter_button && core::text::iequals_ascii(t.name, name)) return &t;
  return nullptr;
}

}  // namespace

void apply_filter(Ctx& ctx, std::size_t sheet_index) {
  const auto* cs = ctx.workbook.sheet(sheet_index);
  if (!cs || !cs->autofilter) return;
  apply_rows(ctx, sheet_index, *cs->autofilter);
}

// Brings the hidden flag of each data row in line with the criteria. A row must pass all of them,
// and with no criteria every row passes, which is how clearing a filter brings rows back.
void apply_rows(Ctx& ctx, std::size_t sheet_index, const model::features::AutoFilter& af) {
  using namespace filter_detail;
  auto* s = ctx.workbook.sheet_mut(sheet_index);
  if (!s) return;
  const std::uint32_t r0 = af.range.start.row, r1 = af.range.end.row;
  // The first row of the range is the header, so a range of one row has nothing to filter.
  if (r1 <= r0) return;
  // Thresholds and averages are settled before any row is tested, so they are the same for every
  // row.
  auto prepared = prepare_all(*s, af);
  std::string buf;
  // Deliberately crossed over at the start: lo ends up at or below hi only if at least one row
  // flips.
  std::uint32_t lo = r1, hi = r0;
  // Rows whose hidden flag flips, in spans of one new value; written once all are tested.
  std::vector<model::features::LineMap::Span> flips;  // on: hide
  // The iterator moves forward together with the row number, so the hidden flags are read in one
  // pass instead of by a lookup per row.
  auto it = s->rows.lower_bound(r0 + 1);
  for (std::uint32_t r = r0 + 1;; ++r) {
    while (it != s->rows.end() && it->second.last < r) ++it;
    const bool has = it != s->rows.end() && it->first <= r;
    const bool hidden_now = has && it->second.info.hidden;
    bool pass = true;
    for (const auto& p : prepared)
      if (!passes(ctx.workbook, *s, p, r, hidden_now, buf)) {
        pass = false;
        break;
      }
    // Equality here means a mismatch: the row passes but is hidden, or fails but is visible. Rows
    // already in the right state are not written.
    if (pass == hidden_now) {
      // A row without a record only flips to hidden: it gets a record hiding it.
      if (!flips.empty() && flips.back().last + 1 == r && flips.back().on == !pass) flips.back().last = r;
      else flips.push_back({r, r, !pass});
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
    // Leaving the loop here, before the increment, means r never goes past the last row.
    if (r == r1) break;
  }
  // A row shown again whose record said only that it was hidden keeps no record.
  s->rows.update_spans(flips, [](model::features::LineInfo& i, bool hide) { i.hidden = hide; });
  if (lo <= hi) ctx.visibility.emplace_back(sheet_index, lo, hi);
}

std::vector<std::pair<std::string, bool>> filter_values(const model::workbook::Workbook& wb, std::size_t sheet_index,
                                                        std::uint32_t col) {
  const auto* s = wb.sheet(sheet_index);
  if (!s || !s->autofilter) return {};
  return values_in(wb, *s, *s->autofilter, col);
}

std::vector<std::pair<std::string, bool>> filter_values(const model::workbook::Workbook& wb, std::size_t sheet_index,
                                                        CellRef header) {
  const auto* s = wb.sheet(sheet_index);
  if (!s) return {};
  // The sheet's AutoFilter takes precedence over a table whose header covers the same cell.
  if (heads_autofilter(*s, header)) return values_in(wb, *s, *s->autofilter, header.col);
  if (const auto* t = filter_table_at(*s, header)) return values_in(wb, *s, table_filter(*t), header.col);
  return {};
}

bool heads_autofilter(const model::sheet::Sheet& s, CellRef header) {
  const auto& af = s.autofilter;
  return af && af->range.start.row == header.row && header.col >= af->range.start.col && header.col <= af->range.end.col;
}

// Only header cells count: the row must be the table's first and the column within its range.
const model::features::Table* filter_table_at(const model::sheet::Sheet& s, CellRef header) {
  for (const auto& t : s.tables)
    if (t.header_row && t.filter_button && t.range.start.row == header.row && header.col >= t.range.start.col &&
        header.col <= t.range.end.col)
      return &t;
  return nullptr;
}

// Lists the distinct entries of one column in sorted order, each with whether the present
// criterion lets it through. Hidden rows are read too, so entries that are filtered out can still
// be offered.
std::vector<std::pair<std::string, bool>> values_in(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet,
                                                    const model::features::AutoFilter& af, std::uint32_t col) {
  using namespace filter_detail;
  std::vector<std::pair<std::string, bool>> out;
  const auto* s = &sheet;
  const std::uint32_t r0 = af.range.start.row, c0 = af.range.start.col;
  // The sum is made in 64 bits so that adding the limit to the header row cannot overflow.
  const std::uint32_t r1 = std::min<std::uint64_t>(af.range.end.row, std::uint64_t(r0) + kMaxListRows);
  const std::uint32_t offset = col < c0 ? 0 : col - c0;
  const FilterCriterion::Values* values = nullptr;
  bool other = false;
  for (const auto& [o, crit] : af.criteria)
    if (o == offset) {
      values = std::get_if<FilterCriterion::Values>(&crit.v);
      // If the column has some other kind of criterion, there is no list to compare with and every
      // entry is reported as shown.
      other = !values;
      break;
    }
  using Key = std::tuple<std::uint8_t, std::int64_t, std::string, std::string>;
  // The map both removes duplicates and sorts. The first part of the key puts numbers before text,
  // then booleans, then errors and arrays, with blanks last. The display text is the last part, so
  // equal values that are formatted differently stay separate entries.
  std::map<Key, bool> items;
  for (std::uint32_t r = r0 + 1; r <= r1 && r > r0; ++r) {
    const CellRef at{r, col};
    const Value v = s->value(at);
    std::string text = v.is_empty() ? std::string("(Blanks)") : display::cell_text(wb, *s, r, col);
    Key key;
    switch (v.kind()) {
      case Kind::Number: {
        // Numbers are ordered by their value in millionths, cut to a whole number, so 1.5 becomes
        // 1500000. Two numbers that agree to that precision and look the same share one entry.
        double x = v.as_number() * 1'000'000.0;
        std::int64_t n = 0;
        if (std::isnan(x))
          n = 0;
        else if (x >= 9.2e18)
          n = std::numeric_limits<std::int64_t>::max();
        else if (x <= -9.2e18)
          n = std::numeric_limits<std::int64_t>::min();
        else
          n = static_cast<std::int64_t>(x);
        key = Key{0, n, std::string(), text};
        break;
      }
      case Kind::Text: key = Key{1, 0, core::text::to_lower(v.as_text()), text}; break;
      case Kind::Bool: key = Key{2, v.as_bool() ? 1 : 0, std::string(), text}; break;
      case Kind::Error: key = Key{3, 0, std::string(core::value::error_literal(v.as_error())), text}; break;
      case Kind::Array: key = Key{3, 0, v.scalar().display(), text}; break;
      case Kind::Empty: key = Key{9, 0, std::string(), text}; break;
    }
    // A repeat is skipped before the listed values are searched, which saves that search for
    // columns with few distinct entries.
    if (items.contains(key)) continue;
    bool shown = true;
    if (values && !other) {
      if (v.is_empty())
        shown = values->blanks;
      else
        shown = std::any_of(values->values.begin(), values->values.end(),
                            [&](const std::string& t) { return core::text::iequals_ascii(t, text); });
    }
    items.emplace(std::move(key), shown);
  }
  out.reserve(items.size());
  for (auto& [key, shown] : items) out.emplace_back(std::get<3>(key), shown);
  return out;
}

// Three cases are tried in order: a table under the active cell has its own button switched, an
// existing AutoFilter is removed, and otherwise a new one is made. While the active cell is in a
// table, the sheet's AutoFilter is left alone.
std::expected<nlohmann::json, EngineError> toggle_filter(Session& session, const nlohmann::json& params) {
  using namespace filter_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const DocState& doc = session.docs[session.active];
  const std::size_t sheet_index = static_cast<std::size_t>(doc.workbook->active_sheet);
  const auto* sheet = doc.workbook->sheet(sheet_index);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  if (const auto* t = sheet->table_at(doc.selection.active)) {
    // The name is copied and the table looked up again inside the transaction, because the
    // editable sheet is obtained there and the pointer found here belongs to the read-only view.
    const std::string name = t->name;
    auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      auto s = ctx.sheet_mut(sheet_index);
      if (!s) return std::unexpected(s.error());
      for (auto& table : (*s)->tables) {
        if (table.name != name) continue;
        if (table.filter_button) {
          // The rows the table's filter hid come back with its criteria gone.
          if (!table.filter.empty()) {
            // Only data rows are released, so the header and totals rows are left out. This has to
            // happen while the criteria are still there, since their presence is what shows that
            // the table was filtering.
            std::uint32_t first = table.range.start.row + (table.header_row ? 1 : 0);
            std::uint32_t last = table.range.end.row - (table.totals_row && table.range.end.row > 0 ? 1 : 0);
            release_rows(ctx, sheet_index, **s, first, last);
          }
          table.filter.clear();
        }
        table.filter_button = !table.filter_button;
        break;
      }
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return Json();
  }
  if (sheet->autofilter) {
    auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      auto s = ctx.sheet_mut(sheet_index);
      if (!s) return std::unexpected(s.error());
      (*s)->autofilter.reset();
      // Rows hidden outside the filter range are shown as well, because this covers the whole
      // sheet.
      show_every_row(ctx, sheet_index, **s);
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return Json{{"filter", false}};
  }
  // The range is worked out before the transaction starts, so a failure here leaves the workbook
  // unchanged. A new filter has no criteria, hence no rows need testing.
  auto range = new_filter_range(session, params);
  if (!range) return std::unexpected(range.error());
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(sheet_index);
    if (!s) return std::unexpected(s.error());
    (*s)->autofilter = model::features::AutoFilter{*range, {}};
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json{{"filter", true}, {"range", range->a1()}};
}

// Removes the criteria but keeps the AutoFilter and its range. Without an AutoFilter it returns
// null and opens no transaction; filters belonging to tables are not affected.
std::expected<nlohmann::json, EngineError> clear_filter(Session& session, const nlohmann::json&) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *session.docs[session.active].workbook;
  const std::size_t sheet_index = static_cast<std::size_t>(wb.active_sheet);
  const auto* sheet = wb.sheet(sheet_index);
  if (!sheet || !sheet->autofilter) return Json();
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(sheet_index);
    if (!s) return std::unexpected(s.error());
    (*s)->autofilter->criteria.clear();
    // Must come after the criteria are emptied: with none left every data row passes, and the
    // hidden ones are shown.
    apply_filter(ctx, sheet_index);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

// Tests the rows again under the unchanged criteria, with the Top-10 threshold and the average
// computed afresh from the present cell values.
std::expected<nlohmann::json, EngineError> reapply(Session& session, const nlohmann::json&) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *session.docs[session.active].workbook;
  const std::size_t sheet_index = static_cast<std::size_t>(wb.active_sheet);
  const auto* sheet = wb.sheet(sheet_index);
  if (!sheet || !sheet->autofilter) return Json();
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    apply_filter(ctx, sheet_index);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

// Sets, replaces or removes the criterion of one column. The target is the named table if there is
// one, else the sheet's AutoFilter, else a filter created on the spot.
std::expected<nlohmann::json, EngineError> filter_by(Session& session, const nlohmann::json& params) {
  using namespace filter_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const DocState& doc = session.docs[session.active];
  const std::size_t sheet_index = static_cast<std::size_t>(doc.workbook->active_sheet);
  const auto* sheet = doc.workbook->sheet(sheet_index);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  // Everything is checked before anything changes: a refusal leaves the sheet as it was.
  std::optional<RangeRef> created;
  RangeRef range;
  const model::features::Table* table = nullptr;
  if (params.is_object() && params.contains("table")) {
    if (!params["table"].is_string()) return std::unexpected(bad("data.filterBy", "`table` must be a name"));
    table = filter_table(*sheet, params["table"].get<std::string>());
    if (!table) return std::unexpected(EngineError::msg(std::string(kNoFilter)));
    range = table_filter(*table).range;
  } else if (sheet->autofilter) {
    range = sheet->autofilter->range;
  } else {
    // A table has to be addressed by name; the sheet does not get a new AutoFilter while the
    // active cell is inside one.
    if (sheet->table_at(doc.selection.active)) return std::unexpected(EngineError::msg(std::string(kNoFilter)));
    auto r = new_filter_range(session, Json::object());
    if (!r) return std::unexpected(r.error());
    // Only the range is noted here. The AutoFilter itself is put in place inside the transaction,
    // after the column has been checked.
    created = range = *r;
  }
  std::optional<std::uint32_t> col;
  if (params.is_object() && params.contains("column")) col = column_name(params["column"], range.start.col);
  if (!col) return std::unexpected(bad("data.filterBy", "missing `column`"));
  if (*col < range.start.col || *col > range.end.col)
    return std::unexpected(bad("data.filterBy", "column outside the filter range"));
  // Criteria are stored by distance from the first column of the range: in a filter over C to F,
  // column E has offset 2.
  const std::uint32_t offset = *col - range.start.col;
  // An empty result is not an error; it means the column's criterion is taken away and none is put
  // in its place.
  auto crit = criterion_of(params);
  std::size_t hidden = 0;
  const std::string table_name = table ? table->name : std::string();
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(sheet_index);
    if (!s) return std::unexpected(s.error());
    // Inside the transaction this pointer only tells which case applies. The table to edit is
    // found again by its copied name.
    if (table) {
      for (auto& t : (*s)->tables) {
        if (t.name != table_name) continue;
        // The old criterion goes before the new one is added, so a column has at most one
        // afterwards.
        std::erase_if(t.filter, [&](const auto& c) { return c.first == offset; });
        if (crit) t.filter.emplace_back(offset, *crit);
        apply_rows(ctx, sheet_index, table_filter(t));
        break;
      }
      // Read back once the flags are written, so the figure returned reflects this change. It
      // covers the whole sheet, including rows hidden by other means.
      hidden = hidden_count(*ctx.workbook.sheet(sheet_index));
      return {};
    }
    // This has to come before the criteria are reached through the optional just below, which
    // would otherwise be empty.
    if (created) (*s)->autofilter = model::features::AutoFilter{*created, {}};
    auto& criteria = (*s)->autofilter->criteria;
    std::erase_if(criteria, [&](const auto& c) { return c.first == offset; });
    if (crit) criteria.emplace_back(offset, *crit);
    apply_filter(ctx, sheet_index);
    hidden = hidden_count(*ctx.workbook.sheet(sheet_index));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json{{"hiddenRows", hidden}};
}

}  // namespace engine::cmd::data
