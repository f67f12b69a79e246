// Calculated fields, and how one field's items are shown: sort, item filter, date
// grouping, collapsed items.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "cmd/pivot_parts.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/pivot.h"
#include "engine/pivot_calc.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::pivot {

using core::text::iequals_ascii;
using model::features::PivotDateGroup;
using model::features::PivotField;
using model::features::PivotFilter;
using model::features::PivotFunc;
using model::features::PivotSort;
using model::features::PivotTable;

namespace {
namespace items_detail {

// The command names are passed to `bad` and to the shared helpers along with each error they
// build.
constexpr std::string_view kCalc = "pivot.calculatedField";
constexpr std::string_view kSort = "pivot.sort";
constexpr std::string_view kFilter = "pivot.filter";
constexpr std::string_view kGroup = "pivot.group";
constexpr std::string_view kCollapse = "pivot.collapse";
// `filter` stores this label when the `selected` list holds a JSON null.
constexpr std::string_view kBlank = "(blank)";
// A format string held in a constant, so the caller wraps it in `fmt::runtime` and supplies the
// limit for the braces.
constexpr std::string_view kTooManyCalcs = "A PivotTable can have at most {} calculated fields.";
constexpr std::string_view kNoSuchCalc = "There's no such calculated field.";
constexpr std::string_view kNoSelection = "You must select at least one item.";
constexpr std::string_view kCannotGroup = "Cannot group that selection.";
constexpr std::size_t kMaxCalcNameChars = 255;
// `filter` rejects a longer list outright, while `collapse` stops reading at this many entries and
// asks `label_order` for no more than this.
constexpr std::size_t kMaxLabels = 100'000;

// Trims first and only then looks for the equals sign, so leading spaces can't lead to a doubled
// one: " A+B " becomes "=A+B", " = 0" becomes "= 0", and blank text becomes "=".
std::string normalised_formula(std::string_view text) {
  std::string f(core::text::trim(text));
  if (!f.starts_with('=')) f.insert(f.begin(), '=');
  return f;
}

using engine::pivot::FoldedSet;

}  // namespace items_detail
}  // namespace

using namespace items_detail;

namespace {
// The first row field named `name`, else the first column field.
template <class Table>
auto first_axis_field(Table& pt, std::string_view name) -> decltype(pt.rows.data()) {
  // The return type follows the constness of `Table`: `axis_field` gets a pointer it can edit
  // through, and `collapse` reads a const record with the same search. The pointer aims into the
  // rows or columns vector, so it is good only until that vector changes size. Names match without
  // regard to ASCII case.
  auto hit = [&](const PivotField& f) { return iequals_ascii(f.source_col, name); };
  if (auto it = std::ranges::find_if(pt.rows, hit); it != pt.rows.end()) return &*it;
  if (auto it = std::ranges::find_if(pt.columns, hit); it != pt.columns.end()) return &*it;
  return nullptr;
}
}  // namespace

// Turns the null from `first_axis_field` into an error naming the field. Use the pointer inside
// the same `update` body, since it refers to the record passed in.
std::expected<PivotField*, EngineError> axis_field(std::string_view cmd, PivotTable& pt, std::string_view name) {
  if (PivotField* f = first_axis_field(pt, name)) return f;
  return std::unexpected(bad(std::string(cmd), fmt::format("`{}` isn't in the rows or columns area", name)));
}

