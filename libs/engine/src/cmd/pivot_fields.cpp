// Pivot field placement (add, remove, move) and value field settings.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cmd/pivot_parts.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"

namespace engine::cmd::pivot {

using core::text::iequals_ascii;
using model::features::PivotField;
using model::features::PivotFilter;
using model::features::PivotFunc;
using model::features::PivotShowAs;
using model::features::PivotTable;
using model::features::PivotValue;

namespace {
namespace fields_detail {

constexpr std::string_view kCalcOnlyValues = "A calculated field can only be placed in the Values area.";
// Compared with the string's size, so the limit counts bytes and not characters.
constexpr std::size_t kMaxNumberFormat = 255;
constexpr int kMaxSuffix = 9999;

// Turns an optional position into a valid insertion index: none means append, and a value past the
// end is cut to the end. For a list of 3, position 7 gives 3 and position 1 stays 1.
template <class T>
std::size_t clamp_position(std::optional<std::size_t> position, const std::vector<T>& list) {
  return position ? std::min(*position, list.size()) : list.size();
}

// Field lookups and duplicate checks in this code share this comparison, so two names that differ
// merely in ASCII case count as the same field.
bool same(std::string_view a, std::string_view b) { return iequals_ascii(a, b); }

// Works on rows, columns, values and filters alike because their elements all have source_col. It
// returns the first match or end(), which callers must test before dereferencing.
template <class T>
auto find_field(std::vector<T>& list, std::string_view name) {
  return std::ranges::find_if(list, [&](const T& e) { return same(e.source_col, name); });
}

// The value field named by caption first, else by source field.
std::vector<PivotValue>::iterator find_value(std::vector<PivotValue>& values, std::string_view name) {
  // One source field can appear several times among the values, and the caption tells those
  // entries apart. The fallback by source field picks the first of them.
  auto it = std::ranges::find_if(values, [&](const PivotValue& v) { return same(v.name, name); });
  if (it != values.end()) return it;
  return find_field(values, name);
}

// Case is ignored but spaces are not, so "Running Total" is rejected. None means an unknown word,
// which value_settings reports as an error.
std::optional<PivotShowAs> show_as_param(std::string_view text) {
  const std::string t = core::text::ascii_lower(text);
  if (t == "normal" || t == "none") return PivotShowAs::Normal;
  if (t == "percentofgrandtotal") return PivotShowAs::PercentOfGrandTotal;
  if (t == "percentofcolumntotal") return PivotShowAs::PercentOfColumnTotal;
  if (t == "percentofrowtotal") return PivotShowAs::PercentOfRowTotal;
  if (t == "runningtotal") return PivotShowAs::RunningTotal;
  if (t == "rank") return PivotShowAs::Rank;
  return std::nullopt;
}

// Whether a caption is the automatic one of (func, field), possibly made unique by digits.
bool is_automatic(std::string_view caption, PivotFunc func, std::string_view field) {
  const std::string automatic = auto_name(func, field);
  if (iequals_ascii(caption, automatic)) return true;
  if (!caption.starts_with(automatic) || caption.size() == automatic.size()) return false;
  // With an automatic caption "Sum of Sales", "Sum of Sales2" passes and "Sum of Sales 2" does
  // not, since the space is no digit. This matches the suffix that unique_value_name appends.
  return std::ranges::all_of(caption.substr(automatic.size()), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace fields_detail
}  // namespace

using namespace fields_detail;

// None stands both for absent text and for an unknown word. Callers that must tell these apart
// test the parameter first and call this only when it is present.
std::optional<PivotFunc> func_param(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string t = core::text::ascii_lower(*text);
  if (t == "sum") return PivotFunc::Sum;
  if (t == "count" || t == "counta") return PivotFunc::Count;
  if (t == "average" || t == "avg" || t == "mean") return PivotFunc::Average;
  if (t == "max") return PivotFunc::Max;
  if (t == "min") return PivotFunc::Min;
  if (t == "product") return PivotFunc::Product;
  if (t == "countnumbers" || t == "countnums" || t == "count numbers") return PivotFunc::CountNumbers;
  if (t == "stddev") return PivotFunc::StdDev;
  if (t == "stddevp") return PivotFunc::StdDevP;
  if (t == "var") return PivotFunc::Var;
  if (t == "varp") return PivotFunc::VarP;
  return std::nullopt;
}

// Keeps value captions distinct by appending a number from 2 upwards: if "Total" and "Total2" are
// taken, the result is "Total3". skip leaves one entry out of the comparison, so a field being
// renamed doesn't collide with its own current caption.
std::string unique_value_name(const PivotTable& pt, std::string_view caption, std::optional<std::size_t> skip) {
  auto taken = [&](std::string_view c) {
    for (std::size_t i = 0; i < pt.values.size(); ++i)
      if ((!skip || *skip != i) && same(pt.values[i].name, c)) return true;
    return false;
  };
  if (!taken(caption)) return std::string(caption);
  for (int n = 2; n <= kMaxSuffix; ++n) {
    std::string candidate = fmt::format("{}{}", caption, n);
    if (!taken(candidate)) return candidate;
  }
  return std::string(caption);
}

// Folds the accepted spellings into four fixed words. The other functions compare areas with ==,
// so an area from params has to pass through here first.
std::expected<std::string, EngineError> area_param(std::string_view cmd, std::optional<std::string_view> text) {
  if (!text) return std::unexpected(bad(std::string(cmd), "missing `area` (rows|columns|values|filters)"));
  const std::string t = core::text::ascii_lower(*text);
  if (t == "row" || t == "rows") return std::string("rows");
  if (t == "cols" || t == "column" || t == "columns") return std::string("columns");
  if (t == "data" || t == "value" || t == "values") return std::string("values");
  if (t == "filter" || t == "filters") return std::string("filters");
  return std::unexpected(bad(std::string(cmd), fmt::format("unknown area `{}` (rows|columns|values|filters)", t)));
}

// Also decides what a filter entry means: for a field on an axis it is that field's item
// selection, otherwise it is a member of the filters area.
bool in_axes(const PivotTable& pt, std::string_view name) {
  auto hit = [&](const PivotField& f) { return same(f.source_col, name); };
  return std::ranges::any_of(pt.rows, hit) || std::ranges::any_of(pt.columns, hit);
}

// A single string becomes a list of one, and an array is cut off at kMaxFieldItems. Anything else
// gives an empty list. Array elements are passed on unchecked, so the caller must test their
// types.
std::vector<json> field_list(const json* value) {
  std::vector<json> out;
  if (!value) return out;
  if (value->is_string()) {
    out.push_back(*value);
  } else if (value->is_array()) {
    for (std::size_t i = 0; i < value->size() && i < kMaxFieldItems; ++i) out.push_back((*value)[i]);
  }
  return out;
}

// Negative numbers, fractions and strings give none, just like a missing key. For a position this
// means append, so -1 puts the field last.
std::optional<std::size_t> index_param(const json& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(std::string(key));
  if (it == params.end()) return std::nullopt;
  // Capping before the cast keeps a huge number huge where size_t has 32 bits; a plain cast would
  // wrap it round to some small index.
  if (it->is_number_unsigned()) return static_cast<std::size_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 4294967295u));
  // JSON built in code from a signed integer is stored as signed even when it is not negative, so
  // the unsigned test alone would miss it.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::size_t>(std::min<std::int64_t>(it->get<std::int64_t>(), 4294967295));
  return std::nullopt;
}

// Resolves the name to its canonical spelling, then places the field in the given area, which must
// be one of the words from area_param. Its error returns come before the first change to pt. An
// axis or filter field that is already placed is moved with its settings, whereas values accept
// the same field repeatedly.
std::expected<void, EngineError> add_to_area(std::string_view cmd, PivotTable& pt, const engine::pivot::Source& src,
                                             std::string_view name, std::string_view area,
                                             std::optional<PivotFunc> func, std::optional<std::string_view> caption,
                                             std::optional<std::size_t> position) {
  // A source column takes precedence: a calculated field is looked for only when no header has
  // this name.
  const bool header = src.col(name).has_value();
  bool calculated = false;
  if (!header) {
    const std::string_view trimmed = core::text::trim(name);
    calculated = std::ranges::any_of(pt.calculated_fields, [&](const auto& c) { return same(c.name, trimmed); });
    if (calculated && area != "values") return std::unexpected(EngineError::msg(std::string(kCalcOnlyValues)));
  }
  auto canon = canonical_any(cmd, pt, src.names, name);
  if (!canon) return std::unexpected(canon.error());
  const std::string& field = *canon;

  if (area == "values") {
    if (pt.values.size() >= engine::pivot::kMaxValueFields)
      return std::unexpected(EngineError::msg(
          fmt::format(fmt::runtime(engine::pivot::kTooManyValueFields), engine::pivot::kMaxValueFields)));
    // Without an explicit function, a numeric source column gets Sum and any other column Count. A
    // calculated field has no source column to test and stays at Sum.
    PivotFunc f = PivotFunc::Sum;
    if (func) {
      f = *func;
    } else if (!calculated) {
      auto c = src.col(field);
      f = c && *c < src.numeric.size() && src.numeric[*c] ? PivotFunc::Sum : PivotFunc::Count;
    }
    std::string text;
    // A blank caption counts as none. One that equals a source column is refused, because
    // find_value looks names up both as captions and as source fields.
    if (caption && !core::text::trim(*caption).empty()) {
      if (src.col(*caption)) return std::unexpected(EngineError::msg(std::string(kNameExists)));
      text = std::string(*caption);
    } else {
      text = auto_name(f, field);
    }
    // Adding the same field twice with the same function would produce two equal captions, so the
    // second gets a digit.
    text = unique_value_name(pt, text, std::nullopt);
    PivotValue v{field, f, std::move(text), PivotShowAs::Normal, std::nullopt};
    pt.values.insert(pt.values.begin() + static_cast<std::ptrdiff_t>(clamp_position(position, pt.values)), std::move(v));
    return {};
  }
  if (area == "rows" || area == "columns") {
    // A field already on an axis is let through at the limit, because it is removed before being
    // inserted and the total doesn't grow.
    if (pt.rows.size() + pt.columns.size() >= engine::pivot::kMaxAxisFields && !in_axes(pt, field))
      return std::unexpected(EngineError::msg(
          fmt::format(fmt::runtime(engine::pivot::kTooManyAxisFields), engine::pivot::kMaxAxisFields)));
    // The existing entry is copied before the erasures below, so changing axis or position keeps
    // the field's settings. A new field starts with empty ones.
    PivotField element{field, {}, {}, {}};
    if (auto it = find_field(pt.rows, field); it != pt.rows.end())
      element = *it;
    else if (auto jt = find_field(pt.columns, field); jt != pt.columns.end())
      element = *jt;
    auto same_field = [&](const auto& e) { return same(e.source_col, field); };
    // Erasing from both axes keeps a field from appearing on rows and columns at once. It also
    // means that position counts in the list without the field: with rows A, B, C, adding A at 1
    // gives B, A, C.
    std::erase_if(pt.rows, same_field);
    std::erase_if(pt.columns, same_field);
    // A filter entry with a selection survives and now acts as the item selection of the axis
    // field. One without a selection would have no effect there and is dropped.
    std::erase_if(pt.filters, [&](const PivotFilter& f) { return same_field(f) && !f.selected; });
    auto& list = area == "rows" ? pt.rows : pt.columns;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(clamp_position(position, list)), std::move(element));
    return {};
  }
  // Filters.
  auto same_field = [&](const auto& e) { return same(e.source_col, field); };
  // A field can't be on an axis and in the filters area together, so it leaves both axes first.
  std::erase_if(pt.rows, same_field);
  std::erase_if(pt.columns, same_field);
  PivotFilter filter{field, std::nullopt};
  // An existing entry is taken out and inserted again, which keeps its selection and avoids a
  // duplicate.
  if (auto it = find_field(pt.filters, field); it != pt.filters.end()) {
    filter = *it;
    pt.filters.erase(it);
  }
  pt.filters.insert(pt.filters.begin() + static_cast<std::ptrdiff_t>(clamp_position(position, pt.filters)),
                    std::move(filter));
  return {};
}

// Returns the source field name, which differs from the name passed in when a value was found by
// its caption. move_field needs that result to place the field again.
std::expected<std::string, EngineError> remove_from_area(std::string_view cmd, PivotTable& pt, std::string_view name,
                                                         std::string_view area) {
  if (area == "rows" || area == "columns") {
    auto& list = area == "rows" ? pt.rows : pt.columns;
    auto it = find_field(list, name);
    if (it == list.end())
      return std::unexpected(bad(std::string(cmd), fmt::format("`{}` isn't in the {} area", name, area)));
    // The name is copied out before the erase, which invalidates the iterator, and it is still
    // needed for the filters.
    std::string field = it->source_col;
    list.erase(it);
    // The item selection belongs to the axis field and goes with it. If it stayed, in_axes would
    // no longer match and the entry would turn into a member of the filters area.
    std::erase_if(pt.filters, [&](const PivotFilter& f) { return same(f.source_col, field); });
    return field;
  }
  if (area == "values") {
    auto it = find_value(pt.values, name);
    if (it == pt.values.end())
      return std::unexpected(bad(std::string(cmd), fmt::format("`{}` isn't in the values area", name)));
    std::string field = it->source_col;
    pt.values.erase(it);
    return field;
  }
  // Entries of fields on an axis are passed over, since they are item selections and not part of
  // the filters area.
  auto it = std::ranges::find_if(pt.filters,
                                 [&](const PivotFilter& f) { return same(f.source_col, name) && !in_axes(pt, f.source_col); });
  if (it == pt.filters.end())
    return std::unexpected(bad(std::string(cmd), fmt::format("`{}` isn't in the filters area", name)));
  std::string field = it->source_col;
  pt.filters.erase(it);
  return field;
}

// Parameters are parsed before the PivotTable is looked up, so a bad area or function is reported
// first. An unknown function is an error even when the target area makes no use of it.
Result add_field(Session& session, const json& params) {
  constexpr std::string_view kCmd = "pivot.addField";
  auto field = require_field(kCmd, params);
  if (!field) return std::unexpected(field.error());
  auto area = area_param(kCmd, str_param(params, "area"));
  if (!area) return std::unexpected(area.error());
  std::optional<PivotFunc> func;
  if (auto t = str_param(params, "func")) {
    func = func_param(*t);
    if (!func) return std::unexpected(bad(std::string(kCmd), fmt::format("unknown function `{}`", *t)));
  }
  const auto caption = str_param(params, "name");
  const auto position = index_param(params, "position");
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source& src) -> Result {
    // Function and caption are passed on for the values area alone; for the other areas they are
    // silently ignored.
    if (auto r = add_to_area(kCmd, pt, src, *field, *area, *area == "values" ? func : std::nullopt,
                             *area == "values" ? caption : std::nullopt, position);
        !r)
      return std::unexpected(r.error());
    // Dereferencing without a test is fine here because add_to_area has just resolved the same
    // name successfully.
    return json{{"area", *area}, {"field", *canonical_any(kCmd, pt, src.names, *field)}};
  });
}

