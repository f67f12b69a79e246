// The slicer module: slicers over a table column, their items, and the AutoFilter
// criterion each slicer's selection stands for.
#include <algorithm>
#include <bit>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "core/text.h"
#include "engine/data.h"
#include "engine/display.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/slicer.h"
#include "engine/transaction.h"
#include "model/workbook.h"
#include "numfmt/decimal.h"

namespace engine::cmd::slicer {

namespace {
namespace slicer_detail {

using Json = nlohmann::json;
using model::features::FilterCriterion;
using model::features::Slicer;
using model::features::Table;

// Handed to `bad` as the command name when an insert fails. `kSpecs` spells the same ids out as
// literals, so a rename has to touch both places.
constexpr std::string_view kInsert = "insert.slicer";
constexpr std::string_view kToggle = "slicer.toggle";
constexpr float kDefaultWidth = 168;
constexpr float kDefaultHeight = 200;
// These limits apply only to a width or height the caller passes; the two defaults are used as
// they are and already lie between 60 and 10'000.
constexpr double kMinSize = 60;
constexpr double kMaxSize = 10'000;
constexpr std::uint32_t kMaxColumns = 10;

// Names match without regard to ASCII case, and the first match wins. The result points into the
// sheet's own table list, so it must not be kept across a change to that list; null means no such
// table.
const Table* table_named(const model::sheet::Sheet& s, std::string_view name) {
  for (const auto& t : s.tables)
    if (core::text::iequals_ascii(t.name, name)) return &t;
  return nullptr;
}

// The sheet column of a slicer's table column, when the table and column still exist.
struct Target {
  // Borrowed from the sheet's table list and set whenever `target_of` returns a value.
  const Table* table = nullptr;
  std::uint32_t col = 0;
};
// A slicer stores its table and column by name, so the position is looked up afresh on each call.
// A table or column that no longer exists gives nullopt, which callers treat as having nothing to
// filter.
std::optional<Target> target_of(const model::sheet::Sheet& s, const Slicer& sl) {
  const Table* t = table_named(s, sl.table);
  if (!t) return std::nullopt;
  auto idx = t->column_index(sl.column);
  if (!idx) return std::nullopt;
  // Added in 64 bits so the sum cannot wrap; the cap at the last sheet column then makes the
  // narrowing cast lossless.
  const std::uint64_t col = std::uint64_t(t->range.start.col) + *idx;
  return Target{t, static_cast<std::uint32_t>(std::min<std::uint64_t>(col, core::addr::kLastCol))};
}

// Criteria are keyed by offset from the filter range's first column, not by sheet column: with a
// filter starting at column 2, sheet column 5 has key 3.
std::uint32_t criterion_column(const model::features::AutoFilter& af, std::uint32_t col) {
  return col < af.range.start.col ? 0 : col - af.range.start.col;
}

// `is_transparent`, together with `std::equal_to<>`, lets the text sets be searched with a
// string_view without first building a std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// A linear scan that ignores ASCII case, the same comparison `toggled` uses, so "east" and "East"
// count as one value in both.
bool holds(const std::vector<std::string>& list, std::string_view text) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return core::text::iequals_ascii(e, text); });
}

// Works out the next selection without touching the slicer. Nullopt means no filter at all, while
// an empty list is a real selection that holds nothing; deselecting the last remaining value with
// `multi` gives the empty list.
std::optional<std::vector<std::string>> toggled(const std::vector<std::string>& items,
                                                const std::optional<std::vector<std::string>>& selected,
                                                const std::string& value, bool multi) {
  if (!multi) {
    // Picking the only selected value a second time clears the filter; any other plain pick
    // replaces the whole selection with that value.
    if (selected && selected->size() == 1 && core::text::iequals_ascii(selected->front(), value)) return std::nullopt;
    return std::vector<std::string>{value};
  }
  // With no filter every item counts as selected, so a multi toggle starts from the full list and
  // takes one away: from East, West, North with nothing filtered, toggling East leaves West,
  // North.
  std::vector<std::string> list = selected ? *selected : items;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const std::string& e) { return core::text::iequals_ascii(e, value); });
  if (it != list.end())
    list.erase(it);
  else
    list.push_back(value);
  // Once every item is selected again the list folds back to nullopt, so no criterion is left on
  // the column. In the example above, toggling East again gives three of three items and the
  // filter goes away.
  const bool all = list.size() == items.size() &&
                   std::all_of(items.begin(), items.end(), [&](const std::string& i) { return holds(list, i); });
  if (all) return std::nullopt;
  return list;
}

