// What the user looks at rather than what the workbook holds: windows over the session's
// documents, sheet view kinds, the split and the rulers, custom views and the watch window.
#include <algorithm>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/extra_parts.h"
#include "engine/extra.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::extra {

namespace {
namespace view_detail {

using model::sheet::SheetViewMode;
using nlohmann::json;

// Normal leaves the switch and shares the final return, so a value outside the listed kinds also
// reads as "normal".
std::string_view view_name(SheetViewMode kind) {
  switch (kind) {
    case SheetViewMode::PageLayout: return "pageLayout";
    case SheetViewMode::PageBreakPreview: return "pageBreakPreview";
    case SheetViewMode::Normal: break;
  }
  return "normal";
}

// The position of the document with this id, if it is still open.
std::optional<std::size_t> position_of(const Session& s, std::uint64_t id) {
  // Ids are what the session's hidden list keeps, since a position can come to mean another
  // document when one is closed. This turns an id back into a position.
  for (std::size_t i = 0; i < s.docs.size(); ++i)
    if (s.docs[i].id == id) return i;
  return std::nullopt;
}

// A position past the end counts as not hidden instead of being an error.
bool is_hidden(const Session& s, std::size_t position) {
  return position < s.docs.size() && std::ranges::find(s.hidden, s.docs[position].id) != s.hidden.end();
}

// A non-negative whole number of a JSON value, capped to 32 bits.
std::optional<std::uint64_t> whole(const json* v) {
  if (!v) return std::nullopt;
  // The unsigned case is tested first, so a number too large for a signed 64-bit read never
  // reaches the next line. 5,000,000,000 is capped to 4,294,967,295, while -1, 2.5 and "3" give
  // nothing.
  if (v->is_number_unsigned()) return std::min<std::uint64_t>(v->get<std::uint64_t>(), 0xFFFF'FFFFu);
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return std::min<std::uint64_t>(v->get<std::int64_t>(), 0xFFFF'FFFFu);
  return std::nullopt;
}

// The pointer refers into `p` and is good only as long as `p` lives and is not altered. Anything
// but an object gives null, which `whole` accepts.
const json* member(const json& p, const char* key) {
  if (!p.is_object()) return nullptr;
  auto it = p.find(key);
  return it == p.end() ? nullptr : &*it;
}

// Writes a store in an edit transaction: the document counts as changed.
std::expected<void, EngineError> write_store(Session& s, std::string_view key, const json& store) {
  return edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    stash_set(ctx.workbook, key, store);
    return {};
  });
}

}  // namespace view_detail
}  // namespace

// A view setting, not an edit: no transaction, no undo step, and an unchanged document
// stays unchanged.
Result set_view(Session& s, const nlohmann::json& params, model::sheet::SheetViewMode kind) {
  auto index = target_sheet(s, params);
  if (!index) return std::unexpected(index.error());
  auto docp = s.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  if (*index >= doc.workbook->sheets.size()) return std::unexpected(EngineError::msg("no such sheet"));
  // Asking for the kind already set takes no mutable access to the workbook at all.
  if (doc.workbook->sheets[*index]->view != kind) {
    // Must be read before the write. If the document had no changes, `saved` is then pointed at
    // the altered workbook, so the new view does not make it count as changed. A document with
    // real edits keeps its old `saved` and stays changed.
    const bool unchanged = !doc.changed();
    doc.workbook_mut().sheet_mut(*index)->view = kind;
    if (unchanged) doc.saved = doc.workbook;
  }
  return nlohmann::json{{"view", view_detail::view_name(kind)}};
}

// The copy starts without a path: two windows saving to one file would overwrite each other.
Result new_window(Session& s, const nlohmann::json&) {
  const DocState* from = s.doc();
  if (!from) return std::unexpected(EngineError::no_workbook());
  // The workbook is passed as an object, not as the shared pointer, and the title gets a suffix:
  // Book1 becomes Book1:2. `from` points into `docs`, so it must not be used after the push_back
  // below, which can move the documents.
  DocState doc = DocState::create(*from->workbook, std::nullopt, from->display_title() + ":2");
  doc.selection = from->selection;
  s.docs.push_back(std::move(doc));
  s.active = s.docs.size() - 1;
  return nlohmann::json{{"index", s.active}};
}

