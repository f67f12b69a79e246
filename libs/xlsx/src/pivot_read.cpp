// Pivot table and pivot cache definition parts into model PivotTables. The report cells
// stay ordinary cells; a table the model cannot hold is left out with one report line.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "formula/printer.h"
#include "xlsx/pivot.h"
#include "xlsx/read.h"
#include "xlsx/sheet_read.h"
#include "xlsx/write.h"
#include "xlsx/xml.h"

namespace xlsx::pivot {

using model::features::PivotCalcField;
using model::features::PivotField;
using model::features::PivotFilter;
using model::features::PivotFunc;
using model::features::PivotLayout;
using model::features::PivotShowAs;
using model::features::PivotSort;
using model::features::PivotValue;

namespace {

// Turns the pivot tables attached to one sheet into model objects. read_pivots follows the sheet's
// relationships, finds each table's cache part, loads it through read_cache and passes both to
// read_table, which uses the cache fields to turn indexes into column names and item labels.
// CachesIn is shared between calls: it must first be filled by create from the workbook part, and
// it then carries the loaded caches and the next table id from sheet to sheet. Unsupported content
// gives a warning and is dropped or simplified, while failures to read relationships or a table
// part are returned as errors.
std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

bool blank(std::string_view s) { return core::text::trim(s).empty(); }

// "h" and the like, read leniently: surrounding white space does not matter.
bool flag_true(const xml::El& e, std::string_view name) {
  auto v = e.attr(name);
  if (!v) return false;
  auto t = core::text::trim(*v);
  return t == "true" || t == "on" || t == "1" || t == "t";
}

// Lets "$A$1:$C$9" be parsed as "A1:C9".
std::string no_dollars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '$') out += c;
  return out;
}

// Item indexes refer to the group's items when the field has them, else to the shared items. The
// result is a reference into the field, which must outlive it.
const std::vector<std::string>& labels_of(const FieldIn& f) {
  if (f.group && !f.group->items.empty()) return f.group->items;
  return f.items;
}

// The label an item element stands for through its "x" index; none without a usable one.
const std::string* item_label(const xml::El& item, const FieldIn* field) {
  // The pointer returned below leads into the field's own label list. Items without an index, such
  // as subtotal entries, and items whose index is past the end yield null, and callers skip them.
  if (!field) return nullptr;
  auto x = item.attr_u32("x");
  const auto& labels = labels_of(*field);
  if (!x || *x >= labels.size()) return nullptr;
  return &labels[*x];
}

// `by` stays unset when there is no range or its unit is not one of the four below. field_ref then
// warns and treats the field as ungrouped.
Group read_group(const xml::El& fg, bool date1904) {
  Group g;
  g.base = fg.attr_u32("base");
  if (const xml::El* range = fg.child("rangePr")) {
    auto by = range->attr("groupBy");
    if (by == "years") g.by = PivotDateGroup::Years;
    else if (by == "quarters") g.by = PivotDateGroup::Quarters;
    else if (by == "months") g.by = PivotDateGroup::Months;
    else if (by == "days") g.by = PivotDateGroup::Days;
  }
  if (const xml::El* items = fg.child("groupItems"))
    for (const auto& it : items->children) g.items.push_back(item_label_el(it, date1904));
  return g;
}

struct FuncName {
  std::string_view file;
  PivotFunc func;
  std::string_view display;
};
// Maps the file's function names to the model. The display column is for captions only and is not
// unique: count and countNums both show "Count".
constexpr FuncName kFuncs[] = {
    {"sum", PivotFunc::Sum, "Sum"},           {"count", PivotFunc::Count, "Count"},
    {"average", PivotFunc::Average, "Average"}, {"max", PivotFunc::Max, "Max"},
    {"min", PivotFunc::Min, "Min"},           {"product", PivotFunc::Product, "Product"},
    {"countNums", PivotFunc::CountNumbers, "Count"}, {"stdDev", PivotFunc::StdDev, "StdDev"},
    {"stdDevp", PivotFunc::StdDevP, "StdDevp"}, {"var", PivotFunc::Var, "Var"},
    {"varp", PivotFunc::VarP, "Varp"},
};