// Indexes the document list unchecked, so a document must be open; callers get that assurance from
// `find_slicer`, which tests `has_doc` first.
std::size_t active_sheet(const Session& session) {
  return static_cast<std::size_t>(session.docs[session.active].workbook->active_sheet);
}

// Runs `change` on the found slicer inside the edit transaction, then re-applies its filter.
template <class F>
std::expected<Json, EngineError> change_slicer(Session& session, const Found& found, F&& change) {
  const std::size_t sheet = active_sheet(session);
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(sheet);
    if (!s) return std::unexpected(s.error());
    auto& list = (*s)->slicers;
    // `found` was looked up before the transaction opened, so its position is trusted only if the
    // slicer there still carries the same id.
    if (found.position >= list.size() || list[found.position].id != found.id)
      return std::unexpected(bad(std::string(kToggle), "no slicer"));
    change(list[found.position]);
    // Must come after `change`, because it builds the criterion from the stored selection. Running
    // it in the same transaction keeps selection and filter in one edit.
    reapply_slicer(ctx, sheet, found.id);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

std::expected<Json, EngineError> insert(Session& session, const Json& params) { return insert_slicer(session, params); }
std::expected<Json, EngineError> toggle(Session& session, const Json& params) { return slicer_toggle(session, params); }
std::expected<Json, EngineError> select_all(Session& session, const Json& params) {
  return slicer_select_all(session, params);
}
std::expected<Json, EngineError> remove(Session& session, const Json& params) { return slicer_delete(session, params); }

// Two pairs of ids share a handler: `insert.slicer` with `table.insertSlicer`, and
// `slicer.selectAll` with `slicer.clear`. A change to either handler shows up under both of its
// ids.
constexpr CommandSpec kSpecs[] = {
    {std::nullopt, "insert.slicer", "Slicer", menu("Insert", "Filters"),
     "{table?, column?: \"Region\", columns?: 1, at?: \"H2\", width?, height?}", has_doc, insert, true, true},
    {std::nullopt, "table.insertSlicer", "Insert Slicer", menu("Table", "Tools"),
     "{table?, column?: \"Region\", columns?: 1, at?, width?, height?}", has_doc, insert, true, true},
    {std::nullopt, "slicer.toggle", "Toggle Slicer Value", menu(), "{slicer?: id, value: \"East\", multi?: false}",
     has_doc, toggle, true, true},
    {std::nullopt, "slicer.selectAll", "Clear Slicer Filter", menu(), "{slicer?: id}", has_doc, select_all, true, true},
    {std::nullopt, "slicer.clear", "Clear Slicer Filter", menu(), "{slicer?: id}", has_doc, select_all, true, true},
    {std::nullopt, "slicer.delete", "Delete Slicer", menu(), "{slicer?: id}", has_doc, remove, true, true},
};

}  // namespace slicer_detail
}  // namespace

// The span views a static constexpr array, so it stays valid for the whole run.
std::span<const CommandSpec> specs() { return slicer_detail::kSpecs; }

