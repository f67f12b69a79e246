/*
 * Lists the commands that match a typed query and can run now, in registry order, each with its
 * menu path joined into one string.
 */
#include "ui/command_search.h"

#include "engine/command.h"
#include "engine/session.h"

namespace ui::dialogs {
namespace {

// Folds ASCII letters only; the bytes of other UTF-8 characters pass through unchanged.
std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::vector<CommandRow> command_search_rows(const engine::Session& session, std::string_view query) {
  std::string q = fold(query);
  std::vector<CommandRow> rows;
  // The walk stops at the fortieth row: later records are not even checked for availability.
  for (const auto& spec : engine::cmd::registry()) {
    if (rows.size() >= kCommandSearchRows) break;
    if (!q.empty() && fold(spec.label).find(q) == std::string::npos && fold(spec.id).find(q) == std::string::npos)
      continue;
    // Availability is asked after the text match, so commands that do not match cost no check.
    auto info = spec.info(session);
    if (!info.enabled) continue;
    std::string path;
    for (const auto& part : info.menu) path += (path.empty() ? "" : " \u203a ") + part;
    rows.push_back({std::move(info.id), std::move(info.label), std::move(path)});
  }
  return rows;
}

}  // namespace ui::dialogs
