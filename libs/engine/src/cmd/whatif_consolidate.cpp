// Consolidation: source ranges combined by position or by labels into one block of
// static values.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/whatif.h"
#include "core/text.h"
#include "engine/display.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"

namespace engine::cmd::whatif {

namespace {
namespace consolidate_detail {

constexpr std::string_view kId = "data.consolidate";
constexpr std::size_t kMaxSources = 255;
constexpr std::uint64_t kMaxCells = 5'000'000;
constexpr std::string_view kNoFit = "The consolidated data doesn't fit below and right of the destination.";

enum class Fn : std::uint8_t { Sum, Count, CountNums, Average, Max, Min, Product };

// Matches the spelling exactly, apart from the two forms listed for countNums, so `Sum` gives
// nullopt and the caller reports an unknown function.
std::optional<Fn> function_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Fn> kNames[] = {
      {"sum", Fn::Sum},         {"count", Fn::Count}, {"countNums", Fn::CountNums}, {"countnums", Fn::CountNums},
      {"average", Fn::Average}, {"max", Fn::Max},     {"min", Fn::Min},             {"product", Fn::Product}};
  for (const auto& [n, f] : kNames)
    if (n == name) return f;
  return std::nullopt;
}

// What a result row or column stands for: an offset in its source, or a lower-cased label.
using Key = std::variant<std::uint64_t, std::string>;

struct KeyHash {
  std::size_t operator()(const Key& k) const noexcept {
    if (const auto* p = std::get_if<std::uint64_t>(&k)) return std::hash<std::uint64_t>()(*p);
    return std::hash<std::string>()(std::get<std::string>(k)) ^ 0x9E3779B97F4A7C15ULL;
  }
};

// Keys in order of first appearance, found through a hash index.
struct Keys {
  std::vector<std::string> shown;  // the display label of each key (empty for positions)
  std::unordered_map<Key, std::uint32_t, KeyHash> index;

  // The index a new key gets is the current length of `shown`, so both containers must grow
  // together. A key seen again keeps its first label: `Sales` followed by `SALES` both arrive as
  // `sales`, share index 0 and show `Sales`.
  std::uint32_t find_or_add(Key key, std::string_view label) {
    auto [it, added] = index.try_emplace(std::move(key), static_cast<std::uint32_t>(shown.size()));
    if (added) shown.emplace_back(label);
    return it->second;
  }
  std::size_t size() const noexcept { return shown.size(); }
};

// Running totals for one result cell, enough to answer whichever function was asked for. The
// extremes and the product mean nothing until `numbers` is above zero.
struct Agg {
  std::uint64_t count = 0;
  std::uint64_t numbers = 0;
  double sum = 0;
  double product = 0;
  double minimum = 0;
  double maximum = 0;

  void add(const Value& v) {
    if (v.is_empty()) return;
    ++count;
    if (!v.is_number()) return;
    const double x = v.as_number();
    // The first number seeds these fields; starting from the zeros would give a product of 0 and,
    // for -3 and -5, a maximum of 0 instead of -3.
    if (numbers++ == 0) {
      product = minimum = maximum = x;
    } else {
      product *= x;
      minimum = std::min(minimum, x);
      maximum = std::max(maximum, x);
    }
    sum += x;
  }
};

// Overflow to infinity or NaN becomes a Num error, and a negative zero is turned into plain 0.
Value finite(double x) {
  if (!std::isfinite(x)) return Value(core::value::CellError::Num);
  return Value(x == 0 ? 0.0 : x);
}

// With the cells `abc`, 4 and 6, Count is 3, CountNums 2 and Average 5. Where no number was seen
// among filled cells, Average is a Div0 error while Sum, Max, Min and Product give 0; where
// nothing but blanks was seen the result stays empty.
Value result(const Agg* a, Fn fn) {
  if (!a || a->count == 0) return Value();
  switch (fn) {
    case Fn::Sum:
      return finite(a->sum);
    case Fn::Count:
      return Value(static_cast<double>(a->count));
    case Fn::CountNums:
      return Value(static_cast<double>(a->numbers));
    case Fn::Average:
      if (a->numbers == 0) return Value(core::value::CellError::Div0);
      return finite(a->sum / static_cast<double>(a->numbers));
    case Fn::Max:
      return a->numbers ? finite(a->maximum) : Value(0.0);
    case Fn::Min:
      return a->numbers ? finite(a->minimum) : Value(0.0);
    case Fn::Product:
      return a->numbers ? finite(a->product) : Value(0.0);
  }
  return Value();
}

// Labels compare by their displayed text, trimmed, so the number format of a cell takes part in
// the match.
std::string label_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::uint32_t row,
                       std::uint32_t col) {
  return std::string(core::text::trim(display::cell_text(wb, sheet, row, col)));
}

}  // namespace consolidate_detail
}  // namespace