// Lists the column's distinct display texts in order of first appearance, leaving out header,
// totals row and blanks. Values that differ only in case merge under the first spelling met:
// "East", "EAST", "West" gives "East", "West". A missing sheet, table or column gives an empty
// list.
std::vector<std::string> column_values(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view table,
                                       std::string_view column) {
  using namespace slicer_detail;
  using core::addr::CellRef;
  const auto* s = wb.sheet(sheet);
  if (!s) return {};
  const Table* t = table_named(*s, table);
  if (!t) return {};
  auto idx = t->column_index(column);
  if (!idx) return {};
  const std::uint64_t col64 = std::uint64_t(t->range.start.col) + *idx;
  if (col64 > core::addr::kLastCol) return {};
  const auto col = static_cast<std::uint32_t>(col64);
  // For a table on rows 0 to 4 with both a header and a totals row, the data rows come out as 1 to
  // 3.
  std::uint32_t first = t->range.start.row + (t->header_row ? 1 : 0);
  std::uint32_t last = t->range.end.row;
  if (t->totals_row) {
    // Tested before the decrement, since `last` is unsigned and would wrap from 0. If the
    // decrement leaves `last` below `first`, the loop simply does not run.
    if (last == 0 || last < first) return {};
    --last;
  }
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // A column repeats a handful of values: a stored plain value in a style already met
  // shows the same text as before, so each is formatted and folded once.
  std::unordered_map<model::style::StyleId, std::unordered_set<std::string, TextHash, std::equal_to<>>> met_texts;
  // Numbers are keyed by their bit pattern, which gives exact matching without floating-point
  // comparison; 0.0 and -0.0 are then formatted separately, and `seen` still merges them if their
  // texts agree.
  std::unordered_map<model::style::StyleId, std::unordered_set<std::uint64_t>> met_numbers;
  for (std::uint32_t r = first; r <= last && r >= first; ++r) {
    const model::cell::Cell* c = s->cells.get(CellRef{r, col});
    std::unordered_set<std::string, TextHash, std::equal_to<>>* texts = nullptr;
    std::unordered_set<std::uint64_t>* numbers = nullptr;
    // Formula cells bypass both caches and are formatted every time, as are cells that hold
    // neither text nor a number.
    if (c && !c->formula && c->value.is_text()) {
      texts = &met_texts[c->style];
      if (texts->contains(c->value.as_text())) continue;
    } else if (c && !c->formula && c->value.is_number()) {
      numbers = &met_numbers[c->style];
      if (numbers->contains(std::bit_cast<std::uint64_t>(c->value.as_number()))) continue;
    }
    // A number in General reads as the cell shows it in a standard column (at most 11
    // characters), not with every digit of the stored value.
    std::string text;
    if (c && c->value.is_number() && !s->show_formulas && wb.styles.get(c->style).num_fmt.code() == "General")
      text = numfmt::decimal::format_general_fit(11, c->value.as_number()).value_or(std::string());
    // Covers every other format and cell kind, and also a General number for which the fitted form
    // yielded nothing.
    if (text.empty()) text = display::cell_text(wb, *s, r, col);
    if (texts) texts->emplace(c->value.as_text());
    if (numbers) numbers->insert(std::bit_cast<std::uint64_t>(c->value.as_number()));
    if (!text.empty() && seen.insert(core::text::to_lower(text)).second) out.push_back(std::move(text));
    // Leaves before `++r`, so a range ending at the largest row number cannot wrap round and loop
    // again.
    if (r == last) break;
  }
  return out;
}

// Keeps the order of `values`. An unset selection marks every item as selected, an empty one marks
// none.
std::vector<SlicerItem> slicer_items(const std::vector<std::string>& values, const model::features::Slicer& slicer) {
  std::vector<SlicerItem> out;
  out.reserve(values.size());
  for (const auto& v : values)
    out.push_back({v, !slicer.selected || slicer_detail::holds(*slicer.selected, v)});
  return out;
}

// Searches the active sheet only. A given `slicer` id must match, with no fallback to another
// slicer; without an id the last one in the list is taken. The returned position is an index into
// the list as it stands now, which is why the id travels with it.
std::expected<Found, EngineError> find_slicer(const Session& session, const nlohmann::json& params) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto* s = session.docs[session.active].workbook->sheet(slicer_detail::active_sheet(session));
  const auto none = bad("slicer", "no slicer on this sheet");
  if (!s) return std::unexpected(none);
  const auto& list = s->slicers;
  if (auto id = u32_param(params, "slicer")) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].id == *id) return Found{i, list[i].id};
    return std::unexpected(none);
  }
  if (list.empty()) return std::unexpected(none);
  return Found{list.size() - 1, list.back().id};
}

