// The review module's command table, sheet and workbook protection, the two
// interface switches and the one way a password becomes a stored hash.
#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "cmd/review_parts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/password.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::review {

namespace {
namespace review_detail {

using nlohmann::json;

// Protects and unprotects sheets and the workbook's structure, and lists the review commands with
// their handlers. A protection handler reads its parameters, refuses on a password problem while
// nothing has changed yet, and only then writes the new state inside an edit transaction. Hashing
// goes through new_password_hash, which the edit-range commands share. The other rows lead through
// thin wrappers to the functions for comments, statistics and accessibility. The two interface
// switches write flags on the session itself, outside any transaction.
constexpr std::string_view kSheetHasPassword =
    "The sheet is protected with a password. Unprotect it first (Review \u203a Unprotect Sheet).";

// An absent password reads as the empty string. The protect handlers take that as "set no
// password"; the unprotect paths hand it on to the check as it is.
std::string_view password_of(const json& params) { return str_param(params, "password").value_or(""); }

// A verification error as its own text, a mismatch as the wrong-password message.
std::expected<void, EngineError> require(std::expected<bool, std::string> verdict) {
  if (!verdict) return std::unexpected(EngineError::msg(std::move(verdict.error())));
  if (!*verdict) return std::unexpected(EngineError::msg(std::string(model::features::kWrongPassword)));
  return {};
}

// Without `on` the flag is flipped: a flag that is true becomes false and the reply is {"on":
// false}. The reference is to the session's own field, so the write takes effect at once.
Result switch_flag(bool& flag, const json& params) {
  flag = bool_param(params, "on").value_or(!flag);
  return json{{"on", flag}};
}

Result show_comments(Session& session, const json& params) { return switch_flag(session.show_comments, params); }
Result show_all_notes(Session& session, const json& params) { return switch_flag(session.show_all_notes, params); }
// These wrappers drop the parameters their targets do not need, so that every handler in the table
// has the same signature.
Result stats_row(Session& session, const json&) { return stats(session); }
Result accessibility_row(Session& session, const json&) { return accessibility(session); }
Result previous_comment(Session& session, const json&) { return step_comment(session, false); }
Result next_comment(Session& session, const json&) { return step_comment(session, true); }
Result convert_row(Session& session, const json&) { return convert_notes(session); }

const CommandSpec kRows[] = {
    {std::nullopt, "review.protectSheet", "Protect Sheet\u2026", menu("Review", "Protect"),
     "{password?, formatCells?, formatColumns?, formatRows?, insertRows?, insertColumns?, deleteRows?, "
     "deleteColumns?, sort?, autofilter?}",
     has_doc, protect_sheet, true, true},
    {std::nullopt, "review.unprotectSheet", "Unprotect Sheet", menu("Review", "Protect"), "{password?}", has_doc,
     unprotect_sheet, true, true},
    {std::nullopt, "review.protectWorkbook", "Protect Workbook", menu("Review", "Protect"),
     "{on?: bool (default: toggle), password?} (structure protection; unprotecting needs the password when one was "
     "set)",
     has_doc, protect_workbook, true, true},
    {std::nullopt, "review.workbookStatistics", "Workbook Statistics", menu("Review", "Proofing"), "{}", has_doc,
     stats_row, false, false},
    {std::nullopt, "review.allowEditRanges", "Allow Edit Ranges\u2026", menu("Review", "Protect"),
     "{action?: list (default) | add | modify | delete | unlock, title?, range?, password?, newTitle?, sheet?} \u2192 "
     "ranges",
     has_doc, allow_edit_ranges, false, true},
    {std::nullopt, "review.checkAccessibility", "Check Accessibility", menu("Review", "Accessibility"),
     "{} \u2192 issues", has_doc, accessibility_row, false, false},
    {std::nullopt, "review.previousComment", "Previous Comment", menu("Review", "Comments"),
     "{} \u2192 {sheet, cell}", has_comments, previous_comment, true, false},
    {std::nullopt, "review.nextComment", "Next Comment", menu("Review", "Comments"), "{} \u2192 {sheet, cell}",
     has_comments, next_comment, true, false},
    {std::nullopt, "review.showComments", "Show Comments", menu("Review", "Comments"),
     "{on?: bool} (toggles the Comments pane)", has_doc, show_comments, false, false},
    {std::nullopt, "review.showAllNotes", "Show All Notes", menu("Review", "Notes"), "{on?: bool}", has_doc,
     show_all_notes, false, false},
    {std::nullopt, "review.convertToComments", "Convert to Comments", menu("Review", "Notes"),
     "{} (every note in the workbook) \u2192 {converted}", has_doc, convert_row, true, true},
};

}  // namespace review_detail
}  // namespace