// Works in two ways. Without `name` it edits nothing and queues a dialog request with suggested
// values. With `name` it checks the parameters first, then deletes, changes or adds the field
// inside `update`, whose body works on a copy of the record, so it may change the lists before it
// validates them.
Result calculated_field(Session& session, const json& params) {
  const auto given_name = str_param(params, "name");
  if (!given_name) {
    auto at = find_pivot(session, params);
    if (!at) return std::unexpected(at.error());
    const auto& wb = *session.doc()->workbook;
    const auto* s = wb.sheet(at->first);
    if (!s || at->second >= s->pivots.size())
    return std::unexpected(EngineError::msg(std::string(engine::pivot::kNoSuchPivot)));
    const PivotTable& pt = s->pivots[at->second];
    std::string name;
    // Takes the lowest free number, ignoring case: with "Field1" and "field2" present the
    // suggestion is "Field3". The list is finite, so the loop ends.
    for (std::uint64_t n = 1;; ++n) {
      name = fmt::format("Field{}", n);
      if (std::ranges::none_of(pt.calculated_fields, [&](const auto& c) { return iequals_ascii(c.name, name); })) break;
    }
    json request = {{"pivot", pt.name}, {"name", name}, {"formula", "= 0"}};
    session.ui_requests.push_back(
        UiRequest{UiRequest::OpenDialog{"pivotCalculatedField", std::make_shared<const json>(std::move(request))}});
    // A null result, as the command has only asked for the dialog and the record is unchanged.
    return json(nullptr);
  }
  const std::string name(core::text::trim(*given_name));
  // Counted after trimming, so a name made only of spaces fails as empty.
  const std::size_t chars = core::text::char_count(name);
  if (chars == 0 || chars > kMaxCalcNameChars)
    return std::unexpected(bad(std::string(kCalc), "`name` must be 1 to 255 characters"));
  const bool remove = bool_param(params, "delete").value_or(false);
  const auto formula_text = str_param(params, "formula");
  // Matters only for a newly added field; changing a formula leaves the values area as it is.
  const bool place = bool_param(params, "values").value_or(true);
  if (!formula_text && !remove) return std::unexpected(bad(std::string(kCalc), "missing `formula`"));
  const std::string formula = formula_text ? normalised_formula(*formula_text) : std::string();
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source& src) -> Result {
    auto& calcs = pt.calculated_fields;
    auto found = std::ranges::find_if(calcs, [&](const auto& c) { return iequals_ascii(c.name, name); });
    if (remove) {
      if (found == calcs.end()) return std::unexpected(bad(std::string(kCalc), fmt::format("no calculated field `{}`", name)));
      // Copied before the erase destroys the element. It keeps the record's own spelling, so a
      // request for "margin" can delete and report "Margin".
      std::string stored = found->name;
      calcs.erase(found);
      // Values built on the deleted field go with it, or they would name a field that no longer
      // exists.
      std::erase_if(pt.values, [&](const auto& v) { return iequals_ascii(v.source_col, stored); });
      return json{{"name", std::move(stored)}, {"deleted", true}};
    }
    // A calculated field may not share a source column's name in any case. The test comes after
    // the delete branch, so a clash with a header never blocks a deletion.
    if (std::ranges::any_of(src.names, [&](const std::string& h) { return iequals_ascii(h, name); }))
      return std::unexpected(EngineError::msg(std::string(kNameExists)));
    // Saved now because `push_back` below may reallocate the list and invalidate `found`.
    const bool added = found == calcs.end();
    if (!added) {
      // Only the formula is replaced; the stored name keeps its spelling.
      found->formula = formula;
    } else {
      // The limit applies to additions alone, so a field can still be edited when the list is
      // full.
      if (calcs.size() >= engine::pivot_calc::kMaxCalcFields)
        return std::unexpected(
            EngineError::msg(fmt::format(fmt::runtime(kTooManyCalcs), engine::pivot_calc::kMaxCalcFields)));
      calcs.push_back({name, formula});
    }
    // Built after the list has changed, so the new formula is compiled together with the other
    // calculated fields.
    const auto set = engine::pivot_calc::CalcSet::create(pt, src.names);
    const auto index = set.index(name);
    // A compiled entry that holds a string is a failure message, which is passed on to the caller.
    if (index && *index < set.compiled.size())
      if (const auto* failure = std::get_if<std::string>(&set.compiled[*index]))
        return std::unexpected(bad(std::string(kCalc), *failure));
    if (!index) return std::unexpected(EngineError::msg(std::string(kNoSuchCalc)));
    // Compiling alone doesn't rule out a loop, such as A using B while B uses A.
    if (set.is_cyclic(*index))
      return std::unexpected(bad(std::string(kCalc), fmt::format("`{}` refers to itself through its formula", name)));
    if (added && place && std::ranges::none_of(pt.values, [&](const auto& v) { return iequals_ascii(v.source_col, name); }))
      if (auto r = add_to_area(kCalc, pt, src, name, "values", PivotFunc::Sum, std::nullopt, std::nullopt); !r)
        return std::unexpected(r.error());
    return json{{"name", name}, {"formula", formula}, {"calculatedFields", calculated_fields_json(pt)}};
  });
}

