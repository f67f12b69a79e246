// The pivot parts of a save: per table a cache definition (refreshed on load), its records
// while they are small, and the pivot table part that lays the fields out.
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "core/date.h"
#include "core/text.h"
#include "model/workbook.h"
#include "xlsx/pivot.h"
#include "xlsx/write.h"
#include "xlsx/xml.h"

namespace xlsx::pivot {

using model::features::PivotFilter;
using model::features::PivotFunc;
using model::features::PivotLayout;
using model::features::PivotShowAs;
using model::features::PivotSort;

namespace {

constexpr std::string_view kCacheDefType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";
// The two cache parts are written by add_sheet as soon as a cache is built, while the table part
// of this group waits until finish.
constexpr std::string_view kCacheRecType = "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml";
constexpr std::string_view kTableType = "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml";
// The uri and namespace label the extension block that table_xml writes inside a dataField for the
// Rank display.
constexpr std::string_view kX14Uri = "{E15A36E0-9728-4e99-A89B-3F7291B0FE68}";
constexpr std::string_view kX14Ns = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";

// Puts a space before the name, so results can be chained straight after an open tag. The value
// goes in unescaped, which suits numbers, relationship ids and fixed words; free text such as
// field names must go through append_esc_attr or esc_attr instead.
std::string attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}
std::string attr(std::string_view name, std::uint64_t value) { return attr(name, std::to_string(value)); }

// Gives a serial as text such as 2024-03-05T00:00:00, or nothing when the serial has no date in
// the workbook's date system. Callers convert both ends of a range and write the pair only when
// both succeed.
std::optional<std::string> iso(bool date1904, double serial) {
  auto d = core::date::datetime_from_serial(date1904, serial);
  if (!d) return std::nullopt;
  char b[48];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", d->year, d->month, d->day, d->hour, d->minute, d->second);
  return std::string(b);
}

std::string_view group_by(PivotDateGroup g) {
  switch (g) {
    case PivotDateGroup::Years: return "years";
    case PivotDateGroup::Quarters: return "quarters";
    case PivotDateGroup::Months: return "months";
    default: return "days";
  }
}

// Appends one cacheField element. The parts written depend on the field: sharedItems needs a
// source column, fieldGroup needs a date group, and a field can have both.
void cache_field_xml(std::string& o, const CField& f, bool date1904) {
  o += "<cacheField name=\"";
  xml::append_esc_attr(o, f.name);
  // The string starts with the quote that closes the name attribute opened above, so both branches
  // must keep it.
  o += f.group ? "\" numFmtId=\"14\"" : "\" numFmtId=\"0\"";
  if (f.formula) {
    o += " formula=\"";
    xml::append_esc_attr(o, *f.formula);
    o += '"';
  }
  // A field without a source column is marked as not coming from the source data, and the block
  // below then writes no sharedItems for it.
  if (!f.column) o += " databaseField=\"0\"";
  o += '>';
  if (f.column) {
    const Stats& s = f.stats;
    o += "<sharedItems";
    if (!f.group) {
      // The format assumes strings and semi-mixed content unless told otherwise, so these flags
      // are written to deny them. A column of the whole numbers 1 to 5 without blanks gets
      // containsSemiMixedTypes="0", containsString="0", containsNumber="1", containsInteger="1",
      // minValue="1" and maxValue="5".
      if (!s.string) {
        if (!s.blank && !s.boolean && !s.error) o += " containsSemiMixedTypes=\"0\"";
        o += " containsString=\"0\"";
      }
      if (s.blank) o += " containsBlank=\"1\"";
      // Adds up the kinds of value present; blanks are left out of the sum. Numbers with blanks
      // give 1 and are not mixed, numbers with text give 2 and are.
      if (int(s.number) + int(s.string) + int(s.boolean) + int(s.error) > 1) o += " containsMixedTypes=\"1\"";
      if (s.number) {
        o += " containsNumber=\"1\"";
        if (!s.non_integer) o += " containsInteger=\"1\"";
        o += " minValue=\"" + xml::num(s.min) + "\" maxValue=\"" + xml::num(s.max) + "\"";
      }
      if (s.long_text) o += " longText=\"1\"";
    } else {
      // A grouped field is described as pure dates, whatever the other flags in its stats say;
      // just the blank flag is still looked at.
      o += " containsSemiMixedTypes=\"0\" containsNonDate=\"0\" containsDate=\"1\" containsString=\"0\"";
      if (s.blank) o += " containsBlank=\"1\"";
      auto lo = iso(date1904, s.min), hi = iso(date1904, s.max);
      if (lo && hi) o += " minDate=\"" + *lo + "\" maxDate=\"" + *hi + "\"";
    }
    // The order of the items matters: table_xml refers to them by their position in this list.
    // Without shared items the element is closed empty, holding the flags alone.
    if (f.shared) {
      o += attr("count", f.items.size()) + ">";
      for (const auto& v : f.items) append_item_xml(o, v, date1904, false);
      o += "</sharedItems>";
    } else {
      o += "/>";
    }
  }
  if (f.group) {
    const DateGroup& g = *f.group;
    o += "<fieldGroup";
    // The par attribute is optional, while base is written for each group; both are field indexes
    // into the cache's field list.
    if (g.par) o += attr("par", *g.par);
    o += attr("base", g.base) + "><rangePr groupBy=\"" + std::string(group_by(g.by)) + "\"";
    auto lo = iso(date1904, g.start), hi = iso(date1904, g.end);
    if (lo && hi) o += " startDate=\"" + *lo + "\" endDate=\"" + *hi + "\"";
    o += "/><groupItems" + attr("count", g.group_items.size()) + ">";
    // For a grouped field these labels, not the shared items above, are what the item positions in
    // table_xml count.
    for (const auto& l : g.group_items) {
      o += "<s v=\"";
      xml::append_esc_attr(o, l);
      o += "\"/>";
    }
    o += "</groupItems></fieldGroup>";
  }
  o += "</cacheField>";
}

std::string_view subtotal_name(PivotFunc f) {
  switch (f) {
    case PivotFunc::Count: return "count";
    case PivotFunc::Average: return "average";
    case PivotFunc::Max: return "max";
    case PivotFunc::Min: return "min";
    case PivotFunc::Product: return "product";
    case PivotFunc::CountNumbers: return "countNums";
    case PivotFunc::StdDev: return "stdDev";
    case PivotFunc::StdDevP: return "stdDevp";
    case PivotFunc::Var: return "var";
    case PivotFunc::VarP: return "varp";
    // Sum is the format's default, so it has no word here; table_xml tests for it first and leaves
    // the subtotal attribute out.
    case PivotFunc::Sum: break;
  }
  return "";
}

std::string lower(std::string_view s) { return core::text::to_lower(s); }

// The positions of a field's labels in the order its items are laid out: a file's order
// when the field kept one, the rest in cache order.
std::vector<std::size_t> item_order(const std::vector<std::string>& labels, const PivotTable& t,
                                    const model::features::PivotField* mf) {
  std::vector<std::size_t> out;
  out.reserve(labels.size());
  const std::vector<std::string>* given = nullptr;
  // A kept order applies just to an unsorted field. A null field, which is what table_xml passes
  // for page fields, goes straight to cache order. The first entry with a matching name is taken.
  if (mf && mf->sort == PivotSort::None)
    for (const auto& [name, order] : t.item_orders)
      if (same(name, mf->source_col)) {
        given = &order;
        break;
      }
  if (given) {
    std::unordered_map<std::string, std::size_t> at;
    // Runs backwards so that, of labels differing only in case, the lowest position is stored last
    // and stays. With East, West, east the key "east" is first set to 2 and then overwritten with
    // 0.
    for (std::size_t j = labels.size(); j-- > 0;) at[lower(labels[j])] = j;
    // Keeps the result a permutation of the label positions: a label repeated in the kept order is
    // placed once, an unknown one is skipped, and the loop below appends what was not mentioned.
    // Labels a, b, c with the kept order c, x, c give 2, 0, 1.
    std::vector<bool> placed(labels.size(), false);
    for (const auto& l : *given)
      if (auto it = at.find(lower(l)); it != at.end() && !placed[it->second]) {
        placed[it->second] = true;
        out.push_back(it->second);
      }
    for (std::size_t j = 0; j < labels.size(); ++j)
      if (!placed[j]) out.push_back(j);
    return out;
  }
  for (std::size_t j = 0; j < labels.size(); ++j) out.push_back(j);
  return out;
}

}  // namespace

