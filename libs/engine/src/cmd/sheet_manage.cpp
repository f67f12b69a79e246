// Sheets as wholes: inserting, deleting, renaming, moving and copying them, their
// visibility and tab colour, and which one is active. Renaming and deleting carry every
// reference text of the workbook along, so that nothing keeps pointing at a name that
// a later sheet could take.
#include <algorithm>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/sheet_parts.h"
#include "core/text.h"
#include "engine/pivot.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::sheet {

namespace {
namespace manage_detail {

using formula::ast::Expr;
using model::sheet::Visibility;
using nlohmann::json;

// Inserts, deletes, renames, moves, hides and activates sheets, and keeps everything that refers
// to a sheet by index or name in step. Handlers resolve their target, check that the structure may
// change, then edit the workbook in a transaction. Inside it, name scopes and the active index are
// adjusted along with the sheet list; a rename or delete also runs follow_sheet_change over
// formulas, links and defined names. The document's saved selections run parallel to the sheets
// and are updated only after the transaction has succeeded.
constexpr std::string_view kStructure = "The workbook is protected and cannot be changed.";
constexpr std::string_view kLastVisible = "A workbook must contain at least one visible worksheet.";

// Also establishes that a workbook is open, which the handlers rely on when they use the document
// without a further test.
std::expected<void, EngineError> check_structure(const Session& session) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  if (doc->workbook->protected_structure) return std::unexpected(EngineError::msg(std::string(kStructure)));
  return {};
}

std::size_t visible_count(const model::workbook::Workbook& wb) {
  return static_cast<std::size_t>(std::count_if(wb.sheets.begin(), wb.sheets.end(), [](const auto& s) {
    return s->visibility == Visibility::Visible;
  }));
}


// Internal links ("#Sheet1!A1") follow their sheet like any reference.
void map_hyperlinks(model::workbook::Workbook& wb, std::size_t index, const ExprMap& map) {
  const auto& links = wb.sheets[index]->hyperlinks;
  // Changes are collected first, and the sheet is opened for writing only if there are some. This
  // also avoids changing the links while walking them.
  std::vector<std::pair<CellRef, std::string>> changed;
  for (const auto& [at, link] : links) {
    if (!link.target.starts_with('#')) continue;
    // The mapper takes a plain reference, so the leading "#" is taken off and put back on a
    // change: for a rename of Old to New, "#Old!A1" is mapped as "Old!A1".
    std::string text = link.target.substr(1);
    if (map_text(text, map)) changed.emplace_back(at, "#" + text);
  }
  if (changed.empty()) return;
  auto* s = wb.sheet_mut(index);
  for (auto& [at, target] : changed) s->hyperlinks[at].target = std::move(target);
}

// Pivot-chart links to a renamed sheet follow it; links to a deleted one are dropped, the
// chart keeping its series.
void relink_pivot_charts(model::workbook::Workbook& wb, std::string_view old, std::optional<std::string_view> renamed) {
  // A chart without a link, or with one that cannot be parsed, does not match and is left alone.
  // Sheet names compare without regard to ASCII case.
  auto names_old = [&](const model::features::Chart& c) {
    if (!c.pivot) return false;
    auto link = engine::pivot::parse_chart_link(*c.pivot);
    return link && core::text::iequals_ascii(link->first, old);
  };
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    // Looks before writing, so sheets without a matching chart are not opened for change.
    if (std::ranges::none_of(wb.sheets[i]->charts, names_old)) continue;
    for (auto& c : wb.sheet_mut(i)->charts) {
      if (!names_old(c)) continue;
      // Only the sheet part of the link is replaced; its second part is carried over.
      if (renamed)
        c.pivot = engine::pivot::chart_link(*renamed, engine::pivot::parse_chart_link(*c.pivot)->second);
      else
        c.pivot.reset();
    }
  }
}

