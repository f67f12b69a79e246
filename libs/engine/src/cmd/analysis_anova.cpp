// Single-factor analysis of variance and the histogram.
#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/analysis_parts.h"
#include "core/text.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::analysis {

namespace {
namespace anova_detail {

// Builds two report grids from worksheet ranges: a one-way analysis of variance and a frequency
// table of values against bins. Both tools read their range from the JSON parameters, turn cells
// into doubles through the shared `numbers` reader and return their errors before they lay out a
// grid. The variance tool gathers the between- and within-group sums while it writes the summary
// rows, then places its second table below them. The histogram sorts its bounds, counts by binary
// search and passes the rows to one table writer, which runs again for the copy sorted by
// frequency.
constexpr std::size_t kMaxBins = 100'000;

struct Row {
  std::optional<double> bin;  // nothing: the "More" row
  double count = 0;
};

// Every cell of the range row by row, the first left out with labels on.
std::expected<std::vector<Value>, EngineError> cell_values(Session& s, std::size_t sheet_index, const RangeRef& r,
                                                           bool labels) {
  const auto* sheet = s.has_doc() ? s.doc()->workbook->sheet(sheet_index) : nullptr;
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  std::vector<Value> out;
  // Both ends of the range are inclusive, hence the + 1; a block of 3 rows by 2 columns reserves
  // 6.
  out.reserve(static_cast<std::size_t>(r.end.row - r.start.row + 1) * (r.end.col - r.start.col + 1));
  for (std::uint32_t row = r.start.row; row <= r.end.row; ++row)
    for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) out.push_back(sheet->value(CellRef{row, col}));
  if (labels && !out.empty()) out.erase(out.begin());
  return out;
}

// Writes one table from column c, two columns wide or three with the running share. The share
// follows the order of `rows`: counts 1, 3 with n = 4 run 0.25, 1, while the sorted copy 3, 1 runs
// 0.75, 1.
void write_table(Grid& g, const std::vector<Row>& rows, std::uint32_t c, bool cumulative, double n) {
  g.txt(0, c, "Bin");
  g.txt(0, c + 1, "Frequency");
  if (cumulative) g.txt(0, c + 2, "Cumulative %");
  double running = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto row = static_cast<std::uint32_t>(i + 1);
    if (rows[i].bin)
      g.num(row, c, *rows[i].bin);
    else
      g.txt(row, c, "More");
    g.num(row, c + 1, rows[i].count);
    if (!cumulative) continue;
    running += rows[i].count;
    // n is 0 when a given bin range meets an input without numbers; the share is then an error,
    // not 0 / 0.
    if (n == 0 || !std::isfinite(n))
      g.err(row, c + 2, CellError::Div0);
    else
      g.put(row, c + 2, or_error(running / n, CellError::Num));
    g.percent_cells.emplace_back(row, c + 2);
  }
}

}  // namespace anova_detail
}  // namespace

Result anova_single(Session& s, const json& p) {
  double alpha = 0.05;
  if (auto a = num(p, "alpha")) {
    // The negated test also turns NaN away, since both comparisons are false for it.
    if (!(*a > 0 && *a < 1)) return std::unexpected(invalid(std::string(kAlpha)));
    alpha = *a;
  }
  auto in = input_range(s, p, "range", "input");
  if (!in) return std::unexpected(in.error());
  auto vars = variables(s, in->first, in->second, by_rows(p), flag(p, "labels"), column_spaced);
  if (!vars) return std::unexpected(vars.error());
  std::vector<std::vector<double>> groups;
  for (const Var& v : *vars) {
    auto xs = numbers(v.values, true);
    if (!xs) return std::unexpected(xs.error());
    groups.push_back(std::move(*xs));
  }
  // Two groups keep dfb at 1 or more, and a number in each keeps nj and N above zero, so the
  // divisions below have a divisor.
  if (groups.size() < 2 || std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.empty(); }))
    return std::unexpected(plain("Anova needs at least two groups, each with at least one number."));
  const std::size_t g_count = groups.size();
  double total = 0, N = 0;
  for (const auto& grp : groups)
    for (double x : grp) {
      total += x;
      N += 1;
    }
  // The grand mean weighs values, not groups: {1, 2, 3} and {6} give 12 / 4 = 3, not the 4 that
  // the group means 2 and 6 would average to.
  const double m = total / N;
  double ssb = 0, ssw = 0;
  Grid g;
  g.txt(0, 0, "Anova: Single Factor");
  g.txt(2, 0, "SUMMARY");
  g.labels(3, 0, {"Groups", "Count", "Sum", "Average", "Variance"});
  for (std::size_t j = 0; j < g_count; ++j) {
    const auto& grp = groups[j];
    const double nj = static_cast<double>(grp.size());
    double sj = 0;
    for (double x : grp) sj += x;
    const double mj = sj / nj;
    double dev = 0;
    for (double x : grp) dev += (x - mj) * (x - mj);
    const double vj = grp.size() < 2 ? std::nan("") : dev / (nj - 1);
    // For the groups {1, 2, 3} and {6}, ssb is 3 * 1 + 1 * 9 = 12 and ssw is 2 + 0 = 2.
    ssb += nj * (mj - m) * (mj - m);
    ssw += dev;
    const auto row = static_cast<std::uint32_t>(4 + j);
    g.txt(row, 0, (*vars)[j].name);
    g.num(row, 1, nj);
    g.put(row, 2, or_error(sj, CellError::Num));
    g.put(row, 3, or_error(mj, CellError::Num));
    g.put(row, 4, or_error(vj, CellError::Div0));
  }
  const double dfb = static_cast<double>(g_count) - 1, dfw = N - static_cast<double>(g_count);
  const double msb = ssb / dfb;
  Value msw = Value::error(CellError::Div0);
  double f = std::nan("");
  // dfw is 0 when each group holds a single value, and isnormal rejects it; msw stays #DIV/0! and
  // f stays NaN, which blanks out F and its P-value with the same error.
  if (std::isfinite(ssw) && std::isnormal(dfw)) {
    msw = or_error(ssw / dfw, CellError::Num);
    if (msw.is_number()) f = msb / msw.as_number();
  }
  // The summary ends at row g_count + 3, so two rows stay empty: with 2 groups it ends at row 5
  // and this table starts at row 8.
  const auto r = static_cast<std::uint32_t>(g_count + 6);
  g.txt(r, 0, "ANOVA");
  g.labels(r + 1, 0, {"Source of Variation", "SS", "df", "MS", "F", "P-value", "F crit"});
  g.txt(r + 2, 0, "Between Groups");
  g.num(r + 2, 1, ssb);
  g.num(r + 2, 2, dfb);
  g.num(r + 2, 3, msb);
  g.put(r + 2, 4, or_error(f, CellError::Div0));
  g.put(r + 2, 5, dfw > 0 && std::isfinite(f) ? callf("F.DIST.RT", f, dfb, dfw) : Value::error(CellError::Div0));
  g.put(r + 2, 6, dfw > 0 ? callf("F.INV.RT", alpha, dfb, dfw) : Value::error(CellError::Div0));
  g.txt(r + 3, 0, "Within Groups");
  g.num(r + 3, 1, ssw);
  g.num(r + 3, 2, dfw);
  g.put(r + 3, 3, msw);
  g.txt(r + 5, 0, "Total");
  g.num(r + 5, 1, ssb + ssw);
  g.num(r + 5, 2, N - 1);
  return g;
}