// Builds the cache definition part. An empty records_id means that no records part was written,
// and it decides between the records reference and saveData="0".
std::string cache_definition_xml(const Cache& cache, bool date1904, std::string_view records_id) {
  std::string o(write::kDecl);
  o += "<pivotCacheDefinition xmlns=\"" + std::string(write::kMainNs) + "\" xmlns:r=\"" + std::string(write::kRelNs) + "\"";
  if (!records_id.empty()) o += attr("r:id", records_id) + attr("recordCount", cache.record_count);
  else o += " saveData=\"0\"";
  o += " refreshOnLoad=\"1\" refreshedBy=\"Tallymor\" createdVersion=\"6\" refreshedVersion=\"6\" "
       "minRefreshableVersion=\"3\">";
  // The source description is inserted as it stands, so it must already be well-formed, escaped
  // XML.
  o += "<cacheSource type=\"worksheet\">" + cache.source_xml + "</cacheSource>";
  o += "<cacheFields" + attr("count", cache.fields.size()) + ">";
  for (const auto& f : cache.fields) cache_field_xml(o, f, date1904);
  o += "</cacheFields></pivotCacheDefinition>";
  return o;
}

// Builds the whole table part from the model and its cache. Fields are referred to by their index
// in the cache's field list and items by their index in a field's labels, so these must follow the
// order that cache_definition_xml wrote. Row, column, page and value lists are worked out first
// because several later elements depend on them.
std::string table_xml(const PivotTable& t, const Cache& c, std::uint32_t cache_id, std::size_t position,
                      const NumFmtLookup& lookup) {
  const std::size_t nf = c.fields.size();
  // 1. The fields on each area.
  std::vector<std::uint32_t> rows, cols;
  // The axis list holds the row fields first and the column fields after them, each slot giving a
  // cache field index. With two row fields, slot 2 is the first column field. Empty slots and
  // slots past the end are skipped.
  for (std::size_t k = 0; k < t.rows.size() && k < c.axis.size(); ++k)
    if (c.axis[k]) rows.push_back(*c.axis[k]);
  for (std::size_t k = 0; k < t.columns.size() && t.rows.size() + k < c.axis.size(); ++k)
    if (auto a = c.axis[t.rows.size() + k]) cols.push_back(*a);

  // Holds pointers into the table's own filters, indexed by cache field, so the table must stay
  // unchanged while this function runs.
  std::vector<const PivotFilter*> filter_of(nf, nullptr);
  std::vector<std::uint32_t> pages;
  std::vector<bool> is_page(nf, false);
  for (const auto& f : t.filters) {
    const std::string low = lower(f.source_col);
    std::optional<std::size_t> pos;
    // Rows are searched before columns, ignoring case, and the first match ends the search.
    for (std::size_t k = 0; k < t.rows.size() && !pos; ++k)
      if (lower(t.rows[k].source_col) == low) pos = k;
    for (std::size_t k = 0; k < t.columns.size() && !pos; ++k)
      if (lower(t.columns[k].source_col) == low) pos = t.rows.size() + k;
    // A filter whose column is on rows or columns stays with that field. It does not become a page
    // field, even if its axis slot is empty.
    if (pos) {
      if (*pos < c.axis.size() && c.axis[*pos]) filter_of[*c.axis[*pos]] = &f;  // the last one wins
      continue;
    }
    // A filter for a column on neither axis makes that column a page field, in filter order. A
    // name that matches no source column adds nothing.
    for (std::uint32_t i = 0; i < nf; ++i)
      if (c.fields[i].column && lower(c.fields[i].name) == low) {
        if (!is_page[i]) {
          is_page[i] = true;
          pages.push_back(i);
          filter_of[i] = &f;  // a page field keeps the first
        }
        break;
      }
  }

  std::vector<std::pair<const model::features::PivotValue*, std::uint32_t>> values;
  for (const auto& v : t.values) {
    const std::string low = lower(v.source_col);
    std::optional<std::uint32_t> at;
    // Source columns are tried before calculated fields, so a column wins when both share a name.
    // A value that matches neither is left out, and the counts below use the values that remain.
    for (std::uint32_t i = 0; i < nf && !at; ++i)
      if (c.fields[i].column && lower(c.fields[i].name) == low) at = i;
    for (std::uint32_t i = 0; i < nf && !at; ++i)
      if (c.fields[i].formula && same(c.fields[i].name, v.source_col)) at = i;
    if (at) values.emplace_back(&v, *at);
  }
  std::vector<bool> is_data(nf, false);
  for (const auto& [v, i] : values) is_data[i] = true;

  // A name that is blank after trimming is replaced by one built from the table's position on its
  // sheet: position 0 gives PivotTable1.
  const std::string name = core::text::trim(t.name).empty() ? "PivotTable" + std::to_string(position + 1) : t.name;

  // 2. The head.
  std::string o(write::kDecl);
  o += "<pivotTableDefinition xmlns=\"" + std::string(write::kMainNs) + "\" name=\"" + xml::esc_attr(name) +
       "\" cacheId=\"" + std::to_string(cache_id) +
       "\" applyNumberFormats=\"0\" applyBorderFormats=\"0\" applyFontFormats=\"0\" applyPatternFormats=\"0\" "
       "applyAlignmentFormats=\"0\" applyWidthHeightFormats=\"1\" dataCaption=\"Values\" updatedVersion=\"6\" "
       "minRefreshableVersion=\"3\" useAutoFormatting=\"1\" itemPrintTitles=\"1\" createdVersion=\"6\" indent=\"0\"";
  // Compact is the format's default and needs no attribute, so the other two layouts switch it
  // off. Tabular also leaves out the outline flags. The same choice is repeated on each pivotField
  // below.
  switch (t.layout) {
    case PivotLayout::Compact: o += " outline=\"1\" outlineData=\"1\""; break;
    case PivotLayout::Outline: o += " compact=\"0\" compactData=\"0\" outline=\"1\" outlineData=\"1\""; break;
    case PivotLayout::Tabular: o += " compact=\"0\" compactData=\"0\""; break;
  }
  if (!t.show_headers) o += " showHeaders=\"0\"";
  if (!t.grand_totals_rows) o += " rowGrandTotals=\"0\"";
  if (!t.grand_totals_cols) o += " colGrandTotals=\"0\"";
  o += " multipleFieldFilters=\"0\">";

  // 3. The location.
  core::addr::CellRef corner = t.anchor;
  // Taking the larger row and column keeps the corner from falling above or left of the anchor, so
  // the reference is not inverted. Without a last range the location is the anchor cell alone.
  if (t.last_range) {
    corner.row = std::max(t.anchor.row, t.last_range->end.row);
    corner.col = std::max(t.anchor.col, t.last_range->end.col);
  }
  // Counts the header rows above the data. One column field with one value gives 2, and with two
  // values 3, because the value names take a row of their own. Without column fields it is 1,
  // however many values there are.
  const std::size_t first_data_row = cols.empty() ? 1 : cols.size() + 1 + (values.size() >= 2 ? 1 : 0);
  // Counts the label columns left of the data. Three row fields share one column in the compact
  // layout, giving 1, but take 3 in the other two. With neither rows nor columns it is 0.
  const std::size_t first_data_col =
      rows.empty() && cols.empty() ? 0 : (t.layout != PivotLayout::Compact && rows.size() >= 2 ? rows.size() : 1);
  o += "<location ref=\"" + core::addr::RangeRef{t.anchor, corner}.a1() + "\" firstHeaderRow=\"1\"" +
       attr("firstDataRow", first_data_row) + attr("firstDataCol", first_data_col);
  if (!pages.empty()) o += attr("rowPageCount", pages.size()) + " colPageCount=\"1\"";
  o += "/>";

  // 4. The fields.
  auto model_field = [&](std::uint32_t i) -> const model::features::PivotField* {
    // Walks the axis back from a cache field to the model's row or column field. An empty slot
    // does not equal any index, and a field on neither axis gives null.
    for (std::size_t k = 0; k < c.axis.size(); ++k)
      if (c.axis[k] == i) {
        if (k < t.rows.size()) return &t.rows[k];
        if (k - t.rows.size() < t.columns.size()) return &t.columns[k - t.rows.size()];
      }
    return nullptr;
  };
  o += "<pivotFields" + attr("count", nf) + ">";
  // Every cache field gets an element, used or not, because the fld and x attributes below count
  // positions in this list.
  for (std::uint32_t i = 0; i < nf; ++i) {
    const CField& f = c.fields[i];
    const bool on_rows = std::find(rows.begin(), rows.end(), i) != rows.end();
    // A field gets one axis at most: rows come before columns, and columns before pages. Being a
    // data field is separate, so a field may be on an axis and also supply values.
    const bool on_cols = !on_rows && std::find(cols.begin(), cols.end(), i) != cols.end();
    const bool on_page = !on_rows && !on_cols && is_page[i];
    o += "<pivotField";
    if (on_rows) o += " axis=\"axisRow\"";
    else if (on_cols) o += " axis=\"axisCol\"";
    else if (on_page) o += " axis=\"axisPage\"";
    if (is_data[i]) o += " dataField=\"1\"";
    // A calculated field may supply values but is kept from being dragged to rows, columns or
    // pages.
    if (f.formula) o += " dragToRow=\"0\" dragToCol=\"0\" dragToPage=\"0\"";
    if (t.layout == PivotLayout::Outline) o += " compact=\"0\"";
    if (t.layout == PivotLayout::Tabular) o += " compact=\"0\" outline=\"0\"";
    if (f.group) o += " numFmtId=\"14\"";

    const bool axis_field = on_rows || on_cols || on_page;
    std::vector<std::string> labels;
    std::vector<bool> hidden;
    if (axis_field) {
      // Labels keep the order of the cache's lists, so a label's position here is also its item
      // index. The hidden flags use the same positions.
      if (f.group) labels = f.group->group_items;
      else {
        labels.reserve(f.items.size());
        for (const auto& v : f.items) labels.push_back(label(v));
      }
      hidden.assign(labels.size(), false);
      const PivotFilter* flt = filter_of[i];
      // Items outside the selection are hidden. A page field with a single selected item is the
      // exception: it hides nothing, and the choice is written as the item of its pageField in
      // step 7.
      if (flt && flt->selected && !(on_page && flt->selected->size() == 1)) {
        std::unordered_set<std::string> keep;
        for (const auto& s : *flt->selected) keep.insert(lower(s));
        std::size_t n_hidden = 0;
        for (std::size_t j = 0; j < labels.size(); ++j)
          if (!keep.contains(lower(labels[j]))) {
            hidden[j] = true;
            ++n_hidden;
          }
        // If the selection matches no label, which includes an empty selection, everything would
        // be hidden; all items are shown instead.
        if (n_hidden == labels.size()) hidden.assign(labels.size(), false);
      }
      if (on_page && std::find(hidden.begin(), hidden.end(), true) != hidden.end())
        o += " multipleItemSelectionAllowed=\"1\"";
    }
    o += " showAll=\"0\"";
    // Page fields get no model field here, so they carry no sort or collapsed items and keep cache
    // order.
    const model::features::PivotField* mf = on_rows || on_cols ? model_field(i) : nullptr;
    if (mf && mf->sort == PivotSort::Asc) o += " sortType=\"ascending\"";
    if (mf && mf->sort == PivotSort::Desc) o += " sortType=\"descending\"";
    if (!t.subtotals) o += " defaultSubtotal=\"0\"";
    if (!t.subtotals_top) o += " subtotalTop=\"0\"";
    // Fields on no axis end here without an items list; their labels were not built.
    if (!axis_field) {
      o += "/>";
      continue;
    }
    std::unordered_set<std::string> collapsed;
    if (mf)
      for (const auto& s : mf->collapsed_items) collapsed.insert(lower(s));
    // The count must include the default subtotal item appended after the loop: three labels with
    // subtotals on give 4.
    o += "><items" + attr("count", labels.size() + (t.subtotals ? 1 : 0)) + ">";
    for (std::size_t j : item_order(labels, t, mf)) {
      // The x value is the position in the cache, not the place in the layout; the layout order is
      // the order in which the items are written.
      o += "<item x=\"" + std::to_string(j) + "\"";
      if (hidden[j]) o += " h=\"1\"";
      if (!collapsed.empty() && collapsed.contains(lower(labels[j]))) o += " sd=\"0\"";
      o += "/>";
    }
    if (t.subtotals) o += "<item t=\"default\"/>";
    o += "</items></pivotField>";
  }
  o += "</pivotFields>";

  // 5, 6. Rows and columns; several values sit on columns after the column fields.
  if (!rows.empty()) {
    o += "<rowFields" + attr("count", rows.size()) + ">";
    for (auto x : rows) o += "<field x=\"" + std::to_string(x) + "\"/>";
    o += "</rowFields>";
  }
  // The index -2 stands for the values themselves instead of a cache field. Two values without
  // column fields therefore still need colFields, with a count of 1.
  if (!cols.empty() || values.size() >= 2) {
    o += "<colFields" + attr("count", cols.size() + (values.size() >= 2 ? 1 : 0)) + ">";
    for (auto x : cols) o += "<field x=\"" + std::to_string(x) + "\"/>";
    if (values.size() >= 2) o += "<field x=\"-2\"/>";
    o += "</colFields>";
  }

  // 7. Page fields.
  if (!pages.empty()) {
    o += "<pageFields" + attr("count", pages.size()) + ">";
    for (auto i : pages) {
      o += "<pageField fld=\"" + std::to_string(i) + "\"";
      const PivotFilter* flt = filter_of[i];
      // Only a single selection is written as an item; larger ones were already expressed through
      // hidden items. If no label matches, the item attribute is left out.
      if (flt && flt->selected && flt->selected->size() == 1) {
        const std::string want = lower(flt->selected->front());
        const CField& f = c.fields[i];
        const std::size_t n = f.group ? f.group->group_items.size() : f.items.size();
        for (std::size_t j = 0; j < n; ++j)
          if (lower(f.group ? f.group->group_items[j] : label(f.items[j])) == want) {
            o += attr("item", j);
            break;
          }
      }
      o += " hier=\"-1\"/>";
    }
    o += "</pageFields>";
  }

  // 8. Values.
  if (!values.empty()) {
    // Running totals and ranks need a field to run along: the first row field, else the first
    // column field, else field 0.
    const std::uint32_t base = !rows.empty() ? rows.front() : !cols.empty() ? cols.front() : 0;
    o += "<dataFields" + attr("count", values.size()) + ">";
    std::vector<std::string> given;
    for (const auto& [v, i] : values) {
      std::string stem = core::text::trim(v->name).empty()
                             ? std::string(func_display_name(v->func)) + " of " + c.fields[i].name
                             : v->name;
      // Value names must be unique, ignoring case, so the suffix is added to the stem until
      // nothing earlier matches. Three values named Total become Total, Total2 and Total3; the
      // number replaces the last one tried instead of piling up.
      std::string cand = stem;
      for (std::uint32_t n = 2;
           std::any_of(given.begin(), given.end(), [&](const std::string& g) { return lower(g) == lower(cand); }); ++n)
        cand = stem + std::to_string(n);
      given.push_back(cand);
      o += "<dataField name=\"" + xml::esc_attr(cand) + "\" fld=\"" + std::to_string(i) + "\"";
      if (v->func != PivotFunc::Sum) o += attr("subtotal", subtotal_name(v->func));
      switch (v->show_as) {
        case PivotShowAs::Normal: o += " baseField=\"0\" baseItem=\"0\""; break;
        case PivotShowAs::PercentOfGrandTotal: o += " showDataAs=\"percentOfTotal\" baseField=\"0\" baseItem=\"0\""; break;
        case PivotShowAs::PercentOfColumnTotal: o += " showDataAs=\"percentOfCol\" baseField=\"0\" baseItem=\"0\""; break;
        case PivotShowAs::PercentOfRowTotal: o += " showDataAs=\"percentOfRow\" baseField=\"0\" baseItem=\"0\""; break;
        case PivotShowAs::RunningTotal: o += " showDataAs=\"runTotal\"" + attr("baseField", base) + " baseItem=\"0\""; break;
        // Rank has no showDataAs here; just its base field is written, and the extension block
        // below carries the rank itself.
        case PivotShowAs::Rank: o += attr("baseField", base) + " baseItem=\"0\""; break;
      }
      // The number format is left out when there is no lookup function or it knows no id for the
      // format.
      if (v->number_format && lookup)
        if (auto id = lookup(*v->number_format)) o += attr("numFmtId", *id);
      if (v->show_as == PivotShowAs::Rank)
        o += "><extLst><ext uri=\"" + std::string(kX14Uri) + "\" xmlns:x14=\"" + std::string(kX14Ns) +
             "\"><x14:dataField pivotShowAs=\"rankDescending\"/></ext></extLst></dataField>";
      else o += "/>";
    }
    o += "</dataFields>";
  }

  // 9. The style.
  o += "<pivotTableStyleInfo";
  if (!t.style.empty()) o += " name=\"" + xml::esc_attr(t.style) + "\"";
  o += " showRowHeaders=\"1\" showColHeaders=\"1\" showRowStripes=\"0\" showColStripes=\"0\" showLastColumn=\"1\"/>";
  o += "</pivotTableDefinition>";
  return o;
}