Result hide_window(Session& s, const nlohmann::json&) {
  using namespace view_detail;
  if (!s.has_doc()) return nlohmann::json();
  s.hidden.push_back(s.docs[s.active].id);
  // A lone document is marked hidden but stays active, as there is no other to switch to.
  if (s.docs.size() <= 1) return nlohmann::json();
  // The fallback when every document is hidden; otherwise the loop picks the first one that is
  // not.
  s.active = 0;
  for (std::size_t i = 0; i < s.docs.size(); ++i)
    if (!is_hidden(s, i)) {
      s.active = i;
      break;
    }
  return nlohmann::json();
}

Result unhide_window(Session& s, const nlohmann::json& params) {
  using namespace view_detail;
  // Ids of documents closed since they were hidden mean nothing any more.
  std::erase_if(s.hidden, [&](std::uint64_t id) { return !position_of(s, id); });
  std::optional<std::size_t> position;
  if (auto index = whole(member(params, "index"))) {
    // A position in `docs`, the same number switch_windows lists as "index". It may name a
    // document that is not hidden, which is then simply made active.
    position = static_cast<std::size_t>(*index);
  } else {
    if (s.hidden.empty()) return nlohmann::json();
    // Without an index the document hidden last comes back first, because hide_window appends to
    // the list.
    position = position_of(s, s.hidden.back());
  }
  if (!position || *position >= s.docs.size()) return nlohmann::json();
  const std::uint64_t id = s.docs[*position].id;
  // Removes every entry with this id. hide_window appends without looking for an earlier one, so
  // the same id can be there twice.
  std::erase(s.hidden, id);
  s.active = *position;
  return nlohmann::json();
}

// Lists hidden documents too, marked as such, so a caller can pick one and pass its index to
// unhide_window.
Result switch_windows(Session& s, const nlohmann::json&) {
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < s.docs.size(); ++i)
    out.push_back(nlohmann::json{{"active", i == s.active},
                                 {"hidden", view_detail::is_hidden(s, i)},
                                 {"index", i},
                                 {"title", s.docs[i].display_title()}});
  return out;
}

Result split(Session& s, const nlohmann::json&) {
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  // Works as a toggle on the active sheet's frozen panes: present, they are removed; absent, they
  // are set. The chosen command's result is returned as it is.
  const auto* sheet = doc->workbook->sheet(doc->workbook->active_sheet);
  const bool frozen = sheet && sheet->freeze.has_value();
  return s.execute(frozen ? "view.unfreezePanes" : "view.freezePanes", nlohmann::json::object());
}

Result ruler(Session& s, const nlohmann::json& params) {
  // The session stores the opposite of what the parameter says: `on` true clears `rulers_hidden`.
  // Without the parameter the state flips, and the result reports the new one.
  if (auto on = bool_param(params, "on"))
    s.rulers_hidden = !*on;
  else
    s.rulers_hidden = !s.rulers_hidden;
  return nlohmann::json{{"on", !s.rulers_hidden}};
}

