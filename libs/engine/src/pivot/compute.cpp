// Pivot aggregation and the report grid: binding, filters, accumulators, item trees,
// cell values with show-values-as, then the lines, column specs and header rows of the
// three layouts.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/date.h"
#include "core/text.h"
#include "engine/pivot.h"
#include "engine/pivot_calc.h"
#include "model/workbook.h"
#include "pivot/pivot_parts.h"

namespace engine::pivot {

using core::value::CellError;
using model::features::PivotDateGroup;
using model::features::PivotField;
using model::features::PivotFunc;
using model::features::PivotLayout;
using model::features::PivotShowAs;
using model::features::PivotSort;
using model::features::PivotTable;
using model::features::PivotValue;

namespace {

// Acc::add; without `Spread` the running mean and squared deviations are left alone, for
// value fields whose function never reads them (they cost a division per value).
template <bool Spread>
void accumulate(Acc& a, const Value& v) {
  // Empty cells leave the accumulator untouched. A number feeds every statistic, while an error or
  // any other kind raises only count, which is why count and numbers are kept apart.
  switch (v.kind()) {
    case core::value::Kind::Empty: return;
    case core::value::Kind::Number: {
      const double x = v.as_number();
      ++a.count;
      ++a.numbers;
      a.sum += x;
      // The first number seeds product, min and max, so their starting values never enter a
      // result.
      if (a.numbers == 1) {
        a.product = a.min = a.max = x;
      } else {
        a.product *= x;
        // std::min and std::max give results that depend on argument order when one side is NaN. A
        // NaN is therefore never compared in, and one that came first is replaced by the next real
        // number.
        if (!std::isnan(x)) {
          a.min = std::isnan(a.min) ? x : std::min(a.min, x);
          a.max = std::isnan(a.max) ? x : std::max(a.max, x);
        }
      }
      // Welford's update: m2 grows by the old deviation times the new one, so no list of values is
      // needed. From zero, the numbers 2, 4, 6 give means 2, 3, 4 and m2 0, 2, 8; from_acc then
      // turns 8 / (3 - 1) into a sample variance of 4. The count in numbers must already include x
      // here.
      if constexpr (Spread) {
        const double delta = x - a.mean;
        a.mean += delta / static_cast<double>(a.numbers);
        a.m2 += delta * (x - a.mean);
      }
      return;
    }
    case core::value::Kind::Error:
      ++a.count;
      // Only the first error is kept, so the error a cell reports depends on record order.
      if (!a.first_error) a.first_error = v.as_error();
      return;
    default: ++a.count; return;
  }
}

// These are the functions for which from_acc reads m2. A new function that needs mean or m2 must
// be added here, or add_records will leave both unset for it.
bool reads_spread(PivotFunc f) {
  return f == PivotFunc::StdDev || f == PivotFunc::StdDevP || f == PivotFunc::Var || f == PivotFunc::VarP;
}

}  // namespace

// A caller of add has not said which function will read the result, so the spread is kept up.
void Acc::add(const Value& v) { accumulate<true>(*this, v); }

std::expected<std::size_t, std::string> Grid::push_row(RowKind kind) {
  // Counting a zero width as one keeps the cell limit effective for a grid without columns.
  const std::uint64_t w = std::max<std::size_t>(width, 1);
  if (rows.size() >= core::addr::kMaxRows || (rows.size() + 1) * w > kMaxGridCells)
    return std::unexpected(std::string(kTooLarge));
  // The row takes the width in force now, so width must be set before the first push and left
  // alone after it: set checks columns against width, not against the row's own size. rows and
  // kinds grow together and share one index.
  rows.emplace_back(width);
  kinds.push_back(kind);
  return rows.size() - 1;
}

void Grid::set(std::size_t row, std::size_t col, Value value, CellRole role, std::uint8_t indent,
               std::optional<std::string> format) {
  // A cell outside the grid is dropped without an error. Inside it, a later call replaces value,
  // role, indent and format together.
  if (row >= rows.size() || col >= width) return;
  OutCell& c = rows[row][col];
  c.value = std::move(value);
  c.role = role;
  c.indent = indent;
  c.num_fmt = std::move(format);
}

namespace {

using Path = std::vector<std::uint32_t>;

// Infinity and NaN become a Num error rather than reaching a cell as numbers. The comparison with
// 0 is also true for minus zero, which comes out as plain zero.
Value finite(double x) {
  if (!std::isfinite(x)) return Value(CellError::Num);
  return Value(x == 0 ? 0.0 : x);
}


// Row or column group prefixes: id 0 is the empty path; each other id is (parent, item).
struct Prefixes {
  // parent, item and children are parallel arrays indexed by prefix id and start with the entry of
  // the empty path. They must grow by one for each new slot of the index, or the slot + 1 rule
  // stops holding.
  std::vector<std::uint32_t> parent{0};
  std::vector<std::uint32_t> item{0};
  std::vector<std::vector<std::uint32_t>> children{{}};  // in order of creation
  SlotIndex index;  // slot + 1 is the prefix id

  // Finds or creates the prefix that extends p by one item. The key holds the parent in its high
  // 32 bits and the item in the low 32. In an empty table the path {3, 1} first makes id 1 for (0,
  // 3), then id 2 for (1, 1), so paths that begin alike share ids.
  std::uint32_t child(std::uint32_t p, std::uint32_t it) {
    auto [slot, added] = index.insert((std::uint64_t(p) << 32) | it);
    const std::uint32_t id = slot + 1;
    if (added) {
      parent.push_back(p);
      item.push_back(it);
      children.emplace_back();
      children[p].push_back(id);
    }
    return id;
  }
  // The lookup twin of child: it never creates an id, so asking for a combination no record had
  // does not add a branch to the tree.
  std::optional<std::uint32_t> find_child(std::uint32_t p, std::uint32_t it) const {
    auto slot = index.find((std::uint64_t(p) << 32) | it);
    if (!slot) return std::nullopt;
    return *slot + 1;
  }
  // Walks the path from the root, one lookup per level. The empty path yields id 0, which stands
  // for the total.
  std::optional<std::uint32_t> find(const Path& path) const {
    std::uint32_t p = 0;
    for (std::uint32_t it : path) {
      auto f = find_child(p, it);
      if (!f) return std::nullopt;
      p = *f;
    }
    return p;
  }
};

// bind fills this by position, so the member order must match its braces. def points into the
// pivot definition, which has to outlive the computation.
struct AxisField {
  std::size_t src = 0;
  const PivotField* def = nullptr;
  std::string format;
  FieldItems items;
  Interner memo;
  std::vector<bool> collapsed;  // per item, once every item is known
  const FieldIndex* index = nullptr;  // the source's index of this field, used instead of `items`