// With an area, the field must be there or the command fails. Without one, it is taken out
// wherever it is found, and the command fails only if no area had it.
Result remove_field(Session& session, const json& params) {
  constexpr std::string_view kCmd = "pivot.removeField";
  auto field = require_field(kCmd, params);
  if (!field) return std::unexpected(field.error());
  std::optional<std::string> area;
  if (auto t = str_param(params, "area")) {
    auto a = area_param(kCmd, *t);
    if (!a) return std::unexpected(a.error());
    area = *a;
  }
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source&) -> Result {
    if (area) {
      if (auto r = remove_from_area(kCmd, pt, *field, *area); !r) return std::unexpected(r.error());
      return json::object();
    }
    bool any = false;
    // The call stands to the left of ||, so it runs for every area even after a hit; swapped
    // round, the loop would stop removing after the first success. Each pass removes one entry at
    // most, so a field used twice among the values loses just the first match.
    for (std::string_view a : {"rows", "columns", "values", "filters"}) any = remove_from_area(kCmd, pt, *field, a).has_value() || any;
    if (!any) return std::unexpected(bad(std::string(kCmd), fmt::format("`{}` isn't in the PivotTable", *field)));
    return json::object();
  });
}

// Within one area this only reorders the list. Between areas it is a removal followed by
// add_to_area, with axis settings and item selection saved beforehand and put back afterwards.
Result move_field(Session& session, const json& params) {
  constexpr std::string_view kCmd = "pivot.moveField";
  auto field = require_field(kCmd, params);
  if (!field) return std::unexpected(field.error());
  auto from = area_param(kCmd, str_param(params, "from"));
  if (!from) return std::unexpected(from.error());
  auto to = area_param(kCmd, str_param(params, "to"));
  if (!to) return std::unexpected(to.error());
  const auto position = index_param(params, "position");
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source& src) -> Result {
    const std::string& name = *field;
    if (*from == *to) {
      // The element is moved as a whole and keeps its settings. Position refers to the list after
      // the removal: with A, B, C, moving A to 2 gives B, C, A, while moving it to 1 gives B, A,
      // C.
      auto move_in = [&](auto& list, auto it, std::string message) -> Result {
        if (it == list.end()) return std::unexpected(bad(std::string(kCmd), std::move(message)));
        auto element = std::move(*it);
        list.erase(it);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(clamp_position(position, list)), std::move(element));
        return json::object();
      };
      if (*from == "rows") return move_in(pt.rows, find_field(pt.rows, name), fmt::format("`{}` isn't in the rows area", name));
      if (*from == "columns")
        return move_in(pt.columns, find_field(pt.columns, name), fmt::format("`{}` isn't in the columns area", name));
      // Values are looked up by caption first, so one of two entries for the same source field can
      // be moved on its own.
      if (*from == "values")
        return move_in(pt.values, find_value(pt.values, name), fmt::format("`{}` isn't in the values area", name));
      return move_in(pt.filters, find_field(pt.filters, name), fmt::format("`{}` isn't in the filters area", name));
    }
    // These copies must be made before remove_from_area, which deletes the axis entry and, for
    // rows and columns, the field's filter entry too.
    std::optional<PivotField> kept_axis;
    if (auto it = find_field(pt.rows, name); it != pt.rows.end())
      kept_axis = *it;
    else if (auto jt = find_field(pt.columns, name); jt != pt.columns.end())
      kept_axis = *jt;
    std::optional<PivotFilter> kept_filter;
    if (auto it = find_field(pt.filters, name); it != pt.filters.end()) kept_filter = *it;
    auto removed = remove_from_area(kCmd, pt, name, *from);
    if (!removed) return std::unexpected(removed.error());
    // No function or caption is passed, so a field that arrives in the values area gets the
    // default function and an automatic caption.
    if (auto r = add_to_area(kCmd, pt, src, *removed, *to, std::nullopt, std::nullopt, position); !r)
      return std::unexpected(r.error());
    if (*to == "rows" || *to == "columns") {
      auto& list = *to == "rows" ? pt.rows : pt.columns;
      // By now add_to_area may have found no entry to copy from, as when a field goes from rows to
      // columns, and inserted an empty one. The saved settings are written over it.
      if (kept_axis)
        if (auto it = find_field(list, *removed); it != list.end()) *it = *kept_axis;
      // Puts back an item selection that the removal deleted, for a move between axes as well as
      // from filters to an axis. The lookup avoids a second entry when the field came from values
      // and its filter was never removed.
      if (kept_filter && kept_filter->selected && find_field(pt.filters, *removed) == pt.filters.end())
        pt.filters.push_back(*kept_filter);
    }
    return json{{"field", *removed}, {"to", *to}};
  });
}