// Counts up from 2 until a name is free: "Budget" gives "Budget (2)", or "Budget (3)" if that is
// taken. The suffix is added to the full source name, so copying "Budget (2)" gives "Budget (2)
// (2)".
std::string next_copy_name(const model::workbook::Workbook& wb, std::string_view source) {
  for (std::uint64_t k = 2;; ++k) {
    const std::string suffix = fmt::format(" ({})", k);
    const std::size_t suffix_chars = core::text::char_count(suffix);
    std::string_view base;
    // The source is cut by characters, not bytes, to leave room for the suffix within the name
    // limit. " (2)" takes four characters and " (10)" five, so the cut is made anew for each
    // number.
    if (suffix_chars < model::workbook::kMaxSheetNameChars)
      base = source.substr(0, core::text::byte_offset(source, model::workbook::kMaxSheetNameChars - suffix_chars));
    // Blanks left at the cut are removed, or the name would show two spaces before the bracket.
    std::string candidate = std::string(core::text::trim_end(base)) + suffix;
    if (!wb.sheet_index(candidate)) return candidate;
  }
}

// Hashes of texts met once, in a fixed open-addressed table that stops taking new ones
// when half full.
class SeenTexts {
 public:
  // Whether the text was met before; records it otherwise (while there is room).
  bool repeated(std::string_view text) {
    std::uint64_t h = std::hash<std::string_view>{}(text);
    // Zero marks a free slot, so a hash of zero is stored as 1.
    if (h == 0) h = 1;
    // The mask replaces a division and needs a power of two as table size: 65,536 slots give the
    // mask 65,535.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      // Only hashes are compared, so two different texts may pass for one. That costs no more than
      // an early entry in the caller's map, which is keyed by the full text.
      if (slots_[i] == h) return true;
      if (slots_[i] == 0) {
        // Entries stop at 32,768, half the table. Free slots therefore always remain, and the
        // probing loop is sure to end.
        if (used_ * 2 < slots_.size()) {
          slots_[i] = h;
          ++used_;
        }
        return false;
      }
    }
  }

 private:
  std::vector<std::uint64_t> slots_ = std::vector<std::uint64_t>(std::size_t{1} << 16);
  std::size_t used_ = 0;
};

// One formula cell waiting to be rewritten. The old handle is held here, so the formula stays
// alive while the results are worked out.
struct Pending {
  CellRef at;
  model::cell::FormulaRef old;
  model::cell::FormulaRef rewritten;  // empty: unchanged
};

// Writes only to the items of its own span, which lets several threads work on separate parts of
// one vector.
void rewrite_range(std::span<Pending> items, const ExprMap& map) {
  for (auto& p : items) {
    auto tree = p.old->expr_arc();
    if (!tree) continue;
    Expr mapped = map(*tree);
    // A map that changes nothing hands back the same node, so untouched formulas are passed over
    // without building a new one.
    if (mapped.same_node(*tree)) continue;
    p.rewritten = model::cell::Formula::from_expr_at(mapped, p.at, p.old->array(), p.old->legacy());
    // A new tree may still print to the same text; the result is then dropped, so that the cell is
    // not rewritten for nothing.
    if (p.rewritten->text() == p.old->text()) p.rewritten = {};
  }
}

// Large batches are shared among a few threads: trees and texts are reference-counted
// atomically and `map` only reads what it captured.
void rewrite_pending(std::vector<Pending>& todo, const ExprMap& map) {
  constexpr std::size_t kPerThread = 20'000;
  // One thread for each full 20,000 items, up to the hardware's count and at most 8. So 39,999
  // items run here alone and 50,000 are split in two. hardware_concurrency may return 0, hence the
  // lower bound of 1.
  const std::size_t threads =
      std::min<std::size_t>({todo.size() / kPerThread, std::max(1u, std::thread::hardware_concurrency()), 8});
  if (threads < 2) return rewrite_range(todo, map);
  std::vector<std::thread> pool;
  // Rounded up, so that the chunks cover every item: 50,001 items on two threads give 25,001 and
  // 25,000.
  const std::size_t chunk = (todo.size() + threads - 1) / threads;
  std::size_t from = 0;
  try {
    // The strict comparison leaves the last chunk to the calling thread. `from` advances only
    // after a thread has started, so a chunk whose thread failed to start belongs to the
    // remainder.
    for (; from + chunk < todo.size(); from += chunk)
      pool.emplace_back(rewrite_range, std::span<Pending>(todo).subspan(from, chunk), std::cref(map));
  } catch (const std::system_error&) {
    // No thread to be had: the rest runs here.
  }
  rewrite_range(std::span<Pending>(todo).subspan(from), map);
  for (auto& t : pool) t.join();
}

