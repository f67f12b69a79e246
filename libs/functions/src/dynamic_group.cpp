// GROUPBY and PIVOTBY, with the aggregations, the preparation of fields and headers
// and the sorted distinct keys they share.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/text.h"
#include "dynamic_detail.h"

namespace functions::dynamic {

namespace {
namespace group_detail {

std::unexpected<CellError> fail(CellError e = CellError::Value) { return std::unexpected(e); }

struct AggName {
  std::string_view name;
  Agg agg;
};
// Names are upper case because parse_agg upper-cases its text before comparing. Older and newer
// spellings, such as STDEV and STDEV.S, lead to the same aggregation.
constexpr AggName kAggNames[] = {
    {"SUM", Agg::Sum},         {"AVERAGE", Agg::Average}, {"COUNT", Agg::Count},     {"COUNTA", Agg::CountA},
    {"MAX", Agg::Max},         {"MIN", Agg::Min},         {"PRODUCT", Agg::Product}, {"MEDIAN", Agg::Median},
    {"STDEV.S", Agg::StdevS},  {"STDEV", Agg::StdevS},    {"STDEV.P", Agg::StdevP},  {"STDEVP", Agg::StdevP},
    {"VAR.S", Agg::VarS},      {"VAR", Agg::VarS},        {"VAR.P", Agg::VarP},      {"VARP", Agg::VarP},
};

struct AggNumber {
  int number;
  Agg agg;
};
// SUBTOTAL's numbering (1..11 and 101..111) and 12 for MEDIAN.
constexpr AggNumber kAggNumbers[] = {
    {9, Agg::Sum},    {109, Agg::Sum},    {1, Agg::Average}, {101, Agg::Average}, {2, Agg::Count},
    {102, Agg::Count}, {3, Agg::CountA},  {103, Agg::CountA}, {4, Agg::Max},      {104, Agg::Max},
    {5, Agg::Min},    {105, Agg::Min},    {6, Agg::Product}, {106, Agg::Product}, {12, Agg::Median},
    {7, Agg::StdevS}, {107, Agg::StdevS}, {8, Agg::StdevP},  {108, Agg::StdevP},  {10, Agg::VarS},
    {110, Agg::VarS}, {11, Agg::VarP},    {111, Agg::VarP},
};

// Gives #NUM! for a result that overflowed, and turns minus zero into plain zero.
Value number_or_num_error(double x) {
  if (!std::isfinite(x)) return Value(CellError::Num);
  return Value(x + 0.0);
}

// The aggregation of n values read through get(i).
template <class Get>
Value aggregate_with(Agg agg, std::size_t n, Get&& get) {
  // Handled before the numbers are collected, because COUNTA also counts texts, logicals and
  // errors, and an error must not end it.
  if (agg == Agg::CountA) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (!get(i).is_empty()) ++count;
    return Value(static_cast<double>(count));
  }
  // The buffer is kept between calls on a thread to avoid allocating for each cell, so it must be
  // cleared first. get must not call back into this function, which would overwrite the numbers
  // collected so far.
  thread_local std::vector<double> xs;
  xs.clear();
  // Texts, logicals and empties are passed over. The first error met becomes the result, except
  // for COUNT, which passes over errors as well.
  for (std::size_t i = 0; i < n; ++i) {
    const Value& v = get(i);
    if (v.is_number())
      xs.push_back(v.as_number());
    else if (v.is_error() && agg != Agg::Count)
      return v;
  }
  const std::size_t k = xs.size();
  // Minus zero is the neutral start for a sum, as it leaves even a minus zero unchanged.
  // number_or_num_error later makes it plain zero, so SUM of no numbers is 0.
  double s = -0.0;
  for (double x : xs) s += x;
  // Takes a second pass over the numbers around their mean. 2, 4, 6 have mean 4 and squared
  // distances adding up to 8, giving 4 for a sample and 8/3 for a population. No result means too
  // few numbers, which the callers turn into #DIV/0!.
  auto variance = [&](bool sample) -> std::optional<double> {
    if (k == 0 || (sample && k == 1)) return std::nullopt;
    double m = s / static_cast<double>(k);
    double q = -0.0;
    for (double x : xs) q += (x - m) * (x - m);
    return q / static_cast<double>(sample ? k - 1 : k);
  };
  switch (agg) {
    case Agg::Sum: return number_or_num_error(s);
    case Agg::Average:
      if (k == 0) return Value(CellError::Div0);
      return number_or_num_error(s / static_cast<double>(k));
    case Agg::Count: return Value(static_cast<double>(k));
    case Agg::Max: return number_or_num_error(k ? *std::max_element(xs.begin(), xs.end()) : 0.0);
    case Agg::Min: return number_or_num_error(k ? *std::min_element(xs.begin(), xs.end()) : 0.0);
    case Agg::Product: {
      // No numbers give 0, not the 1 that the empty loop below would leave.
      if (k == 0) return Value(0.0);
      double p = 1;
      for (double x : xs) p *= x;
      return number_or_num_error(p);
    }
    case Agg::Median: {
      if (k == 0) return Value(CellError::Num);
      // Reorders the shared buffer, which is fine since nothing reads the original order
      // afterwards. 9, 1, 5, 3 becomes 1, 3, 5, 9 and the median is (3 + 5) * 0.5 = 4.
      std::sort(xs.begin(), xs.end());
      return number_or_num_error(k % 2 ? xs[k / 2] : (xs[k / 2 - 1] + xs[k / 2]) * 0.5);
    }
    case Agg::VarS:
    case Agg::VarP: {
      auto v = variance(agg == Agg::VarS);
      if (!v) return Value(CellError::Div0);
      return number_or_num_error(*v);
    }
    case Agg::StdevS:
    case Agg::StdevP: {
      auto v = variance(agg == Agg::StdevS);
      if (!v) return Value(CellError::Div0);
      if (!std::isfinite(*v)) return Value(CellError::Num);
      return number_or_num_error(std::sqrt(*v));
    }
    case Agg::CountA: break;
  }
  return Value(CellError::Value);
}

// The aggregation of one value column over a list of rows.
Value aggregate_rows(Agg agg, std::span<const std::uint32_t> rows, const Array& values, std::uint64_t col) {
  // The spelled-out reference return type keeps the lambda from copying a value at each read.
  return aggregate_with(agg, rows.size(), [&](std::size_t i) -> const Value& { return values.at(rows[i], col); });
}

// The rows of each group id, each list in ascending row order (a counting sort).
struct Buckets {
  std::vector<std::uint32_t> offsets;  // group g holds rows [offsets[g], offsets[g + 1])
  std::vector<std::uint32_t> rows;
  std::span<const std::uint32_t> of(std::uint32_t g) const {
    return std::span<const std::uint32_t>(rows).subspan(offsets[g], offsets[g + 1] - offsets[g]);
  }
};

// ids[i] is the group of rows[i], so both lists have the same length and each id is below groups.
// Rows 0, 1, 2 with ids 1, 0, 1 give offsets 0, 1, 3 and rows 1, 0, 2: group 0 holds row 1, group
// 1 holds rows 0 and 2.
Buckets bucket(std::span<const std::uint32_t> rows, std::span<const std::uint32_t> ids, std::size_t groups) {
  Buckets b;
  b.offsets.assign(groups + 1, 0);
  // Counting one place late lets the running sum below turn the counts into the start of each
  // group, with the end of the last group in the extra entry.
  for (std::uint32_t id : ids) ++b.offsets[id + 1];
  for (std::size_t g = 0; g < groups; ++g) b.offsets[g + 1] += b.offsets[g];
  b.rows.resize(rows.size());
  std::vector<std::uint32_t> fill(b.offsets.begin(), b.offsets.end() - 1);
  // Rows of one group keep the order they had in the input. pivotby depends on this when it
  // buckets a list that is already ordered by column key.
  for (std::size_t i = 0; i < rows.size(); ++i) b.rows[fill[ids[i]]++] = rows[i];
  return b;
}

// Header mode decided from the values when field_headers is omitted: the first row all
// texts and the second not.
std::int64_t detect_headers(const Array& values) {
  // A single row leaves nothing to compare the supposed header with.
  if (values.rows() < 2) return 0;
  Row first = row_of(values, 0), second = row_of(values, 1);
  bool first_text = std::all_of(first.begin(), first.end(), [](const Value& v) { return v.is_text(); });
  bool second_text = std::all_of(second.begin(), second.end(), [](const Value& v) { return v.is_text(); });
  // Mode 3 means that headers are present and shown, mode 0 that there are none and none are
  // shown.
  return first_text && !second_text ? 3 : 0;
}

// An empty flag drops the row, while a text or an error makes the whole function fail.
Res<bool> filter_flag(const Value& v) {
  switch (v.kind()) {
    case core::value::Kind::Empty: return false;
    case core::value::Kind::Text: return fail();
    case core::value::Kind::Error: return fail(v.as_error());
    default: return v.to_bool();
  }
}

Value label(std::string_view prefix, std::size_t n) { return Value(std::string(prefix) + std::to_string(n)); }

const Value& total_label() {
  static const Value v("Total");
  return v;
}

// Groups rows by key and appends the aggregated values to each key. Arguments are read in order
// and the first failure returns, so the leftmost bad argument decides the error. Each key row gets
// an id, the ids are sorted, and the bucketed rows of each id are aggregated in that order.
Res<Value> groupby(Args args) {
  FN_TRY(util::ArrayRef fields, array_arg(args, 0));
  FN_TRY(util::ArrayRef values, array_arg(args, 1));
  FN_TRY(Agg agg, parse_agg(args[2].value));
  FN_TRY(auto header_mode, opt_count(args, 3));
  FN_TRY(auto total_depth_arg, opt_count(args, 4));
  FN_TRY(auto sort_order_arg, opt_count(args, 5));
  FN_TRY(auto filter, opt_arr(args, 6));
  const std::int64_t total_depth = total_depth_arg.value_or(1), sort_order = sort_order_arg.value_or(1);
  const Array* field_arrays[] = {&fields.array()};
  FN_TRY(Prepared prep, prepare(field_arrays, values.array(), header_mode, filter));

  const Array& f = fields.array();
  const Array& vals = values.array();
  const std::uint64_t K = f.cols(), V = vals.cols();
  // The starting size is capped at 65,536 expected keys; with more distinct keys the index grows
  // by itself.
  KeyIndex index(std::min<std::size_t>(prep.included_rows.size(), 1 << 16));
  std::vector<std::uint32_t> ids;
  ids.reserve(prep.included_rows.size());
  // The index keeps views into the field array, so fields must stay alive until the keys are
  // copied into group_rows.
  for (std::uint32_t r : prep.included_rows) ids.push_back(index.add(row_of(f, r)));
  // A sort number past the key columns points at an aggregated column, which does not exist yet.
  // With two key columns and one value column, -3 sorts by the aggregate, descending.
  const bool by_value = static_cast<std::uint64_t>(std::llabs(sort_order)) > K;
  // Sorting by value still starts from ascending keys, which the stable sort below then keeps
  // among equal aggregates.
  auto order = distinct_order(index, by_value ? 0 : sort_order);
  Buckets groups = bucket(prep.included_rows, ids, index.size());

  std::vector<std::vector<Value>> group_rows;
  group_rows.reserve(order.size());
  for (std::uint32_t id : order) {
    Row key = index.key(id);
    std::vector<Value> row(key.begin(), key.end());
    for (std::uint64_t j = 0; j < V; ++j) row.push_back(aggregate_rows(agg, groups.of(id), vals, j));
    group_rows.push_back(std::move(row));
  }
  if (by_value) {
    auto col = static_cast<std::uint64_t>(std::llabs(sort_order)) - 1;
    int dir = sort_order < 0 ? -1 : 1;
    // A number past the last column leaves the rows in key order instead of failing.
    if (col < K + V)
      std::stable_sort(group_rows.begin(), group_rows.end(), [&](const auto& a, const auto& b) {
        return cell_order(a[col], b[col], dir) < 0;
      });
  }

  std::vector<Value> total{total_label()};
  total.resize(K);
  // Totals are aggregated from the source rows, not from the group results, because an average of
  // averages or a median of medians would come out different.
  for (std::uint64_t j = 0; j < V; ++j) total.push_back(aggregate_rows(agg, prep.included_rows, vals, j));

  std::vector<std::vector<Value>> out;
  out.reserve(group_rows.size() + 2);
  if (prep.show_headers) {
    std::vector<Value> header(prep.field_labels);
    header.insert(header.end(), prep.value_labels.begin(), prep.value_labels.end());
    out.push_back(std::move(header));
  }
  // Only the sign of the depth matters: negative puts the total above the groups, positive below,
  // and zero leaves it out. A depth of 2 acts like 1.
  if (total_depth < 0) out.push_back(total);
  for (auto& r : group_rows) out.push_back(std::move(r));
  if (total_depth > 0) out.push_back(std::move(total));
  return from_rows(out, Value());
}

// Builds the cross table in stages: keys get ids on both axes, the ids are sorted, the rows are
// bucketed by row key, column key and pair, and then header, data and total rows are written into
// one flat list. Every row must add exactly row_width values, or all later cells would shift.
Res<Value> pivotby(Args args) {
  FN_TRY(util::ArrayRef row_fields, array_arg(args, 0));
  FN_TRY(util::ArrayRef col_fields, array_arg(args, 1));
  FN_TRY(util::ArrayRef values, array_arg(args, 2));
  FN_TRY(Agg agg, parse_agg(args[3].value));
  FN_TRY(auto header_mode, opt_count(args, 4));
  FN_TRY(auto row_total_arg, opt_count(args, 5));
  FN_TRY(auto row_sort_arg, opt_count(args, 6));
  FN_TRY(auto col_total_arg, opt_count(args, 7));
  FN_TRY(auto col_sort_arg, opt_count(args, 8));
  FN_TRY(auto filter, opt_arr(args, 9));
  // relative_to (argument 11) is accepted and never read.
  const std::int64_t row_total = row_total_arg.value_or(1), row_sort = row_sort_arg.value_or(1);
  const std::int64_t col_total = col_total_arg.value_or(1), col_sort = col_sort_arg.value_or(1);
  // The row fields go first, so the first K field labels belong to them; the label row below
  // relies on that.
  const Array* field_arrays[] = {&row_fields.array(), &col_fields.array()};
  FN_TRY(Prepared prep, prepare(field_arrays, values.array(), header_mode, filter));

  const Array& rf = row_fields.array();
  const Array& cf = col_fields.array();
  const Array& vals = values.array();
  const std::uint64_t K = rf.cols(), J = cf.cols(), V = vals.cols();
  const auto& included = prep.included_rows;
  const std::size_t n = included.size();

  KeyIndex rindex(std::min<std::size_t>(n, 1 << 16)), cindex(std::min<std::size_t>(n, 1 << 16));
  std::vector<std::uint32_t> rid, cid;
  rid.reserve(n);
  cid.reserve(n);
  for (std::uint32_t r : included) {
    rid.push_back(rindex.add(row_of(rf, r)));
    cid.push_back(cindex.add(row_of(cf, r)));
  }
  // Unlike in groupby, a sort number past the key columns does not sort by value. It falls back to
  // 0, which means plain ascending keys, and the same goes for the columns.
  auto row_order = distinct_order(rindex, static_cast<std::uint64_t>(std::llabs(row_sort)) > K ? 0 : row_sort);
  auto col_order = distinct_order(cindex, static_cast<std::uint64_t>(std::llabs(col_sort)) > J ? 0 : col_sort);
  const std::uint64_t A = rindex.size(), B = cindex.size();

  // The size check comes before any cell is built, so an oversized cross table costs
  // only the grouping.
  std::uint64_t width, height, cells;
  // The checked operations keep a product that wraps around from slipping under the cap.
  if (__builtin_mul_overflow(B + 1, V, &width) || __builtin_add_overflow(width, K, &width) ||
      __builtin_add_overflow(A, 2, &height) || __builtin_mul_overflow(height, width, &cells) ||
      cells > util::kMaxArrayCells)
    return fail(CellError::Num);

  // Every list a cell or total needs, indexed by key: rows by row key, rows by column
  // key, and rows by row key then column key (each list in row order).
  Buckets by_row = bucket(included, rid, A);
  Buckets by_col = bucket(included, cid, B);
  // Orders the rows by row key and then column key in two stable passes, the lesser key first. For
  // rows 0, 1, 2 with row ids 1, 0, 1 and column ids 1, 0, 0, the column pass gives 1, 2, 0. The
  // row pass then leaves 1, 2, 0 too: row key 0 holds row 1, and row key 1 holds row 2 (column 0)
  // before row 0 (column 1).
  std::vector<std::uint32_t> pair_rows(n), pair_cols(n);
  {
    Buckets first = bucket(included, cid, B);
    // Buckets hold row numbers, while rid and cid are indexed by position in included, so this
    // maps back. With rows 2 and 5 included, row 5 maps to position 1. Entries of rows left out
    // stay 0 and are not read.
    std::vector<std::uint32_t> pos_of_row(vals.rows());
    for (std::size_t i = 0; i < n; ++i) pos_of_row[included[i]] = static_cast<std::uint32_t>(i);
    std::vector<std::uint32_t> rid_in_col_order(n);
    for (std::size_t i = 0; i < n; ++i) rid_in_col_order[i] = rid[pos_of_row[first.rows[i]]];
    Buckets second = bucket(first.rows, rid_in_col_order, A);
    // Each row key has as many rows here as in by_row, so by_row's offsets also delimit this list.
    // data_row makes use of that.
    pair_rows = std::move(second.rows);
    for (std::size_t i = 0; i < n; ++i) pair_cols[i] = cid[pos_of_row[pair_rows[i]]];
  }

  // Column groups: a column key id, or -1 for the total group.
  std::vector<std::int64_t> groups;
  // Headers, data rows and the total row all walk this one list, so the total column lands in the
  // same place in each. The sign of col_total puts it first or last, and zero leaves it out.
  if (col_total < 0) groups.push_back(-1);
  for (std::uint32_t c : col_order) groups.push_back(c);
  if (col_total > 0) groups.push_back(-1);

  // Every row has the same width, so the result is written flat, row after row.
  const std::uint64_t row_width = K + groups.size() * V;
  std::vector<Value> out;
  out.reserve((J + 3 + A) * row_width);
  std::uint64_t out_rows = 0;
  // One header row for each column field, with empties above the row keys. Each key value is
  // repeated over its V value columns, and the total label appears in the first header row only.
  for (std::uint64_t k = 0; k < J; ++k) {
    out.insert(out.end(), K, Value());
    for (std::int64_t g : groups) {
      Value lbl = g < 0 ? (k == 0 ? total_label() : Value()) : cindex.key(static_cast<std::uint32_t>(g))[k];
      out.insert(out.end(), V, lbl);
    }
    ++out_rows;
  }
  // With several value columns the key above them repeats, so this row is needed to tell them
  // apart even when headers are not shown.
  if (V > 1 || prep.show_headers) {
    if (prep.show_headers)
      out.insert(out.end(), prep.field_labels.begin(), prep.field_labels.begin() + static_cast<std::ptrdiff_t>(K));
    else
      out.insert(out.end(), K, Value());
    for (std::size_t g = 0; g < groups.size(); ++g) out.insert(out.end(), prep.value_labels.begin(), prep.value_labels.end());
    ++out_rows;
  }

  auto append_cells = [&](std::span<const std::uint32_t> rows) {
    // Without this test an empty intersection would show what the aggregation makes of no values,
    // such as 0 for SUM or #DIV/0! for AVERAGE.
    if (rows.empty()) {
      out.insert(out.end(), V, Value());  // an empty intersection shows nothing
      return;
    }
    for (std::uint64_t j = 0; j < V; ++j) out.push_back(aggregate_rows(agg, rows, vals, j));
  };

  // Scratch space reused by each data row: the source rows of the current row key under each
  // column key. All entries must be empty when a data row starts.
  std::vector<std::span<const std::uint32_t>> run_of_col(B);
  std::vector<std::uint32_t> touched;
  auto data_row = [&](std::uint32_t r) {
    Row key = rindex.key(r);
    out.insert(out.end(), key.begin(), key.end());
    // This row key's rows are contiguous in the pair order, in runs of one column key.
    const std::uint32_t from = by_row.offsets[r];
    std::span<const std::uint32_t> mine = std::span<const std::uint32_t>(pair_rows).subspan(from, by_row.offsets[r + 1] - from);
    touched.clear();
    // Cuts the row key's rows into runs of one column key. Column ids 0, 0, 2 give a run of two
    // for column 0 and a run of one for column 2, while column 1 stays empty.
    for (std::size_t i = 0; i < mine.size();) {
      std::uint32_t c = pair_cols[from + i];
      std::size_t j = i;
      while (j < mine.size() && pair_cols[from + j] == c) ++j;
      run_of_col[c] = mine.subspan(i, j - i);
      touched.push_back(c);
      i = j;
    }
    for (std::int64_t g : groups) append_cells(g < 0 ? by_row.of(r) : run_of_col[static_cast<std::size_t>(g)]);
    // Only the entries set above need clearing. Left in place, they would show this row's cells
    // again in a later row that lacks those columns.
    for (std::uint32_t c : touched) run_of_col[c] = {};
    ++out_rows;
  };
  auto total_row = [&] {
    out.push_back(total_label());
    out.insert(out.end(), K - 1, Value());
    // Column totals use all included rows of a column key, and the corner uses every included row,
    // so both come from source values.
    for (std::int64_t g : groups)
      append_cells(g < 0 ? std::span<const std::uint32_t>(included) : by_col.of(static_cast<std::uint32_t>(g)));
    ++out_rows;
  };

  if (row_total < 0) total_row();
  for (std::uint32_t r : row_order) data_row(r);
  if (row_total > 0) total_row();
  if (out_rows == 0 || row_width == 0) return fail(CellError::Calc);
  return util::array_val(out_rows, row_width, std::move(out));
}

}  // namespace group_detail
}  // namespace