// The order is parsed before the PivotTable is looked up, so an unknown word fails without
// starting an edit. With no `order` the sort is ascending.
Result sort(Session& session, const json& params) {
  auto field = require_field(kSort, params);
  if (!field) return std::unexpected(field.error());
  PivotSort order = PivotSort::Asc;
  if (auto t = str_param(params, "order")) {
    // Lowercased so that "Z-A" and "DESC" match the words below.
    const std::string o = core::text::ascii_lower(*t);
    if (o == "asc" || o == "a-z" || o == "ascending")
      order = PivotSort::Asc;
    else if (o == "desc" || o == "z-a" || o == "descending")
      order = PivotSort::Desc;
    else if (o == "none" || o == "manual" || o == "source")
      order = PivotSort::None;
    else
      return std::unexpected(bad(std::string(kSort), fmt::format("unknown order `{}` (asc|desc|none)", o)));
  }
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source&) -> Result {
    auto f = axis_field(kSort, pt, *field);
    if (!f) return std::unexpected(f.error());
    (*f)->sort = order;
    return json::object();
  });
}

// `selected` ends in one of two states: a list of labels to keep, or no value when the parameter
// is absent or null, which clears the item filter. A lone string counts as a list of one.
Result filter(Session& session, const json& params) {
  auto field = require_field(kFilter, params);
  if (!field) return std::unexpected(field.error());
  std::optional<std::vector<std::string>> selected;
  const json* given = params.contains("selected") ? &params["selected"] : nullptr;
  if (given && given->is_string()) {
    selected = std::vector<std::string>{given->get<std::string>()};
  } else if (given && given->is_array()) {
    if (given->size() > kMaxLabels) return std::unexpected(bad(std::string(kFilter), "too many items"));
    // An empty list is an error, not a way to clear the filter; null does that.
    if (given->empty()) return std::unexpected(EngineError::msg(std::string(kNoSelection)));
    std::vector<std::string> labels;
    labels.reserve(given->size());
    for (const json& e : *given) {
      // Labels are compared as text, so other JSON values are written out: 2024 becomes "2024" and
      // true becomes "true".
      if (e.is_string())
        labels.push_back(e.get<std::string>());
      else if (e.is_null())
        labels.emplace_back(kBlank);
      else
        labels.push_back(e.dump());
    }
    selected = std::move(labels);
  } else if (given && !given->is_null()) {
    return std::unexpected(bad(std::string(kFilter), "`selected` is a list of item labels or null"));
  }
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source& src) -> Result {
    auto canon = canonical(kFilter, src.names, *field);
    if (!canon) return std::unexpected(canon.error());
    auto it = std::ranges::find_if(pt.filters, [&](const PivotFilter& f) { return iequals_ascii(f.source_col, *canon); });
    // With no selection, the entry is erased if the field also sits in rows or columns. Otherwise
    // the entry stays with its selection reset, so the field keeps its place in `pt.filters`.
    if (it != pt.filters.end()) {
      if (selected)
        it->selected = *selected;
      else if (in_axes(pt, *canon))
        pt.filters.erase(it);
      else
        it->selected.reset();
    } else if (selected) {
      // Reached only with a selection; clearing a field that has no filter entry changes nothing.
      pt.filters.push_back(PivotFilter{*canon, *selected});
    }
    return json{{"field", *canon}};
  });
}

