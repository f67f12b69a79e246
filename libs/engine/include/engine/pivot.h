#pragma once
// The pivot engine: a PivotTable's source block read into records and distinct items,
// aggregated into row and column groups, laid out as a report grid, written onto its
// sheet, and the pivot charts that follow the report. Recomputed from scratch on every
// call; nothing is cached.
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/addr.h"
#include "core/value.h"
#include "model/features.h"
#include "model/style.h"

namespace model::workbook {
class Workbook;
}
namespace model::sheet {
class Sheet;
}

namespace engine::pivot {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;

// ---------------------------------------------------------------- source and items

inline constexpr std::uint64_t kMaxSourceCells = 10'000'000;
inline constexpr int kMaxNameDepth = 5;

// The data records, row-major in one block. Each value is a view: of a cell of the source
// sheet (held here, so the views stay valid and texts keep their addresses) or of a value
// made while reading (an array's top-left element). Copies share what they view.
class Records {
 public:
  class Record {
   public:
    std::size_t size() const noexcept { return width_; }
    const Value& operator[](std::size_t field) const noexcept { return *cells_[field]; }

   private:
    friend class Records;
    Record(const Value* const* cells, std::size_t width) noexcept : cells_(cells), width_(width) {}
    const Value* const* cells_;
    std::size_t width_;
  };

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  Record operator[](std::size_t record) const noexcept { return Record(cells_.get() + record * width_, width_); }

 private:
  friend struct RecordsBuilder;
  std::shared_ptr<const Value*[]> cells_;  // count_ x width_; blank cells point at one empty value
  std::size_t count_ = 0;
  std::size_t width_ = 0;
  std::shared_ptr<const model::sheet::Sheet> sheet_;
  std::vector<std::shared_ptr<const std::deque<Value>>> made_;
};

struct Item {
  std::string label;
  std::string sort_text;
  Value value;
  double sort_key = 0;
  std::uint64_t first = 0;
  bool is_number = false;
  std::uint8_t kind = 0;  // 0 numbers and date groups, 1 text, 2 logicals, 3 errors, 4 blank
};

struct FieldItems {
  std::vector<Item> items;
  std::unordered_map<std::string, std::uint32_t> index;

  std::uint32_t intern(bool is1904, const Value& value, model::features::PivotDateGroup group,
                       std::string_view format, std::uint64_t first);
};

// One field's items over every record, as interning the field record by record gives them,
// and the item of each record.
struct FieldIndex {
  std::size_t field = 0;
  model::features::PivotDateGroup group = model::features::PivotDateGroup::None;
  std::string format;
  FieldItems items;
  std::vector<std::uint32_t> of_record;
  // Per item, its place in ascending item order; items that compare equal share one.
  std::vector<std::uint32_t> rank;
};

struct Source {
  std::vector<std::string> names;
  std::vector<std::string> formats;
  std::vector<bool> numeric;
  std::vector<bool> dates;
  Records records;
  std::size_t sheet = 0;
  RangeRef range;
  // Field indexes made from these records (index_field), kept so that a report computed
  // from the same read does not intern those fields again.
  mutable std::vector<std::shared_ptr<const FieldIndex>> indexes;

  // The first field named `name`, ASCII case ignored.
  std::optional<std::size_t> col(std::string_view name) const;
  // The field's format code, "General" past the list.
  std::string_view format(std::size_t field) const;
};


std::expected<std::pair<std::size_t, RangeRef>, std::string> resolve_inner(const model::workbook::Workbook& wb,
                                                                           std::string_view text, std::size_t sheet,
                                                                           int depth);
std::expected<Source, std::string> read_source(const model::workbook::Workbook& wb, std::string_view text,
                                               std::size_t sheet);
// The key text (identity) and the item a value makes.
std::pair<std::string, Item> make_item(bool is1904, const Value& value, model::features::PivotDateGroup group,
                                       std::string_view format, std::uint64_t first);
std::string item_label(const model::workbook::Workbook& wb, const Value& value, model::features::PivotDateGroup group,
                       std::string_view format);
// Ascending item order: kind, then the number key in total order, then the lower-cased label.
int cmp_items(const Item& a, const Item& b);
// The index `source` keeps for (field, group, its format), if any.
const FieldIndex* find_index(const Source& source, std::size_t field, model::features::PivotDateGroup group);
// That index, made and kept in `source` when it has none.
const FieldIndex& index_field(const model::workbook::Workbook& wb, const Source& source, std::size_t field,
                              model::features::PivotDateGroup group);
std::vector<std::string> distinct_labels(const model::workbook::Workbook& wb, const Source& source, std::size_t field,
                                         model::features::PivotDateGroup group, std::size_t limit);

// ---------------------------------------------------------------- aggregation

struct Acc {
  std::uint64_t count = 0;
  std::uint64_t numbers = 0;
  double sum = 0;
  double product = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  double m2 = 0;
  std::optional<core::value::CellError> first_error;