// Accepts a number or a name. Numbers are cut to whole ones, so 9.7 means SUM like 9. Names may
// have surrounding blanks and any case. Logicals, empties and unknown names give #VALUE!, while an
// error value is passed on.
Res<Agg> parse_agg(const Value& raw) {
  Value v = raw.scalar();
  switch (v.kind()) {
    case core::value::Kind::Number: {
      double n = std::trunc(v.as_number());
      for (const auto& e : group_detail::kAggNumbers)
        if (n == e.number) return e.agg;
      return std::unexpected(CellError::Value);
    }
    case core::value::Kind::Text: {
      std::string name = core::text::ascii_upper(core::text::trim(v.as_text()));
      std::string_view s = name;
      // Comes after the upper-casing, so the prefix is recognised in any case: "_xlfn.stdev.s" is
      // looked up as STDEV.S.
      if (s.starts_with("_XLFN.")) s.remove_prefix(6);
      for (const auto& e : group_detail::kAggNames)
        if (s == e.name) return e.agg;
      return std::unexpected(CellError::Value);
    }
    case core::value::Kind::Error: return std::unexpected(v.as_error());
    default: return std::unexpected(CellError::Value);
  }
}

Value aggregate(Agg agg, std::span<const Value> values) {
  return group_detail::aggregate_with(agg, values.size(), [&](std::size_t i) -> const Value& { return values[i]; });
}