std::string_view func_display(PivotFunc f) {
  for (const auto& n : kFuncs)
    if (n.func == f) return n.display;
  return "Sum";
}

struct ShowAsName {
  std::string_view file;
  PivotShowAs show_as;
};
constexpr ShowAsName kShowAs[] = {
    {"normal", PivotShowAs::Normal},
    {"percentOfTotal", PivotShowAs::PercentOfGrandTotal},
    {"percentOfCol", PivotShowAs::PercentOfColumnTotal},
    {"percentOfRow", PivotShowAs::PercentOfRowTotal},
    {"runTotal", PivotShowAs::RunningTotal},
};

// Negative indexes are kept in the result. The format uses -2 for the position of the values among
// the row or column fields, so callers have to skip negatives before indexing.
std::vector<std::int64_t> indices(const xml::El& root, std::string_view area) {
  std::vector<std::int64_t> out;
  if (const xml::El* a = root.child(area))
    for (const auto& f : a->children)
      if (auto x = f.attr_i64("x")) out.push_back(*x);
  return out;
}

}  // namespace

// Names are equal without regard to case. The exact comparison comes first to spare the
// lower-cased copies in the common case.
bool same(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return core::text::to_lower(a) == core::text::to_lower(b);
}

std::string_view func_display_name(PivotFunc f) { return func_display(f); }

// Maps each workbook cache id to its part through the relationship with the same id. read_pivots
// needs this only for tables that have no cache relationship of their own. Entries lacking either
// id are ignored.
CachesIn CachesIn::create(const xml::El& workbook, std::span<const package::Rel> rels) {
  CachesIn c;
  const xml::El* list = workbook.child("pivotCaches");
  if (!list) return c;
  for (const auto& pc : list->kids("pivotCache")) {
    auto id = pc.attr_u32("cacheId");
    auto rid = pc.attr("id");
    if (!id || !rid) continue;
    for (const auto& r : rels)
      if (r.id == *rid) {
        c.ids[*id] = r.target;
        break;
      }
  }
  return c;
}

// The pointers lead into the given element, so its tree must stay alive and unchanged while they
// are used.
std::vector<const xml::El*> items_of(const xml::El& pivot_field) {
  std::vector<const xml::El*> out;
  if (const xml::El* items = pivot_field.child("items"))
    for (const auto& it : items->kids("item")) out.push_back(&it);
  return out;
}

// Produces the same kind of text that label gives for a cell value, such as "TRUE", "(blank)" or a
// number in standard form, so that items and cells can be compared by label.
std::string item_label_el(const xml::El& item, bool date1904) {
  std::string v(item.attr("v").value_or(""));
  if (item.name == "b") {
    auto t = core::text::trim(v);
    return t == "1" || t == "true" ? "TRUE" : "FALSE";
  }
  if (item.name == "d") {
    // Dates become the text of their serial number, because date cells hold numbers. Text that is
    // not a date is kept as it stands.
    if (auto serial = sheet_read::parse_iso_datetime(v, date1904)) return core::value::number_to_text(*serial);
    return v;
  }
  if (item.name == "m") return "(blank)";
  if (item.name == "n") {
    // Parsing and printing again gives one spelling, so "1.50" and "1.5" become the same label.
    // Values that are not finite keep their original text.
    if (auto d = xml::parse_f64(core::text::trim(v)); d && std::isfinite(*d)) return core::value::number_to_text(*d);
    return v;
  }
  return v;
}

