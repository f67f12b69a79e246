// The field list's decisions: which pivot, what the engine's answer holds, and the
// command behind every control and menu entry.
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/pivot_pane/state.h"
#include "ui/sheet_app.h"
#include "edge.h"

namespace ui::pivot_pane {

using json = nlohmann::json;

namespace {
namespace pivot_fields_detail {

// The position in this table is the area's index elsewhere: `FieldList::placed` is filled by it,
// `parse_fields` treats index 0 as the report filters, and the panel lays its boxes out by the
// same numbers. A new order here has to be carried to those places.
constexpr std::array<AreaInfo, 4> kAreas{{
    {"filters", "Filters"},
    {"columns", "Columns"},
    {"rows", "Rows"},
    {"values", "Values"},
}};

constexpr std::array<LayoutChoice, 3> kLayouts{{
    {"Compact", "compact"},
    {"Outline", "outline"},
    {"Tabular", "tabular"},
}};

// The move entries in menu order: label and target area.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kMoves{{
    {"Move to Row Labels", "rows"},
    {"Move to Column Labels", "columns"},
    {"Move to Report Filter", "filters"},
    {"Move to Values", "values"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSummaries{{
    {"Sum", "sum"}, {"Count", "count"}, {"Average", "average"}, {"Max", "max"}, {"Min", "min"}}};

// The engine's own names for the show-as choices.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kShowAs{{
    {"No Calculation", "normal"},
    {"% of Grand Total", "percentOfGrandTotal"},
    {"Running Total", "runningTotal"},
    {"Rank", "rank"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kSorts{{
    {"Sort A to Z", "asc"}, {"Sort Z to A", "desc"}}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kGroups{{
    {"Group by Years", "years"}, {"Group by Quarters", "quarters"}, {"Group by Months", "months"}, {"Ungroup", "none"}}};

// Null when `j` is not an object or lacks the key. A key that holds JSON null still gives a
// pointer, so callers test the type before reading. The pointer leads into `j` and lasts no longer
// than it.
const json* member(const json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// `dump` would put quotes around a string, so strings are taken as they are; a number such as 12
// becomes "12".
std::string text_of(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// A placed entry's field name: a text, or an object's "name", "field" or "sourceCol".
std::optional<std::string> entry_name(const json& e) {
  if (e.is_string()) return e.get<std::string>();
  if (!e.is_object()) return std::nullopt;
  // The first key holding a string wins; a key with another type of value is passed over, not
  // taken as a failure.
  for (std::string_view key : {"name", "field", "sourceCol"})
    if (const json* v = member(e, key); v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// Sorting by key makes equal parameters give equal commands, in whatever order the caller listed
// them.
Command make(std::string id, std::vector<std::pair<std::string, std::string>> params) {
  std::ranges::sort(params);
  return Command{std::move(id), std::move(params)};
}

}  // namespace pivot_fields_detail
}  // namespace

using namespace pivot_fields_detail;

std::span<const AreaInfo> areas() noexcept { return kAreas; }
std::span<const LayoutChoice> layouts() noexcept { return kLayouts; }

// Members that are missing or of the wrong type are skipped, so a partial answer still gives a
// list, with defaults where nothing could be read.
FieldList parse_fields(const json& answer) {
  FieldList out;
  if (const json* fields = member(answer, "fields"); fields && fields->is_array()) {
    for (const json& f : *fields) {
      Field field;
      if (const json* n = member(f, "name"); n && n->is_string()) field.name = n->get<std::string>();
      // Being in at least one area is what ticks the field's check box.
      if (const json* a = member(f, "areas"); a && a->is_array()) field.placed = !a->empty();
      if (const json* n = member(f, "numeric"); n && n->is_boolean()) field.numeric = n->get<bool>();
      // Samples become one line for the tooltip: ["East", 12] reads "East, 12".
      if (const json* s = member(f, "samples"); s && s->is_array()) {
        for (const json& v : *s) {
          if (!field.samples.empty()) field.samples += ", ";
          field.samples += text_of(v);
        }
      }
      out.fields.push_back(std::move(field));
    }
  }
  const json* pivot = member(answer, "pivot");
  for (std::size_t i = 0; i < kAreas.size(); ++i) {
    const json* list = pivot ? member(*pivot, kAreas[i].key) : nullptr;
    // The list inside "pivot" comes first, even when it is an empty array; the answer's top level
    // is read only when that one is missing or not an array.
    if (!list || !list->is_array()) list = member(answer, kAreas[i].key);
    if (!list || !list->is_array()) continue;
    for (const json& e : *list) {
      // A filter kept on a row or column field belongs to that axis, not to the report filters.
      if (const json* report = member(e, "report"); i == 0 && report && report->is_boolean() && !report->get<bool>())
        continue;
      // An entry without a usable name is dropped, so an index in `placed` can be lower than the
      // entry's index in the engine's list.
      if (auto name = entry_name(e)) out.placed[i].push_back(std::move(*name));
    }
  }
  return out;
}

// Gives the first pivot in sheet order that covers the cell. The anchor is compared as well, so a
// pivot without a last range is still found from its own corner cell.
std::optional<PivotAt> pivot_at(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  const core::addr::CellRef cell{row, col};
  for (std::size_t i = 0; i < sheet.pivots.size(); ++i) {
    const auto& p = sheet.pivots[i];
    if ((p.last_range && p.last_range->contains(cell)) || p.anchor == cell) return PivotAt{i, p.id, p.name};
  }
  return std::nullopt;
}

json params_json(const Command& c) {
  json p = json::object();
  for (const auto& [k, v] : c.params) p[k] = v;
  return p;
}

// Ticking sends a numeric field to Values and any other to Rows. Clearing names no area, unlike
// the menu's Remove Field, which names the one it was opened in.
Action check_box(std::string_view pivot, const Field& field, bool checked) {
  std::string p(pivot);
  if (checked)
    return {make("pivot.addField", {{"pivot", p}, {"field", field.name}, {"area", field.numeric ? "values" : "rows"}}),
            Runner::CheckBox};
  return {make("pivot.removeField", {{"pivot", p}, {"field", field.name}}), Runner::CheckBox};
}

Action refresh(std::string_view pivot) { return {make("pivot.refresh", {{"pivot", std::string(pivot)}}), Runner::Alert}; }

Action calculated_field(std::string_view pivot) {
  return {make("pivot.calculatedField", {{"pivot", std::string(pivot)}}), Runner::Alert};
}

Action layout(std::string_view pivot, std::string_view layout) {
  return {make("pivot.layout", {{"pivot", std::string(pivot)}, {"layout", std::string(layout)}}), Runner::Alert};
}

// Builds the entries afresh from the area the field sits in. A field in "rows" gets three moves,
// two sorts, four groupings and the removal; one in "values" gets summaries and show-as choices in
// place of sorts and groupings.
std::vector<MenuEntry> field_menu(const FieldList&, std::string_view pivot, std::string_view area,
                                  std::string_view field) {
  const std::string p(pivot), f(field), a(area);
  std::vector<MenuEntry> out;
  auto entry = [&](std::string_view label, std::string id, std::vector<std::pair<std::string, std::string>> extra) {
    // Every entry names the pivot and the field; `extra` adds what differs, and `make` puts the
    // whole in key order.
    extra.emplace_back("pivot", p);
    extra.emplace_back("field", f);
    out.push_back(MenuEntry{false, std::string(label), make(std::move(id), std::move(extra))});
  };
  auto separator = [&] { out.push_back(MenuEntry{true, {}, {}}); };
  for (const auto& [label, to] : kMoves)
    if (to != area) entry(label, "pivot.moveField", {{"from", a}, {"to", std::string(to)}});
  separator();
  // Both sets use the same command, but an entry sends either `func` or `showAs`, just the setting
  // it stands for.
  if (area == "values") {
    for (const auto& [label, func] : kSummaries)
      entry("Summarize by " + std::string(label), "pivot.valueSettings", {{"func", std::string(func)}});
    for (const auto& [label, show] : kShowAs)
      entry("Show as " + std::string(label), "pivot.valueSettings", {{"showAs", std::string(show)}});
  } else {
    for (const auto& [label, order] : kSorts) entry(label, "pivot.sort", {{"order", std::string(order)}});
    for (const auto& [label, by] : kGroups) entry(label, "pivot.group", {{"by", std::string(by)}});
  }
  separator();
  entry("Remove Field", "pivot.removeField", {{"area", a}});
  return out;
}

float resized(float width, float dx) noexcept { return std::max(kMinWidth, width + dx); }

// Meant to be called each frame with the current pointer: `drag` carries the starting width
// between calls, and a frame without a held button clears it.
void drag_edge(State& st, EdgeDrag& drag, platform::Rect region, const widgets::Pointer& p) {
  if (!p.down || !p.press_pos || !p.pos) {
    drag.from.reset();
    st.resizing = false;
    return;
  }
  if (!drag.from) {
    const platform::Vec2 at = *p.press_pos;
    // It is the place of the press that counts, not where the pointer is now, so a press begun
    // elsewhere and pulled across the strip starts nothing. The far sides are excluded: with the
    // edge at x = 800, 803.9 hits and 804 misses.
    const bool on_edge = at.x >= region.min.x && at.x < region.min.x + kEdgeWidth && at.y >= region.min.y &&
                         at.y < region.max.y;
    if (!on_edge) return;
    drag.from = region.width();
  }
  st.resizing = true;
  // Worked out from the starting width and the whole travel, not added up frame by frame, so going
  // past the minimum and back leaves no offset. From 300, a press at 800 and a pointer at 760 ask
  // for 340.
  st.width = resized(*drag.from, p.press_pos->x - p.pos->x);
}

// Finds the pivot under the active cell and its field list, asking the engine only when the cache
// key changes. The returned pointer leads into `st.list`, so it holds only until a later call
// replaces that list.
std::optional<std::pair<std::string, const FieldList*>> current(SheetApp& app) {
  State& st = app.pivot_pane;
  const engine::DocState* doc = app.session.doc();
  if (!doc || !doc->workbook) return std::nullopt;
  const auto& wb = *doc->workbook;
  const auto sheet_index = static_cast<std::size_t>(wb.active_sheet);
  const model::sheet::Sheet* sheet = wb.sheet(sheet_index);
  if (!sheet || sheet->pivots.empty()) return std::nullopt;
  auto at = pivot_at(*sheet, doc->selection.active.row, doc->selection.active.col);
  if (!at) return std::nullopt;
  CacheKey key{doc->id, doc->revision, doc->workbook.get(), sheet_index, at->id, at->name};
  if (st.key != key) {
    // Reading the field list goes straight to the session: it changes nothing.
    auto r = app.session.run("pivot.fields", json{{"pivot", at->name}});
    ++st.fetches;
    // The key is stored before the result is looked at, so a failed request is not repeated every
    // frame; it is tried again once the key changes.
    st.key = std::move(key);
    // Cleared first, or a failure would leave the previous pivot's fields under the new key.
    st.list.reset();
    if (r) st.list = parse_fields(*r);
  }
  if (!st.list) return std::nullopt;
  return std::pair{at->name, &*st.list};
}

// No value means there is no panel to show. This goes through `current`, so it may be the call
// that fetches the list.
std::optional<float> width(SheetApp& app) {
  if (!current(app)) return std::nullopt;
  return std::max(kMinWidth, app.pivot_pane.width);
}

// The runner decides how a failure reaches the user: `Alert` leaves it to `run_or_alert`, while
// `CheckBox` runs the command plainly and puts the cleaned error in a message box here.
void perform(SheetApp& app, const Action& action) {
  const json params = params_json(action.command);
  if (action.runner == Runner::Alert) {
    app.run_or_alert(action.command.id, params);
    return;
  }
  if (auto r = app.run(action.command.id, params); !r)
    app.message = MessageBox{std::string(kMessageTitle), clean_error(r.error()), false, std::nullopt};
}

}  // namespace ui::pivot_pane