std::expected<nlohmann::json, EngineError> consolidate(Session& session, const nlohmann::json& params) {
  using namespace consolidate_detail;
  const std::string id(kId);
  std::string_view fn_name = str_param(params, "function").value_or("sum");
  auto fn = function_named(fn_name);
  if (!fn) return std::unexpected(bad(id, fmt::format("unknown function `{}`", fn_name)));
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;

  std::vector<std::string_view> sources;
  const auto src = params.is_object() ? params.find("sources") : params.end();
  if (params.is_object() && src != params.end() && src->is_array()) {
    for (const auto& s : *src)
      if (s.is_string()) sources.emplace_back(s.get_ref<const std::string&>());
  } else if (params.is_object() && src != params.end() && src->is_string()) {
    std::string_view text = src->get_ref<const std::string&>();
    // `A1:B2;D1:E2` gives two pieces. Empty pieces are kept and go to parse_range like the rest,
    // so even an empty text yields one source.
    for (std::size_t from = 0;;) {
      std::size_t semi = text.find(';', from);
      sources.push_back(text.substr(from, semi == std::string_view::npos ? std::string_view::npos : semi - from));
      if (semi == std::string_view::npos) break;
      from = semi + 1;
    }
  }
  if (sources.empty()) return std::unexpected(bad(id, "give at least one source range in `sources`"));
  if (sources.size() > kMaxSources) return std::unexpected(bad(id, "too many sources (255 max)"));

  std::size_t dest_sheet = static_cast<std::size_t>(wb.active_sheet);
  CellRef dest = doc->selection.active;
  if (auto text = str_param(params, "destination")) {
    auto d = parse_range(wb, *text, kId);
    if (!d) return std::unexpected(d.error());
    dest_sheet = d->first;
    dest = d->second.start;
  }
  const bool top_row = bool_param(params, "topRow").value_or(false);
  const bool left_col = bool_param(params, "leftColumn").value_or(false);

  Keys rows, cols;
  std::unordered_map<std::uint64_t, Agg> aggs;
  std::uint64_t total = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> columns;  // (source column, key index)
  for (std::string_view text : sources) {
    auto r = parse_range(wb, text, kId);
    if (!r) return std::unexpected(r.error());
    const auto& [sheet_index, range] = *r;
    total = std::min(total + range.rows() * range.cols(), kMaxCells + 1);
    if (total > kMaxCells) return std::unexpected(bad(id, "the sources are too large"));
    const auto& sheet = *wb.sheets[sheet_index];
    const std::uint64_t first_row = std::uint64_t(range.start.row) + (top_row ? 1 : 0);
    const std::uint64_t first_col = std::uint64_t(range.start.col) + (left_col ? 1 : 0);
    // A range made up of labels alone has no data, so it adds no keys.
    if (first_row > range.end.row || first_col > range.end.col) continue;
    columns.clear();
    // Resolves the columns once per source so the row loop can reuse the indexes. By position, the
    // key is the offset from the first data column, so C and H match if both lead their ranges. By
    // label, two columns with the same label share an index and are combined, and columns with a
    // blank label are left out.
    for (auto c = std::uint32_t(first_col); c <= range.end.col; ++c) {
      if (!top_row) {
        columns.emplace_back(c, cols.find_or_add(Key(std::uint64_t(c - first_col)), {}));
        continue;
      }
      std::string label = label_text(wb, sheet, range.start.row, c);
      if (label.empty()) continue;
      columns.emplace_back(c, cols.find_or_add(Key(core::text::to_lower(label)), label));
    }
    for (auto row = std::uint32_t(first_row); row <= range.end.row; ++row) {
      std::uint32_t key;
      if (!left_col) {
        key = rows.find_or_add(Key(std::uint64_t(row - first_row)), {});
      } else {
        std::string label = label_text(wb, sheet, row, range.start.col);
        if (label.empty()) continue;
        key = rows.find_or_add(Key(core::text::to_lower(label)), label);
      }
      for (const auto& [c, col_key] : columns) {
        // Row index in the high half and column index in the low half: row 2 and column 3 make (2
        // << 32) | 3, which the lookup below rebuilds. The entry is created even for a blank cell,
        // and its zero count later reads as empty.
        Agg& a = aggs[(std::uint64_t(key) << 32) | col_key];
        if (const Value* v = sheet.value_ref({row, c}))
          a.add(*v);
        else
          a.add(sheet.value({row, c}));
      }
    }
  }

  const std::uint64_t first_row = std::uint64_t(dest.row) + (top_row ? 1 : 0);
  const std::uint64_t first_col = std::uint64_t(dest.col) + (left_col ? 1 : 0);
  // These are zero-based, so the sum is one past the last cell and may equal the sheet size.
  if (first_row + rows.size() > core::addr::kMaxRows || first_col + cols.size() > core::addr::kMaxCols)
    return std::unexpected(plain(kNoFit));
  // The results are complete before the edit starts, so a destination lying over a source can't
  // feed on its own output. With both labels on, the corner cell gets no entry and keeps what it
  // holds.
  std::vector<std::pair<CellRef, Value>> out;
  out.reserve(rows.size() * cols.size() + rows.size() + cols.size());
  if (top_row)
    for (std::size_t k = 0; k < cols.size(); ++k)
      out.emplace_back(CellRef{dest.row, std::uint32_t(first_col + k)}, Value::text(cols.shown[k]));
  if (left_col)
    for (std::size_t k = 0; k < rows.size(); ++k)
      out.emplace_back(CellRef{std::uint32_t(first_row + k), dest.col}, Value::text(rows.shown[k]));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < cols.size(); ++c) {
      // No entry exists for a row label and a column label that didn't occur together in a source;
      // that cell comes out empty.
      auto it = aggs.find((std::uint64_t(r) << 32) | c);
      out.emplace_back(CellRef{std::uint32_t(first_row + r), std::uint32_t(first_col + c)},
                       result(it == aggs.end() ? nullptr : &it->second, *fn));
    }

  auto written = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(dest_sheet);
    if (!sheet) return std::unexpected(sheet.error());
    for (auto& [cell, value] : out) {
      // The destination keeps its styles. An empty result in an unstyled cell drops the cell
      // rather than storing a blank, and it is still listed as changed.
      auto style = (*sheet)->style_id(cell);
      if (value.is_empty() && style == 0)
        (*sheet)->remove_cell(cell);
      else
        (*sheet)->set_cell(cell, model::cell::Cell(std::move(value), {}, style));
      ctx.changed.emplace_back(dest_sheet, cell);
    }
    return {};
  });
  if (!written) return std::unexpected(written.error());
  auto last = [](std::uint64_t first, std::size_t count, std::uint32_t at) {
    // Last row or column covered, not before the destination itself. Starting at 5 with 3 keys
    // gives 7; with no keys it gives 4, the label row. The test on `first` avoids going below
    // zero.
    std::uint64_t end = count ? first + count - 1 : (first ? first - 1 : 0);
    return std::uint32_t(std::max<std::uint64_t>(at, end));
  };
  const RangeRef block{dest, {last(first_row, rows.size(), dest.row), last(first_col, cols.size(), dest.col)}};
  return nlohmann::json{{"columns", cols.size()}, {"range", block.a1()}, {"rows", rows.size()}};
}

}  // namespace engine::cmd::whatif