// Does nothing when no document is open.
void switch_to(Session& session, std::size_t index) {
  if (auto doc = session.doc_mut()) (*doc)->wb_switch_sheet(index);
}

// ------------------------------------------------------------ handlers

Result insert_sheet(Session& session, const json& params) {
  if (auto r = check_structure(session); !r) return std::unexpected(r.error());
  // check_structure has just succeeded, so a document is open.
  DocState& doc = **session.doc_mut();
  const auto& wb = *doc.workbook;
  std::string name;
  if (auto given = str_param(params, "name"))
    name = std::string(*given);
  else
    name = wb.next_sheet_name();
  if (auto why = wb.check_sheet_name(name)) return std::unexpected(EngineError::msg(*why));
  // By default the new sheet goes right after the active one.
  std::size_t pos = static_cast<std::size_t>(wb.active_sheet) + 1;
  // Only a non-negative integer in `before` counts; other values leave the default. It is held to
  // the number of sheets: with three sheets, 10 becomes 3 and the new sheet goes to the end.
  if (const auto* b = params.is_object() && params.contains("before") ? &params["before"] : nullptr;
      b && (b->is_number_unsigned() || (b->is_number_integer() && b->get<std::int64_t>() >= 0)))
    pos = static_cast<std::size_t>(std::min<std::uint64_t>(b->get<std::uint64_t>(), wb.sheets.size()));
  pos = std::min(pos, wb.sheets.size());
  auto r = commit(doc, [&](Ctx& ctx) -> std::expected<std::size_t, EngineError> {
    auto& w = ctx.workbook;
    w.sheets.insert(w.sheets.begin() + static_cast<std::ptrdiff_t>(pos),
                    std::make_shared<const model::sheet::Sheet>(model::sheet::Sheet::create(name)));
    // Names scoped to a sheet hold its index, so scopes must move along with the sheets behind the
    // new one.
    model::workbook::scopes_after_insert(w.names, pos);
    w.active_sheet = pos;
    ctx.selection = Selection{};
    // The sheets after it move up one: the graph's keys of their formulas with them.
    ctx.full_recalc = true;
    ctx.skip_protection = true;
    return pos;
  });
  if (!r) return std::unexpected(r.error());
  // Done only once the commit has succeeded, or the saved selections would no longer line up with
  // the sheets. The list may be shorter than the sheet list, so the place is held to its end.
  auto& sels = doc.sheet_selections;
  sels.insert(sels.begin() + static_cast<std::ptrdiff_t>(std::min(pos, sels.size())), Selection{});
  return json{{"index", pos}, {"name", name}};
}