// Handles one action per call, tested in the order save, show, delete; with none of them it only
// returns the stored views. Saving under an existing name replaces that view.
Result custom_views(Session& s, const nlohmann::json& params) {
  using namespace view_detail;
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  json store = stash_get(*doc->workbook, kCustomViewsKey);
  if (auto name = str_param(params, "save")) {
    const auto& wb = *doc->workbook;
    const auto* sheet = wb.sheet(wb.active_sheet);
    // Stays null when the sheet has no frozen panes; otherwise it becomes an array of two numbers.
    json freeze;
    if (sheet && sheet->freeze) freeze = json::array({sheet->freeze->first, sheet->freeze->second});
    json view{{"freeze", std::move(freeze)},
              {"selection", doc->selection.a1()},
              {"sheet", wb.active_sheet},
              {"zoom", sheet ? sheet->zoom : 100}};
    // A store that reads but is no object holds no views worth keeping.
    if (!store.is_object()) store = json::object();
    store[std::string(*name)] = std::move(view);
    if (auto w = write_store(s, kCustomViewsKey, store); !w) return std::unexpected(w.error());
  } else if (auto show = str_param(params, "show")) {
    auto found = store.is_object() ? store.find(std::string(*show)) : store.end();
    if (!store.is_object() || found == store.end())
      return std::unexpected(bad("view.customViews", "no such view"));
    const json view = *found;
    if (view.is_object()) {
      // The sheet comes first, so that the selection and the zoom after it act on that sheet. A
      // part that is absent or of the wrong kind is skipped, and the first command to fail ends
      // the call with the earlier steps still in effect.
      if (auto sheet = whole(member(view, "sheet"))) {
        if (auto r = s.execute("sheet.activate", json{{"sheet", *sheet}}); !r) return std::unexpected(r.error());
      }
      if (const json* sel = member(view, "selection"); sel && sel->is_string()) {
        if (auto r = s.execute("selection.set", json{{"range", *sel}}); !r) return std::unexpected(r.error());
      }
      if (auto zoom = whole(member(view, "zoom"))) {
        if (auto r = s.execute("view.zoom", json{{"percent", *zoom}}); !r) return std::unexpected(r.error());
      }
    }
  } else if (auto name = str_param(params, "delete")) {
    // Erasing a name that is not there does nothing, yet the store is still written back through a
    // transaction.
    if (store.is_object()) store.erase(std::string(*name));
    if (auto w = write_store(s, kCustomViewsKey, store); !w) return std::unexpected(w.error());
  }
  // Fetched anew because the commands and transactions above may have changed the session's
  // document. The result is read back from the workbook, not taken from the local copy.
  const DocState* now = s.doc();
  if (!now) return std::unexpected(EngineError::no_workbook());
  return stash_get(*now->workbook, kCustomViewsKey);
}

// The list is written straight into the workbook: watching a cell is no edit, so it
// leaves no undo step and recalculates nothing.
Result watch_window(Session& s, const nlohmann::json& params) {
  using nlohmann::json;
  auto docp = s.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  json stored = stash_get(*doc.workbook, kWatchKey);
  std::vector<std::string> list;
  if (stored.is_array())
    for (const auto& e : stored)
      if (e.is_string()) list.push_back(e.get<std::string>());
  auto add = str_param(params, "add");
  auto remove = str_param(params, "remove");
  // An entry already in the list is not added again. The comparison is of the exact text, so
  // Sheet1!A1 and A1 are separate entries.
  if (add && std::ranges::find(list, *add) == list.end()) list.emplace_back(*add);
  if (remove) std::erase(list, *remove);
  if (add || remove) stash_set(doc.workbook_mut(), kWatchKey, json(list));
  // Taken after the write above, so that it refers to the workbook the list went into.
  const auto& wb = *doc.workbook;
  json out = json::array();
  for (const auto& entry : list) {
    auto [sheet_name, reference] = split_sheet(entry);
    // An entry without a sheet name is read from the sheet that is active now, so its value can
    // change when another sheet is activated.
    std::size_t sheet = wb.active_sheet;
    if (sheet_name)
      if (auto found = find_sheet(wb, *sheet_name)) sheet = *found;
    CellRef at{};
    if (auto a1 = core::addr::parse_a1_prefix(reference); a1 && a1->rest.empty()) at = CellRef{a1->row, a1->col};
    // Both start as null. `formula` stays null for a cell without one, which sets it apart from a
    // cell that has a formula.
    json value, formula;
    if (const auto* sh = wb.sheet(sheet)) {
      value = sh->value(at).scalar().display();
      if (const auto* cell = sh->cells.get(at); cell && cell->formula) formula = "=" + cell->formula->text();
    }
    out.push_back(json{{"cell", entry}, {"formula", std::move(formula)}, {"value", std::move(value)}});
  }
  return out;
}

}  // namespace engine::cmd::extra
