// Allow-edit ranges: cells of a protected sheet that may still change, some behind a
// password of their own. Unlocking one lasts while the document is open, tied to the
// range's title and stored hash.
#include <algorithm>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "cmd/review_parts.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::review {

namespace {
namespace ranges_detail {

using model::features::EditRange;
using nlohmann::json;

// Lists, adds, changes, deletes and unlocks the ranges of a protected sheet that may still be
// edited. One handler serves every action: it resolves the sheet, checks the action and the
// sheet's protection, does the work and answers with the current list. Changes to the ranges go
// through an edit transaction, while unlocking only adds an entry to the open document's
// unlocked_ranges. list_of later compares those entries with the sheet name and the range's key to
// tell what is unlocked.
constexpr std::string_view kId = "review.allowEditRanges";

EngineError invalid(std::string message) { return EngineError::invalid_params(std::string(kId), std::move(message)); }

// A title of blanks alone counts as not given: "  Sales " becomes "Sales", and "   " becomes
// nothing.
std::optional<std::string> title_param(const json& params, std::string_view key) {
  auto v = str_param(params, key);
  if (!v) return std::nullopt;
  auto t = core::text::trim(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Case is ignored for ASCII letters, so "sales" finds "Sales". Uniqueness is tested the same way,
// which keeps a lookup from being ambiguous.
std::optional<std::size_t> find_title(const std::vector<EditRange>& list, std::string_view title) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (core::text::iequals_ascii(list[i].title, title)) return i;
  return std::nullopt;
}

json list_of(const DocState& doc, const model::sheet::Sheet& sheet) {
  json out = json::array();
  for (const auto& r : sheet.edit_ranges) {
    // A range without a password is reported as unlocked from the start; the others need an entry
    // with the same sheet name and key.
    bool unlocked = !r.password;
    if (!unlocked) {
      const std::string key = unlock_key(r);
      unlocked = std::ranges::any_of(doc.unlocked_ranges,
                                     [&](const auto& p) { return p.first == sheet.name && p.second == key; });
    }
    out.push_back(json{{"title", r.title}, {"range", range_text(r)}, {"password", r.password.has_value()},
                       {"unlocked", unlocked}});
  }
  return out;
}

// An empty password gives an empty optional, meaning a range without one. Only a hashing failure
// is an error.
std::expected<std::optional<model::password::PasswordHash>, EngineError> hash_of(std::string_view password) {
  if (password.empty()) return std::nullopt;
  auto h = new_password_hash(password);
  if (!h) return std::unexpected(h.error());
  return std::optional<model::password::PasswordHash>(std::move(*h));
}

}  // namespace ranges_detail
}  // namespace

std::string range_text(const model::features::EditRange& range) {
  std::string out;
  for (const auto& r : range.ranges) {
    if (!out.empty()) out += ',';
    out += r.a1();
  }
  return out;
}

Result allow_edit_ranges(Session& session, const nlohmann::json& params) {
  using namespace ranges_detail;
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  const std::string action(str_param(params, "action").value_or("list"));
  const std::optional<std::string> title = title_param(params, "title");
  DocState& doc = **session.doc_mut();
  const std::size_t index = *target;
  const model::sheet::Sheet& sheet = *doc.workbook->sheets[index];
  // Unknown actions are turned away here, so the chain of branches below needs no final else.
  if (action != "list" && action != "add" && action != "modify" && action != "delete" && action != "unlock")
    return std::unexpected(invalid(fmt::format("unknown action `{}`", action)));
  // Listing and unlocking stay possible on a protected sheet, since unlocking is meant for just
  // that state.
  if ((action == "add" || action == "modify" || action == "delete") && sheet.protection)
    return std::unexpected(EngineError::msg("Unprotect the sheet to change its edit ranges."));
  const auto& list = sheet.edit_ranges;
  // Used by the actions that need an existing range. Adding does not call it, because there a
  // missing title is filled in.
  auto found = [&]() -> std::expected<std::size_t, EngineError> {
    if (!title) return std::unexpected(invalid("missing `title`"));
    auto at = find_title(list, *title);
    if (!at) return std::unexpected(invalid(fmt::format("no range titled `{}`", *title)));
    return *at;
  };
  // Runs one change on the sheet's range list inside a transaction. The branches finish their
  // checks before calling it, so bad input never starts an edit.
  auto store = [&](auto&& change) -> std::expected<void, EngineError> {
    return edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      auto s = ctx.sheet_mut(index);
      if (!s) return std::unexpected(s.error());
      change((*s)->edit_ranges);
      return {};
    });
  };
  // Starts out as success, so that "list" and "unlock", which store nothing, pass the error test
  // at the end.
  std::expected<void, EngineError> done;
  if (action == "add") {
    std::string name;
    if (title) {
      name = *title;
    } else {
      // Takes the lowest free number: with "Range1" and "Range3" present the new range becomes
      // "Range2".
      for (std::size_t n = 1;; ++n) {
        name = fmt::format("Range{}", n);
        if (!find_title(list, name)) break;
      }
    }
    if (find_title(list, name)) return std::unexpected(invalid(fmt::format("a range titled `{}` already exists", name)));
    auto ranges = target_ranges(session, params);
    if (!ranges) return std::unexpected(ranges.error());
    auto hash = hash_of(str_param(params, "password").value_or(""));
    if (!hash) return std::unexpected(hash.error());
    EditRange added{name, std::move(*ranges), std::move(*hash), std::nullopt};
    done = store([&](std::vector<EditRange>& l) { l.push_back(std::move(added)); });
  } else if (action == "modify") {
    auto at = found();
    if (!at) return std::unexpected(at.error());
    // Changes are gathered on a copy, so a failure in a later parameter leaves the stored range
    // whole.
    EditRange copy = list[*at];
    if (auto renamed = title_param(params, "newTitle")) {
      // The range itself is left out of the comparison, so "sales" can be renamed to "Sales".
      for (std::size_t i = 0; i < list.size(); ++i)
        if (i != *at && core::text::iequals_ascii(list[i].title, *renamed))
          return std::unexpected(invalid(fmt::format("a range titled `{}` already exists", *renamed)));
      copy.title = *renamed;
    }
    // A password left out keeps the old one, while an empty string removes it.
    if (auto pw = str_param(params, "password")) {
      auto hash = hash_of(*pw);
      if (!hash) return std::unexpected(hash.error());
      copy.password = std::move(*hash);
    }
    // The cells change only when `range` is given; a mere rename keeps them.
    if (params.contains("range")) {
      auto ranges = target_ranges(session, params);
      if (!ranges) return std::unexpected(ranges.error());
      copy.ranges = std::move(*ranges);
    }
    done = store([&](std::vector<EditRange>& l) { l[*at] = std::move(copy); });
  } else if (action == "delete") {
    auto at = found();
    if (!at) return std::unexpected(at.error());
    done = store([&](std::vector<EditRange>& l) { l.erase(l.begin() + static_cast<std::ptrdiff_t>(*at)); });
  } else if (action == "unlock") {
    auto at = found();
    if (!at) return std::unexpected(at.error());
    const EditRange& r = list[*at];
    // A range without a password needs no entry, as list_of already reports it as unlocked.
    if (r.password) {
      auto verdict = r.password->verify(str_param(params, "password").value_or(""));
      if (!verdict) return std::unexpected(EngineError::msg(std::move(verdict.error())));
      if (!*verdict) return std::unexpected(EngineError::msg(std::string(model::features::kWrongPassword)));
      std::pair<std::string, std::string> pair{sheet.name, unlock_key(r)};
      // Unlocking the same range twice must not pile up equal entries.
      if (std::ranges::find(doc.unlocked_ranges, pair) == doc.unlocked_ranges.end())
        doc.unlocked_ranges.push_back(std::move(pair));
    }
  }
  if (!done) return std::unexpected(done.error());
  // The document and sheet are fetched again, because the edit may have put a new sheet object in
  // place of the one `sheet` refers to.
  const DocState& after = *session.doc();
  return list_of(after, *after.workbook->sheets[index]);
}

}  // namespace engine::cmd::review