// The span points into a static array, so it stays valid after the call.
std::span<const CommandSpec> specs() { return review_detail::kRows; }

// A failure to hash comes back as an error instead of an empty hash, so that callers can stop
// before they store a protection without the password asked for.
std::expected<model::password::PasswordHash, EngineError> new_password_hash(std::string_view password) {
  auto hash = model::password::PasswordHash::new_sha512(password);
  if (!hash) return std::unexpected(EngineError::msg(std::move(hash.error())));
  return std::move(*hash);
}

// Builds a complete new protection and puts it in place of the old one. On a sheet already
// protected without a password, options left out of the call therefore fall back to false and do
// not keep their former value.
Result protect_sheet(Session& session, const nlohmann::json& params) {
  using namespace review_detail;
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  const auto& current = session.doc()->workbook->sheets[*target]->protection;
  // Either stored form of a password blocks the command. Without this test, protecting again would
  // replace a password without anyone having to give it.
  if (current && (current->password || current->password_hash))
    return std::unexpected(EngineError::msg(std::string(kSheetHasPassword)));
  // Permissions are granted only when asked for: {"sort": true} allows sorting and leaves the
  // other options read here at false.
  auto flag = [&](std::string_view key) { return bool_param(params, key).value_or(false); };
  model::features::SheetProtection p;
  p.select_locked = true;
  p.select_unlocked = true;
  p.format_cells = flag("formatCells");
  p.format_columns = flag("formatColumns");
  p.format_rows = flag("formatRows");
  p.insert_columns = flag("insertColumns");
  p.insert_rows = flag("insertRows");
  p.delete_columns = flag("deleteColumns");
  p.delete_rows = flag("deleteRows");
  p.sort = flag("sort");
  p.autofilter = flag("autofilter");
  // Hashing comes before the transaction, so a failure leaves the sheet as it was. For an empty
  // password the field stays unset.
  if (auto pw = password_of(params); !pw.empty()) {
    auto hash = new_password_hash(pw);
    if (!hash) return std::unexpected(hash.error());
    p.password = std::move(*hash);
  }
  // The edit moves `p` into the sheet, so it can deliver the protection only once.
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(*target);
    if (!s) return std::unexpected(s.error());
    (*s)->protection = std::move(p);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

Result unprotect_sheet(Session& session, const nlohmann::json& params) {
  using namespace review_detail;
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  // A sheet without protection skips the password check, and the edit below then finds nothing to
  // reset. On a protected sheet even an empty password goes to check_password, which gives the
  // verdict.
  const auto& current = session.doc()->workbook->sheets[*target]->protection;
  if (current)
    if (auto ok = require(current->check_password(password_of(params))); !ok) return std::unexpected(ok.error());
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(*target);
    if (!s) return std::unexpected(s.error());
    if ((*s)->protection) (*s)->protection.reset();
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

Result protect_workbook(Session& session, const nlohmann::json& params) {
  using namespace review_detail;
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const bool current = doc->workbook->protected_structure;
  const bool wanted = bool_param(params, "on").value_or(!current);
  // Asking for the state already in force ends here, without an edit. On a protected workbook,
  // {"on": true, "password": "x"} thus leaves the stored password as it is.
  if (wanted == current) return json{{"on", current}};
  // Stays empty when protection is being turned off, so that the edit below also clears the old
  // password.
  std::optional<model::password::PasswordHash> password;
  if (!wanted) {
    // Turning protection off asks for a password only if one was stored.
    if (const auto& stored = doc->workbook->structure_password)
      if (auto ok = require(stored->verify(password_of(params))); !ok) return std::unexpected(ok.error());
  } else if (auto pw = password_of(params); !pw.empty()) {
    auto hash = new_password_hash(pw);
    if (!hash) return std::unexpected(hash.error());
    password = std::move(*hash);
  }
  // The flag and the password change in one transaction, so the workbook does not end up with one
  // updated and the other not.
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    ctx.workbook.protected_structure = wanted;
    ctx.workbook.structure_password = std::move(password);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json{{"on", wanted}};
}

}  // namespace engine::cmd::review