  // Readers must come through here: when an index is in use, add_records interns nothing and the
  // field's own items stay empty.
  const FieldItems& list() const { return index ? index->items : items; }
};

// Flags the items whose labels the field lists as collapsed (ASCII case aside), through one
// hash set: the list may hold 100,000 labels, and every node of the tree asks.
void mark_collapsed(AxisField& f) {
  const auto& list = f.def->collapsed_items;
  // Leaving the flags empty is enough, as Computer::collapsed takes an item beyond their end for
  // expanded.
  if (list.empty()) return;
  FoldedSet folded(list.begin(), list.end(), list.size());
  const auto& items = f.list().items;
  f.collapsed.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) f.collapsed[i] = folded.contains(items[i].label);
}

enum class SrcKind : std::uint8_t { Field, Calc };
struct ValueField {
  SrcKind kind = SrcKind::Field;
  std::size_t index = 0;  // source field or calculated field
  const PivotValue* def = nullptr;
  std::optional<std::string> format;
};

struct FilterField {
  std::size_t src = 0;
  const model::features::PivotFilter* def = nullptr;
  // Taken from the row or column field on the same source column, if there is one, so that the
  // filter's labels are cut into the same date groups as the axis.
  PivotDateGroup group = PivotDateGroup::None;
  // False when the field also sits on an axis. Such a filter still drops records but gets no line
  // in the filter area.
  bool shown = false;
  std::string format;
  FoldedSet selected;  // the labels the filter keeps, viewed in its definition
  FieldItems items;
  Interner memo;
  // Caches the verdict, so a label is looked up in the selection once per distinct item instead of
  // once per record.
  std::vector<std::int8_t> pass;  // per item: -1 not yet judged
};

// The kind decides boldness, row tag and cell roles in layout. Whether values are written and
// whether charts use the line are separate flags on Line.
enum class LineKind : std::uint8_t { Item, Group, Subtotal, GrandTotal };
struct LabelCell {
  Value value;
  std::size_t col = 0;
  std::uint8_t indent = 0;
  std::optional<std::string> num_fmt;
};
// One body row before it is written. path is the row prefix its values are looked up by, and the
// empty path means the total over all rows. data_row marks the lines that charts may plot, which
// leaves out subtotals and expanded group headings.
struct Line {
  Path path;
  std::vector<LabelCell> cells;
  bool data_row = false;
  bool shows_values = false;
  LineKind kind = LineKind::Item;
};

enum class ColKind : std::uint8_t { Item, Subtotal, GrandTotal };
// A column group whose path is looked up among the column prefixes. Without column fields there is
// a single Item with an empty path, so the same lookup serves both cases.
struct ColSpec {
  Path path;
  ColKind kind = ColKind::Item;
};

struct TreeNode {
  std::uint32_t item = 0;
  std::vector<TreeNode> children;
};

// Holds the working state of one report; run calls the steps in their required order. bind
// resolves names to columns, add_records fills prefixes and accumulators, build_tree orders them,
// and layout reads it all to write the grid. The workbook and pivot are held by reference.
class Computer {
 public:
  Computer(const model::workbook::Workbook& wb, const PivotTable& pt) : wb_(wb), pt_(pt) {
    is1904_ = wb.date_system == core::date::DateSystem::D1904;
  }

  std::expected<Output, std::string> run(std::size_t sheet, const Source* given);

 private:
  std::expected<void, std::string> bind();
  std::expected<void, std::string> add_records();
  std::vector<TreeNode> build_tree(const Prefixes& pre, std::uint32_t at, std::size_t level,
                                   std::vector<AxisField>& fields);
  void collect_siblings(const std::vector<TreeNode>& nodes, std::uint32_t prefix);
  // Gives the aggregate where a row path and a column path cross, or nullopt if no kept record
  // fell there. The latter leaves a blank cell, which differs from a zero.
  std::optional<Value> plain(const Path& r, const Path& c, std::size_t k) const;
  // Applies show-values-as on top of plain. Totals, siblings and running sums are all fetched
  // through plain, so they are never themselves transformed.
  std::optional<Value> shown(const Path& r, const Path& c, std::size_t k) const;
  Value from_acc(const Acc& a, PivotFunc f) const;
  LabelCell label_cell(std::size_t level, std::uint32_t item, std::size_t col, std::uint8_t indent) const;
  void flatten(const std::vector<TreeNode>& nodes, std::size_t depth, Path& path, std::vector<Line>& lines) const;
  void flatten_tabular(const std::vector<TreeNode>& nodes, std::size_t depth, Path& path,
                       const std::vector<LabelCell>& inherited, std::vector<Line>& lines) const;
  void flatten_cols(const std::vector<TreeNode>& nodes, std::size_t depth, Path& path,
                    std::vector<ColSpec>& specs) const;
  static bool collapsed(const AxisField& f, std::uint32_t item) {
    return item < f.collapsed.size() && f.collapsed[item];
  }
  std::expected<Output, std::string> layout();

