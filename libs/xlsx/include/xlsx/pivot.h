#pragma once
// PivotTables in a package: the pivot table and cache definition parts read into the
// model's PivotTable, and on save a fresh cache built from the source cells, written with
// its records and the pivot table part.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/addr.h"
#include "core/value.h"
#include "model/features.h"
#include "xlsx/error.h"
#include "xlsx/package.h"
#include "xlsx/styles.h"

namespace model::workbook {
class Workbook;
}
namespace xlsx::read {
struct Ctx;
}
namespace xlsx::write {
class Rels;
struct Out;
}  // namespace xlsx::write
namespace xlsx::xml {
struct El;
}

namespace xlsx::pivot {

using model::features::PivotDateGroup;
using model::features::PivotTable;

// Field names compare after full Unicode lower-casing.
bool same(std::string_view a, std::string_view b);
// The name a summary function gives a value field ("Sum" of "Sum of Sales").
std::string_view func_display_name(model::features::PivotFunc f);

// ------------------------------------------------------------------ reading

struct Group {
  std::optional<std::uint32_t> base;
  std::optional<PivotDateGroup> by;
  std::vector<std::string> items;
};

struct FieldIn {
  std::string name;
  std::vector<std::string> items;
  std::optional<Group> group;
  bool database_field = true;
  std::optional<std::string> formula;
};

struct CacheIn {
  std::string source;
  std::vector<FieldIn> fields;
};

// The workbook's pivot caches: read once each, shared by every sheet's tables.
struct CachesIn {
  std::map<std::uint32_t, std::string> ids;
  std::map<std::string, std::optional<CacheIn>> loaded;
  std::uint32_t next_id = 1;

  // From the workbook part's "pivotCaches" list and the workbook relationships.
  static CachesIn create(const xml::El& workbook, std::span<const package::Rel> rels);
};

inline constexpr std::size_t kMaxCacheFields = 16'384;

// One sheet's pivot tables in the order of its relationships; what cannot be modelled
// goes to the report. Fails only when a relationship part cannot be read or a pivot
// table part is too large.
std::expected<std::vector<PivotTable>, IoError> read_pivots(read::Ctx& ctx, CachesIn& caches, std::string_view sheet_part,
                                                            std::string_view sheet_name);

// One cache definition part; none (reported) when it cannot serve a table.
std::optional<CacheIn> read_cache(read::Ctx& ctx, const std::string& part, std::string_view sheet_name);

// One table from its part's root and its cache; none (reported) without a valid location.
std::optional<PivotTable> read_table(ReadReport& report, const xml::El& root, const CacheIn& cache, std::uint32_t id,
                                     const styles::NumFmtMap& num_fmts);

struct FieldRef {
  std::string name;
  PivotDateGroup date_group = PivotDateGroup::None;
};
// What a field index on rows, columns or filters stands for; none when it cannot be modelled.
std::optional<FieldRef> field_ref(ReadReport& report, std::span<const FieldIn> fields, std::int64_t index);

// The "item" children of a pivotField's "items".
std::vector<const xml::El*> items_of(const xml::El& pivot_field);

// The label of one shared or group item element.
std::string item_label_el(const xml::El& item, bool date1904);

// ------------------------------------------------------------------ cache building

inline constexpr std::uint64_t kMaxSourceCells = 10'000'000;
inline constexpr std::uint32_t kMaxItems = 1'048'576;
inline constexpr std::uint64_t kMaxRecordValues = 2'000'000;

struct Stats {
  double min = 0, max = 0;
  bool blank = false, string = false, number = false, non_integer = false, boolean = false, error = false,
       long_text = false;
  void add(const core::value::Value& v);
};

// The identity of a shared item: numbers by bit pattern (-0 as 0), texts lower-cased.
struct Key {
  enum class Kind : std::uint8_t { Empty, Number, Text, Bool, Error } kind = Kind::Empty;
  std::uint64_t bits = 0;
  std::string text;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const noexcept;
};
Key key(const core::value::Value& v);

struct DateGroup {
  std::optional<std::uint32_t> par;
  std::uint32_t base = 0;
  double start = 0, end = 0;
  PivotDateGroup by = PivotDateGroup::None;
  std::vector<std::string> group_items;
};

struct CField {
  std::string name;
  std::optional<std::uint32_t> column;
  std::optional<DateGroup> group;
  std::vector<core::value::Value> items;
  std::unordered_map<Key, std::uint32_t, KeyHash> item_index;
  std::optional<std::string> formula;
  Stats stats;
  bool shared = false;
};

struct Cache {
  std::vector<CField> fields;
  std::vector<std::optional<std::uint32_t>> axis;  // row fields, then column fields
  std::string source_xml;
  std::uint64_t record_count = 0;
  std::optional<std::string> records;
};

struct Source {
  core::addr::RangeRef range;
  std::size_t sheet = 0;
  std::string xml;
};

// A source text (table, range with or without sheet, defined name) as a rectangle.
std::optional<Source> resolve_source(const model::workbook::Workbook& wb, std::string_view text, std::size_t sheet,
                                     unsigned depth = 0);
std::string range_source_xml(std::string_view sheet_name, const core::addr::RangeRef& range);
std::vector<std::string> group_items(bool date1904, PivotDateGroup by, double start, double end);
std::string label(const core::value::Value& v);
void append_item_xml(std::string& out, const core::value::Value& v, bool date1904, bool is_date);
std::string item_xml(const core::value::Value& v, bool date1904, bool is_date);

// The cache of one table, or why it cannot be built (the source is gone or too large).
std::expected<Cache, std::string> build_cache_or_reason(const model::workbook::Workbook& wb, const PivotTable& table,
                                                        std::size_t sheet);
std::optional<Cache> build_cache(const model::workbook::Workbook& wb, const PivotTable& table, std::size_t sheet);

// ------------------------------------------------------------------ writing

struct Pending {
  std::string part;
  Cache cache;
  std::size_t sheet = 0;
  std::size_t pivot = 0;
  std::uint32_t cache_id = 0;
};

using NumFmtLookup = std::function<std::optional<std::uint32_t>(std::string_view)>;

// The cache definition part of a cache; `records_id` is the records relationship, if any.
std::string cache_definition_xml(const Cache& cache, bool date1904, std::string_view records_id);
// The pivot table part of a table over its cache.
std::string table_xml(const PivotTable& table, const Cache& cache, std::uint32_t cache_id, std::size_t position,
                      const NumFmtLookup& lookup);

// The pivot parts of one save: every table gets a cache of its own, refreshed on load.
class PivotWriter {
 public:
  // Builds and writes the caches of a sheet's tables and queues the tables; a table whose
  // cache cannot be built stays plain cells with a note in `out`.
  void add_sheet(const model::workbook::Workbook& wb, std::size_t sheet, write::Out& out, write::Rels& sheet_rels);
  // The "pivotCaches" element, or nothing when no cache was written.
  std::string workbook_xml(write::Rels& workbook_rels) const;
  // The distinct number-format codes of the queued tables' value fields, first use first.
  std::vector<std::string> number_formats(const model::workbook::Workbook& wb) const;
  // The queued pivot table parts.
  void finish(const model::workbook::Workbook& wb, write::Out& out, const NumFmtLookup& lookup) &&;

  std::vector<std::pair<std::uint32_t, std::string>> caches;
  std::vector<Pending> pending;
  std::uint32_t tables = 0;
};

}  // namespace xlsx::pivot