  void add(const Value& v);
};

struct Node {
  std::uint32_t item = 0;
  std::vector<Node> children;
};

inline constexpr std::size_t kMaxAxisFields = 32;
inline constexpr std::size_t kMaxValueFields = 256;
inline constexpr std::size_t kMaxAccKeys = 5'000'000;
// Keys times accumulators per key: the key bound alone still lets 256 value fields take tens of GB.
inline constexpr std::uint64_t kMaxAccumulators = 25'000'000;

// ---------------------------------------------------------------- report grid

enum class CellRole : std::uint8_t {
  Blank, HeaderLabel, RowLabel, ColumnLabel, ValueCell, Subtotal, GrandTotal, Filter, Placeholder
};

struct RowKind {
  enum class Tag : std::uint8_t { Filter, Gap, Header, Body, Subtotal, GrandTotal, Placeholder };
  Tag tag = Tag::Body;
  bool bold = false;  // Body only: a group row
  friend bool operator==(const RowKind&, const RowKind&) = default;
};

struct OutCell {
  std::optional<std::string> num_fmt;
  Value value;
  CellRole role = CellRole::Blank;
  std::uint8_t indent = 0;
};

inline constexpr std::size_t kMaxDataColumns = 16'384;
inline constexpr std::uint64_t kMaxGridCells = 2'000'000;

struct Grid {
  std::vector<std::vector<OutCell>> rows;
  std::vector<RowKind> kinds;
  std::size_t width = 0;

  std::expected<std::size_t, std::string> push_row(RowKind kind);
  void set(std::size_t row, std::size_t col, Value value, CellRole role, std::uint8_t indent,
           std::optional<std::string> format);
};

struct Output {
  std::vector<std::vector<OutCell>> rows;
  std::vector<RowKind> row_kinds;
  std::vector<std::size_t> chart_rows;
  std::vector<std::pair<std::size_t, std::string>> value_cols;
  std::optional<std::size_t> category_col;
  std::size_t rows_above = 0;
  std::size_t width = 0;
};

// `source`, when given, is what read_source gives for the PivotTable's source on this
// workbook as it stands: a command that has read it already passes it on. The field
// indexes it keeps are used, then dropped from it.
std::expected<Output, std::string> compute(const model::workbook::Workbook& wb,
                                           const model::features::PivotTable& pivot, std::size_t sheet,
                                           const Source* source = nullptr);

// ---------------------------------------------------------------- placement and refresh

struct PivotLook {
  model::style::Color header_fill;
  model::style::Color header_font;
  model::style::Color border;
  model::style::Color filter_fill;
};
PivotLook look(std::string_view style_name);

inline constexpr float kMaxAutoWidth = 320.0f;

// `source` as for compute.
std::expected<RangeRef, std::string> refresh(model::workbook::Workbook& wb, std::size_t sheet, std::size_t pivot,
                                             bool replace, const Source* source = nullptr);
void clear_output(model::workbook::Workbook& wb, std::size_t sheet, std::size_t pivot);

// ---------------------------------------------------------------- chart links and references

inline constexpr std::size_t kMaxChartRows = 10'000;

// A sheet name as it stands before "!" in references the engine writes.
std::string quote_sheet(std::string_view name);
std::string chart_link(std::string_view sheet, std::string_view pivot);
std::optional<std::pair<std::string, std::string>> parse_chart_link(std::string_view text);
bool links_to(std::string_view text, std::string_view sheet, std::string_view pivot);
std::string range_text(std::string_view sheet, const RangeRef& range);
std::optional<std::string> rows_ref(std::string_view sheet, std::uint32_t top, std::uint32_t anchor_col,
                                    std::size_t offset, const std::vector<std::size_t>& rows);
std::vector<model::features::Series> chart_series(std::string_view sheet, std::uint32_t top, std::uint32_t anchor_col,
                                                  const Output& report);
void rebind_charts(model::workbook::Workbook& wb, std::string_view sheet, std::string_view pivot, std::uint32_t top,
                   std::uint32_t anchor_col, const Output& report);

}  // namespace engine::pivot