  const model::workbook::Workbook& wb_;
  const PivotTable& pt_;
  bool is1904_ = false;
  Source src_;
  std::vector<AxisField> rows_, cols_;
  std::vector<ValueField> values_;
  std::vector<std::size_t> extras_;  // source fields calculated value fields read
  std::vector<FilterField> filters_;
  std::optional<pivot_calc::CalcSet> calcs_;
  Prefixes row_pre_, col_pre_;
  // Maps a row prefix id (high 32 bits) and column prefix id (low 32 bits) to a slot. That slot's
  // accumulators start at slot * per_key_ in accs_.
  SlotIndex acc_index_;
  std::vector<Acc> accs_;
  // Accumulators per crossing: one for each value field, in order, followed by one for each entry
  // of extras_.
  std::size_t per_key_ = 0;
  std::vector<TreeNode> row_tree_, col_tree_;
  // Filled only when some value field shows a running total or a rank.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> siblings_;  // row prefix -> child items in order
};

std::expected<void, std::string> Computer::bind() {
  // A field whose source column cannot be found is skipped, so rows_ and cols_ may be shorter than
  // the lists in the definition. Later code must index the bound vectors, not the definition's.
  for (const auto& f : pt_.rows)
    if (auto c = src_.col(f.source_col)) rows_.push_back(AxisField{*c, &f, std::string(src_.format(*c)), {}, {}, {}, nullptr});
  for (const auto& f : pt_.columns)
    if (auto c = src_.col(f.source_col)) cols_.push_back(AxisField{*c, &f, std::string(src_.format(*c)), {}, {}, {}, nullptr});
  calcs_ = pivot_calc::CalcSet::create(pt_, src_.names);
  for (const auto& v : pt_.values) {
    // A source column takes precedence over a calculated field of the same name. A value field
    // that matches neither is left out.
    if (auto c = src_.col(v.source_col))
      values_.push_back(ValueField{SrcKind::Field, *c, &v, {}});
    else if (auto k = calcs_->index(v.source_col))
      values_.push_back(ValueField{SrcKind::Calc, *k, &v, {}});
  }
  // Calculated value fields need the sums of source columns that may not be value fields
  // themselves. Each such column is listed once, however many formulas refer to it.
  for (const auto& v : values_) {
    if (v.kind != SrcKind::Calc) continue;
    for (const auto& name : calcs_->source_refs(v.index))
      if (auto c = src_.col(name); c && std::ranges::find(extras_, *c) == extras_.end()) extras_.push_back(*c);
  }
  if (rows_.size() + cols_.size() > kMaxAxisFields)
    return std::unexpected(fmt::format(fmt::runtime(kTooManyAxisFields), kMaxAxisFields));
  if (values_.size() > kMaxValueFields)
    return std::unexpected(fmt::format(fmt::runtime(kTooManyValueFields), kMaxValueFields));
  for (const auto& f : pt_.filters) {
    auto c = src_.col(f.source_col);
    if (!c) continue;
    FilterField ff;
    ff.src = *c;
    ff.def = &f;
    auto same = [&](const PivotField& p) { return core::text::iequals_ascii(p.source_col, f.source_col); };
    auto in_rows = std::ranges::find_if(pt_.rows, same);
    auto in_cols = std::ranges::find_if(pt_.columns, same);
    if (in_rows != pt_.rows.end())
      ff.group = in_rows->date_group;
    else if (in_cols != pt_.columns.end())
      ff.group = in_cols->date_group;
    // The comparison is by resolved column. Only fields that made it into rows_ or cols_ count, so
    // a filter on no axis is shown above the report.
    const bool axis = std::ranges::any_of(rows_, [&](const AxisField& a) { return a.src == *c; }) ||
                      std::ranges::any_of(cols_, [&](const AxisField& a) { return a.src == *c; });
    ff.shown = !axis;
    ff.format = std::string(src_.format(*c));
    if (f.selected) ff.selected = FoldedSet(f.selected->begin(), f.selected->end(), f.selected->size());
    filters_.push_back(std::move(ff));
  }
  // Value-field formats.
  for (auto& v : values_) {
    // An explicit number format wins throughout. Otherwise percentages get two decimals, ranks get
    // none, and the rest borrow the source column's format, except counts: the number of records
    // in a currency column is not an amount.
    const auto& d = *v.def;
    switch (d.show_as) {
      case PivotShowAs::PercentOfGrandTotal:
      case PivotShowAs::PercentOfColumnTotal:
      case PivotShowAs::PercentOfRowTotal: v.format = d.number_format.value_or("0.00%"); break;
      case PivotShowAs::Rank: v.format = d.number_format; break;
      default:
        if (d.number_format) {
          v.format = d.number_format;
        } else if (d.func != PivotFunc::Count && d.func != PivotFunc::CountNumbers) {
          std::string code = v.kind == SrcKind::Calc ? std::string("General") : std::string(src_.format(v.index));
          // General is left as no format at all, so the cell carries no override.
          if (code != "General") v.format = std::move(code);
        }
    }
  }
  return {};
}

std::expected<void, std::string> Computer::add_records() {
  // Nothing is bound, so there is nothing to group. layout answers this case with its placeholder
  // row.
  if (rows_.empty() && cols_.empty() && values_.empty()) return {};
  per_key_ = values_.size() + extras_.size();
  const std::size_t nr = rows_.size(), nc = cols_.size();
  // rp[i] will hold the prefix id of the record's first i row items and cp[j] that of its first j
  // column items. Entry 0 is the empty path in both.
  std::vector<std::uint32_t> rp(nr + 1), cp(nc + 1);
  std::vector<bool> spread(values_.size());
  for (std::size_t k = 0; k < values_.size(); ++k) spread[k] = reads_spread(values_[k].def->func);
  // With every record kept, a field the source has indexed already needs no interning.
  if (std::ranges::none_of(filters_, [](const FilterField& f) { return f.def->selected.has_value(); })) {
    for (auto& f : rows_) f.index = find_index(src_, f.src, f.def->date_group);
    for (auto& f : cols_) f.index = find_index(src_, f.src, f.def->date_group);
  }
  for (std::size_t r = 0; r < src_.records.size(); ++r) {
    const auto& rec = src_.records[r];
    // A record may be shorter than the field list, and its missing cells read as empty. The static
    // value lets the lambda return a reference that outlives the call.
    auto at = [&](std::size_t field) -> const Value& {
      static const Value kEmpty;
      return field < rec.size() ? rec[field] : kEmpty;
    };
    bool keep = true;
    for (auto& f : filters_) {
      if (!f.def->selected) continue;
      const std::uint32_t it = f.memo.intern(f.items, is1904_, at(f.src), f.group, f.format, r);
      // Items are discovered as records arrive, so the verdict list grows with them and new
      // entries start as not yet judged.
      if (it >= f.pass.size()) f.pass.resize(it + 1, -1);
      if (f.pass[it] < 0) f.pass[it] = f.selected.contains(f.items.items[it].label) ? 1 : 0;
      if (!f.pass[it]) {
        keep = false;
        break;
      }
    }
    if (!keep) continue;
    rp[0] = 0;
    for (std::size_t i = 0; i < nr; ++i) {
      auto& f = rows_[i];
      const std::uint32_t it =
          f.index ? f.index->of_record[r] : f.memo.intern(f.items, is1904_, at(f.src), f.def->date_group, f.format, r);
      // Each level extends the prefix of the one before, so the same item under two parents gets
      // two ids.
      rp[i + 1] = row_pre_.child(rp[i], it);
    }
    cp[0] = 0;
    for (std::size_t j = 0; j < nc; ++j) {
      auto& f = cols_[j];
      const std::uint32_t it =
          f.index ? f.index->of_record[r] : f.memo.intern(f.items, is1904_, at(f.src), f.def->date_group, f.format, r);
      cp[j + 1] = col_pre_.child(cp[j], it);
    }
    // The record is added at every pairing of its row and column prefixes. With two row fields and
    // one column field that is 3 * 2 = 6 crossings: detail, subtotals and grand totals. Totals are
    // thus built from the records, not from other cells, which keeps averages and deviations
    // correct at each level.
    for (std::size_t i = 0; i <= nr; ++i) {
      for (std::size_t j = 0; j <= nc; ++j) {
        const std::uint64_t key = (std::uint64_t(rp[i]) << 32) | cp[j];
        auto [slot, added] = acc_index_.insert(key);
        if (added) {
          // Both limits are tested after the key is counted but before accs_ grows, so an
          // oversized report stops before that memory is requested.
          if (acc_index_.size() > kMaxAccKeys ||
              std::uint64_t(acc_index_.size()) * std::max<std::size_t>(per_key_, 1) > kMaxAccumulators)
            return std::unexpected(std::string(kTooLarge));
          accs_.resize(accs_.size() + per_key_);
        }
        // The pointer is taken after the resize, which may move the array, and must not be kept
        // for the next crossing.
        Acc* list = accs_.data() + std::size_t(slot) * per_key_;
        for (std::size_t k = 0; k < values_.size(); ++k) {
          // A calculated field's own accumulator stays unused. It keeps its place so that list[k]
          // matches values_[k] and the extras begin at values_.size().
          if (values_[k].kind != SrcKind::Field) continue;
          if (spread[k])
            accumulate<true>(list[k], at(values_[k].index));
          else
            accumulate<false>(list[k], at(values_[k].index));
        }
        // A calculated field reads the sum and the first error of what it refers to.
        for (std::size_t e = 0; e < extras_.size(); ++e) accumulate<false>(list[values_.size() + e], at(extras_[e]));
      }
    }
  }
  return {};
}

// Turns the prefixes below one id into nodes, level by level, sorting each sibling list by its
// field's own order. It must run after all records are in, since later records can still add
// children.
std::vector<TreeNode> Computer::build_tree(const Prefixes& pre, std::uint32_t at, std::size_t level,
                                           std::vector<AxisField>& fields) {
  std::vector<TreeNode> nodes;
  if (level >= fields.size()) return nodes;
  for (std::uint32_t child : pre.children[at]) {
    TreeNode n;
    n.item = pre.item[child];
    n.children = build_tree(pre, child, level + 1, fields);
    nodes.push_back(std::move(n));
  }
  const auto& items = fields[level].list().items;
  const FieldIndex* ix = fields[level].index;
  const PivotSort order = fields[level].def->sort;
  // Places are sorted, then each node is moved once into its own.
  std::vector<std::uint32_t> places(nodes.size());
  if (ix && order != PivotSort::None) {
    // An index ranks its items once, equal items alike: one number per node, the node's
    // place breaking ties as a stable sort would.
    const std::size_t ranks = ix->rank.size();
    std::vector<std::uint32_t> keys(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const std::uint32_t rank = ix->rank[nodes[i].item];
      // Descending order mirrors the rank: with 5 ranks, rank 0 becomes 4 and rank 4 becomes 0.
      // Equal ranks stay equal, so ties keep their order of creation in either direction.
      keys[i] = order == PivotSort::Desc ? static_cast<std::uint32_t>(ranks - 1 - rank) : rank;
    }
    // Counting costs time for every rank, used or not, so it is chosen only when the nodes number
    // at least a quarter of the ranks: with 100 ranks, from 25 nodes on.
    if (nodes.size() * 4 >= ranks) {
      places = counting_order(keys, ranks);
    } else {
      // Few nodes of many items (a level under one parent): sorted, not counted.
      std::vector<std::uint64_t> both(nodes.size());
      // Packing the key above the position makes a plain integer sort order by key and then by
      // position. The cast below drops the key and leaves the position.
      for (std::size_t i = 0; i < nodes.size(); ++i) both[i] = (std::uint64_t{keys[i]} << 32) | i;
      std::ranges::sort(both);
      for (std::size_t i = 0; i < both.size(); ++i) places[i] = static_cast<std::uint32_t>(both[i]);
    }
  } else {
    for (std::size_t i = 0; i < places.size(); ++i) places[i] = static_cast<std::uint32_t>(i);
    // Reached without an index, and also with one when the field has no sort, because ranks
    // describe value order. Unsorted fields go by the first of their items.
    std::ranges::stable_sort(places, [&](std::uint32_t a, std::uint32_t b) {
      const Item& x = items[nodes[a].item];
      const Item& y = items[nodes[b].item];
      switch (order) {
        case PivotSort::Asc: return cmp_items(x, y) < 0;
        case PivotSort::Desc: return cmp_items(x, y) > 0;
        case PivotSort::None: break;
      }
      return x.first < y.first;
    });
  }
  std::vector<TreeNode> sorted;
  sorted.reserve(nodes.size());
  // places holds each node's old position exactly once, so no node is read again after it has been
  // moved from.
  for (std::uint32_t p : places) sorted.push_back(std::move(nodes[p]));
  return sorted;
}

// Records child items in tree order, because a running total adds them in the order the report
// lists them. Children of collapsed items are included too, as collapsing affects only the lines
// drawn.
void Computer::collect_siblings(const std::vector<TreeNode>& nodes, std::uint32_t prefix) {
  auto& list = siblings_[prefix];
  for (const auto& n : nodes) list.push_back(n.item);
  for (const auto& n : nodes) {
    if (auto f = row_pre_.find_child(prefix, n.item)) collect_siblings(n.children, *f);
  }
}

Value Computer::from_acc(const Acc& a, PivotFunc f) const {
  // The two counts come before the error check, so they still give a number for data that contains
  // errors. Every other function returns the first error instead.
  switch (f) {
    case PivotFunc::Count: return Value(static_cast<double>(a.count));
    case PivotFunc::CountNumbers: return Value(static_cast<double>(a.numbers));
    default: break;
  }
  if (a.first_error) return Value(*a.first_error);
  const double n = static_cast<double>(a.numbers);
  switch (f) {
    case PivotFunc::Sum: return finite(a.sum);
    // With no numbers at all, an average has nothing to divide by and gives Div0, whereas Sum,
    // Max, Min and Product give 0.
    case PivotFunc::Average: return a.numbers == 0 ? Value(CellError::Div0) : finite(a.sum / n);
    case PivotFunc::Max: return a.numbers == 0 ? Value(0.0) : finite(a.max);
    case PivotFunc::Min: return a.numbers == 0 ? Value(0.0) : finite(a.min);
    case PivotFunc::Product: return a.numbers == 0 ? Value(0.0) : finite(a.product);
    // The sample forms divide by n - 1 and so need two numbers; the population forms below need
    // one. Clamping at 0 keeps rounding from passing a tiny negative value to the square root.
    case PivotFunc::StdDev: return a.numbers < 2 ? Value(CellError::Div0) : finite(std::sqrt(std::max(a.m2 / (n - 1), 0.0)));
    case PivotFunc::Var: return a.numbers < 2 ? Value(CellError::Div0) : finite(std::max(a.m2 / (n - 1), 0.0));
    case PivotFunc::StdDevP: return a.numbers == 0 ? Value(CellError::Div0) : finite(std::sqrt(std::max(a.m2 / n, 0.0)));
    case PivotFunc::VarP: return a.numbers == 0 ? Value(CellError::Div0) : finite(std::max(a.m2 / n, 0.0));
    default: return Value();
  }
}

std::optional<Value> Computer::plain(const Path& r, const Path& c, std::size_t k) const {
  auto ri = row_pre_.find(r);
  auto ci = col_pre_.find(c);
  if (!ri || !ci) return std::nullopt;
  auto slot = acc_index_.find((std::uint64_t(*ri) << 32) | *ci);
  if (!slot) return std::nullopt;
  const Acc* list = accs_.data() + std::size_t(*slot) * per_key_;
  const ValueField& v = values_[k];
  if (v.kind == SrcKind::Field) return from_acc(list[k], v.def->func);
  // A calculated field works on sums, not record by record: a formula dividing one field by
  // another, with sums 10 and 4 here, gives 2.5. A name that cannot be resolved reads as 0.
  return calcs_->value(wb_, v.index, [&](std::string_view name) -> Value {
    // This c is a source column and hides the column path of the enclosing method.
    auto c = src_.col(name);
    if (!c) return Value(0.0);
    auto e = std::ranges::find(extras_, *c);
    if (e == extras_.end()) return Value(0.0);
    // Extras lie behind the value fields' accumulators in the same order as extras_, so the
    // position found there gives the offset.
    const Acc& a = list[values_.size() + static_cast<std::size_t>(e - extras_.begin())];
    if (a.first_error) return Value(*a.first_error);
    return finite(a.sum);
  });
}

std::optional<Value> Computer::shown(const Path& r, const Path& c, std::size_t k) const {
  auto v = plain(r, c, k);
  if (!v) return v;
  // An error in the cell itself wins over one in the total. A zero total gives Div0, and text
  // values or a missing total leave the cell's value as it was. For example, 25 of 200 gives
  // 0.125, which the default format shows as 12.50%.
  auto ratio = [](const Value& x, const std::optional<Value>& d) -> Value {
    if (x.is_error()) return x;
    if (d && d->is_number()) {
      if (d->as_number() == 0) return Value(CellError::Div0);
      return x.is_number() ? finite(x.as_number() / d->as_number()) : x;
    }
    if (d && d->is_error()) return *d;
    return x;
  };
  switch (values_[k].def->show_as) {
    case PivotShowAs::Normal: return v;
    case PivotShowAs::PercentOfGrandTotal: return ratio(*v, plain({}, {}, k));
    // An empty row path selects the total of this column; an empty column path, in the next case,
    // selects the total of this row.
    case PivotShowAs::PercentOfColumnTotal: return ratio(*v, plain({}, c, k));
    case PivotShowAs::PercentOfRowTotal: return ratio(*v, plain(r, {}, k));
    case PivotShowAs::RunningTotal: {
      // The grand total row has no position among the items and shows its plain value.
      if (r.empty() || !v->is_number()) return v;
      double sum = 0;
      Path p = r;
      auto top = siblings_.find(0);
      if (top != siblings_.end()) {
        for (std::uint32_t x : top->second) {
          // Only the outermost item varies and the deeper levels stay fixed, so a nested row adds
          // up the same inner item across the outer ones. If the outer items in order hold 10, 20
          // and 5, the second shows 30.
          p[0] = x;
          if (auto w = plain(p, c, k); w && w->is_number()) sum += w->as_number();
          // The test follows the addition, so the row's own value is part of its total.
          if (x == r[0]) break;
        }
      }
      return finite(sum);
    }
    case PivotShowAs::Rank: {
      // A grand total has nothing to be ranked against, so its cell is left blank.
      if (r.empty()) return std::nullopt;
      if (!v->is_number()) return v;
      Path parent(r.begin(), r.end() - 1);
      auto pid = row_pre_.find(parent);
      if (!pid) return Value(1.0);
      auto sib = siblings_.find(*pid);
      if (sib == siblings_.end()) return Value(1.0);
      // The rank is one more than the number of siblings with a larger value, so ties share a rank
      // and leave a gap: 50, 40, 40, 30 rank 1, 2, 2, 4. Siblings with no value or a non-number
      // are not counted.
      double rank = 1;
      Path p = r;
      for (std::uint32_t s : sib->second) {
        p.back() = s;
        if (auto w = plain(p, c, k); w && w->is_number() && w->as_number() > v->as_number()) ++rank;
      }
      return Value(rank);
    }
  }
  return v;
}

LabelCell Computer::label_cell(std::size_t level, std::uint32_t item, std::size_t col, std::uint8_t indent) const {
  LabelCell cell;
  cell.col = col;
  cell.indent = indent;
  // An unknown level or item gives a blank label that keeps its column and indent.
  if (level >= rows_.size() || item >= rows_[level].list().items.size()) return cell;
  const Item& it = rows_[level].list().items[item];
  cell.value = it.value;
  // The source format is attached only to numeric items; other labels are written without one.
  if (it.is_number) cell.num_fmt = rows_[level].format;
  return cell;
}

std::string total_text(std::string_view label) { return fmt::format("{} Total", label); }

// Serves the compact and outline layouts, writing a parent's line before its children. path is
// shared through the recursion, so each push must be matched by the pop at the end of the loop.
void Computer::flatten(const std::vector<TreeNode>& nodes, std::size_t depth, Path& path,
                       std::vector<Line>& lines) const {
  const bool outline = pt_.layout == PivotLayout::Outline;
  for (const auto& n : nodes) {
    path.push_back(n.item);
    // Outline gives each level its own column, while compact keeps one column and indents by
    // depth. The cap of 250 keeps the depth within the indent's 8 bits.
    LabelCell cell = label_cell(depth, n.item, outline ? depth : 0,
                                outline ? 0 : static_cast<std::uint8_t>(std::min<std::size_t>(depth, 250)));
    const bool last = depth + 1 >= rows_.size();
    // A collapsed item or one without children stands for everything below it, so it becomes a
    // data row with its own aggregate.
    if (last || collapsed(rows_[depth], n.item) || n.children.empty()) {
      lines.push_back(Line{path, {cell}, true, true, last ? LineKind::Item : LineKind::Group});
    } else {
      // The heading of an open group shows values only when subtotals are wanted at the top.
      // Otherwise they follow in a separate line below the children.
      lines.push_back(Line{path, {cell}, false, pt_.subtotals && pt_.subtotals_top, LineKind::Group});
      flatten(n.children, depth + 1, path, lines);
      if (pt_.subtotals && !pt_.subtotals_top) {
        const std::string label = rows_[depth].list().items[n.item].label;
        lines.push_back(
            Line{path, {LabelCell{Value(total_text(label)), cell.col, cell.indent, std::nullopt}}, false, true,
                 LineKind::Subtotal});
      }
    }
    path.pop_back();
  }
}

void Computer::flatten_tabular(const std::vector<TreeNode>& nodes, std::size_t depth, Path& path,
                               const std::vector<LabelCell>& inherited, std::vector<Line>& lines) const {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    path.push_back(n.item);
    std::vector<LabelCell> cells;
    // Parent labels share the line of the first child: East over Q1 and Q2 gives the lines "East,
    // Q1" and then a blank with "Q2". Later siblings start with no inherited labels.
    if (i == 0) cells = inherited;
    cells.push_back(label_cell(depth, n.item, depth, 0));
    const bool last = depth + 1 >= rows_.size();
    if (last || collapsed(rows_[depth], n.item) || n.children.empty()) {
      lines.push_back(Line{path, std::move(cells), true, true, LineKind::Item});
    } else {
      flatten_tabular(n.children, depth + 1, path, cells, lines);
      // This layout has no heading line that could carry a subtotal, so it goes below the children
      // whatever subtotals_top says.
      if (pt_.subtotals) {
        const std::string label = rows_[depth].list().items[n.item].label;
        lines.push_back(Line{path, {LabelCell{Value(total_text(label)), depth, 0, std::nullopt}}, false, true,
                             LineKind::Subtotal});
      }
    }
    path.pop_back();
  }
}

