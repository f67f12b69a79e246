// Recommended PivotTables: ready-made layouts from the kinds of a source's fields, and a
// PivotTable straight from a table.
#include <algorithm>

#include <fmt/format.h>

#include "cmd/pivot_parts.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/pivot.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::pivot {

namespace {
namespace suggest_detail {

// The ids the two commands put in their own error replies. Neither command builds a PivotTable
// itself: recommended turns a chosen layout, and summarize_table a table name, into arguments for
// insert_pivot, and its result or error is what the caller gets.
constexpr std::string_view kRecommended = "insert.recommendedPivotTables";
constexpr std::string_view kSummarize = "table.summarizePivot";
constexpr std::size_t kMaxSuggestions = 5;
constexpr std::size_t kMaxCategoryItems = 1'000;

json value_item(std::string_view field, std::string_view func) { return json{{"field", field}, {"func", func}}; }

}  // namespace suggest_detail
}  // namespace

using namespace suggest_detail;

// Puts each field in one kind, date before numeric, and builds layouts from the first one or two
// of each kind in source order. Dates alone give an empty list, and categories alone give just the
// count.
std::vector<json> suggestions(const model::workbook::Workbook& wb, const engine::pivot::Source& source) {
  std::vector<std::string> categories, values, dates;
  const std::size_t records = std::max<std::size_t>(source.records.size(), 1);
  for (std::size_t c = 0; c < source.names.size(); ++c) {
    // The flag lists may be shorter than the names; a field past their end counts as neither kind
    // and is tested as a category.
    const bool numeric = c < source.numeric.size() && source.numeric[c];
    const bool date = c < source.dates.size() && source.dates[c];
    if (date) {
      dates.push_back(source.names[c]);
    } else if (numeric) {
      values.push_back(source.names[c]);
    } else {
      // One label past the bound is enough to rule a field out.
      const std::size_t n =
          engine::pivot::distinct_labels(wb, source, c, model::features::PivotDateGroup::None, kMaxCategoryItems + 1)
              .size();
      // A field whose labels are all different groups nothing, so it is dropped: 50 labels in 50
      // records fail, 49 pass. With one or two records that test would drop nearly everything, so
      // it is waived.
      if (n >= 1 && n <= kMaxCategoryItems && (n < records || records < 3)) categories.push_back(source.names[c]);
    }
  }
  std::vector<json> out;
  auto add = [&](std::string title, json rows, json columns, json vals) {
    // The order of the calls below is therefore a ranking. With two categories, two value fields
    // and a date, the first five layouts fill the list and the average is dropped; with one value
    // field and no date, the average is the fourth.
    if (out.size() >= kMaxSuggestions) return;
    // The index is taken before the push, so it equals the entry's position, which recommended
    // relies on when it looks up `apply`.
    out.push_back(json{{"index", out.size()},
                       {"title", std::move(title)},
                       {"rows", std::move(rows)},
                       {"columns", std::move(columns)},
                       {"values", std::move(vals)}});
  };
  const auto nc = categories.size(), nv = values.size(), nd = dates.size();
  if (nc >= 1 && nv >= 1)
    add(fmt::format("Sum of {} by {}", values[0], categories[0]), {categories[0]}, json::array(),
        {value_item(values[0], "sum")});
  if (nc >= 2 && nv >= 1)
    add(fmt::format("Sum of {} by {} and {}", values[0], categories[0], categories[1]), {categories[0]},
        {categories[1]}, {value_item(values[0], "sum")});
  if (nd >= 1 && nv >= 1)
    add(fmt::format("Sum of {} by {} (quarters)", values[0], dates[0]),
        json::array({json{{"field", dates[0]}, {"group", "quarters"}}}), json::array(), {value_item(values[0], "sum")});
  if (nv >= 2 && nc >= 1)
    add(fmt::format("Sum of {} and {} by {}", values[0], values[1], categories[0]), {categories[0]}, json::array(),
        {value_item(values[0], "sum"), value_item(values[1], "sum")});
  if (nc >= 1)
    add(fmt::format("Count of {} by {}", categories[0], categories[0]), {categories[0]}, json::array(),
        {value_item(categories[0], "count")});
  if (nc >= 2 && nv >= 1)
    add(fmt::format("Average of {} by {}", values[0], categories[1]), {categories[1]}, json::array(),
        {value_item(values[0], "average")});
  // Fallback for a source with value fields alone: a grand total with no row or column field.
  if (nc == 0 && nd == 0 && nv >= 1)
    add(fmt::format("Sum of {}", values[0]), json::array(), json::array(), {value_item(values[0], "sum")});
  return out;
}

// Without `apply` it lists the layouts and changes nothing; with it, the chosen one is inserted.
// The list is rebuilt on each call, so an index from an earlier reply holds only while the
// source's fields and labels stay as they were.
Result recommended(Session& session, const json& params) {
  auto source = source_param(session, params);
  if (!source) return std::unexpected(source.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  auto src = engine::pivot::read_source(wb, *source, static_cast<std::size_t>(wb.active_sheet));
  if (!src) return std::unexpected(EngineError::msg(src.error()));
  const std::vector<json> list = suggestions(wb, *src);
  const auto apply = index_param(params, "apply");
  if (!apply) return json{{"source", *source}, {"suggestions", list}};
  if (*apply >= list.size()) return std::unexpected(bad(std::string(kRecommended), "no suggestion with that index"));
  const json& chosen = list[*apply];
  json args = {{"source", *source}};
  for (const char* key : {"rows", "columns", "values"}) args[key] = chosen.value(key, json::array());
  // Copied only when given, so that insert_pivot can tell a missing key from a set one.
  for (const char* key : {"destination", "replace"})
    if (params.contains(key)) args[key] = params[key];
  auto result = insert_pivot(session, args);
  if (result && result->is_object()) (*result)["suggestion"] = chosen;
  return result;
}

// A name in `table` decides alone: when it is unknown, the command fails rather than falling back
// to the table under the active cell.
Result summarize_table(Session& session, const json& params) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  std::optional<std::string> name;
  if (auto given = str_param(params, "table")) {
    if (auto at = wb.table(*given)) name = wb.sheets[at->first]->tables[at->second].name;
  } else if (const auto* sheet = wb.sheet(static_cast<std::size_t>(wb.active_sheet))) {
    for (const auto& t : sheet->tables)
      if (t.range.contains(doc->selection.active)) {
        name = t.name;
        break;
      }
  }
  if (!name) return std::unexpected(EngineError::unavailable(std::string(kSummarize), "select a cell in a table"));
  // The table's own name becomes the source, and the caller's other parameters go along to
  // insert_pivot.
  json args = with(params, "source", *name);
  args.erase("table");
  return insert_pivot(session, args);
}

}  // namespace engine::cmd::pivot
