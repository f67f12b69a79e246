/*
 * Runs spreadsheet database functions over a table whose row 0 holds the headings. select() turns
 * the three arguments into an optional column and a list of matching record rows, and
 * field_numbers() narrows that to the numeric cells, which feed the sums, extremes, products and
 * variances. The counting functions and dget() call select() directly, because they treat a
 * missing field or a non-numeric cell in their own way. Rows of the criteria range are
 * alternatives, while the cells within one row must all hold.
 */
#include "functions/database.h"

#include <algorithm>
#include <cmath>

#include "core/parse.h"
#include "core/text.h"

namespace functions::database {

namespace {
namespace database_detail {

using core::value::Array;
using criteria::Criterion;
using util::Res;

// A plain text criteria cell chooses the values that begin with it: "*" is appended
// unless it starts with an operator, reads as a number, logical or error, or already
// ends in "*".
Value criteria_cell(const Value& v) {
  if (!v.is_text()) return v;
  std::string_view t = v.as_text();
  // t[0] here and t.back() below need non-empty text; conditions() skips empty text cells before
  // it calls this.
  if (t[0] == '<' || t[0] == '=' || t[0] == '>') return v;
  if (core::parse::parse_numeric(core::text::trim(t), false)) return v;
  if (core::text::iequals_ascii(t, "true") || core::text::iequals_ascii(t, "false")) return v;
  if (core::value::parse_error(t)) return v;
  if (t.back() == '*') return v;
  return Value(std::string(t) + "*");
}

// A numeric heading is looked up by its text form. No match, or a heading of another kind, gives
// nullopt, which matching_records() later treats as a failed test.
std::optional<std::uint64_t> header_column(const Array& db, const Value& header) {
  if (header.is_text()) return find_column(db, header.as_text());
  if (header.is_number()) return find_column(db, core::value::number_to_text(header.as_number()));
  return std::nullopt;
}

// Each criteria row below the headings becomes one Condition. Blank cells add no test, so a wholly
// blank row gives an empty Condition, which every record passes.
std::vector<Condition> conditions(const Array& db, const util::ArrayRef& crit) {
  std::vector<Condition> rows;
  for (std::uint64_t r = 1; r < crit.rows(); ++r) {
    Condition cond;
    for (std::uint64_t c = 0; c < crit.cols(); ++c) {
      const Value& cell = crit.at(r, c);
      if (cell.is_empty() || (cell.is_text() && cell.as_text().empty())) continue;
      // The pair is stored even when the heading is not found. Dropping it would loosen the row
      // instead of making it match nothing.
      cond.emplace_back(header_column(db, crit.at(0, c)), Criterion::parse(criteria_cell(cell)));
    }
    rows.push_back(std::move(cond));
  }
  return rows;
}

// The outer result carries an error and the inner optional says whether a field was given at all,
// so callers can tell "no field" from "bad field".
Res<std::optional<std::uint64_t>> field_column(const Array& db, const Value& arg) {
  if (arg.is_empty()) return std::nullopt;
  Value f = arg.scalar();
  switch (f.kind()) {
    case core::value::Kind::Number: {
      double n = std::trunc(f.as_number());
      // Field numbers count from 1 and are cut first: 2.9 becomes 2 and yields index 1. The range
      // test comes before the cast, and NaN fails it.
      if (n >= 1 && n <= static_cast<double>(db.cols())) return static_cast<std::uint64_t>(n) - 1;
      return std::unexpected(CellError::Value);
    }
    case core::value::Kind::Text: {
      auto c = find_column(db, f.as_text());
      if (!c) return std::unexpected(CellError::Value);
      return c;
    }
    case core::value::Kind::Error: return std::unexpected(f.as_error());
    case core::value::Kind::Empty: return std::nullopt;
    default: return std::unexpected(CellError::Value);
  }
}

// With n == 0 the other members mean nothing, so callers check n before they divide.
struct Stats {
  std::size_t n = 0;
  double sum = 0;
  double ss = 0;  // sum of squared deviations from the mean
};

// The sum, then the squared deviations from the corrected mean.
Res<Stats> stats(Args a) {
  FN_TRY(auto xs, field_numbers(a));
  Stats s;
  s.n = xs.size();
  // -0.0 is the true neutral start for addition: -0.0 + -0.0 stays -0.0, while 0.0 + -0.0 would
  // lose the sign.
  s.sum = -0.0;
  for (double x : xs) s.sum += x;
  if (s.n == 0) return s;
  s.ss = util::sum_sq_dev(xs);
  return s;
}

// The sample form divides by n - 1 and so needs two values; the population form needs one. For 2,
// 4 and 6 the squared deviations sum to 8, giving 8 / 2 = 4 or 8 / 3 = 2.67.
Res<double> variance(Args a, bool sample) {
  FN_TRY(Stats s, stats(a));
  if (s.n < (sample ? 2u : 1u)) return std::unexpected(CellError::Div0);
  return s.ss / static_cast<double>(sample ? s.n - 1 : s.n);
}

Res<double> deviation(Args a, bool sample) {
  FN_TRY(double v, variance(a, sample));
  return std::sqrt(v);
}

// Chosen records counted when the field value passes `keep` (every record without a field).
template <class Keep>
Value count(Args a, Keep keep) {
  auto sel = select(a);
  if (!sel) return Value(sel.error());
  if (!sel->field) return util::finish(static_cast<double>(sel->records.size()));
  double n = 0;
  for (auto r : sel->records) n += keep(sel->database.at(r, *sel->field)) ? 1 : 0;
  return util::finish(n);
}

// Runs f over the chosen numbers. An empty list returns 0 before f is called, which dmax() and
// dmin() rely on: they dereference an iterator that would be the end iterator.
template <class Reduce>
Value reduce(Args a, Reduce f) {
  auto xs = field_numbers(a);
  if (!xs) return Value(xs.error());
  if (xs->empty()) return Value(0.0);
  return util::finish(f(*xs));
}

Value dsum(Args a, Ctx&) {
  return reduce(a, [](const std::vector<double>& xs) {
    double s = -0.0;
    for (double x : xs) s += x;
    return s;
  });
}

// Uses stats() and not reduce(), because the average of no numbers is a division error here and
// not 0.
Value daverage(Args a, Ctx&) {
  auto s = stats(a);
  if (!s) return Value(s.error());
  if (s->n == 0) return Value(CellError::Div0);
  return util::finish(s->sum / static_cast<double>(s->n));
}

// The two differ in the cell test alone: text, logical and error cells count for dcounta() but not
// for dcount().
Value dcount(Args a, Ctx&) { return count(a, [](const Value& v) { return v.is_number(); }); }
Value dcounta(Args a, Ctx&) { return count(a, [](const Value& v) { return !v.is_empty(); }); }

// The one chosen record's field value, of any kind.
Value dget(Args a, Ctx&) {
  auto sel = select(a);
  if (!sel) return Value(sel.error());
  // No field or no match gives Value, while several matches give Num, so the two failures stay
  // distinct.
  if (!sel->field || sel->records.empty()) return Value(CellError::Value);
  if (sel->records.size() > 1) return Value(CellError::Num);
  return util::finish(sel->database.at(sel->records[0], *sel->field));
}

Value dmax(Args a, Ctx&) {
  return reduce(a, [](const std::vector<double>& xs) { return *std::max_element(xs.begin(), xs.end()); });
}
Value dmin(Args a, Ctx&) {
  return reduce(a, [](const std::vector<double>& xs) { return *std::min_element(xs.begin(), xs.end()); });
}
// The product starts at 1, but with no numbers the result is 0, since reduce() returns first.
Value dproduct(Args a, Ctx&) {
  return reduce(a, [](const std::vector<double>& xs) {
    double p = 1;
    for (double x : xs) p *= x;
    return p;
  });
}
Value dstdev(Args a, Ctx&) { return util::finish(deviation(a, true)); }
Value dstdevp(Args a, Ctx&) { return util::finish(deviation(a, false)); }
Value dvar(Args a, Ctx&) { return util::finish(variance(a, true)); }
Value dvarp(Args a, Ctx&) { return util::finish(variance(a, false)); }

using C = Category;
constexpr std::span<const std::uint8_t> U = kLiftNone;

constexpr FnSpec kRows[] = {
    {"DSUM", U, "DSUM(database, field, criteria)", "Adds the numbers in a field of the records that meet the criteria.", 3, 3, dsum, C::Database, false},
    {"DAVERAGE", U, "DAVERAGE(database, field, criteria)", "Averages the numbers in a field of the records that meet the criteria.", 3, 3, daverage, C::Database, false},
    {"DCOUNT", U, "DCOUNT(database, [field], criteria)", "Counts numeric cells in a field of the matching records (or the matching records).", 3, 3, dcount, C::Database, false},
    {"DCOUNTA", U, "DCOUNTA(database, [field], criteria)", "Counts non-blank cells in a field of the matching records (or the matching records).", 3, 3, dcounta, C::Database, false},
    {"DGET", U, "DGET(database, field, criteria)", "Returns the field value of the single record that meets the criteria.", 3, 3, dget, C::Database, false},
    {"DMAX", U, "DMAX(database, field, criteria)", "Largest number in a field of the matching records.", 3, 3, dmax, C::Database, false},
    {"DMIN", U, "DMIN(database, field, criteria)", "Smallest number in a field of the matching records.", 3, 3, dmin, C::Database, false},
    {"DPRODUCT", U, "DPRODUCT(database, field, criteria)", "Multiplies the numbers in a field of the matching records.", 3, 3, dproduct, C::Database, false},
    {"DSTDEV", U, "DSTDEV(database, field, criteria)", "Sample standard deviation of a field over the matching records.", 3, 3, dstdev, C::Database, false},
    {"DSTDEVP", U, "DSTDEVP(database, field, criteria)", "Population standard deviation of a field over the matching records.", 3, 3, dstdevp, C::Database, false},
    {"DVAR", U, "DVAR(database, field, criteria)", "Sample variance of a field over the matching records.", 3, 3, dvar, C::Database, false},
    {"DVARP", U, "DVARP(database, field, criteria)", "Population variance of a field over the matching records.", 3, 3, dvarp, C::Database, false},
};

}  // namespace database_detail
}  // namespace

std::span<const FnSpec> specs() { return database_detail::kRows; }

// Returns the 0-based index of the first matching heading, so with duplicate headings the leftmost
// wins. Text is compared trimmed and without regard to case.
std::optional<std::uint64_t> find_column(const core::value::Array& db, std::string_view name) {
  std::string_view want = core::text::trim(name);
  std::string want_lower;
  bool lowered = false;
  for (std::uint64_t c = 0; c < db.cols(); ++c) {
    const Value& h = db.at(0, c);
    if (h.is_text()) {
      // The wanted name is lowered once, and not at all when the table has no text headings.
      if (!lowered) want_lower = core::text::to_lower(want), lowered = true;
      if (core::text::to_lower(core::text::trim(h.as_text())) == want_lower) return c;
    } else if (h.is_number()) {
      if (core::value::number_to_text(h.as_number()) == want) return c;
    }
  }
  return std::nullopt;
}

// True when at least one Condition has all its tests met. An empty list, from a criteria range
// with headings alone, accepts the record.
bool matching_records(const core::value::Array& db, std::span<const Condition> conds, std::uint64_t i) {
  if (conds.empty()) return true;
  for (const auto& cond : conds) {
    bool all = std::all_of(cond.begin(), cond.end(), [&](const auto& pair) {
      // The check of pair.first must stay in front, as it guards the dereference for headings that
      // were not found.
      return pair.first && pair.second.matches(db.at(i, *pair.first));
    });
    if (all) return true;
  }
  return false;
}

// Errors are reported in a fixed order: too few arguments, the database, the criteria, then the
// field. A bad field therefore fails even when no record would match.
util::Res<Selection> select(Args a) {
  if (a.size() < 3) return std::unexpected(CellError::Value);
  if (a[0].value.is_error()) return std::unexpected(a[0].value.as_error());
  if (a[2].value.is_error()) return std::unexpected(a[2].value.as_error());
  Selection sel{std::nullopt, {}, util::as_array(a[0].value)};
  auto crit = util::as_array(a[2].value);
  // db refers into sel.database, so sel must stay in place while the records are gathered.
  const auto& db = sel.database.array();
  FN_TRY(sel.field, database_detail::field_column(db, a[1].value));
  auto conds = database_detail::conditions(db, crit);
  for (std::uint64_t i = 1; i < db.rows(); ++i)
    if (matching_records(db, conds, i)) sel.records.push_back(i);
  return sel;
}

// Unlike count(), this needs a field and returns Value without one. Cells that hold no number are
// passed over, so the list can be shorter than the record list, or empty.
util::Res<std::vector<double>> field_numbers(Args a) {
  FN_TRY(Selection sel, select(a));
  if (!sel.field) return std::unexpected(CellError::Value);
  std::vector<double> out;
  for (auto r : sel.records) {
    const Value& v = sel.database.at(r, *sel.field);
    if (v.is_number()) out.push_back(v.as_number());
  }
  return out;
}

}  // namespace functions::database