void Computer::flatten_cols(const std::vector<TreeNode>& nodes, std::size_t depth, Path& path,
                            std::vector<ColSpec>& specs) const {
  for (const auto& n : nodes) {
    path.push_back(n.item);
    if (depth + 1 >= cols_.size() || collapsed(cols_[depth], n.item) || n.children.empty()) {
      specs.push_back(ColSpec{path, ColKind::Item});
    } else {
      flatten_cols(n.children, depth + 1, path, specs);
      // The subtotal column keeps the parent's path, whose crossing already holds the total, and
      // comes after its children.
      if (pt_.subtotals) specs.push_back(ColSpec{path, ColKind::Subtotal});
    }
    path.pop_back();
  }
}

std::expected<Output, std::string> Computer::layout() {
  using Tag = RowKind::Tag;
  const bool compact = pt_.layout == PivotLayout::Compact;
  const bool tabular = pt_.layout == PivotLayout::Tabular;
  const std::size_t nv = values_.size();
  const bool any_filter_shown = std::ranges::any_of(filters_, [](const FilterField& f) { return f.shown; });

  std::size_t label_cols = 0;
  // A report of values alone has no label column. One with column fields but no row fields still
  // keeps one, which leaves room for the value name and the Grand Total label.
  if (!rows_.empty() || !cols_.empty()) label_cols = (compact || rows_.size() <= 1) ? 1 : rows_.size();

  std::vector<ColSpec> specs;
  if (!cols_.empty()) {
    Path path;
    flatten_cols(col_tree_, 0, path, specs);
    // The setting for row totals adds a column at the right, holding the total of each row. The
    // one for column totals adds the last line further down.
    if (pt_.grand_totals_rows) specs.push_back(ColSpec{{}, ColKind::GrandTotal});
  } else {
    specs.push_back(ColSpec{{}, ColKind::Item});
  }
  // Each entry pairs a column group with a value field. Values vary fastest: groups A and B with
  // two values give A0, A1, B0, B1. Without values, column groups are still listed so that their
  // headings appear.
  std::vector<std::pair<std::size_t, std::optional<std::size_t>>> data_cols;
  for (std::size_t s = 0; s < specs.size(); ++s) {
    if (nv > 0) {
      for (std::size_t k = 0; k < nv; ++k) data_cols.emplace_back(s, k);
    } else if (!cols_.empty()) {
      data_cols.emplace_back(s, std::nullopt);
    }
    // Testing inside the loop stops the list from growing far beyond the limit.
    if (data_cols.size() > kMaxDataColumns) return std::unexpected(std::string(kNoFit));
  }

  Grid grid;
  // The width is fixed before any row is pushed. A shown filter needs two cells, for its name and
  // its choice, even when the report itself is narrower.
  grid.width = std::max(label_cols + data_cols.size(), any_filter_shown ? std::size_t(2) : std::size_t(1));
  Output out;

  // Filter area.
  if (any_filter_shown) {
    for (const auto& f : filters_) {
      if (!f.shown) continue;
      auto row = grid.push_row({Tag::Filter});
      if (!row) return std::unexpected(row.error());
      grid.set(*row, 0, Value(src_.names[f.src]), CellRole::Filter, 0, std::nullopt);
      std::string shown_text;
      if (!f.def->selected)
        shown_text = "(All)";
      else if (f.def->selected->size() == 1)
        shown_text = f.def->selected->front();
      else
        shown_text = "(Multiple Items)";
      grid.set(*row, 1, Value(shown_text), CellRole::Filter, 0, std::nullopt);
    }
    if (auto gap = grid.push_row({Tag::Gap}); !gap) return std::unexpected(gap.error());
  }
  // Counts the filter lines and the gap below them, so it is taken before any header row is
  // pushed.
  out.rows_above = grid.rows.size();

  if (rows_.empty() && cols_.empty() && values_.empty()) {
    auto row = grid.push_row({Tag::Placeholder});
    if (!row) return std::unexpected(row.error());
    grid.set(*row, 0, Value(fmt::format("{} — choose fields", pt_.name)), CellRole::Placeholder, 0, std::nullopt);
    out.rows = std::move(grid.rows);
    out.row_kinds = std::move(grid.kinds);
    out.width = grid.width;
    return out;
  }

  auto write_row_header = [&](std::size_t row) {
    if (rows_.empty() || !pt_.show_headers) return;
    if (compact) {
      grid.set(row, 0, Value("Row Labels"), CellRole::HeaderLabel, 0, std::nullopt);
    } else {
      for (std::size_t i = 0; i < rows_.size(); ++i)
        grid.set(row, i, Value(rows_[i].def->source_col), CellRole::HeaderLabel, 0, std::nullopt);
    }
  };
  auto vname = [&](std::size_t k) { return values_[k].def->name; };

  if (cols_.empty()) {
    auto row = grid.push_row({Tag::Header});
    if (!row) return std::unexpected(row.error());
    write_row_header(*row);
    for (std::size_t p = 0; p < data_cols.size(); ++p)
      if (data_cols[p].second)
        grid.set(*row, label_cols + p, Value(vname(*data_cols[p].second)), CellRole::HeaderLabel, 0, std::nullopt);
  } else {
    // Header rows are a caption, one row per column field and, with two or more values, a row of
    // value names. Two column fields and two values therefore take 1 + 2 + 1 = 4 rows.
    auto caption = grid.push_row({Tag::Header});
    if (!caption) return std::unexpected(caption.error());
    // A single value field has no row of names, so its name goes in the corner.
    if (label_cols > 0 && nv == 1) grid.set(*caption, 0, Value(vname(0)), CellRole::HeaderLabel, 0, std::nullopt);
    if (pt_.show_headers)
      grid.set(*caption, label_cols, Value(compact ? std::string("Column Labels") : cols_[0].def->source_col),
               CellRole::HeaderLabel, 0, std::nullopt);
    const std::size_t first_level = grid.rows.size();
    for (std::size_t j = 0; j < cols_.size(); ++j)
      if (auto r = grid.push_row({Tag::Header}); !r) return std::unexpected(r.error());
    std::optional<std::size_t> name_row;
    if (nv >= 2) {
      auto r = grid.push_row({Tag::Header});
      if (!r) return std::unexpected(r.error());
      name_row = *r;
    }
    for (std::size_t p = 0; p < data_cols.size(); ++p) {
      const ColSpec& spec = specs[data_cols[p].first];
      const auto vf = data_cols[p].second;
      const std::size_t col = label_cols + p;
      switch (spec.kind) {
        case ColKind::Item: {
          const ColSpec* prev = p > 0 ? &specs[data_cols[p - 1].first] : nullptr;
          for (std::size_t i = 0; i < spec.path.size(); ++i) {
            // A label is written only where the path up to its level departs from the previous
            // column. After {A, x}, the column {A, y} gets just y, while {B, x} gets both B and x.
            // A second value of the same group repeats neither.
            bool differs = !prev || prev->kind == ColKind::GrandTotal;
            for (std::size_t l = 0; !differs && l <= i; ++l)
              differs = l >= prev->path.size() || prev->path[l] != spec.path[l];
            if (!differs) continue;
            const Item& it = cols_[i].list().items[spec.path[i]];
            grid.set(first_level + i, col, it.value, CellRole::ColumnLabel, 0,
                     it.is_number ? std::optional<std::string>(cols_[i].format) : std::nullopt);
          }
          if (nv >= 2 && vf && name_row) grid.set(*name_row, col, Value(vname(*vf)), CellRole::ColumnLabel, 0, std::nullopt);
          break;
        }
        case ColKind::Subtotal: {
          // Subtotal paths are never empty, because flatten_cols pushes an item before adding one.
          // The text goes in the header row of the level it totals.
          const std::size_t level = spec.path.size() - 1;
          const std::string& label = cols_[level].list().items[spec.path[level]].label;
          std::string text = nv >= 2 && vf ? fmt::format("{} {}", label, vname(*vf)) : total_text(label);
          grid.set(first_level + level, col, Value(text), CellRole::ColumnLabel, 0, std::nullopt);
          break;
        }
        case ColKind::GrandTotal: {
          std::string text = nv >= 2 && vf ? fmt::format("Total {}", vname(*vf)) : std::string("Grand Total");
          grid.set(first_level, col, Value(text), CellRole::ColumnLabel, 0, std::nullopt);
          break;
        }
      }
    }
    // Row field names go in the last header row, directly above the body, whatever the number of
    // header rows.
    write_row_header(grid.rows.size() - 1);
  }

  // Lines.
  std::vector<Line> lines;
  if (rows_.empty()) {
    // Without row fields a single unlabelled line with the empty path shows the totals for each
    // column group.
    lines.push_back(Line{{}, {}, true, true, LineKind::Item});
  } else {
    Path path;
    if (tabular)
      flatten_tabular(row_tree_, 0, path, {}, lines);
    else
      flatten(row_tree_, 0, path, lines);
    if (pt_.grand_totals_cols)
      lines.push_back(Line{{}, {LabelCell{Value("Grand Total"), 0, 0, std::nullopt}}, false, true, LineKind::GrandTotal});
  }
  for (const Line& line : lines) {
    RowKind kind{Tag::Body};
    CellRole label_role = CellRole::RowLabel, value_role = CellRole::ValueCell;
    switch (line.kind) {
      case LineKind::Item: break;
      // Group headings are set in bold but keep the ordinary label and value roles, unlike the two
      // kinds of total.
      case LineKind::Group: kind.bold = true; break;
      case LineKind::Subtotal: kind.tag = Tag::Subtotal, label_role = value_role = CellRole::Subtotal; break;
      case LineKind::GrandTotal: kind.tag = Tag::GrandTotal, label_role = value_role = CellRole::GrandTotal; break;
    }
    auto row = grid.push_row(kind);
    if (!row) return std::unexpected(row.error());
    for (const LabelCell& c : line.cells) grid.set(*row, c.col, c.value, label_role, c.indent, c.num_fmt);
    if (line.shows_values) {
      for (std::size_t p = 0; p < data_cols.size(); ++p) {
        if (!data_cols[p].second) continue;
        const std::size_t k = *data_cols[p].second;
        // Without a value the cell is not touched and stays blank.
        if (auto v = shown(line.path, specs[data_cols[p].first].path, k))
          grid.set(*row, label_cols + p, std::move(*v), value_role, 0, values_[k].format);
      }
    }
    // Subtotals, grand totals and open group headings are left out, so a chart does not plot the
    // same records twice.
    if (line.data_row && nv > 0) out.chart_rows.push_back(*row);
  }

  if (nv > 0) {
    for (std::size_t p = 0; p < data_cols.size(); ++p) {
      const ColSpec& spec = specs[data_cols[p].first];
      // Only item columns are offered as series, for the same reason that total lines are kept out
      // of the chart rows.
      if (spec.kind != ColKind::Item || !data_cols[p].second) continue;
      std::vector<std::string> parts;
      for (std::size_t i = 0; i < spec.path.size(); ++i) parts.push_back(cols_[i].list().items[spec.path[i]].label);
      // The value name is added when it is needed to tell series apart or when there is no path to
      // name them by, giving for example "East - Q1 - Units".
      if (nv >= 2 || spec.path.empty()) parts.push_back(vname(*data_cols[p].second));
      out.value_cols.emplace_back(label_cols + p, fmt::format("{}", fmt::join(parts, " - ")));
    }
  }
  // The innermost row field labels each data row, so its column supplies the categories. Compact
  // has all levels in column 0.
  if (!rows_.empty()) out.category_col = compact ? 0 : rows_.size() - 1;
  out.rows = std::move(grid.rows);
  out.row_kinds = std::move(grid.kinds);
  out.width = grid.width;
  return out;
}

