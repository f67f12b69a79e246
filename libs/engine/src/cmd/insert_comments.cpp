// Notes and threaded comments: one record per cell, made, replied to, resolved, shown
// or deleted. None of these touches a cell's value, formula or style.
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/insert_parts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace comments_detail {

using core::addr::CellRef;
using model::features::Comment;

constexpr std::string_view kNoSheet = "no such sheet";
constexpr std::string_view kNoComment = "There's no comment in this cell.";

// Holds an index and a cell rather than a pointer, so it can be worked out before the edit starts;
// the sheet itself is looked up again through the edit's context.
struct Target {
  std::size_t sheet = 0;
  CellRef cell;
};

// The sheet, then the cell ("cell", else the active cell), then the open document.
std::expected<Target, EngineError> target(const Session& session, const nlohmann::json& params) {
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto cell = cell_param_on(session, params, "cell", *sheet);
  if (!cell) return std::unexpected(cell.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  // An absent "cell" parameter arrives here as an empty optional, not as an error, and falls back
  // to the active cell of the selection.
  return Target{*sheet, cell->value_or(doc->selection.active)};
}

// Returns an owned string, so the result can be moved into a record without depending on the
// lifetime of `params` or `fallback`.
std::string text_or(const nlohmann::json& params, std::string_view key, std::string_view fallback) {
  return std::string(str_param(params, key).value_or(fallback));
}

// Runs `change` on the cell's record (or nothing) of the target sheet in one edit.
template <class F>
Result on_record(Session& session, const Target& t, F&& change) {
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(t.sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    auto& comments = (*sp)->comments;
    // Uses find instead of operator[], so a cell without a record stays without one and `change`
    // gets null. The pointer leads into the sheet's map and is meant for use inside this edit
    // only.
    auto it = comments.find(t.cell);
    return change(it == comments.end() ? nullptr : &it->second);
  });
  if (!done) return std::unexpected(done.error());
  // A successful change has nothing to report, so the result is a null JSON value.
  return nlohmann::json();
}

}  // namespace comments_detail
}  // namespace

// Builds the whole record before the edit, then stores it under the target cell. A missing "text"
// gives an empty comment, and a missing "author" gives the user name from the session's
// preferences. The same path serves notes and threaded comments, which differ only in the
// `threaded` flag.
Result comment(Session& session, const nlohmann::json& params, bool threaded) {
  using namespace comments_detail;
  auto t = target(session, params);
  if (!t) return std::unexpected(t.error());
  Comment record;
  record.text = text_or(params, "text", "");
  record.author = text_or(params, "author", session.prefs.user_name);
  record.threaded = threaded;
  // The body moves `record` away, so it is good for one run. insert_or_assign replaces an existing
  // record entirely: a cell that had three replies and was resolved ends up with the fresh record,
  // without those replies or that state.
  return edit_transaction(session, [&](Ctx& ctx) -> Result {
    auto sp = ctx.sheet_mut(t->sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    (*sp)->comments.insert_or_assign(t->cell, std::move(record));
    return nlohmann::json{{"cell", t->cell.a1()}};
  });
}

// Appends an author and text pair to the end of the cell's replies, so they stay in the order they
// were made. Unlike resolving or showing, replying to a cell with no record is an error, because
// there is nothing to attach the reply to.
Result reply_comment(Session& session, const nlohmann::json& params) {
  using namespace comments_detail;
  auto t = target(session, params);
  if (!t) return std::unexpected(t.error());
  std::pair<std::string, std::string> reply{text_or(params, "author", session.prefs.user_name),
                                            text_or(params, "text", "")};
  return on_record(session, *t, [&](Comment* c) -> std::expected<void, EngineError> {
    if (!c) return std::unexpected(EngineError::msg(std::string(kNoComment)));
    c->replies.push_back(std::move(reply));
    return {};
  });
}

Result resolve_comment(Session& session, const nlohmann::json& params) {
  using namespace comments_detail;
  auto t = target(session, params);
  if (!t) return std::unexpected(t.error());
  // Leaving out "resolved" means resolve; passing false reopens the comment.
  const bool resolved = bool_param(params, "resolved").value_or(true);
  return on_record(session, *t, [&](Comment* c) -> std::expected<void, EngineError> {
    // A cell without a record is left alone and the command still succeeds.
    if (c) c->resolved = resolved;
    return {};
  });
}

Result show_note(Session& session, const nlohmann::json& params) {
  using namespace comments_detail;
  auto t = target(session, params);
  if (!t) return std::unexpected(t.error());
  return on_record(session, *t, [&](Comment* c) -> std::expected<void, EngineError> {
    // This is a toggle, not a setter: a hidden note becomes visible on the first call and hidden
    // again on the second. Callers that repeat a command must allow for that.
    if (c) c->visible = !c->visible;
    return {};
  });
}

// Works on ranges rather than on one cell, so it goes through neither `target` nor `on_record`,
// and makes the same sheet and open document checks itself.
Result delete_comment(Session& session, const nlohmann::json& params) {
  using namespace comments_detail;
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  if (!session.doc()) return std::unexpected(EngineError::no_workbook());
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(*sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    // Tests each record's cell against the ranges and stops at the first hit, so overlapping
    // ranges do no harm: with A1:B2 and B2:C3, a comment in B2 is matched by the first and removed
    // once. Notes and threaded comments go alike, and ranges that hold no comments still give
    // success.
    std::erase_if((*sp)->comments, [&](const auto& entry) {
      for (const auto& r : *ranges)
        if (r.contains(entry.first)) return true;
      return false;
    });
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return nlohmann::json();
}

}  // namespace engine::cmd::insert