Res<Prepared> prepare(std::span<const Array* const> fields, const Array& values, std::optional<std::int64_t> header_mode,
                      const std::optional<util::ArrayRef>& filter) {
  // One row number is used to read the fields and the values alike, so their heights must match.
  for (const Array* f : fields)
    if (f->rows() != values.rows()) return std::unexpected(CellError::Value);
  std::int64_t mode = header_mode ? *header_mode : group_detail::detect_headers(values);
  // 0 has no headers and shows none, 1 has them but hides them, 2 has none and shows made-up
  // labels, and 3 has them and shows them.
  if (mode < 0 || mode > 3) return std::unexpected(CellError::Value);
  const bool has_headers = mode == 1 || mode == 3;
  Prepared p;
  p.show_headers = mode == 2 || mode == 3;
  // Runs on across the field arrays: two row fields and one column field become Field 1, Field 2
  // and Field 3.
  std::size_t counter = 0;
  for (const Array* f : fields)
    for (std::uint64_t c = 0; c < f->cols(); ++c) {
      ++counter;
      p.field_labels.push_back(has_headers ? f->at(0, c) : group_detail::label("Field ", counter));
    }
  for (std::uint64_t c = 0; c < values.cols(); ++c)
    p.value_labels.push_back(has_headers ? values.at(0, c) : group_detail::label("Value ", c + 1));
  // r counts from the top of the array even when the first row is a header. The filter therefore
  // lines up with the header row too, and its first flag is skipped along with it.
  for (std::uint64_t r = has_headers ? 1 : 0; r < values.rows(); ++r) {
    if (filter) {
      if (r >= filter->size()) break;  // rows beyond the filter do not take part
      FN_TRY(bool keep, group_detail::filter_flag((*filter)[r]));
      if (!keep) continue;
    }
    p.included_rows.push_back(static_cast<std::uint32_t>(r));
  }
  return p;
}