std::expected<Output, std::string> Computer::run(std::size_t sheet, const Source* given) {
  // A source passed in is used only while it still matches the workbook; otherwise the records are
  // read again.
  if (given && source_unchanged(*given, wb_, pt_.source, sheet)) {
    // The copy has to come before the clearing below. Row and column fields then point at indexes
    // inside src_, so src_ must not be replaced once add_records has run.
    src_ = *given;
    // The report takes the field indexes over and lets them go with its working state,
    // before the caller writes the cells: nothing reads them after the report.
    given->indexes.clear();
  } else {
    auto src = read_source(wb_, pt_.source, sheet);
    if (!src) return std::unexpected(src.error());
    src_ = std::move(*src);
  }
  if (auto b = bind(); !b) return std::unexpected(b.error());
  if (auto a = add_records(); !a) return std::unexpected(a.error());
  // The last level's items have no children to hide: its list is never asked.
  for (std::size_t i = 0; i + 1 < rows_.size(); ++i) mark_collapsed(rows_[i]);
  for (std::size_t j = 0; j + 1 < cols_.size(); ++j) mark_collapsed(cols_[j]);
  // Sorting needs the complete item lists and all prefixes, so the trees are built only after
  // every record is added.
  row_tree_ = build_tree(row_pre_, 0, 0, rows_);
  col_tree_ = build_tree(col_pre_, 0, 0, cols_);
  // Only running totals and ranks look at siblings.
  if (std::ranges::any_of(values_, [](const ValueField& v) {
        return v.def->show_as == PivotShowAs::RunningTotal || v.def->show_as == PivotShowAs::Rank;
      }))
    collect_siblings(row_tree_, 0);
  return layout();
}

}  // namespace

// The working state lives for this call only and is discarded with it. A failure at any step comes
// back as the error text, with no partial output.
std::expected<Output, std::string> compute(const model::workbook::Workbook& wb, const PivotTable& pivot,
                                           std::size_t sheet, const Source* source) {
  Computer c(wb, pivot);
  return c.run(sheet, source);
}

}  // namespace engine::pivot