// Translates a cache field index into a source column and a grouping, or nothing when the field
// cannot sit on an axis or page. An index out of range gives no warning; calculated fields and
// fields of manually grouped items do.
std::optional<FieldRef> field_ref(ReadReport& report, std::span<const FieldIn> fields, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= fields.size()) return std::nullopt;
  const FieldIn& f = fields[static_cast<std::size_t>(index)];
  if (f.formula) {
    report.warn("calculated PivotTable fields are not supported");
    return std::nullopt;
  }
  if (!f.group) {
    if (f.database_field) return FieldRef{f.name, PivotDateGroup::None};
    report.warn("PivotTable field " + quoted(f.name) + " (grouped items) is not supported");
    return std::nullopt;
  }
  PivotDateGroup by = PivotDateGroup::None;
  // An unknown grouping does not lose the field: it stays in the table with its plain values.
  if (!f.group->by) report.warn("PivotTable grouping of " + quoted(f.name) + " is not supported; the field is ungrouped");
  else by = *f.group->by;
  if (f.database_field) return FieldRef{f.name, by};
  // A field that exists only as a grouping is replaced by its base column. With "Date" at index 0
  // and a "Years" field based on 0, the result is "Date" grouped by Years.
  if (f.group->base && *f.group->base < fields.size()) return FieldRef{fields[*f.group->base].name, by};
  return std::nullopt;
}

namespace {

FieldIn read_field(const xml::El& cf, bool date1904) {
  FieldIn f;
  f.name = std::string(cf.attr("name").value_or(""));
  if (const xml::El* shared = cf.child("sharedItems")) {
    f.items.reserve(shared->children.size());
    for (const auto& it : shared->children) f.items.push_back(item_label_el(it, date1904));
  }
  if (const xml::El* fg = cf.child("fieldGroup")) f.group = read_group(*fg, date1904);
  // A missing attribute means the field comes from the source data, which is the format's default.
  f.database_field = cf.attr_bool("databaseField").value_or(true);
  if (auto fm = cf.attr("formula")) f.formula = std::string(*fm);
  return f;
}

}  // namespace

// Returns nothing, with the reason reported where one is due, when the cache has no usable
// worksheet source or no fields. `sheet_name` is the sheet to assume when the source range names
// none.
std::optional<CacheIn> read_cache(read::Ctx& ctx, const std::string& part, std::string_view sheet_name) {
  // The fields stream past one at a time: a cache may hold a million shared items.
  if (!ctx.package->has(part)) {
    ctx.report.warn("missing part " + part);
    return std::nullopt;
  }
  auto bytes = ctx.package->read_limited(part, 536'870'912);
  if (!bytes) {
    // Too large counts as failed without a further line.
    if (bytes.error().kind != IoError::Kind::TooLarge) ctx.report.warn("skipped " + part + ": " + bytes.error().display());
    return std::nullopt;
  }
  // The read can succeed and still deliver no content; that is reported like a part that is
  // absent.
  if (!*bytes) {
    ctx.report.warn("missing part " + part);
    return std::nullopt;
  }
  std::vector<FieldIn> fields;
  const std::string_view stream[] = {"cacheField"};
  auto on_field = [&](const xml::El& cf) -> std::expected<void, IoError> {
    // Fields past the limit are dropped while parsing goes on. Indexes that point at them are then
    // out of range, which the lookups in read_table already handle.
    if (fields.size() < kMaxCacheFields) fields.push_back(read_field(cf, ctx.date1904));
    return {};
  };
  auto el = xml::parse_streaming(**bytes, stream, on_field, xml::Options{xml::kMaxChildren, &ctx.report, part});
  if (!el) {
    ctx.report.warn("skipped " + part + ": " + el.error().display());
    return std::nullopt;
  }
  const xml::El& root = *el;
  if (root.name != "pivotCacheDefinition") {
    ctx.report.warn(part + " is not a pivot cache definition; its PivotTable was kept as plain cells");
    return std::nullopt;
  }
  const xml::El* cs = root.child("cacheSource");
  if (cs) {
    // A missing type is accepted as a worksheet source; the element check below still has to pass.
    if (auto type = cs->attr("type"); type && *type != "worksheet") {
      ctx.report.warn("PivotTables with a " + std::string(*type) + " data source are not supported; kept as plain cells");
      return std::nullopt;
    }
  }
  const xml::El* ws = cs ? cs->child("worksheetSource") : nullptr;
  if (!ws) {
    ctx.report.warn("a PivotTable's cache has no worksheet source; kept as plain cells");
    return std::nullopt;
  }
  CacheIn cache;
  // A name takes precedence over a range and is stored bare, in the form that resolve_source looks
  // up as a table or defined name.
  if (auto name = ws->attr("name"); name && !blank(*name)) {
    cache.source = std::string(core::text::trim(*name));
  } else {
    // Only a warning: the range is still read, as if it belonged to this workbook.
    if (ws->attr("id")) ctx.report.warn("a PivotTable's source is in another workbook; its source reference may not resolve");
    auto ref = ws->attr("ref");
    auto range = ref ? core::addr::RangeRef::parse(no_dollars(*ref)) : std::nullopt;
    if (!range) {
      ctx.report.warn("a PivotTable's source reference is missing or invalid; kept as plain cells");
      return std::nullopt;
    }
    auto sheet = ws->attr("sheet");
    std::string_view on = sheet && !sheet->empty() ? *sheet : sheet_name;
    // Builds sheet-and-range text that resolve_source can later split at its last '!' and unquote.
    cache.source = formula::printer::quote_sheet(on) + "!" + write::abs_range(*range);
  }
  // Only the fields of the "cacheFields" list count.
  if (root.child("cacheFields")) cache.fields = std::move(fields);
  // The table refers to its fields by index only, so without any fields nothing in it could be
  // named.
  if (cache.fields.empty()) {
    ctx.report.warn("a PivotTable's cache has no fields; kept as plain cells");
    return std::nullopt;
  }
  return cache;
}