// Returns ids of the index, not row numbers. Keys that tie on every column keep their order of
// first occurrence, since the sort is stable.
std::vector<std::uint32_t> distinct_order(const KeyIndex& index, std::int64_t sort_order) {
  if (index.size() == 0) return {};
  const std::size_t k = index.key(0).size();
  const auto col = static_cast<std::size_t>(std::llabs(sort_order));
  // Sort positions: the chosen column in its direction first (when there is one), then
  // every column from the first, ascending.
  std::vector<std::size_t> columns;
  std::vector<int> dirs;
  // For two key columns and a sort order of -2, the columns become 1, 0, 1 with directions -1, 1,
  // 1. The repeated column changes nothing, as rows that get that far already tie on it.
  if (sort_order != 0 && col <= k) {
    columns.push_back(col - 1);
    dirs.push_back(sort_order < 0 ? -1 : 1);
  }
  for (std::size_t c = 0; c < k; ++c) {
    columns.push_back(c);
    dirs.push_back(1);
  }
  // stable_order asks for sort positions, and columns turns each into a key column. The reference
  // return avoids copying a value on each comparison.
  return stable_order(index.size(), dirs,
                      [&](std::size_t id, std::size_t pos) -> const Value& { return index.key(static_cast<std::uint32_t>(id))[columns[pos]]; });
}

namespace kernels {
Value groupby(Args args, Ctx&) { return util::finish(group_detail::groupby(args)); }
Value pivotby(Args args, Ctx&) { return util::finish(group_detail::pivotby(args)); }
}  // namespace kernels

}  // namespace functions::dynamic