// Brings the sheet's AutoFilter in line with the slicer's stored selection. It returns quietly if
// the sheet, slicer, table or column is not there, and is meant to run inside an open transaction,
// whose `ctx` it needs.
void reapply_slicer(Ctx& ctx, std::size_t sheet, std::uint32_t id) {
  using namespace slicer_detail;
  auto* s = ctx.workbook.sheet_mut(sheet);
  if (!s) return;
  auto sl = std::find_if(s->slicers.begin(), s->slicers.end(), [&](const Slicer& x) { return x.id == id; });
  if (sl == s->slicers.end()) return;
  auto target = target_of(*s, *sl);
  if (!target) return;
  if (!s->autofilter) {
    // The totals row is no data row: a filter over it would hide it with the rows it sums.
    RangeRef range = target->table->range;
    // A table on rows 0 to 10 with totals is filtered over rows 0 to 9. The comparison keeps a
    // one-row range from ending above its own start.
    if (target->table->totals_row && range.end.row > range.start.row) --range.end.row;
    s->autofilter = model::features::AutoFilter{range, {}};
  }
  auto& af = *s->autofilter;
  const std::uint32_t offset = criterion_column(af, target->col);
  // Dropping the old criterion first leaves at most one for this column. With no selection nothing
  // is put back, which is how clearing a slicer lifts its filter.
  std::erase_if(af.criteria, [&](const auto& c) { return c.first == offset; });
  if (sl->selected) af.criteria.emplace_back(offset, FilterCriterion{FilterCriterion::Values{*sl->selected, false}});
  // Runs even when no criterion was added, so that rows are evaluated again after a selection is
  // cleared.
  data::apply_filter(ctx, sheet);
}

// Everything is checked and the slicer fully built before the transaction opens, so bad parameters
// fail without starting an edit. No filter is applied here; the reply carries the new slicer's id.
std::expected<nlohmann::json, EngineError> insert_slicer(Session& session, const nlohmann::json& params) {
  using namespace slicer_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  const DocState& doc = session.docs[session.active];
  const auto* s = doc.workbook->sheet(*sheet);
  if (!s) return std::unexpected(EngineError::no_workbook());
  const CellRef active = doc.selection.active;
  const Table* t = nullptr;
  if (auto name = str_param(params, "table"))
    t = table_named(*s, *name);
  else
    t = s->table_at(active);
  if (!t) return std::unexpected(EngineError::msg("Select a cell inside a table first, or pass `table`."));
  std::size_t col = 0;
  if (auto name = str_param(params, "column")) {
    auto idx = t->column_index(*name);
    if (!idx) return std::unexpected(bad(std::string(kInsert), "table has no column `" + std::string(*name) + "`"));
    col = *idx;
  } else {
    if (t->columns.empty()) return std::unexpected(bad(std::string(kInsert), "the table has no columns"));
    // The active cell may lie outside a table given by name, in which case the first column is
    // used. The first test also protects the unsigned subtraction: with the table starting at
    // column 3, an active column 5 picks index 2.
    if (active.col >= t->range.start.col && active.col - t->range.start.col < t->columns.size())
      col = active.col - t->range.start.col;
  }
  // Default place: level with the table's top row, one empty column to its right. A table ending
  // at column 3 puts the slicer at column 5, held to the last sheet column.
  CellRef at{t->range.start.row, std::min<std::uint32_t>(t->range.end.col + 2u, core::addr::kLastCol)};
  auto given = cell_param_on(session, params, "at", *sheet);
  if (!given) return std::unexpected(given.error());
  if (*given) at = **given;
  // Out-of-range counts are pulled in rather than refused: 0 becomes 1 and 25 becomes 10.
  const std::uint32_t columns = std::clamp<std::uint32_t>(u32_param(params, "columns").value_or(1), 1, kMaxColumns);
  auto size = [&](std::string_view key, float fallback) {
    auto v = f64_param(params, key);
    return v ? static_cast<float>(std::clamp(*v, kMinSize, kMaxSize)) : fallback;
  };
  Slicer sl;
  sl.id = doc.workbook->next_object_id();
  sl.table = t->name;
  sl.column = t->columns[col].name;
  sl.caption = sl.column;
  sl.anchor.cell = at;
  sl.anchor.dx = 4;
  sl.anchor.dy = 4;
  sl.anchor.width = size("width", kDefaultWidth);
  sl.anchor.height = size("height", kDefaultHeight);
  sl.anchor.mode = model::features::AnchorMode::MoveOnly;
  sl.columns = columns;
  // Copied out because `sl` is moved into the sheet before the reply is built.
  const std::uint32_t id = sl.id;
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto target = ctx.sheet_mut(*sheet);
    if (!target) return std::unexpected(target.error());
    (*target)->slicers.push_back(std::move(sl));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json{{"slicer", id}};
}