// Fails only when the location is missing or invalid. Fields, filters or values that cannot be
// represented are left out one by one and the rest of the table is kept.
std::optional<PivotTable> read_table(ReadReport& report, const xml::El& root, const CacheIn& cache, std::uint32_t id,
                                     const styles::NumFmtMap& num_fmts) {
  PivotTable t;
  t.id = id;
  auto name = root.attr("name");
  // A missing or blank name is replaced by one made from the id, such as "PivotTable7".
  t.name = name && !blank(*name) ? std::string(*name) : "PivotTable" + std::to_string(id);
  t.source = cache.source;

  const xml::El* loc = root.child("location");
  auto ref = loc ? loc->attr("ref") : std::nullopt;
  auto location = ref ? core::addr::RangeRef::parse(no_dollars(*ref)) : std::nullopt;
  if (!location) {
    report.warn("PivotTable " + quoted(t.name) + " has no valid location; kept as plain cells");
    return std::nullopt;
  }

  // Parallel to cache.fields: one index selects both a field's settings here and its name and
  // labels there. The two lists can differ in length, so each lookup checks its own bounds.
  std::vector<const xml::El*> pfs;
  if (const xml::El* list = root.child("pivotFields"))
    for (const auto& pf : list->kids("pivotField")) pfs.push_back(&pf);
  const auto row_idx = indices(root, "rowFields");
  const auto col_idx = indices(root, "colFields");
  std::vector<const xml::El*> pages;
  if (const xml::El* list = root.child("pageFields"))
    for (const auto& p : list->kids("pageField")) pages.push_back(&p);

  // Layout switches from the first field on rows (else columns), else from the table.
  std::optional<std::int64_t> first;
  // A negative entry is the placeholder for the values and has no settings to take the layout
  // from.
  for (auto x : row_idx)
    if (x >= 0) {
      first = x;
      break;
    }
  if (!first)
    for (auto x : col_idx)
      if (x >= 0) {
        first = x;
        break;
      }
  if (first && static_cast<std::uint64_t>(*first) < pfs.size()) {
    const xml::El& pf = *pfs[static_cast<std::size_t>(*first)];
    // Compact wins over outline. The default for outline is true on a field but false on the table
    // below, so with only compact="0" given, a field means Outline and the table means Tabular.
    t.layout = pf.attr_bool("compact").value_or(true)   ? PivotLayout::Compact
               : pf.attr_bool("outline").value_or(true) ? PivotLayout::Outline
                                                        : PivotLayout::Tabular;
    t.subtotals = pf.attr_bool("defaultSubtotal").value_or(true);
    t.subtotals_top = pf.attr_bool("subtotalTop").value_or(true);
  } else {
    t.layout = root.attr_bool("compact").value_or(true)     ? PivotLayout::Compact
               : root.attr_bool("outline").value_or(false) ? PivotLayout::Outline
                                                           : PivotLayout::Tabular;
  }
  // Grand totals and headers count as shown unless the file turns them off.
  t.grand_totals_rows = root.attr_bool("rowGrandTotals").value_or(true);
  t.grand_totals_cols = root.attr_bool("colGrandTotals").value_or(true);
  t.show_headers = root.attr_bool("showHeaders").value_or(true);
  const xml::El* style = root.child("pivotTableStyleInfo");
  t.style = style ? std::string(style->attr("name").value_or("")) : std::string();

  // The attribute is optional, so the comparison with true passes over both a missing value and an
  // explicit false.
  if (root.attr_bool("dataOnRows") == true)
    report.warn("PivotTable " + quoted(t.name) + ": values on rows are shown on columns");
  if (root.child("calculatedItems") || root.path({"filters", "filter"}))
    report.warn("PivotTable " + quoted(t.name) + ": calculated items and label/value filters are not supported");

  const std::span<const FieldIn> fields(cache.fields);
  auto field_at = [&](std::int64_t x) -> const FieldIn* {
    return x >= 0 && static_cast<std::uint64_t>(x) < fields.size() ? &fields[static_cast<std::size_t>(x)] : nullptr;
  };
  auto pf_at = [&](std::int64_t x) -> const xml::El* {
    return x >= 0 && static_cast<std::uint64_t>(x) < pfs.size() ? pfs[static_cast<std::size_t>(x)] : nullptr;
  };

  // Page filters.
  for (const xml::El* p : pages) {
    auto fld = p->attr_i64("fld");
    if (!fld || *fld < 0) continue;
    // Success here also proves that the index lies within the cache fields, which is why `field`
    // can be dereferenced below without a null test.
    auto ref_ = field_ref(report, fields, *fld);
    if (!ref_) continue;
    PivotFilter f;
    f.source_col = ref_->name;
    const FieldIn* field = field_at(*fld);
    if (auto item = p->attr_u32("item")) {
      const auto& labels = labels_of(*field);
      if (*item < labels.size()) f.selected = std::vector<std::string>{labels[*item]};
    } else if (const xml::El* pf = pf_at(*fld)) {
      auto items = items_of(*pf);
      // Only hidden items make this a selection of the remaining visible labels. If none is
      // hidden, `selected` stays unset, which is different from an empty list.
      if (std::any_of(items.begin(), items.end(), [](const xml::El* i) { return flag_true(*i, "h"); })) {
        std::vector<std::string> sel;
        for (const xml::El* i : items)
          if (!flag_true(*i, "h"))
            if (const std::string* l = item_label(*i, field)) sel.push_back(*l);
        f.selected = std::move(sel);
      }
    }
    t.filters.push_back(std::move(f));
  }

  // Row and column fields, with the filters their hidden items make.
  std::vector<PivotFilter> hidden_filters;
  // Used for rows and then for columns. Where only the first occurrence of a source column counts,
  // as with item orders and hidden items, the row field therefore wins.
  auto area = [&](const std::vector<std::int64_t>& idx, std::vector<PivotField>& into) {
    for (auto x : idx) {
      if (x < 0) continue;
      auto r = field_ref(report, fields, x);
      if (!r) continue;
      PivotField f;
      f.source_col = r->name;
      f.date_group = r->date_group;
      f.sort = PivotSort::None;
      const xml::El* pf = pf_at(x);
      const FieldIn* field = field_at(x);
      if (pf) {
        auto sort = pf->attr("sortType");
        if (sort == "ascending") f.sort = PivotSort::Asc;
        else if (sort == "descending") f.sort = PivotSort::Desc;
        auto items = items_of(*pf);
        bool any_hidden = false;
        std::vector<std::string> order;
        for (const xml::El* i : items) {
          const std::string* l = item_label(*i, field);
          // Only an explicit false collapses an item; a missing attribute leaves it expanded.
          if (l && i->attr_bool("sd") == false) f.collapsed_items.push_back(*l);
          if (l) order.push_back(*l);
          any_hidden = any_hidden || flag_true(*i, "h");
        }
        // Without a sort the file's item order is the layout.
        if (f.sort == PivotSort::None && !order.empty() &&
            std::none_of(t.item_orders.begin(), t.item_orders.end(),
                         [&](const auto& o) { return same(o.first, f.source_col); }))
          t.item_orders.emplace_back(f.source_col, std::move(order));
        // One filter per source column. When "Date" appears twice, as Months and as Years, the
        // first of them with hidden items supplies the filter.
        if (any_hidden && std::none_of(hidden_filters.begin(), hidden_filters.end(),
                                       [&](const PivotFilter& h) { return same(h.source_col, f.source_col); })) {
          // The filter lists what stays visible, not what is hidden. Items without a label, such
          // as subtotals, are left out.
          std::vector<std::string> sel;
          for (const xml::El* i : items)
            if (!flag_true(*i, "h"))
              if (const std::string* l = item_label(*i, field)) sel.push_back(*l);
          hidden_filters.push_back(PivotFilter{f.source_col, std::move(sel)});
        }
      }
      // Moved only now, because the checks above still compare against f.source_col.
      into.push_back(std::move(f));
    }
  };
  area(row_idx, t.rows);
  area(col_idx, t.columns);
  for (auto& f : hidden_filters) t.filters.push_back(std::move(f));

  // Value fields.
  if (const xml::El* dfs = root.child("dataFields")) {
    for (const auto& df : dfs->kids("dataField")) {
      auto fld = df.attr_u32("fld");
      // The field is taken directly rather than through field_ref, which would refuse calculated
      // fields; those are valid as values.
      if (!fld || *fld >= fields.size()) continue;
      PivotValue v;
      v.source_col = fields[*fld].name;
      if (auto sub = df.attr("subtotal")) {
        auto it = std::find_if(std::begin(kFuncs), std::end(kFuncs), [&](const FuncName& n) { return n.file == *sub; });
        if (it != std::end(kFuncs)) {
          v.func = it->func;
        } else {
          report.warn("PivotTable function " + std::string(*sub) + " is not supported; using Sum");
        }
      }
      // The extension's setting replaces showDataAs. Once it is present the older attribute is not
      // consulted, even if the extension's value is unsupported and only gives a warning. The
      // first extension that has it wins.
      std::optional<std::string_view> show_as_ext;
      if (const xml::El* ext_list = df.child("extLst"))
        for (const auto& ext : ext_list->kids("ext"))
          if (const xml::El* x14 = ext.child("dataField"))
            if (auto a = x14->attr("pivotShowAs")) {
              show_as_ext = a;
              break;
            }
      auto unsupported = [&](std::string_view what) {
        report.warn("PivotTable show-values-as " + std::string(what) + " is not supported");
      };
      if (show_as_ext) {
        if (*show_as_ext == "rankDescending") v.show_as = PivotShowAs::Rank;
        else unsupported(*show_as_ext);
      } else if (auto sda = df.attr("showDataAs")) {
        auto it = std::find_if(std::begin(kShowAs), std::end(kShowAs), [&](const ShowAsName& n) { return n.file == *sda; });
        if (it != std::end(kShowAs)) v.show_as = it->show_as;
        else unsupported(*sda);
      }
      // Id 0 is the General format and sets nothing. Other ids are looked up among the built-in
      // formats first, then among the file's own; an unknown id leaves the format unset.
      if (auto id_ = df.attr_u32("numFmtId"); id_ && *id_ != 0) {
        if (auto code = tables::builtin_format(*id_)) v.number_format = std::string(*code);
        else if (auto it = num_fmts.find(*id_); it != num_fmts.end()) v.number_format = it->second;
      }
      // A name in the file is taken as it is. Without one the caption is built from function and
      // column, for example "Sum of Sales".
      if (auto n = df.attr("name")) v.name = std::string(*n);
      else v.name = std::string(func_display(v.func)) + " of " + v.source_col;
      t.values.push_back(std::move(v));
    }
  }

  // Calculated fields, whether the table uses them or not.
  for (const auto& f : fields) {
    if (!f.formula || blank(f.name)) continue;
    // The first calculated field of a name is kept, ignoring case.
    if (std::any_of(t.calculated_fields.begin(), t.calculated_fields.end(),
                    [&](const PivotCalcField& c) { return same(c.name, f.name); }))
      continue;
    std::string formula(core::text::trim(*f.formula));
    // The model keeps formulas with a leading equals sign although the cache usually has none;
    // build_cache_or_reason removes it again when saving.
    if (!formula.starts_with('=')) formula = "=" + formula;
    t.calculated_fields.push_back(PivotCalcField{f.name, std::move(formula)});
  }

  // The report body starts at the location; the page-field rows sit above it.
  t.anchor = location->start;
  const std::uint32_t r0 = location->start.row;
  const std::uint64_t p = pages.size();
  std::uint32_t top = r0;
  // The page fields take one row each plus an empty row before the body. With the body at row
  // index 4 and two page fields the top is 4 - 3 = 1. Where there is not enough room above, it
  // stops at row 0 instead of wrapping below zero.
  if (p > 0) top = r0 < p + 1 ? 0 : static_cast<std::uint32_t>(r0 - (p + 1));
  t.last_range = core::addr::RangeRef{{std::min(top, location->end.row), location->start.col},
                                      {std::max(top, location->end.row), location->end.col}};
  return t;
}