Result histogram(Session& s, const json& p) {
  using anova_detail::Row;
  auto in = input_range(s, p, "range", "input");
  if (!in) return std::unexpected(in.error());
  const bool labels = flag(p, "labels");
  auto values = anova_detail::cell_values(s, in->first, in->second, labels);
  if (!values) return std::unexpected(values.error());
  auto data = numbers(*values, true);
  if (!data) return std::unexpected(data.error());
  values->clear();
  values->shrink_to_fit();
  const std::size_t n = data->size();

  std::optional<std::string_view> bin_text;
  // The first key holding a string decides, even a blank one: a blank `bins` selects automatic
  // bins although `binRange` is filled.
  for (std::string_view key : {"bins", "binRange"})
    if (p.is_object() && p.contains(key) && p[key].is_string()) {
      bin_text = core::text::trim(p[key].get_ref<const std::string&>());
      break;
    }
  std::vector<double> bins;
  if (bin_text && !bin_text->empty()) {
    auto br = input_range(s, p, "bins", "binRange");
    if (!br) return std::unexpected(br.error());
    auto bv = anova_detail::cell_values(s, br->first, br->second, labels);
    if (!bv) return std::unexpected(bv.error());
    auto b = numbers(*bv, true);
    if (!b) return std::unexpected(b.error());
    bins = std::move(*b);
  } else {
    if (n == 0) return std::unexpected(plain("The input range holds no numbers."));
    const auto [lo_it, hi_it] = std::minmax_element(data->begin(), data->end());
    const double lo = *lo_it, hi = *hi_it;
    // The root is truncated and k steps need k + 1 bounds: the values 1 to 10 give k = 3 and the
    // bounds 1, 4, 7, 10.
    const std::size_t k = std::clamp<std::size_t>(static_cast<std::size_t>(std::sqrt(static_cast<double>(n))), 1, 1000);
    if (hi == lo) {
      bins.push_back(lo);
    } else {
      for (std::size_t i = 0; i <= k; ++i)
        bins.push_back(lo + ((hi - lo) * static_cast<double>(i)) / static_cast<double>(k));
    }
  }
  if (bins.empty()) return std::unexpected(plain("The bin range holds no numbers."));
  if (bins.size() > anova_detail::kMaxBins)
    return std::unexpected(invalid(fmt::format("too many bins ({} at most)", anova_detail::kMaxBins)));
  std::stable_sort(bins.begin(), bins.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  std::vector<double> counts(bins.size() + 1, 0.0);
  // lower_bound finds the first bound not below v, so a bound is an inclusive upper limit. With 1,
  // 4, 7, 10 the value 4 counts at index 1, and 11 falls past the end into the extra last slot.
  for (double v : *data) counts[static_cast<std::size_t>(std::lower_bound(bins.begin(), bins.end(), v) - bins.begin())] += 1;
  std::vector<Row> rows;
  rows.reserve(bins.size() + 1);
  for (std::size_t i = 0; i < bins.size(); ++i) rows.push_back(Row{bins[i], counts[i]});
  rows.push_back(Row{std::nullopt, counts.back()});

  const bool cumulative = flag(p, "cumulative");
  Grid g;
  g.reserve((rows.size() + 1) * 6);
  anova_detail::write_table(g, rows, 0, cumulative, static_cast<double>(n));
  if (flag(p, "pareto")) {
    std::vector<Row> sorted = rows;
    // Stability keeps equal counts in ascending bin order; the "More" row is sorted with the
    // others and need not come last.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) { return a.count > b.count; });
    anova_detail::write_table(g, sorted, cumulative ? 3 : 2, cumulative, static_cast<double>(n));
  }
  return g;
}

}  // namespace engine::cmd::analysis