Result delete_sheet(Session& session, const json& params) {
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  if (auto r = check_structure(session); !r) return std::unexpected(r.error());
  DocState& doc = **session.doc_mut();
  if (visible_count(*doc.workbook) < 2) return std::unexpected(EngineError::msg(std::string(kLastVisible)));
  const std::size_t gone = *target;
  auto r = commit(doc, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto& w = ctx.workbook;
    if (gone >= w.sheets.size()) return std::unexpected(EngineError::msg("no such sheet"));
    // The names are taken before the sheet is removed, as the rewriting of references is given the
    // old order with the deleted sheet still in it.
    std::vector<std::string> names;
    for (const auto& s : w.sheets) names.push_back(s->name);
    const std::string deleted = names[gone];
    w.sheets.erase(w.sheets.begin() + static_cast<std::ptrdiff_t>(gone));
    // Names scoped to the deleted sheet go first. If they stayed, their index would afterwards
    // stand for the sheet that moves into its place.
    model::workbook::erase_if(w.names, [&](const auto& n) { return n.scope && *n.scope == gone; });
    // With sheet 1 deleted, scope 2 becomes 1 and scope 0 stays.
    model::workbook::remap_scopes(w.names, [&](std::uint64_t s) { return s > gone ? s - 1 : s; });
    // Runs after the removal, so only the remaining sheets are walked.
    follow_sheet_change(w, [&](const Expr& e) { return formula::adjust::delete_sheet(e, deleted, names); }, false);
    relink_pivot_charts(w, deleted, std::nullopt);
    const std::size_t count = w.sheets.size();
    // With four sheets and sheet 3 active, deleting sheet 1 makes the active index 2; deleting
    // sheet 3 itself gives 2 as well, the new last index.
    if (gone < w.active_sheet || w.active_sheet >= count) {
      const std::uint64_t before = w.active_sheet == 0 ? 0 : w.active_sheet - 1;
      w.active_sheet = std::min<std::uint64_t>(count - 1, before);
    }
    ctx.selection = Selection{};
    ctx.full_recalc = true;
    ctx.skip_protection = true;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  // The saved selection goes too, so that later entries still belong to their sheets.
  if (gone < doc.sheet_selections.size())
    doc.sheet_selections.erase(doc.sheet_selections.begin() + static_cast<std::ptrdiff_t>(gone));
  return json();
}

Result rename_sheet(Session& session, const json& params) {
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  auto given = str_param(params, "name");
  if (!given) return std::unexpected(bad("sheet.rename", "missing `name`"));
  // Blanks around the name are cut before the check, so the name tested is the name stored.
  const std::string name(core::text::trim(*given));
  if (auto r = check_structure(session); !r) return std::unexpected(r.error());
  const auto& wb = *session.doc()->workbook;
  if (auto why = wb.check_sheet_name(name, *target)) return std::unexpected(EngineError::msg(*why));
  const std::size_t index = *target;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(index);
    if (!s) return std::unexpected(s.error());
    // Copied before the name is overwritten, as the mapping of references and of pivot-chart links
    // both search for it.
    const std::string old = (*s)->name;
    (*s)->name = name;
    // Passing true has the defined names that parse printed anew, even those the rename does not
    // touch.
    follow_sheet_change(ctx.workbook, [&](const Expr& e) { return formula::adjust::rename_sheet(e, old, name); }, true);
    relink_pivot_charts(ctx.workbook, old, name);
    ctx.full_recalc = true;
    ctx.skip_protection = true;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

Result move_sheet(Session& session, const json& params) {
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  const bool copy = bool_param(params, "copy").value_or(false);
  const json* to_v = params.is_object() && params.contains("to") ? &params["to"] : nullptr;
  // A missing, negative or fractional `to` is refused with the same message, as there is no
  // default place to move to.
  if (!to_v || !(to_v->is_number_unsigned() || (to_v->is_number_integer() && to_v->get<std::int64_t>() >= 0)))
    return std::unexpected(bad("sheet.move", "missing `to`"));
  const std::uint64_t to = to_v->get<std::uint64_t>();
  if (auto r = check_structure(session); !r) return std::unexpected(r.error());
  const std::size_t i = *target;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<std::size_t, EngineError> {
    auto& w = ctx.workbook;
    const std::size_t n = w.sheets.size();
    if (i >= n) return std::unexpected(bad("sheet.move", "no such sheet"));
    std::size_t p;
    if (!copy) {
      // The place counts in the list without the moved sheet, so the highest is n - 1.
      p = static_cast<std::size_t>(std::min<std::uint64_t>(to, n - 1));
      auto moved = w.sheets[i];
      w.sheets.erase(w.sheets.begin() + static_cast<std::ptrdiff_t>(i));
      w.sheets.insert(w.sheets.begin() + static_cast<std::ptrdiff_t>(p), std::move(moved));
      // Scopes follow their sheets. Moving sheet 0 to place 2 turns scope 0 into 2, 1 into 0 and 2
      // into 1, while 3 stays. Moving sheet 3 to place 1 turns 3 into 1, 1 into 2 and 2 into 3.
      model::workbook::remap_scopes(w.names, [&](std::uint64_t s) -> std::uint64_t {
        if (s == i) return p;
        if (i < s && s <= p) return s - 1;
        if (p <= s && s < i) return s + 1;
        return s;
      });
    } else {
      // A copy makes the list longer, so place n, after the last sheet, is allowed too.
      p = static_cast<std::size_t>(std::min<std::uint64_t>(to, n));
      model::sheet::Sheet dup = *w.sheets[i];
      const std::string source = dup.name;
      dup.name = next_copy_name(w, source);
      // Tables are not carried over to the copy.
      dup.tables.clear();
      dup.preserved.reset();
      std::vector<model::workbook::DefinedName> copies;
      // The source's own names are copied while its index is still `i`; the shift of scopes below
      // may change it.
      for (const auto& nm : w.names) {
        if (!nm.scope || *nm.scope != i) continue;
        auto c = nm;
        c.scope = p;
        // References to the source sheet inside a copied name are turned to the new sheet.
        map_text(c.formula, [&](const Expr& e) { return formula::adjust::rename_sheet(e, source, dup.name); });
        copies.push_back(std::move(c));
      }
      // Existing scopes are shifted before the copies are added. The copies already hold their
      // final index `p` and would otherwise be moved one too far.
      model::workbook::scopes_after_insert(w.names, p);
      w.names.insert(w.names.end(), copies.begin(), copies.end());
      w.sheets.insert(w.sheets.begin() + static_cast<std::ptrdiff_t>(p),
                      std::make_shared<const model::sheet::Sheet>(std::move(dup)));
    }
    w.active_sheet = p;
    ctx.full_recalc = true;
    ctx.skip_protection = true;
    return p;
  });
  if (!r) return std::unexpected(r.error());
  // The saved selections follow their sheets.
  auto& sels = (*session.doc_mut())->sheet_selections;
  if (copy) {
    // The copy starts with a fresh selection. If the saved list is too short to reach its place,
    // nothing is inserted.
    if (*r <= sels.size()) sels.insert(sels.begin() + static_cast<std::ptrdiff_t>(*r), Selection{});
  } else if (i < sels.size()) {
    // Taken out before the erase, then put back at the place the sheet ended up at.
    Selection moved = sels[i];
    sels.erase(sels.begin() + static_cast<std::ptrdiff_t>(i));
    sels.insert(sels.begin() + static_cast<std::ptrdiff_t>(std::min(*r, sels.size())), std::move(moved));
  }
  return json();
}

Result tab_color(Session& session, const json& params) {
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  if (auto r = check_structure(session); !r) return std::unexpected(r.error());
  const json* value = params.is_object() && params.contains("color") ? &params["color"] : nullptr;
  std::optional<model::style::Color> color = format::color_param(value);
  // An automatic colour is stored as no colour at all, so the sheet has one way of saying that its
  // tab is uncoloured.
  if (color && color->kind() == model::style::Color::Kind::Auto) color.reset();
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(*target);
    if (!s) return std::unexpected(s.error());
    (*s)->tab_color = color;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

Result hide_sheet(Session& session, const json& params) {
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  if (auto r = check_structure(session); !r) return std::unexpected(r.error());
  if (visible_count(*session.doc()->workbook) < 2) return std::unexpected(EngineError::msg(std::string(kLastVisible)));
  const std::size_t index = *target;
  // Set inside the edit and read after it, where the saved selection can be brought back.
  bool switched = false;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(index);
    if (!s) return std::unexpected(s.error());
    (*s)->visibility = Visibility::Hidden;
    auto& w = ctx.workbook;
    // The search runs after the sheet has been marked hidden, so it cannot pick it again. The
    // count check above makes sure that a visible sheet is left, so the starting value 0 is never
    // a mere fallback.
    if (w.active_sheet == index) {
      std::size_t first = 0;
      for (std::size_t k = 0; k < w.sheets.size(); ++k)
        if (w.sheets[k]->visibility == Visibility::Visible) {
          first = k;
          break;
        }
      w.active_sheet = first;
      ctx.selection = Selection{};
      switched = true;
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  if (switched) {
    DocState& doc = **session.doc_mut();
    const std::size_t now = doc.workbook->active_sheet;
    // Brings back the selection saved for the sheet now shown. If none was saved, the empty one
    // set in the edit stays.
    if (now < doc.sheet_selections.size()) doc.selection = doc.sheet_selections[now];
  }
  return json();
}

Result unhide_sheet(Session& session, const json& params) {
  // Without a sheet the command changes nothing: it queues a request for the dialog with the names
  // of the sheets that are not visible, or fails if there are none.
  if (!params.is_object() || !params.contains("sheet")) {
    const DocState* doc = session.doc();
    if (!doc) return std::unexpected(EngineError::no_workbook());
    json names = json::array();
    for (const auto& s : doc->workbook->sheets)
      if (s->visibility != Visibility::Visible) names.push_back(s->name);
    if (names.empty()) return std::unexpected(EngineError::msg("No sheets are hidden."));
    session.ui_requests.push_back(UiRequest{UiRequest::OpenDialog{
        "unhideSheet", std::make_shared<const json>(json{{"sheets", std::move(names)}})}});
    return json();
  }
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  if (auto r = check_structure(session); !r) return std::unexpected(r.error());
  const std::size_t index = *target;
  // Remembered from before the edit, to tell afterwards whether a switch is needed.
  const std::size_t before = session.doc()->workbook->active_sheet;
  // A sheet that is already visible is only activated, without a transaction.
  if (session.doc()->workbook->sheets[index]->visibility == Visibility::Visible) {
    switch_to(session, index);
    return json();
  }
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(index);
    if (!s) return std::unexpected(s.error());
    (*s)->visibility = Visibility::Visible;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  if (before != index) switch_to(session, index);
  return json();
}

Result activate(Session& session, const json& params) {
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  switch_to(session, *target);
  const auto& wb = *session.doc()->workbook;
  // The name is read from the active sheet after the switch, so the reply shows where the document
  // ended up.
  return json{{"sheet", *target}, {"name", wb.sheets[wb.active_sheet]->name}};
}

// Moves to the nearest visible sheet in one direction without wrapping. With sheet 1 of three
// hidden, a step forward from 0 lands on 2. At the end, or when only hidden sheets follow, the
// active sheet stays and the reply is the same null.
Result step_sheet(Session& session, bool forward) {
  auto doc = session.doc_mut();
  if (!doc) return std::unexpected(doc.error());
  const auto& wb = *(*doc)->workbook;
  std::size_t at = wb.active_sheet;
  for (std::size_t step = 0; step < wb.sheets.size(); ++step) {
    if (forward ? at + 1 >= wb.sheets.size() : at == 0) break;
    at = forward ? at + 1 : at - 1;
    if (wb.sheets[at]->visibility == Visibility::Visible) {
      (*doc)->wb_switch_sheet(at);
      break;
    }
  }
  return json();
}

Result next_sheet(Session& session, const json&) { return step_sheet(session, true); }
Result previous_sheet(Session& session, const json&) { return step_sheet(session, false); }

const CommandSpec kRows[] = {
    {"Shift+F11", "home.insertSheet", "Insert Sheet", menu("Home", "Cells", "Insert"), "{name?, before?: index}",
     has_doc, insert_sheet, true, true},
    {std::nullopt, "home.deleteSheet", "Delete Sheet", menu("Home", "Cells", "Delete"), "{sheet?}", has_doc,
     delete_sheet, true, true},
    {std::nullopt, "sheet.rename", "Rename Sheet", menu("Home", "Cells", "Format"), "{sheet?, name}", has_doc,
     rename_sheet, true, true},
    {std::nullopt, "sheet.move", "Move or Copy Sheet\u2026", menu("Home", "Cells", "Format"),
     "{sheet?, to: index, copy?: bool}", has_doc, move_sheet, true, true},
    {std::nullopt, "sheet.tabColor", "Tab Color", menu("Home", "Cells", "Format"),
     "{sheet?, color: \"#FF0000\"|\"none\"}", has_doc, tab_color, true, true},
    {std::nullopt, "sheet.hide", "Hide Sheet", menu("Home", "Cells", "Format", "Hide & Unhide"), "{sheet?}", has_doc,
     hide_sheet, true, true},
    {std::nullopt, "sheet.unhide", "Unhide Sheet\u2026", menu("Home", "Cells", "Format", "Hide & Unhide"), "{sheet}",
     has_doc, unhide_sheet, true, true},
    {std::nullopt, "sheet.activate", "Activate Sheet", menu(), "{sheet: index | name}", has_doc, activate, true,
     false},
    {"Ctrl+PageDown", "sheet.next", "Next Sheet", menu(), "{}", has_doc, next_sheet, true, false},
    {"Ctrl+PageUp", "sheet.previous", "Previous Sheet", menu(), "{}", has_doc, previous_sheet, true, false},
};

}  // namespace manage_detail
}  // namespace

// Applies `map` to the cell formulas, feature texts and internal links of each sheet, then to the
// defined names. With `every_name` set, a name is written back even when the map left it
// unchanged.
void follow_sheet_change(model::workbook::Workbook& wb, const ExprMap& map, bool every_name) {
  using namespace manage_detail;
  // Sheets laid out alike repeat the same formula texts: a text met a second time is
  // remembered with its result (an empty handle: unchanged) and shared from then on.
  // First sightings only go into a small table of hashes, so unrepeated texts cost no
  // allocation.
  std::unordered_map<std::string, model::cell::FormulaRef> done;
  SeenTexts seen;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    std::vector<std::pair<CellRef, model::cell::FormulaRef>> updates;
    std::vector<Pending> todo;
    for (auto item : wb.sheets[i]->cells.iter()) {
      const auto& f = item.cell.formula;
      if (!f) continue;
      // Array formulas stay out of the shared results, since their text alone does not tell their
      // array part. The test for an empty map saves making the text while nothing is remembered.
      if (!f->array() && !done.empty())
        if (auto hit = done.find(f->text()); hit != done.end()) {
          // An empty result means that the text is known to stay as it is, so the cell is skipped
          // without being parsed or mapped.
          if (hit->second) updates.emplace_back(item.pos, hit->second);
          continue;
        }
      todo.push_back({item.pos, f, {}});
    }
    // Results are remembered only after the whole sheet is done. A text standing once on each of
    // three sheets is rewritten on the first two and taken from the map on the third.
    rewrite_pending(todo, map);
    for (auto& p : todo) {
      // The result is copied into the map before the next line moves it away.
      if (!p.old->array() && seen.repeated(p.old->text())) done.emplace(p.old->text(), p.rewritten);
      if (p.rewritten) updates.emplace_back(p.at, std::move(p.rewritten));
    }
    // Changes are applied after the walk over the cells, and a sheet without any is not opened for
    // writing.
    if (!updates.empty()) {
      auto* s = wb.sheet_mut(i);
      for (auto& [at, f] : updates)
        if (auto* c = s->cells.get_mut(at)) c->formula = std::move(f);
    }
    for_each_feature_text(wb, i, [&](std::string& text, CellRef) { return map_text(text, map); });
    map_hyperlinks(wb, i, map);
  }
  for (std::size_t i = 0; i < wb.names.size(); ++i) {
    std::string_view body = wb.names[i].formula;
    // The parser is given the expression without "="; the sign is remembered and put back, so each
    // name keeps its own form.
    const bool eq = body.starts_with('=');
    if (eq) body.remove_prefix(1);
    auto tree = formula::parser::parse_syntax(body);
    // A name whose text does not parse is left exactly as it stands.
    if (!tree) continue;
    Expr mapped = map(*tree);
    if (!every_name && mapped.same_node(*tree)) continue;
    wb.names.mut(i).formula = (eq ? "=" : "") + formula::printer::print(mapped);
  }
}

std::span<const CommandSpec> manage_specs() { return manage_detail::kRows; }

}  // namespace engine::cmd::sheet