// Groups by months when `by` is absent.
Result group(Session& session, const json& params) {
  auto field = require_field(kGroup, params);
  if (!field) return std::unexpected(field.error());
  PivotDateGroup by = PivotDateGroup::Months;
  if (auto t = str_param(params, "by")) {
    auto g = group_param(*t);
    if (!g)
      return std::unexpected(
          bad(std::string(kGroup), fmt::format("unknown grouping `{}` (years|quarters|months|days|none)", *t)));
    by = *g;
  }
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source& src) -> Result {
    // Removing a grouping skips the numeric check, so it still works if the source column no
    // longer holds numbers.
    if (by != PivotDateGroup::None) {
      auto canon = canonical(kGroup, src.names, *field);
      if (!canon) return std::unexpected(canon.error());
      const auto col = src.col(*canon);
      if (!col || *col >= src.numeric.size() || !src.numeric[*col])
        return std::unexpected(EngineError::msg(std::string(kCannotGroup)));
    }
    // The collapsed list is emptied along with the change because it holds item labels, and those
    // depend on the grouping. This happens even when the same grouping is set again.
    auto f = axis_field(kGroup, pt, *field);
    if (!f) return std::unexpected(f.error());
    (*f)->date_group = by;
    (*f)->collapsed_items.clear();
    return json::object();
  });
}

Result collapse(Session& session, const json& params) {
  auto field = require_field(kCollapse, params);
  if (!field) return std::unexpected(field.error());
  // Only a boolean false expands; an absent value, or one of another type such as 0, collapses.
  const bool collapsing = !(params.contains("collapse") && params["collapse"].is_boolean()) ||
                          params["collapse"].get<bool>();
  // No value means the whole field. An empty array is still a value and so touches no items.
  std::optional<std::vector<std::string>> items;
  if (params.contains("items") && params["items"].is_array()) {
    const json& list = params["items"];
    std::vector<std::string> labels;
    // Entries that aren't strings are skipped, not rejected.
    for (std::size_t i = 0; i < list.size() && i < kMaxLabels; ++i)
      if (list[i].is_string()) labels.push_back(list[i].get<std::string>());
    items = std::move(labels);
  }
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  // Held so the labels read the document as it stood when the command began.
  const auto held = session.doc()->workbook;
  const auto& wb = *held;
  auto done = update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source& src) -> Result {
    auto f = axis_field(kCollapse, pt, *field);
    if (!f) return std::unexpected(f.error());
    // Views of the given labels or of the field's items, which the source holds.
    std::vector<std::string_view> labels;
    // The views point into `items`, which outlives the `update` call, or into the index's labels.
    if (items) {
      labels.assign(items->begin(), items->end());
    } else if (auto col = src.col(*field)) {
      // Indexed once: the report that follows reads its items from the same index.
      const auto& ix = engine::pivot::index_field(wb, src, *col, (*f)->date_group);
      const std::vector<std::uint32_t> order = engine::pivot::label_order(ix, kMaxLabels);
      labels.reserve(order.size());
      for (std::uint32_t i : order) labels.emplace_back(ix.items.items[i].label);
    }
    auto& collapsed = (*f)->collapsed_items;
    // Labels kept unique through a hash set of case-folded views: a scan of the list for
    // each label is quadratic over 100,000 labels.
    if (collapsing) {
      collapsed.reserve(collapsed.size() + labels.size());  // the views below must not move
      FoldedSet seen(collapsed.size() + labels.size());
      // Seeded with what is already collapsed: with "East" stored, the labels "EAST" and "West"
      // add only "West". A reallocation would move the stored strings, and short ones keep their
      // characters inside the string object, hence the reserve above.
      for (const auto& c : collapsed) seen.insert(c);
      for (const auto l : labels)
        if (seen.insert(l)) collapsed.emplace_back(l);
    } else if (!items) {
      // Expanding the whole field drops every stored label, including those that match no current
      // item.
      collapsed.clear();
    } else {
      // Expands just the given labels; the others stay collapsed.
      const FoldedSet gone(labels.begin(), labels.end(), labels.size());
      std::erase_if(collapsed, [&](const std::string& c) { return gone.contains(c); });
    }
    return json::object();
  });
  if (!done) return done;
  // The list is copied into the result from the record the edit stored, once the report is
  // written: held as JSON through the rewrite, 100,000 labels only added to its memory.
  const auto* sheet = session.doc()->workbook->sheet(at->first);
  // Read from the session's current workbook, since `held` still shows the state before the edit.
  // The index is checked again before use.
  if (sheet && at->second < sheet->pivots.size())
    if (const PivotField* f = first_axis_field(sheet->pivots[at->second], *field)) (*done)["collapsed"] = f->collapsed_items;
  return done;
}

}  // namespace engine::cmd::pivot