// Changes function, caption, display mode and number format of one value field; settings that are
// not passed stay as they are. An unknown function or showAs word is refused before the PivotTable
// is looked up.
Result value_settings(Session& session, const json& params) {
  constexpr std::string_view kCmd = "pivot.valueSettings";
  const auto field = str_param(params, "field");
  const auto index = index_param(params, "index");
  std::optional<PivotFunc> func;
  if (auto t = str_param(params, "func")) {
    func = func_param(*t);
    if (!func) return std::unexpected(bad(std::string(kCmd), fmt::format("unknown function `{}`", *t)));
  }
  std::optional<PivotShowAs> show;
  if (auto t = str_param(params, "showAs")) {
    show = show_as_param(*t);
    if (!show) return std::unexpected(bad(std::string(kCmd), fmt::format("unknown showAs `{}`", *t)));
  }
  const auto name = str_param(params, "name");
  // A pointer separates three cases: no key leaves the format alone, null clears it, and a string
  // sets it.
  const json* number_format = params.is_object() && params.contains("numberFormat") ? &params["numberFormat"] : nullptr;
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source& src) -> Result {
    // An index wins over a field name when both are given. With neither, the target is clear only
    // if there is exactly one value field.
    std::size_t target = 0;
    if (index) {
      target = *index;
    } else if (field) {
      auto it = find_value(pt.values, *field);
      if (it == pt.values.end())
        return std::unexpected(bad(std::string(kCmd), fmt::format("`{}` isn't in the values area", *field)));
      target = static_cast<std::size_t>(it - pt.values.begin());
    } else if (pt.values.size() == 1) {
      target = 0;
    } else {
      return std::unexpected(bad(std::string(kCmd), "pass `field` or `index`"));
    }
    // Guards the indexing below, as index comes from params and is capped but not yet compared
    // with the list.
    if (target >= pt.values.size()) return std::unexpected(bad(std::string(kCmd), "no value field at that index"));
    // Changes go to a copy that is written back at the end, so an error in a later setting doesn't
    // leave the field half changed.
    PivotValue v = pt.values[target];
    if (func) {
      // An automatic caption follows the new function, while one chosen by the user stays. The
      // test needs the old function, so it has to come before v.func is assigned.
      if (is_automatic(v.name, v.func, v.source_col))
        v.name = unique_value_name(pt, auto_name(*func, v.source_col), target);
      v.func = *func;
    }
    // Handled after the function, so an explicit name replaces any automatic caption set just
    // above.
    if (name) {
      const std::string_view trimmed = core::text::trim(*name);
      if (trimmed.empty()) return std::unexpected(EngineError::msg("The name isn't valid."));
      bool taken = src.col(trimmed).has_value();
      // Skipping the target lets a field be given its own name again, or the same name in
      // different case. Unlike automatic captions, a clash here is an error and gets no digit.
      for (std::size_t i = 0; i < pt.values.size(); ++i)
        if (i != target && same(pt.values[i].name, trimmed)) taken = true;
      if (taken) return std::unexpected(EngineError::msg(std::string(kNameExists)));
      v.name = std::string(trimmed);
    }
    if (show) v.show_as = *show;
    if (number_format) {
      if (number_format->is_null()) {
        v.number_format.reset();
      } else if (number_format->is_string()) {
        const auto& code = number_format->get_ref<const std::string&>();
        // A code of 255 bytes is accepted and one of 256 refused. An empty string clears the
        // format, as null does.
        if (code.size() > kMaxNumberFormat)
          return std::unexpected(bad(std::string(kCmd), "`numberFormat` is a format code or null"));
        if (code.empty())
          v.number_format.reset();
        else
          v.number_format = code;
      } else {
        return std::unexpected(bad(std::string(kCmd), "`numberFormat` is a format code or null"));
      }
    }
    pt.values[target] = std::move(v);
    return json{{"name", pt.values[target].name}};
  });
}

}  // namespace engine::cmd::pivot