// Accepts only a value currently shown in the column, compared without ASCII case. All reading and
// checking is done before `change_slicer` opens the edit.
std::expected<nlohmann::json, EngineError> slicer_toggle(Session& session, const nlohmann::json& params) {
  using namespace slicer_detail;
  auto found = find_slicer(session, params);
  if (!found) return std::unexpected(found.error());
  auto value = str_param(params, "value");
  if (!value) return std::unexpected(bad(std::string(kToggle), "missing `value`"));
  const bool multi = bool_param(params, "multi").value_or(false);
  const auto& wb = *session.docs[session.active].workbook;
  const std::size_t sheet = active_sheet(session);
  const Slicer& sl = wb.sheet(sheet)->slicers[found->position];
  const auto items = column_values(wb, sheet, sl.table, sl.column);
  if (!holds(items, *value)) return std::unexpected(bad(std::string(kToggle), "value is not in the column"));
  // `sl` refers into the workbook, so the new selection is computed into its own object here and
  // the edit below does not need to read the old one.
  auto selection = toggled(items, sl.selected, std::string(*value), multi);
  return change_slicer(session, *found, [&](Slicer& x) { x.selected = std::move(selection); });
}

std::expected<nlohmann::json, EngineError> slicer_select_all(Session& session, const nlohmann::json& params) {
  auto found = find_slicer(session, params);
  if (!found) return std::unexpected(found.error());
  return slicer_detail::change_slicer(session, *found, [](model::features::Slicer& x) { x.selected.reset(); });
}

// Removes the slicer together with the filter criterion on its column, then filters the sheet
// again.
std::expected<nlohmann::json, EngineError> slicer_delete(Session& session, const nlohmann::json& params) {
  using namespace slicer_detail;
  auto found = find_slicer(session, params);
  if (!found) return std::unexpected(found.error());
  const std::size_t sheet = active_sheet(session);
  const auto* s = session.docs[session.active].workbook->sheet(sheet);
  std::optional<std::uint32_t> col;
  // Resolved while the slicer still exists, since its table and column names are lost once it is
  // erased. If either is gone, `col` stays empty and the criteria are left as they are.
  if (auto target = target_of(*s, s->slicers[found->position])) col = target->col;
  const std::uint32_t id = found->id;
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto m = ctx.sheet_mut(sheet);
    if (!m) return std::unexpected(m.error());
    // Erased by id rather than by the position found earlier, so it does not depend on the list
    // order.
    std::erase_if((*m)->slicers, [&](const Slicer& x) { return x.id == id; });
    if (auto& af = (*m)->autofilter; af && col) {
      const std::uint32_t offset = criterion_column(*af, *col);
      std::erase_if(af->criteria, [&](const auto& c) { return c.first == offset; });
    }
    data::apply_filter(ctx, sheet);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

}  // namespace engine::cmd::slicer