// Writes the cache parts of one sheet's tables at once but queues the table parts, since these
// need number format ids that finish gets through its lookup. Part numbers run on across sheets,
// so one writer must serve the whole save.
void PivotWriter::add_sheet(const model::workbook::Workbook& wb, std::size_t sheet, write::Out& out,
                            write::Rels& sheet_rels) {
  if (sheet >= wb.sheets.size()) return;
  const auto& s = *wb.sheets[sheet];
  const bool date1904 = wb.date_system == core::date::DateSystem::D1904;
  for (std::size_t p = 0; p < s.pivots.size(); ++p) {
    const PivotTable& t = s.pivots[p];
    // A table whose cache can't be built is skipped before any number is taken, so the numbering
    // of the saved parts has no gaps.
    auto cache = build_cache_or_reason(wb, t, sheet);
    if (!cache) {
      // The report cells are saved as they are; say why the table itself is not.
      out.notes.push_back("PivotTable \"" + t.name + "\" on sheet \"" + s.name + "\" was saved as plain cells: " +
                          cache.error());
      continue;
    }
    const std::string n = std::to_string(caches.size() + 1);
    std::string records_id;
    // If there are no records, records_id stays empty and the definition below is written with
    // saveData="0".
    if (cache->records) {
      write::Rels cr;
      records_id = cr.add("pivotCacheRecords", "pivotCacheRecords" + n + ".xml");
      out.part("xl/pivotCache/_rels/pivotCacheDefinition" + n + ".xml.rels", "", cr.xml());
      std::string rec(write::kDecl);
      const std::string head = "<pivotCacheRecords xmlns=\"" + std::string(write::kMainNs) + "\" xmlns:r=\"" +
                               std::string(write::kRelNs) + "\" count=\"" + std::to_string(cache->record_count) + "\">";
      // One reservation covers the head, the records and the closing tag; that tag is 20
      // characters, within the 24 allowed.
      rec.reserve(rec.size() + head.size() + cache->records->size() + 24);
      rec += head;
      rec += *cache->records;
      rec += "</pivotCacheRecords>";
      // Frees the records text once it is copied, so the cache queued below does not hold a second
      // copy until finish.
      cache->records.reset();
      out.part("xl/pivotCache/pivotCacheRecords" + n + ".xml", kCacheRecType, std::move(rec));
    }
    out.part("xl/pivotCache/pivotCacheDefinition" + n + ".xml", kCacheDefType,
             cache_definition_xml(*cache, date1904, records_id));
    // Must be taken before the cache is added to the list, so that the id equals the number in the
    // part name.
    const auto cache_id = static_cast<std::uint32_t>(caches.size() + 1);
    // This target is relative to the workbook's folder, while the targets from the sheet and the
    // table climb out of their own folders with "../".
    caches.emplace_back(cache_id, "pivotCache/pivotCacheDefinition" + n + ".xml");
    const std::string tn = std::to_string(++tables);
    sheet_rels.add("pivotTable", "../pivotTables/pivotTable" + tn + ".xml");
    write::Rels tr;
    tr.add("pivotCacheDefinition", "../pivotCache/pivotCacheDefinition" + n + ".xml");
    out.part("xl/pivotTables/_rels/pivotTable" + tn + ".xml.rels", "", tr.xml());
    // The cache is moved away here, so nothing after this may read it. The table is remembered by
    // sheet and position, which finish looks up again.
    pending.push_back(Pending{"xl/pivotTables/pivotTable" + tn + ".xml", std::move(*cache), sheet, p, cache_id});
  }
}