// An error ends the whole call and discards the tables read so far, whereas a table that is merely
// unsuitable is skipped and the loop goes on.
std::expected<std::vector<PivotTable>, IoError> read_pivots(read::Ctx& ctx, CachesIn& caches, std::string_view sheet_part,
                                                            std::string_view sheet_name) {
  auto rels = ctx.package->rels(sheet_part);
  if (!rels) return std::unexpected(std::move(rels.error()));
  std::vector<PivotTable> out;
  for (const auto& rel : *rels) {
    if (rel.kind != "pivotTable" || rel.external) continue;
    auto el = ctx.feature_xml(rel.target);
    if (!el) return std::unexpected(std::move(el.error()));
    if (!*el) continue;
    const xml::El& root = **el;
    if (root.name != "pivotTableDefinition") {
      ctx.report.warn(rel.target + " is not a PivotTable definition; skipped");
      continue;
    }
    auto trels = ctx.package->rels(rel.target);
    if (!trels) return std::unexpected(std::move(trels.error()));
    // The table's own relationship is preferred; the cache id listed in the workbook is the
    // fallback when there is none.
    std::optional<std::string> cache_part;
    for (const auto& r : *trels)
      if (r.kind == "pivotCacheDefinition" && !r.external) {
        cache_part = r.target;
        break;
      }
    if (!cache_part)
      if (auto cid = root.attr_u32("cacheId"))
        if (auto it = caches.ids.find(*cid); it != caches.ids.end()) cache_part = it->second;
    if (!cache_part) {
      ctx.report.warn("PivotTable in " + rel.target + " has no cache; kept as plain cells");
      continue;
    }
    // Failed loads are stored as well. A cache used by several tables is parsed once, and a bad
    // one is reported once rather than for each table.
    auto it = caches.loaded.find(*cache_part);
    if (it == caches.loaded.end()) it = caches.loaded.emplace(*cache_part, read_cache(ctx, *cache_part, sheet_name)).first;
    if (!it->second) continue;
    if (auto t = read_table(ctx.report, root, *it->second, caches.next_id, ctx.num_fmts)) {
      out.push_back(std::move(*t));
      // Ids advance only for tables that were kept, so skipped ones leave no gaps. At the largest
      // value the counter stays put instead of wrapping to 0.
      if (caches.next_id != UINT32_MAX) ++caches.next_id;
    }
  }
  return out;
}

}  // namespace xlsx::pivot