// Returns the pivotCaches element and adds a workbook relationship for each cache, tying its id to
// its part. It gives an empty string when no cache was written. It must run after the sheets are
// added and before finish, which empties the list.
std::string PivotWriter::workbook_xml(write::Rels& workbook_rels) const {
  if (caches.empty()) return {};
  std::string o = "<pivotCaches>";
  for (const auto& [id, target] : caches)
    o += "<pivotCache cacheId=\"" + std::to_string(id) + "\" r:id=\"" + workbook_rels.add("pivotCacheDefinition", target) +
         "\"/>";
  o += "</pivotCaches>";
  return o;
}

// Collects the distinct number formats of the queued tables in the order first seen, so that they
// can have ids before finish asks for them. Tables saved as plain cells are not queued and add
// none.
std::vector<std::string> PivotWriter::number_formats(const model::workbook::Workbook& wb) const {
  std::vector<std::string> out;
  for (const auto& p : pending) {
    if (p.sheet >= wb.sheets.size() || p.pivot >= wb.sheets[p.sheet]->pivots.size()) continue;
    for (const auto& v : wb.sheets[p.sheet]->pivots[p.pivot].values)
      if (v.number_format && std::find(out.begin(), out.end(), *v.number_format) == out.end())
        out.push_back(*v.number_format);
  }
  return out;
}

// Writes the queued table parts and empties the writer; it is callable on an rvalue only, which
// marks it as the last step. The workbook must still have its sheets and pivots in the order
// add_sheet saw, as the stored positions are used to find each table. Positions out of range are
// skipped.
void PivotWriter::finish(const model::workbook::Workbook& wb, write::Out& out, const NumFmtLookup& lookup) && {
  for (const auto& p : pending) {
    if (p.sheet >= wb.sheets.size() || p.pivot >= wb.sheets[p.sheet]->pivots.size()) continue;
    out.part(p.part, kTableType, table_xml(wb.sheets[p.sheet]->pivots[p.pivot], p.cache, p.cache_id, p.pivot, lookup));
  }
  pending.clear();
  caches.clear();
}

}  // namespace xlsx::pivot
